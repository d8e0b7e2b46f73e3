/*
 * Tests the BMP encoder and decoder. Encoder tests write a CWinBmp with CBmpEncoder into a
 * TempDir, then either compare the file's bytes with the format or read it back through
 * CAnyPicDecoder. Decoder tests build files from a BmpLayout with makeBmp, decode them at a
 * requested depth (32, or 0 for the file's own depth) and check pixels row by row, top row first.
 * The refusal tests run each decode through failureOf and compare the numeric code and the exact
 * message. Each test builds its own bitmaps and files, so the tests do not depend on one another's
 * order.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

// Cases name only the fields that matter.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "bmp_test_support.h"
#include "picture/bmpdecoder.h"
#include "picture/picencoder.h"

namespace {

using namespace bmptest;

// Palette entry i: (10 i, 20 i, 30 i) modulo 256.
std::vector<uint32_t> rampPalette(int n) {
  std::vector<uint32_t> pal;
  // Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, each wrapping at 256:
  // entry 7 is (70, 140, 210), or 0x468CD2, and entry 26 has red 260 % 256 = 4.
  for (int i = 0; i < n; ++i) pal.push_back(uint32_t((10 * i) % 256) << 16 | uint32_t((20 * i) % 256) << 8 | uint32_t((30 * i) % 256));
  return pal;
}

// Builds a fresh 256-entry ramp on each call and takes entry i through rgb, so i must be between 0
// and 255.
CPixel32 ramp(int i) { return rgb(rampPalette(256)[size_t(i)]); }

// Top-down index rows to check a decoded picture against.
void expectIndices(const CWinBmp& bmp, const std::vector<std::vector<int>>& rows, bool deep = true) {
  // The outer vector is the picture's height and each inner vector one row's width, so a picture
  // of the wrong size fails here before any pixel is read.
  ASSERT_EQ(bmp.GetHeight(), int(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y) {
    ASSERT_EQ(bmp.GetWidth(), int(rows[y].size()));
    for (size_t x = 0; x < rows[y].size(); ++x) {
      int want = rows[y][x];
      // -1 marks a pixel that the decoder never wrote: at 32 bits it must still be transparent
      // black, and on the index path it must be index 0.
      if (deep)
        EXPECT_EQ(bmp.GetPixel(int(x), int(y)), want < 0 ? CPixel32(0, 0, 0, 0) : ramp(want)) << x << "," << y;
      else
        EXPECT_EQ(bmp.GetLine(int(y))[x], want < 0 ? 0 : want) << x << "," << y;
    }
  }
}

TEST(BmpEncoder, GoldenBytesOfA3x2Bitmap) {
  CWinBmp bmp;
  // Pixel (x, y) gets red x + 1, green 0x10 (y + 1), blue 0xA0 and alpha 0x55, so each byte of the
  // expected file can be traced to a single pixel.
  bmp.Create(3, 2, 32, true);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) bmp.SetPixel(x, y, CPixel32(uint8_t(x + 1), uint8_t(0x10 * (y + 1)), 0xA0, 0x55));
  TempDir dir;
  std::string path = dir.file("golden.bmp");
  CBmpEncoder().MakeFileFromBmp(path.c_str(), &bmp);
  // 78 = 14 header bytes + 40 info bytes + 2 rows of 12, since each row has 3 pixels of 3 bytes
  // padded from 9 to 12. The offset is 54, the height is +2 (bottom-up), planes are 1 and the
  // depth is 24, with no palette. Alpha 0x55 is dropped, and each row's padding starts with 0x20.
  const std::vector<uint8_t> want = {
      'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // info header
      0xA0, 0x20, 1, 0xA0, 0x20, 2, 0xA0, 0x20, 3, 0x20, 0, 0,     // bottom row first
      0xA0, 0x10, 1, 0xA0, 0x10, 2, 0xA0, 0x10, 3, 0x20, 0, 0,
  };
  EXPECT_EQ(readFile(path), want);
}

// The rows of 32-bit pictures of every width up to 21 (each padding, and
// rows long enough for the wide copy) against the format read literally:
// bottom row first, blue, green, red, then 0x20 and zeros to four bytes.
TEST(BmpEncoder, RowsOfEveryWidthAsTheFormatSays) {
  TempDir dir;
  // Widths 1 to 21 give every remainder of 3w modulo 4, so rows get 0 to 3 padding bytes.
  for (int w = 1; w <= 21; ++w) {
    SCOPED_TRACE(w);
    const int h = 3;
    CWinBmp bmp;
    bmp.Create(w, h, 32, true);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bmp.SetPixel(x, y, CPixel32(uint8_t(7 * x + y), uint8_t(x * y + 3), uint8_t(200 - x), uint8_t(x + 40)));
    const std::string path = dir.file("rows.bmp");
    CBmpEncoder().MakeFileFromBmp(path.c_str(), &bmp);
    const std::vector<uint8_t> file = readFile(path);
    // Rounds 3w bytes up to a multiple of four: w = 5 gives 15, stored as 16, and w = 4 gives 12
    // with no padding.
    const size_t line = (size_t(3 * w) + 3) / 4 * 4;
    ASSERT_EQ(file.size(), 54 + line * h);
    for (int y = 0; y < h; ++y) {
      // Rows are stored bottom-up, so picture row y is at file row h - 1 - y.
      const uint8_t* row = file.data() + 54 + line * size_t(h - 1 - y);
      for (int x = 0; x < w; ++x) {
        const CPixel32 p = bmp.GetPixel(x, y);
        ASSERT_EQ(row[3 * x], p.GetB()) << x << "," << y;
        ASSERT_EQ(row[3 * x + 1], p.GetG()) << x << "," << y;
        ASSERT_EQ(row[3 * x + 2], p.GetR()) << x << "," << y;
      }
      // The first padding byte must be 0x20 and the others 0; when 3w is a multiple of four this
      // loop does not run.
      for (size_t i = size_t(3 * w); i < line; ++i) ASSERT_EQ(row[i], i == size_t(3 * w) ? 0x20 : 0) << i;
    }
  }
}

TEST(BmpEncoder, EightBitsWriteTheWholePalette) {
  CWinBmp bmp;
  bmp.Create(5, 3, 8, false);
  for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, ramp(i));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) bmp.GetLine(y)[x] = uint8_t(y * 5 + x);
  TempDir dir;
  std::string path = dir.file("eight.bmp");
  CBmpEncoder().MakeFileFromBmp(path.c_str(), &bmp);
  std::vector<uint8_t> file = readFile(path);
  // 1078 = 54 + 256 palette entries of 4 bytes. Each 5-byte row is padded to 8, and there are 3
  // rows.
  ASSERT_EQ(file.size(), 1078u + 8 * 3);
  // The pixel-data offset is little-endian at byte 10, so it skips the full 256-entry palette even
  // though the picture uses only 15 indices.
  EXPECT_EQ(file[10] | file[11] << 8, 1078);
  EXPECT_EQ(file[28], 8);
  // The palette starts at 54 and stores entries in blue, green, red, reserved order, so +2 is red:
  // 10 × 7 = 70.
  EXPECT_EQ(file[54 + 4 * 7 + 2], 70);  // red of entry 7

  CWinBmp back;
  // Depth 0 keeps the file's 8-bit indices and palette; the 32-bit decode at 490 resolves index 2
  // × 5 + 4 = 14 through the palette instead.
  decode(file, &back, 0);
  ASSERT_EQ(back.GetBitsPerPixel(), 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(back.GetLine(y)[x], y * 5 + x);
  EXPECT_EQ(back.GetPalette()[9], ramp(9));
  decode(file, &back, 32);
  EXPECT_EQ(back.GetPixel(4, 2), ramp(14));
}

TEST(BmpEncoder, RoundTripsOfEveryDepth) {
  TempDir dir;
  // 32 bits go out as 24: colours survive, alpha becomes opaque.
  CWinBmp deep;
  deep.Create(7, 5, 32, true);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) deep.SetPixel(x, y, CPixel32(uint8_t(x * 30), uint8_t(y * 50), uint8_t(x * y), 9));
  CBmpEncoder().MakeFileFromBmp(dir.file("deep.bmp").c_str(), &deep);
  CWinBmp back;
  CAnyPicDecoder().MakeBmpFromFile(dir.file("deep.bmp").c_str(), &back, 32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      CPixel32 p = deep.GetPixel(x, y);
      p.SetA(255);
      EXPECT_EQ(back.GetPixel(x, y), p);
    }
  // 54 + 5 rows × 24 bytes: 7 pixels × 3 bytes = 21, padded to 24, with no palette, which confirms
  // that a 32-bit bitmap is written as 24 bits.
  EXPECT_EQ(std::filesystem::file_size(dir.file("deep.bmp")), 54u + 24 * 5);

  // 1 bit: the bits come back at 8 bits, and at 32 through the palette.
  CWinBmp mono;
  // Row bits are read most significant bit first: 0x81 in byte 0 sets pixels 0 and 7, 0x20 in byte
  // 1 is its third bit, and 0x40 in row 2 sets pixel 1.
  mono.Create(11, 3, 1, false);
  mono.SetPaletteEntry(0, CPixel32(255, 0, 0, 255));
  mono.SetPaletteEntry(1, CPixel32(0, 0, 255, 255));
  mono.GetLine(0)[0] = 0x81;
  mono.GetLine(0)[1] = 0x20;  // pixel 10
  mono.GetLine(2)[0] = 0x40;
  CBmpEncoder().MakeFileFromBmp(dir.file("mono.bmp").c_str(), &mono);
  // Depth 0 widens the 1-bit file to 8 bits, one index byte per pixel, and keeps the two-entry
  // palette.
  CAnyPicDecoder().MakeBmpFromFile(dir.file("mono.bmp").c_str(), &back, 0);
  ASSERT_EQ(back.GetBitsPerPixel(), 8);
  std::vector<int> top;
  for (int x = 0; x < 11; ++x) top.push_back(back.GetLine(0)[x]);
  EXPECT_EQ(top, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(back.GetPalette()[1], CPixel32(0, 0, 255, 255));
  CAnyPicDecoder().MakeBmpFromFile(dir.file("mono.bmp").c_str(), &back, 32);
  EXPECT_EQ(back.GetPixel(7, 0), CPixel32(0, 0, 255, 255));
  EXPECT_EQ(back.GetPixel(1, 0), CPixel32(255, 0, 0, 255));
  EXPECT_EQ(back.GetPixel(1, 2), CPixel32(0, 0, 255, 255));

  // A 1-bit bitmap as converted from 32 bits (white at 0, black at 1) reads
  // back as it looked, not inverted.
  CWinBmp photo;
  photo.Create(3, 1, 32, false);
  photo.SetPixel(0, 0, CPixel32(250, 250, 250, 255));
  photo.SetPixel(1, 0, CPixel32(10, 10, 10, 255));
  photo.SetPixel(2, 0, CPixel32(240, 240, 240, 255));
  // The photo's near-white and near-black pixels become 1-bit values, and they must come back as
  // pure white and black through the written palette.
  mono.CreateCopy(photo, 1);
  CBmpEncoder().MakeFileFromBmp(dir.file("converted.bmp").c_str(), &mono);
  CAnyPicDecoder().MakeBmpFromFile(dir.file("converted.bmp").c_str(), &back, 32);
  EXPECT_EQ(back.GetPixel(0, 0), CPixel32(255, 255, 255, 255));
  EXPECT_EQ(back.GetPixel(1, 0), CPixel32(0, 0, 0, 255));
  EXPECT_EQ(back.GetPixel(2, 0), CPixel32(255, 255, 255, 255));
}

TEST(BmpEncoder, FailuresRaiseAndLeaveNoFile) {
  CWinBmp bmp;
  bmp.Create(2, 2, 32, false);
  // A path whose folder does not exist fails at open with code -1, and the message carries the
  // decoder-error prefix and a trailing newline.
  Failure f = failureOf([&] { CBmpEncoder().MakeFileFromBmp("/nonexistent-folder/x.bmp", &bmp); });
  EXPECT_EQ(f.code, -1);
  EXPECT_EQ(f.text, "Decoder error: Opening /nonexistent-folder/x.bmp failed\n");

  // A full disk: the file may not grow past 100 bytes.
  TempDir dir;
  std::string path = dir.file("full.bmp");
  // 40 × 40 pixels at 24 bits is 54 + 40 × 120 = 4854 bytes, far past the 100-byte limit.
  bmp.Create(40, 40, 32, false);
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 100;
  // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the test
  // process.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  f = failureOf([&] { CBmpEncoder().MakeFileFromBmp(path.c_str(), &bmp); });
  // Restores the size limit and the signal handler before any expectation runs, so a failed check
  // cannot leave later tests with a 100-byte file limit.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(f.code, -1);
  // The write failure has no decoder-error prefix and no newline, unlike the open failure.
  EXPECT_EQ(f.text, "Writing " + path + " failed");
  // The partly written file must be removed after the failed write.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(BmpDecoder, EveryPlainDepth) {
  struct Case {
    const char* name;
    BmpLayout layout;
    std::vector<std::vector<CPixel32>> want;  // top row first
  };
  // Rows are padded to four bytes, so 1-bit 0xA0 is pixels 1, 0, 1. The 1-bit palettes that are
  // all zero or have one entry decode as black and white. Field values move up to 8 bits without
  // filling the low bits: 5-bit 31 becomes 0xF8, 6-bit 63 becomes 0xFC, 4-bit alpha 1 becomes
  // 0x10, 10-bit 0x3FF becomes 0xFF and 2-bit alpha 2 becomes 0x80. Plain 16 bits is 5-5-5, so
  // 0x7FFF is 0xF8F8F8.
  std::vector<Case> cases = {
      {"1 bit through its palette",
       {.width = 3, .height = 2, .bitCount = 1, .palette = {0xFF0000, 0x00FF00},
        .pixels = {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
       {{rgb(0xFF0000), rgb(0x00FF00), rgb(0xFF0000)}, {rgb(0x00FF00), rgb(0xFF0000), rgb(0x00FF00)}}},
      {"1 bit, white at 0",
       {.width = 2, .height = 1, .bitCount = 1, .palette = {0xFFFFFF, 0}, .pixels = {0x40, 0, 0, 0}},
       {{rgb(0xFFFFFF), rgb(0)}}},
      {"1 bit, blank palette is black and white",
       {.width = 2, .height = 1, .bitCount = 1, .palette = {0, 0}, .pixels = {0x40, 0, 0, 0}},
       {{rgb(0), rgb(0xFFFFFF)}}},
      {"1 bit, one palette entry is black and white",
       {.width = 2, .height = 1, .bitCount = 1, .clrUsed = 1, .palette = {0x123456}, .pixels = {0x40, 0, 0, 0}},
       {{rgb(0), rgb(0xFFFFFF)}}},
      {"4 bit, odd width",
       {.width = 3, .height = 1, .bitCount = 4, .palette = rampPalette(16), .pixels = {0x1F, 0x70, 0, 0}},
       {{ramp(1), ramp(15), ramp(7)}}},
      {"8 bit, clrUsed 3",
       {.width = 2, .height = 2, .bitCount = 8, .clrUsed = 3, .palette = rampPalette(3),
        .pixels = {2, 1, 0, 0, 0, 2, 0, 0}},
       {{ramp(0), ramp(2)}, {ramp(2), ramp(1)}}},
      {"16 bit plain is 5-5-5",
       {.width = 3, .height = 1, .bitCount = 16, .pixels = {0xFF, 0x7F, 0x1F, 0x00, 0x00, 0x7C, 0, 0}},
       {{rgb(0xF8F8F8), rgb(0x0000F8), rgb(0xF80000)}}},
      {"16 bit fields 5-5-5",
       {.width = 1, .height = 1, .bitCount = 16, .compression = 3,
        .afterHeader = {0, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0}, .pixels = {0xE0, 0x03, 0, 0}},
       {{rgb(0x00F800)}}},
      {"16 bit fields 5-6-5: all six green bits",
       {.width = 3, .height = 1, .bitCount = 16, .compression = 3,
        .afterHeader = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, .pixels = {0xE0, 0x07, 0x00, 0xF8, 0x20, 0, 0, 0}},
       {{rgb(0x00FC00), rgb(0xF80000), rgb(0x000400)}}},
      {"16 bit fields in a V5 header",
       {.width = 1, .height = 1, .bitCount = 16, .compression = 3, .infoSize = 124,
        .headerTail = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, .pixels = {0xFF, 0xFF, 0, 0}},
       {{rgb(0xF8FCF8)}}},
      // 0x1234: alpha 1, red 2, green 3, blue 4
      {"16 bit fields 4-4-4-4 with alpha in a V5 header",
       {.width = 2, .height = 1, .bitCount = 16, .compression = 3, .infoSize = 124,
        .headerTail = {0, 0x0F, 0, 0, 0xF0, 0, 0, 0, 0x0F, 0, 0, 0, 0, 0xF0, 0, 0}, .pixels = {0x34, 0x12, 0xFF, 0xFF}},
       {{rgb(0x203040, 0x10), rgb(0xF0F0F0, 0xF0)}}},
      {"16 bit alpha fields 1-5-5-5 after a 40-byte header",
       {.width = 2, .height = 1, .bitCount = 16, .compression = 6,
        .afterHeader = {0, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0, 0, 0x80, 0, 0}, .pixels = {0x1F, 0x80, 0x00, 0x7C}},
       {{rgb(0x0000F8, 0x80), rgb(0xF80000, 0)}}},
      {"16 bit fields without masks are 5-5-5",
       {.width = 1, .height = 1, .bitCount = 16, .compression = 3,
        .afterHeader = std::vector<uint8_t>(12, 0), .pixels = {0xE0, 0x03, 0, 0}},
       {{rgb(0x00F800)}}},
      {"32 bit fields in another order",
       {.width = 1, .height = 1, .bitCount = 32, .compression = 3,
        .afterHeader = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0}, .pixels = {1, 2, 3, 4}},
       {{rgb(0x010203)}}},
      {"32 bit fields 10-10-10-2",
       {.width = 1, .height = 1, .bitCount = 32, .compression = 3, .infoSize = 124,
        .headerTail = {0, 0, 0xF0, 0x3F, 0, 0xFC, 0x0F, 0, 0xFF, 0x03, 0, 0, 0, 0, 0, 0xC0},
        .pixels = {0xFF, 0x03, 0xF0, 0xBF}},  // red 0x3FF, green 0, blue 0x3FF, alpha 2 of 3
       {{rgb(0xFF00FF, 0x80)}}},
      {"24 bit with padding",
       {.width = 3, .height = 1, .bitCount = 24, .pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE}},
       {{rgb(0x030201), rgb(0x060504), rgb(0x090807)}}},
      {"32 bit keeps alpha",
       {.width = 2, .height = 1, .bitCount = 32, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}},
       {{rgb(0x030201, 4), rgb(0x070605, 8)}}},
      {"8 bit V4 header: palette after 108 bytes",
       {.width = 2, .height = 1, .bitCount = 8, .infoSize = 108, .palette = rampPalette(256), .pixels = {5, 6, 0, 0}},
       {{ramp(5), ramp(6)}}},
      {"4 bit V5 header",
       {.width = 2, .height = 1, .bitCount = 4, .infoSize = 124, .clrUsed = 16, .palette = rampPalette(16),
        .pixels = {0x9A, 0, 0, 0}},
       {{ramp(9), ramp(10)}}},
      {"rows further on than the palette",
       {.width = 1, .height = 1, .bitCount = 24, .pixels = {0xFF, 0xFF, 1, 2, 3, 0, 0}, .offBitsDelta = 2},
       {{rgb(0x030201)}}},
  };
  // The last case's rows start 2 bytes further on.
  cases.back().layout.pixels = {0xFF, 0xFF, 1, 2, 3, 0};
  // Every case is decoded at 32 bits, so palette files are checked through their colours rather
  // than their indices.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWinBmp bmp;
    decode(makeBmp(c.layout), &bmp, 32);
    ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
    ASSERT_EQ(bmp.GetHeight(), int(c.want.size()));
    for (size_t y = 0; y < c.want.size(); ++y) {
      ASSERT_EQ(bmp.GetWidth(), int(c.want[y].size()));
      for (size_t x = 0; x < c.want[y].size(); ++x) EXPECT_EQ(bmp.GetPixel(int(x), int(y)), c.want[y][x]) << x << "," << y;
    }
  }
}

TEST(BmpDecoder, NaturalDepth) {
  CWinBmp bmp;
  BmpLayout pal{.width = 1, .height = 1, .bitCount = 4, .palette = rampPalette(16), .pixels = {0x30, 0, 0, 0}};
  // Asking for 0 or 8 bits gives the same result: a 4-bit file widens to one index byte per pixel,
  // and the first palette entries are kept.
  for (int asked : {0, 8}) {
    std::vector<uint8_t> file = makeBmp(pal);
    decode(file, &bmp, asked);
    EXPECT_EQ(bmp.GetBitsPerPixel(), 8);
    EXPECT_EQ(bmp.GetLine(0)[0], 3);
    EXPECT_EQ(bmp.GetPalette()[3], ramp(3));
  }
  // True colour asked for at 8 bits still gives 32.
  decode(makeBmp({.width = 1, .height = 1, .bitCount = 24, .pixels = {1, 2, 3, 0}}), &bmp, 8);
  EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
}

TEST(BmpDecoder, RLE8WithEscapes) {
  // Width 6, height 3: bottom row a run and an odd absolute run with its
  // padding byte, middle row one run, then end of picture: the top row stays
  // as created.
  BmpLayout layout{.width = 6, .height = 3, .bitCount = 8, .compression = 1, .palette = rampPalette(256),
               .pixels = {3, 5, 0, 3, 1, 2, 3, 0, 0, 0,  //
                          6, 7, 0, 0,                    //
                          0, 1}};
  CWinBmp bmp;
  // Bytes: run of 3 of index 5; absolute run of 3 (1, 2, 3) plus one pad byte to an even length;
  // end of line; run of 6 of index 7; end of line; end of picture. So the bottom row reads 5, 5,
  // 5, 1, 2, 3.
  decode(makeBmp(layout), &bmp, 32);
  expectIndices(bmp, {{-1, -1, -1, -1, -1, -1}, {7, 7, 7, 7, 7, 7}, {5, 5, 5, 1, 2, 3}});
  // At depth 0 the same file keeps its indices, and the row the decoder never reached reads as
  // index 0.
  decode(makeBmp(layout), &bmp, 0);
  expectIndices(bmp, {{-1, -1, -1, -1, -1, -1}, {7, 7, 7, 7, 7, 7}, {5, 5, 5, 1, 2, 3}}, false);
}

TEST(BmpDecoder, RLE4WithEscapes) {
  // Width 8: absolute run of 5 nibbles in 3 bytes plus padding, a run; a
  // full-row run; a short run and end of picture after that row.
  BmpLayout layout{.width = 8, .height = 3, .bitCount = 4, .compression = 2, .palette = rampPalette(16),
               .pixels = {0, 5, 0x12, 0x34, 0x50, 0, 3, 0x9A, 0, 0,  //
                          8, 0x67, 0, 0,                              //
                          4, 0xF1, 0, 1}};
  CWinBmp bmp;
  // Bottom row: an absolute run of 5 nibbles 1 to 5 in 0x12 0x34 0x50 plus a pad byte, then a run
  // of 3 alternating 9 and 10. Middle row: 8 alternating 6 and 7. Top row: 4 alternating 15 and 1,
  // after which the rest of that row reads as entry 0 rather than staying blank.
  decode(makeBmp(layout), &bmp, 32);
  expectIndices(bmp, {{15, 1, 15, 1, 0, 0, 0, 0}, {6, 7, 6, 7, 6, 7, 6, 7}, {1, 2, 3, 4, 5, 9, 10, 9}});
}

TEST(BmpDecoder, RLERunsIntoThePaddingAreDropped) {
  // Width 3: the stored row is 4 bytes (8 nibbles); encoders may fill it.
  CWinBmp bmp;
  // An RLE8 run of 4 of index 9 and an absolute run of 4 bytes each fill the 3-pixel row into its
  // padding, and the fourth value is dropped. The data then ends after the last row with no
  // end-of-picture escape.
  decode(makeBmp({.width = 3, .height = 2, .bitCount = 8, .compression = 1, .palette = rampPalette(256),
                  .pixels = {4, 9, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0}}),
         &bmp, 32);
  expectIndices(bmp, {{1, 2, 3}, {9, 9, 9}});
  // An RLE4 run of 8 nibbles fills the padded 2-byte row exactly, and only the first three
  // nibbles, 5, 10 and 5, are kept.
  decode(makeBmp({.width = 3, .height = 1, .bitCount = 4, .compression = 2, .palette = rampPalette(16),
                  .pixels = {8, 0x5A, 0, 0}}),
         &bmp, 32);
  expectIndices(bmp, {{5, 10, 5}});
}

// A negative height marks a top-down file, so the first stored row is the top of the picture.
TEST(BmpDecoder, TopDownFilesStoreTheTopRowFirst) {
  struct Case {
    const char* name;
    BmpLayout layout;
    std::vector<std::vector<int>> want;  // top row first
  } cases[] = {
      {"8 bit", {.width = 2, .height = -3, .bitCount = 8, .palette = rampPalette(256),
                 .pixels = {1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0}},
       {{1, 2}, {3, 4}, {5, 6}}},
      {"1 bit", {.width = 3, .height = -2, .bitCount = 1, .palette = rampPalette(2), .pixels = {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
       {{1, 0, 1}, {0, 1, 0}}},
      {"RLE8 ending early leaves the bottom rows",
       {.width = 2, .height = -3, .bitCount = 8, .compression = 1, .palette = rampPalette(256),
        .pixels = {2, 7, 0, 0, 2, 9, 0, 1}},
       {{7, 7}, {9, 9}, {-1, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWinBmp bmp;
    decode(makeBmp(c.layout), &bmp, 32);
    expectIndices(bmp, c.want);
  }
  // True colour, and bit fields.
  CWinBmp bmp;
  // One 24-bit pixel per row is 3 bytes plus 1 pad byte, so the second stored row begins at byte 4
  // and becomes the lower pixel.
  decode(makeBmp({.width = 1, .height = -2, .bitCount = 24, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}}), &bmp, 32);
  EXPECT_EQ(bmp.GetPixel(0, 0), rgb(0x030201));
  EXPECT_EQ(bmp.GetPixel(0, 1), rgb(0x060504));
  decode(makeBmp({.width = 1, .height = -2, .bitCount = 16, .compression = 3,
                  .afterHeader = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, .pixels = {0x1F, 0, 0, 0, 0, 0xF8, 0, 0}}),
         &bmp, 32);
  EXPECT_EQ(bmp.GetPixel(0, 0), rgb(0x0000F8));
  EXPECT_EQ(bmp.GetPixel(0, 1), rgb(0xF80000));
}

TEST(BmpDecoder, Refusals) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int code;
    std::string text;
  };
  auto bmp = [](BmpLayout s) { return makeBmp(s); };
  // notBmp changes the second signature byte and is used only with the direct decoder at the end
  // of this test.
  std::vector<uint8_t> notBmp = bmp({});
  notBmp[1] = 'A';
  const std::string eof = "End of file reached while decoding.\n";
  // Cutting the file to 40 bytes ends it inside the info header.
  std::vector<uint8_t> shortHeader = bmp({});
  shortHeader.resize(40);
  // A 4 × 4 picture at 24 bits needs 4 rows of 12 bytes, which is 48; 47 leaves the last row one
  // byte short.
  std::vector<uint8_t> truncated = bmp({.width = 4, .height = 4, .bitCount = 24, .pixels = std::vector<uint8_t>(47)});
  // Code 2 marks a header or format refusal, 6 a delta escape, 11 running out of data and 10 a
  // failed allocation. The huge uncompressed sizes run out of data, while the 65536 × 65536 RLE
  // picture (4 GiB at 8 bits) expects the out-of-memory failure.
  Case cases[] = {
      {"OS/2 header", bmp({.infoSize = 12}), 2, "Decoder error: Bitmap decoder: BITMAPINFOHEADER has wrong size.\n"},
      {"bpp 3", bmp({.bitCount = 3, .pixels = {0, 0, 0, 0}}), 2, "Decoder error: Decoding bmp: Illegal bpp value.\n"},
      {"bpp 0", bmp({.bitCount = 0}), 2, "Decoder error: Decoding bmp: Illegal bpp value.\n"},
      {"palette of 257", bmp({.bitCount = 8, .clrUsed = 257, .palette = rampPalette(257), .pixels = {0, 0, 0, 0}}), 2,
       "Decoder error: Bitmap decoder: Illegal palette size.\n"},
      {"height of -2^31", bmp({.height = INT32_MIN, .pixels = {0, 0, 0, 0}}), 2,
       "Decoder error: Bitmap decoder: Illegal bitmap size.\n"},
      {"zero width", bmp({.width = 0}), 2, "Decoder error: Bitmap decoder: Illegal bitmap size.\n"},
      {"RLE8 run past the padded row",
       bmp({.width = 2, .height = 1, .bitCount = 8, .compression = 1, .clrUsed = 2, .palette = rampPalette(2),
            .pixels = {5, 1, 0, 1}}),
       2, "Decoder error: Bitmap decoder: RLE run passes the end of a row.\n"},
      {"RLE8 absolute run past the padded row",
       bmp({.width = 2, .height = 1, .bitCount = 8, .compression = 1, .clrUsed = 2, .palette = rampPalette(2),
            .pixels = {2, 1, 0, 3, 1, 1, 1, 0, 0, 1}}),
       2, "Decoder error: Bitmap decoder: RLE run passes the end of a row.\n"},
      {"RLE4 run past the padded row",
       bmp({.width = 3, .height = 1, .bitCount = 4, .compression = 2, .palette = rampPalette(16),
            .pixels = {9, 0x11, 0, 1}}),
       2, "Decoder error: Bitmap decoder: RLE run passes the end of a row.\n"},
      {"RLE delta", bmp({.width = 2, .height = 2, .bitCount = 8, .compression = 1, .clrUsed = 2, .palette = rampPalette(2),
                         .pixels = {0, 2, 1, 1}}),
       6, "Decoder error: Encountered delta escape.\n"},
      {"RLE4 delta", bmp({.width = 2, .height = 2, .bitCount = 4, .compression = 2, .clrUsed = 2, .palette = rampPalette(2),
                          .pixels = {0, 2, 1, 1}}),
       6, "Decoder error: Encountered delta escape.\n"},
      {"RLE data ends", bmp({.width = 2, .height = 2, .bitCount = 8, .compression = 1, .clrUsed = 2, .palette = rampPalette(2),
                             .pixels = {2, 1, 0, 0, 2}}),
       11, eof},
      {"rows cut short", truncated, 11, eof},
      {"huge width", bmp({.width = 0x7FFFFFFF, .height = 1, .bitCount = 8, .pixels = {1, 2, 3, 4}}), 11, eof},
      {"huge height", bmp({.width = 1, .height = 0x40000000, .bitCount = 32, .pixels = {1, 2, 3, 4}}), 11, eof},
      // Their row bytes times their rows pass 2^63.
      {"huge width and height", bmp({.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bitCount = 32, .pixels = {1, 2, 3, 4}}),
       11, eof},
      {"huge RLE picture", bmp({.width = 0x10000, .height = 0x10000, .bitCount = 8, .compression = 1,
                                .clrUsed = 2, .palette = rampPalette(2), .pixels = {0, 1}}),
       10, "Out of memory creating bitmap."},
      {"palette cut short", bmp({.bitCount = 8, .palette = rampPalette(10)}), 11, eof},
      {"header cut short", shortHeader, 11, eof},
      {"rows start past the end", bmp({.width = 1, .height = 1, .bitCount = 24, .pixels = {1, 2, 3, 0}, .offBitsDelta = 100}), 11, eof},
  };
  for (const Case& c : cases) {
    CWinBmp out;
    // Every case is decoded through the same 32-bit path, so the header checks run before any
    // depth conversion.
    Failure f = failureOf([&] { decode(c.file, &out, 32); });
    EXPECT_EQ(f.code, c.code) << c.name;
    EXPECT_EQ(f.text, c.text) << c.name;
  }
  // "BM" sends data to this decoder; its own signature check is for direct use.
  CBmpDecoder direct;
  CWinBmp out;
  Failure f = failureOf([&] { direct.MakeBmpFromMemory(notBmp.data(), int(notBmp.size()), &out, 32); });
  // Only the direct decoder's own signature check gives code 1.
  EXPECT_EQ(f.code, 1);
  EXPECT_EQ(f.text, "Decoder error: Bitmap decoder: This isn't a bitmap.\n");
}

}  // namespace
