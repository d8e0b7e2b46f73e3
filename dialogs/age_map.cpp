#include "dialogs/age_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "document/tempfolders.h"
#include "foundation/build_watch.h"
#include "dialogs/texture_morph.h"
#include "framework/resources.h"
#include "framework/system.h"
#include "model/brush.h"
#include "model/featuretables.h"
#include "picture/anypicdecoder.h"
#include "picture/picfilter.h"
#include "picture/textexception.h"
#include "picture/winbmp.h"
#include "seams/app.h"

namespace morph {

namespace {

// A serial of the grid beyond this is no node of any sane table.
constexpr int kMaxSerial = 4096;

// Barycentric weights of (x, y) in the triangle a, b, c; false when the
// triangle is flat.
struct Barycentric {
    vector2<double> a;
    double m00 = 0, m01 = 0, m10 = 0, m11 = 0;
    bool set(const vector2<double>& p0, const vector2<double>& p1, const vector2<double>& p2) {
        a = p0;
        const double e1x = p1.x - p0.x, e1y = p1.y - p0.y, e2x = p2.x - p0.x, e2y = p2.y - p0.y;
        const double det = e1x * e2y - e2x * e1y;
        if (det == 0) return false;
        m00 = e2y / det;
        m01 = -e2x / det;
        m10 = -e1y / det;
        m11 = e1x / det;
        return true;
    }
    vector3<double> at(double x, double y) const {
        const double dx = x - a.x, dy = y - a.y;
        const double u = m00 * dx + m01 * dy, v = m10 * dx + m11 * dy;
        return {1 - u - v, u, v};
    }
};

// Rounds v to the nearest texel: false when that lies below 0 or at n and
// beyond.
bool texelOf(double v, int n, int& out) {
    // floor(r) lies in 0 .. n - 1 exactly when r does in [0, n), and there
    // it is r truncated.
    const double r = v + 0.5;
    if (!(r >= 0 && r < n)) return false;
    out = int(r);
    return true;
}

Colour pictureMean(const CWinBmp& bmp) {
    long long sum[3] = {0, 0, 0};
    const int w = bmp.GetWidth(), h = bmp.GetHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const CPixel32 p = bmp.GetPixel(x, y);
            sum[0] += p.GetR();
            sum[1] += p.GetG();
            sum[2] += p.GetB();
        }
    const long long n = (long long)w * h;
    Colour m = {0, 0, 0};
    if (n > 0)
        for (int c = 0; c < 3; ++c) m[c] = int(sum[c] / n);
    return m;
}

// A texel's blue, green, red and whether it counts (alpha nonzero; else all
// zero) in the four 16-bit lanes of a number, blue lowest. Sums of up to
// 7 x 7 such lanes stay below 2^16, so lanes add (and a row leaving the
// window subtracts) as whole numbers without carrying into each other.
inline uint64_t countedLanes(CPixel32 p) {
    uint32_t v;
    std::memcpy(&v, &p, 4);
    if ((v >> 24) == 0) return 0;
    uint64_t x = (v & 0x00FFFFFFu) | 0x01000000u;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2")
// Eight texels' colour bytes and counted byte (zero where alpha is zero),
// as countedLanes before its spread into lanes.
__attribute__((target("avx2"))) inline __m256i countedAvx2(const CPixel32* p) {
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u)), one = _mm256_set1_epi32(0x01000000),
                  colour = _mm256_set1_epi32(0x00FFFFFF), zero = _mm256_setzero_si256();
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i none = _mm256_cmpeq_epi32(_mm256_and_si256(v, alpha), zero);
    return _mm256_andnot_si256(none, _mm256_or_si256(_mm256_and_si256(v, colour), one));
}

// sums[x] += lanes of row in - lanes of row out (out may be null), eight
// texels at a time; the rest left to the caller. Returns how many were done.
__attribute__((target("avx2"))) int slideLanesAvx2(uint64_t* sums, const CPixel32* in, const CPixel32* out, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i a = countedAvx2(in + x);
        __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a));
        __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1));
        if (out) {
            const __m256i b = countedAvx2(out + x);
            lo = _mm256_sub_epi16(lo, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
            hi = _mm256_sub_epi16(hi, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
        }
        __m256i* s = reinterpret_cast<__m256i*>(sums + x);
        _mm256_storeu_si256(s, _mm256_add_epi16(_mm256_loadu_si256(s), lo));
        _mm256_storeu_si256(s + 1, _mm256_add_epi16(_mm256_loadu_si256(s + 1), hi));
    }
    return x;
}
#pragma GCC pop_options
#define BRIVANTA_FILL_AVX2 1
#endif

