// Loop side files: the bytes are the "_loop.txt" file next to a music file, found and read
// as a sound load from a file finds and reads it (BuildLoopSideFileName from the sound's
// path, then ReadLoopSideFile: byte order marks, the code conversion of the first 240
// units and the LOOPSTART / LOOPEND / LOOPLENGTH keys).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "MdSound.h"

namespace {

std::u16string SoundPath;

bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::WriteFile(fuzz::Folder() + "/BGM/Field_loop.txt", data, size);
    WCHAR sidePath[3072 / 2];
    if (MdLib::BuildLoopSideFileName(SoundPath.c_str(), sidePath, sizeof(sidePath)) != 0)
        return true;
    std::int64_t start = 0, end = 0;
    const int result = MdLib::ReadLoopSideFile(sidePath, &start, &end);
    static const bool print = std::getenv("MD_FUZZ_REPORTS") != nullptr;
    if (print)
        std::fprintf(stderr, "report loop: %d %lld %lld\n", result, static_cast<long long>(start), static_cast<long long>(end));
    if (result == 0 && end <= start)
        std::abort();   // a loop is never read back empty or reversed
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    SoundPath = Platform::FromHostPath(fuzz::Folder() + "/BGM/Field.ogg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
