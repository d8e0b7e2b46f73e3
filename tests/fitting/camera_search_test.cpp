// Camera search: exact candidates, seeded synthetic photos against a
// least-squares reference, the tables' invariants and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <limits>
#include <random>
#include <vector>

#include "fitting/camera_search.h"
#include "fitting/halton_stream.h"
#include "fitting/projection.h"
#include "foundation/random.h"
#include "tests/driver/build_tally.h"
#include "tests/fitting/synthetic_head.h"

namespace {

constexpr int W = 576, H = 768;

// Candidate k's camera as the search sees it.
synthetic::PhotoCamera candidateCamera(long k, double scale, double tx, double ty) {
    CameraSearchTables& t = cameraSearchTables();
    vector3<double> view = t._view[k], horizontal, vertical;
    KAMERA_MODELL(k, &view, &horizontal, &vertical);
    Normalas(&view);
    Normalas(&horizontal);
    Normalas(&vertical);
    return {t._eye[k], horizontal, vertical, view, scale, tx, ty};
}

void generate() {
    kozeppont(0, 0, 0);
    generation_possible_camera_models();
}

long pairCount() { return cameraSearchTables().basic_2D_points.size(); }

class CameraSearch : public ::testing::Test {
protected:
    void SetUp() override { resetCameraSearch(); }
    void TearDown() override { resetCameraSearch(); }
};

TEST_F(CameraSearch, PhotoOfACandidateGivesThatCandidate) {
    std::mt19937 rng(1);
    for (long k : {0L, 1234L, 27001L, 49999L}) {
        SCOPED_TRACE(k);
        resetCameraSearch();
        generate();
        const double scale = 900 + k % 7, tx = 12.5, ty = -7.25;
        synthetic::PhotoCamera cam = candidateCamera(k, scale, tx, ty);
        synthetic::feedPairs(cam, W, H, 0.0, rng);
        generate();
        CameraFound found;
        ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));
        EXPECT_EQ(found.index, k);
        EXPECT_NEAR(found.scale, scale, 1e-9);
        EXPECT_NEAR(found.tx, tx, 1e-9);
        EXPECT_NEAR(found.ty, ty, 1e-9);
        EXPECT_LT(found.error, 1e-9);
        EXPECT_EQ(found.eye, cameraSearchTables()._eye[k]);
        EXPECT_EQ(found.center, cameraSearchTables().new_center[k]);
        EXPECT_DOUBLE_EQ(found.stretch, 1.0);
        // The opening angle covers the photo's height plus twice the offset.
        EXPECT_NEAR(std::tan(found.openingAngle / 2 * M_PI / 180) * 2 * scale, H + 2 * std::fabs(ty), 1e-6);
    }
}

// The found camera, set into the overlay view's projection core and fitted
// to the photo, puts every head point back on its mark.
TEST_F(CameraSearch, FoundCameraReprojectsThroughTheViewCore) {
    std::mt19937 rng(2);
    generate();
    synthetic::feedPairs(candidateCamera(31337, 1150, -20, 14), W, H, 0.0, rng);
    generate();
    CameraFound found;
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));

    ProjectionCore core;
    core.setClientSize(2 * W - 1, 2 * H - 1);  // two client pixels a photo pixel
    core.setCamera(found.eye, found.center, found.up, found.openingAngle);
    ASSERT_TRUE(core.FitToPhoto(W, H, found.tx, found.ty));
    const CameraSearchTables& t = cameraSearchTables();
    for (long i = 0; i < pairCount(); ++i) {
        vector2<double> px;
        core.Coord3Dto2DBMP(t.basic_3D_points[i], px);
        vector2<double> mark(t.basic_2D_points[i].x + W / 2.0, H / 2.0 - t.basic_2D_points[i].y);
        EXPECT_LT(dist(px, mark), 1.0) << "pair " << i;
    }
}

TEST_F(CameraSearch, SamePairsSameAnswer) {
    std::mt19937 rng(3);
    synthetic::feedPairs(synthetic::poseCamera(0.3, -0.1, 0.1, {3, -4, 0}, 1200, 5, 5), W, H, 1.0, rng);
    generate();
    CameraFound a, b;
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &a));
    generate();
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &b));
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.error, b.error);
}

// An absent pair, and weights of 0 or below (which count as 1), leave the
// result exactly as it was.
TEST_F(CameraSearch, AbsentPairsAndNonPositiveWeights) {
    std::mt19937 rng(4);
    const synthetic::PhotoCamera cam = synthetic::poseCamera(-0.2, 0.15, -0.2, {0, 5, 0}, 1250, -8, 3);
    const vector3<double> p2 = synthetic::headPoints()[2].p;
    const vector2<double> px2 = synthetic::pixelOf(cam, p2, W, H);
    synthetic::feedPairs(cam, W, H, 0.0, rng);
    adatok_beallitasa(2, px2, true, p2, 1.0, false);
    const long n = pairCount();
    generate();
    CameraFound reference;
    ASSERT_TRUE(ponttavolsag_optimalizalas(n, &reference));

    struct Case {
        const char* name;
        double weight;
        bool addAbsent;
    };
    for (const Case& c : {Case{"weight 0", 0.0, false}, Case{"weight -3", -3.0, false},
                          Case{"absent extra pair", 1.0, true}}) {
        SCOPED_TRACE(c.name);
        resetCameraSearch();
        synthetic::feedPairs(cam, W, H, 0.0, rng);
        adatok_beallitasa(2, px2, true, p2, c.weight, false);
        if (c.addAbsent) adatok_beallitasa(n, {-5000, 9000}, false, {900, -900, 4000}, 50, false);
        EXPECT_EQ(cameraSearchTables().importance_of_basic_points[2], 1.0);
        generate();
        CameraFound found;
        ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));
        EXPECT_EQ(found.index, reference.index);
        EXPECT_EQ(found.tx, reference.tx);
        EXPECT_EQ(found.ty, reference.ty);
        EXPECT_EQ(found.scale, reference.scale);
        EXPECT_EQ(found.error, reference.error);
    }
}

// The search rules most candidates out by a bound before fitting them in
// full; the winner is the one that fitting every candidate finds.
TEST_F(CameraSearch, SameWinnerAsFittingEveryCandidate) {
    std::mt19937 rng(9);
    synthetic::feedPairs(synthetic::poseCamera(-0.4, 0.2, 0.25, {10, -5, 0}, 1180, 15, -20), W, H, 2.0, rng);
    generate();
    CameraFound found;
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));
    // The search rewrote the axes exactly as the loop below would.
    const CameraSearchTables& t = cameraSearchTables();
    double best = 1e20;
    long bestK = -1;
    for (long k = 0; k < kCameraCandidates; ++k) {
        double tx, ty, s, e;
        if (!_error_of_2D_3D_points(1.0, t._view[k], t._horizontal[k], t._vertical[k], t._eye[k], pairCount(), &tx,
                                    &ty, &s, &e))
            continue;
        if (e / (H / 300.0) < best) {
            best = e / (H / 300.0);
            bestK = k;
        }
    }
    EXPECT_EQ(found.index, bestK);
}

TEST_F(CameraSearch, PhotoPointsAreCentredWithYUp) {
    camera_photo_size(640, 480);
    struct Case {
        vector2<double> pixel, centred;
    };
    const Case cases[] = {{{320, 240}, {0, 0}}, {{0, 0}, {-320, 240}}, {{640, 480}, {320, -240}}, {{10, 470}, {-310, -230}}};
    for (int i = 0; i < 4; ++i) adatok_beallitasa(i, cases[i].pixel, true, {0, 0, 0}, 1, false);
    ASSERT_EQ(pairCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cameraSearchTables().basic_2D_points[i], cases[i].centred) << i;
}

TEST_F(CameraSearch, CandidateTableInvariants) {
    generate();
    const CameraSearchTables& t = cameraSearchTables();
    EXPECT_EQ(t.min_camera_distance, 500.0);
    double minRoll = 1, maxRoll = -1;
    for (int k = 0; k < kCameraCandidates; k += 7) {
        ASSERT_NEAR(t._eye[k].length(), 500.0, 1e-9) << k;
        ASSERT_LE(t.new_center[k].length(), 125 * std::sqrt(2.0) + 1e-9) << k;
        ASSERT_NEAR(t._view[k].length(), 1.0, 1e-12);
        ASSERT_NEAR(t._vertical[k].length(), 1.0, 1e-12);
        ASSERT_NEAR(t._view[k] * t._vertical[k], 0.0, 1e-12);
        ASSERT_NEAR((t.new_center[k] - t._eye[k]).normalized() * t._view[k], 1.0, 1e-12);
        ASSERT_EQ(t.torzit[k], 1.0);
        // Roll against the world's up, within +-0.4 rad.
        vector3<double> up0 = (vector3<double>(0, 1, 0) - t._view[k] * t._view[k].y).normalized();
        double roll = std::atan2(-(t._vertical[k] * (t._view[k] % up0)), t._vertical[k] * up0);
        minRoll = std::min(minRoll, roll);
        maxRoll = std::max(maxRoll, roll);
    }
    EXPECT_GE(minRoll, -0.4 - 1e-9);
    EXPECT_LE(maxRoll, 0.4 + 1e-9);
    EXPECT_LT(minRoll, -0.39);
    EXPECT_GT(maxRoll, 0.39);
}