// FillHoles row by row: Row(y) for y = 0, 1, ... in turn fills row y;
// optionally marking the texels it left empty (also those of the outer
// band it does not visit).
class FillRows {
public:
    FillRows(CWinBmp& bmp, std::vector<char>* left) : bmp_(bmp), left_(left) {
        w_ = bmp.GetWidth(), h_ = bmp.GetHeight();
        usable_ = bmp.GetBitsPerPixel() == 32 && w_ > 0 && h_ > 0;
        if (!usable_) return;
        if (left) left->assign(size_t(w_) * h_, 0);
    }
    int rows() const { return usable_ ? h_ : 0; }
    int unfilled() const { return unfilled_; }
    // Filled texels keep alpha 0 and only texels with alpha count, so what
    // a texel takes does not depend on the order of the fills: the sums
    // over each column's seven rows around the row are kept and slid down
    // with the rows, and a hole adds those of its seven columns.
    void Row(int y) {
        const int w = w_, h = h_;
        const bool rowInside = y >= kHalf && y <= h - 1 - kHalf;
        CPixel32* row = reinterpret_cast<CPixel32*>(bmp_.GetLine(y));
        for (int x = nextHole(row, 0); x < w; x = nextHole(row, x + 1)) {
            if (!rowInside || x < kHalf || x > w - 1 - kHalf) {
                if (left_) (*left_)[size_t(y) * w + x] = 1;
                continue;
            }
            centreOn(y);
            const uint64_t* c = &columns_[size_t(x) - kHalf];
            const uint64_t s = c[0] + c[1] + c[2] + c[3] + c[4] + c[5] + c[6];
            const uint32_t n = uint32_t(s >> 48);
            if (n == 0) {
                ++unfilled_;
                if (left_) (*left_)[size_t(y) * w + x] = 1;
                continue;
            }
            row[x] = CPixel32(quotient(uint32_t(s >> 32) & 0xFFFF, n), quotient(uint32_t(s >> 16) & 0xFFFF, n),
                              quotient(uint32_t(s) & 0xFFFF, n), 0);
        }
    }

private:
    static constexpr int kHalf = 3;
    // The first texel from x on with alpha 0; w when none.
    int nextHole(const CPixel32* row, int x) const {
        const int w = w_;
#if defined(__x86_64__)
        const __m128i alpha = _mm_set1_epi32(int(0xFF000000u)), zero = _mm_setzero_si128();
        for (; x + 4 <= w; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const int m = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), zero)));
            if (m) return x + __builtin_ctz(unsigned(m));
        }
#endif
        for (; x < w; ++x)
            if (row[x].GetA() == 0) return x;
        return w;
    }
    // a / n for a below 2^14 and n of 1 to 49, by a multiply: 2^32 / n
    // rounded up is off by less than n / 2^32, too little to reach the
    // next whole number.
    static uint8_t quotient(uint32_t a, uint32_t n) {
        static const std::array<uint64_t, 50> inverse = [] {
            std::array<uint64_t, 50> t{};
            for (uint64_t k = 1; k < t.size(); ++k) t[k] = ((uint64_t(1) << 32) + k - 1) / k;
            return t;
        }();
        return uint8_t((a * inverse[n]) >> 32);
    }
    // The lanes of row r added to the column sums, those of row out (when
    // not negative) taken away.
    void slide(int r, int out) {
        uint64_t* sums = columns_.data();
        const CPixel32* in = reinterpret_cast<const CPixel32*>(bmp_.GetLine(r));
        const CPixel32* gone = out >= 0 ? reinterpret_cast<const CPixel32*>(bmp_.GetLine(out)) : nullptr;
        int x = 0;
#if defined(BRIVANTA_FILL_AVX2)
        static const bool wide = __builtin_cpu_supports("avx2");
        if (wide) x = slideLanesAvx2(sums, in, gone, w_);
#endif
        for (; x < w_; ++x) sums[x] += countedLanes(in[x]) - (gone ? countedLanes(gone[x]) : 0);
    }
    // The column sums over rows y - 3 .. y + 3 (inside the picture).
    void centreOn(int y) {
        if (centre_ == y) return;
        if (centre_ >= 0 && y > centre_ && y - centre_ <= kHalf) {
            for (int r = centre_ + 1; r <= y; ++r) slide(r + kHalf, r - kHalf - 1);
        } else {
            columns_.assign(size_t(w_), 0);
            for (int r = y - kHalf; r <= y + kHalf; ++r) slide(r, -1);
        }
        centre_ = y;
    }

    CWinBmp& bmp_;
    std::vector<char>* left_;
    int w_ = 0, h_ = 0;
    bool usable_ = false;
    int unfilled_ = 0;
    int centre_ = -1;  // the row the column sums are centred on; -1: none
    std::vector<uint64_t> columns_;
};

