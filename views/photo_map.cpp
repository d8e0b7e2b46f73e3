/*
 * Maps the client pixels of a photo pane to photo pixels through a zoom and an offset, and draws
 * the photo through that map. Client column x shows photo column floor((x - trunc(offsetX)) /
 * zoom), and rows work the same way. fit, zoomAboutCentre, resize, zoomIn and zoomOut each change
 * the zoom and offsets together; all but fit refuse a zoom that is not finite or lies outside
 * kMinZoom..kMaxZoom. DrawPhoto samples the 32-bit bitmap at each visible client pixel and copies
 * the result to the device context.
 */
#include "views/photo_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "picture/winbmp.h"
#include "views/client_pixels.h"

namespace views {
namespace {

bool inRange(double z) { return std::isfinite(z) && z >= PhotoMap::kMinZoom && z <= PhotoMap::kMaxZoom; }

}  // namespace

void PhotoMap::fit(int W, int H, int w, int h) {
    if (w <= 8 || h <= 8 || W <= 0 || H <= 0) return;
    // Picks the largest zoom that fits the whole photo, centred: W 800, H 600 and w and h 400 give
    // zoom 1.5, offsetX 100 and offsetY 0. Photos of 8 pixels or less on a side leave the map as
    // it was.
    zoom = std::min(double(W) / w, double(H) / h);
    offsetX = (W - std::trunc(w * zoom)) / 2;
    offsetY = (H - std::trunc(h * zoom)) / 2;
}

bool PhotoMap::zoomAboutCentre(double f, int W, int H) {
    if (!inRange(zoom * f)) return false;
    const int cx = W / 2, cy = H / 2;
    zoom *= f;
    // Keeps the photo point under the client centre in place: zoom 1, offsetX 100, cx 400 and f 2
    // give offsetX -200, and client column 400 still shows photo column 300.
    offsetX = f * (offsetX - cx) + cx;
    offsetY = f * (offsetY - cy) + cy;
    return true;
}

void PhotoMap::resize(int from, int to) {
    // A hidden pane (height 0) keeps its placement for when it shows again.
    if (from <= 0 || to <= 0) return;
    // Zoom and offsets scale by the same ratio, so the picture keeps its place relative to the
    // pane's new size.
    const double r = double(to) / from;
    if (!inRange(zoom * r)) return;
    zoom *= r;
    offsetX *= r;
    offsetY *= r;
}

bool PhotoMap::zoomIn(CPoint a, CPoint b, int cw, int ch) {
    double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const double w = std::abs(b.x - a.x), h = std::abs(b.y - a.y);
    if ((w == 0 && h == 0) || cw <= 0 || ch <= 0) return false;
    double s;
    // The wider side of the dragged rectangle sets the scale, and the other side is centred by
    // moving its edge back by half the extra span. For example, cw 800, ch 600 and a 200 by 100
    // rectangle give s 4 and move top up by 25.
    if (h < w) {
        s = cw / w;
        top -= (double(ch) / cw * w - h) / 2;
    } else {
        s = ch / h;
        left -= (double(cw) / ch * h - w) / 2;
    }
    if (!inRange(zoom * s)) return false;
    zoom *= s;
    // The centred rectangle's top-left corner becomes the client's top-left.
    offsetX = s * (offsetX - left);
    offsetY = s * (offsetY - top);
    return true;
}

bool PhotoMap::zoomOut(CPoint a, CPoint b, int cw, int ch) {
    const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const double w = std::abs(b.x - a.x), h = std::abs(b.y - a.y);
    if (w == 0 || h == 0 || cw <= 0 || ch <= 0) return false;
    double z, ex = 0, ey = 0;
    if (h < w) {
        // Shrinks the current view into the rectangle: zoom 2, w 200 and cw 800 give zoom 0.5, and
        // ex or ey centre the other side as zoomIn does.
        z = w * zoom / cw;
        ey = (h / w * cw - ch) / 2;
    } else {
        z = h * zoom / ch;
        ex = (ch * w / h - cw) / 2;
    }
    if (!inRange(z)) return false;
    // These lines use the old zoom, so zoom is assigned last.
    offsetX = z * (offsetX + ex) / zoom + left;
    offsetY = z * (offsetY + ey) / zoom + top;
    zoom = z;
    return true;
}

// Using floor rather than truncation puts client columns just left of the photo at -1 instead of
// 0, so they are not drawn.
int PhotoMap::sourceColumn(int x) const { return int(std::floor((x - std::trunc(offsetX)) / zoom)); }
int PhotoMap::sourceRow(int y) const { return int(std::floor((y - std::trunc(offsetY)) / zoom)); }

void DrawPhoto(CDC& dc, const CRect& client, const CWinBmp& bmp, const PhotoMap& map, CRect* covered) {
    if (covered) covered->SetRectEmpty();
    const int w = bmp.GetWidth(), h = bmp.GetHeight();
    // Photos of 8 pixels or less on a side, bitmaps that are not 32 bits per pixel and empty
    // clients draw nothing and leave covered empty.
    if (w <= 8 || h <= 8 || bmp.GetBitsPerPixel() != 32 || client.IsRectEmpty()) return;
    dc.SetStretchBltMode(COLORONCOLOR);
    // The client columns and rows that show the picture.
    CRect clip;
    dc.GetClipBox(&clip);
    clip = CRect(std::max(clip.left, client.left), std::max(clip.top, client.top), std::min(clip.right, client.right),
                 std::min(clip.bottom, client.bottom));
    // With a positive zoom, sourceColumn rises with x, so the columns inside the photo form one
    // run, and the scan stops at the first column past it.
    std::vector<int> cols;
    int x0 = -1;
    for (int x = clip.left; x < clip.right; ++x) {
        const int sx = map.sourceColumn(x);
        if (sx < 0 || sx >= w) {
            if (x0 >= 0) break;
            continue;
        }
        if (x0 < 0) x0 = x;
        cols.push_back(sx);
    }
    int y0 = -1, y1 = -1;
    for (int y = clip.top; y < clip.bottom; ++y) {
        const int sy = map.sourceRow(y);
        if (sy < 0 || sy >= h) {
            if (y0 >= 0) break;
            continue;
        }
        if (y0 < 0) y0 = y;
        y1 = y + 1;
    }
    if (cols.empty() || y0 < 0) return;
    const int n = int(cols.size());
    // Every element is written below: no zeroing first.
    std::unique_ptr<uint32_t[]> part(new uint32_t[size_t(n) * size_t(y1 - y0)]);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(bmp.GetLine(map.sourceRow(y)));
        uint32_t* out = part.get() + size_t(y - y0) * size_t(n);
        // Each output row samples one photo row through cols, and the top byte of every pixel is
        // cleared.
        for (int i = 0; i < n; ++i) out[i] = src[cols[i]] & 0xFFFFFFu;
    }
    // part is n pixels wide with stride n, so it lands on client columns x0 to x0+n-1 and rows y0
    // to y1-1, the rectangle reported in covered.
    CopyRows(dc, x0, y0, {part.get(), n, y1 - y0, n});
    if (covered) *covered = CRect(x0, y0, x0 + n, y1);
}

}  // namespace views
