// The texture passes' stages alone, on small heads and bitmaps made here:
// each against what its inputs plainly give (the whole passes are pinned in
// texture_test.cpp).
#include "fitting/texture_stages.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "fitting/texture.h"
#include "foundation/random.h"
#include "model/head.h"
#include "seams/app.h"
#include "tests/support/test_meshes.h"

namespace {

const CPixel32 kHole(255, 255, 255, 0);

// A 32-bit bitmap of side n, every pixel given by f(x, y).
template <class F>
CWinBmp bitmap(int n, F&& f) {
    CWinBmp b;
    b.Create(n, n, 32, true);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) b.SetPixel(x, y, f(x, y));
    return b;
}

bool same(CPixel32 a, CPixel32 b) {
    return a.GetR() == b.GetR() && a.GetG() == b.GetG() && a.GetB() == b.GetB() && a.GetA() == b.GetA();
}

// A head of its own for each test, and tables where material 1 is the face.
class TextureStage : public ::testing::Test {
protected:
    void SetUp() override {
        resetModelState();
        head = std::make_unique<head3>();
        tables.faceMaterial = 1;
        tables.lipMaterial = tables.eyeSocketMaterial = 7;
    }
    void TearDown() override {
        head.reset();
        resetModelState();
        fnd::resetRandom();
    }
    testmesh::Mesh build(const std::vector<vector3<double>>& p, const std::vector<std::array<int, 3>>& f) {
        return testmesh::build(*head, p, f);
    }
    std::unique_ptr<head3> head;
    svc::FaceTables tables;
};

TEST_F(TextureStage, TheNearestVertexOnAPixelTakesItsPhotoCoordinate) {
    // 0 and 1 share pixel (10, 10), 1 in front; 2 and 5 share (30, 20) at
    // the same depth, the first keeps it; 3 falls off the photo and the
    // camera cannot place 4.
    const std::vector<vector3<double>> p = {{10, 10, 5}, {10.2, 10.1, 1}, {30, 20, 0},
                                            {-5, 3, 0},  {40, 40, 0},     {30.3, 20.2, 0}};
    build(p, {{0, 1, 2}, {2, 3, 4}, {3, 4, 5}});
    const texstage::Camera camera = [](const vector3<double>& at, vector2<double>& q) {
        q = {at.x, at.y};
        return at.x != 40;
    };
    const std::vector<vector2<double>> c = texstage::photoCoordinates(*head, tables, camera, 50, 40, false);
    ASSERT_EQ(c.size(), p.size());
    const vector2<double> unset(-1, -1);
    const vector2<double> expected[] = {unset, {10.2 / 50, 10.1 / 40}, {30.0 / 50, 20.0 / 40}, unset, unset, unset};
    for (size_t v = 0; v < p.size(); ++v) {
        EXPECT_DOUBLE_EQ(c[v].x, expected[v].x) << v;
        EXPECT_DOUBLE_EQ(c[v].y, expected[v].y) << v;
    }
}

