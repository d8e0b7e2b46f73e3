#include "fitting/texture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <numbers>

#include "foundation/random.h"

#include "fitting/kernel2d.h"
#include "fitting/marks.h"
#include "fitting/kernel3d.h"
#include "model/head.h"
#include "picture/picencoder.h"
#include "picture/picfilter.h"
#include "tests/support/fakes.h"
#include "tests/support/test_meshes.h"

namespace {

constexpr int kPhoto = 256;  // side of the position-coded photo (red = x, green = y)
constexpr int kGrid = 4;

htraf3<double> scaling(double s) { return htraf3<double>(matrix44<double>(s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)); }

class TextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetModelState();
        services = std::make_unique<fakes::Services>();
        services->app.state().pictureEditor = 0;
        photo = std::make_unique<CKernel2D>(&services->document);
        heads = std::make_unique<CKernel3D>(&services->document);
        services->document.photo = photo.get();
        services->document.head = heads.get();
        services->document.state().textureSize = kPhoto;

        // The photo file: red = x, green = y.
        CWinBmp coded;
        coded.Create(kPhoto, kPhoto, 32, false);
        for (int y = 0; y < kPhoto; ++y)
            for (int x = 0; x < kPhoto; ++x) coded.SetPixel(x, y, CPixel32(uint8_t(x), uint8_t(y), 0, 0));
        std::string path = (std::filesystem::temp_directory_path() / ("brv_texture_" + std::to_string(::getpid()) + ".bmp")).string();
        CBmpEncoder().MakeFileFromBmp(path.c_str(), &coded);
        std::ifstream in(path, std::ios::binary);
        photo->SetFileBytes(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
        std::filesystem::remove(path);
        photo->photo = coded;
        photo->InitPicture();  // 768 x 768
        // Head units 0..100 span the working photo.
        services->viewEdit2D3D.toPhoto = scaling(7.68);

        // A sheet of (kGrid + 1)^2 vertices; the layout is the sheet turned
        // upside down and shrunk into [0.1, 0.9].
        head3& h = *heads->head;
        std::vector<vector3<double>> p;
        std::vector<std::array<int, 3>> f;
        svc::FaceTables& tables = services->document.faceTables;
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) {
                double x = 10 + 80.0 * i / kGrid, y = 10 + 80.0 * j / kGrid;
                p.push_back({x, y, 0});
                svc::TxtCoordinateRow row;
                row.u = 0.1 + 0.8 * (x - 10) / 80;
                row.v = 0.9 - 0.8 * (y - 10) / 80;
                tables.txtCoordinates.add(row);
            }
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                int a = j * (kGrid + 1) + i;
                f.push_back({a, a + 1, a + kGrid + 2});
                f.push_back({a, a + kGrid + 2, a + kGrid + 1});
            }
        mesh = testmesh::build(h, p, f);
        for (size_t t = 0; t < mesh.triangles.size(); ++t) {
            triangle& tr = h.triangles[mesh.triangles[t]];
            tr.material = 1;
            for (int k = 0; k < 3; ++k) tr.txtRow[k] = int(std::find(mesh.vertices.begin(), mesh.vertices.end(), tr.corner(k)) - mesh.vertices.begin());
        }
        h.triangles[mesh.triangles.back()].material = 2;  // not a recognised material
        tables.faceMaterial = 1;
        tables.lipMaterial = tables.eyeSocketMaterial = 7;
        h.secondFlag = 1;
        services->progress.Open(0, 100, "Applying texture", false);
    }
    void TearDown() override {
        heads.reset();
        photo.reset();
        services.reset();
        resetModelState();
    }
    head3& head() { return *heads->head; }
    // A sheet triangle's corners in the n x n layout and in the n x n photo.
    void corners(const triangle& tr, int n, vector2<double> (&L)[3], vector2<double> (&Ph)[3]) {
        for (int k = 0; k < 3; ++k) {
            const svc::TxtCoordinateRow& row = services->document.faceTables.txtCoordinates[tr.txtRow[k]];
            L[k] = {n * row.u, n * row.v};
            const vector3<double>& p = head().vertices[tr.corner(k)].position;
            Ph[k] = {p.x / 100 * n, p.y / 100 * n};
        }
    }

    std::unique_ptr<fakes::Services> services;
    std::unique_ptr<CKernel2D> photo;
    std::unique_ptr<CKernel3D> heads;
    testmesh::Mesh mesh;
};

TEST_F(TextureTest, RecognisedTrianglesArePaintedFromTheirPhotoPositions) {
    TextureSynthesis job(1u);
    CWinBmp W;
    W.Create(kPhoto, kPhoto, 32, true);
    job.Texture_Beg(W);
    EXPECT_EQ(services->progress.allSteps, 12);
    EXPECT_FALSE(job.special());
    const int n = kPhoto;
    int checked = 0;
    for (size_t t = 0; t + 1 < mesh.triangles.size(); ++t) {
        const triangle& tr = head().triangles[mesh.triangles[t]];
        vector2<double> L[3], Ph[3];
        corners(tr, n, L, Ph);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(tr.texture[k].x, L[k].x / n, 1e-12);
            EXPECT_NEAR(tr.texture[k].y, L[k].y / n / 2, 1e-12);
        }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                double det = (L[1].x - L[0].x) * (L[2].y - L[0].y) - (L[2].x - L[0].x) * (L[1].y - L[0].y);
                double b1 = ((x - L[0].x) * (L[2].y - L[0].y) - (L[2].x - L[0].x) * (y - L[0].y)) / det;
                double b2 = ((L[1].x - L[0].x) * (y - L[0].y) - (x - L[0].x) * (L[1].y - L[0].y)) / det;
                double b0 = 1 - b1 - b2;
                if (b0 < 0.02 || b1 < 0.02 || b2 < 0.02) continue;
                vector2<double> expect = Ph[0] * b0 + Ph[1] * b1 + Ph[2] * b2;
                CPixel32 texel = W.GetPixel(x, n - 1 - y);
                ASSERT_GT(texel.GetA(), 0) << x << "," << y;
                EXPECT_NEAR(texel.GetR(), expect.x, 2.0) << t << " " << x << "," << y;
                EXPECT_NEAR(texel.GetG(), expect.y, 2.0) << t << " " << x << "," << y;
                ++checked;
            }
    }
    EXPECT_GT(checked, 1000);
    // The unrecognised triangle keeps its photo coordinates, v in the lower half.
    const triangle& other = head().triangles[mesh.triangles.back()];
    for (int k = 0; k < 3; ++k) {
        const vector3<double>& p = head().vertices[other.corner(k)].position;
        EXPECT_NEAR(other.texture[k].x, p.x / 100, 1e-12);
        EXPECT_NEAR(other.texture[k].y, 0.5 * p.y / 100 + 0.5, 1e-12);
    }
}

