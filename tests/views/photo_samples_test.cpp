// A photo view's paint takes the photo pixels the last paint sampled when
// it samples the same pixels at the same places: each paint of a sequence
// shows what a paint that samples anew shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/gdi.h"
#include "picture/winbmp.h"
#include "views/photo_map.h"

namespace {

CWinBmp Photo(int w, int h, int seed) {
    CWinBmp b;
    b.Create(w, h, 32, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, CPixel32(uint8_t(x * 7 + seed), uint8_t(y * 5 + seed), uint8_t((x ^ y) + seed), 0));
    return b;
}

// The client's pixels after DrawPhoto through a clip of the client.
std::vector<uint32_t> Painted(const CWinBmp& photo, const views::PhotoMap& map, const CRect& clip,
                              views::PhotoSamples* kept) {
    const CRect client(0, 0, 90, 70);
    brv::Surface window(client.Width(), client.Height(), 0x123456);
    CDC dc;
    dc.AttachSurface(&window, CPoint(0, 0), clip);
    views::DrawPhoto(dc, client, photo, map, kept);
    std::vector<uint32_t> out;
    for (int y = 0; y < window.Height(); ++y)
        for (int x = 0; x < window.Width(); ++x) out.push_back(window.Pixel(x, y));
    return out;
}

}  // namespace

TEST(PhotoSamples, EachPaintShowsWhatAPaintSamplingAnewShows) {
    CWinBmp photo = Photo(60, 50, 0);
    const CWinBmp other = Photo(60, 50, 99);
    views::PhotoMap map;
    map.fit(90, 70, 60, 50);
    CRect clip(0, 0, 90, 70);
    const CWinBmp* shown = &photo;
    views::PhotoSamples kept;
    struct Step {
        const char* name;
        std::function<void()> change;
        bool shows = true;  // what the paint shows changed
    } steps[] = {
        {"first paint", [] {}},
        {"nothing changed", [] {}, false},
        // A shown pixel changed where it lies.
        {"a shown pixel changed", [&] { photo.SetPixel(30, 25, CPixel32(1, 2, 3, 0)); }},
        {"the corner pixels changed",
         [&] {
             photo.SetPixel(0, 0, CPixel32(9, 9, 9, 0));
             photo.SetPixel(59, 49, CPixel32(8, 8, 8, 0));
         }},
        {"zoomed in", [&] { map.zoomAboutCentre(2.0, 90, 70); }},
        // Outside the part the zoom shows.
        {"a pixel not shown changed", [&] { photo.SetPixel(0, 0, CPixel32(200, 100, 50, 0)); }, false},
        {"panned", [&] { map.pan(7, -5); }},
        {"a smaller clip", [&] { clip = CRect(10, 5, 40, 30); }},
        {"the whole client again", [&] { clip = CRect(0, 0, 90, 70); }},
        {"another photo of the same size", [&] { shown = &other; }},
        {"back", [&] { shown = &photo; }},
        {"zoomed out past the client", [&] { map.zoomAboutCentre(0.25, 90, 70); }},
        {"a pixel changed, zoomed out", [&] { photo.SetPixel(20, 10, CPixel32(0, 255, 0, 0)); }},
    };
    std::vector<uint32_t> last;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        const std::vector<uint32_t> anew = Painted(*shown, map, clip, nullptr);
        EXPECT_EQ(Painted(*shown, map, clip, &kept), anew);
        // Painted twice more: the kept samples again.
        EXPECT_EQ(Painted(*shown, map, clip, &kept), anew);
        EXPECT_EQ(anew != last, s.shows);
        last = anew;
    }
}