int fillHoles(CWinBmp& bmp, std::vector<char>* left) {
    FillRows fill(bmp, left);
    for (int y = 0; y < fill.rows(); ++y) fill.Row(y);
    return fill.unfilled();
}

}  // namespace

bool SurfaceTriangle(const head3& h, const generalpoint3& p, Index<triangle>& t, vector3<double>& bary) {
    if (p.isRubber()) {
        const extrapoint& e = h.extrapoints[p.extra];
        if (e.tri == -1) return false;
        t = e.tri;
        bary = e.local;
        return true;
    }
    if (!p.isFixed()) return false;
    const vertex& v = h.vertices[p.vtx];
    const int node = v.triangles.first();
    if (node == -1) return false;
    t = v.triangles[node];
    const triangle& tr = h.triangles[t];
    bary = {tr.a == p.vtx ? 1.0 : 0.0, tr.b == p.vtx ? 1.0 : 0.0, tr.c == p.vtx ? 1.0 : 0.0};
    return true;
}

bool PointTexel(head3& h, const generalpoint3& p, int& x, int& y) {
    if (!h.texture) return false;
    Index<triangle> t = -1;
    vector3<double> b;
    h.set_actual();
    if (!SurfaceTriangle(h, p, t, b)) return false;
    Coord3DToTextureCoord(*h.texture, t, b, x, y);
    return true;
}

