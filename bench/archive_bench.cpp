// Reading a 64 MB member through the archive-aware file functions (stored
// raw without a key, raw with a key, LZ + Huffman with a key; streamed from
// the archive file and preloaded into memory) against reading the same bytes
// as a plain file through the plain read-only file layer, in the same run.
// The archives are written by our writer at start-up into a temporary folder.
// Each iteration opens the file, reads it whole in 1 MB pieces and closes it,
// so a compressed member's decoding at open is part of its cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "MdArchive_.h"
#include "MdFile.h"
#include "Win32Platform.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMemberSize = 64u << 20;
constexpr std::size_t kPiece = 1u << 20;

struct BenchFiles {
  fs::path folder;
  std::u16string plain;              // the bytes as a plain file
  std::u16string rawKeyless;         // members of the archives, by path
  std::u16string rawKeyed;
  std::u16string compressed;
  std::u16string preloadedArchive;   // the archive file that is preloaded
  std::u16string preloaded;
};

// Game-like data: runs of repeated records (which LZ finds), text, and
// stretches of noise (which it cannot shrink).
Bytes MakeMemberData() {
  Bytes data;
  data.reserve(kMemberSize);
  std::uint32_t x = 12345;
  const std::string text = "Picture layer 0042: tone 255,128,64 / wait 30 frames / move route repeat; ";
  while (data.size() < kMemberSize) {
    x = x * 1664525u + 1013904223u;
    switch ((x >> 28) & 3) {
      case 0:
        for (int i = 0; i < 4096; ++i) data.push_back(static_cast<std::uint8_t>(text[i % text.size()]));
        break;
      case 1:
        for (int i = 0; i < 2048; ++i) {
          x = x * 1664525u + 1013904223u;
          data.push_back(static_cast<std::uint8_t>(x >> 24));
        }
        break;
      default:
        for (int i = 0; i < 4096; ++i) data.push_back(static_cast<std::uint8_t>((i / 16) ^ (x >> 20)));
        break;
    }
  }
  data.resize(kMemberSize);
  return data;
}

void WriteHostFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteArchive(const fs::path& path, const Bytes& data, bool keyless, MdArchiveTool::MemberCompression compression) {
  MdArchiveTool::ArchiveWriteOptions options;
  options.keyless = keyless;
  options.compression = compression;
  options.onlyWhenSmaller = false;
  std::string error;
  MdArchiveTool::ArchiveMemberInput member;
  member.path = "Pic/Big.bin";
  member.data = data;
  const Bytes archive = MdArchiveTool::BuildArchive({member}, options, &error);
  if (archive.empty()) {
    std::fprintf(stderr, "archive not written: %s\n", error.c_str());
    std::abort();
  }
  WriteHostFile(path, archive);
}

std::u16string Win(const fs::path& path) { return Platform::FromHostPath(path.string()); }

const BenchFiles& Files() {
  static const BenchFiles files = [] {
    BenchFiles f;
    char pattern[] = "/tmp/mdarchive_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    f.folder = pattern;
    const Bytes data = MakeMemberData();
    WriteHostFile(f.folder / "Plain" / "Big.bin", data);
    using MdArchiveTool::MemberCompression;
    WriteArchive(f.folder / "RawKeyless.mda", data, true, MemberCompression::None);
    WriteArchive(f.folder / "RawKeyed.mda", data, false, MemberCompression::None);
    WriteArchive(f.folder / "Packed.mda", data, false, MemberCompression::LZHuffman);
    fs::copy_file(f.folder / "Packed.mda", f.folder / "Loaded.mda");
    f.plain = Win(f.folder / "Plain" / "Big.bin");
    f.rawKeyless = Win(f.folder / "RawKeyless" / "Pic" / "Big.bin");
    f.rawKeyed = Win(f.folder / "RawKeyed" / "Pic" / "Big.bin");
    f.compressed = Win(f.folder / "Packed" / "Pic" / "Big.bin");
    f.preloadedArchive = Win(f.folder / "Loaded.mda");
    f.preloaded = Win(f.folder / "Loaded" / "Pic" / "Big.bin");

    MdLib::InitializeArchiveAccess();
    MdLib::ConfigureArchiveUse(1);
    MdLib::SetFileStreamFunctionsW(nullptr);
    if (MdLib::PreloadArchiveFileW(f.preloadedArchive.c_str(), 0) != 0) std::abort();
    std::fprintf(stderr, "archives: %ju (raw), %ju (LZ + Huffman) bytes for %zu bytes\n",
                 static_cast<std::uintmax_t>(fs::file_size(f.folder / "RawKeyed.mda")),
                 static_cast<std::uintmax_t>(fs::file_size(f.folder / "Packed.mda")), kMemberSize);
    std::atexit([] {
      MdLib::CloseAllArchives();
      std::error_code ignored;
      fs::remove_all(Files().folder, ignored);
    });
    return f;
  }();
  return files;
}

template <class Open, class Read, class Close>
void ReadWhole(benchmark::State& state, Open open, Read read, Close close) {
  std::vector<std::uint8_t> buffer(kPiece);
  for (auto _ : state) {
    void* stream = open();
    if (stream == nullptr) {
      state.SkipWithError("open failed");
      return;
    }
    std::size_t total = 0;
    for (;;) {
      const std::size_t got = read(buffer.data(), stream);
      if (got == 0) break;
      total += got;
    }
    close(stream);
    if (total != kMemberSize) {
      state.SkipWithError("short read");
      return;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kMemberSize));
}

// Baseline: the plain read-only file layer.
void BM_PlainFile(benchmark::State& state) {
  const std::u16string& path = Files().plain;
  ReadWhole(
      state, [&] { return MdLib::OpenReadOnlyFile(path.c_str(), 0, 1, 0); },
      [](std::uint8_t* buffer, void* stream) { return MdLib::ReadReadOnlyFile(buffer, 1, kPiece, stream); },
      [](void* stream) { MdLib::CloseReadOnlyFile(stream); });
}

void ReadMember(benchmark::State& state, const std::u16string& path) {
  ReadWhole(
      state, [&] { return MdLib::OpenFileStream(path.c_str(), 0, 1, 0); },
      [](std::uint8_t* buffer, void* stream) { return MdLib::ReadFileStream(buffer, 1, kPiece, stream); },
      [](void* stream) { MdLib::CloseFileStream(stream); });
}

void BM_ArchiveRawKeyless(benchmark::State& state) { ReadMember(state, Files().rawKeyless); }
void BM_ArchiveRawKeyed(benchmark::State& state) { ReadMember(state, Files().rawKeyed); }
void BM_ArchiveLZHuffmanKeyed(benchmark::State& state) { ReadMember(state, Files().compressed); }
void BM_ArchiveLZHuffmanKeyedPreloaded(benchmark::State& state) { ReadMember(state, Files().preloaded); }

BENCHMARK(BM_PlainFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveRawKeyless)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveRawKeyed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveLZHuffmanKeyed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveLZHuffmanKeyedPreloaded)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
