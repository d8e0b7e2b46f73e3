#include "fitting/texture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <queue>
#include <span>
#include <type_traits>
#include <utility>

#include "seams/app.h"
#include "seams/dialogs.h"
#include "fitting/kernel2d.h"
#include "fitting/texture_stages.h"
#include "foundation/random.h"
#include "picture/membmp.h"
#include "picture/picfilter.h"
#include "picture/textexception.h"
#include "model/head.h"
#include "model/octree.h"
#include "seams/views.h"

namespace {

const CPixel32 kClearWhite(255, 255, 255, 0);

bool pureWhite(CPixel32 p) { return p.GetR() == 255 && p.GetG() == 255 && p.GetB() == 255; }
bool isSet(const vector2<double>& c) { return c.x >= 0 && c.y >= 0; }
void step() { svc::progress().Step(0); }
int rnd() { return fnd::nextRandom(); }

void fill(CWinBmp& b, CPixel32 c) {
    for (int y = 0; y < b.GetHeight(); ++y) std::fill_n(reinterpret_cast<CPixel32*>(b.GetLine(y)), b.GetWidth(), c);
}

// Barycentric coordinates of p in the triangle a, b, c (NaN when it is flat).
void barycentric(const vector2<double>& a, const vector2<double>& b, const vector2<double>& c,
                 const vector2<double>& p, double out[3]) {
    double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    double b1 = ((p.x - a.x) * (c.y - a.y) - (c.x - a.x) * (p.y - a.y)) / det;
    double b2 = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / det;
    out[0] = 1 - b1 - b2;
    out[1] = b1;
    out[2] = b2;
}

// The corners of each vertex's triangles, fan by fan and corner by corner
// (the vertex itself among them), and every slot's position, in two plain
// arrays: the passes over the mesh below walk them many times.
struct MeshCorners {
    std::vector<int> begin;  // by vertex slot, one more at the end
    std::vector<int> corners;
    std::vector<vector3<double>> position;  // by vertex slot
    std::span<const int> of(int v) const {
        return std::span<const int>(corners).subspan(size_t(begin[size_t(v)]),
                                                     size_t(begin[size_t(v) + 1] - begin[size_t(v)]));
    }
};

MeshCorners meshCorners(const head3& h, int slots) {
    MeshCorners m;
    m.begin.assign(size_t(slots) + 1, 0);
    m.position.resize(size_t(slots));
    for (int v = 0; v < slots; ++v) m.position[size_t(v)] = h.vertices[v].position;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
        m.begin[size_t(v) + 1] = 3 * h.vertices[v].triangles.count();
    for (int v = 0; v < slots; ++v) m.begin[size_t(v) + 1] += m.begin[size_t(v)];
    m.corners.resize(size_t(m.begin[size_t(slots)]));
    // Each triangle's corners read once, in the chain's order, into a small
    // table: the fans below then do not visit the triangles themselves. The
    // table covers the triangles' pool (every slot of the chain lies in it):
    // a walk along the chain to find its largest slot would cost as much as
    // the one that fills the table.
    const int triangleSlots = h.triangles.pool() ? h.triangles.pool()->size() : 0;
    constexpr int kNotInChain = std::numeric_limits<int>::min();
    std::vector<std::array<int, 3>> cornersOf(size_t(triangleSlots), {kNotInChain, 0, 0});
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        const triangle& tr = h.triangles[t];
        cornersOf[size_t(t)] = {tr.a, tr.b, tr.c};
    }
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        const vertex& vx = h.vertices[v];
        int* out = m.corners.data() + m.begin[size_t(v)];
        for (auto it = vx.triangles.first(); it != -1; it = vx.triangles.nextOf(it)) {
            const int t = vx.triangles[it];
            if (t >= 0 && t < triangleSlots && cornersOf[size_t(t)][0] != kNotInChain) {
                out = std::copy(cornersOf[size_t(t)].begin(), cornersOf[size_t(t)].end(), out);
            } else {
                const triangle& tr = h.triangles[t];
                for (int k = 0; k < 3; ++k) *out++ = tr.corner(k);
            }
        }
    }
    return m;
}

// The photo coordinate of the nearest set vertex for every vertex slot:
// nearest along the mesh's edges, and for a part of the mesh that holds no
// set vertex, nearest in space. The set vertices keep their own. With no
// set vertex at all every slot gets the photo's centre.
std::vector<vector2<double>> nearestSetCoordinates(const head3& h, const MeshCorners& mesh,
                                                   const std::vector<vector2<double>>& coord) {
    const size_t n = coord.size();
    std::vector<vector2<double>> out(coord);
    std::vector<double> dist(n, HUGE_VAL);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    std::vector<int> set;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
        if (size_t(v) < n && isSet(coord[size_t(v)])) {
            dist[size_t(v)] = 0;
            set.push_back(v);
        }
    if (set.empty()) {
        for (vector2<double>& c : out) c = {0.5, 0.5};
        return out;
    }
    // A set vertex whose corners are all set would reach none of them
    // sooner than they are: only those at the border of the set ones start.
    for (int v : set)
        for (int c : mesh.of(v))
            if (c >= 0 && size_t(c) < n && c != v && dist[size_t(c)] != 0) {
                queue.push({0.0, v});
                break;
            }
    while (!queue.empty()) {
        auto [d, v] = queue.top();
        queue.pop();
        if (d > dist[size_t(v)]) continue;
        const vector3<double>& at = mesh.position[size_t(v)];
        for (int c : mesh.of(v)) {
            if (c < 0 || size_t(c) >= n || c == v) continue;
            double nd = d + (mesh.position[size_t(c)] - at).length();
            if (nd < dist[size_t(c)]) {
                dist[size_t(c)] = nd;
                out[size_t(c)] = out[size_t(v)];
                queue.push({nd, c});
            }
        }
    }
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        if (size_t(v) >= n || dist[size_t(v)] != HUGE_VAL) continue;
        double best = HUGE_VAL;
        for (int s : set) {
            double d = (mesh.position[size_t(s)] - mesh.position[size_t(v)]).length();
            if (d < best) best = d, out[size_t(v)] = coord[size_t(s)];
        }
    }
    return out;
}

vector2<double> clamp01(const vector2<double>& c) {
    return {std::clamp(c.x, 0.0, 1.0), std::clamp(c.y, 0.0, 1.0)};
}

const int kDirections[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};

}  // namespace

namespace {

// The pixels BMP_SetPixel sets on a w x h bitmap, each given to put(x, y).
template <class Put>
void pointPixels(int w, int h, double x, double y, Put&& put) {
    int ix = int(x), iy = int(y);
    if (ix < 0 || iy < 0 || ix >= w || iy >= h) return;
    put(ix, iy);
    bool fx = x != double(ix) && ix + 1 < w;
    bool fy = y != double(iy) && iy + 1 < h;
    if (fx) put(ix + 1, iy);
    if (fy) put(ix, iy + 1);
    if (fx && fy) put(ix + 1, iy + 1);
}

// One coordinate of the points along a line, from a to a + d in k steps
// (|d| <= k): point i is a + i d / k as a whole part (towards zero, as a
// double's int() gives it) and whether a fraction is left. With the ends
// below 2^20 the double a + double(i) * d / k never comes to or crosses a
// whole number the exact quotient does not: that lies at least 1 / k away.
struct LineStep {
    int64_t q, r;  // a + i d / k = q + r / k, 0 <= r < k
    int d, k;
    LineStep(int a, int d_, int k_) : q(a), r(0), d(d_), k(k_) {}
    int whole() const { return int(q < 0 && r ? q + 1 : q); }
    bool fraction() const { return r != 0; }
    void next() {
        r += d;
        if (r >= k) r -= k, ++q;
        else if (r < 0) r += k, --q;
    }
};

// The pixels BMP_Line sets.
template <class Put>
void linePixels(int w, int h, int x0, int y0, int x1, int y1, Put&& put) {
    int k = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    if (k == 0) {
        pointPixels(w, h, x0, y0, put);
        return;
    }
    constexpr int kExact = 1 << 20;
    if (std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) >= kExact) {
        for (int i = 0; i <= k; ++i)
            pointPixels(w, h, x0 + double(i) * (x1 - x0) / k, y0 + double(i) * (y1 - y0) / k, put);
        return;
    }
    // The same pixels in whole numbers, without a division per point. The
    // coordinate that moves by k takes whole steps, so only the other one
    // has fractions. With both ends on the bitmap every point lies on it,
    // at whole parts of zero or more: the checks drop out.
    const bool onBitmap = std::min({x0, y0, x1, y1}) >= 0 && std::max(x0, x1) < w && std::max(y0, y1) < h;
    auto walk = [&](auto checked) {
        if (std::abs(x1 - x0) == k) {
            const int step = x1 > x0 ? 1 : -1;
            LineStep sy(y0, y1 - y0, k);
            for (int i = 0, ix = x0; i <= k; ++i, ix += step, sy.next()) {
                const int iy = checked ? sy.whole() : int(sy.q);
                if (checked && (ix < 0 || iy < 0 || ix >= w || iy >= h)) continue;
                put(ix, iy);
                if (sy.fraction() && iy + 1 < h) put(ix, iy + 1);
            }
        } else {
            const int step = y1 > y0 ? 1 : -1;
            LineStep sx(x0, x1 - x0, k);
            for (int i = 0, iy = y0; i <= k; ++i, iy += step, sx.next()) {
                const int ix = checked ? sx.whole() : int(sx.q);
                if (checked && (ix < 0 || iy < 0 || ix >= w || iy >= h)) continue;
                put(ix, iy);
                if (sx.fraction() && ix + 1 < w) put(ix + 1, iy);
            }
        }
    };
    if (onBitmap)
        walk(std::false_type());
    else
        walk(std::true_type());
}

// An empty vector with room for count values.
template <class T>
std::vector<T> largeRoom(size_t count) {
    std::vector<T> v;
    v.reserve(count);
    return v;
}

// A vector of count values.
template <class T>
std::vector<T> largeVector(size_t count, T value) {
    return std::vector<T>(count, value);
}

// Turns a 64 x 64 block of bits over: bit b of word i goes to bit i of
// word b.
void transposeBits(uint64_t a[64]) {
    uint64_t m = 0x00000000FFFFFFFFull;
    for (int j = 32; j; j >>= 1, m ^= m << j)
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k | j] ^= t;
            a[k] ^= t << j;
        }
}

// The holes to fill (pure white, alpha 0) and the pixels of alpha 50 of the
// square bitmap W, a bit each, row by row: row y's columns x at word
// y * words + x / 64, bit x % 64.
void rowBits(const CWinBmp& W, std::vector<uint64_t>& open, std::vector<uint64_t>& fifty) {
    const int n = W.GetWidth(), words = (n + 63) / 64;
    open.assign(size_t(n) * words, 0);
    fifty.assign(size_t(n) * words, 0);
    for (int y = 0; y < n; ++y) {
        const unsigned char* row = W.GetLine(y);
        uint64_t* o = &open[size_t(y) * words];
        uint64_t* f = &fifty[size_t(y) * words];
        int x = 0;
#if defined(__SSE2__)
        // Sixteen pixels' tests packed into the sixteen bytes of one mask.
        const __m128i white = _mm_set1_epi32(0x00FFFFFF), a50 = _mm_set1_epi32(50);
        for (; x + 16 <= n; x += 16) {
            __m128i isOpen[4], isFifty[4];
            for (int k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * (x + 4 * k)));
                isOpen[k] = _mm_cmpeq_epi32(v, white);
                isFifty[k] = _mm_cmpeq_epi32(_mm_srli_epi32(v, 24), a50);
            }
            const __m128i openBytes =
                _mm_packs_epi16(_mm_packs_epi32(isOpen[0], isOpen[1]), _mm_packs_epi32(isOpen[2], isOpen[3]));
            const __m128i fiftyBytes =
                _mm_packs_epi16(_mm_packs_epi32(isFifty[0], isFifty[1]), _mm_packs_epi32(isFifty[2], isFifty[3]));
            o[x / 64] |= uint64_t(uint16_t(_mm_movemask_epi8(openBytes))) << (x % 64);
            f[x / 64] |= uint64_t(uint16_t(_mm_movemask_epi8(fiftyBytes))) << (x % 64);
        }
#endif
        for (; x < n; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            o[x / 64] |= uint64_t(v == 0x00FFFFFFu) << (x % 64);
            f[x / 64] |= uint64_t(v >> 24 == 50) << (x % 64);
        }
    }
}

// Bits of n lines of n (line i's bit j at word i * words + j / 64, bit
// j % 64) turned over into out: line j's bit i, 64 x 64 at a time; only
// the blocks of 64 lines from line from on.
void turnOver(const uint64_t* bits, int n, uint64_t* out, int from = 0) {
    const int words = (n + 63) / 64;
    for (int v = from / 64; v < words; ++v)
        for (int w = 0; w < words; ++w) {
            uint64_t block[64];
            for (int i = 0; i < 64; ++i) block[i] = v * 64 + i < n ? bits[size_t(v * 64 + i) * words + w] : 0;
            transposeBits(block);
            for (int b = 0; b < 64 && w * 64 + b < n; ++b) out[size_t(w * 64 + b) * words + v] = block[b];
        }
}

}  // namespace