// A layout point whose photo position lies in the photo's outer two rows or
// columns (a chin on the photo's lower edge) is painted from the nearest
// pixel two inside: left unpainted, it would stay white where no later pass
// reaches. A point off the photo paints nothing, as before: the later passes
// fill it from its neighbours. The plain and the wide loop alike.
TEST_F(TextureTest, ThePhotosOuterPixelsPaintFromTwoInsideAndPointsOffItNothing) {
    struct Case {
        const char* name;
        double x0, x1, y0, y1;  // the sheet's span in head units (100: the photo's side)
        int offAtLeast;          // texels whose photo position is off the photo
    } cases[] = {
        {"corner to the far edge", 0, 99.9, 0, 99.9, 0},
        {"the last two rows and past them", 10, 90, 99.25, 99.9, 1000},
        {"the first two columns", 0.05, 0.7, 10, 90, 0},
    };
    const int n = kPhoto;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i)
                head().vertices[mesh.vertices[size_t(j * (kGrid + 1) + i)]].position = {
                    c.x0 + (c.x1 - c.x0) * i / kGrid, c.y0 + (c.y1 - c.y0) * j / kGrid, 0};
        for (bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "wide" : "plain");
            TextureSynthesis job(1u);
            job.wideRegisters = wide;
            CWinBmp W;
            W.Create(n, n, 32, true);
            job.Texture_Beg(W);
            int band = 0, unpainted = 0, wrong = 0, off = 0, offPainted = 0;
            for (size_t t = 0; t + 1 < mesh.triangles.size(); ++t) {
                const triangle& tr = head().triangles[mesh.triangles[t]];
                vector2<double> L[3], Ph[3];
                corners(tr, n, L, Ph);
                const double det = (L[1].x - L[0].x) * (L[2].y - L[0].y) - (L[2].x - L[0].x) * (L[1].y - L[0].y);
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        double b1 = ((x - L[0].x) * (L[2].y - L[0].y) - (L[2].x - L[0].x) * (y - L[0].y)) / det;
                        double b2 = ((L[1].x - L[0].x) * (y - L[0].y) - (x - L[0].x) * (L[1].y - L[0].y)) / det;
                        double b0 = 1 - b1 - b2;
                        if (b0 < 0.02 || b1 < 0.02 || b2 < 0.02) continue;
                        // The photo position as the painting rounds it: pixel
                        // k of the n x n photo from k - 0.5 on.
                        const vector2<double> at = Ph[0] * b0 + Ph[1] * b1 + Ph[2] * b2 + vector2<double>(0.5, 0.5);
                        auto near = [&](double v) { return std::fabs(v) < 0.01 || std::fabs(v - n) < 0.01; };
                        if (near(at.x) || near(at.y)) continue;
                        const CPixel32 texel = W.GetPixel(x, n - 1 - y);
                        if (at.x < 0 || at.y < 0 || at.x >= n || at.y >= n) {
                            ++off;
                            offPainted += texel.GetA() != 0;
                            continue;
                        }
                        const bool inBand = at.x < 2 || at.y < 2 || at.x >= n - 2 || at.y >= n - 2;
                        if (!inBand) continue;
                        ++band;
                        if (texel.GetA() == 0) {
                            ++unpainted;
                            continue;
                        }
                        // (red = x, green = y of the coded photo)
                        const int ex = std::clamp(int(at.x), 2, n - 3), ey = std::clamp(int(at.y), 2, n - 3);
                        wrong += std::abs(texel.GetR() - ex) > 1 || std::abs(texel.GetG() - ey) > 1;
                    }
            }
            EXPECT_GT(band, 100);
            EXPECT_EQ(unpainted, 0) << "of " << band << " in the outer two pixels";
            EXPECT_EQ(wrong, 0) << "of " << band << " in the outer two pixels";
            EXPECT_GE(off, c.offAtLeast);
            EXPECT_EQ(offPainted, 0) << "of " << off << " off the photo";
        }
    }
}

// Texture_Beg paints the layout four texels at a time where the processor
// can: the same texels as the plain loop, for layouts of edge-sharing
// triangles, sub-pixel ones, flat ones among others, slivers under a
// texel high, turned over and reaching past the bitmap, and with corners
// whose photo positions lie on the photo's border.
TEST_F(TextureTest, FourTexelsAtATimePaintTheSameTexels) {
    struct Layout {
        const char* name;
        std::function<vector2<double>(int i, int j)> uv;
        bool toTheBorder;
    } layouts[] = {
        {"grid", [](int i, int j) { return vector2<double>(0.1 + 0.2 * i, 0.9 - 0.2 * j); }, false},
        {"sub-pixel", [](int i, int j) { return vector2<double>(0.5 + (0.7 * i + 0.13 * j) / kPhoto, 0.5 + (0.6 * j + 0.29 * i) / kPhoto); }, false},
        {"flat among others", [](int i, int j) { return vector2<double>(0.1 + 0.2 * std::max(i, 1), 0.9 - 0.2 * j); }, false},
        {"all on a line", [](int i, int j) { return vector2<double>(0.1 + 0.2 * i + 0.05 * j, 0.5); }, false},
        {"slivers", [](int i, int j) { return vector2<double>(0.1 + 0.2 * i, 0.5 + 0.7 * j / kPhoto); }, false},
        {"turned over, past the edges", [](int i, int j) { return vector2<double>(1.3 - 0.4 * i, -0.2 + 0.35 * j); }, false},
        {"photo border", [](int i, int j) { return vector2<double>(0.1 + 0.2 * i, 0.9 - 0.2 * j); }, true},
        // Edges a hair off level and upright: a coordinate's span along a
        // row is huge, or the coordinate counts as the same along it.
        {"nearly level", [](int i, int j) { return vector2<double>(0.1 + 0.2 * i + 1e-9 * j, 0.9 - 0.2 * j + 1e-9 * i); }, false},
        {"level to a hair", [](int i, int j) { return vector2<double>(0.1 + 0.2 * i + 1e-13 * j, 0.9 - 0.2 * j - 1e-13 * i); }, false},
    };
    svc::FaceTables& tables = services->document.faceTables;
    std::vector<vector3<double>> positions;
    for (Index<vertex> v : mesh.vertices) positions.push_back(head().vertices[v].position);
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) {
                const int r = j * (kGrid + 1) + i;
                tables.txtCoordinates[r].u = l.uv(i, j).x;
                tables.txtCoordinates[r].v = l.uv(i, j).y;
                // From the photo's corner to its far edge (past the last
                // pixel the painting takes).
                vector3<double> p = positions[size_t(r)];
                if (l.toTheBorder) p = {99.9 * i / kGrid, 99.9 * j / kGrid, 0};
                head().vertices[mesh.vertices[size_t(r)]].position = p;
            }
        CWinBmp W[2];
        for (bool wide : {false, true}) {
            TextureSynthesis job(1u);
            job.wideRegisters = wide;
            W[wide].Create(kPhoto, kPhoto, 32, true);
            job.Texture_Beg(W[wide]);
        }
        int differ = 0, painted = 0;
        for (int y = 0; y < kPhoto; ++y)
            for (int x = 0; x < kPhoto; ++x) {
                differ += !(W[0].GetPixel(x, y) == W[1].GetPixel(x, y));
                painted += W[1].GetPixel(x, y).GetA() > 0;
            }
        EXPECT_EQ(differ, 0);
        if (std::string(l.name) != "all on a line") {
            EXPECT_GT(painted, 0);
        }
    }
}

// The whole build with and without wide registers stores the same texture,
// at sizes whose rows and halves leave a rest after the wide steps.
TEST_F(TextureTest, WideRegistersStoreTheSameTexture) {
    for (int n : {kPhoto, 48, 37}) {
        services->document.state().textureSize = n;
        std::vector<unsigned char> stored[2];
        for (bool wide : {false, true}) {
            TextureSynthesis job(3u);
            job.wideRegisters = wide;
            CWinBmp W;
            W.Create(n, n, 32, true);
            job.Texture_Beg(W);
            job.Texture_1(W);
            job.Texture_2(W);
            job.Texture_End(W);
            ASSERT_TRUE(head().texture);
            ASSERT_EQ(head().texture->width, n);
            stored[wide] = head().texture->rgb;
        }
        EXPECT_TRUE(stored[0] == stored[1]) << n;
    }
    fnd::resetRandom();
}

