// The layer's OpenGL context under SDL's dummy video driver: EGL's surfaceless
// platform, rendering into framebuffer objects only. Every test of this program
// shares the one context that the first start makes (a context costs tens of
// milliseconds on a software rasteriser); the forced-off case runs in a process
// of its own, since what it counts is the process's first failure.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>

#include "GlCore.h"
#include "PlatformPresent.h"

namespace MD_FILE_LOCAL {

using Platform::Gl::ContextInfo;
using Platform::Gl::StartResult;

TEST(GlCoreTest, StartsHeadlessUnderTheDummyDriverAndAgainFromTheSameContext) {
  const StartResult first = Platform::Gl::Start();
  ASSERT_TRUE(first.started) << first.reason;
  EXPECT_TRUE(first.reason.empty());
  EXPECT_TRUE(Platform::Gl::IsStarted());

  ContextInfo info;
  ASSERT_TRUE(Platform::Gl::Query(&info));
  EXPECT_TRUE(info.headless);
  EXPECT_FALSE(info.renderer.empty());
  EXPECT_FALSE(info.version.empty());
  EXPECT_GE(info.major * 10 + info.minor, 33) << info.version;

  // A second start keeps the context it made.
  const StartResult again = Platform::Gl::Start();
  EXPECT_TRUE(again.started) << again.reason;
  ContextInfo second;
  ASSERT_TRUE(Platform::Gl::Query(&second));
  EXPECT_EQ(second.renderer, info.renderer);
  EXPECT_EQ(second.version, info.version);

  // Headless there is no window to present on; the surfaceless current works.
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  EXPECT_FALSE(Platform::Gl::MakeCurrentOnWindow(window));
  SDL_DestroyWindow(window);
  EXPECT_TRUE(Platform::Gl::MakeCurrentOffscreen());
}

// Rendering works: a 4x4 colour target cleared to (0.25, 0.6, 0.75, 1) reads
// back as 8-bit values rounded to nearest from value x 255:
//   0.25 x 255 = 63.75 -> 64,  0.6 x 255 = 153 -> 153,
//   0.75 x 255 = 191.25 -> 191,  1 x 255 = 255.
TEST(GlCoreTest, AClearedFramebufferReadsBackRoundedToNearest) {
  const StartResult start = Platform::Gl::Start();
  ASSERT_TRUE(start.started) << start.reason;
  ASSERT_TRUE(Platform::Gl::MakeCurrentOffscreen());

  GLuint framebuffer = 0;
  GLuint colour = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, 4, 4);
  glClearColor(0.25f, 0.6f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  std::array<unsigned char, 4 * 4 * 4> pixels{};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (std::size_t pixel = 0; pixel < 16; ++pixel) {
    EXPECT_EQ(pixels[pixel * 4 + 0], 64) << "pixel " << pixel;
    EXPECT_EQ(pixels[pixel * 4 + 1], 153) << "pixel " << pixel;
    EXPECT_EQ(pixels[pixel * 4 + 2], 191) << "pixel " << pixel;
    EXPECT_EQ(pixels[pixel * 4 + 3], 255) << "pixel " << pixel;
  }

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteRenderbuffers(1, &colour);
  glDeleteFramebuffers(1, &framebuffer);
}

// Another thread is refused everything and changes nothing: the context it
// could not take is still there, and still current, for the video thread.
TEST(GlCoreTest, AnotherThreadIsRefusedAndChangesNothing) {
  const StartResult start = Platform::Gl::Start();
  ASSERT_TRUE(start.started) << start.reason;

  StartResult offStart{true, {}};
  bool queried = true;
  bool madeCurrent = true;
  ContextInfo offInfo;
  std::thread other([&] {
    offStart = Platform::Gl::Start();
    queried = Platform::Gl::Query(&offInfo);
    madeCurrent = Platform::Gl::MakeCurrentOffscreen();
    Platform::Gl::Shutdown();
  });
  other.join();
  EXPECT_FALSE(offStart.started);
  EXPECT_FALSE(offStart.reason.empty());
  EXPECT_FALSE(queried);
  EXPECT_FALSE(madeCurrent);

  EXPECT_TRUE(Platform::Gl::IsStarted());
  ContextInfo info;
  EXPECT_TRUE(Platform::Gl::Query(&info));
  GLint major = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  EXPECT_EQ(major, info.major);
}

// The switch forbids new contexts but takes none away: a context made before
// stays for those that hold it, and starts answer from it once the switch is
// off again.
TEST(GlCoreTest, ForcingOffKeepsAContextMadeBefore) {
  ASSERT_TRUE(Platform::Gl::Start().started);
  Platform::SetForceNoGl(true);
  const StartResult forced = Platform::Gl::Start();
  Platform::SetForceNoGl(false);
  EXPECT_FALSE(forced.started);
  EXPECT_FALSE(forced.reason.empty());
  EXPECT_TRUE(Platform::Gl::IsStarted());
  ContextInfo info;
  EXPECT_TRUE(Platform::Gl::Query(&info));
  EXPECT_TRUE(Platform::Gl::Start().started);
}

// Without a context every start answers "no context" with its reason, changes
// nothing, and stderr carries exactly one line for the two attempts. Each case
// runs in a fresh process, since the line is said at the process's first
// failure. Mesa's version override caps what its driver offers below 3.3, as
// an old driver would.
TEST(GlCoreDeathTest, NoContextGivesTheReasonAndOneLineOnStderr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool forceNoGl;
    const char* mesaVersion;  // MESA_GL_VERSION_OVERRIDE, or null
    const char* stderrLine;   // a regular expression for the whole of stderr
  };
  const Case cases[] = {
      {"forced off", true, nullptr,
       "OpenGL is not available \\(switched off in the graphics settings\\): graphics are drawn in software\n"},
      {"driver below 3.3", false, "3.0",
       "OpenGL is not available \\([^\n]*3\\.3 core[^\n]*\\): graphics are drawn in software\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          if (c.mesaVersion != nullptr) setenv("MESA_GL_VERSION_OVERRIDE", c.mesaVersion, 1);
          Platform::SetForceNoGl(c.forceNoGl);
          const StartResult first = Platform::Gl::Start();
          const StartResult second = Platform::Gl::Start();
          ContextInfo info;
          const bool answered = !first.started && !second.started && !first.reason.empty() &&
                                first.reason == second.reason && !Platform::Gl::IsStarted() &&
                                !Platform::Gl::Query(&info);
          std::exit(answered ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::MatchesRegex(c.stderrLine));
  }
}

// Shutting down releases the context, and a later start makes a working one
// again; nothing is left behind for the leak check at the process's end.
TEST(GlCoreDeathTest, ShutdownReleasesAndALaterStartMakesItAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool fine = Platform::Gl::Start().started;
        Platform::Gl::Shutdown();
        ContextInfo info;
        fine = fine && !Platform::Gl::IsStarted() && !Platform::Gl::Query(&info) &&
               !Platform::Gl::MakeCurrentOffscreen();
        fine = fine && Platform::Gl::Start().started && Platform::Gl::Query(&info);
        GLint major = 0;
        if (fine) glGetIntegerv(GL_MAJOR_VERSION, &major);
        fine = fine && major == info.major && major >= 3;
        Platform::Gl::Shutdown();
        std::exit(fine ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(GlRendererTest, SoftwareRasterisersAreKnownByName) {
  struct Case {
    const char* glRenderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 swrast", true},
      {"Software Rasterizer", true},
      // Hardware drivers that are built on LLVM say so too.
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::Gl::IsSoftwareRasteriser(c.glRenderer), c.software)
        << (c.glRenderer != nullptr ? c.glRenderer : "(null)");
  }
}

}  // namespace
