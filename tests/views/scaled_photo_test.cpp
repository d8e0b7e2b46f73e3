// The photo behind the overlay's merged display, from pictures of every depth.
#include <gtest/gtest.h>

#include <cstdint>

#include "picture/winbmp.h"
#include "views/merged_photo.h"

namespace {

// A 24-bit picture (what a project without stored photo bytes leaves) and
// its 32-bit twin scale to the same pixels, small and large.
TEST(ScaledPhoto, TwentyFourBitPhotosScaleLikeTheirThirtyTwoBitTwins) {
    for (int side : {8, 40}) {
        CWinBmp deep, flat;
        deep.Create(side, side, 32, false);
        flat.Create(side, side, 24, false);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const uint8_t r = uint8_t(x * 6), g = uint8_t(y * 5), b = uint8_t(x + y);
                deep.SetPixel(x, y, CPixel32(r, g, b, 255));
                uint8_t* row = flat.GetLineArray()[y];
                row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
            }
        views::ScaledPhoto a, b;
        ASSERT_TRUE(a.prepare(&deep, 99, 99));
        ASSERT_TRUE(b.prepare(&flat, 99, 99));
        ASSERT_EQ(a.width(), b.width());
        ASSERT_EQ(a.height(), b.height());
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << side << " " << x << "," << y;
    }
}

}  // namespace

namespace {

// The scaled copy is kept while the photo's pixels stay, and made anew
// when any one of them changes in place: in each of the fingerprint's
// lanes, in a row's last bytes short of its 32-byte steps, at the first
// and the last pixel, and when two pixels trade places.
TEST(ScaledPhoto, AnyChangedPixelScalesAnew) {
    const int w = 11, h = 7;  // rows of 44 bytes: one step of 32 and 12 more
    auto photoOf = [&] {
        CWinBmp p;
        p.Create(w, h, 32, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.SetPixel(x, y, CPixel32(uint8_t(x * 20), uint8_t(y * 30), uint8_t(x + y), 255));
        return p;
    };
    struct Change {
        int x, y;   // the pixel changed, or
        int x2, y2; // with x2 >= 0 the pixels swapped
    } changes[] = {{0, 0, -1, 0}, {3, 0, -1, 0}, {7, 2, -1, 0}, {8, 3, -1, 0}, {10, 4, -1, 0},
                   {10, 6, -1, 0}, {1, 1, 2, 1}, {0, 0, 0, 5}, {9, 2, 9, 3}};
    for (const Change& c : changes) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.x2 << "," << c.y2);
        CWinBmp photo = photoOf();
        views::ScaledPhoto scaled;
        ASSERT_TRUE(scaled.prepare(&photo, 40, 30));
        const uint64_t first = scaled.generation();
        ASSERT_TRUE(scaled.prepare(&photo, 40, 30));
        EXPECT_EQ(scaled.generation(), first);  // nothing changed: kept
        if (c.x2 >= 0) {
            const CPixel32 a = photo.GetPixel(c.x, c.y);
            photo.SetPixel(c.x, c.y, photo.GetPixel(c.x2, c.y2));
            photo.SetPixel(c.x2, c.y2, a);
        } else {
            const CPixel32 p = photo.GetPixel(c.x, c.y);
            photo.SetPixel(c.x, c.y, CPixel32(p.GetR(), p.GetG(), uint8_t(p.GetB() ^ 1), 255));
        }
        ASSERT_TRUE(scaled.prepare(&photo, 40, 30));
        EXPECT_EQ(scaled.generation(), first + 1);
        // What it shows is the changed photo's resize.
        views::ScaledPhoto fresh;
        ASSERT_TRUE(fresh.prepare(&photo, 40, 30));
        for (int y = 0; y < scaled.height(); ++y)
            for (int x = 0; x < scaled.width(); ++x) ASSERT_EQ(scaled.pixel(x, y), fresh.pixel(x, y)) << x << "," << y;
    }
}

}  // namespace
