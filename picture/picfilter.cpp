#include "picture/picfilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "picture/basebmp.h"
#include "picture/membmp.h"
#include "picture/pixelstore.h"
#include "picture/textexception.h"
#include "picture/winbmp.h"

namespace {

void need32(const CBaseBmp* bmp) {
  if (bmp->GetBitsPerPixel() != 32) throw CTextException(PL_ERR_NOT_SUPPORTED, "Filter needs a 32-bit bitmap.");
}

class LockPair {
 public:
  LockPair(CBaseBmp* src, CBaseBmp* dst) : m_Src(src), m_Dst(dst) {
    m_Src->Lock(true, false);
    m_Dst->Lock(false, true);
  }
  ~LockPair() {
    m_Dst->Unlock();
    m_Src->Unlock();
  }

 private:
  CBaseBmp* m_Src;
  CBaseBmp* m_Dst;
};

// A resize sum of one pixel: per channel, in memory order (blue, green,
// red, alpha), 0 + w1 * p1 + w2 * p2 + ... in the taps' order, each product
// and sum rounded to a double as it is made; then each channel's toByte.
[[maybe_unused]] uint8_t toByte(double v) {
  v += 0.5;
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

#if defined(__SSE2__)
// Two channels a register: the same operations, lane by lane.
struct PixelSum {
  __m128d bg = _mm_setzero_pd(), ra = _mm_setzero_pd();
  void add(double weight, const CPixel32& p) {
    uint32_t bytes;
    std::memcpy(&bytes, &p, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), zero), zero);
    const __m128d w = _mm_set1_pd(weight);
    bg = _mm_add_pd(bg, _mm_mul_pd(w, _mm_cvtepi32_pd(x)));
    ra = _mm_add_pd(ra, _mm_mul_pd(w, _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0x0E))));
  }
  CPixel32 pixel() const {
    // toByte: v + 0.5 kept within 0 and 255, then truncated.
    const __m128d half = _mm_set1_pd(0.5), lo = _mm_setzero_pd(), hi = _mm_set1_pd(255.0);
    auto bytes = [&](__m128d v) { return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_add_pd(v, half), lo), hi)); };
    const __m128i all = _mm_unpacklo_epi64(bytes(bg), bytes(ra));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(all, all), _mm_setzero_si128());
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(packed));
    return CPixel32(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24));
  }
};
#else
struct PixelSum {
  double b = 0, g = 0, r = 0, a = 0;
  void add(double weight, const CPixel32& p) {
    b += weight * p.GetB();
    g += weight * p.GetG();
    r += weight * p.GetR();
    a += weight * p.GetA();
  }
  CPixel32 pixel() const { return CPixel32(toByte(r), toByte(g), toByte(b), toByte(a)); }
};
#endif

// The taps of each destination sample with a weight other than 0: adding
// 0 * p to a sum leaves its byte as it is, so they can go.
struct Taps {
  std::vector<int> start;  // per sample, into index and weight
  std::vector<int> index;
  std::vector<double> weight;
  int count(size_t i) const { return start[i + 1] - start[i]; }
};

// For each of the m destination samples of n source samples: the sources
// around centre i / scale, weighed by the kernel (widened and flattened
// when shrinking), the weights divided by their sum, those of 0 left out.
Taps taps(int n, int m, const CResizeKernel& kernel) {
  Taps t;
  t.start.reserve(size_t(m) + 1);
  t.start.push_back(0);
  if (n <= 0 || m <= 0) {
    t.start.resize(size_t(std::max(m, 0)) + 1, 0);
    return t;
  }
  const double scale = double(m) / n;
  const double radius = kernel.GetRadius();
  const double support = scale >= 1 ? radius : radius / scale;
  const double factor = scale >= 1 ? 1.0 : scale;
  const int maxWeights = 2 * static_cast<int>(std::ceil(support)) + 1;
  std::vector<double> weights;
  for (int i = 0; i < m; ++i) {
    const double centre = i / scale;
    int left = std::max(0, static_cast<int>(std::floor(centre - support)));
    int right = std::min(n - 1, static_cast<int>(std::ceil(centre + support)));
    if (right - left + 1 > maxWeights) left = right - maxWeights + 1;
    weights.clear();
    double sum = 0;
    for (int k = left; k <= right; ++k) {
      double w = factor * kernel.Weight(factor * (centre - k));
      weights.push_back(w);
      sum += w;
    }
    if (sum > 0)
      for (double& w : weights) w /= sum;
    for (size_t k = 0; k < weights.size(); ++k)
      if (weights[k] != 0) {
        t.index.push_back(left + int(k));
        t.weight.push_back(weights[k]);
      }
    t.start.push_back(int(t.index.size()));
  }
  return t;
}