// The stored texture is the layout turned upside down and the cropped
// photo, each resized to half height by the bilinear resize: checked
// against that resize itself, row by row, for random layouts (bytes of 0
// and 255 among them) at even sizes, whose rows take quarters, and odd
// ones, whose do not; and a layout taller than wide.
TEST_F(TextureTest, StoredHalvesAreTheBilinearResize) {
    struct Size {
        int n, height;
    } sizes[] = {{kPhoto, kPhoto}, {48, 48}, {38, 38}, {37, 37}, {2, 2}, {48, 54}};
    for (const Size& size : sizes) {
        const int n = size.n;
        services->document.state().textureSize = n;
        CWinBmp W;
        W.Create(n, size.height, 32, true);
        fnd::RandomSource bytes{unsigned(n)};
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < n; ++x) {
                auto byte = [&] {
                    const int v = bytes.next() % 300;
                    return uint8_t(v < 20 ? 0 : v < 40 ? 255 : v % 256);
                };
                W.SetPixel(x, y, CPixel32(byte(), byte(), byte(), byte()));
            }
        CWinBmp photoAtN;
        ASSERT_GT(photo->LoadOrigBmp(&photoAtN, 2, n, n), 0);
        std::vector<unsigned char> expected(size_t(n) * n * 3);
        CBilinearRows layout(W, n, n / 2), half(photoAtN, n, n / 2);
        auto put = [&](int row, const CPixel32* pixels) {
            for (int x = 0; x < n; ++x) {
                unsigned char* d = &expected[(size_t(row) * n + x) * 3];
                d[0] = pixels[x].GetR(), d[1] = pixels[x].GetG(), d[2] = pixels[x].GetB();
            }
        };
        for (int r = 0; r < n / 2; ++r) put(r, layout.Row(n / 2 - 1 - r));
        for (int j = 0; j < n / 2; ++j) put(n / 2 + j, half.Row(j));
        expected[0] = expected[1] = expected[2] = 0;
        for (bool wide : {false, true}) {
            TextureSynthesis job(1u);
            job.wideRegisters = wide;
            CWinBmp copy(W);
            job.Texture_End(copy);
            ASSERT_TRUE(head().texture);
            EXPECT_TRUE(head().texture->rgb == expected) << n << " x " << size.height << (wide ? " wide" : "");
        }
    }
}

TEST_F(TextureTest, TheNearerVertexKeepsAPixelAndTheOtherIsSpread) {
    // Vertex 12 (the middle) gets a twin further back (load-time z) in the
    // same photo pixel; another vertex lies exactly on vertex 6 and loses the
    // tie for its pixel.
    head3& h = head();
    Index<vertex> twin = h.vertices.add();
    h.vertices[twin].position = h.vertices[mesh.vertices[12]].position;
    h.vertices[twin].loadPosition = h.vertices[twin].position;
    h.vertices[twin].loadPosition.z = 5;  // further back than vertex 12 (z 0)
    Index<triangle> t = h.triangles.add();
    h.triangles[t].a = twin;
    h.triangles[t].b = mesh.vertices[6];
    h.triangles[t].c = mesh.vertices[7];
    h.vertices[twin].triangles.add_data(t);
    // The coincident vertex: its neighbour at distance 0 gives its coordinate.
    Index<vertex> coincident = h.vertices.add();
    h.vertices[coincident].position = h.vertices[mesh.vertices[6]].position;
    h.vertices[coincident].loadPosition = h.vertices[coincident].position;
    Index<triangle> t2 = h.triangles.add();
    h.triangles[t2].a = coincident;
    h.triangles[t2].b = mesh.vertices[6];
    h.triangles[t2].c = mesh.vertices[6];
    h.vertices[coincident].triangles.add_data(t2);
    TextureSynthesis job(1u);
    CWinBmp W;
    W.Create(kPhoto, kPhoto, 32, true);
    job.Texture_Beg(W);
    const auto& c = job.photoCoordinates();
    vector2<double> v12 = c[size_t(int(mesh.vertices[12]))];
    EXPECT_NEAR(v12.x, 0.5, 1e-12);
    // The twin lost the pixel and was spread from vertices 6 and 7.
    vector2<double> tw = c[size_t(int(twin))];
    vector2<double> v6 = c[size_t(int(mesh.vertices[6]))], v7 = c[size_t(int(mesh.vertices[7]))];
    double d6 = (h.vertices[twin].position - h.vertices[mesh.vertices[6]].position).length();
    double d7 = (h.vertices[twin].position - h.vertices[mesh.vertices[7]].position).length();
    double w6 = 1 / (d6 * d6 * d6), w7 = 1 / (d7 * d7 * d7);
    EXPECT_NEAR(tw.x, (v6.x * w6 + v7.x * w7) / (w6 + w7), 1e-12);
    EXPECT_NEAR(tw.y, (v6.y * w6 + v7.y * w7) / (w6 + w7), 1e-12);
    // Distance 0: no infinite weight, the coincident corner's coordinate.
    vector2<double> hc = c[size_t(int(coincident))];
    ASSERT_TRUE(std::isfinite(hc.x) && std::isfinite(hc.y));
    EXPECT_NEAR(hc.x, v6.x, 1e-3);
    EXPECT_NEAR(hc.y, v6.y, 1e-3);
}

// A strip of two rows seen only at its right end: the two spreading passes
// reach two columns in from the seen one; the rest take the coordinate of
// the nearest set vertex along the mesh, and the sheet, hidden and joined
// to nothing set, that of the nearest set vertex in space. Every texture
// coordinate stays in [0, 1].
TEST_F(TextureTest, HiddenVerticesTakeTheNearestSetVertex) {
    head3& h = head();
    services->viewEdit2D3D.hiddenBelowZ = 1;  // z 0 hidden, z 2 seen
    const int kColumns = 12;
    Index<vertex> strip[2][kColumns];
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < kColumns; ++k) {
            strip[r][k] = h.vertices.add();
            vector3<double> p(5 + 7.5 * k, 93 + 4 * r, k == kColumns - 1 ? 2 : 0);
            h.vertices[strip[r][k]].position = h.vertices[strip[r][k]].loadPosition = p;
        }
    auto addTriangle = [&](Index<vertex> a, Index<vertex> b, Index<vertex> c) {
        Index<triangle> t = h.triangles.add();
        h.triangles[t].a = a, h.triangles[t].b = b, h.triangles[t].c = c;
        for (Index<vertex> v : {a, b, c}) h.vertices[v].triangles.add_data(t);
    };
    for (int k = 0; k + 1 < kColumns; ++k) {
        addTriangle(strip[0][k], strip[0][k + 1], strip[1][k + 1]);
        addTriangle(strip[0][k], strip[1][k + 1], strip[1][k]);
    }
    TextureSynthesis job(1u);
    CWinBmp W;
    W.Create(kPhoto, kPhoto, 32, true);
    job.Texture_Beg(W);
    const auto& c = job.photoCoordinates();
    auto at = [&](Index<vertex> v) { return c[size_t(int(v))]; };
    for (int r = 0; r < 2; ++r) {
        const vector3<double>& seen = h.vertices[strip[r][kColumns - 1]].position;
        EXPECT_NEAR(at(strip[r][kColumns - 1]).x, seen.x / 100, 1e-12);
        // Spread from the right: set, and differing from column to column.
        EXPECT_NE(at(strip[r][kColumns - 2]), at(strip[r][kColumns - 3]));
        // Beyond the passes' reach: the nearest set vertex, along its row.
        for (int k = 0; k < kColumns - 3; ++k) EXPECT_EQ(at(strip[r][k]), at(strip[r][kColumns - 3])) << r << "," << k;
    }
    // The sheet: the set vertex nearest in space is the strip's column 0
    // for its upper corner (sheet vertex 24 at (90, 90)).
    EXPECT_EQ(at(mesh.vertices[0]), at(strip[0][0]));
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t))
        for (const vector2<double>& uv : h.triangles[t].texture) {
            EXPECT_GE(uv.x, 0);
            EXPECT_LE(uv.x, 1);
            EXPECT_GE(uv.y, 0);
            EXPECT_LE(uv.y, 1);
        }
}

