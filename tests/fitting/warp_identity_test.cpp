// The warp's faster forms against its rule taken point by point: every moved
// coordinate of the template head, for the fit's own controls and for made-up
// ones (random, on vertices, coincident, a single one, weightless), must be
// the rule's bit for bit. The rule below is the warp's single-point form as
// it stood before the moves were worked out several at a time; the
// fingerprints were taken from the warp of that time (and again, the warp
// unchanged, when the overlay's camera the controls are made through came a
// row down onto its marks).

#include "fitting/warp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fitting/headtophoto.h"
#include "fitting/trafdef.h"
#include "model/head.h"
#include "tests/fitting/template_pipeline.h"

namespace {

vector3<double> mappedRef(const vector3<double>& p, const htraf3<double>& h) { return (p * h).vec3(); }

// The move of p by the warp t, one control after the other.
vector3<double> referenceMove(const bela23Trafo& t, const vector3<double>& p) {
    auto modify = [&](const vector3<double>& d) { return mappedRef(mappedRef(p, t.toPhoto) + d, t.fromPhoto); };
    vector3<double> q = mappedRef(p, t.toPlane);
    double nearFixed = 1e10, nearMoving = 1e10;
    vector3<double> D(0, 0, 0);
    double W = 0;
    const bool fixing = t.fixedCount > 0;
    for (int k = 0; k < t.count; ++k) {
        double s = bela23Trafo::distdistance2(q, t.planePoints[k]);
        if (s < 1e-8) return modify(t.displacements[k]);
        double w = (t.alpha == -2.0 ? 1.0 / s : std::pow(s, 0.5 * t.alpha)) * t.weights[k];
        D += t.displacements[k] * w;
        W += w;
        if (!fixing) continue;
        double e = (p - t.basePoints[k]).length();
        if (k < t.fixedCount)
            nearFixed = std::min(nearFixed, e);
        else
            nearMoving = std::min({nearMoving, e, (p - (t.basePoints[k] + t.displacements[k])).length()});
    }
    if (W < 1e-20) return p;
    vector3<double> r = modify(D * (1.0 / W));
    if (!fixing) return r;
    double f = t.fixingWeight(nearFixed, nearMoving);
    return r * (1 - f) + p * f;
}

uint64_t bitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

uint64_t fingerprint(const std::vector<vector3<double>>& points) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const vector3<double>& p : points)
        for (double d : {p.x, p.y, p.z}) h = (h ^ bitsOf(d)) * 0x100000001b3ull;
    return h;
}

// Coordinates that differ from the reference, described (at most a few).
std::string differences(const std::vector<vector3<double>>& got, const std::vector<vector3<double>>& want) {
    std::string out;
    int shown = 0, count = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::memcmp(&got[i], &want[i], sizeof got[i]) == 0) continue;
        ++count;
        if (shown++ < 4) {
            char line[200];
            std::snprintf(line, sizeof line, "  point %zu: (%.17g %.17g %.17g) instead of (%.17g %.17g %.17g)\n", i,
                          got[i].x, got[i].y, got[i].z, want[i].x, want[i].y, want[i].z);
            out += line;
        }
    }
    return count ? std::to_string(count) + " points differ\n" + out : std::string();
}

fnd::vector<vector2<double>> listOf(const std::vector<vector2<double>>& v) {
    fnd::vector<vector2<double>> out;
    for (const vector2<double>& p : v) out.add(p);
    return out;
}

class WarpIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(run.loadTemplate()) << "the template head cannot be read";
        run.setBlankPhoto(1024, 768);
        // The overlay view looks through a known camera.
        known = pipeline::Run::cameraOver(1024, 768, {60, 20, 480}, {0, 0, 0}, {0, 1, 0}, 28.0);
        cam = pipeline::Run::toPhoto(known);
        run.layCamera(known);
        head3& h = run.head();
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) start.push_back(h.vertices[v].position);
    }
    std::vector<vector3<double>> positions() {
        std::vector<vector3<double>> out;
        head3& h = run.head();
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) out.push_back(h.vertices[v].position);
        return out;
    }
    void setPositions(const std::vector<vector3<double>>& p) {
        head3& h = run.head();
        size_t k = 0;
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) h.vertices[v].position = p[k++];
    }
    vector2<double> photoOf(const vector3<double>& p) const { return pipeline::Run::project(cam, p); }

    pipeline::Run run;
    ProjectionCore known;
    htraf3<double> cam;
    std::vector<vector3<double>> start;
};