bool DecodePicture(std::span<const unsigned char> bytes, CWinBmp& out) {
    if (bytes.empty()) return false;
    try {
        CWinBmp decoded;
        CAnyPicDecoder decoder;
        decoder.MakeBmpFromMemory(bytes.data(), int(bytes.size()), &decoded, 32);
        if (decoded.GetBitsPerPixel() != 32 || decoded.GetWidth() <= 0 || decoded.GetHeight() <= 0) return false;
        out = decoded;
        return true;
    } catch (const CTextException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::span<const unsigned char> AgePictureBytes() { return brv::ResourceBytes("BACKGROUNDS", 278); }

std::vector<AgeNode> AgeGridNodes(head3& h, int w, int hh, int picW, int picH, int group) {
    std::vector<AgeNode> nodes;
    if (w <= 0 || hh <= 0 || picW <= 0 || picH <= 0) return nodes;
    CString code;
    int serial = 0, x = 0, y = 0;
    for (int n = 0; GetAgePointInfo(n, &code, &serial, &x, &y); ++n) {
        if (serial < 1 || serial > kMaxSerial) continue;
        if (size_t(serial) > nodes.size()) nodes.resize(size_t(serial));
        AgeNode& a = nodes[size_t(serial) - 1];
        a.name = code;
        a.serial = serial;
        a.sx = a.tx = int((long long)x * w / picW);
        a.sy = a.ty = int((long long)y * hh / picH);
    }
    const bool layout = !svc::app().state().pictureEditor;
    for (int n = 0; GetFeaturePointInfo(n, &code); ++n) {
        if (!GoodInfoCode(group, code)) continue;
        const Index<featurepoint3> f = h.getFeaturepoint(code.GetString(), false);
        if (f == -1) continue;
        int tx = 0, ty = 0;
        if (!PointTexel(h, h.featurepoints[f], tx, ty)) continue;
        // In wide arithmetic: a texel far off the texture must fall out, not wrap.
        const long long row = layout ? (long long)hh - 2LL * ty : (long long)ty;
        if (tx < 0 || tx >= w || row < 0 || row >= hh) continue;
        ty = int(row);
        for (AgeNode& a : nodes)
            if (a.serial != 0 && a.name == code) {
                a.tx = tx;
                a.ty = ty;
            }
    }
    return nodes;
}

std::vector<std::array<int, 3>> AgeGridTriangles(const std::vector<AgeNode>& nodes) {
    std::vector<std::array<int, 3>> out;
    int serial = 0, s[3] = {0, 0, 0};
    for (int n = 0; GetAgeTriInfo(n, &serial, &s[0], &s[1], &s[2]); ++n) {
        bool usable = true;
        for (int k = 0; k < 3; ++k)
            usable = usable && s[k] >= 1 && size_t(s[k]) <= nodes.size() && nodes[size_t(s[k]) - 1].serial != 0;
        if (usable) out.push_back({s[0] - 1, s[1] - 1, s[2] - 1});
    }
    return out;
}

namespace {

// Containment as InsidePolygon decides it (inside or within its edge band);
// only texels near a side need its test: the distances to the sides' lines
// settle the others.
constexpr double kSure = 1e-6, kBand = 0.1;

// A texel of the warp: its source column, its target texel and its colour.
struct WarpWrite {
    int x, tx, ty;
    CPixel32 p;
};

// Where a span's writes go: straight into the lines of the map, or (lines
// null) into a list, to be put in order with another triangle's.
struct WarpSink {
    CPixel32** lines;
    std::vector<WarpWrite>* found;
    void put(int x, int tx, int ty, CPixel32 p) const {
        if (lines)
            lines[ty][tx] = p;
        else
            found->push_back({x, tx, ty, p});
    }
};

// One triangle on one row: u = m00 (x - ax) + uy and v = m10 (x - ax) + vy
// are its barycentric weights at column x, h0 .. h2 its corners' heights over
// the opposite sides, t0 .. t2 its targets, src its source corners.
struct WarpSpan {
    double ax, m00, m10, uy, vy, h0, h1, h2;
    vector2<double> t0, t1, t2;
    const vector2<double>* src;
    int y, w, h;
};

// The writes of columns xa .. xb, left to right.
void warpSpanPlain(const WarpSpan& s, int xa, int xb, const CPixel32* source, const WarpSink& out) {
    for (int x = xa; x <= xb; ++x) {
        const double dx = x - s.ax;
        const double u = s.m00 * dx + s.uy, v = s.m10 * dx + s.vy, bw = 1 - u - v;
        const double nearest = std::min({bw * s.h0, u * s.h1, v * s.h2});
        if (nearest < -(kBand + kSure)) continue;
        if (nearest < kSure && !InsidePolygon(x, s.y, s.src, 3)) continue;
        int tx, ty;
        if (!texelOf(bw * s.t0.x + u * s.t1.x + v * s.t2.x, s.w, tx) ||
            !texelOf(bw * s.t0.y + u * s.t1.y + v * s.t2.y, s.h, ty))
            continue;
        CPixel32 p = source[x];
        p.SetA(255);
        out.put(x, tx, ty, p);
    }
}

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define BRIVANTA_WARP_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {

// warpSpanPlain four columns at a time, lane by lane its very operations (no
// fused multiply-add: the target leaves it out); only the lanes near a side
// take the containment test, one by one.
void warpSpanWide(const WarpSpan& s, int xa, int xb, const CPixel32* source, const WarpSink& out) {
    const __m256d ax = _mm256_set1_pd(s.ax), m00 = _mm256_set1_pd(s.m00), m10 = _mm256_set1_pd(s.m10),
                  uy = _mm256_set1_pd(s.uy), vy = _mm256_set1_pd(s.vy), h0 = _mm256_set1_pd(s.h0),
                  h1 = _mm256_set1_pd(s.h1), h2 = _mm256_set1_pd(s.h2);
    const __m256d t0x = _mm256_set1_pd(s.t0.x), t1x = _mm256_set1_pd(s.t1.x), t2x = _mm256_set1_pd(s.t2.x),
                  t0y = _mm256_set1_pd(s.t0.y), t1y = _mm256_set1_pd(s.t1.y), t2y = _mm256_set1_pd(s.t2.y);
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd(),
                  four = _mm256_set1_pd(4.0), outside = _mm256_set1_pd(-(kBand + kSure)),
                  sure = _mm256_set1_pd(kSure), W = _mm256_set1_pd(double(s.w)), H = _mm256_set1_pd(double(s.h));
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    alignas(16) int txs[4], tys[4];
    // (Whole numbers: adding four gives each lane's column exactly.)
    __m256d X = _mm256_setr_pd(xa, xa + 1.0, xa + 2.0, xa + 3.0);
    for (int x = xa; x <= xb; x += 4, X = _mm256_add_pd(X, four)) {
        const int lanes = xb - x >= 3 ? 15 : (1 << (xb - x + 1)) - 1;
        const __m256d dx = _mm256_sub_pd(X, ax);
        const __m256d u = _mm256_add_pd(_mm256_mul_pd(m00, dx), uy), v = _mm256_add_pd(_mm256_mul_pd(m10, dx), vy);
        const __m256d bw = _mm256_sub_pd(_mm256_sub_pd(one, u), v);
        // std::min of a list: a later value replaces the one kept only when
        // below it.
        const __m256d nearest =
            _mm256_min_pd(_mm256_mul_pd(v, h2), _mm256_min_pd(_mm256_mul_pd(u, h1), _mm256_mul_pd(bw, h0)));
        int keep = lanes & _mm256_movemask_pd(_mm256_cmp_pd(nearest, outside, _CMP_NLT_UQ));
        if (!keep) continue;
        const __m256d rx = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(bw, t0x), _mm256_mul_pd(u, t1x)), _mm256_mul_pd(v, t2x)), half);
        const __m256d ry = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(bw, t0y), _mm256_mul_pd(u, t1y)), _mm256_mul_pd(v, t2y)), half);
        const __m256d inX = _mm256_and_pd(_mm256_cmp_pd(rx, zero, _CMP_GE_OQ), _mm256_cmp_pd(rx, W, _CMP_LT_OQ));
        const __m256d inY = _mm256_and_pd(_mm256_cmp_pd(ry, zero, _CMP_GE_OQ), _mm256_cmp_pd(ry, H, _CMP_LT_OQ));
        keep &= _mm256_movemask_pd(_mm256_and_pd(inX, inY));
        for (int near = keep & _mm256_movemask_pd(_mm256_cmp_pd(nearest, sure, _CMP_LT_OQ)); near; near &= near - 1) {
            const int k = __builtin_ctz(unsigned(near));
            if (!InsidePolygon(x + k, s.y, s.src, 3)) keep &= ~(1 << k);
        }
        if (!keep) continue;
        // In range, so the truncations are the floors texelOf takes.
        _mm_store_si128(reinterpret_cast<__m128i*>(txs), _mm256_cvttpd_epi32(rx));
        _mm_store_si128(reinterpret_cast<__m128i*>(tys), _mm256_cvttpd_epi32(ry));
        if (keep == 15 && out.lines) {
            // The common case: four texels whole, written as they are.
            alignas(16) CPixel32 p[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(p),
                            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x)), opaque));
            for (int k = 0; k < 4; ++k) out.lines[tys[k]][txs[k]] = p[k];
            continue;
        }
        for (; keep; keep &= keep - 1) {
            const int k = __builtin_ctz(unsigned(keep));
            CPixel32 p = source[x + k];
            p.SetA(255);
            out.put(x + k, txs[k], tys[k], p);
        }
    }
}

}  // namespace
#pragma GCC pop_options
#endif

