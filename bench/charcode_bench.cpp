// Conversion of 1 MB of Japanese Shift-JIS text to UTF-8 and then to UTF-16,
// through TranscodeString against iconv on the same data in the same run.
// Both sides keep their converters ready outside the timed loop (the 932
// tables are built by a first call; the iconv descriptors are opened once).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MdChar.h"

namespace {

// Sentences of game text: kanji (several with a 0x5C trail byte), kana,
// half-width kana, full-width and ASCII letters, punctuation, line ends.
const char kSentences[] =
    "表計算ソフトで予定表を作る。能力は十分、ＡＢＣ＼ok\\!\r\n"
    "勇者は魔王の城へ向かった。「さあ、行こう！」ｱｲｳｴｵ HP:100/100\r\n"
    "宝箱を開けた。ポーションを手に入れた！所持金：１２３４５Ｇ\r\n"
    "この先は危険です。本当に進みますか？　はい／いいえ\r\n";

// 1,048,576 bytes. Data appends whole blocks only while the total stays within this, so the text
// is a whole number of blocks and never longer.
constexpr std::size_t kTextBytes = 1 << 20;

// Converts all of `in` in one call into a buffer of outCapacity bytes and returns only the bytes
// written. Any failure, including a buffer too small, prints and aborts, so callers must size
// outCapacity to fit.
std::vector<char> Iconv(iconv_t cd, const std::vector<char>& in, std::size_t outCapacity) {
  std::vector<char> out(outCapacity);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  // The all-null call resets the descriptor's shift state, so a descriptor used before starts this
  // conversion clean.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
    std::perror("iconv");
    std::abort();
  }
  // dstLeft is the unused tail: a capacity of 200 with 62 left keeps 138 bytes.
  out.resize(out.size() - dstLeft);
  return out;
}

// Built once, on the first TheData() call, so the conversion and copying stay outside every timed
// loop.
struct Data {
  std::vector<char> Sjis;  // about 1 MB, whole lines, no terminator

  Data() {
    iconv_t toSjis = iconv_open("CP932", "UTF-8");
    std::vector<char> sentences(kSentences, kSentences + std::strlen(kSentences));
    // Twice the UTF-8 length is room enough, since each of these characters takes no more bytes in
    // CP932 than in UTF-8.
    const std::vector<char> block = Iconv(toSjis, sentences, sentences.size() * 2);
    iconv_close(toSjis);
    while (Sjis.size() + block.size() <= kTextBytes) Sjis.insert(Sjis.end(), block.begin(), block.end());
  }
};

Data& TheData() {
  // A function-local static, so the first call (from SameResults in main) builds it and every
  // benchmark shares the same text.
  static Data data;
  return data;
}

// Throughput counts Shift-JIS input bytes per iteration, not output bytes, so both rows report the
// same figure for the same work.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(TheData().Sjis.size()));
}

void BM_TranscodeString_932_Utf8_Utf16(benchmark::State& state) {
  const Data& data = TheData();
  const int sjisBytes = static_cast<int>(data.Sjis.size());
  std::vector<char> utf8(data.Sjis.size() * 2 + 1);
  std::vector<char> utf16(data.Sjis.size() * 2 + 2);
  MdLib::TranscodeChar(0x41, 932, 65001);  // build the tables before timing
  for (auto _ : state) {
    // The returned count includes a terminator (SameResults expects one byte more than iconv
    // writes), so the next call's length drops it.
    const int utf8Bytes = MdLib::TranscodeString(data.Sjis.data(), sjisBytes, 932, utf8.data(),
                                                 static_cast<int>(utf8.size()), 65001);
    // The UTF-16 count likewise includes a two-byte terminator; keeping it live stops the call
    // from being optimised away.
    const int utf16Bytes = MdLib::TranscodeString(utf8.data(), utf8Bytes - 1, 65001, utf16.data(),
                                                  static_cast<int>(utf16.size()), 1200);
    benchmark::DoNotOptimize(utf16Bytes);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_TranscodeString_932_Utf8_Utf16)->Unit(benchmark::kMicrosecond);

void BM_Iconv_932_Utf8_Utf16(benchmark::State& state) {
  const Data& data = TheData();
  iconv_t toUtf8 = iconv_open("UTF-8", "CP932");
  iconv_t toUtf16 = iconv_open("UTF-16LE", "UTF-8");
  std::vector<char> utf8(data.Sjis.size() * 2 + 1);
  std::vector<char> utf16(data.Sjis.size() * 2 + 2);
  for (auto _ : state) {
    char* src = const_cast<char*>(data.Sjis.data());
    std::size_t srcLeft = data.Sjis.size();
    char* dst = utf8.data();
    std::size_t dstLeft = utf8.size();
    // Resetting each pass keeps state left by the previous iteration from changing this one.
    // Results are not checked here; SameResults compared them before any row ran.
    iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
    iconv(toUtf8, &src, &srcLeft, &dst, &dstLeft);
    const std::size_t utf8Bytes = utf8.size() - dstLeft;
    // The UTF-8 bytes iconv just produced become the input of the second descriptor.
    src = utf8.data();
    srcLeft = utf8Bytes;
    dst = utf16.data();
    dstLeft = utf16.size();
    iconv(toUtf16, nullptr, nullptr, nullptr, nullptr);
    iconv(toUtf16, &src, &srcLeft, &dst, &dstLeft);
    benchmark::DoNotOptimize(dstLeft);
    benchmark::ClobberMemory();
  }
  iconv_close(toUtf8);
  iconv_close(toUtf16);
  SetBytes(state);
}
BENCHMARK(BM_Iconv_932_Utf8_Utf16)->Unit(benchmark::kMicrosecond);

// Both sides give the same texts, so that the two measure the same work.
bool SameResults() {
  const Data& data = TheData();
  const int sjisBytes = static_cast<int>(data.Sjis.size());
  std::vector<char> utf8(data.Sjis.size() * 2 + 1);
  std::vector<char> utf16(data.Sjis.size() * 2 + 2);
  const int utf8Bytes =
      MdLib::TranscodeString(data.Sjis.data(), sjisBytes, 932, utf8.data(), static_cast<int>(utf8.size()), 65001);
  const int utf16Bytes = MdLib::TranscodeString(utf8.data(), utf8Bytes - 1, 65001, utf16.data(),
                                                static_cast<int>(utf16.size()), 1200);
  iconv_t toUtf8 = iconv_open("UTF-8", "CP932");
  iconv_t toUtf16 = iconv_open("UTF-16LE", "UTF-8");
  const std::vector<char> refUtf8 = Iconv(toUtf8, data.Sjis, data.Sjis.size() * 2);
  const std::vector<char> refUtf16 = Iconv(toUtf16, refUtf8, refUtf8.size() * 2);
  iconv_close(toUtf8);
  iconv_close(toUtf16);
  // Each length must equal iconv's plus the terminator (1 byte for UTF-8, 2 for UTF-16), and the
  // bytes before the terminator must be identical.
  return utf8Bytes == static_cast<int>(refUtf8.size()) + 1 &&
         std::memcmp(utf8.data(), refUtf8.data(), refUtf8.size()) == 0 &&
         utf16Bytes == static_cast<int>(refUtf16.size()) + 2 &&
         std::memcmp(utf16.data(), refUtf16.data(), refUtf16.size()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before benchmark::Initialize, so a disagreement returns 1 without timing any row.
  if (!SameResults()) {
    std::fprintf(stderr, "TranscodeString and iconv disagree on the bench text\n");
    return 1;
  }
  std::printf("Shift-JIS text: %zu bytes\n", TheData().Sjis.size());
  benchmark::Initialize(&argc, argv);
  // Unknown command-line flags end the run with 1 before any benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
