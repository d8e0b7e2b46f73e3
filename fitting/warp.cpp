#include "fitting/warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "model/head.h"

namespace {

vector3<double> mapped(const vector3<double>& p, const htraf3<double>& h) { return (p * h).vec3(); }

}  // namespace

bela23Trafo::bela23Trafo(Index<featureline3> fixedLine, const fnd::vector<vector2<double>>& from,
                         const fnd::vector<vector2<double>>& to, const fnd::vector<double>& w,
                         const htraf3<double>& plane, const htraf3<double>& photo, double weightFactor, double a,
                         double radius)
    : alpha(a), fixRadius(radius), toPlane(plane), toPhoto(photo), fromPhoto(photo.Inv()) {
    featureline3* line = fixedLine != -1 ? &fixedLine.data() : nullptr;
    fixedCount = line ? line->count() : 0;
    count = fixedCount + from.size();
    basePoints.resize(count);
    planePoints.resize(count);
    weights.resize(count);
    displacements.resize(count);
    int k = 0;
    if (line)
        for (int i = line->first(); i != -1; i = line->nextOf(i), ++k) {
            const linepoint3& lp = (*line)[i];
            basePoints[k] = lp.point();
            weights[k] = lp.weight1;
            displacements[k] = vector3<double>(0, 0, 0);
        }
    bool ownWeights = w.size() == from.size();
    for (int j = 0; j < from.size(); ++j, ++k) {
        basePoints[k] = mapped(vector3<double>(from[j].x, from[j].y, 0), fromPhoto);
        weights[k] = ownWeights ? weightFactor * w[j] : weightFactor;
        displacements[k] = j < to.size() ? setModif(from[j], to[j]) : vector3<double>(0, 0, 0);
    }
    for (int i = 0; i < count; ++i) planePoints[i] = mapped(basePoints[i], toPlane);
}

vector3<double> bela23Trafo::setModif(const vector2<double>& a, const vector2<double>& b) const {
    return {b.x - a.x, b.y - a.y, 0};
}

vector3<double> bela23Trafo::setModif(const vector3<double>& a, const vector2<double>& b) const {
    vector3<double> q = mapped(a, toPhoto);
    return {b.x - q.x, b.y - q.y, 0};
}

vector3<double> bela23Trafo::setModif(const vector3<double>& a, const vector3<double>& b) const {
    vector3<double> q = mapped(b - a, toPhoto);
    return {q.x, q.y, 0};
}

vector3<double> bela23Trafo::modify(const vector3<double>& p, const vector3<double>& d) const {
    return mapped(mapped(p, toPhoto) + d, fromPhoto);
}

double bela23Trafo::fixingWeight(double nearFixed, double nearMoving) const {
    double c = nearFixed / (nearFixed + nearMoving + 1e-10) / (fixRadius + 1e-10);
    if (c > 1) return 0;
    return 2 * c * c * c - 3 * c * c + 1;
}

inline uint32_t& bela23Trafo::cellOf(const Bits& b) {
    const size_t mask = table_.size() - 1;
    for (size_t i = size_t(hashOf(b) >> tableShift_);; i = (i + 1) & mask)
        if (!table_[i] || bitsOf(preparedAt_[table_[i] - 1]) == b) return table_[i];
}

inline int bela23Trafo::find(const Bits& b) const {
    if (table_.empty()) return -1;
    const size_t mask = table_.size() - 1;
    for (size_t i = size_t(hashOf(b) >> tableShift_);; i = (i + 1) & mask) {
        if (!table_[i]) return -1;
        if (bitsOf(preparedAt_[table_[i] - 1]) == b) return int(table_[i] - 1);
    }
}

void bela23Trafo::reserve(size_t n) {
    size_t size = std::max<size_t>(table_.size(), 1024);
    while (size < 2 * n) size *= 2;
    if (size == table_.size()) return;
    table_.assign(size, 0);
    tableShift_ = 64 - std::countr_zero(size);
    for (size_t k = 0; k < preparedAt_.size(); ++k) cellOf(bitsOf(preparedAt_[k])) = uint32_t(k + 1);
}