namespace {

// A triangle of the layout (corners A, B, C in texels, det its doubled
// area) and its corners' photo coordinates, painted from the n x n photo.
struct LayoutTriangle {
    vector2<double> A, B, C;
    double det;
    const vector2<double>* photo;
    int n;
    // The photo's first row and the step from row to row, in pixels.
    const int32_t* photoTop;
    int photoStep;
};

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define BRIVANTA_TEXTURE_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {

// The texels x = xs .. xe of layout rows, four at a time, lane by lane the
// very operations of the plain loop in Texture_Beg (no fused multiply-add:
// the target leaves it out). What does not change from row to row is set
// once a triangle.
struct FourAtATime {
    explicit FourAtATime(const LayoutTriangle& t)
        : ax(_mm256_set1_pd(t.A.x)), cyay(_mm256_set1_pd(t.C.y - t.A.y)), byay(_mm256_set1_pd(t.B.y - t.A.y)),
          det(_mm256_set1_pd(t.det)), nn(_mm256_set1_pd(double(t.n))), last(_mm_set1_epi32(t.n - 3)),
          step(_mm_set1_epi32(t.photoStep)), photoTop(t.photoTop), t_(t) {
        for (int k = 0; k < 3; ++k) cx[k] = _mm256_set1_pd(t.photo[k].x), cy[k] = _mm256_set1_pd(t.photo[k].y);
    }
    // Row y, texels xs .. xe; row is the texture's row, cxaxY and bxaxY
    // the row's (C.x - A.x) (y - A.y) and (B.x - A.x) (y - A.y). The last
    // step's lanes past xe take no part.
    void paint(int xs, int xe, CPixel32* row, double cxaxYs, double bxaxYs) const {
        const __m256d cxaxY = _mm256_set1_pd(cxaxYs), bxaxY = _mm256_set1_pd(bxaxYs);
        const __m256d one = _mm256_set1_pd(1.0), low = _mm256_set1_pd(-0.01), high = _mm256_set1_pd(1.01);
        const __m256d half = _mm256_set1_pd(0.5), four = _mm256_set1_pd(4.0), zero = _mm256_setzero_pd();
        const __m128i two = _mm_set1_epi32(2), colour = _mm_set1_epi32(0x00FFFFFF);
        const __m128i alphaOne = _mm_set1_epi32(1 << 24), alphaByte = _mm_set1_epi32(int(0xFF000000u));
        auto within = [&](__m256d b) {
            return _mm256_and_pd(_mm256_cmp_pd(b, low, _CMP_GE_OQ), _mm256_cmp_pd(b, high, _CMP_LE_OQ));
        };
        int x = xs;
        // (Whole numbers: adding four gives each lane's x exactly.)
        __m256d X = _mm256_setr_pd(x, x + 1, x + 2, x + 3);
        // The lanes up to xe, as whole numbers.
        const __m256d XE = _mm256_set1_pd(double(xe));
        // The low halves of the four lanes' masks, as 32-bit lanes.
        const __m256i halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        for (; x <= xe; x += 4, X = _mm256_add_pd(X, four)) {
            const __m256d xax = _mm256_sub_pd(X, ax);
            const __m256d b1 = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(xax, cyay), cxaxY), det);
            const __m256d b2 = _mm256_div_pd(_mm256_sub_pd(bxaxY, _mm256_mul_pd(xax, byay)), det);
            const __m256d b0 = _mm256_sub_pd(_mm256_sub_pd(one, b1), b2);
            const __m256d in = _mm256_and_pd(_mm256_and_pd(within(b0), within(b1)),
                                             _mm256_and_pd(within(b2), _mm256_cmp_pd(X, XE, _CMP_LE_OQ)));
            const __m256d s[3] = {_mm256_mul_pd(b0, nn), _mm256_mul_pd(b1, nn), _mm256_mul_pd(b2, nn)};
            __m256d px = half, py = half;
            for (int k = 0; k < 3; ++k) {
                px = _mm256_add_pd(px, _mm256_mul_pd(cx[k], s[k]));
                py = _mm256_add_pd(py, _mm256_mul_pd(cy[k], s[k]));
            }
            // As the plain loop: off the photo nothing; in its outer two
            // pixels the nearest pixel two inside.
            const __m256d onPhoto =
                _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(px, zero, _CMP_GE_OQ), _mm256_cmp_pd(px, nn, _CMP_LT_OQ)),
                              _mm256_and_pd(_mm256_cmp_pd(py, zero, _CMP_GE_OQ), _mm256_cmp_pd(py, nn, _CMP_LT_OQ)));
            const __m128i ix = _mm_min_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(px), two), last);
            const __m128i iy = _mm_min_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(py), two), last);
            // The lanes painted fetch their photo pixels and take the texel's
            // alpha plus one; the others touch neither.
            const __m128i on = _mm256_castsi256_si128(
                _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_and_pd(in, onPhoto)), halves));
            const __m128i at = _mm_add_epi32(_mm_mullo_epi32(iy, step), ix);
            const __m128i src = _mm_mask_i32gather_epi32(_mm_setzero_si128(), photoTop, at, on, 4);
            int* texels = reinterpret_cast<int*>(row + x);
            const __m128i old = _mm_maskload_epi32(texels, on);
            const __m128i alpha = _mm_and_si128(_mm_add_epi32(old, alphaOne), alphaByte);
            _mm_maskstore_epi32(texels, on, _mm_or_si128(_mm_and_si128(src, colour), alpha));
        }
    }
    // Rows y0 .. y1 - 1 of the box from column x0 to x1 - 1, each over the
    // span where all three coordinates may pass, as the plain loop bounds it
    // (a pixel wider than their lines give; a coordinate that stays the same
    // along the row passes the whole row or none of it). The bounds of four
    // rows are worked out side by side, a row a lane, each lane the plain
    // loop's operations in its order. The texture's row of y is
    // lines[n - 1 - y].
    void rows(int x0, int x1, int y0, int y1, double perDet, const double slopes[3], const double perSlope[3],
              uint8_t* const* lines) const {
        const vector2<double>&A = t_.A, &B = t_.B, &C = t_.C;
        bool flat[3];
        __m256d per[3];
        for (int k = 0; k < 3; ++k) flat[k] = std::fabs(slopes[k]) < 1e-12, per[k] = _mm256_set1_pd(perSlope[k]);
        const __m256d X0 = _mm256_set1_pd(double(x0)), right = _mm256_set1_pd(double(x1 - 1));
        const __m256d low = _mm256_set1_pd(-0.01), high = _mm256_set1_pd(1.01);
        const __m256d flatLow = _mm256_set1_pd(-0.01 - 1e-6), flatHigh = _mm256_set1_pd(1.01 + 1e-6);
        const __m256d oneV = _mm256_set1_pd(1.0), pd = _mm256_set1_pd(perDet), ay = _mm256_set1_pd(A.y);
        const __m256d cxax = _mm256_set1_pd(C.x - A.x), bxax = _mm256_set1_pd(B.x - A.x);
        // The parts that do not change from row to row.
        const __m256d x0cy = _mm256_set1_pd((x0 - A.x) * (C.y - A.y)), x0by = _mm256_set1_pd((x0 - A.x) * (B.y - A.y));
        alignas(32) double loX[4], hiX[4], cxaxY[4], bxaxY[4];
        for (int y = y0; y < y1; y += 4) {
            const __m256d ya = _mm256_sub_pd(_mm256_setr_pd(y, y + 1, y + 2, y + 3), ay);
            const __m256d cy = _mm256_mul_pd(cxax, ya), by = _mm256_mul_pd(bxax, ya);
            const __m256d b1 = _mm256_mul_pd(_mm256_sub_pd(x0cy, cy), pd);
            const __m256d b2 = _mm256_mul_pd(_mm256_sub_pd(by, x0by), pd);
            const __m256d b[3] = {_mm256_sub_pd(_mm256_sub_pd(oneV, b1), b2), b1, b2};
            __m256d lo = X0, hi = right, out = _mm256_setzero_pd();
            for (int k = 0; k < 3; ++k) {
                if (flat[k]) {
                    const __m256d in =
                        _mm256_and_pd(_mm256_cmp_pd(b[k], flatLow, _CMP_GE_OQ), _mm256_cmp_pd(b[k], flatHigh, _CMP_LE_OQ));
                    out = _mm256_or_pd(out, _mm256_andnot_pd(in, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))));
                    continue;
                }
                const __m256d from = _mm256_add_pd(X0, _mm256_mul_pd(_mm256_sub_pd(low, b[k]), per[k]));
                const __m256d to = _mm256_add_pd(X0, _mm256_mul_pd(_mm256_sub_pd(high, b[k]), per[k]));
                // Turned when from > to; a bound that is not a number bounds
                // nothing (the maximum and minimum give their second operand).
                const __m256d turned = _mm256_cmp_pd(from, to, _CMP_GT_OQ);
                const __m256d first = _mm256_blendv_pd(from, to, turned), second = _mm256_blendv_pd(to, from, turned);
                lo = _mm256_max_pd(_mm256_sub_pd(first, oneV), lo);
                hi = _mm256_min_pd(_mm256_add_pd(second, oneV), hi);
            }
            int rowsOn = _mm256_movemask_pd(_mm256_andnot_pd(out, _mm256_cmp_pd(lo, hi, _CMP_LE_OQ)));
            if (y1 - y < 4) rowsOn &= (1 << (y1 - y)) - 1;
            if (!rowsOn) continue;
            _mm256_store_pd(loX, lo), _mm256_store_pd(hiX, hi);
            _mm256_store_pd(cxaxY, cy), _mm256_store_pd(bxaxY, by);
            for (; rowsOn; rowsOn &= rowsOn - 1) {
                const int r = __builtin_ctz(unsigned(rowsOn));
                // loX >= x0 >= 0 and hiX < x1: the whole parts towards zero
                // are the floors.
                const int xs = int(loX[r]) + (double(int(loX[r])) < loX[r]), xe = int(hiX[r]);
                paint(xs, xe, reinterpret_cast<CPixel32*>(lines[t_.n - 1 - (y + r)]), cxaxY[r], bxaxY[r]);
            }
        }
    }
    __m256d ax, cyay, byay, det, nn, cx[3], cy[3];
    __m128i last, step;
    const int32_t* photoTop;
    const LayoutTriangle& t_;
};

// The remainders by five of the first draws of v (none below zero), in
// place, eight at a time: the quotient is the product with 0xCCCCCCCD
// shifted down by 34 (exact for any 32-bit number). How many it took.
long fifthsEightAtATime(int* v, long m) {
    const __m256i magic = _mm256_set1_epi32(int(0xCCCCCCCDu));
    long i = 0;
    for (; i + 8 <= m; i += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(v + i);
        const __m256i d = _mm256_loadu_si256(at);
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(d, magic), 34);
        const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(d, 32), magic), 34);
        const __m256i q = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
        _mm256_storeu_si256(at, _mm256_sub_epi32(d, _mm256_add_epi32(_mm256_slli_epi32(q, 2), q)));
    }
    return i;
}

// Eight rows of eight pixels turned over into eight columns.
[[gnu::always_inline]] inline void turnEight(__m256i r[8]) {
    __m256i t[8], u[8];
    for (int k = 0; k < 8; k += 2) t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]), t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]), u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
        u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]), u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
    }
    for (int k = 0; k < 4; ++k)
        r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20), r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
}

// The square bitmap W turned over about its diagonal in place: pixel (x, y)
// to (y, x), eight by eight; no second block of its size. Tile by tile of
// kTurnTile x kTurnTile pixels and its mirror, so that the lines of both stay
// in the cache until all their pixels have moved (a block's row is half a
// line). With wanted given (tile row by tile row, a tile's row y / kTurnTile
// and column x / kTurnTile), a tile and its mirror that are both not wanted
// stay as they are: a second turn with the same tiles gives W back.
constexpr int kTurnTile = 32;
void turnOverInPlace(CWinBmp& W, const std::vector<char>* wanted = nullptr) {
    const int n = W.GetWidth(), whole = n / 8 * 8, tiles = (n + kTurnTile - 1) / kTurnTile;
    auto at = [&](int x, int y) { return reinterpret_cast<CPixel32*>(W.GetLine(y)) + x; };
    auto skipped = [&](int tx, int ty) {
        if (!wanted) return false;
        const size_t a = size_t(tx / kTurnTile), b = size_t(ty / kTurnTile);
        return !(*wanted)[b * size_t(tiles) + a] && !(*wanted)[a * size_t(tiles) + b];
    };
    // The pairs of blocks are apart: any order moves them alike.
    constexpr int kTile = kTurnTile;
    for (int ty = 0; ty < whole; ty += kTile)
        for (int tx = ty; tx < whole; tx += kTile)
            if (!skipped(tx, ty))
            for (int by = ty; by < std::min(ty + kTile, whole); by += 8)
                for (int bx = std::max(by, tx); bx < std::min(tx + kTile, whole); bx += 8) {
                    // a[k]: the block's column bx + k, rows by .. by + 7.
                    __m256i a[8];
                    for (int k = 0; k < 8; ++k)
                        a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at(bx, by + k)));
                    turnEight(a);
                    if (bx == by) {
                        for (int k = 0; k < 8; ++k)
                            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at(bx, by + k)), a[k]);
                        continue;
                    }
                    // b[k]: the mirrored block's column by + k, rows bx .. bx + 7.
                    __m256i b[8];
                    for (int k = 0; k < 8; ++k)
                        b[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at(by, bx + k)));
                    turnEight(b);
                    for (int k = 0; k < 8; ++k) {
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at(bx, by + k)), b[k]);
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at(by, bx + k)), a[k]);
                    }
                }
    for (int y = 0; y < n; ++y)
        for (int x = y < whole ? whole : y + 1; x < n; ++x) std::swap(*at(x, y), *at(y, x));
}