// The special head: exactly 6374 recognised vertices (a strip of 2 x 3184
// seen vertices and six hidden ones below the front, with the sheet made
// unrecognised). Corners the projection and the spreading leave unset are
// repaired: one unset corner takes the mean of the other two, two take the
// set one's, each moved by at most 2 texels; a triangle alone in the dark
// takes the nearest set vertex. With one recognised vertex fewer the head
// is ordinary and no repair runs.
TEST_F(TextureTest, TheSpecialHeadRepairsUnsetCorners) {
    head3& h = head();
    for (Index<triangle> t : mesh.triangles) h.triangles[t].material = 2;
    services->viewEdit2D3D.hiddenBelowZ = 1;
    const int kColumns = 3184;
    std::vector<Index<vertex>> strip[2];
    auto addVertex = [&](const vector3<double>& p) {
        Index<vertex> v = h.vertices.add();
        h.vertices[v].position = h.vertices[v].loadPosition = p;
        return v;
    };
    auto addTriangle = [&](Index<vertex> a, Index<vertex> b, Index<vertex> c) {
        Index<triangle> t = h.triangles.add();
        h.triangles[t].a = a, h.triangles[t].b = b, h.triangles[t].c = c;
        h.triangles[t].material = 1;
        for (Index<vertex> v : {a, b, c}) h.vertices[v].triangles.add_data(t);
        return t;
    };
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < kColumns; ++k) strip[r].push_back(addVertex({2 + 0.03 * k, 50.0 + 2 * r, 2}));
    for (int k = 0; k + 1 < kColumns; ++k) {
        addTriangle(strip[0][k], strip[0][k + 1], strip[1][k + 1]);
        addTriangle(strip[0][k], strip[1][k + 1], strip[1][k]);
    }
    // Hidden (z 0) and below the front (y 50): never set before the repair.
    Index<vertex> P[6];
    for (int i = 0; i < 6; ++i) P[i] = addVertex({20.0 + 10 * i, 30, 0});
    Index<triangle> one = addTriangle(strip[0][500], strip[0][900], P[0]);
    Index<triangle> two = addTriangle(strip[0][2000], P[1], P[2]);
    Index<triangle> three = addTriangle(P[3], P[4], P[5]);

    auto run = [&] {
        TextureSynthesis job(1u);
        CWinBmp W;
        W.Create(kPhoto, kPhoto, 32, true);
        job.Texture_Beg(W);
        return job.special();
    };
    ASSERT_TRUE(run());
    const double jitter = 2.0 / kPhoto + 1e-12;
    const triangle& t1 = h.triangles[one];
    vector2<double> mean = (t1.texture[0] + t1.texture[1]) * 0.5;
    EXPECT_GT(t1.texture[0].y, 0.5);  // the set corners are photo coordinates
    EXPECT_LE(std::fabs(t1.texture[2].x - mean.x), jitter);
    EXPECT_LE(std::fabs(t1.texture[2].y - mean.y), jitter);
    const triangle& t2 = h.triangles[two];
    for (int k : {1, 2}) {
        EXPECT_LE(std::fabs(t2.texture[k].x - t2.texture[0].x), jitter);
        EXPECT_LE(std::fabs(t2.texture[k].y - t2.texture[0].y), jitter);
    }
    std::vector<vector2<double>> repaired = {t1.texture[2], t2.texture[1], t2.texture[2]};
    // Nothing around it is set: the nearest set vertex in space, mapped
    // into the photo's half.
    for (const vector2<double>& c : h.triangles[three].texture) EXPECT_GE(c.y, 0.5);
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t))
        for (const vector2<double>& c : h.triangles[t].texture) {
            ASSERT_TRUE(c.x >= 0 && c.x <= 1 && c.y >= 0 && c.y <= 1) << t;
            ASSERT_FALSE(c.x <= 0 && c.y <= 0) << t;
        }
    // The repair's jitter comes from its own seed: the same again.
    ASSERT_TRUE(run());
    EXPECT_EQ((std::vector<vector2<double>>{t1.texture[2], t2.texture[1], t2.texture[2]}), repaired);

    // One recognised vertex fewer: an ordinary head, where P0 is spread
    // from its two seen neighbours (weights 1 / d^3) and nothing jitters.
    h.triangles[three].material = 2;
    EXPECT_FALSE(run());
    double da = (h.vertices[P[0]].position - h.vertices[strip[0][500]].position).length();
    double db = (h.vertices[P[0]].position - h.vertices[strip[0][900]].position).length();
    double wa = 1 / (da * da * da), wb = 1 / (db * db * db);
    vector2<double> spread = (t1.texture[0] * wa + t1.texture[1] * wb) * (1 / (wa + wb));
    EXPECT_NEAR(t1.texture[2].x, spread.x, 1e-12);
    EXPECT_NEAR(t1.texture[2].y, spread.y, 1e-12);
}

TEST_F(TextureTest, NothingSeenGivesThePhotoCentre) {
    services->viewEdit2D3D.hiddenBelowZ = 1;
    TextureSynthesis job(1u);
    CWinBmp W;
    W.Create(kPhoto, kPhoto, 32, true);
    job.Texture_Beg(W);
    const triangle& tr = head().triangles[mesh.triangles.back()];  // not in the layout
    for (int k = 0; k < 3; ++k) EXPECT_EQ(tr.texture[k], vector2<double>(0.5, 0.75));
}

// Stored photo bytes that are no picture (a damaged project): the texture is
// built from the working photo, nothing is thrown; a texture size the
// passes cannot work with builds nothing.
TEST_F(TextureTest, JunkStoredBytesAndBadSizesThrowNothing) {
    photo->SetFileBytes(std::vector<uint8_t>(500, 0xA5));
    EXPECT_NO_THROW(MakeFullTexture(7u));
    ASSERT_TRUE(head().texture);
    const TextureImage& t = *head().texture;
    // The lower half: the working photo (red = x, green = y) squeezed.
    const unsigned char* px = &t.rgb[(size_t(kPhoto / 2 + 32) * kPhoto + 100) * 3];
    EXPECT_NEAR(px[0], 100, 1.5);
    EXPECT_NEAR(px[1], 64, 2.5);
    for (int size : {0, -16, 100, 1 << 20}) {
        SCOPED_TRACE(size);
        head().texture.reset();
        services->document.state().textureSize = size;
        EXPECT_NO_THROW(MakeFullTexture(7u));
        EXPECT_FALSE(head().texture);
    }
}

