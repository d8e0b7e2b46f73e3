#include "dialogs/texture_morph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dialogs/age_map.h"
#include "picture/emboss.h"
#include "picture/winbmp.h"
#include "seams/app.h"
#include "views/texture_upload.h"

namespace morph {

Colour MeanColour(const TextureImage& t, int x0, int y0, int x1, int y1) {
    Colour mean = {0, 0, 0};
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, t.width - 1);
    y1 = std::min(y1, t.height - 1);
    if (x0 > x1 || y0 > y1 || t.rgb.size() < size_t(t.width) * size_t(t.height) * 3) return mean;
    long long sum[3] = {0, 0, 0};
    for (int y = y0; y <= y1; ++y) {
        const unsigned char* p = &t.rgb[(size_t(y) * t.width + x0) * 3];
        for (int x = x0; x <= x1; ++x, p += 3)
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
    const long long n = (long long)(x1 - x0 + 1) * (y1 - y0 + 1);
    for (int c = 0; c < 3; ++c) mean[c] = int(sum[c] / n);
    return mean;
}

Colour FaceCentreMean(const TextureImage& t) {
    return MeanColour(t, 2 * t.width / 5, 2 * t.height / 5, 3 * t.width / 5, 3 * t.height / 5);
}

void ShiftColours(TextureImage& t, const double offset[3]) {
    // The result depends on the old value alone: one table per channel.
    unsigned char table[3][256];
    bool changes = false;
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const double n = v + offset[c];
            table[c][v] = n > 0 && n < 255 ? static_cast<unsigned char>(int(n)) : static_cast<unsigned char>(v);
            changes = changes || table[c][v] != v;
        }
    // A step that maps every value to itself leaves the texture as it was.
    if (!changes) return;
    for (size_t i = 0; i + 2 < t.rgb.size(); i += 3)
        for (int c = 0; c < 3; ++c) t.rgb[i + c] = table[c][t.rgb[i + c]];
    t.Changed();
}

void ModColor(TextureImage& t, int asian, int african, const Colour& mean) {
    const Colour* colours[2] = {&kAsianColour, &kAfricanColour};
    const int positions[2] = {asian, african};
    for (int k = 0; k < 2; ++k) {
        const double f = positions[k] > 3 ? (positions[k] - 3) * 0.333 / 6 : 0.0;
        if (f == 0) continue;
        double offset[3];
        for (int c = 0; c < 3; ++c) offset[c] = ((*colours[k])[c] - mean[c]) * f;
        ShiftColours(t, offset);
    }
}

void ModColorStep(TextureImage& t, int from, int to, const Colour& colour, const Colour& mean) {
    const double d = (to - from) * 0.666 / 10;
    double offset[3];
    for (int c = 0; c < 3; ++c) offset[c] = d * (colour[c] - mean[c]);
    ShiftColours(t, offset);
}

double AgeElevation(int age) { return (90 - 5 * age) * 3.141592653589793 / 180.0; }

void TextureToBitmap(const TextureImage& t, CWinBmp& out) {
    out.Create(t.width, t.height, 32, false);
    if (t.rgb.size() < size_t(t.width) * size_t(t.height) * 3) return;
    for (int y = 0; y < t.height; ++y) {
        const unsigned char* s = &t.rgb[size_t(y) * t.width * 3];
        CPixel32* d = reinterpret_cast<CPixel32*>(out.GetLine(y));
        for (int x = 0; x < t.width; ++x, s += 3) d[x] = CPixel32(s[0], s[1], s[2], 0);
    }
}

void BitmapToTexture(const CWinBmp& bmp, TextureImage& t) {
    const int w = std::min(bmp.GetWidth(), t.width), h = std::min(bmp.GetHeight(), t.height);
    if (bmp.GetBitsPerPixel() != 32 || t.rgb.size() < size_t(t.width) * size_t(t.height) * 3) return;
    for (int y = 0; y < h; ++y) {
        const CPixel32* s = reinterpret_cast<const CPixel32*>(bmp.GetLine(y));
        unsigned char* d = &t.rgb[size_t(y) * t.width * 3];
        for (int x = 0; x < w; ++x, d += 3) {
            d[0] = s[x].GetR();
            d[1] = s[x].GetG();
            d[2] = s[x].GetB();
        }
    }
    t.Changed();
}