void MeshWarp(const CWinBmp& picture, const std::vector<AgeNode>& nodes,
              const std::vector<std::array<int, 3>>& triangles, CWinBmp& out) {
    if (picture.GetBitsPerPixel() != 32) {
        out.Create(picture.GetWidth(), picture.GetHeight(), 32, false);
        return;
    }
    MeshWarp(
        picture.GetWidth(), picture.GetHeight(),
        [&picture](int y) { return reinterpret_cast<const CPixel32*>(picture.GetLine(y)); }, nodes, triangles, out);
}

namespace {

// The forward warp row by row: Row(y, source) for y = 0, 1, ... in turn
// writes the texels of source row y.
class WarpRows {
public:
    WarpRows(int w, int h, const std::vector<AgeNode>& nodes, const std::vector<std::array<int, 3>>& triangles,
             CWinBmp& out)
        : w_(w), h_(h), out_(out) {
        out.Create(w, h, 32, false);
        for (const auto& t : triangles) {
            Tri q;
            for (int k = 0; k < 3; ++k) {
                const AgeNode& a = nodes[size_t(t[k])];
                q.src[k] = {double(a.sx), double(a.sy)};
                q.dst[k] = {double(a.tx), double(a.ty)};
            }
            if (!q.bary.set(q.src[0], q.src[1], q.src[2])) continue;
            const double twiceArea = std::fabs((q.src[1].x - q.src[0].x) * (q.src[2].y - q.src[0].y) -
                                               (q.src[2].x - q.src[0].x) * (q.src[1].y - q.src[0].y));
            for (int k = 0; k < 3; ++k)
                q.height[k] = twiceArea / (q.src[(k + 1) % 3] - q.src[(k + 2) % 3]).length();
            // The texels the containment test can accept (its edge band is 0.1).
            q.x0 = int(std::floor(std::min({q.src[0].x, q.src[1].x, q.src[2].x}))) - 1;
            q.x1 = int(std::ceil(std::max({q.src[0].x, q.src[1].x, q.src[2].x}))) + 1;
            q.y0 = int(std::floor(std::min({q.src[0].y, q.src[1].y, q.src[2].y}))) - 1;
            q.y1 = int(std::ceil(std::max({q.src[0].y, q.src[1].y, q.src[2].y}))) + 1;
            tris_.push_back(q);
        }
        // The triangles of each row, in their order.
        rows_.resize(size_t(std::max(h, 0)));
        for (size_t n = 0; n < tris_.size(); ++n)
            for (int y = std::max(tris_[n].y0, 0); y <= std::min(tris_[n].y1, h - 1); ++y)
                rows_[size_t(y)].push_back(int(n));
    }
    int rows() const { return h_; }