TEST_F(TextureTest, FullRunStoresLayoutAbovePhotoAndCountsProgress) {
    MakeFullTexture(7u);
    EXPECT_EQ(services->progress.allSteps, 27);
    ASSERT_TRUE(head().texture);
    const TextureImage& t = *head().texture;
    ASSERT_EQ(t.width, kPhoto);
    ASSERT_EQ(t.rgb.size(), size_t(kPhoto) * kPhoto * 3);
    EXPECT_EQ(t.rgb[0] + t.rgb[1] + t.rgb[2], 0);  // the first texel is black
    // Lower half: the photo squeezed to half height.
    for (int j : {10, 64, 120})
        for (int i : {3, 100, 250}) {
            const unsigned char* px = &t.rgb[(size_t(kPhoto / 2 + j) * kPhoto + i) * 3];
            EXPECT_NEAR(px[0], i, 1.5);
            EXPECT_NEAR(px[1], 2 * j, 2.5);
        }
    EXPECT_EQ(services->viewEdit3D.initializeCalls.size(), 1u);
    EXPECT_EQ(services->document.changes, std::vector<svc::Change>{svc::Change::kTextureMade});
    for (fakes::FakeView* v : std::initializer_list<fakes::FakeView*>{&services->viewOrigPhoto, &services->viewOrig2D,
                                                                      &services->viewEdit3D, &services->viewEdit2D3D}) {
        EXPECT_EQ(v->redrawFlagAtRedraw, std::vector<bool>{false});
    }
    // The same seed gives the same texture.
    std::vector<unsigned char> first = t.rgb;
    MakeFullTexture(7u);
    EXPECT_EQ(head().texture->rgb, first);
}

// The cropped photo is kept from one build to the next: a photo of other
// bytes (of the same length and crop) is cropped again, and the first one
// again after it.
TEST_F(TextureTest, AnotherPhotoOfTheSameLengthIsTakenAfresh) {
    const std::vector<uint8_t> first = photo->FileBytes();
    CWinBmp turned;
    turned.Create(kPhoto, kPhoto, 32, false);
    for (int y = 0; y < kPhoto; ++y)
        for (int x = 0; x < kPhoto; ++x) turned.SetPixel(x, y, CPixel32(uint8_t(255 - x), uint8_t(y), 0, 0));
    std::string path = (std::filesystem::temp_directory_path() / ("brv_texture_turned_" + std::to_string(::getpid()) + ".bmp")).string();
    CBmpEncoder().MakeFileFromBmp(path.c_str(), &turned);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> second((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    ASSERT_EQ(second.size(), first.size());
    struct Step {
        const std::vector<uint8_t>* bytes;
        bool turnedRed;
    } steps[] = {{&first, false}, {&first, false}, {&second, true}, {&second, true}, {&first, false}};
    for (const Step& st : steps) {
        photo->SetFileBytes(std::vector<uint8_t>(*st.bytes));
        MakeFullTexture(7u);
        ASSERT_TRUE(head().texture);
        const TextureImage& t = *head().texture;
        for (int i : {3, 100, 250}) {
            const unsigned char* px = &t.rgb[(size_t(kPhoto / 2 + 64) * kPhoto + i) * 3];
            EXPECT_NEAR(px[0], st.turnedRed ? 255 - i : i, 1.5) << i << (st.turnedRed ? " second photo" : " first photo");
        }
    }
}

TEST_F(TextureTest, PictureEditorTextureIsThePhotoAndVStaysInRange) {
    services->app.state().pictureEditor = 1;
    MakeFullTexture(7u);
    EXPECT_EQ(services->progress.allSteps, 15);
    const TextureImage& t = *head().texture;
    const unsigned char* px = &t.rgb[(size_t(200) * kPhoto + 100) * 3];
    EXPECT_EQ(px[0], 100);
    EXPECT_EQ(px[1], 200);
    for (Index<triangle> tr : mesh.triangles)
        for (int k = 0; k < 3; ++k) {
            const vector2<double>& c = head().triangles[tr].texture[k];
            const vector3<double>& p = head().vertices[head().triangles[tr].corner(k)].position;
            EXPECT_NEAR(c.y, p.y / 100, 1e-12);
            EXPECT_GE(c.y, 0);
            EXPECT_LE(c.y, 1);
        }
}

TEST_F(TextureTest, TheCubeGetsNoTexture) {
    head().secondFlag = 0;
    MakeFullTexture(7u);
    EXPECT_FALSE(head().texture);
    EXPECT_EQ(services->progress.allSteps, 0);
}

TEST(BitmapDrawing, SetPixelCoversTheNeighboursOfFractionalPositions) {
    CWinBmp b;
    b.Create(4, 4, 32, true);
    CPixel32 c(9, 9, 9, 9);
    BMP_SetPixel(b, 1.5, 2.25, c);
    int set = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) set += b.GetPixel(x, y) == c;
    EXPECT_EQ(set, 4);
    EXPECT_EQ(b.GetPixel(2, 3), c);
    BMP_SetPixel(b, 3.5, 3.5, CPixel32(1, 1, 1, 1));  // the edge: one pixel
    EXPECT_EQ(b.GetPixel(3, 3), CPixel32(1, 1, 1, 1));
    BMP_SetPixel(b, -0.5, 1, c);  // truncates to 0: inside
    BMP_SetPixel(b, 4, 1, c);     // outside: nothing
    CWinBmp l;
    l.Create(8, 8, 32, true);
    BMP_Line(l, 0, 0, 7, 3, c);
    EXPECT_EQ(l.GetPixel(0, 0), c);
    EXPECT_EQ(l.GetPixel(7, 3), c);
    EXPECT_EQ(l.GetPixel(7, 0), CPixel32(0, 0, 0, 0));
}

// BMP_Line sets the pixels of BMP_SetPixel at i / k of the way for i = 0 ..
// k (k the longer side), as a division per point gives them: lines of
// every slope and direction, with ends off the bitmap on either side,
// lines whose fractions truncate to 0 from below, and single points; each
// drawn from either end.
TEST(BitmapDrawing, LinesSetThePixelsOfTheirPointsAlongThem) {
    constexpr int kW = 23, kH = 17;
    const int ends[][4] = {
        {0, 0, 22, 16},  {22, 16, 0, 0},   {3, 2, 19, 7},   {19, 7, 3, 2},   {4, 1, 9, 15},   {9, 15, 4, 1},
        {5, 5, 5, 12},   {2, 9, 20, 9},    {1, 1, 13, 13},  {13, 1, 1, 13},  {-7, -3, 30, 20}, {-5, 8, 6, -9},
        {-3, -1, 4, 2},  {2, -20, 9, 40},  {30, 2, -8, 11}, {10, 10, 10, 10}, {-1, -1, -1, -1}, {22, 3, 24, 16},
        {0, 16, 22, 15}, {-40, 5, 45, 6},
    };
    for (const auto& e : ends) {
        CWinBmp got, want;
        got.Create(kW, kH, 32, true);
        want.Create(kW, kH, 32, true);
        BMP_Line(got, e[0], e[1], e[2], e[3], CPixel32(1, 2, 3, 4));
        // The line as first written: a division per point.
        const int k = std::max(std::abs(e[2] - e[0]), std::abs(e[3] - e[1]));
        for (int i = 0; i <= k; ++i) {
            const double x = k ? e[0] + double(i) * (e[2] - e[0]) / k : e[0];
            const double y = k ? e[1] + double(i) * (e[3] - e[1]) / k : e[1];
            BMP_SetPixel(want, x, y, CPixel32(1, 2, 3, 4));
        }
        // Drawn from the other end: the same points, so the same pixels
        // (the mask draws an edge two triangles share only once).
        CWinBmp back;
        back.Create(kW, kH, 32, true);
        BMP_Line(back, e[2], e[3], e[0], e[1], CPixel32(1, 2, 3, 4));
        int differ = 0, differBack = 0, set = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                differ += !(got.GetPixel(x, y) == want.GetPixel(x, y));
                differBack += !(back.GetPixel(x, y) == want.GetPixel(x, y));
                set += want.GetPixel(x, y).GetA() != 0;
            }
        EXPECT_EQ(differ, 0) << e[0] << "," << e[1] << " to " << e[2] << "," << e[3];
        EXPECT_EQ(differBack, 0) << e[2] << "," << e[3] << " back to " << e[0] << "," << e[1];
        if (e[0] >= 0 && e[1] >= 0 && e[0] < kW && e[1] < kH) {
            EXPECT_GT(set, 0);
        }
    }
}

}  // namespace