// The streams as the candidate generator makes them (bases and table
// sizes), from its first index on.
template <unsigned p, unsigned m>
void expectScrambledHalton(unsigned dimension) {
    camera_search_detail::HaltonStream<p, m> stream;
    stream.start(15001);
    for (unsigned i = 15001; i < 65535; ++i) ASSERT_EQ(stream.next(), fnd::ScrambledHalton(i, dimension)) << i;
}

TEST_F(CameraSearch, CandidateNumbersAreTheScrambledHaltonSequence) {
    expectScrambledHalton<2, 12>(0);
    expectScrambledHalton<3, 7>(1);
    expectScrambledHalton<5, 5>(2);
    expectScrambledHalton<7, 4>(3);
    expectScrambledHalton<11, 3>(4);
}

// The table is the same for the same centre, whatever came between, and the
// search's rewriting of the axes does not carry over to the next step.
TEST_F(CameraSearch, SameCentreSameTable) {
    std::mt19937 rng(8);
    synthetic::feedPairs(synthetic::poseCamera(0.2, 0.1, 0.05, {0, 0, 0}, 1200, 0, 0), W, H, 0.0, rng);
    kozeppont(0, 0, 0);
    generation_possible_camera_models();
    std::vector<vector3<double>> vertical(cameraSearchTables()._vertical, cameraSearchTables()._vertical + kCameraCandidates);
    std::vector<vector3<double>> eye(cameraSearchTables()._eye, cameraSearchTables()._eye + kCameraCandidates);
    CameraFound found;
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));
    kozeppont(10, 0, 0);
    generation_possible_camera_models();
    EXPECT_NEAR(dist(cameraSearchTables()._eye[5], eye[5] + vector3<double>(10, 0, 0)), 0.0, 1e-9);
    kozeppont(0, 0, 0);
    generation_possible_camera_models();
    for (int k = 0; k < kCameraCandidates; ++k) {
        ASSERT_EQ(cameraSearchTables()._vertical[k], vertical[k]) << k;
        ASSERT_EQ(cameraSearchTables()._eye[k], eye[k]) << k;
    }
}

TEST_F(CameraSearch, OffsetOutsideThePhotoGetsTheFixedError) {
    generate();
    std::mt19937 rng(5);
    const long k = 777;
    struct Case {
        double tx, ty;
        bool outside;
    };
    for (const Case& c : {Case{0.39 * W, 0, false}, Case{0.41 * W, 0, true}, Case{0, -0.41 * H, true}}) {
        resetCameraSearch();
        generate();
        synthetic::PhotoCamera cam = candidateCamera(k, 800, c.tx, c.ty);
        synthetic::feedPairs(cam, W, H, 0.0, rng);
        double Sw = 0;
        for (long i = 0; i < pairCount(); ++i) Sw += cameraSearchTables().importance_of_basic_points[i];
        double tx, ty, s, e;
        ASSERT_EQ(_error_of_2D_3D_points(1.0, cam.forward, cam.right, cam.up, cam.eye, pairCount(), &tx, &ty, &s, &e), 1);
        EXPECT_NEAR(tx, c.tx, 1e-9);
        if (c.outside)
            EXPECT_DOUBLE_EQ(e, std::sqrt(1e8 / Sw));
        else
            EXPECT_LT(e, 1e-9);
    }
}

// Too few pairs, no photo size: failure, and the caller's values stay.
TEST_F(CameraSearch, RefusesWhatCannotBeSearched) {
    struct Case {
        const char* name;
        int pairs, present, photoW, photoH;
        bool found;
    };
    const Case cases[] = {
        {"no pair", 0, 0, W, H, false},          {"two pairs", 2, 2, W, H, false},
        {"two present of five", 5, 2, W, H, false}, {"no photo size", 6, 6, 0, 0, false},
        {"three pairs", 3, 3, W, H, true},
    };
    const synthetic::PhotoCamera cam = synthetic::poseCamera(0.1, 0.1, 0, {0, 0, 0}, 1200, 0, 0);
    const std::vector<synthetic::HeadPoint> pts = synthetic::headPoints();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetCameraSearch();
        camera_photo_size(c.photoW, c.photoH);
        for (int i = 0; i < c.pairs; ++i)
            adatok_beallitasa(i, synthetic::pixelOf(cam, pts[i * 5].p, W, H), i < c.present, pts[i * 5].p, 1, false);
        generate();
        CameraFound out;
        out.index = -77;
        EXPECT_EQ(ponttavolsag_optimalizalas(c.pairs, &out), c.found);
        if (!c.found) EXPECT_EQ(out.index, -77);
        else EXPECT_GE(out.index, 0);
    }
}

// The rows outlive a reset, but new tables hold no table until one is
// generated on them: a search before that is refused, even with the rows of
// a found camera still in place, and the generated one answers as before.
TEST_F(CameraSearch, NewTablesAreSearchedOnlyAfterGeneration) {
    const synthetic::PhotoCamera cam = synthetic::poseCamera(0.2, -0.1, 0.05, {2, -3, 1}, 1200, 6, -4);
    auto feed = [&] {
        std::mt19937 rng(7);
        synthetic::feedPairs(cam, W, H, 0.5, rng);
    };
    feed();
    generate();
    CameraFound reference;
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &reference));

    for (bool sameCentre : {true, false}) {
        SCOPED_TRACE(sameCentre ? "same centre" : "other centre");
        resetCameraSearch();
        feed();
        kozeppont(sameCentre ? 0 : 5, 0, 0);
        CameraFound out;
        out.index = -77;
        EXPECT_FALSE(ponttavolsag_optimalizalas(pairCount(), &out));
        EXPECT_EQ(out.index, -77);
        generate();
        CameraFound found;
        ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));
        EXPECT_EQ(found.index, reference.index);
        EXPECT_EQ(found.error, reference.error);
        EXPECT_EQ(found.scale, reference.scale);
        EXPECT_EQ(found.eye, reference.eye);
        EXPECT_EQ(found.up, reference.up);
    }
}

// The candidate rows are built once for a centre: the next generation for
// it, after a reset too, takes them; rows made ahead for another centre are
// taken by that centre's generation, leave the random source alone, and the
// tables in use then are refused until generated again. Every search
// answers as one on rows built anew.
TEST_F(CameraSearch, RowsAreBuiltOnceForACentre) {
    const synthetic::PhotoCamera cam = synthetic::poseCamera(0.15, 0.2, -0.05, {1, 2, -1}, 1150, -3, 5);
    auto search = [&](const vector3<double>& centre, bool fresh) {
        if (fresh) resetCameraSearch();
        std::mt19937 rng(3);
        synthetic::feedPairs(cam, W, H, 0.5, rng);
        kozeppont(centre.x, centre.y, centre.z);
        generation_possible_camera_models();
        CameraFound found;
        EXPECT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));
        return found;
    };
    auto expectSame = [](const CameraFound& a, const CameraFound& b) {
        EXPECT_EQ(a.index, b.index);
        EXPECT_EQ(a.error, b.error);
        EXPECT_EQ(a.eye, b.eye);
        EXPECT_EQ(a.up, b.up);
    };
    const vector3<double> first(1.5, -2.25, 3.125), ahead(-4, 0.5, 2), other(7, 7, 7);
    const CameraFound built = search(first, true);
    const long builds = buildTally().cameraCandidateBuilds;
    expectSame(search(first, true), built);
    expectSame(search(first, false), built);
    EXPECT_EQ(buildTally().cameraCandidateBuilds, builds);

    fnd::seedRandom(9);
    const int draw = fnd::nextRandom();
    fnd::seedRandom(9);
    prepareCameraCandidates(ahead.x, ahead.y, ahead.z);
    EXPECT_EQ(fnd::nextRandom(), draw);
    EXPECT_EQ(buildTally().cameraCandidateBuilds, builds + 1);
    CameraFound refused;
    refused.index = -5;
    EXPECT_FALSE(ponttavolsag_optimalizalas(pairCount(), &refused));
    EXPECT_EQ(refused.index, -5);
    prepareCameraCandidates(ahead.x, ahead.y, ahead.z);
    const CameraFound taken = search(ahead, true);
    EXPECT_EQ(buildTally().cameraCandidateBuilds, builds + 1);

    prepareCameraCandidates(other.x, other.y, other.z);
    expectSame(search(ahead, true), taken);
    EXPECT_EQ(buildTally().cameraCandidateBuilds, builds + 3);
}

// Marks that no camera can explain are refused as too few pairs are: all
// on one point, bunched into a few pixels, not finite, or farther outside
// the photo than its size; and a best fit that would draw the head a few
// pixels small.
TEST_F(CameraSearch, RefusesDegenerateMarks) {
    const synthetic::PhotoCamera cam = synthetic::poseCamera(0.2, -0.1, 0.05, {0, 0, 0}, 1200, 0, 0);
    const std::vector<synthetic::HeadPoint> pts = synthetic::headPoints();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        // Photo point of pair i from its true one.
        std::function<vector2<double>(int, const vector2<double>&)> mark;
        std::function<vector3<double>(int, const vector3<double>&)> head;
        bool found;
    };
    auto same = [](int, const vector2<double>& p) { return p; };
    auto sameHead = [](int, const vector3<double>& p) { return p; };
    const Case cases[] = {
        {"true marks", same, sameHead, true},
        {"every mark on one point", [](int, const vector2<double>&) { return vector2<double>(300, 400); }, sameHead, false},
        {"marks within 2 pixels", [](int i, const vector2<double>&) { return vector2<double>(300 + (i % 3), 400 + (i % 2)); },
         sameHead, false},
        {"the head shrunk to 10 pixels",
         [](int i, const vector2<double>& p) { return vector2<double>(288, 384) + (p - vector2<double>(288, 384)) * (10.0 / 300); },
         sameHead, false},
        {"a mark not a number", [&](int i, const vector2<double>& p) { return i == 3 ? vector2<double>(nan, p.y) : p; }, sameHead, false},
        {"a mark at infinity", [&](int i, const vector2<double>& p) { return i == 5 ? vector2<double>(p.x, -inf) : p; }, sameHead, false},
        {"a mark farther outside than the photo is wide",
         [](int i, const vector2<double>& p) { return i == 0 ? vector2<double>(-W - 1.0, p.y) : p; }, sameHead, false},
        {"a mark outside, within the photo's size",
         [](int i, const vector2<double>& p) { return i == 0 ? vector2<double>(-W + 1.0, p.y) : p; }, sameHead, true},
        {"a head point not a number", same, [&](int i, const vector3<double>& p) { return i == 4 ? vector3<double>(p.x, nan, p.z) : p; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetCameraSearch();
        camera_photo_size(W, H);
        for (int i = 0; i < int(pts.size()); ++i)
            adatok_beallitasa(i, c.mark(i, synthetic::pixelOf(cam, pts[size_t(i)].p, W, H)), true,
                              c.head(i, pts[size_t(i)].p), pts[size_t(i)].weight, false);
        EXPECT_EQ(cameraPairsUsable(pairCount()), c.found || std::string(c.name) == "the head shrunk to 10 pixels");
        generate();
        CameraFound out;
        out.index = -77;
        EXPECT_EQ(ponttavolsag_optimalizalas(pairCount(), &out), c.found);
        if (!c.found) {
            EXPECT_EQ(out.index, -77);
        }
    }
}

// Weights other than 1: a pair of weight w counts as w copies of the pair,
// and the reported error is the weighted RMS of the found camera, computed
// here on its own.
TEST_F(CameraSearch, WeightsCountAsRepeatedPairs) {
    std::mt19937 rng(12);
    const synthetic::PhotoCamera cam = synthetic::poseCamera(-0.25, 0.1, -0.08, {5, 3, -2}, 1150, -12, 9);
    const std::vector<synthetic::HeadPoint> pts = synthetic::headPoints();
    std::normal_distribution<double> noise(0.0, 4.0);
    std::vector<vector2<double>> marks;
    for (const auto& p : pts) marks.push_back(synthetic::pixelOf(cam, p.p, W, H) + vector2<double>(noise(rng), noise(rng)));
    const int weights[] = {1, 3, 5, 2, 1, 4};
    auto weightOf = [&](size_t i) { return weights[i % 6]; };

    camera_photo_size(W, H);
    for (size_t i = 0; i < pts.size(); ++i) adatok_beallitasa(long(i), marks[i], true, pts[i].p, weightOf(i), false);
    generate();
    CameraFound weighted;
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &weighted));

    // The weighted RMS at the found camera, from the pairs alone.
    synthetic::PhotoCamera found = candidateCamera(weighted.index, weighted.scale, weighted.tx, weighted.ty);
    double sum = 0, Sw = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        vector2<double> q;
        ASSERT_TRUE(synthetic::imageOf(found, pts[i].p, &q));
        vector2<double> d = q - vector2<double>(marks[i].x - W / 2.0, H / 2.0 - marks[i].y);
        sum += weightOf(i) * (d * d);
        Sw += weightOf(i);
    }
    EXPECT_NEAR(weighted.error, std::sqrt(sum / Sw), 1e-9 * weighted.error);

    resetCameraSearch();
    camera_photo_size(W, H);
    long n = 0;
    for (size_t i = 0; i < pts.size(); ++i)
        for (int k = 0; k < weightOf(i); ++k) adatok_beallitasa(n++, marks[i], true, pts[i].p, 1.0, false);
    generate();
    CameraFound repeated;
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &repeated));
    EXPECT_EQ(repeated.index, weighted.index);
    EXPECT_NEAR(repeated.scale, weighted.scale, 1e-9 * weighted.scale);
    EXPECT_NEAR(repeated.tx, weighted.tx, 1e-9);
    EXPECT_NEAR(repeated.ty, weighted.ty, 1e-9);
    EXPECT_NEAR(repeated.error, weighted.error, 1e-9 * weighted.error);

    // The same pairs with every weight 1 find another camera.
    resetCameraSearch();
    camera_photo_size(W, H);
    for (size_t i = 0; i < pts.size(); ++i) adatok_beallitasa(long(i), marks[i], true, pts[i].p, 1.0, false);
    generate();
    CameraFound plain;
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &plain));
    EXPECT_NE(plain.scale, weighted.scale);
}

// A head point behind (or at) a candidate's eye makes that candidate
// unusable instead of feeding an undefined projection into its fit.
TEST_F(CameraSearch, UnprojectablePointsRuleTheCandidateOut) {
    generate();
    const long k = 4242;
    synthetic::PhotoCamera cam = candidateCamera(k, 1000, 0, 0);
    std::mt19937 rng(6);
    synthetic::feedPairs(cam, W, H, 0.0, rng);
    const long n = pairCount();
    // One more head point just behind candidate k's eye, and one on it.
    for (double behind : {10.0, 0.0}) {
        adatok_beallitasa(n, {100, 100}, true, cam.eye - cam.forward * behind, 1, false);
        double tx = 0, ty = 0, s = 0, e = 0;
        EXPECT_EQ(_error_of_2D_3D_points(1.0, cam.forward, cam.right, cam.up, cam.eye, n + 1, &tx, &ty, &s, &e), 0);
        EXPECT_EQ(e, std::numeric_limits<double>::infinity());
    }
    // A point far outside the sphere of eyes: every chosen camera sees it.
    const vector3<double> far(0, 0, -2000);
    adatok_beallitasa(n, {300, 300}, true, far, 1, false);
    generate();
    CameraFound found;
    ASSERT_TRUE(ponttavolsag_optimalizalas(n + 1, &found));
    vector3<double> view = (found.center - found.eye).normalized();
    EXPECT_GT((far - found.eye) * view, 0);
    EXPECT_TRUE(std::isfinite(found.error));
}

// A photo turned upside down needs a negative scale at the true camera;
// that fit is refused and the search answers with a positive scale.
TEST_F(CameraSearch, NonPositiveScaleIsRejected) {
    generate();
    const long k = 100;
    synthetic::PhotoCamera cam = candidateCamera(k, -1000, 0, 0);
    std::mt19937 rng(7);
    synthetic::feedPairs(cam, W, H, 0.0, rng);
    double tx, ty, s, e;
    EXPECT_EQ(_error_of_2D_3D_points(1.0, cam.forward, cam.right, cam.up, cam.eye, pairCount(), &tx, &ty, &s, &e), 0);
    EXPECT_EQ(e, std::numeric_limits<double>::infinity());
    generate();
    CameraFound found;
    ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));
    EXPECT_NE(found.index, k);
    EXPECT_GT(found.scale, 0);
}

// ---- Reference pose by Levenberg-Marquardt ----

// Camera parameters: eye (3), rotation vector applied to the start axes (3),
// scale, tx, ty.
struct LmCamera {
    synthetic::PhotoCamera base;
    double p[9];

    synthetic::PhotoCamera camera() const {
        synthetic::PhotoCamera c = base;
        c.eye = vector3<double>(p[0], p[1], p[2]);
        vector3<double> w(p[3], p[4], p[5]);
        double a = w.length();
        if (a > 0) {
            c.right = synthetic::rotate(base.right, w, a);
            c.up = synthetic::rotate(base.up, w, a);
            c.forward = synthetic::rotate(base.forward, w, a);
        }
        c.scale = p[6];
        c.tx = p[7];
        c.ty = p[8];
        return c;
    }
};

// Weighted residuals against the search's centred photo points.
std::vector<double> residuals(const LmCamera& m) {
    const CameraSearchTables& t = cameraSearchTables();
    synthetic::PhotoCamera c = m.camera();
    std::vector<double> r;
    for (long i = 0; i < t.basic_2D_points.size(); ++i) {
        if (!t.basic_2D_existance[i]) continue;
        double sw = std::sqrt(t.importance_of_basic_points[i]);
        vector2<double> q;
        if (!synthetic::imageOf(c, t.basic_3D_points[i], &q)) q = vector2<double>(1e6, 1e6);
        r.push_back(sw * (q.x - t.basic_2D_points[i].x));
        r.push_back(sw * (q.y - t.basic_2D_points[i].y));
    }
    return r;
}

double weightedRms(const LmCamera& m) {
    const CameraSearchTables& t = cameraSearchTables();
    double sum = 0, Sw = 0;
    for (double v : residuals(m)) sum += v * v;
    for (long i = 0; i < t.basic_2D_points.size(); ++i)
        if (t.basic_2D_existance[i]) Sw += t.importance_of_basic_points[i];
    return std::sqrt(sum / Sw);
}

bool solve9(double A[9][9], double b[9]) {
    for (int c = 0; c < 9; ++c) {
        int piv = c;
        for (int r = c + 1; r < 9; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
        if (std::fabs(A[piv][c]) < 1e-300) return false;
        std::swap(A[c], A[piv]);
        std::swap(b[c], b[piv]);
        for (int r = c + 1; r < 9; ++r) {
            double f = A[r][c] / A[c][c];
            for (int k = c; k < 9; ++k) A[r][k] -= f * A[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int c = 8; c >= 0; --c) {
        for (int k = c + 1; k < 9; ++k) b[c] -= A[c][k] * b[k];
        b[c] /= A[c][c];
    }
    return true;
}

LmCamera levenbergMarquardt(const synthetic::PhotoCamera& start) {
    LmCamera m{start, {start.eye.x, start.eye.y, start.eye.z, 0, 0, 0, start.scale, start.tx, start.ty}};
    std::vector<double> r = residuals(m);
    auto cost = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x * x;
        return s;
    };
    double c0 = cost(r), lambda = 1e-3;
    const double steps[9] = {1e-4, 1e-4, 1e-4, 1e-7, 1e-7, 1e-7, 1e-4, 1e-4, 1e-4};
    for (int iter = 0; iter < 60; ++iter) {
        std::vector<std::vector<double>> J(9);
        for (int j = 0; j < 9; ++j) {
            LmCamera a = m, b = m;
            a.p[j] += steps[j];
            b.p[j] -= steps[j];
            std::vector<double> ra = residuals(a), rb = residuals(b);
            J[j].resize(r.size());
            for (size_t i = 0; i < r.size(); ++i) J[j][i] = (ra[i] - rb[i]) / (2 * steps[j]);
        }
        double JtJ[9][9], Jtr[9];
        for (int a = 0; a < 9; ++a) {
            Jtr[a] = 0;
            for (size_t i = 0; i < r.size(); ++i) Jtr[a] -= J[a][i] * r[i];
            for (int b = 0; b < 9; ++b) {
                JtJ[a][b] = 0;
                for (size_t i = 0; i < r.size(); ++i) JtJ[a][b] += J[a][i] * J[b][i];
            }
        }
        bool improved = false;
        for (int tries = 0; tries < 10 && !improved; ++tries) {
            double A[9][9], d[9];
            for (int a = 0; a < 9; ++a) {
                for (int b = 0; b < 9; ++b) A[a][b] = JtJ[a][b];
                A[a][a] += lambda * (JtJ[a][a] + 1e-12);
                d[a] = Jtr[a];
            }
            if (!solve9(A, d)) break;
            LmCamera next = m;
            for (int a = 0; a < 9; ++a) next.p[a] += d[a];
            std::vector<double> rn = residuals(next);
            double cn = cost(rn);
            if (cn < c0) {
                // Fold the rotation into the base axes so the vector stays small.
                synthetic::PhotoCamera c = next.camera();
                m = LmCamera{c, {c.eye.x, c.eye.y, c.eye.z, 0, 0, 0, c.scale, c.tx, c.ty}};
                r = rn;
                improved = c0 - cn > 1e-14 * c0;
                c0 = cn;
                lambda = std::max(lambda / 10, 1e-12);
            } else {
                lambda *= 10;
            }
        }
        if (!improved) break;
    }
    return m;
}

// Seeded photos of the stand-in head under yaw +-30 deg, pitch +-15 deg,
// roll +-0.3 rad with 1 pixel of noise: the pose found is close, the photo
// points are met, and a least-squares pose started at the true camera is
// never worse than the search (the search reports an honest error).
TEST_F(CameraSearch, SyntheticSeededCameras) {
    const int kCases = 9;
    std::mt19937 rng(20261209);
    std::uniform_real_distribution<double> yaw(-30 * M_PI / 180, 30 * M_PI / 180), pitch(-15 * M_PI / 180, 15 * M_PI / 180),
        roll(-0.3, 0.3), aim(-20, 20), scale(1100, 1400), offset(-25, 25);
    std::vector<double> poseErrors, rmsErrors;
    for (int c = 0; c < kCases; ++c) {
        resetCameraSearch();
        synthetic::PhotoCamera truth = synthetic::poseCamera(yaw(rng), pitch(rng), roll(rng),
                                                             {aim(rng), aim(rng), aim(rng)}, scale(rng), offset(rng),
                                                             offset(rng));
        synthetic::feedPairs(truth, W, H, 1.0, rng);
        generate();
        CameraFound found;
        ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));
        double pose = synthetic::angleBetween(synthetic::lineOfSightFrame(truth.eye, truth.up, {0, 0, 0}),
                                              synthetic::lineOfSightFrame(found.eye, found.up, {0, 0, 0}));
        poseErrors.push_back(pose);
        rmsErrors.push_back(found.error);

        LmCamera ref = levenbergMarquardt(truth);
        EXPECT_LE(weightedRms(ref), found.error + 1e-9) << "case " << c;
    }
    std::sort(poseErrors.begin(), poseErrors.end());
    std::sort(rmsErrors.begin(), rmsErrors.end());
    EXPECT_LT(poseErrors[kCases / 2], 3.0);
    EXPECT_LT(rmsErrors[kCases / 2], 8.0);
    ::testing::Test::RecordProperty("median_pose_error_deg", std::to_string(poseErrors[kCases / 2]));
    ::testing::Test::RecordProperty("median_rms_px", std::to_string(rmsErrors[kCases / 2]));
    std::printf("median pose error %.3f deg (max %.3f), median RMS %.3f px (max %.3f)\n", poseErrors[kCases / 2],
                poseErrors.back(), rmsErrors[kCases / 2], rmsErrors.back());
}

}  // namespace