TEST_F(TextureStage, UnsetVerticesTakeTheirNeighboursOrTheNearestInSpace) {
    // a, b set, c unset beside them (at 2 and sqrt 5); d, e, f apart, all
    // unset: b is the set vertex nearest to each.
    build({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {10, 0, 0}, {11, 0, 0}, {10, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
    const vector2<double> a(0.1, 0.2), b(0.3, 0.4), unset(-1, -1);
    const double wa = 1 / 8.0, wb = 1 / std::pow(5.0, 1.5);
    const vector2<double> c = (a * wa + b * wb) * (1 / (wa + wb));
    struct Case {
        bool special;
        double frontHeight;
        vector2<double> coordOfC, nearestOfC;
    } cases[] = {
        {false, 0, c, c},
        // The special head skips vertices below its front: c keeps unset,
        // its nearest along the edges is a.
        {true, 3, unset, a},
    };
    for (const Case& k : cases) {
        std::vector<vector2<double>> coord = {a, b, unset, unset, unset, unset};
        const std::vector<vector2<double>> nearest = texstage::spreadCoordinates(*head, coord, k.special, k.frontHeight);
        const std::vector<vector2<double>> wantNearest = {a, b, k.nearestOfC, b, b, b};
        std::vector<vector2<double>> wantCoord = wantNearest;
        if (k.special) wantCoord = {a, b, k.coordOfC, unset, unset, unset};
        for (size_t v = 0; v < 6; ++v) {
            EXPECT_NEAR(nearest[v].x, wantNearest[v].x, 1e-12) << k.special << " " << v;
            EXPECT_NEAR(nearest[v].y, wantNearest[v].y, 1e-12) << k.special << " " << v;
            EXPECT_NEAR(coord[v].x, wantCoord[v].x, 1e-12) << k.special << " " << v;
            EXPECT_NEAR(coord[v].y, wantCoord[v].y, 1e-12) << k.special << " " << v;
        }
    }
}

TEST_F(TextureStage, TheFrontIsTheHeightOfTheForemostVertex) {
    build({{0, 0, 0}, {1, 7, 3}, {0, 2, 1}}, {{0, 1, 2}});
    const texstage::HeadSurvey survey = texstage::surveyHead(*head, tables, false);
    EXPECT_EQ(survey.frontHeight, 7);
    EXPECT_FALSE(survey.special);
}

TEST_F(TextureStage, ALayoutTriangleWhereThePhotoIsGetsThePhotoUpsideDown) {
    // The layout place of each corner is its photo coordinate: every texel
    // inside the triangle shows the photo pixel at its own place, rows
    // counted from the bottom, alpha one; texels outside stay holes. The
    // second triangle is no recognised material: photo in the lower half.
    constexpr int n = 64;
    const vector2<double> c[3] = {{0.2, 0.2}, {0.8, 0.25}, {0.3, 0.8}};
    const testmesh::Mesh mesh = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
    for (int k = 0; k < 3; ++k) {
        svc::TxtCoordinateRow row;
        row.u = c[k].x, row.v = c[k].y;
        tables.txtCoordinates.add(row);
    }
    triangle& inLayout = head->triangles[mesh.triangles[0]];
    inLayout.material = 1;
    for (int k = 0; k < 3; ++k) inLayout.txtRow[k] = k;
    triangle& photoOnly = head->triangles[mesh.triangles[1]];
    photoOnly.material = 2;
    const std::vector<vector2<double>> coord = {c[0], c[1], c[2], {0.9, 1.0}};
    const CWinBmp P = bitmap(n, [](int x, int y) { return CPixel32(uint8_t(4 * x), uint8_t(4 * y), 9, 0); });
    for (bool wide : {true, false}) {
        CWinBmp T = bitmap(n, [](int, int) { return kHole; });
        texstage::paintLayout(*head, tables, coord, P, T, false, false, wide);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(inLayout.texture[k].x, c[k].x);
            EXPECT_EQ(inLayout.texture[k].y, c[k].y / 2);
        }
        const int corner[3] = {1, 3, 2};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(photoOnly.texture[k].x, coord[size_t(corner[k])].x);
            EXPECT_EQ(photoOnly.texture[k].y, 0.5 * coord[size_t(corner[k])].y + 0.5);
        }
        int inside = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const vector2<double> A = c[0] * n, B = c[1] * n, C = c[2] * n;
                const double det = (B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y);
                const double b1 = ((x - A.x) * (C.y - A.y) - (C.x - A.x) * (y - A.y)) / det;
                const double b2 = ((B.x - A.x) * (y - A.y) - (x - A.x) * (B.y - A.y)) / det;
                const double b0 = 1 - b1 - b2, least = std::min({b0, b1, b2});
                const CPixel32 t = T.GetPixel(x, n - 1 - y);
                if (least > 0.02) {
                    ++inside;
                    CPixel32 want = P.GetPixel(x, y);
                    want.SetA(1);
                    EXPECT_TRUE(same(t, want)) << x << " " << y << (wide ? " wide" : "");
                } else if (least < -0.05) {
                    EXPECT_TRUE(same(t, kHole)) << x << " " << y << (wide ? " wide" : "");
                }
            }
        EXPECT_GT(inside, 300);
    }
}

TEST_F(TextureStage, AHoleTakesTheMirroredPixel) {
    // Pairs x, n - 1 - x of each kind, over the four-at-a-time part and the
    // rest: a hole takes its mirror; two holes both keep the right one.
    constexpr int n = 22;
    const CPixel32 left(10, 20, 30, 100), right(40, 50, 60, 50);
    const CPixel32 leftHole(1, 2, 3, 0), rightHole(4, 5, 6, 0);
    struct Kind {
        CPixel32 a, b, wantA, wantB;
    } kinds[] = {{left, right, left, right},
                 {leftHole, right, right, right},
                 {left, rightHole, left, left},
                 {leftHole, rightHole, rightHole, rightHole}};
    auto kindOf = [&](int x, int y) { return kinds[(std::min(x, n - 1 - x) + y) % 4]; };
    CWinBmp W = bitmap(n, [&](int x, int y) { return x < n / 2 ? kindOf(x, y).a : kindOf(x, y).b; });
    texstage::mirrorHoles(W);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            EXPECT_TRUE(same(W.GetPixel(x, y), x < n / 2 ? kindOf(x, y).wantA : kindOf(x, y).wantB)) << x << " " << y;
}