// The horizontal pass of one row and the vertical pass of one row (pixel
// by pixel, its taps in order, each pixel's sum kept in registers).
template <class Sum>
void sumAlong(const CPixel32* row, const Taps& t, int nw, CPixel32* out) {
  for (int x = 0; x < nw; ++x) {
    Sum sum;
    for (int k = t.start[size_t(x)]; k < t.start[size_t(x) + 1]; ++k) sum.add(t.weight[size_t(k)], row[t.index[size_t(k)]]);
    out[x] = sum.pixel();
  }
}

template <class Sum>
void sumDown(const CPixel32* const* rows, size_t taps, const double* weights, int nw, CPixel32* out) {
  for (int x = 0; x < nw; ++x) {
    Sum sum;
    for (size_t k = 0; k < taps; ++k) sum.add(weights[k], rows[k][x]);
    out[x] = sum.pixel();
  }
}

// The same sums in whole numbers: each weight w as W = w 2^22 rounded, and
// a pixel's byte as (sum of W p + 2^21) >> 22. Weights that are whole
// multiples of 2^-22 (the halves and quarters of a doubling) make every
// double of the sums above exact, so that byte is theirs. Else the whole
// sum lies within e = 255 sum |W 2^-22 - w| of the exact sum of the
// doubles' weights, and that one within far less than 2^-22 of the
// doubles' sum; so where the whole sum plus a half lies more than
// e + 2^-22 from a whole number, the byte is the same, and only the others
// are summed in doubles. The sums take a bias of 2^21 + M (M 2^-22 at
// least that distance) and read the fraction of the sum: under 2M + 1 (the
// limit) it was too close (M = 0 and limit 0 when exact).
constexpr int kFixedBits = 22;

struct FixedSample {
  int32_t bias = 1 << (kFixedBits - 1), limit = 0;
};

// False where the whole sums could overflow or the weights are not all
// from 0 to 2 adding up to at most 2 (such weights stay in doubles).
bool fixedWeights(const double* w, int taps, int32_t* out, FixedSample* s) {
  const double one = double(1 << kFixedBits);
  double total = 0, off = 0;
  bool exact = true;
  for (int k = 0; k < taps; ++k) {
    if (!(w[k] >= 0 && w[k] <= 2)) return false;
    const double scaled = w[k] * one, whole = std::floor(scaled + 0.5);
    out[k] = int32_t(whole);
    exact = exact && whole == scaled;
    off += std::fabs(whole - scaled);
    total += w[k];
  }
  // 255 * (2^23 + taps / 2) + 2^21 + 2^16 stays below 2^31.
  if (!(total <= 2) || taps > 4096) return false;
  if (exact) {
    *s = FixedSample{};
    return true;
  }
  const double m = std::ceil(off * 255) + 2;
  if (!(m <= 65536)) return false;
  s->bias = (1 << (kFixedBits - 1)) + int32_t(m);
  s->limit = 2 * int32_t(m) + 1;
  return true;
}

// The horizontal pass's whole weights: every sample reads the same number
// of consecutive source pixels (an even one, from first; weights of 0 fill
// in), two at a time, a pair's weights in the eight lanes of a register
// (the first four times, the second four times). One bias and limit for
// all, of the largest margin a sample needs.
struct FixedRowTaps {
  bool usable = false;
  int span = 0;
  std::vector<int> first;
  std::vector<int32_t> weights;
  FixedSample sample;
};

FixedRowTaps fixedRowTaps(const Taps& t, int n, int m) {
  FixedRowTaps f;
  int span = 2;
  for (size_t i = 0; i < size_t(m); ++i)
    if (t.count(i) > 0) span = std::max(span, t.index[size_t(t.start[i + 1] - 1)] - t.index[size_t(t.start[i])] + 1);
  span += span % 2;
  if (span > n || span > 64) return f;
  f.span = span;
  f.first.resize(size_t(m));
  f.weights.assign(size_t(m) * size_t(span) * 4, 0);
  int32_t whole[64], margin = 0;
  for (size_t i = 0; i < size_t(m); ++i) {
    const int count = t.count(i);
    const int* index = t.index.data() + t.start[i];
    FixedSample s;
    if (!fixedWeights(t.weight.data() + t.start[i], count, whole, &s)) return FixedRowTaps{};
    const int first = count > 0 ? std::min(index[0], n - span) : 0;
    f.first[i] = first;
    int32_t* w = f.weights.data() + i * size_t(span) * 4;
    for (int k = 0; k < count; ++k) {
      const int at = index[k] - first;  // tap at in pair at / 2, half at % 2
      std::fill_n(w + (at / 2) * 8 + (at % 2) * 4, 4, whole[k]);
    }
    margin = std::max(margin, s.bias - FixedSample{}.bias);
  }
  f.sample.bias += margin;
  f.sample.limit = margin > 0 ? 2 * margin + 1 : 0;
  f.usable = true;
  return f;
}