void bela23Trafo::packControls() {
    controls_.resize(size_t(count));
    // The flat form drops the sums' depth terms: with finite controls and
    // weights below 1e300, a term w / s (s >= 1e-8) is finite, so a move
    // nought in depth adds only noughts to a sum begun at +0, and a depth
    // nought on both sides adds +0 to a sum of squares.
    bool flat = true;
    for (int k = 0; k < count; ++k) {
        const vector3<double>& c = planePoints[k];
        const vector3<double>& d = displacements[k];
        controls_[size_t(k)] = {c.x, c.y, c.z, weights[k], d.x, d.y, d.z, 0};
        flat = flat && c.z == 0 && d.z == 0 && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(d.x) &&
               std::isfinite(d.y) && std::fabs(weights[k]) <= 1e300;
    }
    flat_.clear();
    if (!flat) return;
    flat_.resize(5 * size_t(count));
    for (int k = 0; k < count; ++k) {
        const double v[5] = {planePoints[k].x, planePoints[k].y, weights[k], displacements[k].x, displacements[k].y};
        for (int j = 0; j < 5; ++j) flat_[5 * size_t(k) + size_t(j)] = {{v[j], v[j], v[j], v[j]}};
    }
    wideMaps_.resize(48);
    const htraf3<double>* maps[3] = {&toPlane, &toPhoto, &fromPhoto};
    for (int j = 0; j < 48; ++j) {
        const double e = maps[j / 16]->m[j % 16];
        wideMaps_[size_t(j)] = {{e, e, e, e}};
    }
}

vector3<double> bela23Trafo::traf(const vector3<double>& p) const {
    const int k = find(bitsOf(p));
    return k >= 0 ? preparedMove_[size_t(k)] : moved(p);
}

// The wide form below does movedTwo's operations lane by lane (no fused
// multiply-add: the target leaves it out). A point on a control point spoils
// only sums that are then thrown away, so its test waits for the end.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define BRIVANTA_WARP_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")
// Eight points: two sets of four lanes for each control read.
bool bela23Trafo::movedEight(const vector3<double>* p, vector3<double>* r) const {
    typedef double Four __attribute__((vector_size(32)));
    vector3<double> q[8];
    for (int i = 0; i < 8; ++i) q[i] = mapped(p[i], toPlane);
    const Four ax = {q[0].x, q[1].x, q[2].x, q[3].x}, ay = {q[0].y, q[1].y, q[2].y, q[3].y},
               az = {q[0].z, q[1].z, q[2].z, q[3].z};
    const Four bx = {q[4].x, q[5].x, q[6].x, q[7].x}, by = {q[4].y, q[5].y, q[6].y, q[7].y},
               bz = {q[4].z, q[5].z, q[6].z, q[7].z};
    Four aDx = {0, 0, 0, 0}, aDy = {0, 0, 0, 0}, aDz = {0, 0, 0, 0}, aW = {0, 0, 0, 0};
    Four bDx = {0, 0, 0, 0}, bDy = {0, 0, 0, 0}, bDz = {0, 0, 0, 0}, bW = {0, 0, 0, 0};
    __m256d onControl = _mm256_setzero_pd();
    const Four one = {1.0, 1.0, 1.0, 1.0}, tiny = {1e-8, 1e-8, 1e-8, 1e-8};
    for (const Control& c : controls_) {
        // c - q is exactly -(q - c): the same squares, with q read from
        // memory.
        const Four adx = c.x - ax, ady = c.y - ay, adz = c.z - az;
        const Four bdx = c.x - bx, bdy = c.y - by, bdz = c.z - bz;
        const Four as = adx * adx + ady * ady + adz * adz;
        const Four bs = bdx * bdx + bdy * bdy + bdz * bdz;
        onControl = _mm256_or_pd(onControl, _mm256_cmp_pd(__m256d(as), __m256d(tiny), _CMP_LT_OQ));
        onControl = _mm256_or_pd(onControl, _mm256_cmp_pd(__m256d(bs), __m256d(tiny), _CMP_LT_OQ));
        const Four aw = one / as * c.w, bw = one / bs * c.w;
        aDx += c.dx * aw;
        bDx += c.dx * bw;
        aDy += c.dy * aw;
        bDy += c.dy * bw;
        aDz += c.dz * aw;
        bDz += c.dz * bw;
        aW += aw;
        bW += bw;
    }
    if (_mm256_movemask_pd(onControl)) return false;
    for (int i = 0; i < 4; ++i) {
        r[i] = aW[i] < 1e-20 ? p[i] : modify(p[i], vector3<double>(aDx[i], aDy[i], aDz[i]) * (1.0 / aW[i]));
        r[i + 4] =
            bW[i] < 1e-20 ? p[i + 4] : modify(p[i + 4], vector3<double>(bDx[i], bDy[i], bDz[i]) * (1.0 / bW[i]));
    }
    return true;
}