    // Each triangle's texels of a row are found over its own span; the
    // writes of the row go in the order of a scan of the row that tries the
    // triangles in turn at each texel (a later write to the same place
    // wins). Where one triangle's span alone covers the columns, its writes
    // go straight in; where spans overlap (a band along a shared side), the
    // triangles' writes there are put in that order first.
    void Row(int y, const CPixel32* source) {
        const int w = w_, h = h_;
        spans_.clear();
        for (int n : rows_[size_t(y)]) {
            const Tri& q = tris_[size_t(n)];
            int xa = std::max(q.x0, 0), xb = std::min(q.x1, w - 1);
            if (xa > xb) continue;
            // The distance to each side's line changes by a fixed step a
            // texel: the texels where it is below the band less a margin
            // fail the test below, and are not tried. A side that runs
            // nearly along the row narrows nothing.
            {
                const vector3<double> b = q.bary.at(xa, y), b1 = q.bary.at(xa + 1, y);
                const double at[3] = {b.x * q.height[0], b.y * q.height[1], b.z * q.height[2]};
                const double step[3] = {(b1.x - b.x) * q.height[0], (b1.y - b.y) * q.height[1],
                                        (b1.z - b.z) * q.height[2]};
                double lo = xa, hi = xb;
                for (int k = 0; k < 3; ++k) {
                    if (std::fabs(step[k]) < 1e-3) continue;
                    const double root = xa + (-(kBand + kSure) - at[k]) / step[k];
                    if (step[k] > 0)
                        lo = std::max(lo, std::floor(root) - 2);
                    else
                        hi = std::min(hi, std::ceil(root) + 2);
                }
                if (lo > hi) continue;
                xa = int(lo), xb = int(hi);
            }
            // Bary.at(x, y) with the row's terms taken once: the same
            // products and sums, texel by texel.
            const Barycentric& B = q.bary;
            const double dy = y - B.a.y;
            spans_.push_back({xa, xb,
                              WarpSpan{B.a.x, B.m00, B.m10, B.m01 * dy, B.m11 * dy, q.height[0], q.height[1],
                                       q.height[2], q.dst[0], q.dst[1], q.dst[2], q.src, y, w, h}});
        }
        // The columns where the set of spans changes, left to right.
        cuts_.clear();
        for (const Span& s : spans_) {
            cuts_.push_back(s.xa);
            cuts_.push_back(s.xb + 1);
        }
        std::sort(cuts_.begin(), cuts_.end());
        cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
        CPixel32** lines = reinterpret_cast<CPixel32**>(out_.GetLineArray());
        for (size_t c = 0; c + 1 < cuts_.size(); ++c) {
            const int xa = cuts_[c], xb = cuts_[c + 1] - 1;
            // The spans over these columns, in the triangles' order.
            over_.clear();
            for (size_t k = 0; k < spans_.size(); ++k)
                if (spans_[k].xa <= xa && spans_[k].xb >= xb) over_.push_back(k);
            if (over_.size() == 1) {
                warpSpan(spans_[over_[0]].span, xa, xb, source, WarpSink{lines, nullptr});
                continue;
            }
            if (over_.empty()) continue;
            found_.clear();
            blocks_.clear();
            for (size_t k : over_) {
                const size_t begin = found_.size();
                warpSpan(spans_[k].span, xa, xb, source, WarpSink{nullptr, &found_});
                if (found_.size() > begin) blocks_.push_back({begin, found_.size()});
            }
            // Column by column, the triangles in turn: each block's writes
            // go left to right, one at most a column.
            for (int x = xa; x <= xb; ++x)
                for (Block& b : blocks_)
                    if (b.begin < b.end && found_[b.begin].x == x) {
                        const WarpWrite& f = found_[b.begin++];
                        lines[f.ty][f.tx] = f.p;
                    }
        }
    }

private:
    struct Tri {
        vector2<double> src[3], dst[3];
        Barycentric bary;
        double height[3];  // of each corner over the opposite side
        int x0, x1, y0, y1;
    };
    // A triangle's columns on the row, narrowed.
    struct Span {
        int xa, xb;
        WarpSpan span;
    };
    // A triangle's writes of some columns: where they lie in found.
    struct Block {
        size_t begin, end;
    };
    static void warpSpan(const WarpSpan& span, int xa, int xb, const CPixel32* source, const WarpSink& out) {
#if defined(BRIVANTA_WARP_AVX2)
        static const bool wide = __builtin_cpu_supports("avx2");
        if (wide) return warpSpanWide(span, xa, xb, source, out);
#endif
        warpSpanPlain(span, xa, xb, source, out);
    }
    int w_, h_;
    CWinBmp& out_;
    std::vector<Tri> tris_;
    std::vector<std::vector<int>> rows_;
    std::vector<Span> spans_;
    std::vector<int> cuts_;
    std::vector<size_t> over_;
    std::vector<WarpWrite> found_;
    std::vector<Block> blocks_;
};

}  // namespace