// The vertical pass's plan of each destination row: its taps' weights in
// 256ths (wholeWeights), else in whole 2^-22ths with bias and limit, else
// the doubles alone.
struct RowPlan {
  enum Kind : uint8_t { Doubles, Whole, Fixed };
  std::vector<uint8_t> kind;
  std::vector<int32_t> weight;  // parallel to the taps' weights
  std::vector<FixedSample> sample;
};

// Weights that are whole multiples of 1 / 256 from 0 to 1, adding up to at
// most 1, as whole numbers (a halving's 32, 96, 96, 32): false for others.
// With them every product of a weight and a byte, and every partial sum,
// is a multiple of 1 / 256 below 2^16, which a double holds exactly; so
// the sum is S / 256 exactly for the whole number S of the same products,
// and its byte (the sum plus 0.5, truncated) is (S + 128) / 256.
bool wholeWeights(const double* weights, size_t taps, int32_t* out) {
  int total = 0;
  for (size_t k = 0; k < taps; ++k) {
    const double s = weights[k] * 256;
    if (!(s >= 0 && s <= 256 && s == std::floor(s))) return false;
    out[k] = int32_t(s);
    total += out[k];
  }
  return total <= 256;
}

RowPlan rowPlan(const Taps& t, int m) {
  RowPlan p;
  p.kind.assign(size_t(m), RowPlan::Doubles);
  p.weight.assign(t.weight.size(), 0);
  p.sample.resize(size_t(m));
  for (size_t i = 0; i < size_t(m); ++i) {
    const int count = t.count(i);
    if (count > 64) continue;
    const double* w = t.weight.data() + t.start[i];
    int32_t* out = p.weight.data() + t.start[i];
    if (wholeWeights(w, size_t(count), out))
      p.kind[i] = RowPlan::Whole;
    else if (fixedWeights(w, count, out, &p.sample[i]))
      p.kind[i] = RowPlan::Fixed;
  }
  return p;
}

// sumDown of weights in 256ths in whole numbers, eight channels of two
// pixels in sixteen-bit lanes (65280 + 128 fits), from pixel x on.
void sumDownWhole(const CPixel32* const* rows, size_t taps, const int32_t* m, int x, int nw, CPixel32* out) {
#if defined(__SSE2__)
  // The rows and weights in locals: the stores to out cannot change them.
  const CPixel32* row[64];
  __m128i weight[64];
  for (size_t k = 0; k < taps; ++k) row[k] = rows[k], weight[k] = _mm_set1_epi16(short(m[k]));
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  for (; x + 4 <= nw; x += 4) {
    __m128i lo = half, hi = half;
    for (size_t k = 0; k < taps; ++k) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[k] + x));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(four, zero), weight[k]));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(four, zero), weight[k]));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
  }
#endif
  for (; x < nw; ++x) {
    unsigned b = 128, g = 128, r = 128, a = 128;
    for (size_t k = 0; k < taps; ++k) {
      const CPixel32 p = rows[k][x];
      const unsigned w = unsigned(m[k]);
      b += w * p.GetB(), g += w * p.GetG(), r += w * p.GetR(), a += w * p.GetA();
    }
    out[x] = CPixel32(uint8_t(r >> 8), uint8_t(g >> 8), uint8_t(b >> 8), uint8_t(a >> 8));
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define BRIVANTA_RESIZE_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")
// All four channels a register: the very products and sums of PixelSum
// (no fused multiply-add: the target leaves it out).
struct PixelSum4 {
  __m256d v;
  PixelSum4() : v(_mm256_setzero_pd()) {}
  void add(double weight, const CPixel32& p) {
    int bytes;
    std::memcpy(&bytes, &p, sizeof bytes);
    const __m256d x = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
    v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_set1_pd(weight), x));
  }
  CPixel32 pixel() const {
    const __m256d lo = _mm256_setzero_pd(), hi = _mm256_set1_pd(255.0), half = _mm256_set1_pd(0.5);
    const __m128i all = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_add_pd(v, half), lo), hi));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(all, all), _mm_setzero_si128());
    const uint32_t b = uint32_t(_mm_cvtsi128_si32(packed));
    return CPixel32(uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b), uint8_t(b >> 24));
  }
};