// Eight pixels from p on.
inline __m256i loadEight(const CPixel32* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The fill's smoothing of column x: each pixel whose bit is set in col (by
// row, rows 8 to n - 9 taken) becomes 6 times itself and its 32 neighbours
// (four along each of eight directions), over 38, channel by channel, alpha
// 50; in place, with the columns along memory: column x's row y at
// cols[x * colStep + y]. A pixel's sum but the eight of its own column comes
// from pixels the column's smoothing does not change (and its own, not
// smoothed yet): it is taken for eight rows at a time, from three loads along
// each of the eight columns around. Then down the column the eight of its
// own column are added: the four above as just smoothed and the four below.
// part holds four 16-bit sums a row.
void smoothColumnMajorAvx2(CPixel32* cols, ptrdiff_t colStep, const uint64_t* col, int words, int n, int x,
                           uint16_t* part) {
    CPixel32* const c = cols + ptrdiff_t(x) * colStep;
    const __m256i zero = _mm256_setzero_si256();
    // Rows y0 .. y0 + 7 but their own column's eight.
    auto around = [&](int y0) {
        __m256i lo = zero, hi = zero;
        for (int s = 1; s <= 4; ++s)
            for (const ptrdiff_t side : {-s * colStep, s * colStep})
                for (const int along : {-s, 0, s}) {
                    const __m256i v = loadEight(c + side + y0 + along);
                    lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
                    hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
                }
        // Six times the pixel itself: four times and twice.
        const __m256i v = loadEight(c + y0), l = _mm256_unpacklo_epi8(v, zero), h = _mm256_unpackhi_epi8(v, zero);
        lo = _mm256_add_epi16(lo, _mm256_add_epi16(_mm256_slli_epi16(l, 2), _mm256_slli_epi16(l, 1)));
        hi = _mm256_add_epi16(hi, _mm256_add_epi16(_mm256_slli_epi16(h, 2), _mm256_slli_epi16(h, 1)));
        // lo holds rows 0, 1 and 4, 5 of the eight, hi rows 2, 3 and 6, 7.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(part + 4 * y0), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(part + 4 * (y0 + 4)), _mm256_permute2x128_si256(lo, hi, 0x31));
    };
    // x / 38 for x below 2^16 / 6: the high half of x * 55189, shifted by 5.
    const __m128i perThirtyEight = _mm_set1_epi16(short(uint16_t(55189)));
    // Row y's four channels in 16-bit lanes (the alpha lane is not used).
    auto pixel = [&](int y) {
        int v;
        std::memcpy(&v, c + y, sizeof v);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
    };
    // Rows y .. y + count - 1, all to smooth. Down a run the sums of the
    // four rows above (as smoothed) and the four below (not yet) move on by
    // a row: a pixel waits only on the sum above and the one just smoothed.
    auto run = [&](int y, int count) {
        __m128i above = _mm_add_epi16(_mm_add_epi16(pixel(y - 1), pixel(y - 2)), _mm_add_epi16(pixel(y - 3), pixel(y - 4)));
        __m128i below = _mm_add_epi16(_mm_add_epi16(pixel(y + 1), pixel(y + 2)), _mm_add_epi16(pixel(y + 3), pixel(y + 4)));
        for (const int end = y + count; y < end; ++y) {
            // What leaves the sums is read before the row is stored.
            const __m128i leavesAbove = pixel(y - 4), leavesBelow = pixel(y + 1), comesBelow = pixel(y + 5);
            const __m128i rest = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(part + 4 * y)), below);
            const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(rest, above), perThirtyEight), 5);
            const uint32_t bgr =
                (uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(q, q))) & 0x00FFFFFFu) | uint32_t(50) << 24;
            std::memcpy(static_cast<void*>(c + y), &bgr, sizeof bgr);
            // (q's alpha lane is not the stored one; only the sums take it.)
            above = _mm_add_epi16(_mm_sub_epi16(above, leavesAbove), q);
            below = _mm_add_epi16(_mm_sub_epi16(below, leavesBelow), comesBelow);
        }
    };
    for (int w = 0; w < words; ++w) {
        uint64_t bits = col[w];
        if (w == 0) bits &= ~uint64_t(0) << 8;
        const int last = n - 9 - w * 64;  // the last row's bit in this word
        if (last < 0) break;
        if (last < 63) bits &= (uint64_t(2) << last) - 1;
        for (int b = 0; b < 64; b += 8) {
            unsigned eight = unsigned(bits >> b & 0xFF);
            if (!eight) continue;
            around(w * 64 + b);
            while (eight) {
                const int first = __builtin_ctz(eight), count = __builtin_ctz(~(eight >> first));
                run(w * 64 + b + first, count);
                eight &= ~(((2u << (count - 1)) - 1) << first);
            }
        }
    }
}

// Row y of n pixels marked as the marking pass marks it, eight pixels at a
// time from the first on: alpha 100 for the pixels between top and bottom,
// 0 for the others; the pure-white ones taken into open (when given), and
// those seen, at least 8 from the border, into candidates as y * n + x, in
// order (inner: row y is 8 from the border). How many it took.
int markEightAtATime(unsigned char* row, int n, int y, const int* top, const int* bottom, uint64_t* open, bool inner,
                     std::vector<int>& candidates) {
    const __m256i Y = _mm256_set1_epi32(y), rgb = _mm256_set1_epi32(0x00FFFFFF), alpha = _mm256_set1_epi32(100 << 24);
    const __m256i whiteSeen = _mm256_set1_epi32(int(0x00FFFFFFu | uint32_t(100) << 24));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(row + 4 * x);
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + x));
        const __m256i seen = _mm256_and_si256(_mm256_cmpgt_epi32(Y, t), _mm256_cmpgt_epi32(b, Y));
        const __m256i v = _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(at), rgb), _mm256_and_si256(seen, alpha));
        _mm256_storeu_si256(at, v);
        if (open)
            open[x / 64] |= uint64_t(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, rgb)))))
                            << (x % 64);
        if (!inner) continue;
        for (int bits = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, whiteSeen))); bits;
             bits &= bits - 1) {
            const int c = x + __builtin_ctz(unsigned(bits));
            if (c >= 8 && c <= n - 9) candidates.push_back(y * n + c);
        }
    }
    return x;
}

// The first pairs x, n - 1 - x of a row of n pixels mirrored as mirrorRow
// mirrors them, eight pairs at a time; how many it took.
int mirrorEightAtATime(unsigned char* row, int n) {
    const __m256i zero = _mm256_setzero_si256(), reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int x = 0;
    for (; x + 8 <= n / 2; x += 8) {
        __m256i* atLeft = reinterpret_cast<__m256i*>(row + 4 * x);
        __m256i* atRight = reinterpret_cast<__m256i*>(row + 4 * (n - 8 - x));
        const __m256i a = _mm256_loadu_si256(atLeft);
        const __m256i b = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(atRight), reverse);
        const __m256i holeA = _mm256_cmpeq_epi32(_mm256_srli_epi32(a, 24), zero);
        const __m256i holeB = _mm256_cmpeq_epi32(_mm256_srli_epi32(b, 24), zero);
        const __m256i left = _mm256_blendv_epi8(a, b, holeA);
        const __m256i right = _mm256_blendv_epi8(b, left, holeB);
        _mm256_storeu_si256(atLeft, left);
        _mm256_storeu_si256(atRight, _mm256_permutevar8x32_epi32(right, reverse));
    }
    return x;
}

// The first pixels of a row as red, green, blue bytes, eight at a time;
// how many it took. Each step stores 32 bytes, 24 of them its own: it stops
// while the other eight still fall on pixels of the row.
int rgbEightAtATime(const CPixel32* row, int count, unsigned char* out) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int i = 0;
    for (; i + 11 <= count; i += 8, out += 24) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order), pack));
    }
    return i;
}

}  // namespace
#pragma GCC pop_options
#endif

void BMP_SetPixel(CWinBmp& bmp, double x, double y, CPixel32 c) {
    pointPixels(bmp.GetWidth(), bmp.GetHeight(), x, y, [&](int px, int py) { bmp.SetPixel(px, py, c); });
}

void BMP_Line(CWinBmp& bmp, int x0, int y0, int x1, int y1, CPixel32 c) {
    linePixels(bmp.GetWidth(), bmp.GetHeight(), x0, y0, x1, y1, [&](int px, int py) { bmp.SetPixel(px, py, c); });
}

namespace {

bool recognisedMaterial(const svc::FaceTables& tb, int m) {
    return m == tb.faceMaterial || m == tb.lipMaterial || m == tb.eyeSocketMaterial;
}

}  // namespace

void TextureSynthesis::MakeFullTexture() {
    svc::FaceDocument* doc = svc::document();
    if (!doc || !actual_head3 || !actual_head3->secondFlag) return;
    bool editor = svc::app().state().pictureEditor != 0;
    n_ = doc->state().textureSize;
    // The passes work on 16 x 16 tiles; a size the start page cannot offer
    // builds nothing.
    if (n_ < 16 || n_ > kMaximalTextureSize || n_ % 16) return;
    try {
        CWinBmp W;
        W.Create(n_, n_, 32, true);
        // The passes on one bitmap, one after the other: what one finds on
        // the way the next takes.
        together_ = !editor;
        Texture_Beg(W);
        if (!editor) Texture_1(W);
        if (!editor) Texture_2(W);
        together_ = false;
        Texture_End(W);
    } catch (const CTextException&) {
        // Out of memory for the bitmaps: the head keeps its texture.
    } catch (const std::bad_alloc&) {
    }
}

// The cropped photo of the last modelling step, kept while the photo's
// bytes, its turns and flips, its crop and the texture size stay the same:
// decoding and resizing it again gives the same picture.
struct CroppedPhoto {
    struct Key {
        int32_t crop[7] = {};
        int n = 0;
        bool operator==(const Key&) const = default;
    };
    Key key;
    // The photo's bytes it was made from: comparing them costs less than
    // hashing them each step.
    std::vector<uint8_t> bytes;
    int32_t cropAfter[4] = {};  // the crop as the photo kernel left it
    CWinBmp picture;
    bool valid = false;
};

namespace {

CroppedPhoto& keptCroppedPhoto() {
    static CroppedPhoto kept;
    return kept;
}

}  // namespace

CroppedPhoto* TextureSynthesis::croppedPhoto(CWinBmp& own, int n) {
    CKernel2D* k = svc::document()->photoKernel();
    // Only a photo kept as its file's bytes is known by them. A picture of
    // a large texture (64 MB at 4096) is made again rather than held
    // through the model page.
    constexpr size_t kKeptBytes = size_t(16) << 20;
    const bool fromBytes = k->fileLength > 0 && !k->fileBytes.empty() && size_t(n) * size_t(n) * 4 <= kKeptBytes;
    CroppedPhoto::Key key;
    if (fromBytes) {
        const int32_t crop[7] = {k->left, k->top, k->right, k->bottom,
                                 k->quarterTurns, k->mirrorLeftRight, k->mirrorTopBottom};
        std::copy(crop, crop + 7, key.crop);
        key.n = n;
    }
    CroppedPhoto& kept = keptCroppedPhoto();
    // The crop as it was asked for, or as the kernel left it after: the
    // same picture (the kernel's clamping of a crop leaves a clamped one
    // as it is), so the next step takes it too.
    CroppedPhoto::Key after = kept.key;
    std::copy(kept.cropAfter, kept.cropAfter + 4, after.crop);
    if (fromBytes && kept.valid && (kept.key == key || after == key) && kept.bytes == k->fileBytes) {
        k->left = kept.cropAfter[0], k->top = kept.cropAfter[1], k->right = kept.cropAfter[2],
        k->bottom = kept.cropAfter[3];
        return &kept;
    }
    kept.valid = false;
    kept.picture = CWinBmp();
    kept.bytes = std::vector<uint8_t>();
    // Stored bytes that are no picture (a damaged project): the working
    // photo stands in.
    if (k->LoadOrigBmp(fromBytes ? &kept.picture : &own, 2, n, n) <= 0) {
        kept.picture = CWinBmp();
        own.ResizeBilinearFrom(k->photo, n, n);
        return nullptr;
    }
    if (!fromBytes) return nullptr;
    kept.key = key;
    kept.bytes = k->fileBytes;
    kept.cropAfter[0] = k->left, kept.cropAfter[1] = k->top, kept.cropAfter[2] = k->right,
    kept.cropAfter[3] = k->bottom;
    kept.valid = true;
    return &kept;
}

