// The head's texture uploads: a large square texture goes up as the
// 512 x 512 means of its blocks, any other as it is.
#include "views/texture_upload.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fitting/kernel3d.h"
#include "model/head.h"
#include "tests/fitting/kernel3d_fixture.h"
#include "tests/views/recording_gl.h"

namespace {

class TextureUpload : public Kernel3DFixture {
protected:
    // A square full texture of side n whose byte at (x, y, c) is f(x, y, c).
    template <class F>
    void fullTexture(int n, F f) {
        auto t = std::make_unique<TextureImage>();
        t->width = t->height = n;
        t->rgb.resize(size_t(n) * n * 3);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int c = 0; c < 3; ++c) t->rgb[(size_t(y) * n + x) * 3 + c] = f(x, y, c);
        kernel->head->texture = std::move(t);
    }
    void upload() {
        const TextureImage& t = *kernel->head->texture;
        pmTexImage2D(glx::kTexture2D, 0, 3, t.width, t.height, 0, glx::kRGB, glx::kUnsignedByte, t.rgb.data());
    }

    RecordingGL gl;
};

// 2x2 blocks: the blue channel adds 100 to each value, so its mean is 111.
TEST_F(TextureUpload, LargeSquareTexturesAreUploadedAsBlockMeans) {
    // 2 x 2 blocks of 10, 11, 12, 13 give 11.
    fullTexture(1024, [](int x, int y, int c) { return (unsigned char)(10 + (x % 2) + 2 * (y % 2) + (c == 2 ? 100 : 0)); });
    upload();
    ASSERT_EQ(gl.uploads.size(), 1u);
    const RecordingGL::Upload& u = gl.uploads[0];
    EXPECT_EQ(u.width, 512);
    EXPECT_EQ(u.height, 512);
    EXPECT_EQ(u.target, unsigned(glx::kTexture2D));
    EXPECT_EQ(u.internalFormat, 3);
    EXPECT_EQ(u.format, unsigned(glx::kRGB));
    EXPECT_EQ(u.pixels[0], 11);
    EXPECT_EQ(u.pixels[2], 111);
    // Index of the green byte of the bottom-right texel, (511 * 512 + 511) * 3 + 1, which checks
    // that the last block is reduced too.
    EXPECT_EQ(u.pixels[(511 * 512 + 511) * 3 + 1], 11);
    ASSERT_TRUE(kernel->head->reducedTexture);
    // 512 * 512 * 3 = 786432 bytes, one RGB triple per reduced texel, kept on the head.
    EXPECT_EQ(kernel->head->reducedTexture->rgb.size(), 786432u);
    // The upload reads from the head's reduced buffer, so that buffer must outlive the call.
    EXPECT_EQ(u.pointer, kernel->head->reducedTexture->rgb.data());
}

// Every texel of the upload is the integer mean of its block, channel by
// channel, whatever the block's size.
TEST_F(TextureUpload, EveryUploadedTexelIsTheMeanOfItsBlock) {
    for (int n : {700, 1024, 1536, 2048, 4096}) {
        SCOPED_TRACE(n);
        fullTexture(n, [](int x, int y, int c) {
            // Scrambles x, y and c into a byte so that the texels within a block differ and a
            // wrong block offset shows.
            uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 97u;
            return (unsigned char)((v ^ (v >> 13)) & 0xFF);
        });
        // Clearing makes uploads[0] the upload of this n, not one left from the previous size.
        gl.uploads.clear();
        upload();
        ASSERT_EQ(gl.uploads.size(), 1u);
        const std::vector<unsigned char>& full = kernel->head->texture->rgb;
        // Block side: 700 gives k = 1 (a 1x1 block, the texel itself), 1536 gives k = 3 (nine
        // texels averaged).
        const int k = n / 512;
        // Mismatches are counted, not asserted per texel, so a failure reports one number instead
        // of up to 786432 lines.
        int wrong = 0;
        for (int Y = 0; Y < 512; ++Y)
            for (int X = 0; X < 512; ++X)
                for (int c = 0; c < 3; ++c) {
                    long sum = 0;
                    for (int j = 0; j < k; ++j)
                        for (int i = 0; i < k; ++i) sum += full[(size_t(Y * k + j) * n + size_t(X * k + i)) * 3 + c];
                    // The expected value is the truncated mean: a block summing to 46 over 4
                    // texels expects 11.
                    wrong += gl.uploads[0].pixels[(size_t(Y) * 512 + X) * 3 + c] != (unsigned char)(sum / (k * k));
                }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TextureUpload, TexturesNotAMultipleOf512UseTheTopLeftBlock) {
    // 1000 / 512 gives a block side of 1, so each uploaded texel is the full texture's texel at
    // the same x and y, its green byte x * 7 + y * 3 + 1 cut to a byte.
    fullTexture(1000, [](int x, int y, int c) { return (unsigned char)(x * 7 + y * 3 + c); });
    upload();
    ASSERT_EQ(gl.uploads[0].width, 512);
    for (int y : {0, 17, 511})
        for (int x : {0, 300, 511}) EXPECT_EQ(gl.uploads[0].pixels[(size_t(y) * 512 + x) * 3 + 1], (unsigned char)(x * 7 + y * 3 + 1));
}

TEST_F(TextureUpload, OtherTexturesPassThroughUnchanged) {
    struct Case {
        int w, h;
    } cases[] = {{512, 512}, {1024, 512}, {256, 256}};
    for (const Case& c : cases) {
        std::vector<unsigned char> px(size_t(c.w) * c.h * 3, 5);
        gl.uploads.clear();
        pmTexImage2D(glx::kTexture2D, 0, 3, c.w, c.h, 0, glx::kRGB, glx::kUnsignedByte, px.data());
        ASSERT_EQ(gl.uploads.size(), 1u);
        EXPECT_EQ(gl.uploads[0].width, c.w);
        EXPECT_EQ(gl.uploads[0].height, c.h);
        // Pointer equality shows the caller's pixels went to GL directly, with no reduced copy.
        EXPECT_EQ(gl.uploads[0].pointer, px.data());
    }
}

}  // namespace