namespace {

typedef double Four __attribute__((vector_size(32), may_alias));

struct FourPoints {
    Four x, y, z;
};

FourPoints fourOf(const vector3<double>* p) {
    return {Four{p[0].x, p[1].x, p[2].x, p[3].x}, Four{p[0].y, p[1].y, p[2].y, p[3].y},
            Four{p[0].z, p[1].z, p[2].z, p[3].z}};
}

// mapped for four points, lane by lane its operations: the row vector
// (x, y, z, 1) times m, then divided by its fourth entry unless that is 0.
FourPoints mappedFour(const FourPoints& p, const Four* m) {
    const Four one = {1.0, 1.0, 1.0, 1.0}, zero = {0, 0, 0, 0};
    const Four x = p.x * m[0] + p.y * m[4] + p.z * m[8] + one * m[12];
    const Four y = p.x * m[1] + p.y * m[5] + p.z * m[9] + one * m[13];
    const Four z = p.x * m[2] + p.y * m[6] + p.z * m[10] + one * m[14];
    const Four w = p.x * m[3] + p.y * m[7] + p.z * m[11] + one * m[15];
    const __m256d asIs = _mm256_cmp_pd(__m256d(w), __m256d(zero), _CMP_EQ_OQ);
    return {Four(_mm256_blendv_pd(__m256d(x / w), __m256d(x), asIs)),
            Four(_mm256_blendv_pd(__m256d(y / w), __m256d(y), asIs)),
            Four(_mm256_blendv_pd(__m256d(z / w), __m256d(z), asIs))};
}

// Lanes whose x and y are finite and whose z is 0.
int flatLanes(const FourPoints& q) {
    const __m256d inf = _mm256_set1_pd(__builtin_inf()), sign = _mm256_set1_pd(-0.0);
    const __m256d ok = _mm256_and_pd(
        _mm256_cmp_pd(__m256d(q.z), _mm256_setzero_pd(), _CMP_EQ_OQ),
        _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, __m256d(q.x)), inf, _CMP_LT_OQ),
                      _mm256_cmp_pd(_mm256_andnot_pd(sign, __m256d(q.y)), inf, _CMP_LT_OQ)));
    return _mm256_movemask_pd(ok);
}

}  // namespace

