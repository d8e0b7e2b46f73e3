#include "views/merged_photo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace views {
namespace {

// A fingerprint of the pixels (each row's bytes, as GetLineBytes counts
// them), taken on every draw: eight 32-bit lanes, into which each 32 bytes
// of a row are xored before the lanes turn by one and are each multiplied
// by an odd number. Every step can be undone, so a change of one word
// always changes the lanes; the turn spreads each word over all of them.
// A row's last bytes, short of 32, go into a 64-bit sum byte by byte.
constexpr uint32_t kLaneFactor = 16777619u;

void laneStepsPlain(uint32_t* lanes, const uint8_t* row, int blocks) {
    for (int i = 0; i < blocks; ++i) {
        uint32_t t[8];
        for (int k = 0; k < 8; ++k) {
            uint32_t w;
            std::memcpy(&w, row + 32 * i + 4 * k, 4);
            t[k] = lanes[k] ^ w;
        }
        for (int k = 0; k < 8; ++k) lanes[k] = t[(k + 1) % 8] * kLaneFactor;
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define BRIVANTA_HASH_AVX2 1
__attribute__((target("avx2"))) void laneStepsAvx2(uint32_t* lanes, const uint8_t* row, int blocks) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    const __m256i turn = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0), factor = _mm256_set1_epi32(int(kLaneFactor));
    for (int i = 0; i < blocks; ++i) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * i));
        s = _mm256_mullo_epi32(_mm256_permutevar8x32_epi32(_mm256_xor_si256(s, w), turn), factor);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), s);
}
#endif

uint64_t pixelHash(const CWinBmp& b) {
#if defined(BRIVANTA_HASH_AVX2)
    static const bool wide = __builtin_cpu_supports("avx2");
    void (*const steps)(uint32_t*, const uint8_t*, int) = wide ? laneStepsAvx2 : laneStepsPlain;
#else
    void (*const steps)(uint32_t*, const uint8_t*, int) = laneStepsPlain;
#endif
    uint32_t lanes[8] = {2166136261u, 1, 2, 3, 4, 5, 6, 7};
    uint64_t h = 1469598103934665603ull;
    const int bytes = b.GetLineBytes();
    for (int y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetLine(y);
        steps(lanes, row, bytes / 32);
        for (int x = bytes / 32 * 32; x < bytes; ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    for (uint32_t lane : lanes) h = (h ^ lane) * 1099511628211ull;
    return h;
}

// A 32-bit copy of any photo; the picture library converts 8 and 1 bits but
// not 24 (a photo from a project without stored bytes is a 24-bit picture).
void copyTo32(const CWinBmp& src, CWinBmp& dst) {
    if (src.GetBitsPerPixel() != 24) {
        dst.CreateCopy(src, 32);
        return;
    }
    const int w = src.GetWidth(), h = src.GetHeight();
    dst.Create(w, h, 32, false);
    uint8_t** from = src.GetLineArray();
    uint8_t** to = dst.GetLineArray();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) to[y][4 * x + c] = from[y][3 * x + c];
            to[y][4 * x + 3] = 0xFF;
        }
}

}  // namespace

bool ScaledPhoto::prepare(const CWinBmp* photo, int cw, int ch) {
    if (!photo || photo->GetWidth() <= 0 || photo->GetHeight() <= 0 || cw <= 0 || ch <= 0) {
        key_ = Key{};
        return false;
    }
    const int pw = photo->GetWidth(), ph = photo->GetHeight();
    const Key key{photo, pw, ph, cw, ch, pixelHash(*photo)};
    if (key == key_ && bmp_.GetWidth() > 0) return true;
    key_ = key;
    ++generation_;
    if (pw < 9 || ph < 9) {
        copyTo32(*photo, bmp_);
        x0_ = y0_ = 0;
        return true;
    }
    double m = std::min(double(cw + 1) / pw, double(ch + 1) / ph);
    int sw = std::max(1, int(pw * m)), sh = std::max(1, int(ph * m));
    // The resize only reads its source.
    CWinBmp converted;
    const CWinBmp* source = photo;
    if (photo->GetBitsPerPixel() != 32) {
        copyTo32(*photo, converted);
        source = &converted;
    }
    bmp_.ResizeBilinearFrom(const_cast<CWinBmp&>(*source), sw, sh);
    x0_ = int(((cw + 1) - sw) / 2.0);
    y0_ = int(((ch + 1) - sh) / 2.0);
    return true;
}

uint32_t overlayMergedPixel(uint32_t photo, uint32_t rendered) {
    uint32_t out = 0;
    const bool white = (rendered & 0xFFFFFFu) == 0xFFFFFFu;
    for (int shift = 0; shift <= 16; shift += 8) {
        int p = int((photo >> shift) & 0xFF);
        int r = white ? int(0.9 * p) : int((rendered >> shift) & 0xFF);
        out |= uint32_t((p + 3 * r) / 4) << shift;
    }
    return out;
}

}  // namespace views
