#include "views/texture_upload.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/head.h"
#include "views/gl_interface.h"

namespace {

constexpr long kSide = TextureReduction::kBlockRows;

// Block row Y of the 512 x 512 reduction of a square texture of n > 512
// texels a side, with k = n / 512: each texel the mean (rounded down) of
// the k x k block at the top left of its place. The k rows of the row of
// blocks are added first (16-bit lanes, many at a time: k x 255 fits while
// k <= 257), then each block's k columns; the sizes the program makes (k 2,
// 4 and 8) with their loops unrolled and a shift for the division.
template <long K>
void blockRow(const unsigned char* src, long n, long k, long Y, uint16_t* r, unsigned char* out) {
    const long kk = K > 0 ? K : k;
    const uint32_t block = uint32_t(kk * kk);
    const int shift = (block & (block - 1)) == 0 ? std::countr_zero(block) : -1;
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
        for (int c = 0; c < 3; ++c) to[c] = static_cast<unsigned char>(shift >= 0 ? sum[c] >> shift : sum[c] / block);
    }
}

// Larger blocks add up in 32 bits (k x k x 255 fits for any texture that
// fits in memory): each block's sums by channel, going down the source rows
// in their order.
void wideBlockRow(const unsigned char* src, long n, long k, long Y, uint32_t* sums, unsigned char* out) {
    std::fill(sums, sums + kSide * 3, 0u);
    for (long j = k * Y; j < k * Y + k; ++j) {
        const unsigned char* row = src + j * n * 3;
        uint32_t* s = sums;
        for (long X = 0; X < kSide; ++X, s += 3)
            for (long i = 0; i < k; ++i, row += 3) s[0] += row[0], s[1] += row[1], s[2] += row[2];
    }
    const uint32_t block = uint32_t(k * k);
    for (long i = 0; i < kSide * 3; ++i) out[Y * kSide * 3 + i] = static_cast<unsigned char>(sums[i] / block);
}

// The last reduction made with a mark: its count and the count of the
// texture it was made from (a count is one picture, so the pair can only
// match that reduction of those texels).
struct Made {
    uint64_t reduction = 0, from = 0;
} made;

}  // namespace

TextureReduction::TextureReduction(int width, int height, std::unique_ptr<TextureImage> into) {
    if (width != height || width <= kSide) {
        given_ = std::move(into);
        return;
    }
    n_ = width;
    k_ = n_ / kSide;
    const size_t bytes = size_t(kSide * kSide * 3);
    if (into && into->width == kSide && into->height == kSide && into->rgb.size() == bytes) {
        out_ = std::move(into);
    } else {
        given_ = std::move(into);
        out_ = std::make_unique<TextureImage>();
        out_->width = out_->height = int(kSide);
        out_->rgb.resize(bytes);
    }
    if (k_ <= 257)
        rows_.resize(size_t(n_ * 3));
    else
        sums_.resize(size_t(kSide * 3));
}

TextureReduction::~TextureReduction() = default;

void TextureReduction::BlockRow(int Y, const unsigned char* texels) {
    if (!out_ || Y < 0 || Y >= kSide) return;
    started_ = true;
    unsigned char* const to = out_->rgb.data();
    switch (k_) {
        case 2: blockRow<2>(texels, n_, k_, Y, rows_.data(), to); return;
        case 4: blockRow<4>(texels, n_, k_, Y, rows_.data(), to); return;
        case 8: blockRow<8>(texels, n_, k_, Y, rows_.data(), to); return;
        default:
            if (k_ <= 257)
                blockRow<0>(texels, n_, k_, Y, rows_.data(), to);
            else
                wideBlockRow(texels, n_, k_, Y, sums_.data(), to);
    }
}

std::unique_ptr<TextureImage> TextureReduction::Finish(const TextureImage* full) {
    if (!out_) return nullptr;
    out_->Changed();
    if (full) made = {out_->changeCount(), full->changeCount()};
    return std::move(out_);
}

std::unique_ptr<TextureImage> TextureReduction::Release() {
    assert(!started_);
    return started_ ? nullptr : given_ ? std::move(given_) : std::move(out_);
}

void pmTexImage2D(unsigned long target, long level, long internalFormat, long width, long height, long border,
                  unsigned long format, unsigned long type, const void* pixels) {
    glx::GL& gl = glx::current();
    head3* const h = actual_head3;
    const TextureImage* full = h ? h->texture.get() : nullptr;
    // The head's own texture is the source; a caller that passes other
    // pixels of the same size is reduced from those.
    const bool own = full && full->width == width && full->height == height &&
                     full->rgb.size() >= size_t(width) * size_t(height) * 3;
    const unsigned char* src = own ? full->rgb.data() : static_cast<const unsigned char*>(pixels);
    if (width == height && width > kSide && src) {
        // The reduction made from these very texels (while they were made)
        // goes up as it is.
        const TextureImage* kept = h ? h->reducedTexture.get() : nullptr;
        if (own && kept && kept->changeCount() == made.reduction && full->changeCount() == made.from &&
            kept->width == kSide && kept->height == kSide && kept->rgb.size() == size_t(kSide * kSide * 3)) {
            gl.TexImage2D(unsigned(target), level, internalFormat, kSide, kSide, border, unsigned(format), unsigned(type),
                          kept->rgb.data());
            return;
        }
        // Made in the block of the head's last one, which it replaces.
        TextureReduction reduction(int(width), int(height), h ? std::move(h->reducedTexture) : nullptr);
        for (int Y = 0; Y < kSide; ++Y) reduction.BlockRow(Y, src);
        std::unique_ptr<TextureImage> reduced = reduction.Finish(own ? full : nullptr);
        gl.TexImage2D(unsigned(target), level, internalFormat, kSide, kSide, border, unsigned(format), unsigned(type),
                      reduced->rgb.data());
        if (h) h->reducedTexture = std::move(reduced);
        return;
    }
    gl.TexImage2D(unsigned(target), level, internalFormat, width, height, border, unsigned(format), unsigned(type),
                  pixels);
}