bool bela23Trafo::movedEightFlat(const vector3<double>* p, vector3<double>* r) const {
    const Four* const toPlaneM = reinterpret_cast<const Four*>(wideMaps_.data());
    const Four* const toPhotoM = toPlaneM + 16;
    const Four* const fromPhotoM = toPlaneM + 32;
    const FourPoints pa = fourOf(p), pb = fourOf(p + 4);
    const FourPoints qa = mappedFour(pa, toPlaneM), qb = mappedFour(pb, toPlaneM);
    if ((flatLanes(qa) & flatLanes(qb)) != 15) return movedEight(p, r);
    const Four ax = qa.x, ay = qa.y, bx = qb.x, by = qb.y;
    Four aDx = {0, 0, 0, 0}, aDy = {0, 0, 0, 0}, aW = {0, 0, 0, 0};
    Four bDx = {0, 0, 0, 0}, bDy = {0, 0, 0, 0}, bW = {0, 0, 0, 0};
    __m256d nearest = _mm256_set1_pd(__builtin_inf());
    const Four one = {1.0, 1.0, 1.0, 1.0};
    auto add = [&](const Four* c) {
        // q - c is exactly -(c - q), so the squares are movedEight's; the
        // controls are read straight from memory.
        const Four adx = ax - c[0], ady = ay - c[1];
        const Four bdx = bx - c[0], bdy = by - c[1];
        const Four as = adx * adx + ady * ady;
        const Four bs = bdx * bdx + bdy * bdy;
        // The nearest control (no sum here is NaN): below 1e-8 just where
        // some sum was.
        nearest = _mm256_min_pd(_mm256_min_pd(__m256d(as), __m256d(bs)), nearest);
        const Four aw = one / as * c[2], bw = one / bs * c[2];
        aDx += c[3] * aw;
        bDx += c[3] * bw;
        aDy += c[4] * aw;
        bDy += c[4] * bw;
        aW += aw;
        bW += bw;
    };
    const Four* c = reinterpret_cast<const Four*>(flat_.data());
    const Four* const end = c + flat_.size();
    for (; c != end; c += 5) add(c);
    // modify(p, (Dx, Dy, 0) * (1 / W)), or p itself where W < 1e-20.
    auto finish = [&](const FourPoints& p4, const Four& Dx, const Four& Dy, const Four& W, vector3<double>* out) {
        const Four inv = one / W, zero = {0, 0, 0, 0};
        const FourPoints ph = mappedFour(p4, toPhotoM);
        const FourPoints m = mappedFour({ph.x + Dx * inv, ph.y + Dy * inv, ph.z + zero * inv}, fromPhotoM);
        const __m256d keep = _mm256_cmp_pd(__m256d(W), _mm256_set1_pd(1e-20), _CMP_LT_OQ);
        const Four x = Four(_mm256_blendv_pd(__m256d(m.x), __m256d(p4.x), keep));
        const Four y = Four(_mm256_blendv_pd(__m256d(m.y), __m256d(p4.y), keep));
        const Four z = Four(_mm256_blendv_pd(__m256d(m.z), __m256d(p4.z), keep));
        for (int i = 0; i < 4; ++i) out[i] = vector3<double>(x[i], y[i], z[i]);
    };
    finish(pa, aDx, aDy, aW, r);
    finish(pb, bDx, bDy, bW, r + 4);
    // A lane on a control point spoils its two points' sums alone: they go
    // the single point's way (as the pairs' form sends them).
    const int on = _mm256_movemask_pd(_mm256_cmp_pd(nearest, _mm256_set1_pd(1e-8), _CMP_LT_OQ));
    for (int i = 0; i < 4; ++i)
        if (on >> i & 1) r[i] = moved(p[i]), r[i + 4] = moved(p[i + 4]);
    return true;
}
#pragma GCC pop_options
#endif

void bela23Trafo::prepare(const std::vector<vector3<double>>& points) {
    // The points not met before, each once, go after the earlier ones.
    const size_t first = preparedAt_.size();
    // A later list mostly repeats the earlier points: the table grows only
    // as new ones come.
    reserve(std::max(first, points.size()));
    for (const vector3<double>& p : points) {
        if (2 * (preparedAt_.size() + 1) > table_.size()) reserve(preparedAt_.size() + 1);
        uint32_t& cell = cellOf(bitsOf(p));
        if (cell) continue;
        preparedAt_.push_back(p);
        cell = uint32_t(preparedAt_.size());
    }
    preparedMove_.resize(preparedAt_.size());
    const vector3<double>* todo = preparedAt_.data() + first;
    vector3<double>* out = preparedMove_.data() + first;
    const size_t n = preparedAt_.size() - first;
    auto two = [&](size_t k) {
        if (!movedTwo(todo[k], todo[k + 1], out[k], out[k + 1]))
            out[k] = moved(todo[k]), out[k + 1] = moved(todo[k + 1]);
    };
    const bool pairs = alpha == -2.0 && fixedCount == 0;
    size_t k = 0;
#if defined(BRIVANTA_WARP_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (pairs && avx2 && wideRegisters) packControls();
    // A point on a control point sends its eight to the pairs' form.
    const bool flat = !flat_.empty();
    for (; pairs && avx2 && wideRegisters && k + 7 < n; k += 8)
        if (!(flat ? movedEightFlat(todo + k, out + k) : movedEight(todo + k, out + k)))
            for (size_t j = k; j < k + 8; j += 2) two(j);
#endif
    for (; pairs && k + 1 < n; k += 2) two(k);
    for (; k < n; ++k) out[k] = moved(todo[k]);
}

