// The archive's codecs, keys and names, each from its public entry. A leading byte
// chooses:
//   0 an LZ stream, 1 a Huffman stream, 2 a Base64 blob: measured without an output,
//     then decoded into a block of exactly the measured size (or one byte less);
//   3 the key cipher: a key string gives the archive key, which enciphers and deciphers
//     a block (the block must come back as it was), then a header block made of the
//     remaining bytes gives a member key string through its file, directory and name
//     tables at the offsets the input names;
//   4 a wildcard match of a name against a pattern in a name code page;
//   5 the list file beside the executable that names the archive extension and holds its
//     key (File_FindGameData; an input shorter than a list file is its head), and the
//     archive probe's reading of an archive header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "MdArchive_.h"
#include "MdArchive_Codec.h"
#include "MdArchive_Format.h"
#include "data/DataLocation.h"

namespace {

constexpr std::int64_t MaxDecoded = 1 << 24;
constexpr int NameCodePages[] = {932, 936, 949, 950, 1200, 1201, 1252, 32764, 32766, 32767, 65001};

using Decoder = std::int64_t (*)(const void*, std::size_t, void*, std::size_t);

void Decode(Decoder decode, const std::vector<std::uint8_t>& stream, bool short1)
{
    const std::int64_t size = decode(stream.data(), stream.size(), nullptr, 0);
    if (size < 0 || size > MaxDecoded)
        return;
    const std::size_t outSize = short1 && size > 0 ? static_cast<std::size_t>(size) - 1 : static_cast<std::size_t>(size);
    std::vector<std::uint8_t> out(outSize);
    decode(stream.data(), stream.size(), out.data(), out.size());
}

std::int64_t DecodeBase64(const void* text, std::size_t length, void* out, std::size_t outSize)
{
    return MdLib::DecodeBase64Blob(static_cast<const char*>(text), length, out, outSize);
}

void KeyCipher(fuzz::Input& input)
{
    // Ended by a NUL too: a length of 0 stands for the string's own length.
    const std::size_t keyLength = input.Byte() % 80;
    const std::vector<std::uint8_t> keyBytes = input.Take(keyLength);
    const std::string keyString(keyBytes.begin(), keyBytes.end());
    std::uint8_t key[MdLib::ARCHIVE_KEY_SIZE];
    MdLib::BuildArchiveKey(keyString.data(), keyString.size(), key);
    const std::uint64_t position = input.Word();
    std::vector<std::uint8_t> block = input.Take(input.Byte());
    const std::vector<std::uint8_t> original = block;
    MdLib::XorArchiveData(block.data(), block.size(), position, key);
    MdLib::XorArchiveData(block.data(), block.size(), position, key);
    if (block != original)
        __builtin_trap();

    MdLib::ArchiveHeaderBlockView view;
    view.fileTableOffset = input.Half();
    view.directoryTableOffset = input.Half();
    view.codePage = NameCodePages[input.Byte() % std::size(NameCodePages)];
    const std::uint64_t fileEntry = input.Half();
    const std::uint64_t directory = input.Half();
    const std::vector<std::uint8_t> table = input.Rest();
    view.data = table.data();
    view.size = table.size();
    std::uint8_t keyText[MdLib::ARCHIVE_FILE_KEY_STRING_MAX];
    MdLib::BuildArchiveFileKeyString(view, keyString.data(), keyString.size(), fileEntry, directory, keyText);
    MdLib::BuildArchiveFileKey(view, keyString.data(), keyString.size(), fileEntry, directory, key);
}

void Wildcard(fuzz::Input& input)
{
    const int codePage = NameCodePages[input.Byte() % std::size(NameCodePages)];
    const std::vector<std::uint8_t> name = input.Take(input.Byte());
    const std::vector<std::uint8_t> pattern = input.Rest();
    MdLib::MatchArchiveWildcard(name.data(), name.size(), pattern.data(), pattern.size(), codePage);
}

void ListFile(fuzz::Input& input)
{
    // A list file is 23,736 bytes; a shorter input (of 20 bytes or more) is its head, the
    // rest zeros and the marker, so that short inputs reach every check.
    const std::uint8_t* rest = input.Here();
    const std::size_t size = input.Left();
    std::vector<std::uint8_t> file(rest, rest + size);
    if (size >= static_cast<std::size_t>(ListFileScrambleStart) && size < static_cast<std::size_t>(ListFileSize)) {
        file.resize(ListFileSize);
        file[ListFileMarkerOffset] = ListFileMarker;
    }
    fuzz::WriteFile(fuzz::Folder() + "/Game.zelk", file);
    std::string extension = ".zelk";
    File_FindGameData("", 0, 0, extension, "", -1);
    fuzz::WriteFile(fuzz::Folder() + "/Probe.zelk", rest, size);
    App_ProbeDataArchive((EngineSettings.exeFolder + "Probe.zelk").c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.Byte();
    const bool short1 = (choice & 0x80) != 0;
    switch ((choice & 0x7F) % 6) {
    case 0: Decode(&MdLib::DecodeArchiveLZ, input.Rest(), short1); break;
    case 1: Decode(&MdLib::DecodeArchiveHuffman, input.Rest(), short1); break;
    case 2: {
        const std::vector<std::uint8_t> text = input.Rest();
        Decode(&DecodeBase64, text, short1);
        const std::string terminated(text.begin(), text.end());
        std::vector<std::uint8_t> out(256);
        MdLib::DecodeBase64Blob(terminated.c_str(), out.data(), out.size());
        break;
    }
    case 3: KeyCipher(input); break;
    case 4: Wildcard(input); break;
    default: ListFile(input); break;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
