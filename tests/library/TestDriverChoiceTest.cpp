// The test programs choose SDL's dummy drivers themselves where the
// environment names none (tests/TestMain.cpp): a test run by hand, as the
// README says, on a machine without a display passes as it does under
// scripts/test. This program runs one of its own tests that reads the dummy
// driver's display, in a process with no driver and no display named.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace MD_FILE_LOCAL {

TEST(TestDriverChoiceTest, ATestRunByHandWithoutADisplayUsesTheDummyDrivers) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  ASSERT_FALSE(error) << error.message();
  // ctest's sharding variables would give the one test to another shard.
  const std::string command =
      "env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER -u DISPLAY -u WAYLAND_DISPLAY -u GTEST_TOTAL_SHARDS "
      "-u GTEST_SHARD_INDEX -u GTEST_SHARD_STATUS_FILE '" +
      self.string() + "' --gtest_filter=GraphQueryTest.DisplayQueriesReadTheDisplayList </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace
