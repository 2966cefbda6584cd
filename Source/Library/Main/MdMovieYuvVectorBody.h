// The movie frames' vector YUV row, written once over an instruction-set
// table `O` and compiled once per instruction set: each MdMovieYuv<Set>.cpp
// includes this file inside its target region, after its own includes (it
// includes nothing itself), and hands out the instantiated row.
//
// The arithmetic is the tables' own, in 32-bit lanes, so the bytes are the
// scalar row's: Y' = 19070 (Y - 16) from the low and high halves of a 16-bit
// product; the chroma terms from multiply-adds over the (U - 128, V - 128)
// pairs as they lie in the buffer: blue 33062 (U - 128) as twice 16531 (a
// 16-bit factor), green -6406 (U - 128) - 13320 (V - 128), red 26148
// (V - 128). Each channel is (Y' + term) >> 14, which lies in -277..534, so
// the saturating packs to 16 and then to unsigned 8 bits are the clamp.
//
// O provides: V, kPixels, Set16, Set32, LoadBytes16 (kPixels bytes widened to
// 16-bit lanes), Sub16, MulLo16, MulHi16, MaddPairs16, Add32, Slli32<n>,
// Srai32<n>, Unpack16Lo, Unpack16Hi, Unpack32Lo, Unpack32Hi, Pack32To16,
// PackU16To8, Unpack8Lo, Unpack8Hi and StorePixels (the two results of
// Unpack16Lo and Unpack16Hi, kPixels pixels in order).

namespace MdLib {
namespace {

template <class O>
struct MovieYuvVec {
  using V = typename O::V;

  // A 32-bit lane holding a U factor in its low half and a V factor in its high.
  static MD_SOFT_PIXEL V PairFactors(int uFactor, int vFactor) {
    return O::Set32(static_cast<int>((static_cast<unsigned>(vFactor) << 16) | (static_cast<unsigned>(uFactor) & 0xFFFFu)));
  }

  // Y' plus a chroma term of the pixels' pairs, shifted: lo and hi hold the
  // first and second halves of the pixels (in O's lane order).
  static MD_SOFT_PIXEL V Channel(V lumaLo, V lumaHi, V term) {
    const V lo = O::template Srai32<14>(O::Add32(lumaLo, O::Unpack32Lo(term, term)));
    const V hi = O::template Srai32<14>(O::Add32(lumaHi, O::Unpack32Hi(term, term)));
    return O::Pack32To16(lo, hi);
  }

  static int Row(const std::uint8_t* y, const std::uint8_t* uv, std::uint8_t* out, int count) {
    const V lumaBias = O::Set16(16), chromaBias = O::Set16(128), lumaFactor = O::Set16(19070);
    const V blueFactors = PairFactors(16531, 0);
    const V greenFactors = PairFactors(-6406, -13320);
    const V redFactors = PairFactors(0, 26148);
    const V opaque = O::Set16(255);
    int x = 0;
    for (; x + O::kPixels <= count; x += O::kPixels) {
      const V luma = O::Sub16(O::LoadBytes16(y + x), lumaBias);
      const V chroma = O::Sub16(O::LoadBytes16(uv + x), chromaBias);
      const V productLo = O::MulLo16(luma, lumaFactor), productHi = O::MulHi16(luma, lumaFactor);
      const V lumaLo = O::Unpack16Lo(productLo, productHi), lumaHi = O::Unpack16Hi(productLo, productHi);
      const V blue = Channel(lumaLo, lumaHi, O::template Slli32<1>(O::MaddPairs16(chroma, blueFactors)));
      const V green = Channel(lumaLo, lumaHi, O::MaddPairs16(chroma, greenFactors));
      const V red = Channel(lumaLo, lumaHi, O::MaddPairs16(chroma, redFactors));
      const V blueRed = O::PackU16To8(blue, red), greenAlpha = O::PackU16To8(green, opaque);
      const V blueGreen = O::Unpack8Lo(blueRed, greenAlpha), redAlpha = O::Unpack8Hi(blueRed, greenAlpha);
      O::StorePixels(out + 4 * static_cast<std::ptrdiff_t>(x), O::Unpack16Lo(blueGreen, redAlpha),
                     O::Unpack16Hi(blueGreen, redAlpha));
    }
    return x;
  }
};

}  // namespace
}  // namespace MdLib
