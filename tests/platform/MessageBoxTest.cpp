// Message boxes as a user in a terminal meets them: every box is copied to
// stderr with the host paths the user knows, and SIGINT or SIGTERM while a
// box is up closes it and goes on to the program's own handling.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "TempFolder.h"
#include "Win32.h"

namespace MD_FILE_LOCAL {

// What the process writes to stderr between Start and Stop.
class StderrCapture {
 public:
  void Start() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    saved_ = dup(2);
    ASSERT_GE(saved_, 0);
    ASSERT_GE(dup2(fileno(file_), 2), 0);
  }
  std::string Stop() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::string text;
    std::rewind(file_);
    char buffer[1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
    std::fclose(file_);
    return text;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

class MessageBoxTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(Platform::User::EnsureVideo());
  }
  void TearDown() override {
    Platform::SetMessageBoxObserver(nullptr);
    Platform::SetUserTextFolders({});
    Platform::ForgetReportCauses();
    TempFolderTest::TearDown();
  }
};

// Boxes and reports name files relative to a game's folders; the copy on stderr gives the
// host path of each (the box keeps the program's text), and the causes noted for a report
// follow its copy, once.
TEST_F(MessageBoxTest, TheCopyNamesRelativeFilesByHostPathAndEndsWithTheNotedCauses) {
  WriteHostFile("Game/Data/BasicData/CommonEvent.dat", "x");
  WriteHostFile("Game/Data/CharaChip/Hero.png", "x");
  WriteHostFile("Game/Game.dat", "x");
  std::filesystem::create_directories(Host("Game/Data/SE"));
  // The data folder first, then the game folder, as the program names them.
  Platform::SetUserTextFolders({windows_ + u"\\game\\data/", windows_ + u"\\game"});
  const std::string game = host_ + "/Game";
  struct Case {
    const char* what;
    std::u16string text;
    std::string copied;
  };
  const std::vector<Case> cases = {
      {"a file of the game folder between quotes", u"\"Data/BasicData/CommonEvent.dat\" is broken.",
       "\"" + game + "/Data/BasicData/CommonEvent.dat\" is broken."},
      {"a file of the data folder in another case, text right after it", u"CharaChip/hero.PNGが見つかりません",
       game + "/Data/CharaChip/Hero.pngが見つかりません"},
      {"a missing file in a folder of the data folder", u"[ SE/Missing.wav ]", "[ " + game + "/Data/SE/Missing.wav ]"},
      {"a bare name found in the game folder only", u"Game.dat", game + "/Game.dat"},
      {"a missing file in a missing folder of a folder of the game folder", u"Data\\Picture\\NotThere.png が見つかりません",
       game + "/Data/Picture/NotThere.png が見つかりません"},
      {"names of nothing", u"MapData/Map001.mps, v1.2, Save.sav, /etc/x.conf", "MapData/Map001.mps, v1.2, Save.sav, /etc/x.conf"},
  };
  std::vector<std::string> observed;
  Platform::SetMessageBoxObserver([&](const Platform::ShownMessageBox& box) { observed.push_back(box.text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StderrCapture capture;
    capture.Start();
    MessageBoxW(nullptr, c.text.c_str(), u"E", MB_OK);
    EXPECT_EQ(capture.Stop(), "E: " + c.copied + "\n");
  }
  ASSERT_EQ(observed.size(), cases.size());
  EXPECT_EQ(observed[0], Platform::Utf16ToUtf8(cases[0].text));

  // A cause follows the next copy only; a forgotten one follows none. A report without a
  // caption is its text alone.
  StderrCapture capture;
  capture.Start();
  Platform::NoteReportCause("Cause: " + Platform::Utf16ToUtf8(windows_) + "\\Game\\Data\\CharaChip\\Hero.png: why");
  MessageBoxW(nullptr, u"one", u"E", MB_OK);
  MessageBoxW(nullptr, u"two", u"E", MB_OK);
  Platform::NoteReportCause("Cause: dropped");
  Platform::ForgetReportCauses();
  Platform::WriteReportCopy(u"", u"three\r\nlines");
  EXPECT_EQ(capture.Stop(), "E: one\nCause: " + game + "/Data/CharaChip/Hero.png: why\nE: two\nthree\nlines\n");
}

TEST_F(MessageBoxTest, EveryBoxIsCopiedToStderrWithHostPaths) {
  std::filesystem::create_directories(Host("GameFolder/Data"));
  // The folder as the program names it on drive Z:, in a case of its own.
  const std::u16string game = windows_ + u"\\gamefolder";
  const std::string host = host_;
  struct Case {
    const char* what;
    std::u16string text;
    std::string copied;
  };
  const std::vector<Case> cases = {
      {"plain text, Windows line ends", u"one\r\ntwo", "one\ntwo"},
      {"a missing file in a folder named in another case", u"missing:\r\n " + game + u"\\DATA/BasicData/Game.dat",
       "missing:\n " + host + "/GameFolder/Data/BasicData/Game.dat"},
      {"a file between quotes, text after it", u"\u300C" + game + u"\\Save.sav\u300Dを開けません",
       "\u300C" + host + "/GameFolder/Save.sav\u300Dを開けません"},
      {"forward slashes", u"at Z:" + Platform::Utf8ToUtf16(host) + u"/GameFolder/x", "at " + host + "/GameFolder/x"},
      {"a path under folders the host does not have", u"Z:\\no-such-md-folder\\x\\y", "/no-such-md-folder/x/y"},
      {"one path on each line", game + u"\\a\r\n" + game + u"\\b", host + "/GameFolder/a\n" + host + "/GameFolder/b"},
      {"not a path on drive Z:", u"XZ:\\a C:\\b", "XZ:\\a C:\\b"},
  };
  std::vector<std::string> observed;
  Platform::SetMessageBoxObserver([&](const Platform::ShownMessageBox& box) { observed.push_back(box.text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StderrCapture capture;
    capture.Start();
    const int answer = MessageBoxW(nullptr, c.text.c_str(), u"題", MB_OK);
    const std::string written = capture.Stop();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(written, "\xE9\xA1\x8C: " + c.copied + "\n");   // 題
  }
  // The observer hears the text as the program gave it.
  ASSERT_EQ(observed.size(), cases.size());
  EXPECT_EQ(observed[1], Platform::Utf16ToUtf8(cases[1].text));
}

// In a process of its own: the box's observer sends the signal, so it arrives
// while the box is up. The process reports what the box answered and whether
// the program's end was asked for (SDL's handler queues SDL_QUIT).
struct SignalOutcome {
  bool exited = false;
  int exitCode = -1;
  int endingSignal = 0;    // the signal the process ended by, 0 when it exited
  int answer = 0;
  int quitQueued = -1;
};

enum class Disposition { SdlHandler, Default, Ignored };

SignalOutcome ShowBoxAndSignal(int signal, Disposition disposition) {
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    // SDL started its video in this test process, with its handler for both
    // signals where it found the default; a SIGINT ignored by whoever started
    // the tests gets SDL's handler here too.
    if (disposition == Disposition::SdlHandler) {
      struct sigaction sdlHandler {};
      sigaction(SIGTERM, nullptr, &sdlHandler);
      sigaction(signal, &sdlHandler, nullptr);
    } else {
      std::signal(signal, disposition == Disposition::Default ? SIG_DFL : SIG_IGN);
    }
    Platform::SetMessageBoxObserver([signal](const Platform::ShownMessageBox&) { kill(getpid(), signal); });
    int result[2];
    result[0] = MessageBoxW(nullptr, u"text", u"caption", MB_OKCANCEL);
    SDL_PumpEvents();
    SDL_Event quit;
    result[1] = SDL_PeepEvents(&quit, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT);
    _exit(write(report[1], result, sizeof result) == sizeof result ? 0 : 1);
  }
  close(report[1]);
  SignalOutcome outcome;
  int result[2] = {0, -1};
  if (read(report[0], result, sizeof result) == sizeof result) {
    outcome.answer = result[0];
    outcome.quitQueued = result[1];
  }
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.exited = WIFEXITED(status);
  outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.endingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

TEST_F(MessageBoxTest, SigintAndSigtermCloseTheBoxAndGoOnToTheProgramsHandling) {
  struct sigaction sdlHandler {};
  sigaction(SIGTERM, nullptr, &sdlHandler);
  ASSERT_NE(sdlHandler.sa_handler, SIG_DFL) << "SDL video started without its signal handlers";
  struct Case {
    const char* what;
    int signal;
    Disposition disposition;
    SignalOutcome expected;
  };
  // SDL's handler: the box closes (Cancel, what closing an OK/Cancel box answers)
  // and the program is asked to end. The default: the box closes, then the
  // process ends by the signal. Ignored: the box goes on to its default button.
  const Case cases[] = {
      {"SIGINT, SDL's handler", SIGINT, Disposition::SdlHandler, {true, 0, 0, IDCANCEL, 1}},
      {"SIGTERM, SDL's handler", SIGTERM, Disposition::SdlHandler, {true, 0, 0, IDCANCEL, 1}},
      {"SIGTERM, the default", SIGTERM, Disposition::Default, {false, -1, SIGTERM, 0, -1}},
      {"SIGINT, ignored", SIGINT, Disposition::Ignored, {true, 0, 0, IDOK, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SignalOutcome got = ShowBoxAndSignal(c.signal, c.disposition);
    EXPECT_EQ(got.exited, c.expected.exited);
    EXPECT_EQ(got.exitCode, c.expected.exitCode);
    EXPECT_EQ(got.endingSignal, c.expected.endingSignal);
    EXPECT_EQ(got.answer, c.expected.answer);
    EXPECT_EQ(got.quitQueued, c.expected.quitQueued);
  }
}

}  // namespace