namespace {

// A vertex counts as recognised by the material of its first triangle.
bool recognisedVertex(const head3& h, const svc::FaceTables& tables, int v) {
    const vertex& vx = h.vertices[v];
    const auto first = vx.triangles.first();
    return first != -1 && recognisedMaterial(tables, h.triangles[vx.triangles[first]].material);
}

// A triangle to paint: its corners in texels and in the photo, and the
// box of rows and columns it may take.
struct Painting {
    vector2<double> T[3], photo[3];
    double det, perDet, slopes[3], perSlope[3];
    int x0, x1, y0, y1;
};

// Where the layout is painted, from which photo, and how.
struct LayoutCanvas {
    const CWinBmp& P;
    CWinBmp& T;
    int n;
    bool wide;
    ptrdiff_t photoStepBytes;
};

void paintTriangle(const LayoutCanvas& canvas, const Painting& tri) {
    const CWinBmp& P = canvas.P;
    CWinBmp& T = canvas.T;
    const int n = canvas.n;
    // Copies the calls below cannot change: they stay in registers.
    const vector2<double> A = tri.T[0], B = tri.T[1], C = tri.T[2];
    const vector2<double>* c = tri.photo;
    const int x0 = tri.x0, x1 = tri.x1, y1 = tri.y1;
    const double det = tri.det, perDet = tri.perDet;
    const double slopes[3] = {tri.slopes[0], tri.slopes[1], tri.slopes[2]};
    const double perSlope[3] = {tri.perSlope[0], tri.perSlope[1], tri.perSlope[2]};
#if defined(BRIVANTA_TEXTURE_AVX2)
    const LayoutTriangle lt{A, B, C, det, c, n, reinterpret_cast<const int32_t*>(P.GetLine(0)),
                            int(canvas.photoStepBytes / 4)};
    if (canvas.wide) {
        FourAtATime(lt).rows(x0, x1, tri.y0, y1, perDet, slopes, perSlope, T.GetLineArray());
        return;
    }
#else
    (void)det;
#endif
    for (int y = tri.y0; y < y1; ++y) {
        const double b1 = ((x0 - A.x) * (C.y - A.y) - (C.x - A.x) * (y - A.y)) * perDet;
        const double b2 = ((B.x - A.x) * (y - A.y) - (x0 - A.x) * (B.y - A.y)) * perDet;
        const double b[3] = {1 - b1 - b2, b1, b2};
        double first = x0, last = x1 - 1;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(slopes[k]) < 1e-12) {
                if (!(b[k] >= -0.01 - 1e-6 && b[k] <= 1.01 + 1e-6)) last = first - 1;
                continue;
            }
            double from = x0 + (-0.01 - b[k]) * perSlope[k], to = x0 + (1.01 - b[k]) * perSlope[k];
            if (from > to) std::swap(from, to);
            first = std::max(first, from - 1);
            last = std::min(last, to + 1);
        }
        if (!(first <= last)) continue;
        // first >= x0 >= 0 and last < x1: the whole parts towards zero
        // are the floors.
        const int xs = int(first) + (double(int(first)) < first), xe = int(last);
        for (int x = xs; x <= xe; ++x) {
            double at[3];
            barycentric(A, B, C, vector2<double>(x, y), at);
            if (!(at[0] >= -0.01 && at[0] <= 1.01 && at[1] >= -0.01 && at[1] <= 1.01 && at[2] >= -0.01 &&
                  at[2] <= 1.01))
                continue;
            vector2<double> p(0.5, 0.5);
            for (int k = 0; k < 3; ++k) p += c[k] * (at[k] * n);
            // Off the photo nothing is painted (later passes fill it); a
            // point in its outer two pixels takes the nearest pixel two
            // inside: a hole there (a chin on the photo's lower edge) may
            // lie where no later pass fills it.
            if (!(p.x >= 0 && p.y >= 0 && p.x < n && p.y < n)) continue;
            const int px = std::clamp(int(p.x), 2, n - 3), py = std::clamp(int(p.y), 2, n - 3);
            CPixel32 src = P.GetPixel(px, py);
            CPixel32 old = T.GetPixel(x, n - 1 - y);
            src.SetA(uint8_t(old.GetA() + 1));
            T.SetPixel(x, n - 1 - y, src);
        }
    }
}

}  // namespace

texstage::HeadSurvey texstage::surveyHead(const head3& head, const svc::FaceTables& tables, bool editor) {
    const head3* h = &head;
    vector3<double> lo(1e10, 1e10, 1e10), hi(-1e10, -1e10, -1e10);
    int recognised = 0;
    for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v)) {
        lo = fnd::min(lo, h->vertices[v].loadPosition);
        hi = fnd::max(hi, h->vertices[v].loadPosition);
        if (recognisedVertex(*h, tables, v)) ++recognised;
    }
    HeadSurvey survey;
    survey.special = recognised == 6374 && !editor;
    step();

    // The height of the front.
    for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v))
        if (std::abs(h->vertices[v].loadPosition.z - hi.z) <= 1e-8) {
            survey.frontHeight = h->vertices[v].loadPosition.y;
            break;
        }
    return survey;
}

std::vector<vector2<double>> texstage::photoCoordinates(const head3& head, const svc::FaceTables& tables,
                                                        const Camera& camera, int PW, int PH, bool special) {
    const head3* h = &head;
    // 3. Projection; the nearest vertex (smallest load-time z) keeps a pixel.
    // Only the pixels some vertex falls on matter: the projected vertices,
    // in their order, sorted by pixel, stand for a map of the whole photo.
    struct Hit {
        size_t pixel;
        int order, vertex;
        double z;
    };
    std::vector<Hit> hits;
    int slots = 0;
    for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v)) slots = std::max(slots, v + 1);
    std::vector<vector2<double>> coord(size_t(slots), vector2<double>(-1, -1));
    std::vector<vector2<double>> projected(static_cast<size_t>(slots));
    const int count = h->vertices.count();
    int ordinal = 0;
    // Nothing moves while the rays are asked, but a step of the progress
    // window runs waiting messages: each batch ends there.
    std::optional<octtree::RayBatch> batch(std::in_place);
    for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v), ++ordinal) {
        for (int k = 1; k <= 6; ++k)
            if (ordinal == count * k / 7) {
                batch.reset();
                step();
                batch.emplace();
            }
        if (special && !recognisedVertex(*h, tables, v)) continue;
        vector2<double> q;
        if (!camera(h->vertices[v].position, q)) continue;
        double fx = q.x + 0.5, fy = q.y + 0.5;
        if (!(fx >= 0 && fy >= 0 && fx < PW && fy < PH)) continue;
        int px = int(fx), py = int(fy);
        projected[size_t(v)] = q;
        hits.push_back({size_t(px) * size_t(PH) + size_t(py), int(hits.size()), v, h->vertices[v].loadPosition.z});
    }
    // By pixel, and within a pixel in the order they came: each pass of a
    // radix sort keeps the order of equal digits (eleven bits a pass, as
    // many passes as the largest pixel takes).
    {
        size_t largest = 0;
        for (const Hit& hit : hits) largest = std::max(largest, hit.pixel);
        std::vector<Hit> sorted(hits.size());
        for (int shift = 0; shift == 0 || (shift < 64 && (largest >> shift) != 0); shift += 11) {
            std::array<size_t, 2049> at{};
            for (const Hit& hit : hits) ++at[(hit.pixel >> shift & 2047) + 1];
            for (size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
            for (const Hit& hit : hits) sorted[at[hit.pixel >> shift & 2047]++] = hit;
            hits.swap(sorted);
        }
    }
    step();

    // 4. Winners get their photo coordinate in [0, 1]: on each pixel the
    // first vertex that none after it lies in front of.
    for (size_t i = 0; i < hits.size();) {
        const Hit* best = &hits[i];
        for (++i; i < hits.size() && hits[i].pixel == best->pixel; ++i)
            if (best->z > hits[i].z) best = &hits[i];
        const size_t v = size_t(best->vertex);
        coord[v] = {projected[v].x / PW, projected[v].y / PH};
    }
    step();
    return coord;
}

std::vector<vector2<double>> texstage::spreadCoordinates(const head3& head, std::vector<vector2<double>>& coord,
                                                         bool special, double frontHeight) {
    const head3* h = &head;
    const int slots = int(coord.size());
    // 5. Two spreading passes from set neighbours, weights 1 / d^3.
    const MeshCorners mesh = meshCorners(*h, slots);
    for (int pass = 0; pass < 2; ++pass)
        for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v)) {
            if (isSet(coord[size_t(v)])) continue;
            if (special && h->vertices[v].loadPosition.y < frontHeight) continue;
            const vector3<double>& at = mesh.position[size_t(v)];
            double W0 = 0;
            vector2<double> sum(0, 0);
            // Corners in the very same place stand for the vertex itself.
            double Wc = 0;
            vector2<double> sumc(0, 0);
            for (int c : mesh.of(v)) {
                if (c < 0 || size_t(c) >= coord.size() || !isSet(coord[size_t(c)])) continue;
                double d = (at - mesh.position[size_t(c)]).length();
                if (d == 0) {
                    Wc += 1;
                    sumc += coord[size_t(c)];
                    continue;
                }
                double w = 1.0 / (d * d * d);
                if (!std::isfinite(w)) continue;
                W0 += w;
                sum += coord[size_t(c)] * w;
            }
            if (Wc > 0)
                coord[size_t(v)] = sumc * (1.0 / Wc);
            else if (W0 > 0)
                coord[size_t(v)] = sum * (1.0 / W0);
        }
    // A vertex still unset (hidden, with hidden neighbours) takes the
    // coordinate of the nearest set vertex: no corner points off the photo.
    // The special head's unset corners are mended by its repair first.
    const std::vector<vector2<double>> nearest = nearestSetCoordinates(*h, mesh, coord);
    if (!special) coord = nearest;
    step();
    return nearest;
}

void texstage::paintLayout(head3& head, const svc::FaceTables& tables, const std::vector<vector2<double>>& coord,
                           const CWinBmp& P, CWinBmp& T, bool editor, bool special, bool wideRegisters) {
    head3* const h = &head;
    const int n = T.GetWidth();
    LayoutCanvas canvas{P, T, n, false, 0};
#if defined(BRIVANTA_TEXTURE_AVX2)
    // Four at a time, the photo's pixels are fetched from its first row by
    // a whole step per row: its rows must lie so.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const ptrdiff_t photoStepBytes = n > 1 ? P.GetLine(1) - P.GetLine(0) : 0;
    bool evenRows = photoStepBytes % 4 == 0 && std::abs(photoStepBytes / 4) <= std::numeric_limits<int>::max() / n;
    for (int y = 0; y < n && evenRows; ++y)
        evenRows = reinterpret_cast<uintptr_t>(P.GetLine(y)) ==
                   reinterpret_cast<uintptr_t>(P.GetLine(0)) + uintptr_t(ptrdiff_t(y) * photoStepBytes);
    const bool wide = avx2 && wideRegisters && evenRows;
    canvas.wide = wide, canvas.photoStepBytes = photoStepBytes;
#else
    (void)wideRegisters;
#endif
    // 6. Texture coordinates: the photo in the lower half; the recognised
    // materials in their own layout in the upper half, painted from the photo.
    // The picture-editor texture is the photo alone, so there the layout is
    // not used (its v would leave [0, 1] when the photo takes the whole height).
    h->TextureChanged();
    auto paint = [&](const Painting& tri) { paintTriangle(canvas, tri); };
    // Each triangle is painted once the next one is known: the rows of the
    // next lie a row of the texture apart, too far for the processor to
    // fetch ahead on its own, so they are asked for meanwhile. The order of
    // the painting stays the chain's. Up to 1024 texels a row the rows
    // around stay in the caches: asking costs more than it saves.
    const bool fetchAhead = n > 1024;
    Painting pending{};
    bool hasPending = false;
    for (int t = h->triangles.first(); t != -1; t = h->triangles.nextOf(t)) {
        triangle& tr = h->triangles[t];
        vector2<double> c[3];
        bool allSet = true;
        for (int k = 0; k < 3; ++k) {
            int v = tr.corner(k);
            c[k] = v >= 0 && size_t(v) < coord.size() ? coord[size_t(v)] : vector2<double>(-1, -1);
            allSet = allSet && isSet(c[k]);
        }
        bool inLayout = !editor && allSet && recognisedMaterial(tables, tr.material);
        for (int k = 0; k < 3 && inLayout; ++k)
            inLayout = tr.txtRow[k] >= 0 && tr.txtRow[k] < tables.txtCoordinates.size();
        // The photo in the lower half, or the triangle's place in the layout.
        vector2<double> Tk[3];
        for (int k = 0; k < 3; ++k) {
            if (!inLayout) {
                tr.texture[k] = {c[k].x, 0.5 * c[k].y + 0.5};
                continue;
            }
            const svc::TxtCoordinateRow& row = tables.txtCoordinates[tr.txtRow[k]];
            tr.texture[k] = {row.u, row.v / 2};
            Tk[k] = {n * row.u, n * row.v};
        }
        // Kept in [0, 1] at once when nothing mends the coordinates after
        // (step 8 does so for the special head): no second walk of the
        // triangles.
        if (!special)
            for (vector2<double>& uv : tr.texture) uv = clamp01(uv);
        if (!inLayout) continue;
        double minx = std::min({Tk[0].x, Tk[1].x, Tk[2].x}), maxx = std::max({Tk[0].x, Tk[1].x, Tk[2].x});
        double miny = std::min({Tk[0].y, Tk[1].y, Tk[2].y}), maxy = std::max({Tk[0].y, Tk[1].y, Tk[2].y});
        auto clampLow = [](double v) { return std::max(0, int(std::max(v, -1e9))); };
        auto clampHigh = [n](double v) { return std::min(n - 1, int(std::min(v, 1e9))); };
        int x0 = clampLow(minx - 1.5), x1 = clampHigh(maxx + 1.5);
        int y0 = clampLow(miny - 1.5), y1 = clampHigh(maxy + 1.5);
        const vector2<double>&A = Tk[0], &B = Tk[1], &C = Tk[2];
        const double det = (B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y);
        // A flat triangle's coordinates are not numbers: no pixel takes it.
        if (det == 0) continue;
        // Along a row each coordinate is linear in x: the test runs only
        // where all three may pass (a pixel wider on each side). The
        // bounds are a pixel wider than the coordinates' lines give, so
        // they need no exact division: what is a pixel inside is decided
        // by the exact coordinates.
        const double s1 = (C.y - A.y) / det, s2 = -(B.y - A.y) / det, s0 = -(s1 + s2);
        const Painting next{{A, B, C}, {c[0], c[1], c[2]}, det, 1 / det, {s0, s1, s2}, {1 / s0, 1 / s1, 1 / s2},
                            x0, x1, y0, y1};
        if (fetchAhead) {
            for (int y = y0; y < y1; ++y) {
                const unsigned char* row = T.GetLine(n - 1 - y);
                for (int x = x0 & ~15; x <= x1; x += 16) __builtin_prefetch(row + 4 * x, 1);
            }
            // And the photo's pixels it takes: its corners' box there, a
            // pixel wider (its coordinates may pass a little outside), into
            // the second-level cache (a box asks for more lines than the
            // first level takes in at once).
            auto at = [n](double v) { return int(std::clamp(v * n, 0.0, double(n))); };
            const int px0 = std::max(at(std::min({c[0].x, c[1].x, c[2].x})) - 2, 2);
            const int px1 = std::min(at(std::max({c[0].x, c[1].x, c[2].x})) + 3, n - 3);
            const int py0 = std::max(at(std::min({c[0].y, c[1].y, c[2].y})) - 2, 2);
            const int py1 = std::min(at(std::max({c[0].y, c[1].y, c[2].y})) + 3, n - 3);
            for (int y = py0; y <= py1; ++y) {
                const unsigned char* row = P.GetLine(y);
                for (int x = px0 & ~15; x <= px1; x += 16) __builtin_prefetch(row + 4 * x, 0, 2);
            }
        }
        if (hasPending) paint(pending);
        pending = next;
        hasPending = true;
    }
    if (hasPending) paint(pending);
}