// Control sets on the template head, each warped as the fit warps (one warp,
// two passes, the second with every third vertex at the origin and some on a
// control point) and checked against the rule and the fingerprint of both
// passes.
TEST_F(WarpIdentity, TheTemplateHeadMovesAsTheRuleSaysBitForBit) {
    // The fit's controls: marks through the known camera, each moved its own
    // way by a few pixels.
    run.markThrough(cam, [](const vector2<double>& p) {
        return p + vector2<double>(3 * std::sin(p.y / 37.0), 2.5 * std::cos(p.x / 23.0));
    });
    fnd::vector<trafdef22> fitFeatures = HeadToPhotoFeatures();
    ASSERT_GT(fitFeatures.size(), 5);
    correctDirection(fitFeatures);
    const trafdef22 fit(fitFeatures, true);
    ASSERT_GT(fit.from.size(), 100);

    std::mt19937 rng(20261213);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The head's extent on the photo.
    vector2<double> lo(1e300, 1e300), hi(-1e300, -1e300);
    for (const vector3<double>& p : start) {
        vector2<double> q = photoOf(p);
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
    }
    auto somewhere = [&] { return vector2<double>(lo.x + u(rng) * (hi.x - lo.x), lo.y + u(rng) * (hi.y - lo.y)); };
    auto shift = [&] { return vector2<double>(16 * u(rng) - 8, 16 * u(rng) - 8); };
    struct Controls {
        std::vector<vector2<double>> from, to;
        std::vector<double> weights;
    };
    auto random = [&](int n, bool withWeights) {
        Controls c;
        for (int k = 0; k < n; ++k) {
            c.from.push_back(somewhere());
            c.to.push_back(c.from.back() + shift());
            if (withWeights) c.weights.push_back(0.1 + u(rng));
        }
        return c;
    };
    auto onVertices = [&](int n) {
        Controls c;
        for (int k = 0; k < n; ++k) {
            c.from.push_back(photoOf(start[size_t(k) * start.size() / size_t(n)]));
            c.to.push_back(c.from.back() + shift());
        }
        return c;
    };
    auto coincident = [&] {
        Controls c = random(60, true);
        for (int k = 0; k < 60; k += 3) c.from[size_t(k) + 1] = c.from[size_t(k)];
        c.from[7] = c.from[8] = c.from[9];
        return c;
    };
    auto weightless = [&](bool all) {
        Controls c = random(50, true);
        for (size_t k = 0; k < c.weights.size(); ++k)
            if (all || k % 4 == 1) c.weights[k] = k % 8 == 1 ? -0.0 : 0.0;
        return c;
    };
    auto crowd = [&] {
        // Many controls within a pixel of one spot: sums of wide range.
        Controls c;
        vector2<double> at = somewhere();
        for (int k = 0; k < 40; ++k) {
            c.from.push_back(at + vector2<double>(u(rng) - 0.5, u(rng) - 0.5) * 1e-3);
            c.to.push_back(c.from.back() + shift());
        }
        return c;
    };

    struct Case {
        const char* name;
        Controls controls;
        double length;  // the warp's weight factor
        bool flat;
        double alpha;
        uint64_t first, second;  // fingerprints of the two passes
    };
    Controls fitControls;
    for (int k = 0; k < fit.from.size(); ++k) {
        fitControls.from.push_back(fit.from[k]);
        fitControls.to.push_back(fit.to[k]);
        fitControls.weights.push_back(fit.weights[k]);
    }
    Case cases[] = {
        {"the fit's controls", fitControls, fit.length, true, -2.0, 0x2cf9c84ca687bb42ull, 0x51e078d034e59946ull},
        {"random controls", random(150, false), 1.0, true, -2.0, 0x45923b35189676b7ull, 0xcb32fa83912071f3ull},
        {"random weighted controls", random(97, true), 0.75, true, -2.0, 0xef3c41ec3762f3eeull, 0x3f98a926cba2004dull},
        {"controls on vertices", onVertices(64), 1.0, true, -2.0, 0x92c86c9470af9c8dull, 0xf90c3abea86788c7ull},
        {"coincident controls", coincident(), 1.0, true, -2.0, 0x95c7a037b5364c8bull, 0xf2c4830b8ea88a32ull},
        {"one control", random(1, false), 1.0, true, -2.0, 0x159a8bbffd8ee6faull, 0xbebbe612d97f1099ull},
        {"two controls", random(2, true), 2.0, true, -2.0, 0xa0733fb8de068a06ull, 0x158d00a2f77fa599ull},
        {"some controls weightless", weightless(false), 1.0, true, -2.0, 0x6ab4b85ab1a83349ull, 0xd9b1fcf5bdb4a97aull},
        {"all controls weightless", weightless(true), 1.0, true, -2.0, 0xf130f42409a48dffull, 0xba79c85bda4825efull},
        {"a crowd of controls", crowd(), 1.0, true, -2.0, 0x8e9ef6fa046a0621ull, 0xa23f1a2215e45378ull},
        {"distances in depth too", random(40, true), 1.0, false, -2.0, 0x9005f66058d44280ull, 0x8230b19bf318e2cdull},
        {"another exponent", random(12, false), 1.0, true, -1.5, 0x512078a32b0bfd15ull, 0xe65b32123ab78c62ull},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPositions(start);
        const trafdef22 feature(listOf(c.controls.from), listOf(c.controls.to),
                                [&] {
                                    fnd::vector<double> w;
                                    for (double x : c.controls.weights) w.add(x);
                                    return w;
                                }(),
                                false, false, c.length, 1000000.0, cam);
        ASSERT_EQ(feature.from.size(), int(c.controls.from.size()));
        const htraf3<double> toPlane = c.flat ? cam * trafdef_detail::dropDepth() : cam;
        const bela23Trafo rule(-1, feature.from, feature.to, feature.weights, toPlane, cam, feature.length, c.alpha,
                               0.3);
        std::vector<vector3<double>> want(start.size());
        for (size_t k = 0; k < start.size(); ++k) want[k] = referenceMove(rule, start[k]);

        HeadWarp warp(feature, c.flat, c.alpha);
        warp.apply();
        const std::vector<vector3<double>> first = positions();
        EXPECT_EQ(differences(first, want), "");

        // Every third vertex at the origin, and some right on a control.
        std::vector<vector3<double>> between = start;
        for (size_t k = 1; k < between.size(); k += 3) between[k] = vector3<double>(0, 0, 0);
        for (size_t k = 0; rule.count && k < between.size(); k += 97)
            between[k] = rule.basePoints[int(k / 97 % size_t(rule.count))];
        for (size_t k = 0; k < between.size(); ++k) want[k] = referenceMove(rule, between[k]);
        setPositions(between);
        warp.apply();
        const std::vector<vector3<double>> second = positions();
        EXPECT_EQ(differences(second, want), "");

        std::printf("%-28s %016" PRIx64 " %016" PRIx64 "\n", c.name, fingerprint(first), fingerprint(second));
        EXPECT_EQ(fingerprint(first), c.first);
        EXPECT_EQ(fingerprint(second), c.second);
    }
}