namespace {

// The fill pass as plainly written: every pixel of every block tested.
void plainFill(CWinBmp& W, unsigned seed) {
    const int n = W.GetWidth();
    double K[20][20];
    for (auto& row : K)
        for (double& k : row) k = 1.0;
    for (int r = 0; r <= 9; ++r)
        for (int s = 0; s < 40; ++s) {
            double a = s * std::numbers::pi / 20;
            K[std::clamp(int(r * std::cos(a) + 10.5), 0, 19)][std::clamp(int(r * std::sin(a) + 10.5), 0, 19)] =
                0.5 * (1 - r / 9.0);
        }
    fnd::seedRandom(seed);
    auto white = [](CPixel32 p) { return p.GetR() == 255 && p.GetG() == 255 && p.GetB() == 255; };
    auto blend = [&](int x, int y, int sx, int sy, double k) {
        CPixel32 p = W.GetPixel(x, y);
        if (!white(p) || p.GetA() != 0 || sx < 0 || sy < 0 || sx >= n || sy >= n) return;
        CPixel32 s = W.GetPixel(sx, sy);
        auto mix = [k](uint8_t a) { return uint8_t(int(a * k + 255 * (1 - k))); };
        W.SetPixel(x, y, CPixel32(mix(s.GetR()), mix(s.GetG()), mix(s.GetB()), 50));
    };
    for (int y = 20; y <= n - 21; ++y) {
        for (int x = n / 2 + 20; x <= n - 21; ++x) {
            int dx = fnd::nextRandom() % 5 - 20, dy = fnd::nextRandom() % 5;
            for (int i = 0; i < 20; ++i)
                for (int j = 0; j < 20; ++j) blend(x + i, y + j, x + i + dx, y + dy + j, K[i][j]);
        }
        for (int x = n / 2 - 20; x >= 11; --x) {
            int dx = fnd::nextRandom() % 5 + 20, dy = fnd::nextRandom() % 5;
            for (int i = 19; i >= 1; --i)
                for (int j = 0; j < 20; ++j) blend(x + i, y + j, x + i + dx, y + dy + j, K[i][j]);
        }
    }
    const int d[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    auto smooth = [&](int x, int y) {
        CPixel32 p = W.GetPixel(x, y);
        if (p.GetA() != 50) return;
        int r = 6 * p.GetR(), g = 6 * p.GetG(), b = 6 * p.GetB();
        for (const auto& e : d)
            for (int s = 1; s <= 4; ++s) {
                CPixel32 q = W.GetPixel(x + e[0] * s, y + e[1] * s);
                r += q.GetR(), g += q.GetG(), b += q.GetB();
            }
        W.SetPixel(x, y, CPixel32(uint8_t(r / 38), uint8_t(g / 38), uint8_t(b / 38), 50));
    };
    for (int x = n / 2; x <= n - 9; ++x)
        for (int y = 8; y <= n - 9; ++y) smooth(x, y);
    for (int x = n / 2; x >= 9; --x)
        for (int y = 8; y <= n - 9; ++y) smooth(x, y);
}

TEST(TextureFill, SkippingFilledPixelsKeepsEveryPixel) {
    // Holes everywhere; or pixels of alpha 50 before the fill (smoothed as
    // the filled ones); or holes only near the right edge, so that most
    // blocks find nothing and long runs of draws are skipped. Sides of 160
    // and 150 are no multiple of 64, and 150 none of 16.
    struct Case {
        int n;
        bool fiftyBefore, edgeOnly;
    } cases[] = {{128, false, false}, {160, false, false}, {160, true, false}, {150, true, false},
                 {320, false, true},  {320, true, true}};
    for (const Case& c : cases) {
        const int n = c.n;
        CWinBmp W;
        W.Create(n, n, 32, true);
        fnd::RandomSource holes(n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                bool hole = (x / 9 + y / 13) % 3 == 0 || holes.next() % 4 == 0;
                if (c.edgeOnly) hole = hole && x >= n - 40;
                const uint8_t alpha = c.fiftyBefore && (x * y) % 7 == 0 ? 50 : 100;
                W.SetPixel(x, y, hole ? CPixel32(255, 255, 255, 0)
                                      : CPixel32(uint8_t(x * 2), uint8_t(y * 3), uint8_t(x ^ y), alpha));
            }
        CWinBmp plain(W);
        plainFill(plain, 11);
        // Smoothed in wide registers where the processor has them, and not.
        for (bool wide : {true, false}) {
            CWinBmp filled(W);
            TextureSynthesis job(11u);
            job.wideRegisters = wide;
            job.Texture_2(filled);
            int differ = 0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) differ += !(filled.GetPixel(x, y) == plain.GetPixel(x, y));
            EXPECT_EQ(differ, 0) << n << (c.fiftyBefore ? " fifty before" : "") << (c.edgeOnly ? " edge only" : "")
                                 << (wide ? " wide" : "");
        }
    }
    fnd::resetRandom();
}

}  // namespace

#include "tests/fitting/template_pipeline.h"