// sumAlong and sumDown on PixelSum4 for pixels x to end (a template made
// outside this target could not take its instructions).
void sumAlongAvx2(const CPixel32* row, const Taps& t, int x, int end, CPixel32* out) {
  for (; x < end; ++x) {
    PixelSum4 sum;
    for (int k = t.start[size_t(x)]; k < t.start[size_t(x) + 1]; ++k) sum.add(t.weight[size_t(k)], row[t.index[size_t(k)]]);
    out[x] = sum.pixel();
  }
}

void sumDownAvx2(const CPixel32* const* rows, size_t taps, const double* weights, int x, int end, CPixel32* out) {
  for (; x < end; ++x) {
    PixelSum4 sum;
    for (size_t k = 0; k < taps; ++k) sum.add(weights[k], rows[k][x]);
    out[x] = sum.pixel();
  }
}

// Eight pixels' bytes from four registers of two pixels' whole sums
// (shifted down already): the packs interleave, the permute puts back.
inline void storeEight(__m256i a, __m256i b, __m256i c, __m256i d, CPixel32* out) {
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// Two pixels' channels from eight bytes, as 32-bit lanes.
inline __m256i twoPixels(const CPixel32* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The horizontal pass in whole numbers (FixedRowTaps), eight pixels at a
// time; eight with a sum too close to call, and the last few, in doubles.
template <int kPairs>
void alongFixedAvx2(const CPixel32* row, const Taps& t, const FixedRowTaps& f, int nw, CPixel32* out) {
  const int pairs = kPairs > 0 ? kPairs : f.span / 2;
  const __m256i fraction = _mm256_set1_epi32((1 << kFixedBits) - 1), bias = _mm256_set1_epi32(f.sample.bias),
                limit = _mm256_set1_epi32(f.sample.limit);
  const int* first = f.first.data();
  const int32_t* weights = f.weights.data();
  int x = 0;
  for (; x + 8 <= nw; x += 8) {
    __m256i sum[4];
    for (int j = 0; j < 4; ++j) {
      const int a = x + 2 * j;
      const CPixel32* pa = row + first[a];
      const CPixel32* pb = row + first[a + 1];
      const __m256i* wa = reinterpret_cast<const __m256i*>(weights + size_t(a) * size_t(pairs) * 8);
      const __m256i* wb = wa + pairs;
      __m256i sa = _mm256_mullo_epi32(twoPixels(pa), _mm256_loadu_si256(wa));
      __m256i sb = _mm256_mullo_epi32(twoPixels(pb), _mm256_loadu_si256(wb));
      for (int k = 1; k < pairs; ++k) {
        sa = _mm256_add_epi32(sa, _mm256_mullo_epi32(twoPixels(pa + 2 * k), _mm256_loadu_si256(wa + k)));
        sb = _mm256_add_epi32(sb, _mm256_mullo_epi32(twoPixels(pb + 2 * k), _mm256_loadu_si256(wb + k)));
      }
      // Each pixel's even and odd taps side by side, added.
      __m256i s = _mm256_add_epi32(_mm256_permute2x128_si256(sa, sb, 0x20), _mm256_permute2x128_si256(sa, sb, 0x31));
      sum[j] = _mm256_add_epi32(s, bias);
    }
    if (f.sample.limit > 0) {
      // The least fraction of the eight pixels' channels against the limit.
      auto low = [&](__m256i v) { return _mm256_and_si256(v, fraction); };
      const __m256i least =
          _mm256_min_epu32(_mm256_min_epu32(low(sum[0]), low(sum[1])), _mm256_min_epu32(low(sum[2]), low(sum[3])));
      const __m256i close = _mm256_cmpgt_epi32(limit, least);
      if (!_mm256_testz_si256(close, close)) {
        sumAlongAvx2(row, t, x, x + 8, out);
        continue;
      }
    }
    storeEight(_mm256_srli_epi32(sum[0], kFixedBits), _mm256_srli_epi32(sum[1], kFixedBits),
               _mm256_srli_epi32(sum[2], kFixedBits), _mm256_srli_epi32(sum[3], kFixedBits), out + x);
  }
  sumAlongAvx2(row, t, x, nw, out);
}

// The vertical pass of one row in whole numbers (weights m, one bias and
// limit), eight pixels at a time; as alongFixedAvx2 for the others. The
// common counts of taps are unrolled (kTaps; 0 for any).
template <int kTaps>
void downFixedAvx2(const CPixel32* const* rows, size_t count, const int32_t* m, FixedSample s, const double* weights,
                   int nw, CPixel32* out) {
  const size_t taps = kTaps > 0 ? size_t(kTaps) : count;
  const CPixel32* row[64];
  __m256i weight[64];
  for (size_t k = 0; k < taps; ++k) row[k] = rows[k], weight[k] = _mm256_set1_epi32(m[k]);
  const __m256i fraction = _mm256_set1_epi32((1 << kFixedBits) - 1), bias = _mm256_set1_epi32(s.bias),
                limit = _mm256_set1_epi32(s.limit);
  int x = 0;
  for (; x + 8 <= nw; x += 8) {
    __m256i a = bias, b = bias, c = bias, d = bias;
    for (size_t k = 0; k < taps; ++k) {
      const CPixel32* p = row[k] + x;
      a = _mm256_add_epi32(a, _mm256_mullo_epi32(twoPixels(p), weight[k]));
      b = _mm256_add_epi32(b, _mm256_mullo_epi32(twoPixels(p + 2), weight[k]));
      c = _mm256_add_epi32(c, _mm256_mullo_epi32(twoPixels(p + 4), weight[k]));
      d = _mm256_add_epi32(d, _mm256_mullo_epi32(twoPixels(p + 6), weight[k]));
    }
    if (s.limit > 0) {
      // The least fraction of the eight pixels' channels against the limit.
      auto low = [&](__m256i v) { return _mm256_and_si256(v, fraction); };
      const __m256i least = _mm256_min_epu32(_mm256_min_epu32(low(a), low(b)), _mm256_min_epu32(low(c), low(d)));
      const __m256i close = _mm256_cmpgt_epi32(limit, least);
      if (!_mm256_testz_si256(close, close)) {
        sumDownAvx2(rows, taps, weights, x, x + 8, out);
        continue;
      }
    }
    storeEight(_mm256_srli_epi32(a, kFixedBits), _mm256_srli_epi32(b, kFixedBits), _mm256_srli_epi32(c, kFixedBits),
               _mm256_srli_epi32(d, kFixedBits), out + x);
  }
  sumDownAvx2(rows, taps, weights, x, nw, out);
}

// sumDownWhole, eight pixels a register pair; it takes the rest. Unrolled
// as downFixedAvx2.
template <int kTaps>
void downWholeAvx2(const CPixel32* const* rows, size_t count, const int32_t* m, int nw, CPixel32* out) {
  const size_t taps = kTaps > 0 ? size_t(kTaps) : count;
  const CPixel32* row[64];
  __m256i weight[64];
  for (size_t k = 0; k < taps; ++k) row[k] = rows[k], weight[k] = _mm256_set1_epi16(short(m[k]));
  const __m256i half = _mm256_set1_epi16(128);
  int x = 0;
  for (; x + 8 <= nw; x += 8) {
    __m256i lo = half, hi = half;
    for (size_t k = 0; k < taps; ++k) {
      const __m128i* p = reinterpret_cast<const __m128i*>(row[k] + x);
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(p)), weight[k]));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(p + 1)), weight[k]));
    }
    const __m256i bytes = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(bytes, 0xD8));
  }
  sumDownWhole(rows, taps, m, x, nw, out);
}
#pragma GCC pop_options
#endif

