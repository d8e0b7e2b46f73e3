#include "views/texture_upload.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/head.h"
#include "views/gl_interface.h"

namespace {

// The 512 x 512 reduction of a square texture of n > 512 texels a side,
// with k = n / 512: each texel the mean (rounded down) of the k x k block
// at the top left of its place. Two and four, the sizes the program makes,
// take a shift; two, the default size's, its own loops. (k x k x 255 fits
// 32 bits for any texture that fits in memory.)
std::unique_ptr<TextureImage> reduced512(const unsigned char* src, long n) {
    constexpr long kSide = 512;
    const long k = n / kSide;
    auto out = std::make_unique<TextureImage>();
    out->width = out->height = int(kSide);
    out->rgb.resize(size_t(kSide * kSide * 3));
    if (k == 2) {
        // The two rows added first (16-bit lanes, many at a time), then
        // each pair of texels.
        std::vector<uint16_t> both(size_t(n * 3));
        for (long Y = 0; Y < kSide; ++Y) {
            const unsigned char* r0 = src + 2 * Y * n * 3;
            const unsigned char* r1 = r0 + n * 3;
            for (long i = 0; i < n * 3; ++i) both[size_t(i)] = uint16_t(r0[i] + r1[i]);
            unsigned char* to = out->rgb.data() + Y * kSide * 3;
            const uint16_t* b = both.data();
            for (long X = 0; X < kSide; ++X, to += 3, b += 6) {
                to[0] = static_cast<unsigned char>((b[0] + b[3]) >> 2);
                to[1] = static_cast<unsigned char>((b[1] + b[4]) >> 2);
                to[2] = static_cast<unsigned char>((b[2] + b[5]) >> 2);
            }
        }
        return out;
    }
    const int shift = k == 4 ? 4 : -1;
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
        unsigned char* to = out->rgb.data() + Y * kSide * 3;
        const uint32_t block = uint32_t(k * k);
        if (shift >= 0)
            for (size_t i = 0; i < sums.size(); ++i) to[i] = static_cast<unsigned char>(sums[i] >> shift);
        else
            for (size_t i = 0; i < sums.size(); ++i) to[i] = static_cast<unsigned char>(sums[i] / block);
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