namespace {

uint64_t fnv1a(const unsigned char* bytes, size_t size, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// The whole build on the template head, pinned from the same photo, marks
// and seed: faster passes must keep every pixel and every texture
// coordinate. (The passes themselves were pinned against their first,
// plainly written version; the pins moved when the fit came to keep the
// marks and unreached vertices to take their nearest set vertex, when the
// overlay came to project through its viewport to the fraction of a pixel,
// when the photo's outer two pixels came to paint the layout from two
// inside, and when the overlay's head came down the row onto its marks.)
TEST(TextureTemplate, TheFullBuildKeepsItsPixels) {
    pipeline::Run run;
    ASSERT_TRUE(run.loadTemplate()) << "the template head cannot be read";
    std::string scratch =
        (std::filesystem::temp_directory_path() / ("brv_texture_golden_" + std::to_string(::getpid()) + ".bmp")).string();
    run.setCodedPhoto(1200, 900, scratch);
    ProjectionCore known =
        pipeline::Run::cameraOver(run.photoWidth(), run.photoHeight(), {60, 20, 480}, {0, 0, 0}, {0, 1, 0}, 28.0);
    run.markThrough(pipeline::Run::toPhoto(known), [](const vector2<double>& p) {
        return p + vector2<double>(2.0 * std::sin(p.y / 40.0), 1.5 * std::cos(p.x / 50.0));
    });
    CameraFound found;
    ASSERT_TRUE(run.cameraSearch(&found));
    HeadToPhotoTrafo();
    run.services->document.state().textureSize = 256;
    MakeFullTexture(7u);
    ASSERT_TRUE(run.head().texture);
    const std::vector<unsigned char>& rgb = run.head().texture->rgb;
    uint64_t uv = 1469598103934665603ull;
    for (int t = run.head().triangles.first(); t != -1; t = run.head().triangles.nextOf(t))
        for (const auto& c : run.head().triangles[t].texture) {
            double v[2] = {c.x, c.y};
            uv = fnv1a(reinterpret_cast<const unsigned char*>(v), sizeof v, uv);
        }
    EXPECT_EQ(fnv1a(rgb.data(), rgb.size()), 0xe8d7e55875160701ull);
    EXPECT_EQ(uv, 0xa45cc889e16310c7ull);
    // Built again at the same size over a spoilt texture: the new texture
    // (a count of its own) takes the old one's block and writes every texel.
    const uint64_t firstCount = run.head().texture->changeCount();
    std::fill(run.head().texture->rgb.begin(), run.head().texture->rgb.end(), uint8_t(77));
    const unsigned char* block = run.head().texture->rgb.data();
    MakeFullTexture(7u);
    ASSERT_TRUE(run.head().texture);
    const std::vector<unsigned char>& again = run.head().texture->rgb;
    EXPECT_EQ(fnv1a(again.data(), again.size()), 0xe8d7e55875160701ull);
    EXPECT_EQ(again.data(), block);
    EXPECT_NE(run.head().texture->changeCount(), firstCount);
    fnd::resetRandom();
}

}  // namespace

namespace {

// A photo as a camera gives it: smooth colours, none pure black or white.
CWinBmp portraitLikePhoto(int w, int h) {
    CWinBmp b;
    b.Create(w, h, 32, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double dx = (x - w / 2.0) / w, dy = (y - h / 2.0) / h;
            b.SetPixel(x, y, CPixel32(uint8_t(200 - 120 * dx * dx - 60 * dy), uint8_t(150 + 60 * dx - 40 * dy),
                                      uint8_t(110 + 30 * std::sin(x / 23.0) + 20 * dy), 0));
        }
    return b;
}

bool pureBlackOrWhite(const unsigned char* p) {
    return (p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255);
}

// The texel a texture coordinate shows, wrapped as GL repeats it.
const unsigned char* texel(const TextureImage& t, vector2<double> uv) {
    double u = uv.x - std::floor(uv.x), v = uv.y - std::floor(uv.y);
    int x = std::min(t.width - 1, int(u * t.width)), y = std::min(t.height - 1, int(v * t.height));
    return &t.rgb[(size_t(y) * t.width + x) * 3];
}

// The textured head turned by yaw degrees about the vertical axis, seen from
// the front, drawn with a depth buffer; the share of the head's pixels that
// are pure black or white.
double renderTurned(head3& h, const TextureImage& tex, double yaw, const std::string& path) {
    const int S = 360;
    const double a = yaw * M_PI / 180, c = std::cos(a), s = std::sin(a);
    auto place = [&](const vector3<double>& p) {
        vector3<double> q(c * p.x + s * p.z, p.y, -s * p.x + c * p.z);
        double k = 600.0 / (700.0 - q.z);  // a camera 700 units in front
        return vector3<double>(S / 2.0 + q.x * k * 1.2, S / 2.0 - q.y * k * 1.2, q.z);
    };
    CWinBmp img;
    img.Create(S, S, 32, false);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) img.SetPixel(x, y, CPixel32(90, 110, 140, 0));
    std::vector<double> depth(size_t(S) * S, -1e300);
    long headPixels = 0, bad = 0;
    std::vector<char> drawn(size_t(S) * S, 0), badAt(size_t(S) * S, 0);
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        const triangle& tr = h.triangles[t];
        vector3<double> P[3];
        for (int k = 0; k < 3; ++k) P[k] = place(h.vertices[tr.corner(k)].position);
        double det = (P[1].x - P[0].x) * (P[2].y - P[0].y) - (P[2].x - P[0].x) * (P[1].y - P[0].y);
        if (std::fabs(det) < 1e-12) continue;
        int x0 = std::max(0, int(std::floor(std::min({P[0].x, P[1].x, P[2].x}))));
        int x1 = std::min(S - 1, int(std::ceil(std::max({P[0].x, P[1].x, P[2].x}))));
        int y0 = std::max(0, int(std::floor(std::min({P[0].y, P[1].y, P[2].y}))));
        int y1 = std::min(S - 1, int(std::ceil(std::max({P[0].y, P[1].y, P[2].y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double px = x + 0.5, py = y + 0.5;
                double b1 = ((px - P[0].x) * (P[2].y - P[0].y) - (P[2].x - P[0].x) * (py - P[0].y)) / det;
                double b2 = ((P[1].x - P[0].x) * (py - P[0].y) - (px - P[0].x) * (P[1].y - P[0].y)) / det;
                double b0 = 1 - b1 - b2;
                if (b0 < 0 || b1 < 0 || b2 < 0) continue;
                double z = b0 * P[0].z + b1 * P[1].z + b2 * P[2].z;
                size_t at = size_t(y) * S + x;
                if (z <= depth[at]) continue;
                depth[at] = z;
                const unsigned char* p = texel(tex, tr.texture[0] * b0 + tr.texture[1] * b1 + tr.texture[2] * b2);
                img.SetPixel(x, y, CPixel32(p[0], p[1], p[2], 0));
                drawn[at] = 1;
                badAt[at] = pureBlackOrWhite(p);
            }
    }
    for (size_t i = 0; i < drawn.size(); ++i) headPixels += drawn[i], bad += badAt[i];
    CBmpEncoder().MakeFileFromBmp(path.c_str(), &img);
    return headPixels ? double(bad) / headPixels : 1.0;
}

// The fitted template head textured at 512 from a photo with no pure black
// or white pixel, taken by a camera at eye looking at center, with
// visibility by rays through the head's octree as the views run it.
void texturePortraitLike(pipeline::Run& run, const vector3<double>& eye, const vector3<double>& center) {
    ASSERT_TRUE(run.loadTemplate()) << "the template head cannot be read";
    CWinBmp photo = portraitLikePhoto(900, 1100);
    std::string scratch = (std::filesystem::temp_directory_path() / ("brv_hidden_" + std::to_string(::getpid()) + ".bmp")).string();
    run.setPhotoFile(photo, scratch);
    ProjectionCore known =
        pipeline::Run::cameraOver(run.photoWidth(), run.photoHeight(), eye, center, {0, 1, 0}, 30.0);
    for (const pipeline::Mark& m : run.realisticMarks(pipeline::Run::toPhoto(known), 3)) run.addPhotoPoint(m);
    CameraFound found;
    ASSERT_TRUE(run.cameraSearch(&found));
    CreateAutomaticLines(*run.photo->head, run.head(), 0);
    HeadToPhotoTrafo();
    run.connectOctreeVisibility();
    run.services->document.state().textureSize = 512;
    MakeFullTexture(7u);
}

// The fitted template head textured from a photo with no pure black or
// white pixel, with visibility by rays through the head's octree as the
// views run it: every texture coordinate stays in [0, 1], no triangle shows
// a pure black or white texel, and the head drawn turned by 0, 30 and 60
// degrees shows none either (the pictures go to the test output folder).
TEST(TextureTemplate, HiddenPartsShowThePhotoNotBlackOrWhite) {
    pipeline::Run run;
    ASSERT_NO_FATAL_FAILURE(texturePortraitLike(run, {40, 15, 490}, {0, 0, 0}));
    head3& h = run.head();
    ASSERT_TRUE(h.texture);
    const TextureImage& tex = *h.texture;

    int outside = 0, badTriangles = 0, triangles = 0;
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t), ++triangles) {
        const triangle& tr = h.triangles[t];
        bool bad = false;
        for (const vector2<double>& uv : tr.texture)
            outside += !(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1);
        // Inside the triangle's island: its centre and points towards its corners.
        for (double w : {1.0 / 3, 0.6})
            for (int k = 0; k < 3; ++k) {
                double o = (1 - w) / 2;
                vector2<double> uv = tr.texture[k] * w + tr.texture[(k + 1) % 3] * o + tr.texture[(k + 2) % 3] * o;
                bad = bad || pureBlackOrWhite(texel(tex, uv));
            }
        badTriangles += bad;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(badTriangles, 0) << "of " << triangles;

    std::filesystem::create_directories(BRIVANTA_TEST_OUTPUT);
    for (double yaw : {0.0, 30.0, 60.0}) {
        SCOPED_TRACE(yaw);
        std::string path = std::string(BRIVANTA_TEST_OUTPUT) + "/fitted_head_" + std::to_string(int(yaw)) + ".bmp";
        double share = renderTurned(h, tex, yaw, path);
        EXPECT_LT(share, 0.001) << path;
        std::printf("turned %2.0f degrees: %.2f %% of the head pure black or white (%s)\n", yaw, 100 * share,
                    path.c_str());
    }
    fnd::resetRandom();
}

// The pure white texels inside the triangles' islands of the layout (their
// centres a little in from the edges): what no pass painted or filled.
long whiteInIslands(const head3& h, const TextureImage& tex) {
    std::vector<char> seen(size_t(tex.width) * tex.height, 0);
    long white = 0;
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        vector2<double> L[3];
        for (int k = 0; k < 3; ++k) L[k] = {h.triangles[t].texture[k].x * tex.width, h.triangles[t].texture[k].y * tex.height};
        const double det = (L[1].x - L[0].x) * (L[2].y - L[0].y) - (L[2].x - L[0].x) * (L[1].y - L[0].y);
        if (std::fabs(det) < 1e-9) continue;
        const int x0 = std::max(0, int(std::min({L[0].x, L[1].x, L[2].x}))),
                  x1 = std::min(tex.width - 1, int(std::max({L[0].x, L[1].x, L[2].x})));
        const int y0 = std::max(0, int(std::min({L[0].y, L[1].y, L[2].y}))),
                  y1 = std::min(tex.height - 1, int(std::max({L[0].y, L[1].y, L[2].y})));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const double b1 = ((cx - L[0].x) * (L[2].y - L[0].y) - (L[2].x - L[0].x) * (cy - L[0].y)) / det;
                const double b2 = ((L[1].x - L[0].x) * (cy - L[0].y) - (cx - L[0].x) * (L[1].y - L[0].y)) / det;
                if (b1 < 0.05 || b2 < 0.05 || 1 - b1 - b2 < 0.05) continue;
                const size_t at = size_t(y) * tex.width + x;
                if (seen[at]) continue;
                seen[at] = 1;
                const unsigned char* p = &tex.rgb[at * 3];
                white += p[0] == 255 && p[1] == 255 && p[2] == 255;
            }
    }
    return white;
}

// The fitted template head seen from below with its chin on the photo's
// lower edge: the chin's underside lies in the photo's outer two rows, and
// its texels in the layout's middle columns, which the fill passes do not
// reach, were left pure white. No texel inside a triangle stays so.
TEST(TextureTemplate, AChinOnThePhotosLowerEdgeLeavesNoHole) {
    pipeline::Run run;
    ASSERT_NO_FATAL_FAILURE(texturePortraitLike(run, {40, -99, 490}, {0, 21, 0}));
    ASSERT_TRUE(run.head().texture);
    EXPECT_EQ(whiteInIslands(run.head(), *run.head().texture), 0);
    fnd::resetRandom();
}

}  // namespace

