#include "dialogs/texture_morph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dialogs/age_map.h"
#include "picture/emboss.h"
#include "picture/winbmp.h"
#include "seams/app.h"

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

// The relief's heights of one row as the emboss reads them: (R + G + B) / 3
// of the map's row laid into the texture's rows (AgeMapOnTexture: in the
// layout the mean of two map rows, byte by byte).
class ReliefRows {
public:
    ReliefRows(const CWinBmp& map, int width) : map_(map), width_(width) {
        const int h = map.GetHeight();
        layout_ = !svc::app().state().pictureEditor && h > 1;
    }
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

void ModTexture(TextureImage& t, const CWinBmp& ageMap, int age) {
    if (age == 0 || t.width <= 0 || t.height <= 0 || ageMap.GetBitsPerPixel() != 32) return;
    const int w = t.width, h = t.height;
    if (t.rgb.size() < size_t(w) * size_t(h) * 3 || ageMap.GetWidth() <= 0 || ageMap.GetHeight() <= 0) {
        // A texture shorter than its size: the bitmaps' way, as it always was.
        CWinBmp colours, result, relief;
        TextureToBitmap(t, colours);
        result.Create(w, h, 32, false);
        for (int y = 0; y < h; ++y) std::fill_n(result.GetLine(y), size_t(w) * 4, uint8_t(255));
        AgeMapOnTexture(ageMap, relief);
        Emboss(&relief, &colours, &result, kAgeAzimuth, AgeElevation(age), kAgeReliefWidth);
        BitmapToTexture(result, t);
        return;
    }
    // Emboss (the relief laid into the texture's rows, the texture, a white
    // result) and its colour adjustment worked out row by row in the
    // texture itself: three rows of heights are all it keeps. Texels the
    // relief does not reach (the border, beyond the map) stay white, as the
    // result was; then the result's mean is moved onto the texture's.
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
    std::vector<int> ring(size_t(3) * std::max(W, 1)), vsum(size_t(std::max(W, 1)));
    auto heights = [&](int r) { return &ring[size_t(r % 3) * W]; };
    long long ref[3] = {0, 0, 0}, cur[3] = {0, 0, 0};
    for (int y = 0; y < std::min(2, H); ++y) relief.Row(y, heights(y));
    for (int y = 0; y < h; ++y) {
        unsigned char* row = &t.rgb[size_t(y) * w * 3];
        const bool embossed = y >= 1 && y <= H - 2;
        int xe = 0;
        if (embossed) {
            relief.Row(y + 1, heights(y + 1));
            const int *up = heights(y - 1), *mid = heights(y), *down = heights(y + 1);
            for (int x = 0; x < W; ++x) vsum[x] = up[x] + mid[x] + down[x];
            xe = W - 1;
            for (int x = 1; x < xe; ++x) {
                const long a = long(up[x - 1] + up[x] + up[x + 1]) - (down[x - 1] + down[x] + down[x + 1]);
                const long b = long(vsum[x + 1]) - vsum[x - 1];
                const long shade = a >= -kNear && a <= kNear && b >= -kNear && b <= kNear
                                       ? near[size_t(a + kNear) * (2 * kNear + 1) + size_t(b + kNear)]
                                       : shadeOf(a, b);
                unsigned char* p = row + size_t(x) * 3;
                for (int c = 0; c < 3; ++c) {
                    ref[c] += p[c];
                    p[c] = static_cast<uint8_t>(shade * p[c] / 256);
                    cur[c] += p[c];
                }
            }
        }
        // The texels left white.
        auto white = [&](int x0, int x1) {
            for (int x = x0; x < x1; ++x) {
                unsigned char* p = row + size_t(x) * 3;
                for (int c = 0; c < 3; ++c) {
                    ref[c] += p[c];
                    p[c] = 255;
                    cur[c] += 255;
                }
            }
        };
        if (embossed) {
            white(0, 1);
            white(std::max(xe, 1), w);
        } else {
            white(0, w);
        }
    }
    const long long n = (long long)w * h;
    uint8_t table[3][256];
    for (int c = 0; c < 3; ++c) {
        const long long shift = ref[c] / n - cur[c] / n;
        for (int v = 0; v < 256; ++v) table[c][v] = uint8_t(std::clamp<long long>(v + shift, 0, 255));
    }
    for (size_t i = 0; i + 2 < size_t(n) * 3; i += 3)
        for (int c = 0; c < 3; ++c) t.rgb[i + c] = table[c][t.rgb[i + c]];
    t.Changed();
}

void KeepPaintedTexels(const TextureImage& current, const std::vector<unsigned char>& produced, TextureImage& start) {
    if (current.rgb.size() != produced.size() || current.rgb.size() != start.rgb.size()) return;
    bool kept = false;
    for (size_t i = 0; i + 2 < current.rgb.size(); i += 3)
        if (current.rgb[i] != produced[i] || current.rgb[i + 1] != produced[i + 1] ||
            current.rgb[i + 2] != produced[i + 2]) {
            start.rgb[i] = current.rgb[i];
            start.rgb[i + 1] = current.rgb[i + 1];
            start.rgb[i + 2] = current.rgb[i + 2];
            kept = true;
        }
    if (kept) start.Changed();
}

}  // namespace morph