namespace {

// Row of n pixels: holes (alpha 0) take the pixel of the mirrored column.
// Taken a pair x, n - 1 - x at a time (x < n / 2): the left one takes the
// right one when it is a hole; a right hole then takes what the left one
// holds now (itself when both were holes).
void mirrorRow(unsigned char* row, int n) {
    int x = 0;
#if defined(BRIVANTA_TEXTURE_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) x = mirrorEightAtATime(row, n);
#endif
#if defined(__SSE2__)
    // Four pairs at a time: the right four turned over, so that lanes pair up.
    for (const __m128i zero = _mm_setzero_si128(); x + 4 <= n / 2; x += 4) {
        __m128i* atLeft = reinterpret_cast<__m128i*>(row + 4 * x);
        __m128i* atRight = reinterpret_cast<__m128i*>(row + 4 * (n - 4 - x));
        const __m128i a = _mm_loadu_si128(atLeft);
        const __m128i b = _mm_shuffle_epi32(_mm_loadu_si128(atRight), _MM_SHUFFLE(0, 1, 2, 3));
        const __m128i holeA = _mm_cmpeq_epi32(_mm_srli_epi32(a, 24), zero);
        const __m128i holeB = _mm_cmpeq_epi32(_mm_srli_epi32(b, 24), zero);
        const __m128i left = _mm_or_si128(_mm_and_si128(holeA, b), _mm_andnot_si128(holeA, a));
        const __m128i right = _mm_or_si128(_mm_and_si128(holeB, left), _mm_andnot_si128(holeB, b));
        _mm_storeu_si128(atLeft, left);
        _mm_storeu_si128(atRight, _mm_shuffle_epi32(right, _MM_SHUFFLE(0, 1, 2, 3)));
    }
#endif
    for (int m = n - 1 - x; x < n / 2; ++x, --m) {
        uint32_t a, b;
        std::memcpy(&a, row + 4 * x, 4);
        std::memcpy(&b, row + 4 * m, 4);
        const uint32_t left = a >> 24 == 0 ? b : a, right = b >> 24 == 0 ? left : b;
        std::memcpy(row + 4 * x, &left, 4);
        std::memcpy(row + 4 * m, &right, 4);
    }
}

}  // namespace

void texstage::mirrorHoles(CWinBmp& T) {
    const int n = T.GetWidth();
    // 7. Holes take the mirrored column. Each row is on its own, so the
    // rows may go in memory order.
    for (int y = 0; y < n; ++y) mirrorRow(T.GetLine(y), n);
    step();
}

void texstage::repairSpecialCorners(head3& head, const std::vector<vector2<double>>& nearest, int n) {
    head3* const h = &head;
    fnd::seedRandom(1);
    auto unset = [](const vector2<double>& c) { return c.x <= 0 && c.y <= 0; };
    auto jitter = [n]() {
        double dv = double(rnd() % 5 - 2) / n;
        double du = double(rnd() % 5 - 2) / n;
        return vector2<double>(du, dv);
    };
    for (int pass = 0; pass < 20; ++pass)
        for (int t = h->triangles.first(); t != -1; t = h->triangles.nextOf(t)) {
            triangle& tr = h->triangles[t];
            int missing = 0;
            for (int k = 0; k < 3; ++k) missing += unset(tr.texture[k]);
            if (missing == 1) {
                int k = unset(tr.texture[0]) ? 0 : unset(tr.texture[1]) ? 1 : 2;
                tr.texture[k] = (tr.texture[(k + 1) % 3] + tr.texture[(k + 2) % 3]) * 0.5 + jitter();
            } else if (missing == 2) {
                int s = !unset(tr.texture[0]) ? 0 : !unset(tr.texture[1]) ? 1 : 2;
                for (int k = 0; k < 3; ++k)
                    if (k != s) tr.texture[k] = tr.texture[s] + jitter();
            } else if (missing == 3) {
                const vertex& vx = h->vertices[tr.corner(0)];
                for (auto it = vx.triangles.first(); it != -1; it = vx.triangles.nextOf(it)) {
                    const triangle& nb = h->triangles[vx.triangles[it]];
                    for (int k = 0; k < 3; ++k)
                        if (nb.texture[k].x > 0 && nb.texture[k].y > 0) {
                            vector2<double> c = nb.texture[k];
                            for (int m = 0; m < 3; ++m) tr.texture[m] = c;
                            break;
                        }
                }
            }
        }
    // What the repair could not reach takes the nearest set vertex's place.
    for (int t = h->triangles.first(); t != -1; t = h->triangles.nextOf(t)) {
        triangle& tr = h->triangles[t];
        for (int k = 0; k < 3; ++k) {
            int v = tr.corner(k);
            if (unset(tr.texture[k]) && v >= 0 && size_t(v) < nearest.size())
                tr.texture[k] = {nearest[size_t(v)].x, 0.5 * nearest[size_t(v)].y + 0.5};
        }
        for (vector2<double>& c : tr.texture) c = clamp01(c);
    }
}

void TextureSynthesis::Texture_Beg(CWinBmp& W) {
    svc::FaceDocument* doc = svc::document();
    head3* h = actual_head3;
    if (!doc || !h || !h->secondFlag) return;
    CKernel2D* photoKernel = doc->photoKernel();
    svc::PhotoProjection* view = doc->OverlayProjection();
    if (!photoKernel || !view) return;
    n_ = doc->state().textureSize;
    if (n_ < 16 || n_ > kMaximalTextureSize) return;
    const int n = n_;
    const bool editor = svc::app().state().pictureEditor != 0;
    const svc::FaceTables& tables = doc->tables();

    // 1. The cropped photo at n x n, the texture bitmap, the box, the kind of head.
    ownPhoto_ = std::make_unique<CWinBmp>();
    kept_ = croppedPhoto(*ownPhoto_, n);
    if (kept_) ownPhoto_.reset();
    const CWinBmp& P = kept_ ? kept_->picture : *ownPhoto_;
    // The texture is painted in W itself. W made at this size already is
    // kept: it is filled below, and a second block of that size would be
    // zeroed page by page again.
    if (W.GetWidth() != n || W.GetHeight() != n || W.GetBitsPerPixel() != 32 || !W.HasAlpha())
        W.Create(n, n, 32, true);
    CWinBmp& T = W;
    const texstage::HeadSurvey survey = texstage::surveyHead(*h, tables, editor);
    special_ = survey.special;

    // 2. Empty texture and depth map.
    fill(T, kClearWhite);
    const int PW = photoKernel->scaledWidth, PH = photoKernel->scaledHeight;
    step();

    const texstage::Camera camera = [view](const vector3<double>& p, vector2<double>& q) {
        return view->Coord3Dto2DBMP(p, q) != 0;
    };
    coord_ = texstage::photoCoordinates(*h, tables, camera, PW, PH, special_);
    const std::vector<vector2<double>> nearest = texstage::spreadCoordinates(*h, coord_, special_, survey.frontHeight);
    texstage::paintLayout(*h, tables, coord_, P, T, editor, special_, wideRegisters);
    // When the mask pass follows, it mirrors each row as it marks it.
    mirrorLeft_ = together_;
    if (mirrorLeft_)
        step();
    else
        texstage::mirrorHoles(T);

    // 8. Repair of the special head's unset corners (the others'
    // coordinates were kept in range as they were set).
    if (special_) texstage::repairSpecialCorners(*h, nearest, n);
    h->TextureChanged();
}

std::vector<uint8_t> texstage::layoutMask(head3& head, const svc::FaceTables& tables, int n) {
    head3* const h = &head;
    // The mask's grey, one byte a pixel (255: clear).
    std::vector<uint8_t> M = largeVector(size_t(n) * n, uint8_t(255));
    auto mask = [&](int x, int y) -> uint8_t& { return M[size_t(y) * n + x]; };
    const std::vector<vector3<double>>& normals = h->vertexNormals();
    // The edges in the order they are drawn. Most edges are drawn twice, by
    // the two triangles beside them: a pixel keeps the grey of the last line
    // over it, and a line sets the same pixels from either end, so a line
    // that a later one with the same ends draws over is left out.
    struct Edge {
        int x0, y0, x1, y1;
        uint8_t g;
    };
    std::vector<Edge> edges;
    edges.reserve(3 * size_t(h->triangles.count()));
    for (int t = h->triangles.first(); t != -1; t = h->triangles.nextOf(t)) {
        const triangle& tr = h->triangles[t];
        if (!recognisedMaterial(tables, tr.material)) continue;
        int xs[3], ys[3];
        vector3<double> normal(0, 0, 0);
        for (int k = 0; k < 3; ++k) {
            xs[k] = int(n * tr.texture[k].x);
            ys[k] = n - 1 - int(2 * n * tr.texture[k].y);
            normal += normals[size_t(int(tr.corner(k)))];
        }
        normal = normal * (1 / 3.0);
        const uint8_t g = uint8_t(int(-125 * normal.z + 125));
        edges.push_back({xs[0], ys[0], xs[1], ys[1], g});
        edges.push_back({xs[1], ys[1], xs[2], ys[2], g});
        edges.push_back({xs[0], ys[0], xs[2], ys[2], g});
    }
    // From the last edge back: an edge whose ends came up already is drawn
    // over later. Ends of 16 bits each make the key (others are drawn).
    std::vector<char> drawnOver(edges.size(), 0);
    {
        size_t slots = 16;
        while (slots < 2 * edges.size()) slots *= 2;
        int shift = 64;
        for (size_t s = slots; s > 1; s >>= 1) --shift;
        std::vector<uint64_t> seen(slots, 0);  // key + 1, 0 when free
        constexpr int kLimit = 1 << 15;
        auto fits = [](int v) { return v >= -kLimit && v < kLimit; };
        for (size_t e = edges.size(); e-- > 0;) {
            const Edge& d = edges[e];
            if (!fits(d.x0) || !fits(d.y0) || !fits(d.x1) || !fits(d.y1)) continue;
            uint64_t a = uint64_t(uint32_t(d.x0 + kLimit)) << 16 | uint32_t(d.y0 + kLimit);
            uint64_t b = uint64_t(uint32_t(d.x1 + kLimit)) << 16 | uint32_t(d.y1 + kLimit);
            if (b < a) std::swap(a, b);
            const uint64_t key = (a << 32 | b) + 1;
            for (size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> shift);; i = (i + 1) & (slots - 1)) {
                if (seen[i] == key) {
                    drawnOver[e] = 1;
                    break;
                }
                if (seen[i] == 0) {
                    seen[i] = key;
                    break;
                }
            }
        }
    }
    for (size_t e = 0; e < edges.size(); ++e) {
        if (drawnOver[e]) continue;
        const Edge& d = edges[e];
        const uint8_t g = d.g;
        linePixels(n, n, d.x0, d.y0, d.x1, d.y1, [&](int x, int y) { mask(x, y) = g; });
    }
    return M;
}

std::vector<char> texstage::clearFaintBlocks(std::vector<uint8_t>& M, int n) {
    auto mask = [&](int x, int y) -> uint8_t& { return M[size_t(y) * n + x]; };
    // Greys above 100 count as clear. (Written without branches, these
    // passes run sixteen bytes a step.)
    const int blocks = n / 16;
    for (int y = 0; y < n; ++y)
        for (int x = y < blocks * 16 ? blocks * 16 : 0; x < n; ++x) mask(x, y) = mask(x, y) >= 101 ? 255 : mask(x, y);
    // Whole blocks with few marks are cleared; only the blocks kept (and the
    // part past the last whole block) can hold a dark pixel.
    std::vector<char> blockKept(size_t(blocks) * size_t(blocks), 0);
    for (int by = 0; by + 16 <= n; by += 16)
        for (int bx = 0; bx + 16 <= n; bx += 16) {
            int dark = 0;
#if defined(__SSE2__)
            // Each byte lane counts its clear bytes (up to 16).
            __m128i clearCount = _mm_setzero_si128();
            for (int y = by; y < by + 16; ++y) {
                uint8_t* m = &mask(bx, y);
                // A byte of 101 or more is its own maximum with 101.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
                const __m128i clear = _mm_or_si128(v, _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(101)), v));
                // Most rows are clear already: stored only when they change,
                // their lines are not written back.
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(clear, v)) != 0xFFFF)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(m), clear);
                clearCount = _mm_sub_epi8(clearCount, _mm_cmpeq_epi8(clear, _mm_set1_epi8(-1)));
            }
            const __m128i sums = _mm_sad_epu8(clearCount, _mm_setzero_si128());
            dark = 256 - _mm_cvtsi128_si32(sums) - _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