bool bela23Trafo::movedTwo(const vector3<double>& p0, const vector3<double>& p1, vector3<double>& r0,
                           vector3<double>& r1) const {
    typedef double Two __attribute__((vector_size(16)));
    const vector3<double> q0 = mapped(p0, toPlane), q1 = mapped(p1, toPlane);
    const Two qx = {q0.x, q1.x}, qy = {q0.y, q1.y}, qz = {q0.z, q1.z};
    Two Dx = {0, 0}, Dy = {0, 0}, Dz = {0, 0}, W = {0, 0};
    const Two one = {1.0, 1.0};
    for (int k = 0; k < count; ++k) {
        const vector3<double>& c = planePoints[k];
        const Two dx = qx - c.x, dy = qy - c.y, dz = qz - c.z;
        const Two s = dx * dx + dy * dy + dz * dz;
        if (s[0] < 1e-8 || s[1] < 1e-8) return false;
        const Two w = one / s * weights[k];
        const vector3<double>& d = displacements[k];
        Dx += d.x * w;
        Dy += d.y * w;
        Dz += d.z * w;
        W += w;
    }
    const vector3<double> D0(Dx[0], Dy[0], Dz[0]), D1(Dx[1], Dy[1], Dz[1]);
    r0 = W[0] < 1e-20 ? p0 : modify(p0, D0 * (1.0 / W[0]));
    r1 = W[1] < 1e-20 ? p1 : modify(p1, D1 * (1.0 / W[1]));
    return true;
}

vector3<double> bela23Trafo::moved(const vector3<double>& p) const {
    vector3<double> q = mapped(p, toPlane);
    double nearFixed = 1e10, nearMoving = 1e10;
    vector3<double> D(0, 0, 0);
    double W = 0;
    const double halfAlpha = 0.5 * alpha;
    // The fitting's exponent: weights inversely proportional to the squared
    // distance, without a call of pow for every pair.
    const bool inverseSquare = alpha == -2.0;
    const bool fixing = fixedCount > 0;
    for (int k = 0; k < count; ++k) {
        double s = distdistance2(q, planePoints[k]);
        if (s < 1e-8) return modify(p, displacements[k]);
        double w = (inverseSquare ? 1.0 / s : std::pow(s, halfAlpha)) * weights[k];
        D += displacements[k] * w;
        W += w;
        if (!fixing) continue;
        double e = (p - basePoints[k]).length();
        if (k < fixedCount)
            nearFixed = std::min(nearFixed, e);
        else
            nearMoving = std::min({nearMoving, e, (p - (basePoints[k] + displacements[k])).length()});
    }
    if (W < 1e-20) return p;
    vector3<double> r = modify(p, D * (1.0 / W));
    if (!fixing) return r;
    double f = fixingWeight(nearFixed, nearMoving);
    return r * (1 - f) + p * f;
}

namespace {

// One pass of a warp that outlives its passes.
class Borrowed : public trafo3 {
public:
    explicit Borrowed(const bela23Trafo& t) : t_(t) {}
    // The warp is a bela23Trafo itself (HeadWarp makes it): its lookup is
    // called directly.
    vector3<double> traf(const vector3<double>& p) const override { return t_.bela23Trafo::traf(p); }

private:
    const bela23Trafo& t_;
};

trafdef22 combined(fnd::vector<trafdef22>& features) {
    correctDirection(features);
    return trafdef22(features, true);
}

}  // namespace

HeadWarp::HeadWarp(const trafdef22& feature, bool flatDistances, double alpha) {
    htraf3<double> toPhoto = feature.projection;
    htraf3<double> toPlane = flatDistances ? toPhoto * trafdef_detail::dropDepth() : toPhoto;
    trafo_ = std::make_unique<bela23Trafo>(-1, feature.from, feature.to, feature.weights, toPlane, toPhoto,
                                           feature.length, alpha, 0.3);
}

HeadWarp::HeadWarp(fnd::vector<trafdef22>& features, bool flatDistances, double alpha)
    : HeadWarp(combined(features), flatDistances, alpha) {}

void HeadWarp::apply() {
    if (!actual_head3) return;
    Strafo3 pass(new Borrowed(*trafo_));
    // Every vertex moves by the same rule whatever the others do: their
    // moves are worked out together first.
    std::vector<vector3<double>> points;
    head3& h = *actual_head3;
    points.reserve(size_t(h.vertices.count()));
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) points.push_back(h.vertices[v].position);
    trafo_->prepare(points);
    h.traf(pass);
}

void bela23TrafoHead(const trafdef22& feature, bool flatDistances, double alpha) {
    if (!actual_head3) return;
    HeadWarp(feature, flatDistances, alpha).apply();
}

void Bela23TrafoHead(fnd::vector<trafdef22>& features, bool flatDistances, double alpha) {
    HeadWarp warp(features, flatDistances, alpha);
    warp.apply();
}