namespace {

// FNV-1a over the bytes of a table.
template <class T>
std::uint64_t fnv(const T* p, std::size_t count, std::uint64_t h = 14695981039346656037ull) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < count * sizeof(T); ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

std::uint64_t bitsOf(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// The candidate table and a seeded search, pinned bit for bit: any change of
// the generator's or the search's arithmetic fails here. Values of the
// straightforward one-candidate-at-a-time generator; the centres alternate so
// that each table is built here, and the same tables again take back the
// kept rows.
TEST_F(CameraSearch, PinnedTableAndWinner) {
    struct Case {
        vector3<double> centre;
        std::uint64_t table, searched, index, error, scale, tx, ty;
        bool freshTables = true;
    };
    const Case cases[] = {
        {{3.5, -7.25, 1e-3}, 0x9c5a4af819ac685bull, 0xc63f4f79754ca4c4ull, 38584, 0x40112143ca7baac6ull,
         0x40930e67dbee0112ull, 0xc05f29c55d6fff57ull, 0xc0688ac56ce26733ull},
        {{0, 0, 0}, 0x7028dabfd82f70f0ull, 0x8e8df94dbbfd798dull, 38584, 0x400f5e0ee92db5e6ull, 0x4092fb0ff01dadb0ull,
         0xc060ec04c6c7a815ull, 0xc06627299d9128f1ull},
        // The same centre again on the same tables: the kept up directions,
        // copied back over the ones the search rewrote.
        {{0, 0, 0}, 0x7028dabfd82f70f0ull, 0x8e8df94dbbfd798dull, 38584, 0x400f5e0ee92db5e6ull, 0x4092fb0ff01dadb0ull,
         0xc060ec04c6c7a815ull, 0xc06627299d9128f1ull, false},
        // And once more after a reset: built anew, the same.
        {{0, 0, 0}, 0x7028dabfd82f70f0ull, 0x8e8df94dbbfd798dull, 38584, 0x400f5e0ee92db5e6ull, 0x4092fb0ff01dadb0ull,
         0xc060ec04c6c7a815ull, 0xc06627299d9128f1ull},
    };
    for (const Case& c : cases) {
        if (c.freshTables) resetCameraSearch();
        std::mt19937 rng(11);
        synthetic::feedPairs(synthetic::poseCamera(0.35, -0.12, 0.1, {4, -6, 2}, 1250, 9, -14), W, H, 1.0, rng);
        kozeppont(c.centre.x, c.centre.y, c.centre.z);
        generation_possible_camera_models();
        const CameraSearchTables& t = cameraSearchTables();
        std::uint64_t h = fnv(t._eye, kCameraCandidates);
        h = fnv(t.new_center, kCameraCandidates, h);
        h = fnv(t._view, kCameraCandidates, h);
        h = fnv(t._vertical, kCameraCandidates, h);
        h = fnv(t.torzit, kCameraCandidates, h);
        CameraFound found;
        ASSERT_TRUE(ponttavolsag_optimalizalas(pairCount(), &found));
        std::uint64_t s = fnv(t._horizontal, kCameraCandidates);
        s = fnv(t._vertical, kCameraCandidates, s);
        EXPECT_EQ(h, c.table);
        EXPECT_EQ(s, c.searched);
        EXPECT_EQ(std::uint64_t(found.index), c.index);
        EXPECT_EQ(bitsOf(found.error), c.error);
        EXPECT_EQ(bitsOf(found.scale), c.scale);
        EXPECT_EQ(bitsOf(found.tx), c.tx);
        EXPECT_EQ(bitsOf(found.ty), c.ty);
    }
}

}  // namespace