TEST_F(TextureStage, TheSpecialHeadsUnsetCornersAreMended) {
    // One corner unset: the middle of the other two, off by at most two
    // texels. A triangle whose corners and neighbours are all unset: the
    // nearest set vertex's photo place, in the lower half.
    constexpr int n = 64;
    const testmesh::Mesh mesh = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {6, 5, 0}, {5, 6, 0}},
                                      {{0, 1, 2}, {3, 4, 5}});
    triangle& one = head->triangles[mesh.triangles[0]];
    one.texture[0] = {0.2, 0.6}, one.texture[1] = {0.4, 0.6}, one.texture[2] = {0, 0};
    triangle& all = head->triangles[mesh.triangles[1]];
    for (auto& t : all.texture) t = {0, 0};
    const std::vector<vector2<double>> nearest(6, vector2<double>(0.5, 0.2));
    texstage::repairSpecialCorners(*head, nearest, n);
    EXPECT_EQ(one.texture[0].x, 0.2);
    EXPECT_EQ(one.texture[1].x, 0.4);
    EXPECT_NEAR(one.texture[2].x, 0.3, 2.0 / n + 1e-12);
    EXPECT_NEAR(one.texture[2].y, 0.6, 2.0 / n + 1e-12);
    for (const auto& t : all.texture) {
        EXPECT_DOUBLE_EQ(t.x, 0.5);
        EXPECT_DOUBLE_EQ(t.y, 0.6);
    }
}

TEST_F(TextureStage, TheMaskHoldsTheRecognisedTrianglesEdgesInTheirShade) {
    // The edges of the recognised triangle, each pixel the lines set, in
    // the grey of its mean normal; the other triangle draws none.
    constexpr int n = 48;
    const testmesh::Mesh mesh = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
    triangle& face = head->triangles[mesh.triangles[0]];
    face.material = 1;
    face.texture[0] = {0.1, 0.05}, face.texture[1] = {0.7, 0.1}, face.texture[2] = {0.3, 0.45};
    triangle& other = head->triangles[mesh.triangles[1]];
    other.material = 2;
    other.texture[0] = {0.9, 0.4}, other.texture[1] = {0.95, 0.2}, other.texture[2] = {0.8, 0.3};
    const std::vector<vector3<double>> normals = head->vertexNormals();
    double z = 0;
    for (int k = 0; k < 3; ++k) z += normals[size_t(int(face.corner(k)))].z;
    const uint8_t grey = uint8_t(int(-125 * (z / 3) + 125));
    CWinBmp lines = bitmap(n, [](int, int) { return CPixel32(0, 0, 0, 0); });
    int xs[3], ys[3];
    for (int k = 0; k < 3; ++k) xs[k] = int(n * face.texture[k].x), ys[k] = n - 1 - int(2 * n * face.texture[k].y);
    const CPixel32 on(255, 255, 255, 255);
    BMP_Line(lines, xs[0], ys[0], xs[1], ys[1], on);
    BMP_Line(lines, xs[1], ys[1], xs[2], ys[2], on);
    BMP_Line(lines, xs[0], ys[0], xs[2], ys[2], on);
    const std::vector<uint8_t> M = texstage::layoutMask(*head, tables, n);
    ASSERT_EQ(M.size(), size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            EXPECT_EQ(M[size_t(y) * n + x], lines.GetPixel(x, y).GetA() ? grey : 255) << x << " " << y;
}

TEST_F(TextureStage, TheMaskGivesTheRowsSeenAndTheWhiteToFill) {
    // n = 32: four blocks of 16. Block (0, 0) has rows 0 to 7 marked and
    // four more marks, so it is kept; block (1, 0) has its 128 marks only,
    // so it is cleared. Greys above 100 are clear; in a kept block a grey of
    // 100 counts as a mark but does not end a column's clear run (column 6).
    constexpr int n = 32;
    std::vector<uint8_t> M(size_t(n) * n, 255);
    auto mask = [&](int x, int y) -> uint8_t& { return M[size_t(y) * n + x]; };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < n; ++x) mask(x, y) = x == 6 ? 100 : 40;
    mask(3, 12) = 60, mask(10, 14) = 0, mask(5, 10) = 100, mask(7, 9) = 101, mask(6, 11) = 30;
    const std::vector<char> kept = texstage::clearFaintBlocks(M, n);
    EXPECT_EQ(kept, (std::vector<char>{1, 0, 0, 0}));
    EXPECT_EQ(mask(7, 9), 255);
    EXPECT_EQ(mask(5, 10), 100);
    EXPECT_EQ(mask(20, 3), 255);
    const texstage::SeenRows rows = texstage::seenRows(M, kept, n);
    for (int x = 0; x < n; ++x) {
        const int wantBottom = x == 3 ? 12 : x == 10 ? 14 : x == 6 ? 11 : x < 16 ? 7 : -1;
        EXPECT_EQ(rows.top[size_t(x)], x == 6 ? 11 : x < 16 ? 0 : n) << x;
        EXPECT_EQ(rows.bottom[size_t(x)], x < 16 ? wantBottom : -1) << x;
    }
    // Alpha 100 strictly between; the pure white seen 8 or more from the
    // border are to be filled.
    CWinBmp W = bitmap(n, [](int x, int y) { return x == 12 ? CPixel32(1, 2, 3, 7) : CPixel32(255, 255, 255, 7); });
    const std::vector<int> candidates = texstage::markSeen(W, rows);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool seen = x < 16 && x != 6 && y > 0 && y < (x == 3 ? 12 : x == 10 ? 14 : 7);
            EXPECT_EQ(W.GetPixel(x, y).GetA(), seen ? 100 : 0) << x << " " << y;
        }
    std::vector<int> want;
    for (int y = 8; y <= 13; ++y) want.push_back(y * n + 10);
    EXPECT_EQ(candidates, want);
}