namespace {

// The whole build pinned at the largest size the tests take and at a small
// one that is no multiple of 32, on the template head over a position-coded
// photo and over a photo with smooth colours seen through the head's octree:
// every texel and texture coordinate a faster pass gives must be these.
struct PinnedBuild {
    bool portrait;
    int size;
    uint64_t texels, uv;
};

TEST(TextureTemplate, BuildsAtEverySizeKeepTheirPixels) {
    const PinnedBuild pins[] = {
        {false, 1024, 0x113f5dbb8d42e315ull, 0xa45cc889e16310c7ull},
        {false, 208, 0x5d5cb95178aac84aull, 0xa45cc889e16310c7ull},
        {true, 1024, 0xe7f10abebe777664ull, 0x060ca2ac1cf67273ull},
        {true, 208, 0x2d2205d522e38d38ull, 0x060ca2ac1cf67273ull},
    };
    for (const PinnedBuild& pin : pins) {
        SCOPED_TRACE(std::string(pin.portrait ? "portrait " : "coded ") + std::to_string(pin.size));
        pipeline::Run run;
        ASSERT_TRUE(run.loadTemplate()) << "the template head cannot be read";
        const std::string scratch = (std::filesystem::temp_directory_path() /
                                     ("brv_texture_sizes_" + std::to_string(::getpid()) + ".bmp"))
                                        .string();
        if (pin.portrait) {
            CWinBmp photo = portraitLikePhoto(900, 1100);
            run.setPhotoFile(photo, scratch);
            ProjectionCore known = pipeline::Run::cameraOver(run.photoWidth(), run.photoHeight(), {40, 15, 490},
                                                             {0, 0, 0}, {0, 1, 0}, 30.0);
            for (const pipeline::Mark& m : run.realisticMarks(pipeline::Run::toPhoto(known), 3)) run.addPhotoPoint(m);
        } else {
            run.setCodedPhoto(1200, 900, scratch);
            ProjectionCore known = pipeline::Run::cameraOver(run.photoWidth(), run.photoHeight(), {60, 20, 480},
                                                             {0, 0, 0}, {0, 1, 0}, 28.0);
            run.markThrough(pipeline::Run::toPhoto(known), [](const vector2<double>& p) {
                return p + vector2<double>(2.0 * std::sin(p.y / 40.0), 1.5 * std::cos(p.x / 50.0));
            });
        }
        CameraFound found;
        ASSERT_TRUE(run.cameraSearch(&found));
        if (pin.portrait) CreateAutomaticLines(*run.photo->head, run.head(), 0);
        HeadToPhotoTrafo();
        if (pin.portrait) run.connectOctreeVisibility();
        run.services->document.state().textureSize = pin.size;
        MakeFullTexture(7u);
        ASSERT_TRUE(run.head().texture);
        const std::vector<unsigned char>& rgb = run.head().texture->rgb;
        ASSERT_EQ(rgb.size(), size_t(pin.size) * size_t(pin.size) * 3);
        uint64_t uv = 1469598103934665603ull;
        for (int t = run.head().triangles.first(); t != -1; t = run.head().triangles.nextOf(t))
            for (const auto& c : run.head().triangles[t].texture) {
                double v[2] = {c.x, c.y};
                uv = fnv1a(reinterpret_cast<const unsigned char*>(v), sizeof v, uv);
            }
        EXPECT_EQ(fnv1a(rgb.data(), rgb.size()), pin.texels);
        EXPECT_EQ(uv, pin.uv);
        fnd::resetRandom();
    }
}

}  // namespace
