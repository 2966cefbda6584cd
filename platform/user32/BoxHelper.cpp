// A box's helper process ends with the player, and SIGINT and SIGTERM close
// the box (BoxHelper.h).
//
// The helper is SDL's own child, so the layer meets it in the fork handler
// that runs in every forked child: a child forked from the thread that holds
// the scope sets its parent-death signal, and writes its process id into a
// page shared with the player, where the player's signal handler finds it.
#include "BoxHelper.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

namespace Platform::User {

namespace {

// Written by the helper, read by the player's signal handler: shared memory,
// so both see the same values across the fork.
struct SharedSlot {
  std::atomic<pid_t> helper{0};   // the box's helper, 0 while none runs
  std::atomic<int> signal{0};     // the signal that closed the box, 0 while none came
};

SharedSlot* Shared() {
  static SharedSlot* slot = [] {
    void* page = mmap(nullptr, sizeof(SharedSlot), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Without the shared page the helper still ends with the player; only a
    // signal can then not find it.
    if (page == MAP_FAILED) return new SharedSlot;
    return new (page) SharedSlot;
  }();
  return slot;
}

std::mutex& ScopeLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

constexpr int kSignals[2] = {SIGINT, SIGTERM};

int SlotOf(int signal) { return signal == SIGINT ? 0 : 1; }

// The scope's record; written only while no handler of ours is installed.
struct sigaction g_previous[2];
bool g_installed[2] = {false, false};
SharedSlot* g_shared = nullptr;

thread_local bool t_inScope = false;   // a child forked from this thread is a helper
// In a helper: the process whose end ends this one. In the player: itself.
pid_t g_boxParent = 0;
bool g_isHelper = false;

void OnSignal(int signal, siginfo_t* info, void* context);

void InstallOurs(int signal) {
  struct sigaction ours {};
  ours.sa_sigaction = &OnSignal;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  for (const int other : kSignals) sigaddset(&ours.sa_mask, other);
  sigaction(signal, &ours, nullptr);
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  g_shared->signal.store(signal);
  const pid_t helper = g_shared->helper.load();
  if (helper > 0) kill(helper, SIGKILL);
  const struct sigaction& previous = g_previous[SlotOf(signal)];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  // A handler that installs itself again (SDL's does) must not take over the
  // rest of the box.
  InstallOurs(signal);
  errno = savedErrno;
}

// Runs in every forked child; only async-signal-safe calls.
void InForkedChild() {
  if (!t_inScope && !g_isHelper) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != g_boxParent) _exit(1);   // the parent ended before the line above
  // The terminal's Ctrl+C reaches the helper too: it simply ends.
  for (int i = 0; i < 2; ++i) {
    if (!g_installed[i]) continue;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(kSignals[i], &fallback, nullptr);
  }
  if (!g_isHelper) {
    g_shared->helper.store(getpid());
    if (g_shared->signal.load() != 0) _exit(1);   // the box was closed before it opened
  }
  g_isHelper = true;
  g_boxParent = getpid();
}

}  // namespace

BoxScope::BoxScope() {
  if (t_inScope) return;
  ScopeLock().lock();
  outermost_ = true;
  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, &InForkedChild); });
  g_shared = Shared();
  g_shared->helper.store(0);
  g_shared->signal.store(0);
  g_boxParent = getpid();
  for (int i = 0; i < 2; ++i) {
    sigaction(kSignals[i], nullptr, &g_previous[i]);
    const bool ignored = (g_previous[i].sa_flags & SA_SIGINFO) == 0 && g_previous[i].sa_handler == SIG_IGN;
    g_installed[i] = !ignored;
    if (g_installed[i]) InstallOurs(kSignals[i]);
  }
  t_inScope = true;
}

BoxScope::~BoxScope() {
  if (!outermost_) return;
  t_inScope = false;
  for (int i = 0; i < 2; ++i) {
    if (g_installed[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  const int signal = g_shared->signal.load();
  bool raiseAgain = false;
  if (signal != 0) {
    const struct sigaction& previous = g_previous[SlotOf(signal)];
    raiseAgain = g_installed[SlotOf(signal)] && (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
  }
  g_shared->helper.store(0);
  g_shared->signal.store(0);
  g_installed[0] = g_installed[1] = false;
  ScopeLock().unlock();
  if (raiseAgain) raise(signal);
}

int BoxScope::ClosingSignal() const { return g_shared != nullptr ? g_shared->signal.load() : 0; }

}  // namespace Platform::User