TEST_F(TextureStage, MarkingWithTheMirrorIsMirrorThenMarkAndGivesTheHoles) {
    // Holes, pure white and other pixels, seen or not, at sides whose rows
    // end past the four-at-a-time part (37, 70) or not (64): marking that
    // mirrors each row first is mirrorHoles and then the marking, and its
    // holes are the pure-white pixels of alpha 0 afterwards.
    for (int n : {37, 64, 70}) {
        const int words = (n + 63) / 64;
        fnd::RandomSource pick{unsigned(n)};
        std::vector<CPixel32> pixels;
        for (int i = 0; i < n * n; ++i) {
            const int k = pick.next() % 4;
            pixels.push_back(k == 0   ? kHole
                             : k == 1 ? CPixel32(255, 255, 255, 100)
                             : k == 2 ? CPixel32(uint8_t(i), 7, 9, 0)
                                      : CPixel32(3, uint8_t(i), 5, 100));
        }
        auto photo = [&](int x, int y) { return pixels[size_t(y) * n + x]; };
        texstage::SeenRows rows;
        for (int x = 0; x < n; ++x) {
            rows.top.push_back(pick.next() % n - 1);
            rows.bottom.push_back(pick.next() % (n + 1));
        }
        CWinBmp plain = bitmap(n, photo), fused = bitmap(n, photo);
        texstage::mirrorHoles(plain);
        const std::vector<int> want = texstage::markSeen(plain, rows);
        std::vector<uint64_t> holes;
        EXPECT_EQ(texstage::markSeen(fused, rows, true, &holes), want) << n;
        ASSERT_EQ(holes.size(), size_t(n) * size_t(words));
        int count = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                EXPECT_TRUE(same(fused.GetPixel(x, y), plain.GetPixel(x, y))) << n << ": " << x << " " << y;
                const bool hole = same(plain.GetPixel(x, y), kHole);
                EXPECT_EQ((holes[size_t(y) * words + size_t(x / 64)] >> (x % 64) & 1) != 0, hole) << x << " " << y;
                count += hole;
            }
        EXPECT_GT(count, 0) << n;
    }
}

TEST_F(TextureStage, TheWhiteSeenTakesTheMeanAroundIt) {
    // Forty-eight pixels around (16, 16), six along each of eight
    // directions: the six to the left red 100, the rest black; a pixel with
    // nothing around it but holes and white stays as it is.
    constexpr int n = 48;
    CWinBmp W = bitmap(n, [](int x, int y) {
        if (x == 16 && y == 16) return CPixel32(255, 255, 255, 100);
        if (y == 16 && x >= 10 && x < 16) return CPixel32(100, 0, 0, 100);
        if (x >= 27 || y >= 27) return x == 34 && y == 34 ? CPixel32(255, 255, 255, 100) : CPixel32(9, 9, 9, 0);
        return CPixel32(0, 0, 0, 100);
    });
    texstage::fillSeenWhite(W, {16 * n + 16, 34 * n + 34});
    EXPECT_TRUE(same(W.GetPixel(16, 16), CPixel32(600 / 48, 0, 0, 100)));
    EXPECT_TRUE(same(W.GetPixel(34, 34), CPixel32(255, 255, 255, 100)));
}

