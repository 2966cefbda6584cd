// The helper process of a message box (SDL forks one on X11) against the
// player's end and its signals. A plain fork inside the box's scope stands
// in for SDL's; the "player" is a process of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "BoxHelper.h"

namespace MD_FILE_LOCAL {

// The state letter of /proc/<pid>/stat; 0 when the process is gone.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const std::size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : 0;
}

bool Ended(pid_t pid) {
  const char state = ProcessState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

// Waits, with a generous deadline, for a process (not a child of ours) to end.
bool EndsWithin(pid_t pid, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!Ended(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

pid_t Idler() {
  const pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  return child;
}

bool ReadAll(int descriptor, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(descriptor, bytes, size);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

TEST(BoxHelperTest, AHelperForkedWhileTheBoxIsUpEndsWithThePlayer) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t player = fork();
  if (player == 0) {
    close(report[0]);
    pid_t helpers[2];
    helpers[0] = Idler();   // forked outside any box: not the box's
    Platform::User::BoxScope box;
    helpers[1] = Idler();
    if (write(report[1], helpers, sizeof helpers) != sizeof helpers) _exit(1);
    for (;;) pause();
  }
  ASSERT_GT(player, 0);
  close(report[1]);
  pid_t helpers[2] = {0, 0};
  const bool reported = ReadAll(report[0], helpers, sizeof helpers);
  close(report[0]);
  kill(player, SIGKILL);
  waitpid(player, nullptr, 0);
  ASSERT_TRUE(reported);
  ASSERT_GT(helpers[0], 0);
  ASSERT_GT(helpers[1], 0);

  EXPECT_TRUE(EndsWithin(helpers[1], std::chrono::seconds(30)));
  // A process the player started for itself (its own restart, say) lives on.
  EXPECT_FALSE(Ended(helpers[0]));
  kill(helpers[0], SIGKILL);
  if (!Ended(helpers[1])) kill(helpers[1], SIGKILL);
}

volatile sig_atomic_t g_handled = 0;
void Record(int signal) { g_handled = signal; }

TEST(BoxHelperTest, SigintAndSigtermEndTheHelperThenGoWhereTheyWentBefore) {
  struct Case {
    const char* what;
    int signal;
    bool ownHandler;   // else the default disposition
  };
  const Case cases[] = {
      {"SIGINT to a handler", SIGINT, true},
      {"SIGTERM to a handler", SIGTERM, true},
      {"SIGTERM by default", SIGTERM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t player = fork();
    if (player == 0) {
      close(report[0]);
      std::signal(c.signal, c.ownHandler ? &Record : SIG_DFL);
      int result[4] = {0, 0, 0, 0};
      {
        Platform::User::BoxScope box;
        const pid_t helper = Idler();
        if (write(report[1], &helper, sizeof helper) != sizeof helper) _exit(1);
        // As SDL waits for its box. The helper never ends by itself: killed, or
        // (had the signal come before it was under way) ending at its start.
        pid_t ended = -1;
        while ((ended = waitpid(helper, nullptr, 0)) == -1 && errno == EINTR) {
        }
        result[0] = ended == helper ? 1 : 0;
        result[1] = box.ClosingSignal();
        if (write(report[1], result, sizeof result) != sizeof result) _exit(1);
      }
      // Only a handler gets here: the default ended the process as the scope closed.
      result[2] = g_handled;
      struct sigaction after {};
      sigaction(c.signal, nullptr, &after);
      result[3] = after.sa_handler == &Record ? 1 : 0;
      _exit(write(report[1], result, sizeof result) == sizeof result ? 0 : 1);
    }
    ASSERT_GT(player, 0);
    close(report[1]);
    pid_t helper = 0;
    const bool opened = ReadAll(report[0], &helper, sizeof helper);
    if (opened) kill(player, c.signal);
    int inBox[4] = {0, 0, 0, 0};
    int afterBox[4] = {0, 0, 0, 0};
    const bool closed = opened && ReadAll(report[0], inBox, sizeof inBox);
    const bool carriedOn = closed && ReadAll(report[0], afterBox, sizeof afterBox);
    close(report[0]);
    int status = 0;
    waitpid(player, &status, 0);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(closed);
    EXPECT_EQ(inBox[0], 1);          // the helper ended
    EXPECT_EQ(inBox[1], c.signal);   // and the box knows why
    if (c.ownHandler) {
      EXPECT_TRUE(carriedOn);
      EXPECT_EQ(afterBox[2], c.signal);   // the handler before ours heard it
      EXPECT_EQ(afterBox[3], 1);          // and is the handler again
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      EXPECT_FALSE(carriedOn);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
    }
  }
}

}  // namespace