bool& wideSumsAllowed() {
  static bool allowed = true;
  return allowed;
}

#if defined(BRIVANTA_RESIZE_AVX2)
bool wideSums() {
  static const bool there = __builtin_cpu_supports("avx2");
  return there && wideSumsAllowed();
}
#endif

// The horizontal pass of one row: fixed, where the taps allow and the
// wide registers are there, else in doubles.
void sumRow(const CPixel32* row, const Taps& t, const FixedRowTaps& f, int nw, CPixel32* out) {
#if defined(BRIVANTA_RESIZE_AVX2)
  if (wideSums()) {
    if (!f.usable) return sumAlongAvx2(row, t, 0, nw, out);
    switch (f.span) {
      case 2: return alongFixedAvx2<1>(row, t, f, nw, out);
      case 4: return alongFixedAvx2<2>(row, t, f, nw, out);
      case 6: return alongFixedAvx2<3>(row, t, f, nw, out);
      default: return alongFixedAvx2<0>(row, t, f, nw, out);
    }
  }
#else
  (void)f;
#endif
  sumAlong<PixelSum>(row, t, nw, out);
}

// The vertical pass of destination row y from its taps' source rows.
void sumRows(const CPixel32* const* rows, const Taps& t, const RowPlan& plan, int y, int nw, CPixel32* out) {
  const size_t taps = size_t(t.count(size_t(y)));
  const double* weights = t.weight.data() + t.start[size_t(y)];
  const int32_t* whole = plan.weight.data() + t.start[size_t(y)];
  const uint8_t kind = plan.kind[size_t(y)];
#if defined(BRIVANTA_RESIZE_AVX2)
  if (wideSums()) {
    if (kind == RowPlan::Whole) {
      switch (taps) {
        case 2: return downWholeAvx2<2>(rows, taps, whole, nw, out);
        case 3: return downWholeAvx2<3>(rows, taps, whole, nw, out);
        default: return downWholeAvx2<0>(rows, taps, whole, nw, out);
      }
    }
    if (kind == RowPlan::Fixed) {
      const FixedSample s = plan.sample[size_t(y)];
      switch (taps) {
        case 2: return downFixedAvx2<2>(rows, taps, whole, s, weights, nw, out);
        case 3: return downFixedAvx2<3>(rows, taps, whole, s, weights, nw, out);
        case 4: return downFixedAvx2<4>(rows, taps, whole, s, weights, nw, out);
        default: return downFixedAvx2<0>(rows, taps, whole, s, weights, nw, out);
      }
    }
    return sumDownAvx2(rows, taps, weights, 0, nw, out);
  }
#endif
  if (wideSumsAllowed() && kind == RowPlan::Whole) return sumDownWhole(rows, taps, whole, 0, nw, out);
  sumDown<PixelSum>(rows, taps, weights, nw, out);
}