TEST_F(TextureStage, TheFillGivesThePixelsOfAlphaFiftyAndTheSmoothingOnlyThose) {
    constexpr int n = 96;
    const int words = (n + 63) / 64;
    auto bit = [&](const std::vector<uint64_t>& bits, int x, int y) {
        return (bits[size_t(x) * words + size_t(y / 64)] >> (y % 64) & 1) != 0;
    };
    for (bool wide : {true, false}) {
        CWinBmp W = bitmap(n, [](int x, int y) {
            if ((x / 7 + y / 5) % 3 == 0) return kHole;
            return CPixel32(uint8_t(3 * x), uint8_t(2 * y), uint8_t(x ^ y), (x * y) % 11 == 0 ? 50 : 100);
        });
        fnd::seedRandom(7);
        const std::vector<uint64_t> filled = texstage::fillHoles(W, wide);
        ASSERT_EQ(filled.size(), size_t(n) * words);
        int taken = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                EXPECT_EQ(bit(filled, x, y), W.GetPixel(x, y).GetA() == 50) << x << " " << y;
                taken += !same(W.GetPixel(x, y), kHole) && (x / 7 + y / 5) % 3 == 0;
            }
        EXPECT_GT(taken, 0);

        // One pixel to smooth on each side of the middle: six times itself
        // and the 32 around it, over 38; nothing else changes.
        std::vector<uint64_t> two(filled.size(), 0);
        const int spots[2][2] = {{70, 17}, {20, 40}};
        for (const auto& s : spots) two[size_t(s[0]) * words + size_t(s[1] / 64)] |= uint64_t(1) << (s[1] % 64);
        const CWinBmp before(W);
        texstage::smoothFilled(W, two, wide);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                CPixel32 want = before.GetPixel(x, y);
                for (const auto& s : spots) {
                    if (x != s[0] || y != s[1]) continue;
                    int r = 6 * want.GetR(), g = 6 * want.GetG(), b = 6 * want.GetB();
                    for (int dx = -1; dx <= 1; ++dx)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int k = 1; k <= 4 && (dx || dy); ++k) {
                                const CPixel32 q = before.GetPixel(x + k * dx, y + k * dy);
                                r += q.GetR(), g += q.GetG(), b += q.GetB();
                            }
                    want = CPixel32(uint8_t(r / 38), uint8_t(g / 38), uint8_t(b / 38), 50);
                }
                EXPECT_TRUE(same(W.GetPixel(x, y), want)) << x << " " << y << (wide ? " wide" : "");
            }
    }
}

}  // namespace

namespace {

// The smoothing down the columns in wide registers gives what the plain one
// gives, pixel for pixel, for scattered pixels to smooth: single ones, a
// small patch across the corner of 32 x 32 tiles, runs down and across,
// those at the first and last rows and columns taken, on a side that is no
// multiple of 32. What lies far from them is read by neither.
TEST_F(TextureStage, TheWideSmoothingOfScatteredPixelsIsThePlainOne) {
    constexpr int n = 200;
    const int words = (n + 63) / 64;
    const CWinBmp start = bitmap(n, [](int x, int y) {
        return CPixel32(uint8_t(x * 7 + y * 3), uint8_t(x * y + 11), uint8_t((x ^ (y * 5)) + 1), 100);
    });
    std::vector<uint64_t> bits(size_t(n) * words, 0);
    auto take = [&](int x, int y) { bits[size_t(x) * words + size_t(y / 64)] |= uint64_t(1) << (y % 64); };
    for (int x = 31; x <= 33; ++x)
        for (int y = 95; y <= 97; ++y) take(x, y);
    for (int y = 40; y <= 70; ++y) take(100, y);
    for (int x = 120; x <= 160; ++x) take(x, 130);
    const int single[][2] = {{150, 8}, {9, 191}, {191, 100}, {60, 191}, {100, 8}, {8, 50}, {64, 128}};
    for (const auto& p : single) take(p[0], p[1]);
    CWinBmp plain(start), wide(start);
    texstage::smoothFilled(plain, bits, false);
    texstage::smoothFilled(wide, bits, true);
    int changed = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            EXPECT_TRUE(same(wide.GetPixel(x, y), plain.GetPixel(x, y))) << x << " " << y;
            changed += !same(plain.GetPixel(x, y), start.GetPixel(x, y));
        }
    EXPECT_GT(changed, 50);
}

}  // namespace