namespace {

// Sums of each channel over RGB bytes (a multiple of three), added to out.
void AddChannelSums(const unsigned char* p, size_t bytes, long long out[3]) {
    size_t i = 0;
#if defined(__SSE2__)
    // Blocks of 48 bytes: each byte place of a block added up in a 16-bit
    // lane of its own (256 blocks at most before a lane could overflow),
    // then each place into its channel, (place mod 3).
    const __m128i zero = _mm_setzero_si128();
    while (i + 48 <= bytes) {
        const size_t blocks = std::min<size_t>((bytes - i) / 48, 256);
        __m128i acc[6] = {zero, zero, zero, zero, zero, zero};
        for (size_t b = 0; b < blocks; ++b, i += 48)
            for (int k = 0; k < 3; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
                acc[2 * k] = _mm_add_epi16(acc[2 * k], _mm_unpacklo_epi8(v, zero));
                acc[2 * k + 1] = _mm_add_epi16(acc[2 * k + 1], _mm_unpackhi_epi8(v, zero));
            }
        alignas(16) uint16_t places[48];
        for (int k = 0; k < 6; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(places + 8 * k), acc[k]);
        for (int j = 0; j < 48; ++j) out[j % 3] += places[j];
    }
#endif
    for (; i + 2 < bytes; i += 3)
        for (int c = 0; c < 3; ++c) out[c] += p[i + c];
}

// Each channel c moved by shift[c] (-255..255), clamped to 0..255.
void ShiftChannels(unsigned char* p, size_t bytes, const int shift[3]) {
    if (shift[0] == 0 && shift[1] == 0 && shift[2] == 0) return;
    size_t i = 0;
#if defined(__SSE2__)
    __m128i up[3], down[3];
    for (int k = 0; k < 3; ++k) {
        alignas(16) unsigned char u[16], d[16];
        for (int j = 0; j < 16; ++j) {
            const int s = shift[(16 * k + j) % 3];
            u[j] = uint8_t(std::max(s, 0));
            d[j] = uint8_t(std::max(-s, 0));
        }
        up[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(u));
        down[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(d));
    }
    for (; i + 48 <= bytes; i += 48)
        for (int k = 0; k < 3; ++k) {
            __m128i* at = reinterpret_cast<__m128i*>(p + i + 16 * k);
            _mm_storeu_si128(at, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(at), up[k]), down[k]));
        }
#endif
    for (; i + 2 < bytes; i += 3)
        for (int c = 0; c < 3; ++c) p[i + c] = uint8_t(std::clamp(p[i + c] + shift[c], 0, 255));
}

// The relief's heights of one row as the emboss reads them: (R + G + B) / 3
// of the map's row laid into the texture's rows (AgeMapOnTexture: in the
// layout the mean of two map rows, byte by byte).
class ReliefRows {
public:
    ReliefRows(const CWinBmp& map, int width) : map_(map), width_(width) {
        const int h = map.GetHeight();
        layout_ = !svc::app().state().pictureEditor && h > 1;
    }
    // Rows of one key have the same heights.
    int Key(int r) const { return layout_ ? std::min(r, map_.GetHeight() / 2 - 1) : r; }
    void Row(int r, int* out) const {
        const int h = map_.GetHeight();
        if (!layout_) {
            const uint8_t* a = map_.GetLine(r);
            for (int x = 0; x < width_; ++x, a += 4) out[x] = (a[2] + a[1] + a[0]) / 3;
            return;
        }
        const int at = std::min(r, h / 2 - 1);
        const uint8_t* a = map_.GetLine(std::clamp(h - 2 * at - 1, 0, h - 1));
        const uint8_t* b = map_.GetLine(std::clamp(h - 2 * at, 0, h - 1));
        for (int x = 0; x < width_; ++x, a += 4, b += 4) {
            int sum = 0;
            for (int k = 0; k < 3; ++k) sum += uint8_t((a[k] + b[k] + 1) / 2);
            out[x] = sum / 3;
        }
    }

private:
    const CWinBmp& map_;
    int width_;
    bool layout_ = true;
};

}  // namespace

bool ModTexture(TextureImage& t, const CWinBmp& ageMap, int age, TextureReduction* reduction) {
    return ModTexture(t, t, ageMap, age, reduction);
}