// One tap of weight 1 on the same sample everywhere: 0 + 1 * p rounds back
// to p, so the pass is a copy.
bool isIdentity(const Taps& t, int n, int m) {
  if (n != m) return false;
  for (size_t i = 0; i < size_t(m); ++i)
    if (t.start[i + 1] - t.start[i] != 1 || t.index[size_t(t.start[i])] != int(i) || t.weight[size_t(t.start[i])] != 1.0)
      return false;
  return true;
}

// Copies pixel x of src row to pixel dx of dst row at any depth.
void copyPixel(const uint8_t* srcRow, int x, uint8_t* dstRow, int dx, int bpp) {
  if (bpp >= 8) {
    std::memcpy(dstRow + size_t(dx) * (bpp / 8), srcRow + size_t(x) * (bpp / 8), size_t(bpp / 8));
    return;
  }
  const int perByte = 8 / bpp;
  const int mask = (1 << bpp) - 1;
  int sShift = 8 - bpp * (x % perByte + 1);
  int dShift = 8 - bpp * (dx % perByte + 1);
  int v = (srcRow[x / perByte] >> sShift) & mask;
  uint8_t& d = dstRow[dx / perByte];
  d = static_cast<uint8_t>((d & ~(mask << dShift)) | (v << dShift));
}

}  // namespace

void CPicFilter::ApplyInPlace(CBaseBmp* bmp) const {
  if (bmp && typeid(*bmp) == typeid(CWinBmp)) {
    // A scratch of the same kind hands its pixels over instead of a copy.
    CWinBmp scratch;
    Apply(bmp, &scratch);
    static_cast<CWinBmp*>(bmp)->SwapPixels(scratch);
    return;
  }
  CMemBmp scratch;
  Apply(bmp, &scratch);
  bmp->CreateCopy(scratch);
}

void CPicFilter::Apply(CBaseBmp* src, CBaseBmp* dst) const {
  if (src != dst) dst->CreateCopy(*src);
  ApplyInPlace(dst);
}

bool CPicFilter::appliedInPlace(CBaseBmp* src, CBaseBmp* dst) const {
  if (src != dst) return false;
  ApplyInPlace(src);
  return true;
}

double CTriangleKernel::Weight(double x) const {
  double ax = std::fabs(x);
  return ax < GetRadius() ? GetRadius() - ax : 0.0;
}

