// The main function of every test program: GoogleTest's, after choosing SDL's dummy
// video and audio drivers where the environment names none. The tests drive windows,
// message boxes and sound through the layer without a screen or a sound card; left to
// SDL's own choice they would open windows on a desktop, or, without one, fall back to
// a screenless driver whose display is not the one the tests count on.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void ChooseWhereUnnamed(const char* variable, const char* driver)
{
    const char* named = std::getenv(variable);
    if (named == nullptr || named[0] == '\0')
        setenv(variable, driver, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    ChooseWhereUnnamed("SDL_VIDEODRIVER", "dummy");
    ChooseWhereUnnamed("SDL_AUDIODRIVER", "dummy");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
