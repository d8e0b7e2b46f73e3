// The bilinear resize on the program's own sizes: the photo to the texture
// at 4096 and to its working size, the working photo under the views (one
// pixel wider; smaller) and to the texture's square at 1024; and the check
// on each draw of a view with the photo behind it that the photo is as it
// was scaled (ScaledPhoto::prepare of an unchanged photo). Each counts a
// fingerprint of the bytes made, so that a faster resize can be checked to
// keep them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/photo_pixels.h"
#include "picture/winbmp.h"
#include "views/merged_photo.h"

namespace {

// The photo-like picture of the picture benchmarks, opaque.
CWinBmp Photo(int w, int h) {
  const std::vector<uint8_t> p = benchfix::PhotoPixels(w, h, 3);
  CWinBmp bmp;
  bmp.Create(w, h, 32, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* q = &p[(size_t(y) * size_t(w) + size_t(x)) * 3];
      bmp.SetPixel(x, y, CPixel32(q[0], q[1], q[2], 255));
    }
  return bmp;
}

uint64_t Fingerprint(const CWinBmp& b) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetLineBytes(); ++x) h = (h ^ b.GetLine(y)[x]) * 1099511628211ull;
  return h;
}

void BM_ResizeBilinear(benchmark::State& state) {
  const CWinBmp photo = Photo(int(state.range(0)), int(state.range(1)));
  CWinBmp out;
  for (auto _ : state) {
    out.ResizeBilinearFrom(const_cast<CWinBmp&>(photo), int(state.range(2)), int(state.range(3)));
    benchmark::DoNotOptimize(out.GetLine(0));
  }
  const uint64_t f = Fingerprint(out);
  state.counters["bytes_hi"] = double(f >> 32);
  state.counters["bytes_lo"] = double(f & 0xFFFFFFFFu);
}
BENCHMARK(BM_ResizeBilinear)
    ->Args({1200, 900, 4096, 4096})
    ->Args({1200, 900, 1024, 768})
    ->Args({1024, 768, 1025, 768})
    ->Args({1024, 768, 636, 477})
    ->Args({1024, 768, 1024, 1024})
    ->Unit(benchmark::kMillisecond);

void BM_ScaledPhotoUnchanged(benchmark::State& state) {
  const CWinBmp photo = Photo(1024, 768);
  views::ScaledPhoto scaled;
  scaled.prepare(&photo, 1024, 767);
  for (auto _ : state) benchmark::DoNotOptimize(scaled.prepare(&photo, 1024, 767));
  state.counters["made"] = double(scaled.generation());
}
BENCHMARK(BM_ScaledPhotoUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