// Both passes sum each pixel's sources in order from zero, so the bytes do
// not depend on the pass running along rows; the vertical one does, for
// the cache.
void CPicResizeFilter::Apply(CBaseBmp* src, CBaseBmp* dst) const {
  if (appliedInPlace(src, dst)) return;
  need32(src);
  const int w = src->GetWidth();
  const int h = src->GetHeight();
  const int nw = std::max(0, m_NewWidth);
  const int nh = std::max(0, m_NewHeight);
  dst->Create(nw, nh, src->GetBitsPerPixel(), src->HasAlpha());
  LockPair lock(src, dst);

  const Taps horizontal = taps(w, nw, m_Kernel);
  const bool copyRows = isIdentity(horizontal, w, nw);
  const FixedRowTaps fixed = copyRows ? FixedRowTaps{} : fixedRowTaps(horizontal, w, nw);
  const Taps vertical = taps(h, nh, m_Kernel);
  const bool keepRows = isIdentity(vertical, h, nh);
  auto sourceRow = [&](int y) { return reinterpret_cast<const CPixel32*>(src->GetLine(y)); };
  auto destinationRow = [&](int y) { return reinterpret_cast<CPixel32*>(dst->GetLine(y)); };
  if (keepRows && !m_Callback) {
    // One tap of weight 1 a row: the rows as the horizontal pass makes
    // them, straight into the destination.
    for (int y = 0; y < nh; ++y) {
      if (copyRows)
        std::memcpy(destinationRow(y), sourceRow(y), sizeof(CPixel32) * size_t(nw));
      else
        sumRow(sourceRow(y), horizontal, fixed, nw, destinationRow(y));
    }
    return;
  }

  // The mid picture keeps bytes between the passes (each of its rows made
  // whole before the other pass reads it); a pass that only copies leaves
  // the source's rows as they are.
  std::unique_ptr<uint8_t, void (*)(uint8_t*)> midBlock(nullptr, pixelstore::release);
  if (!copyRows) {
    midBlock.reset(pixelstore::allocate(sizeof(CPixel32) * size_t(nw) * size_t(h)));
    if (!midBlock) throw std::bad_alloc();
  }
  CPixel32* const mid = reinterpret_cast<CPixel32*>(midBlock.get());
  auto midRow = [&](int y) { return copyRows ? sourceRow(y) : mid + size_t(y) * nw; };
  for (int y = 0; y < h; ++y) {
    if (m_Callback && !m_Callback(double(y) / h * 50, m_Context)) return;
    if (copyRows) continue;
    sumRow(sourceRow(y), horizontal, fixed, nw, mid + size_t(y) * nw);
  }

  if (keepRows) {
    for (int y = 0; y < nh; ++y) {
      if (m_Callback && !m_Callback(50 + double(y) / nh * 50, m_Context)) return;
      std::memcpy(destinationRow(y), midRow(y), sizeof(CPixel32) * size_t(nw));
    }
    return;
  }
  const RowPlan plan = rowPlan(vertical, nh);
  std::vector<const CPixel32*> rows;
  for (int y = 0; y < nh; ++y) {
    if (m_Callback && !m_Callback(50 + double(y) / nh * 50, m_Context)) return;
    rows.clear();
    for (int k = vertical.start[size_t(y)]; k < vertical.start[size_t(y) + 1]; ++k)
      rows.push_back(midRow(vertical.index[size_t(k)]));
    sumRows(rows.data(), vertical, plan, y, nw, destinationRow(y));
  }
}

struct CBilinearRows::Rows {
  const CBaseBmp* src = nullptr;
  int nw = 0;
  Taps horizontal, vertical;
  FixedRowTaps fixed;
  RowPlan plan;
  bool copyRows = false, keepRows = false;
  // Horizontally resized source rows, source row r in slot r % slots.
  int slots = 1;
  std::vector<CPixel32> mid;
  std::vector<int> midRow;
  std::vector<const CPixel32*> rows;
  std::vector<CPixel32> out;

  const CPixel32* sourceRow(int r) const { return reinterpret_cast<const CPixel32*>(src->GetLine(r)); }
  // Source row r as the horizontal pass of the resize makes it.
  const CPixel32* middle(int r) {
    if (copyRows) return sourceRow(r);
    const int slot = r % slots;
    CPixel32* m = mid.data() + size_t(slot) * size_t(nw);
    if (midRow[size_t(slot)] != r) {
      sumRow(sourceRow(r), horizontal, fixed, nw, m);
      midRow[size_t(slot)] = r;
    }
    return m;
  }
};