#else
            for (int y = by; y < by + 16; ++y) {
                uint8_t* m = &mask(bx, y);
                for (int x = 0; x < 16; ++x) {
                    m[x] = m[x] >= 101 ? uint8_t(255) : m[x];
                    dark += m[x] != 255;
                }
            }
#endif
            if (dark < 129)
                for (int y = by; y < by + 16; ++y) std::fill_n(&mask(bx, y), 16, uint8_t(255));
            else
                blockKept[size_t(by / 16) * size_t(blocks) + size_t(bx / 16)] = 1;
        }
    return blockKept;
}

texstage::SeenRows texstage::seenRows(const std::vector<uint8_t>& M, const std::vector<char>& blockKept, int n) {
    auto mask = [&](int x, int y) { return M[size_t(y) * n + x]; };
    const int blocks = n / 16;
    // Every pixel gets alpha 100; then down each column from the top, and up
    // from the bottom, the pixels are cleared (alpha 0) up to and including
    // the first one marked dark: in column x the rows up to top[x] and from
    // bottom[x] on (all of them when none is dark).
    auto mayHoldDark = [&](int x, int y) {
        return x >= blocks * 16 || y >= blocks * 16 || blockKept[size_t(y / 16) * size_t(blocks) + size_t(x / 16)];
    };
    std::vector<int> top(static_cast<size_t>(n), n), bottom(static_cast<size_t>(n), -1);
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; y += 16) {
            if (!mayHoldDark(x, y)) continue;
            int y1 = std::min(n, y + 16), k = y;
            while (k < y1 && mask(x, k) >= 100) ++k;
            if (k < y1) {
                top[size_t(x)] = k;
                break;
            }
        }
        if (top[size_t(x)] == n) continue;
        for (int y = (n - 1) / 16 * 16; y >= 0; y -= 16) {
            if (!mayHoldDark(x, y)) continue;
            int k = std::min(n, y + 16) - 1;
            while (k >= y && mask(x, k) >= 100) --k;
            if (k >= y) {
                bottom[size_t(x)] = k;
                break;
            }
        }
    }
    return {std::move(top), std::move(bottom)};
}

std::vector<int> texstage::markSeen(CWinBmp& W, const SeenRows& rows, bool mirror, std::vector<uint64_t>* holes) {
    const int n = W.GetWidth(), words = (n + 63) / 64;
    const std::vector<int>&top = rows.top, &bottom = rows.bottom;
    // The same pass finds the pure-white pixels still seen: only those
    // change below, and a changed one is never pure white again, so the
    // first pass finds them and later passes revisit those left.
    std::vector<int> candidates;
    if (holes) holes->assign(size_t(n) * size_t(words), 0);
#if defined(BRIVANTA_TEXTURE_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    for (int y = 0; y < n; ++y) {
        unsigned char* row = W.GetLine(y);
        // The row is on its own in both passes: one after the other while
        // it is in the cache.
        if (mirror) mirrorRow(row, n);
        uint64_t* open = holes ? &(*holes)[size_t(y) * size_t(words)] : nullptr;
        int x = 0;
        [[maybe_unused]] const bool inner = y >= 8 && y <= n - 9;
#if defined(BRIVANTA_TEXTURE_AVX2)
        if (avx2) x = markEightAtATime(row, n, y, top.data(), bottom.data(), open, inner, candidates);
#endif
#if defined(__SSE2__)
        // Four pixels at a time; the candidates in the same order.
        const __m128i Y = _mm_set1_epi32(y), rgb = _mm_set1_epi32(0x00FFFFFF), alpha = _mm_set1_epi32(100 << 24);
        const __m128i whiteSeen = _mm_set1_epi32(int(0x00FFFFFFu | uint32_t(100) << 24));
        for (; x + 4 <= n; x += 4) {
            __m128i* at = reinterpret_cast<__m128i*>(row + 4 * x);
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&top[size_t(x)]));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&bottom[size_t(x)]));
            const __m128i seen = _mm_and_si128(_mm_cmpgt_epi32(Y, t), _mm_cmpgt_epi32(b, Y));
            const __m128i v = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), rgb), _mm_and_si128(seen, alpha));
            _mm_storeu_si128(at, v);
            if (open) open[x / 64] |= uint64_t(unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, rgb)))))
                                      << (x % 64);
            if (!inner) continue;
            for (int bits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, whiteSeen))); bits; bits &= bits - 1) {
                const int c = x + __builtin_ctz(unsigned(bits));
                if (c >= 8 && c <= n - 9) candidates.push_back(y * n + c);
            }
        }
        if (x == n) continue;
        const int rest = x;
#else
        const int rest = 0;
#endif
        for (; x < n; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            const uint32_t seen = uint32_t(y > top[size_t(x)] && y < bottom[size_t(x)]) * 100u;
            v = (v & 0x00FFFFFFu) | seen << 24;
            std::memcpy(row + 4 * x, &v, 4);
            if (open) open[x / 64] |= uint64_t(v == 0x00FFFFFFu) << (x % 64);
        }
        if (y < 8 || y > n - 9) continue;
        for (x = std::max(8, rest); x <= n - 9; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            if (v == (0x00FFFFFFu | uint32_t(100) << 24)) candidates.push_back(y * n + x);  // pure white, seen
        }
    }
    return candidates;
}

void texstage::fillSeenWhite(CWinBmp& W, std::vector<int> candidates) {
    const int n = W.GetWidth();
    for (int pass = 0; pass < 10; ++pass) {
        size_t kept = 0;
        for (int c : candidates) {
            int x = c % n, y = c / n;
            int r = 0, g = 0, b = 0, k = 0;
            for (const auto& d : kDirections)
                for (int s = 1; s <= 6; ++s) {
                    CPixel32 q = W.GetPixel(x + d[0] * s, y + d[1] * s);
                    if (q.GetA() == 0 || pureWhite(q)) continue;
                    r += q.GetR(), g += q.GetG(), b += q.GetB(), ++k;
                }
            if (k)
                W.SetPixel(x, y, CPixel32(uint8_t(r / k), uint8_t(g / k), uint8_t(b / k), 100));
            else
                candidates[kept++] = c;
        }
        candidates.resize(kept);
        step();
    }
}

void TextureSynthesis::Texture_1(CWinBmp& W) {
    const int n = W.GetWidth();
    head3* h = actual_head3;
    if (!h || n <= 0) return;
    // Without a document no material counts as recognised.
    static const svc::FaceTables none;
    const svc::FaceTables& tables = svc::document() ? svc::document()->tables() : none;
    std::vector<uint8_t> M = texstage::layoutMask(*h, tables, n);
    const std::vector<char> blockKept = texstage::clearFaintBlocks(M, n);
    const bool mirror = mirrorLeft_;
    mirrorLeft_ = false;
    // The holes are known after the marking: only pixels seen change
    // after it, and alpha 50 none has.
    holes_.clear();
    texstage::fillSeenWhite(W, texstage::markSeen(W, texstage::seenRows(M, blockKept, n), mirror,
                                                  together_ ? &holes_ : nullptr));
}

namespace {

// Whether the wide-register paths run: asked for, and the processor has them.
bool wideOn(bool wideRegisters) {
#if defined(BRIVANTA_TEXTURE_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && wideRegisters;
#else
    (void)wideRegisters;
    return false;
#endif
}

// The fill of the holes over their bits, by row and by column (open and
// openByRow): 20 x 20 blocks, row by row, each taking colour from a
// block drawn nearby, mixed with white by the weights of K.
struct HoleFill {
    HoleFill(CWinBmp& W, std::vector<uint64_t>& openBits, std::vector<uint64_t>& openRowBits)
        : n(W.GetWidth()), words((n + 63) / 64), lines(W.GetLineArray()), open(openBits), openByRow(openRowBits),
          columnOpen(size_t(words) + 1, 0) {}

    // K, the mixes of its weights with white and where each is.
    void weigh();
    // Rows 20 to n - 21, each block's two draws taken for the whole row.
    void run(bool wideRegisters);

    // Column x, rows y to y + 19: each open pixel takes its source. True
    // when some of those pixels are still open afterwards.
    // Texel (x, row) takes photo pixel (sx, srcY) through mix, alpha 50
    // (blue, green, red, alpha from the lowest byte up).
    auto putMixed(int x, int row, int sx, int srcY, const uint8_t* mix) {
        uint32_t src;
        std::memcpy(&src, lines[srcY] + 4 * size_t(sx), sizeof src);
        const uint32_t out = uint32_t(mix[src & 0xFF]) | uint32_t(mix[src >> 8 & 0xFF]) << 8 |
                             uint32_t(mix[src >> 16 & 0xFF]) << 16 | uint32_t(50) << 24;
        std::memcpy(lines[row] + 4 * size_t(x), &out, sizeof out);
    }
    // The same through a mix that keeps every byte.
    auto putSame(int x, int row, int sx, int srcY) {
        uint32_t src;
        std::memcpy(&src, lines[srcY] + 4 * size_t(sx), sizeof src);
        const uint32_t out = (src & 0x00FFFFFFu) | uint32_t(50) << 24;
        std::memcpy(lines[row] + 4 * size_t(x), &out, sizeof out);
    }
    // Through mixOf[i][19] (the last row of a block), however it mixes.
    auto putLastRow(int x, int row, int sx, int srcY, int i) {
        if (lastRowSame[i])
            putSame(x, row, sx, srcY);
        else
            putMixed(x, row, sx, srcY, mixOf[i][19]);
    }
    auto blendColumn(int x, int y, int sx, int sy, const uint8_t* k) {
        uint64_t* col = &open[size_t(x) * words];
        // The twenty rows' bits, from one word or two.
        const int w = y / 64, b = y % 64;
        uint64_t bits = col[w] >> b;
        if (b > 44 && w + 1 < words) bits |= col[w + 1] << (64 - b);
        bits &= (uint64_t(1) << std::min(20, n - y)) - 1;
        if (!bits) return false;
        if (sx < 0 || sx >= n) return true;
        bool left = false;
        uint64_t* byRow = &openByRow[size_t(x / 64)];
        const uint64_t notX = ~(uint64_t(1) << (x % 64));
        for (; bits; bits &= bits - 1) {
            const int j = __builtin_ctzll(bits), srcY = sy + j;
            // A source past the edge leaves the pixel for a later block.
            if (srcY < 0 || srcY >= n) {
                left = true;
                continue;
            }
            const int row = y + j;
            putMixed(x, row, sx, srcY, &mixed[size_t(k[j]) * 256]);
            col[row / 64] &= ~(uint64_t(1) << (row % 64));
            byRow[size_t(row) * size_t(words)] &= notX;
        }
        return left;
    }
    // The open columns among x .. x + count - 1 (count at most 32), bit i
    // for column x + i.
    auto openAmong(int x, int count) {
        const int w = x / 64, b = x % 64;
        uint64_t bits = columnOpen[size_t(w)] >> b;
        if (b) bits |= columnOpen[size_t(w) + 1] << (64 - b);
        return bits & ((uint64_t(1) << count) - 1);
    }
    auto close(int x) { columnOpen[size_t(x / 64)] &= ~(uint64_t(1) << (x % 64)); }
    // The first open column from x on (n when none), the last one up to x
    // (-1 when none).
    auto firstOpenFrom(int x) {
        for (int w = x / 64; w < words; ++w) {
            const uint64_t bits = w == x / 64 ? columnOpen[size_t(w)] >> (x % 64) << (x % 64) : columnOpen[size_t(w)];
            if (bits) return std::min(n, w * 64 + __builtin_ctzll(bits));
        }
        return n;
    }
    auto lastOpenUpTo(int x) {
        for (int w = x / 64; w >= 0; --w) {
            uint64_t bits = columnOpen[size_t(w)];
            if (w == x / 64 && x % 64 != 63) bits &= (uint64_t(2) << (x % 64)) - 1;
            if (bits) return w * 64 + 63 - __builtin_clzll(bits);
        }
        return -1;
    }
    // The same for a column whose twenty rows and sources all lie on the
    // picture (rows y + 19 + 4 below n, the source column on it): every open
    // pixel is taken. i is the column's place in its block.
    auto fillColumn(int x, int y, int sx, int sy, int i) {
        uint64_t* col = &open[size_t(x) * words];
        const int w = y / 64, b = y % 64;
        // Row y + 19 lies on the picture: a second word is there.
        uint64_t bits = col[w] >> b;
        if (b > 44) bits |= col[w + 1] << (64 - b);
        bits &= (uint64_t(1) << 20) - 1;
        if (!bits) return;
        uint64_t* byRow = &openByRow[size_t(x / 64)];
        const uint64_t notX = ~(uint64_t(1) << (x % 64));
        const uint8_t* const* mixes = mixOf[i];
        for (uint64_t t = bits; t; t &= t - 1) {
            const int j = __builtin_ctzll(t), row = y + j;
            putMixed(x, row, sx, sy + j, mixes[j]);
            byRow[size_t(row) * size_t(words)] &= notX;
        }
        col[w] &= ~(bits << b);
        if (b > 44) col[w + 1] &= ~(bits >> (64 - b));
    }
    // The bits of columns c0 to c1 among word w's.
    static uint64_t columnsWithin(int w, int c0, int c1) {
        uint64_t bits = ~uint64_t(0);
        if (w == c0 / 64) bits &= ~uint64_t(0) << (c0 % 64);
        if (w == c1 / 64 && c1 % 64 != 63) bits &= (uint64_t(2) << (c1 % 64)) - 1;
        return bits;
    }
    // How many open pixels row r has among columns c0 to c1.
    int openInRow(int r, int c0, int c1) const {
        const uint64_t* row = &openByRow[size_t(r) * size_t(words)];
        int count = 0;
        for (int w = c0 / 64; w <= c1 / 64; ++w) count += __builtin_popcountll(row[w] & columnsWithin(w, c0, c1));
        return count;
    }
    // Row r's open pixels among columns c0 to c1 (within one sweep), from
    // the left or (backwards) from the right, each given to take(c); their
    // bits cleared after.
    auto eachOpenInRow(int r, int c0, int c1, bool backwards, auto&& take) {
        uint64_t* row = &openByRow[size_t(r) * size_t(words)];
        const int w0 = c0 / 64, w1 = c1 / 64;
        auto within = [&](int w) { return columnsWithin(w, c0, c1); };
        if (!backwards) {
            for (int w = w0; w <= w1; ++w) {
                const uint64_t in = within(w);
                for (uint64_t bits = row[w] & in; bits; bits &= bits - 1) take(w * 64 + __builtin_ctzll(bits));
                row[w] &= ~in;
            }
        } else {
            for (int w = w1; w >= w0; --w) {
                const uint64_t in = within(w);
                for (uint64_t bits = row[w] & in; bits;) {
                    const int b = 63 - __builtin_clzll(bits);
                    bits &= ~(uint64_t(1) << b);
                    take(w * 64 + b);
                }
                row[w] &= ~in;
            }
        }
    }
    // The column bits (open) of the blocks of 64 rows from row r0 on, from
    // the bits by row.
    void columnsFrom(int r0) { turnOver(openByRow.data(), n, open.data(), r0); }