// Points and controls that no head has: infinite, not a number, huge, on
// each other. Prepared moves in wide registers and without are still the
// rule's, bit for bit.
TEST_F(WarpIdentity, OddPointsAndControlsMoveAsTheRuleSays) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<vector2<double>> from, to;
    std::vector<double> weights;
    for (int k = 0; k < 30; ++k) {
        from.push_back(photoOf(start[size_t(k) * 97 % start.size()]) + vector2<double>(5 * u(rng), 5 * u(rng)));
        to.push_back(from.back() + vector2<double>(4 * u(rng), 4 * u(rng)));
        weights.push_back(1 + u(rng));
    }
    // A batch of eight of the head's points with one odd point among them.
    const vector3<double> odd[] = {
        {nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}, {1e200, -1e200, 1e150}, {1e-300, -1e-310, 0}, {-0.0, -0.0, -0.0},
    };
    struct Case {
        const char* name;
        int control;   // the control changed (-1: none)
        vector2<double> from, to;
        double weight;
    } cases[] = {
        {"plain controls", -1, {}, {}, 0},
        {"a control not a number", 4, {nan, 300}, {310, 300}, 1},
        {"an infinite control", 5, {inf, 300}, {310, 300}, 1},
        {"an infinite move", 6, {400, 300}, {inf, 300}, 1},
        {"a huge weight", 7, {400, 300}, {402, 301}, 1e305},
        {"an infinite weight", 8, {400, 300}, {402, 301}, inf},
        {"a weight not a number", 9, {400, 300}, {402, 301}, nan},
        {"a negative weight", 10, {400, 300}, {402, 301}, -3},
    };
    for (const Case& c : cases)
        for (bool wide : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (wide ? " wide" : " plain"));
            std::vector<vector2<double>> f = from, t = to;
            std::vector<double> w = weights;
            if (c.control >= 0) {
                f[size_t(c.control)] = c.from;
                t[size_t(c.control)] = c.to;
                w[size_t(c.control)] = c.weight;
            }
            fnd::vector<double> wl;
            for (double x : w) wl.add(x);
            const htraf3<double> plane = cam * trafdef_detail::dropDepth();
            bela23Trafo prepared(-1, listOf(f), listOf(t), wl, plane, cam, 1.0, -2.0, 0.3);
            prepared.wideRegisters = wide;
            std::vector<vector3<double>> points;
            for (size_t k = 0; k < 8 * 12; ++k) points.push_back(start[k * 131 % start.size()]);
            for (size_t k = 0; k < std::size(odd); ++k) points[k * 17 + 1] = odd[k];
            prepared.prepare(points);
            std::vector<vector3<double>> got, want;
            for (const vector3<double>& p : points) {
                got.push_back(prepared.traf(p));
                want.push_back(referenceMove(prepared, p));
            }
            EXPECT_EQ(differences(got, want), "");
        }
}

}  // namespace
