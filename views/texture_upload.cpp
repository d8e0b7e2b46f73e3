#include "views/texture_upload.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/head.h"
#include "views/gl_interface.h"

namespace {

// The 512 x 512 reduction of a square texture of n > 512 texels a side,
// with k = n / 512: each texel the mean (rounded down) of the k x k block
// at the top left of its place. The k rows of a row of blocks are added
// first (16-bit lanes, many at a time: k x 255 fits while k <= 257), then
// each block's k columns; the sizes the program makes (k 2, 4 and 8) with
// their loops unrolled and a shift for the division. Larger blocks add up
// in 32 bits (k x k x 255 fits for any texture that fits in memory).
template <long K>
void blockRows(const unsigned char* src, long n, long k, unsigned char* out) {
    constexpr long kSide = 512;
    const long kk = K > 0 ? K : k;
    const uint32_t block = uint32_t(kk * kk);
    const int shift = (block & (block - 1)) == 0 ? std::countr_zero(block) : -1;
    std::vector<uint16_t> rows(size_t(n * 3));
    uint16_t* const r = rows.data();
    for (long Y = 0; Y < kSide; ++Y) {
        const unsigned char* from = src + kk * Y * n * 3;
        for (long i = 0; i < n * 3; ++i) r[i] = from[i];
        for (long j = 1; j < kk; ++j) {
            from += n * 3;
            for (long i = 0; i < n * 3; ++i) r[i] = uint16_t(r[i] + from[i]);
        }
        unsigned char* to = out + Y * kSide * 3;
        const uint16_t* b = r;
        for (long X = 0; X < kSide; ++X, to += 3, b += 3 * kk) {
            uint32_t sum[3] = {0, 0, 0};
            for (long i = 0; i < kk; ++i)
                for (int c = 0; c < 3; ++c) sum[c] += b[3 * i + c];
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<unsigned char>(shift >= 0 ? sum[c] >> shift : sum[c] / block);
        }
    }
}

std::unique_ptr<TextureImage> reduced512(const unsigned char* src, long n) {
    constexpr long kSide = 512;
    const long k = n / kSide;
    auto out = std::make_unique<TextureImage>();
    out->width = out->height = int(kSide);
    out->rgb.resize(size_t(kSide * kSide * 3));
    unsigned char* const to = out->rgb.data();
    switch (k) {
        case 2: blockRows<2>(src, n, k, to); return out;
        case 4: blockRows<4>(src, n, k, to); return out;
        case 8: blockRows<8>(src, n, k, to); return out;
        default:
            if (k <= 257) {
                blockRows<0>(src, n, k, to);
                return out;
            }
            break;
    }
    // Each block's sums by channel, a row of blocks at a time, going down
    // the source rows in their order.
    std::vector<uint32_t> sums(size_t(kSide * 3));
    for (long Y = 0; Y < kSide; ++Y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (long j = k * Y; j < k * Y + k; ++j) {
            const unsigned char* row = src + j * n * 3;
            uint32_t* s = sums.data();
            for (long X = 0; X < kSide; ++X, s += 3)
                for (long i = 0; i < k; ++i, row += 3) s[0] += row[0], s[1] += row[1], s[2] += row[2];
        }
        const uint32_t block = uint32_t(k * k);
        for (size_t i = 0; i < sums.size(); ++i) to[Y * kSide * 3 + long(i)] = static_cast<unsigned char>(sums[i] / block);
    }
    return out;
}

}  // namespace

void pmTexImage2D(unsigned long target, long level, long internalFormat, long width, long height, long border,
                  unsigned long format, unsigned long type, const void* pixels) {
    glx::GL& gl = glx::current();
    const TextureImage* full = actual_head3 ? actual_head3->texture.get() : nullptr;
    // The head's own texture is the source; a caller that passes other
    // pixels of the same size is reduced from those.
    const unsigned char* src = full && full->width == width && full->height == height &&
                                       full->rgb.size() >= size_t(width) * size_t(height) * 3
                                   ? full->rgb.data()
                                   : static_cast<const unsigned char*>(pixels);
    if (width == height && width > 512 && src) {
        std::unique_ptr<TextureImage> reduced = reduced512(src, width);
        gl.TexImage2D(unsigned(target), level, internalFormat, 512, 512, border, unsigned(format), unsigned(type),
                      reduced->rgb.data());
        if (actual_head3) actual_head3->reducedTexture = std::move(reduced);
        return;
    }
    gl.TexImage2D(unsigned(target), level, internalFormat, width, height, border, unsigned(format), unsigned(type),
                  pixels);
}
