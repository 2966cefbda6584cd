// FindWindowW, and the lock files that let it see a class of another process
// running the same game.
//
// A process that registers a class holds an exclusive flock on a file named
// after a hash of the game folder and the class name, in the user's runtime
// folder ($XDG_RUNTIME_DIR, else /tmp/<uid>). The kernel drops the lock when
// the process ends however it ends, so a crash never blocks the next start,
// and games in different folders (parallel tests among them) never meet.
// Whoever finds a file unlocked removes it; a holder checks after locking
// that the file it locked is still the one under the name, so a removal
// racing with a new registration cannot leave two holders.
//
// A forked child would share the lock and keep it past the player's end (a
// message box's helper is one such child): every forked child lets go of
// the locks it inherited, so only the process that took a lock holds it.
//
// The holder writes its process id into the file, so that a second start
// can tell the user which process keeps it from running.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "UserState.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"

namespace Platform::User {

namespace {

// A holder waits this long for a process that is only looking at the file.
constexpr int kLockAttempts = 20;
constexpr useconds_t kLockRetryMicroseconds = 2000;

// The lock descriptors this process holds, each stored plus one (0: a free
// entry), read without a lock by the fork handler. Classes are few; a lock
// beyond the table is kept by a forked child as before.
constexpr int kHeldLockSlots = 32;
std::atomic<int> g_heldLocks[kHeldLockSlots];

// Runs in every forked child; only async-signal-safe calls. Each inherited
// lock descriptor becomes one on /dev/null, so the number stays valid for
// code that closes it later and no longer holds the lock.
void LetGoOfInheritedLocks() {
  int null = -1;
  for (std::atomic<int>& slot : g_heldLocks) {
    const int held = slot.load() - 1;
    if (held < 0) continue;
    if (null < 0) null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0) return;
    dup3(null, held, O_CLOEXEC);
  }
  if (null >= 0) close(null);
}

void RememberHeldLock(int descriptor) {
  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, &LetGoOfInheritedLocks); });
  for (std::atomic<int>& slot : g_heldLocks) {
    int expected = 0;
    if (slot.compare_exchange_strong(expected, descriptor + 1)) return;
  }
}

void ForgetHeldLock(int descriptor) {
  for (std::atomic<int>& slot : g_heldLocks) {
    int expected = descriptor + 1;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The user's runtime folder; empty when there is no private one to use.
std::string RuntimeFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;
  const std::string fallback = "/tmp/" + std::to_string(getuid());
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return IsPrivateFolder(fallback) ? fallback : std::string();
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// The lock file of a class in this game folder; empty without a runtime folder.
std::string LockPath(const std::u16string& className) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return std::string();
  // The folder as the file system knows it, so that two spellings of one
  // folder meet; class names compare without case.
  std::string game = Platform::ToHostPath(Platform::GetGameFolder().c_str());
  if (char* real = realpath(game.c_str(), nullptr)) {
    game = real;
    free(real);
  }
  std::u16string lowered = className;
  for (char16_t& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  const std::string key = game + '\0' + Platform::Utf16ToUtf8(lowered);
  char name[64];
  std::snprintf(name, sizeof(name), "/mdplayer-class-%016llx.lock", static_cast<unsigned long long>(Fnv1a(key)));
  return folder + name;
}

struct ForeignHolder {
  std::mutex lock;
  bool found = false;
  std::string path;
  long processId = 0;
};

ForeignHolder& LastForeignHolder() {
  static ForeignHolder* holder = new ForeignHolder;
  return *holder;
}

// The process id the holder wrote, 0 when there is none to read.
long RecordedProcessId(int descriptor) {
  char text[32] = {};
  const ssize_t got = pread(descriptor, text, sizeof(text) - 1, 0);
  if (got <= 0) return 0;
  char* end = nullptr;
  const long id = std::strtol(text, &end, 10);
  return end != text && id > 0 ? id : 0;
}

void RecordProcessId(int descriptor) {
  char text[32];
  const int length = std::snprintf(text, sizeof(text), "%ld\n", static_cast<long>(getpid()));
  if (ftruncate(descriptor, 0) == 0 && length > 0) {
    // Only a help to the user: a file that cannot be written still locks.
    [[maybe_unused]] const ssize_t written = pwrite(descriptor, text, static_cast<std::size_t>(length), 0);
  }
}

bool SameFile(int descriptor, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// True when another process holds the class's lock. A file left by a process
// that is gone is removed on the way.
bool IsClassHeldElsewhere(const std::u16string& className) {
  const std::string path = LockPath(className);
  if (path.empty()) return false;
  const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return false;
  bool held = false;
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;
  } else if (SameFile(descriptor, path)) {
    unlink(path.c_str());
  }
  if (held) {
    ForeignHolder& holder = LastForeignHolder();
    const long processId = RecordedProcessId(descriptor);
    std::lock_guard<std::mutex> guard(holder.lock);
    holder.found = true;
    holder.path = path;
    holder.processId = processId;
  }
  close(descriptor);
  return held;
}

}  // namespace

int AcquireClassLock(const std::u16string& className) {
  const std::string path = LockPath(className);
  if (path.empty()) return -1;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return -1;
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      if (SameFile(descriptor, path)) {
        RememberHeldLock(descriptor);
        RecordProcessId(descriptor);
        return descriptor;
      }
      close(descriptor);   // removed meanwhile: lock the new file instead
      continue;
    }
    const bool busy = errno == EWOULDBLOCK;
    close(descriptor);
    if (!busy) return -1;
    usleep(kLockRetryMicroseconds);
  }
  return -1;   // another process holds the class
}

void ReleaseClassLock(int lock, const std::u16string& className) {
  const std::string path = LockPath(className);
  if (!path.empty() && SameFile(lock, path)) unlink(path.c_str());
  ForgetHeldLock(lock);
  close(lock);
}

}  // namespace Platform::User

bool Platform::LastForeignClassHolder(std::string* lockPath, long* processId) {
  User::ForeignHolder& holder = User::LastForeignHolder();
  std::lock_guard<std::mutex> guard(holder.lock);
  if (!holder.found) return false;
  if (lockPath != nullptr) *lockPath = holder.path;
  if (processId != nullptr) *processId = holder.processId;
  return true;
}

using namespace Platform::User;

HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
  std::u16string foreignClass;
  {
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::shared_ptr<WindowClass> windowClass;
    if (className != nullptr) {
      windowClass = FindClassLocked(state, className);
      if (!windowClass && IS_INTRESOURCE(className)) return nullptr;   // an atom names our classes only
    }
    for (const auto& entry : state.windows) {
      const Window& window = *entry.second;
      if (window.destroying || window.parent != nullptr) continue;   // top-level windows only
      if (className != nullptr && window.windowClass != windowClass) continue;
      if (title != nullptr && !SameName(window.title, title)) continue;
      return window.handle;
    }
    // Another process's windows are seen by class alone, and not through a
    // class whose lock this process holds itself.
    if (className == nullptr || title != nullptr || (windowClass && windowClass->instanceLock >= 0)) return nullptr;
    foreignClass = windowClass ? windowClass->name : std::u16string(className);
  }
  return IsClassHeldElsewhere(foreignClass) ? ForeignWindowHandle() : nullptr;
}
