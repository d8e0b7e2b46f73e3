#include "picture/picencoder.h"

#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "picture/basebmp.h"
#include "picture/picsink.h"
#include "picture/pictrace.h"
#include "picture/pixel32.h"
#include "picture/textexception.h"
#include "picture/winbmp.h"

void CPicEncoder::WriteToSink(const CBaseBmp* bmp, CPicSink* sink) { EncodeBitmap(bmp, sink); }

void CBmpEncoder::MakeFileFromBmp(const char* path, const CBaseBmp* bmp) {
  PLTrace(1, "--- Encoding file %s. ---\n", path);
  size_t memSize = bmp->GetMemorySize();
  size_t bufSize = memSize > 19999 ? static_cast<size_t>(memSize * 1.2) : memSize + 4096;
  if (bufSize > 0x7FFFFFFF) throw CTextException(PL_ERR_NO_MEMORY, "Out of memory.");
  CPicFileSink sink;
  if (sink.Open(path, static_cast<int>(bufSize)) != 0) PLRaiseError(PL_ERR_OPEN_OUTPUT, "Opening %s failed", path);
  WriteToSink(bmp, &sink);
  sink.Close();
}

namespace {

void writeHeader(CPicSink* sink, int w, int h, int bpp, uint32_t offBits, uint32_t fileSize) {
  sink->WriteBytes("BM", 2);
  sink->WriteLELong(fileSize);
  sink->WriteLEWord(0);
  sink->WriteLEWord(0);
  sink->WriteLELong(offBits);
  sink->WriteLELong(40);
  sink->WriteLELong(static_cast<uint32_t>(w));
  sink->WriteLELong(static_cast<uint32_t>(h));
  sink->WriteLEWord(1);
  sink->WriteLEWord(static_cast<uint16_t>(bpp));
  for (int i = 0; i < 6; ++i) sink->WriteLELong(0);
}

// Blue, green and red of w pixels of four bytes, into d (which takes one
// byte more than the 3 w written: each pixel is stored as four bytes, the
// fourth one overwritten by the next).
void packRowPlain(const uint8_t* s, int w, uint8_t* d) {
  for (int x = 0; x < w; ++x, s += 4, d += 3) std::memcpy(d, s, 4);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four pixels a shuffle; sixteen bytes stored for twelve, the rest written
// over by the next ones (the last four pixels go the plain way).
__attribute__((target("ssse3"))) void packRowShuffled(const uint8_t* s, int w, uint8_t* d) {
  const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 8 <= w; x += 4, s += 16, d += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), pick));
  packRowPlain(s, w - x, d);
}
#endif

void packRow(const uint8_t* s, int w, uint8_t* d) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  if (shuffle) return packRowShuffled(s, w, d);
#endif
  packRowPlain(s, w, d);
}

// The 24-bit rows, bottom up, each made whole and then written at once (a
// write of three bytes a pixel was most of the time of a large picture).
// Rows of 32 bits are blue, green, red and a fourth byte; rows of 24 bits
// (from a packed DIB) are already blue, green, red.
void writeRows24(CPicSink* sink, int w, int h, int srcBpp, const std::function<const uint8_t*(int)>& line) {
  const int lineBytes = CWinBmp::LineBytes(w, 24);
  const int pad = lineBytes - 3 * w;
  // One byte more: each pixel is stored as four bytes, the fourth one
  // overwritten by the next pixel (or the padding after the row).
  std::vector<uint8_t> row(static_cast<size_t>(lineBytes) + 1);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* s = line(y);
    uint8_t* d = row.data();
    if (srcBpp == 24)
      std::memcpy(d, s, size_t(3) * size_t(w));
    else
      packRow(s, w, d);
    for (int i = 0; i < pad; ++i) row[size_t(3 * w + i)] = i == 0 ? 0x20 : 0x00;
    sink->WriteBytes(row.data(), lineBytes);
  }
}

}  // namespace

void CBmpEncoder::EncodeBitmap(const CBaseBmp* bmp, CPicSink* sink) {
  const int w = bmp->GetWidth();
  const int h = bmp->GetHeight();
  const int srcBpp = bmp->GetBitsPerPixel();
  if (srcBpp != 1 && srcBpp != 4 && srcBpp != 8 && srcBpp != 24 && srcBpp != 32)
    throw CTextException(PL_ERR_NOT_SUPPORTED, "Illegal bpp value in conversion.");
  const int bpp = srcBpp <= 8 ? srcBpp : 24;
  const int lineBytes = CWinBmp::LineBytes(w, static_cast<uint16_t>(bpp));
  const uint32_t palBytes = bpp <= 8 ? 4u << bpp : 0;
  const uint32_t offBits = 54 + palBytes;
  const uint32_t fileSize = offBits + uint32_t(lineBytes) * uint32_t(h);

  const_cast<CBaseBmp*>(bmp)->Lock(true, false);
  writeHeader(sink, w, h, bpp, offBits, fileSize);
  if (bpp <= 8) {
    sink->WriteBytes(bmp->GetPalette(), static_cast<int>(palBytes));
    const int srcLineBytes = bmp->GetLineBytes();
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    for (int y = h - 1; y >= 0; --y) {
      // A bitmap kind with unpadded rows gets the padding here.
      int n = srcLineBytes < lineBytes ? srcLineBytes : lineBytes;
      sink->WriteBytes(bmp->GetLine(y), n);
      if (n < lineBytes) sink->WriteBytes(zeros, lineBytes - n);
    }
  } else {
    writeRows24(sink, w, h, srcBpp, [bmp](int y) -> const uint8_t* { return bmp->GetLine(y); });
  }
  const_cast<CBaseBmp*>(bmp)->Unlock();
}

void CBmpEncoder::EncodeRows(int w, int h, const std::function<const CPixel32*(int)>& row, CPicSink* sink) {
  if (w < 0 || h < 0) throw CTextException(PL_ERR_NOT_SUPPORTED, "Illegal size in conversion.");
  const uint32_t offBits = 54;
  const uint32_t fileSize = offBits + uint32_t(CWinBmp::LineBytes(w, 24)) * uint32_t(h);
  writeHeader(sink, w, h, 24, offBits, fileSize);
  writeRows24(sink, w, h, 32, [&row](int y) { return reinterpret_cast<const uint8_t*>(row(y)); });
}