void MeshWarp(int w, int h, const std::function<const CPixel32*(int)>& rowOf, const std::vector<AgeNode>& nodes,
              const std::vector<std::array<int, 3>>& triangles, CWinBmp& out) {
    WarpRows warp(w, h, nodes, triangles, out);
    for (int y = 0; y < warp.rows(); ++y) warp.Row(y, rowOf(y));
}

bool TriangleWarp(const CWinBmp& picture, const vector2<double> src[3], const vector2<double> dst[3], CWinBmp& out) {
    const int w = picture.GetWidth(), h = picture.GetHeight();
    const double area = std::fabs((dst[1].x - dst[0].x) * (dst[2].y - dst[0].y) -
                                  (dst[2].x - dst[0].x) * (dst[1].y - dst[0].y)) / 2;
    Barycentric bary;
    if (!(area >= 1) || !bary.set(src[0], src[1], src[2]) || picture.GetBitsPerPixel() != 32) {
        out = picture;
        return false;
    }
    out.Create(w, h, 32, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vector3<double> b = bary.at(x, y);
            int tx, ty;
            if (!texelOf(b.x * dst[0].x + b.y * dst[1].x + b.z * dst[2].x, w, tx) ||
                !texelOf(b.x * dst[0].y + b.y * dst[1].y + b.z * dst[2].y, h, ty))
                continue;
            CPixel32 p = picture.GetPixel(x, y);
            p.SetA(255);
            out.SetPixel(tx, ty, p);
        }
    return true;
}

int FillHoles(CWinBmp& bmp) { return fillHoles(bmp, nullptr); }

namespace {

// The picture of built-in bytes, decoded at its first use and kept: it is
// part of the program, and each opening of the model page would decode it
// again. builtIn false: other bytes (laid over in tests), decoded by the
// caller; picture null: the bytes do not decode.
struct KeptPicture {
    bool builtIn = false;
    const CWinBmp* picture = nullptr;
};

KeptPicture builtInPicture(std::span<const unsigned char> bytes) {
    std::size_t count = 0;
    const brv::EmbeddedResource* all = brv::EmbeddedResources(&count);
    const bool builtIn = bytes.data() && std::any_of(all, all + count, [&](const brv::EmbeddedResource& r) {
        return r.begin == bytes.data() && std::size_t(r.end - r.begin) == bytes.size();
    });
    if (!builtIn) return {};
    static std::mutex guard;
    static std::map<const unsigned char*, std::unique_ptr<CWinBmp>> kept;  // null: no picture
    std::lock_guard<std::mutex> lock(guard);
    auto [at, fresh] = kept.try_emplace(bytes.data());
    if (fresh) {
        auto pic = std::make_unique<CWinBmp>();
        if (DecodePicture(bytes, *pic)) at->second = std::move(pic);
    }
    return {true, at->second.get()};
}

}  // namespace

void KeepAgePicture() { builtInPicture(AgePictureBytes()); }

bool PlanAgeMap(head3& h, int group, std::span<const unsigned char> picture, AgeMapPlan& plan) {
    plan = AgeMapPlan{};
    if (!h.texture || h.texture->width <= 0 || h.texture->height <= 0) return false;
    const int w = h.texture->width, hh = h.texture->height;
    const std::span<const unsigned char> bytes = picture.empty() ? AgePictureBytes() : picture;
    const KeptPicture kept = builtInPicture(bytes);
    if (kept.builtIn) {
        if (!kept.picture) return false;
        plan.picture = kept.picture;
    } else {
        auto own = std::make_shared<CWinBmp>();
        if (!DecodePicture(bytes, *own)) return false;
        plan.own = own;
        plan.picture = own.get();
    }
    plan.width = w;
    plan.height = hh;
    plan.nodes = AgeGridNodes(h, w, hh, plan.picture->GetWidth(), plan.picture->GetHeight(), group);
    return true;
}

// The picture resized row by row as the warp reads it; the map handed
// over at the end: no other picture of the texture's size is made.
struct AgeMapWork::Parts {
    explicit Parts(const AgeMapPlan& p)
        : plan(p),
          resized(*p.picture, p.width, p.height),
          warp(p.width, p.height, p.nodes, AgeGridTriangles(p.nodes), warped) {}
    AgeMapPlan plan;
    CBilinearRows resized;
    CWinBmp warped;
    WarpRows warp;
    std::unique_ptr<FillRows> fill;
    int y = 0;
};

AgeMapWork::AgeMapWork(const AgeMapPlan& plan) {
    if (plan.picture) parts_ = std::make_unique<Parts>(plan);
}

AgeMapWork::~AgeMapWork() = default;