CBilinearRows::CBilinearRows(const CBaseBmp& src, int newWidth, int newHeight) : m_Rows(std::make_unique<Rows>()) {
  need32(&src);
  Rows& r = *m_Rows;
  const int w = src.GetWidth(), h = src.GetHeight();
  const int nw = std::max(0, newWidth), nh = std::max(0, newHeight);
  CTriangleKernel kernel(1.0);
  r.src = &src;
  r.nw = nw;
  r.horizontal = taps(w, nw, kernel);
  r.vertical = taps(h, nh, kernel);
  r.copyRows = isIdentity(r.horizontal, w, nw);
  r.keepRows = isIdentity(r.vertical, h, nh);
  if (!r.copyRows) r.fixed = fixedRowTaps(r.horizontal, w, nw);
  if (!r.keepRows) r.plan = rowPlan(r.vertical, nh);
  // A row's taps are consecutive source rows: as many slots as the most
  // taps of a row never evict one that row still reads.
  for (int y = 0; y < nh; ++y) r.slots = std::max(r.slots, r.vertical.count(size_t(y)));
  if (!r.copyRows) {
    r.mid.resize(size_t(r.slots) * size_t(nw));
    r.midRow.assign(size_t(r.slots), -1);
  }
  r.out.resize(size_t(nw));
}

CBilinearRows::~CBilinearRows() = default;

const CPixel32* CBilinearRows::Row(int y) {
  Rows& r = *m_Rows;
  if (r.keepRows) return r.middle(y);
  // The row's taps are consecutive source rows, each in a slot of its own.
  r.rows.clear();
  for (int k = r.vertical.start[size_t(y)]; k < r.vertical.start[size_t(y) + 1]; ++k)
    r.rows.push_back(r.middle(r.vertical.index[size_t(k)]));
  sumRows(r.rows.data(), r.vertical, r.plan, y, r.nw, r.out.data());
  return r.out.data();
}

void CPicCropFilter::Apply(CBaseBmp* src, CBaseBmp* dst) const {
  if (appliedInPlace(src, dst)) return;
  const int w = std::max(0, m_Right - m_Left);
  const int h = std::max(0, m_Bottom - m_Top);
  const int bpp = src->GetBitsPerPixel();
  dst->Create(w, h, static_cast<uint16_t>(bpp), src->HasAlpha());
  if (bpp <= 8) dst->SetPalette(src->GetPalette());
  LockPair lock(src, dst);
  // Only the part that lies inside the source is copied; the rest stays zero.
  const int x0 = std::max(m_Left, 0), x1 = std::min(m_Left + w, src->GetWidth());
  const int y0 = std::max(m_Top, 0), y1 = std::min(m_Top + h, src->GetHeight());
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = src->GetLine(y);
    uint8_t* d = dst->GetLine(y - m_Top);
    if (bpp >= 8 && x1 > x0)
      std::memcpy(d + size_t(x0 - m_Left) * (bpp / 8), s + size_t(x0) * (bpp / 8), size_t(x1 - x0) * (bpp / 8));
    else
      for (int x = x0; x < x1; ++x) copyPixel(s, x, d, x - m_Left, bpp);
  }
}

void CPicRotateFilter::Apply(CBaseBmp* src, CBaseBmp* dst) const {
  if (appliedInPlace(src, dst)) return;
  need32(src);
  const int w = src->GetWidth();
  const int h = src->GetHeight();
  if (w == 0 || h == 0) {
    dst->Create(h, w, src->GetBitsPerPixel(), src->HasAlpha());
    return;
  }
  const double c = std::cos(-m_Angle);
  const double s = std::sin(-m_Angle);
  // Rounding to nearest (not toward zero) keeps quarter turns exact.
  auto round = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  for (int cy : {0, h - 1}) {
    for (int cx : {0, w - 1}) {
      int X = round(cx * c - cy * s);
      int Y = round(cx * s + cy * c);
      if (first) {
        minX = maxX = X;
        minY = maxY = Y;
        first = false;
      }
      minX = std::min(minX, X);
      maxX = std::max(maxX, X);
      minY = std::min(minY, Y);
      maxY = std::max(maxY, Y);
    }
  }
  const int nw = maxX - minX + 1;
  const int nh = maxY - minY + 1;
  dst->Create(nw, nh, src->GetBitsPerPixel(), src->HasAlpha());
  LockPair lock(src, dst);
  for (int v = 0; v < nh; ++v) {
    CPixel32* d = reinterpret_cast<CPixel32*>(dst->GetLine(v));
    const int Y = minY + v;
    for (int u = 0; u < nw; ++u) {
      const int X = minX + u;
      int xs = round(X * c + Y * s);
      int ys = round(Y * c - X * s);
      d[u] = (xs >= 0 && xs < w && ys >= 0 && ys < h) ? src->GetPixel(xs, ys) : m_Fill;
    }
  }
}

void CPicResizeFilter::AllowWideRegisters(bool allow) { wideSumsAllowed() = allow; }