    // The open columns from c0 to c1, from the left or (backwards) from the
    // right, each given to take.
    auto eachOpen(int c0, int c1, bool backwards, auto&& take) {
        const int w0 = c0 / 64, w1 = c1 / 64;
        auto within = [&](int w) {
            uint64_t bits = columnOpen[size_t(w)];
            if (w == w0) bits &= ~uint64_t(0) << (c0 % 64);
            if (w == w1 && c1 % 64 != 63) bits &= (uint64_t(2) << (c1 % 64)) - 1;
            return bits;
        };
        if (!backwards) {
            for (int w = w0; w <= w1; ++w)
                for (uint64_t bits = within(w); bits; bits &= bits - 1) take(w * 64 + __builtin_ctzll(bits));
        } else {
            for (int w = w1; w >= w0; --w)
                for (uint64_t bits = within(w); bits;) {
                    const int b = 63 - __builtin_clzll(bits);
                    bits &= ~(uint64_t(1) << b);
                    take(w * 64 + b);
                }
        }
    }

    const int n, words;
    uint8_t* const* const lines;
    std::vector<uint64_t>& open;
    std::vector<uint64_t>& openByRow;
    uint8_t kOf[20][20];
    std::vector<uint8_t> mixed;
    const uint8_t* mixOf[20][20];
    // Whether mixOf[i][19] keeps every byte (a weight of one).
    bool lastRowSame[20];
    // Per row of blocks, the columns with open pixels in the block's rows, a
    // bit each (pixels only close, so this stays a superset; a column whose
    // window a block has closed is dropped at once). A block visits the set
    // bits of its twenty columns in the order a scan of them would.
    std::vector<uint64_t> columnOpen;
};

void HoleFill::weigh() {
    double K[20][20];
    for (auto& row : K)
        for (double& k : row) k = 1.0;
    for (int r = 0; r <= 9; ++r)
        for (int s = 0; s < 40; ++s) {
            double a = s * std::numbers::pi / 20;
            int i = std::clamp(int(r * std::cos(a) + 10.5), 0, 19);
            int j = std::clamp(int(r * std::sin(a) + 10.5), 0, 19);
            K[i][j] = 0.5 * (1 - r / 9.0);
        }
    // The mix of a source byte with white for each weight of K (a few
    // values), worked out once.
    double weights[400];
    int distinct = 0;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            int d = 0;
            while (d < distinct && weights[d] != K[i][j]) ++d;
            if (d == distinct) weights[distinct++] = K[i][j];
            kOf[i][j] = uint8_t(d);
        }
    mixed.assign(size_t(distinct) * 256, 0);
    for (int d = 0; d < distinct; ++d) {
        const double kk = weights[d];
        for (int a = 0; a < 256; ++a) mixed[size_t(d) * 256 + size_t(a)] = uint8_t(int(a * kk + 255 * (1 - kk)));
    }
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) mixOf[i][j] = &mixed[size_t(kOf[i][j]) * 256];
    for (int i = 0; i < 20; ++i) {
        lastRowSame[i] = true;
        for (int a = 0; a < 256; ++a) lastRowSame[i] = lastRowSame[i] && mixOf[i][19][a] == a;
    }
}

void HoleFill::run(bool wideRegisters) {
    // Each block makes its two draws whether it finds open pixels or not:
    // a row's blocks take theirs in one run, two a block.
    fnd::RandomSource& random = fnd::processRandom();
    const int rightFrom = n / 2 + 20, rightTo = n - 21, leftFrom = n / 2 - 20, leftTo = 11;
    const long rightDraws = 2L * std::max(0, rightTo - rightFrom + 1);
    const long leftDraws = 2L * std::max(0, leftFrom - leftTo + 1);
    std::vector<int> draws(size_t(std::max(rightDraws, leftDraws)));
    [[maybe_unused]] const bool wide = wideOn(wideRegisters);
    // A run of draws taken and each turned into its remainder by five.
    auto drawFifths = [&](long m) {
        random.draw(draws.data(), m);
        long i = 0;
#if defined(BRIVANTA_TEXTURE_AVX2)
        if (wide) i = fifthsEightAtATime(draws.data(), m);
#endif
        for (; i < m; ++i) draws[size_t(i)] %= 5;
    };
    // The first row of blocks works on the column bits of its rows; so do
    // the last ones, whose sources may lie past the picture.
    if (20 <= n - 24) columnsFrom(0);
    bool lastRows = false;
    for (int y = 20; y <= n - 21; ++y) {
        if (y > 20 && y <= n - 24) {
            // Below the first row of blocks every block row's first 19 rows
            // were filled by the one before (all open pixels of a column's
            // twenty rows are taken, see below): only row y + 19 holds open
            // pixels, each taken with its column's first block's draws, in
            // the order the columns come. That works on the row's bits.
            // Few of a row's draws are taken: each is turned into its
            // remainder by five where it is, and a sweep with nothing open
            // only moves the source on.
            // When a sweep takes many of its draws, they are all turned into
            // their remainders at once, eight at a time.
            const int r = y + 19;
            auto drawFor = [&](int open, long m) {
                const bool all = wide && 16L * open >= m;
                if (all)
                    drawFifths(m);
                else
                    random.draw(draws.data(), m);
                return all;
            };
            if (const int open = rightFrom <= rightTo ? openInRow(r, rightFrom, rightTo + 19) : 0) {
                const bool fifths = drawFor(open, rightDraws);
                eachOpenInRow(r, rightFrom, rightTo + 19, false, [&](int c) {
                    const int x = std::max(rightFrom, c - 19);
                    const int* d = &draws[size_t(2 * (x - rightFrom))];
                    const int dx = fifths ? d[0] : d[0] % 5, dy = fifths ? d[1] : d[1] % 5;
                    putLastRow(c, r, c + dx - 20, r + dy, c - x);
                });
            } else {
                random.skip(rightDraws);
            }
            if (const int open = leftTo <= leftFrom ? openInRow(r, leftTo + 1, leftFrom + 19) : 0) {
                const bool fifths = drawFor(open, leftDraws);
                eachOpenInRow(r, leftTo + 1, leftFrom + 19, true, [&](int c) {
                    const int x = std::min(leftFrom, c - 1);
                    const int* d = &draws[size_t(2 * (leftFrom - x))];
                    const int dx = fifths ? d[0] : d[0] % 5, dy = fifths ? d[1] : d[1] % 5;
                    putLastRow(c, r, c + dx + 20, r + dy, c - x);
                });
            } else {
                random.skip(leftDraws);
            }
            continue;
        }
        if (y > n - 24 && !lastRows) {
            columnsFrom(y);
            lastRows = true;
        }
        // (Rows y to y + 19 lie within the picture: y stays below n - 20.)
        std::fill(columnOpen.begin(), columnOpen.end(), 0);
        for (int r = y; r < y + 20; ++r)
            for (int v = 0; v < words; ++v) columnOpen[size_t(v)] |= openByRow[size_t(r) * words + size_t(v)];
        drawFifths(rightDraws);
        if (y <= n - 24) {
            // Every source row lies on the picture (y + 4 + 19 < n), so the
            // first block over an open column fills it and closes it: the
            // blocks over a column after the first find it closed. Sweeping
            // right, the first block over column c is c - 19 (or the first
            // block), which meets no other open column first, so the open
            // columns are taken in turn with their first block's draws;
            // sweeping left, the same from the right with block c - 1.
            if (rightFrom <= rightTo)
                eachOpen(rightFrom, rightTo + 19, false, [&](int c) {
                    const int x = std::max(rightFrom, c - 19);
                    const int* d = &draws[size_t(2 * (x - rightFrom))];
                    fillColumn(c, y, c + d[0] - 20, y + d[1], c - x);
                });
            drawFifths(leftDraws);
            if (leftTo <= leftFrom)
                eachOpen(leftTo + 1, leftFrom + 19, true, [&](int c) {
                    const int x = std::min(leftFrom, c - 1);
                    const int* d = &draws[size_t(2 * (leftFrom - x))];
                    fillColumn(c, y, c + d[0] + 20, y + d[1], c - x);
                });
            continue;
        }
        for (int x = rightFrom; x <= rightTo; ++x) {
            const uint64_t among = openAmong(x, 20);
            if (!among) {
                // The blocks up to the one that reaches the next open
                // column find nothing.
                x = std::min(firstOpenFrom(x) - 19, n - 20) - 1;
                continue;
            }
            const int* d = &draws[size_t(2 * (x - rightFrom))];
            const int dx = d[0] - 20, dy = d[1];
            for (uint64_t bits = among; bits; bits &= bits - 1) {
                const int i = __builtin_ctzll(bits);
                if (!blendColumn(x + i, y, x + i + dx, y + dy, kOf[i])) close(x + i);
            }
        }
        drawFifths(leftDraws);
        for (int x = leftFrom; x >= leftTo; --x) {
            const uint64_t among = openAmong(x + 1, 19);
            if (!among) {
                x = std::max(lastOpenUpTo(x) - 1, 10) + 1;
                continue;
            }
            const int* d = &draws[size_t(2 * (leftFrom - x))];
            const int dx = d[0] + 20, dy = d[1];
            for (uint64_t bits = among; bits;) {
                const int i = 63 - __builtin_clzll(bits);
                bits &= ~(uint64_t(1) << i);
                if (!blendColumn(x + 1 + i, y, x + 1 + i + dx, y + dy, kOf[i + 1])) close(x + 1 + i);
            }
        }
    }
}

}  // namespace

std::vector<uint64_t> texstage::fillHoles(CWinBmp& W, bool wideRegisters, std::vector<uint64_t>* known) {
    const int n = W.GetWidth();
    // The pixels still to fill, a bit each, by row (and turned over by
    // column for the first and the last rows of blocks): a block visits
    // only those, in the same order as a full scan would.
    // The pixels the fill takes get alpha 50, and only those change: the
    // pixels of alpha 50 afterwards are those of alpha 50 before and those
    // open before and no longer open after.
    std::vector<uint64_t> openByRow, filledByRow;
    if (known) {
        openByRow = std::move(*known);
        filledByRow = openByRow;
    } else {
        rowBits(W, openByRow, filledByRow);
        for (size_t i = 0; i < openByRow.size(); ++i) filledByRow[i] |= openByRow[i];
    }
    // By column only where the fill asks for it.
    std::vector<uint64_t> open(openByRow.size(), 0);
    HoleFill holes(W, open, openByRow);
    holes.weigh();
    holes.run(wideRegisters);
    // Only the pixels the fill took (alpha 50) are smoothed, and smoothing
    // keeps alpha: where they lie is known before, a bit each by column.
    for (size_t i = 0; i < openByRow.size(); ++i) filledByRow[i] &= ~openByRow[i];
    turnOver(filledByRow.data(), n, open.data());
    return open;
}