bool AgeMapWork::Step(int rows) {
    if (!parts_) return true;
    Parts& p = *parts_;
    for (int n = 0; n < rows; ++n) {
        if (!p.fill) {
            if (p.y < p.warp.rows()) {
                p.warp.Row(p.y, p.resized.Row(p.y));
                ++p.y;
                continue;
            }
            p.fill = std::make_unique<FillRows>(p.warped, nullptr);
            p.y = 0;
        }
        if (p.y >= p.fill->rows()) return true;
        p.fill->Row(p.y++);
    }
    return p.fill && p.y >= p.fill->rows();
}

void AgeMapWork::Finish(CWinBmp& ageMap) {
    if (!parts_) return;
    while (!Step(1 << 20)) {
    }
    ageMap.Swap(parts_->warped);
    parts_.reset();
    fnd::noteBuilt(fnd::Built::ageMap);
}

void MakeAgeMap(const AgeMapPlan& plan, CWinBmp& ageMap) {
    if (!plan.picture) return;
    AgeMapWork work(plan);
    work.Finish(ageMap);
}

bool BuildAgeMap(head3& h, CWinBmp& ageMap, int group, std::span<const unsigned char> picture) {
    AgeMapPlan plan;
    if (!PlanAgeMap(h, group, picture, plan)) return false;
    MakeAgeMap(plan, ageMap);
    return true;
}

void AgePageTargets(head3& h, vector2<double> target[3]) {
    for (int k = 0; k < 3; ++k) target[k] = {0, 0};
    if (!h.texture) return;
    h.set_actual();
    CString code;
    double weight = 0;
    int slot = 0;
    for (int n = 0; slot < 3 && GetFeaturePointInfo(n, &code, nullptr, &weight); ++n) {
        if (weight != 2.0) continue;
        const Index<featurepoint3> f = h.getFeaturepoint(code.GetString(), false);
        if (f == -1) continue;
        Index<triangle> t = -1;
        vector3<double> b;
        if (!SurfaceTriangle(h, h.featurepoints[f], t, b)) continue;
        int x = 0, y = 0;
        Coord3DToTextureCoord(*h.texture, t, vector3<double>(1.0 / 3, 1.0 / 3, 1.0 / 3), x, y);
        target[slot++] = {double(x), double(y)};
    }
}

std::string AgePageTempFile() { return files::TempFolderPosix() + "/old.jpg"; }

bool BuildAgePageMap(CWinBmp& ageMap, int w, int h, const vector2<double> target[3],
                     std::span<const unsigned char> picture) {
    if (w <= 0 || h <= 0) return false;
    if (picture.empty()) picture = AgePictureBytes();
    if (picture.empty()) return false;
    const std::string path = AgePageTempFile();
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
        if (!f.flush()) {
            f.close();
            std::remove(path.c_str());
            return false;
        }
    }
    CWinBmp pic;
    bool decoded = false;
    try {
        CAnyPicDecoder decoder;
        decoder.MakeBmpFromFile(path.c_str(), &pic, 32);
        decoded = pic.GetBitsPerPixel() == 32 && pic.GetWidth() > 0 && pic.GetHeight() > 0;
    } catch (const CTextException&) {
    } catch (const std::bad_alloc&) {
    }
    std::remove(path.c_str());
    if (!decoded) return false;
    pic.ResizeBilinear(w, h);
    const Colour mean = pictureMean(pic);
    vector2<double> src[3];
    for (int k = 0; k < 3; ++k) src[k] = {kAgePageSource[k][0] * w / 1024, kAgePageSource[k][1] * h / 1024};
    CWinBmp warped;
    if (TriangleWarp(pic, src, target, warped)) {
        std::vector<char> left;
        fillHoles(warped, &left);
        const CPixel32 m{uint8_t(mean[0]), uint8_t(mean[1]), uint8_t(mean[2]), 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (left[size_t(y) * w + x]) warped.SetPixel(x, y, m);
    }
    // Handed over, not copied: a second picture of the texture's size.
    ageMap.Swap(warped);
    return true;
}

void AgeMapOnTexture(const CWinBmp& ageMap, CWinBmp& out) {
    const int w = ageMap.GetWidth(), h = ageMap.GetHeight();
    if (svc::app().state().pictureEditor || ageMap.GetBitsPerPixel() != 32 || w <= 0 || h <= 1) {
        out = ageMap;
        return;
    }
    out.Create(w, h, 32, false);
    auto row = [&](int y) { return ageMap.GetLine(std::clamp(y, 0, h - 1)); };
    for (int r = 0; r < h; ++r) {
        const int at = std::min(r, h / 2 - 1);
        const uint8_t *a = row(h - 2 * at - 1), *b = row(h - 2 * at);
        uint8_t* d = out.GetLine(r);
        for (int i = 0; i < w * 4; ++i) d[i] = uint8_t((a[i] + b[i] + 1) / 2);
    }
}

}  // namespace morph