bool ModTexture(const TextureImage& from, TextureImage& t, const CWinBmp& ageMap, int age,
                TextureReduction* reduction, ChannelSums* fromSums) {
    const int w = from.width, h = from.height;
    if (age == 0 || w <= 0 || h <= 0 || ageMap.GetBitsPerPixel() != 32 || from.rgb.size() < size_t(w) * size_t(h) * 3 ||
        ageMap.GetWidth() <= 0 || ageMap.GetHeight() <= 0) {
        if (&from != &t) t = from;
        if (age == 0 || w <= 0 || h <= 0 || ageMap.GetBitsPerPixel() != 32) return false;
        // A texture shorter than its size: the bitmaps' way, as it always was.
        CWinBmp colours, result, relief;
        TextureToBitmap(t, colours);
        result.Create(w, h, 32, false);
        for (int y = 0; y < h; ++y) std::fill_n(result.GetLine(y), size_t(w) * 4, uint8_t(255));
        AgeMapOnTexture(ageMap, relief);
        Emboss(&relief, &colours, &result, kAgeAzimuth, AgeElevation(age), kAgeReliefWidth);
        BitmapToTexture(result, t);
        return false;
    }
    const size_t bytes = size_t(w) * size_t(h) * 3;
    if (&from != &t) {
        // What lies beyond the texels is copied as it is.
        t.width = w;
        t.height = h;
        t.rgb.resize(from.rgb.size());
        std::copy(from.rgb.begin() + std::ptrdiff_t(bytes), from.rgb.end(), t.rgb.begin() + std::ptrdiff_t(bytes));
    }
    // Emboss (the relief laid into the texture's rows, the texture, a white
    // result) and its colour adjustment worked out row by row from the
    // texels into t: three rows of heights and one of shades are all it
    // keeps, and rows whose three relief rows are the last row's (the lower
    // half of the layout) take its shades. Texels the relief does not reach
    // (the border, beyond the map) stay white, as the result was; then the
    // result's mean is moved onto the texture's.
    const int W = std::min(ageMap.GetWidth(), w), H = std::min(ageMap.GetHeight(), h);
    const double elevation = AgeElevation(age);
    const long lx = static_cast<long>(std::cos(elevation) * std::cos(kAgeAzimuth) * 255.9);
    const long ly = static_cast<long>(std::cos(elevation) * std::sin(kAgeAzimuth) * 255.9);
    const long lz = static_cast<long>(std::sin(elevation) * 255.9);
    const long nz = 1530 / kAgeReliefWidth, nz2 = nz * nz, nzlz = nz * lz;
    auto shadeOf = [&](long a, long b) {
        long shade;
        if (a == 0 && b == 0) {
            shade = lz;
        } else {
            const long n = lx * a + ly * b + nzlz;
            shade = n < 0 ? 0 : static_cast<long>(n / std::sqrt(double(a * a + b * b + nz2)));
        }
        return std::clamp(shade, 0L, 255L);
    };
    // Most of the relief is gentle: the shades of small slopes from a table.
    constexpr int kNear = 96;
    std::vector<uint8_t> near(size_t(2 * kNear + 1) * (2 * kNear + 1));
    for (int a = -kNear; a <= kNear; ++a)
        for (int b = -kNear; b <= kNear; ++b)
            near[size_t(a + kNear) * (2 * kNear + 1) + size_t(b + kNear)] = uint8_t(shadeOf(a, b));
    const ReliefRows relief(ageMap, W);
    const size_t wide = size_t(std::max(W, 1));
    std::vector<int> ring(3 * wide), vsum(wide), slopeA(wide), slopeB(wide), place(wide);
    std::vector<uint8_t> shades(wide * 3 + 1);
    // The key of the relief row each ring slot holds, and the keys of the
    // three rows the shades were made from.
    int held[3] = {-1, -1, -1}, shaded[3] = {-1, -1, -1};
    auto heights = [&](int r) {
        int* row = &ring[size_t(r % 3) * wide];
        if (held[r % 3] != relief.Key(r)) {
            relief.Row(r, row);
            held[r % 3] = relief.Key(r);
        }
        return static_cast<const int*>(row);
    };
    const unsigned char* const source = from.rgb.data();
    unsigned char* const texels = t.rgb.data();
    long long ref[3] = {0, 0, 0}, cur[3] = {0, 0, 0};
    const bool known = fromSums && fromSums->known;
    if (known) std::copy(fromSums->sum, fromSums->sum + 3, ref);
    for (int y = 0; y < h; ++y) {
        const unsigned char* in = source + size_t(y) * w * 3;
        unsigned char* row = texels + size_t(y) * w * 3;
        if (!known) AddChannelSums(in, size_t(w) * 3, ref);
        const bool embossed = y >= 1 && y <= H - 2 && W >= 3;
        if (!embossed) {
            std::fill_n(row, size_t(w) * 3, uint8_t(255));
            for (long long& c : cur) c += 255LL * w;
            continue;
        }
        const int keys[3] = {relief.Key(y - 1), relief.Key(y), relief.Key(y + 1)};
        uint8_t* sh = shades.data();
        if (!std::equal(keys, keys + 3, shaded)) {
            const int *up = heights(y - 1), *mid = heights(y), *down = heights(y + 1);
            int* vs = vsum.data();
            int* sa = slopeA.data();
            int* sb = slopeB.data();
            int* at = place.data();
            for (int x = 0; x < W; ++x) vs[x] = up[x] + mid[x] + down[x];
            // The slopes, and the place of their shade in the table (-1: not in it).
            for (int x = 1; x < W - 1; ++x) {
                sa[x] = (up[x - 1] + up[x] + up[x + 1]) - (down[x - 1] + down[x] + down[x + 1]);
                sb[x] = vs[x + 1] - vs[x - 1];
                const int ua = sa[x] + kNear, ub = sb[x] + kNear;
                const bool inTable = unsigned(ua) <= unsigned(2 * kNear) && unsigned(ub) <= unsigned(2 * kNear);
                at[x] = inTable ? ua * (2 * kNear + 1) + ub : -1;
            }
            // Each texel's shade once for each of its channels (a fourth
            // byte written ahead, as the next texel's first).
            const uint8_t* table = near.data();
            for (int x = 1; x < W - 1; ++x) {
                const uint32_t v = at[x] >= 0 ? table[at[x]] : uint32_t(shadeOf(sa[x], sb[x]));
                const uint32_t four = v * 0x01010101u;
                std::memcpy(sh + 3 * x, &four, 4);
            }
            std::copy(keys, keys + 3, shaded);
        }
        const size_t end = size_t(W - 1) * 3;
        for (size_t i = 3; i < end; ++i) row[i] = uint8_t((unsigned(sh[i]) * in[i]) >> 8);
        // The texels left white.
        std::fill_n(row, 3, uint8_t(255));
        std::fill(row + end, row + size_t(w) * 3, uint8_t(255));
        AddChannelSums(row, size_t(w) * 3, cur);
    }
    if (fromSums && !known) {
        std::copy(ref, ref + 3, fromSums->sum);
        fromSums->known = true;
    }
    const long long n = (long long)w * h;
    int shift[3];
    for (int c = 0; c < 3; ++c) shift[c] = int(std::clamp<long long>(ref[c] / n - cur[c] / n, -255, 255));
    // With a reduction, the shift goes a row of blocks at a time, each
    // reduced while its rows are at hand.
    const bool reduce = reduction && reduction->wanted() && reduction->side() == w && w == h;
    const size_t band = reduce ? size_t(w) * 3 * size_t(reduction->rowsPerBlock()) : 0;
    if (reduce)
        for (int Y = 0; Y < TextureReduction::kBlockRows; ++Y) {
            ShiftChannels(texels + band * size_t(Y), band, shift);
            reduction->BlockRow(Y, texels);
        }
    const size_t reduced = band * TextureReduction::kBlockRows;
    ShiftChannels(texels + reduced, bytes - reduced, shift);
    t.Changed();
    return reduce;
}

bool KeepPaintedTexels(const TextureImage& current, const std::vector<unsigned char>& produced, TextureImage& start) {
    if (current.rgb.size() != produced.size() || current.rgb.size() != start.rgb.size()) return false;
    bool kept = false;
    const size_t texels = current.rgb.size() / 3;
    const unsigned char *c = current.rgb.data(), *p = produced.data();
    unsigned char* s = start.rgb.data();
    // Paint is rare: blocks of texels that equal what the page left are
    // passed over whole.
    constexpr size_t kBlock = 1024;
    for (size_t at = 0; at < texels; at += kBlock) {
        const size_t end = std::min(texels, at + kBlock);
        if (std::memcmp(c + at * 3, p + at * 3, (end - at) * 3) == 0) continue;
        for (size_t i = at * 3; i < end * 3; i += 3)
            if (c[i] != p[i] || c[i + 1] != p[i + 1] || c[i + 2] != p[i + 2]) {
                s[i] = c[i];
                s[i + 1] = c[i + 1];
                s[i + 2] = c[i + 2];
                kept = true;
            }
    }
    if (kept) start.Changed();
    return kept;
}

}  // namespace morph