void texstage::smoothFilled(CWinBmp& W, const std::vector<uint64_t>& filled, bool wideRegisters) {
    const int n = W.GetWidth(), words = (n + 63) / 64;
    [[maybe_unused]] const bool wide = wideOn(wideRegisters);
#if defined(BRIVANTA_TEXTURE_AVX2)
    if (wide) {
        // Down the columns with the columns along memory: W is turned over in
        // place (a fresh block of its size costs more to touch first than
        // the whole smoothing) when its rows lie a whole step apart, as a
        // bitmap's do. A column's sums of eight rows at a time read up to
        // three pixels past its end, into the next one in memory, for rows
        // whose sums are not used; columns 0 to 4 and n - 4 on are not read.
        const ptrdiff_t lineBytes = n > 1 ? W.GetLine(1) - W.GetLine(0) : 0;
        bool evenLines = W.GetHeight() == n && lineBytes % ptrdiff_t(sizeof(CPixel32)) == 0;
        for (int y = 0; y < n && evenLines; ++y) evenLines = W.GetLine(y) == W.GetLine(0) + ptrdiff_t(y) * lineBytes;
        if (evenLines) {
            std::vector<uint16_t> part(4 * size_t(n + 16));
            CPixel32* const cols = reinterpret_cast<CPixel32*>(W.GetLine(0));
            const ptrdiff_t colStep = lineBytes / ptrdiff_t(sizeof(CPixel32));
            // Only the tiles the smoothing reads are turned (and turned
            // back): those within a tile of a pixel to smooth. A column's
            // smoothing reads four columns either side, and from four rows
            // above a block of eight rows to twelve below its first.
            static_assert(kTurnTile >= 12);
            const int tiles = (n + kTurnTile - 1) / kTurnTile;
            std::vector<char> holds(size_t(tiles) * size_t(tiles), 0), wanted(holds.size(), 0);
            for (int x = 0; x < n; ++x)
                for (int w = 0; w < words; ++w)
                    if (const uint64_t bits = filled[size_t(x) * words + size_t(w)])
                        for (int half = 0; half < 2; ++half)
                            if (bits >> (32 * half) & 0xFFFFFFFFu)
                                holds[size_t((64 * w + 32 * half) / kTurnTile) * size_t(tiles) + size_t(x / kTurnTile)] = 1;
            for (int r = 0; r < tiles; ++r)
                for (int c = 0; c < tiles; ++c)
                    if (holds[size_t(r) * size_t(tiles) + size_t(c)])
                        for (int i = std::max(0, r - 1); i <= std::min(tiles - 1, r + 1); ++i)
                            for (int j = std::max(0, c - 1); j <= std::min(tiles - 1, c + 1); ++j)
                                wanted[size_t(i) * size_t(tiles) + size_t(j)] = 1;
            turnOverInPlace(W, &wanted);
            for (int x = n / 2; x <= n - 9; ++x)
                smoothColumnMajorAvx2(cols, colStep, &filled[size_t(x) * words], words, n, x, part.data());
            for (int x = n / 2; x >= 9; --x)
                smoothColumnMajorAvx2(cols, colStep, &filled[size_t(x) * words], words, n, x, part.data());
            turnOverInPlace(W, &wanted);
            step();
            return;
        }
    }
#endif
    // The smoothing runs down the columns, in place, in a copy of W whose
    // rows lie a little more than a power of two apart: a pixel's
    // neighbours come from nine rows, which at a step of 4 KB would all
    // compete for the same few lines of the cache.
    // The sixteen pixels after each row are never read: the block is not
    // cleared first.
    const ptrdiff_t rowStep = n + 16;
    const std::unique_ptr<unsigned char[]> rowBytes(new unsigned char[size_t(rowStep) * size_t(n) * sizeof(CPixel32)]);
    CPixel32* const top = reinterpret_cast<CPixel32*>(rowBytes.get());
    for (int y = 0; y < n; ++y) std::memcpy(top + ptrdiff_t(y) * rowStep, W.GetLine(y), size_t(n) * sizeof(CPixel32));
    // The 32 neighbours as offsets in the rows; blue and red
    // are summed together in two 16-bit lanes of one word (38 x 255 fits),
    // which gives the very sums channel by channel.
    ptrdiff_t neighbours[32];
    int count = 0;
    for (const auto& d : kDirections)
        for (int s = 1; s <= 4; ++s) neighbours[count++] = ptrdiff_t(d[1] * s) * rowStep + d[0] * s;
    static_assert(sizeof(CPixel32) == sizeof(uint32_t));
    auto word = [](const CPixel32& p) {
        uint32_t u;
        std::memcpy(&u, &p, sizeof u);
        return u;  // blue, green, red, alpha from the lowest byte up
    };
#if defined(__SSE2__)
    // Four neighbours at a time, their bytes widened to 16-bit lanes (32 x
    // 255 fits): the same integer sums. Those along a row lie side by side.
    bool alongRow[8];
    for (int q = 0; q < 8; ++q) alongRow[q] = kDirections[q][1] == 0;
    auto smooth = [&](int x, int y) {
        CPixel32* c = top + ptrdiff_t(y) * rowStep + x;
        const uint32_t own = word(*c);
        const __m128i zero = _mm_setzero_si128();
        __m128i sum = zero;
        for (int q = 0; q < 8; ++q) {
            const ptrdiff_t* o = neighbours + 4 * q;
            __m128i four;
            if (alongRow[q]) {
                four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + std::min(o[0], o[3])));
            } else {
                four = _mm_setr_epi32(int(word(c[o[0]])), int(word(c[o[1]])), int(word(c[o[2]])), int(word(c[o[3]])));
            }
            sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(four, zero));
            sum = _mm_add_epi16(sum, _mm_unpackhi_epi8(four, zero));
        }
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
        const uint64_t lanes = uint64_t(_mm_cvtsi128_si64(sum));
        const uint32_t blue = uint32_t(lanes & 0xFFFFu) + 6 * (own & 0xFFu);
        const uint32_t green = uint32_t(lanes >> 16 & 0xFFFFu) + 6 * (own >> 8 & 0xFFu);
        const uint32_t red = uint32_t(lanes >> 32 & 0xFFFFu) + 6 * (own >> 16 & 0xFFu);
        *c = CPixel32(uint8_t(red / 38), uint8_t(green / 38), uint8_t(blue / 38), 50);
    };
#else
    auto smooth = [&](int x, int y) {
        CPixel32* c = top + ptrdiff_t(y) * rowStep + x;
        const uint32_t own = word(*c);
        uint32_t blueRed = 6 * (own & 0x00FF00FFu), green = 6 * (own >> 8 & 0xFFu);
        for (ptrdiff_t o : neighbours) {
            const uint32_t q = word(c[o]);
            blueRed += q & 0x00FF00FFu;
            green += q >> 8 & 0xFFu;
        }
        *c = CPixel32(uint8_t((blueRed >> 16) / 38), uint8_t(green / 38), uint8_t((blueRed & 0xFFFFu) / 38), 50);
    };
#endif
    // Down column x from row 8 to row n - 9.
    auto smoothColumn = [&](int x) {
        const uint64_t* col = &filled[size_t(x) * words];
        for (int w = 0; w < words; ++w) {
            uint64_t bits = col[w];
            if (w == 0) bits &= ~uint64_t(0) << 8;
            const int last = n - 9 - w * 64;  // the last row's bit in this word
            if (last < 0) break;
            if (last < 63) bits &= (uint64_t(2) << last) - 1;
            for (; bits; bits &= bits - 1) smooth(x, w * 64 + __builtin_ctzll(bits));
        }
    };
    for (int x = n / 2; x <= n - 9; ++x) smoothColumn(x);
    for (int x = n / 2; x >= 9; --x) smoothColumn(x);
    for (int y = 0; y < n; ++y) std::memcpy(W.GetLine(y), top + ptrdiff_t(y) * rowStep, size_t(n) * sizeof(CPixel32));
    step();
}

void TextureSynthesis::Texture_2(CWinBmp& W) {
    const int n = W.GetWidth();
    if (n <= 0) return;
    step();
    fnd::seedRandom(fillSeed_ ? *fillSeed_ : unsigned(std::time(nullptr)));
    const bool known = together_ && holes_.size() == size_t(n) * size_t((n + 63) / 64);
    const std::vector<uint64_t> filled = texstage::fillHoles(W, wideRegisters, known ? &holes_ : nullptr);
    holes_ = std::vector<uint64_t>();
    texstage::smoothFilled(W, filled, wideRegisters);
}

namespace {

// A row of count pixels as red, green, blue bytes: four pixels (twelve
// bytes) at a time in two stores.
void rgbRow(const CPixel32* row, int count, unsigned char* out, bool wide) {
    static_assert(sizeof(CPixel32) == 4);
    int i = 0;
#if defined(BRIVANTA_TEXTURE_AVX2)
    if (wide) {
        i = rgbEightAtATime(row, count, out);
        out += 3 * i;
    }
#else
    (void)wide;
#endif
    for (; i + 4 <= count; i += 4, out += 12) {
        uint32_t v[4];
        std::memcpy(v, row + i, sizeof v);
        // Blue, green, red, alpha from the lowest byte up, turned over:
        // red, green, blue in the lowest three.
        uint64_t s[4];
        for (int k = 0; k < 4; ++k) s[k] = __builtin_bswap32(v[k]) >> 8;
        const uint64_t first = s[0] | s[1] << 24 | s[2] << 48;
        const uint32_t second = uint32_t(s[2] >> 16 | s[3] << 8);
        std::memcpy(out, &first, 8);
        std::memcpy(out + 8, &second, 4);
    }
    for (; i < count; ++i, out += 3) out[0] = row[i].GetR(), out[1] = row[i].GetG(), out[2] = row[i].GetB();
}

// Row i >= 1 of a picture of even height halved to half its rows (its width
// kept), as the bilinear resize makes it from rows a, b, c (2i - 1, 2i,
// 2i + 1) of count pixels: their weights are a quarter, a half and a
// quarter, so each byte is (a + 2b + c + 2) / 4 rounded down. That is the
// mean of a and c rounded down, then its mean with b rounded up: two byte
// averages. (Row 0's weights are no quarters; the resize gives it.)
void halvedRow(const unsigned char* a, const unsigned char* b, const unsigned char* c, int count, CPixel32* out) {
    const int bytes = 4 * count;
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    int i = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        const __m128i down = _mm_sub_epi8(_mm_avg_epu8(x, z), _mm_and_si128(_mm_xor_si128(x, z), one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                         _mm_avg_epu8(down, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
    }
#endif
    for (; i < bytes; ++i) o[i] = uint8_t((a[i] + 2 * b[i] + c[i] + 2) >> 2);
}

}  // namespace

void TextureSynthesis::Texture_End(CWinBmp& W) {
    svc::FaceDocument* doc = svc::document();
    head3* h = actual_head3;
    const int n = W.GetWidth();
    if (!doc || !h || n <= 0 || !doc->photoKernel()) return;
    step();
    // The cropped photo at n x n, as Texture_Beg made it (the same call on
    // the same photo kernel gives the same picture).
    CroppedPhoto* kept = kept_;
    std::unique_ptr<CWinBmp> own = std::move(ownPhoto_);
    kept_ = nullptr;
    if (kept && (kept->picture.GetWidth() != n || kept->picture.GetHeight() != n)) kept = nullptr;
    if (!kept && (!own || own->GetWidth() != n || own->GetHeight() != n)) {
        own = std::make_unique<CWinBmp>();
        kept = croppedPhoto(*own, n);
    }
    const CWinBmp& Q = kept ? kept->picture : *own;
    step();
    auto record = std::make_unique<TextureImage>();
    record->width = record->height = n;
    auto put = [&](int row, int col, CPixel32 p) {
        unsigned char* d = &record->rgb[(size_t(row) * n + col) * 3];
        d[0] = p.GetR(), d[1] = p.GetG(), d[2] = p.GetB();
    };
    if (svc::app().state().pictureEditor) {
        record->rgb = largeVector(size_t(n) * n * 3, static_cast<unsigned char>(0));
        for (int t = h->triangles.first(); t != -1; t = h->triangles.nextOf(t))
            for (auto& c : h->triangles[t].texture) c.y = 2 * c.y - 1;
        h->TextureChanged();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) put(j, i, Q.GetPixel(i, j));
    } else {
        // The layout and the photo at half height, resized row by row into
        // the texture: no picture of half the texture's size is made.
#if defined(BRIVANTA_TEXTURE_AVX2)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        const bool wide = avx2 && wideRegisters;
#else
        const bool wide = false;
#endif
        CBilinearRows layout(W, n, n / 2), half(Q, n, n / 2);
        // At an even size rows 1 on take their quarters straight from the
        // three rows around, into a row that stays in the cache.
        std::vector<CPixel32> halved(n % 2 == 0 ? size_t(n) : 0);
        auto halvedOf = [&](const CWinBmp& from, CBilinearRows& rows, int i) -> const CPixel32* {
            if (halved.empty() || i == 0 || from.GetHeight() != n) return rows.Row(i);
            halvedRow(from.GetLine(2 * i - 1), from.GetLine(2 * i), from.GetLine(2 * i + 1), n, halved.data());
            return halved.data();
        };
        // Each row is made in a line that stays in the cache and put at
        // the texture's end: its block is written once, not cleared first.
        std::vector<unsigned char>& rgb = record->rgb;
        std::vector<unsigned char> line(size_t(n) * 3);
        // The texture it replaces gives its block when it is of the same
        // size: its pages are there already, and the two are not held at
        // once. Taken after the last call that may fail for want of memory
        // (the rows' first calls make their room), so that a failed build
        // leaves the head its texture.
        const size_t bytes = size_t(n) * n * 3;
        layout.Row(0), half.Row(0);
        if (h->texture && h->texture->rgb.capacity() >= bytes && h->texture->rgb.capacity() - bytes <= bytes / 8) {
            rgb = std::move(h->texture->rgb);
            rgb.clear();
        } else {
            rgb = largeRoom<unsigned char>(bytes);
        }
        auto append = [&](const CPixel32* row) {
            rgbRow(row, n, line.data(), wide);
            rgb.insert(rgb.end(), line.begin(), line.end());
        };
        for (int r = 0; r < n / 2; ++r) append(halvedOf(W, layout, n / 2 - 1 - r));
        for (int j = 0; j < n / 2; ++j) append(halvedOf(Q, half, j));
        // (An odd size's last row stays black.)
        rgb.resize(size_t(n) * n * 3);
    }
    record->rgb[0] = record->rgb[1] = record->rgb[2] = 0;
    h->texture = std::move(record);
    // The textured head is shown at once.
    doc->UpdateAllViews(nullptr, svc::Change::kTextureMade);
    step();
}

namespace {
std::optional<unsigned> defaultFillSeed;
}

void SetTextureFillSeed(std::optional<unsigned> seed) { defaultFillSeed = seed; }

void MakeFullTexture(std::optional<unsigned> fillSeed) {
    TextureSynthesis(fillSeed ? fillSeed : defaultFillSeed).MakeFullTexture();
}
