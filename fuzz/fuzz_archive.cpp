// Archives: the bytes after a leading one are an archive file "Data.mda" in the game
// folder, read through the archive-aware file layer as the player reads its data:
// streamed, or preloaded whole into memory (which deciphers every member in place by the
// archive's tables); keyed with the default key string or with another one. Every entry
// of the archive's folders is listed (three levels deep), every file listed is opened
// and read to its end, and so are some fixed names. With bit 2 of the leading byte the
// same bytes are also opened as an archive image (copied or in place, kept enciphered or
// not) and members are located in it, which walks the header block without the file layer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "MdArchive_.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdHandle.h"

namespace {

constexpr int MaxEntries = 64;

void ReadWhole(const std::string& name)
{
    const int handle = MdLib::OpenFileForRead(name.c_str(), 0);
    if (handle <= 0)
        return;
    std::uint8_t piece[4096];
    std::int64_t total = 0;
    for (int reads = 0; reads < 1024; ++reads) {
        const std::int64_t got = MdLib::ReadFileHandle(piece, sizeof(piece), handle);
        if (got <= 0)
            break;
        total += got;
    }
    MdLib::DestroyHandle(handle);
    // With MD_FUZZ_REPORTS set, each member read is printed.
    static const bool print = std::getenv("MD_FUZZ_REPORTS") != nullptr;
    if (print)
        std::fprintf(stderr, "report %s: %lld bytes\n", name.c_str(), static_cast<long long>(total));
    MdLib::GetFileSizeByName(name.c_str());
}

void Walk(const std::string& folder, int depth, int& entries)
{
    MdLib::FindFileData found{};
    const MdLib::FileSearchHandle search = MdLib::FindFirstFileEntry((folder + "\\*").c_str(), &found);
    if (search == -1)
        return;
    std::vector<std::pair<std::string, int>> names;
    do {
        names.emplace_back(found.Name, found.DirectoryFlag);
    } while (++entries < MaxEntries && MdLib::FindNextFileEntry(search, &found) == 0);
    MdLib::CloseFileSearch(search);
    for (const auto& [name, isFolder] : names) {
        if (name == "." || name == "..")
            continue;
        if (isFolder == 0)
            ReadWhole(folder + "\\" + name);
        else if (depth < 3)
            Walk(folder + "\\" + name, depth + 1, entries);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MdLib::SetCharCodeFormatPublic(MdLib::MD_CHARCODE_UTF8);
    SetCurrentDirectoryW(Platform::FromHostPath(fuzz::Folder()).c_str());
    MdLib::InitializeArchiveAccess();
    MdLib::StoreArchiveExtension(nullptr);
    MdLib::ConfigureArchivePriority(0);
    MdLib::ConfigureArchiveUse(1);
    MdLib::SetFileStreamFunctionsW(nullptr);
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t flags = input.Byte();
    const char* key = (flags & 2) != 0 ? "Own-Key-String" : nullptr;
    fuzz::WriteFile(fuzz::Folder() + "/Data.mda", input.Here(), input.Left());
    MdLib::ConfigureArchiveKey(key);

    const bool preload = (flags & 1) != 0 && MdLib::PreloadArchiveFile("Data.mda", 0) == 0;
    int entries = 0;
    Walk("Data", 0, entries);
    for (const char* name : {"Data\\Picture\\A.png", "Data\\Top.txt", "Data\\Sub\\Deep\\C.dat", "Data\\Missing.bin"})
        ReadWhole(name);
    if (preload)
        MdLib::ReleasePreloadedArchive("Data.mda");
    MdLib::CloseUnusedArchives(1);

    if ((flags & 4) != 0 && input.Left() > 0) {
        std::vector<std::uint8_t> image(input.Here(), input.Here() + input.Left());
        MdLib::MdaArchive archive{};
        if (MdLib::OpenArchiveImage(&archive, image.data(), image.size(), (flags >> 3) & 1, (flags >> 4) & 1, key,
                                    u"Image") == 0) {
            std::uint64_t position = 0, memberSize = 0;
            for (const char* name : {"Picture\\A.png", "Top.txt", "Sub/Deep/C.dat", "Missing.bin"})
                MdLib::LocateArchiveMember(&archive, MdLib::MD_CHARCODE_UTF8, name, &position, &memberSize);
            MdLib::ChangeArchiveFolder(&archive, "Picture", 7);
            MdLib::ChangeArchiveFolder(&archive, "..", 2);
            MdLib::ReleaseArchive(&archive);
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
