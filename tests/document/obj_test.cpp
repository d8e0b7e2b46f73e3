// OBJ export in its four variants and OBJ import: golden files of the cube,
// the variants' rules, the import's cases, bad and cut files.

#include <cstring>
#include <fstream>

#include "document/model_scope.h"
#include "document/obj_export.h"
#include "document/obj_import.h"
#include "document/picture_bytes.h"
#include "document/safe_save.h"
#include "picture/anypicdecoder.h"
#include "tests/document/files_fixture.h"
#include "tests/support/test_meshes.h"

namespace {

using filestest::FilesTest;
using namespace files;

// Fixture that owns a head and its tables plus every export input a test may change; exportFiles
// reads these fields at the moment it is called, so a test sets them first and exports after.
class ObjTest : public FilesTest {
protected:
    // The head is dropped before the base class's teardown runs, so it is always destroyed first.
    void TearDown() override {
        head.reset();
        FilesTest::TearDown();
    }

    // Builds template 121 from the tables, makes it the actual head and gives it a 4x4 texture of
    // 48 bytes (4 x 4 x 3) where byte i holds i * 5; e.g. the red byte of column 1, row 2 sits at
    // (2 * 4 + 1) * 3 = 27 and holds 135.
    void cube() {
        head.reset();
        head = templateHead(121, tables);
        head->set_actual();
        auto t = std::make_unique<TextureImage>();
        t->width = t->height = 4;
        for (int i = 0; i < 48; ++i) t->rgb.push_back(static_cast<unsigned char>(i * 5));
        head->texture = std::move(t);
    }

    // Copies the fixture's fields into ObjExportInputs and runs BuildObjExport; a refusal is
    // recorded as a failure with its reason, but the test goes on with whatever files were
    // returned.
    ExportFiles exportFiles(int variant, const std::string& path = "C:\\out\\face.obj") {
        ObjExportInputs in;
        in.head = head.get();
        in.tables = &tables;
        in.variant = variant;
        in.templateId = templateId;
        // Without a texture the size given is 512.
        in.textureSize = head->texture ? head->texture->width : 512;
        in.notes = notes;
        in.agePicture = &age;
        in.dazMode = daz;
        in.objectName = "Genesis";
        ExportFiles files;
        std::string why;
        EXPECT_TRUE(BuildObjExport(path, in, files, why)) << why;
        return files;
    }

    // Set by cube() or moved in from an import; TearDown releases it.
    std::unique_ptr<head3> head;
    svc::FaceTables tables;
    // Passed as the export's template; VariantRules sets 101 to see faces dropped, then sets 121
    // again.
    int templateId = 121;
    std::string notes;
    // Handed over as the age picture; an empty one makes variant 2 write no bump map.
    CWinBmp age;
    // Passed as dazMode; it changes which triangles variant 2 keeps and adds the .dsx file.
    bool daz = false;
};

// Exact search by path; an absent file gives a "<missing ...>" text instead of an empty string, so
// a failing comparison names the file that was not written.
std::string file(const ExportFiles& f, const std::string& name) {
    for (const auto& [p, b] : f)
        if (p == name) return b;
    return "<missing " + name + ">";
}

// Paths in the order the export wrote them; tests compare whole lists, so that order is checked
// too.
std::vector<std::string> names(const ExportFiles& f) {
    std::vector<std::string> out;
    for (const auto& [p, b] : f) out.push_back(p);
    return out;
}

// Expected variant 2 file for the cube: each quad face follows its own four vt lines and refers to
// them by the relative indices -1 to -4, so no global texture numbering is needed.
const char* kVariant2 =
    "# This file was created by Tervanik's Brivanta program\n#\n"
    "# V5.00,2005.03.07:09:05:00 face\n"
    "# Num verts: 8 Num sets: 12 Texture size: 4x4\n"
    "# http:   www.tervanik.example\n# email: support@tervanik.example\n#\n"
    "# Source geometry: Genesis.obj\n\n"
    "v -10   -10   -10\nv 10   -10   -10\nv -10   10   -10\nv 10   10   -10\n"
    "v -10   -10   10\nv 10   -10   10\nv -10   10   10\nv 10   10   10\n\n"
    "g head\ng head\nusemtl 1_skinface\n"
    "vt 0.100000   0.900000\nvt 0.900000   0.900000\nvt 0.900000   0.100000\nvt 0.100000   0.100000\n"
    "f 1/-1   3/-2   4/-3   2/-4\n"
    "vt 0.100000   0.900000\nvt 0.900000   0.900000\nvt 0.900000   0.100000\nvt 0.100000   0.100000\n"
    "f 5/-1   6/-2   8/-3   7/-4\n"
    "vt 0.100000   0.900000\nvt 0.900000   0.900000\nvt 0.900000   0.100000\nvt 0.100000   0.100000\n"
    "f 1/-1   5/-2   7/-3   3/-4\n"
    "vt 0.100000   0.900000\nvt 0.900000   0.900000\nvt 0.900000   0.100000\nvt 0.100000   0.100000\n"
    "f 2/-1   4/-2   8/-3   6/-4\n"
    "vt 0.100000   0.900000\nvt 0.900000   0.900000\nvt 0.900000   0.100000\nvt 0.100000   0.100000\n"
    "f 1/-1   2/-2   6/-3   5/-4\n"
    "vt 0.100000   0.900000\nvt 0.900000   0.900000\nvt 0.900000   0.100000\nvt 0.100000   0.100000\n"
    "f 3/-1   7/-2   8/-3   4/-4\n";

// Expected material file of variants 1 and 3; map_Kd and map_Ka name the texture by its bare file
// name, with no directory.
const char* kMaterial =
    "# This file was created by Tervanik's Brivanta program\n#\n"
    "# V5.00,2005.03.07:09:05:00 face\n#\n"
    "# http:   www.tervanik.example\n# e-mail: support@tervanik.example\n#\n\n"
    "newmtl brivanta\n\tNs 0\n\td 1\n\tillum 2\n\tKd 102.00 102.00 102.00\n\tKs 179.00 179.00 179.00\n"
    "\tKa 77.00 77.00 77.00\n\tmap_Kd face.bmp\n\tmap_Ka face.bmp\n";

// Decodes BMP bytes into a 32-bit picture; the decoder's result is not checked, so a bad file
// shows up in the size assertions that follow.
CWinBmp decoded(const std::string& bmp) {
    CWinBmp out;
    CAnyPicDecoder d;
    d.MakeBmpFromMemory(reinterpret_cast<const uint8_t*>(bmp.data()), int(bmp.size()), &out, 32);
    return out;
}

// Exports the cube in all four variants: variant 2 is compared byte for byte, the others through a
// pinned FNV-1a hash, and the file list and the picture's row order are checked for each.
TEST_F(ObjTest, GoldenCube) {
    cube();
    // The CR LF split must give two "# " comment lines under "#Info:", with no CR left.
    notes = "first line\r\nsecond";
    age = picture(8, 8);
    // Indexed by variant; entries 0 and 2 are never read, as v starts at 1 and variant 2 is
    // compared with kVariant2.
    const uint64_t pins[5] = {0, 6308243456584963938ull, 0, 214984180412729970ull, 5489023544007538416ull};
    for (int v = 1; v <= 4; ++v) {
        SCOPED_TRACE(v);
        ExportFiles f = exportFiles(v);
        std::string obj = file(f, "C:\\out\\face.obj");
        if (v == 2) {
            EXPECT_EQ(obj, kVariant2);
        } else {
            // The hash is streamed on failure so the new value of a changed output can be read off
            // the message.
            EXPECT_EQ(testsupport::Fnv1a(obj.data(), obj.size()), pins[v]) << testsupport::Fnv1a(obj.data(), obj.size());
            EXPECT_NE(obj.find("#Info:\n# first line\n# second\n#\n"), std::string::npos);
        }
        if (v == 1 || v == 3) {
            EXPECT_EQ(file(f, "C:\\out\\face.mtl"), kMaterial);
            EXPECT_NE(obj.find("mtllib face.mtl\n"), std::string::npos);
            // Variants 1 and 3 put all triangles in one "brivanta" group, each corner as
            // vertex/texture/normal with the same number and a trailing space.
            EXPECT_NE(obj.find("g brivanta\nusemtl brivanta\nf 1/1/1 3/3/3 4/4/4 \n"), std::string::npos);
        }
        // The list is built in the order the export must keep: OBJ, material file (1 and 3),
        // picture, bump map (2 and 4).
        std::vector<std::string> expected = {"C:\\out\\face.obj"};
        if (v == 1 || v == 3) expected.push_back("C:\\out\\face.mtl");
        expected.push_back("C:\\out\\face.bmp");
        if (v == 2 || v == 4) expected.push_back("C:\\out\\bumpmap.bmp");
        EXPECT_EQ(names(f), expected);
        // The picture's rows by the variant's rule.
        CWinBmp bmp = decoded(file(f, "C:\\out\\face.bmp"));
        ASSERT_EQ(bmp.GetWidth(), 4);
        ASSERT_EQ(bmp.GetHeight(), 4);
        // Red byte of texture column x, row r; with the i * 5 fill, texel(1, 0) = 15, texel(1, 1)
        // = 75, texel(1, 2) = 135 and texel(1, 3) = 195.
        auto texel = [&](int x, int r) { return head->texture->rgb[std::size_t((r * 4 + x) * 3)]; };
        // Variant 3 writes the rows upside down (picture row 3 holds texture row 0), variant 4
        // keeps them; variants 1 and 2 stretch half the texture, so picture row 0 comes from row 2
        // or from row 1.
        if (v == 3) { EXPECT_EQ(bmp.GetPixel(1, 3).GetR(), texel(1, 0)); }
        if (v == 4) { EXPECT_EQ(bmp.GetPixel(1, 3).GetR(), texel(1, 3)); }
        if (v == 1) { EXPECT_EQ(bmp.GetPixel(1, 0).GetR(), texel(1, 2)); }
        if (v == 2) { EXPECT_EQ(bmp.GetPixel(1, 0).GetR(), texel(1, 1)); }
    }
}

// The texture file of each variant is written row by row; its bytes are
// those of the picture made whole, stretched by the resize and encoded
// (sizes whose half is odd or rounded, rows with and without padding).
TEST_F(ObjTest, TheTexturePictureIsTheWholePicturesFile) {
    cube();
    // Half sizes: 1 gives 0, raised to 1 by the max below; 5 gives 2, 6 gives 3, 9 gives 4, 20
    // gives 10.
    for (int n : {1, 5, 6, 9, 20}) {
        auto t = std::make_unique<TextureImage>();
        t->width = t->height = n;
        // Bytes i * 37 + i / 7, truncated to a byte, so neighbouring bytes differ and a swapped
        // row or channel changes the file.
        for (int i = 0; i < n * n * 3; ++i) t->rgb.push_back(static_cast<unsigned char>(i * 37 + i / 7));
        // Taken before the move: moving the unique_ptr keeps the object where it is, so tex stays
        // valid once the head owns it.
        const TextureImage& tex = *t;
        head->texture = std::move(t);
        // Texel at column x, row r as a pixel with alpha 0, the form SetPixel takes.
        auto at = [&](int x, int r) {
            const unsigned char* p = tex.rgb.data() + (std::size_t(r) * n + x) * 3;
            return CPixel32(p[0], p[1], p[2], 0);
        };
        for (int v = 1; v <= 4; ++v) {
            SCOPED_TRACE(testing::Message() << n << " " << v);
            CWinBmp whole;
            // Model of variants 1 and 2: an n by half picture, stretched bilinearly to n by n.
            // Variant 1 takes rows from n / 2 upward in order, clamped to n - 1; variant 2 takes
            // the first half upside down. For n = 5, half is 2: variant 1 puts rows 2 and 3 at y 0
            // and 1, variant 2 puts rows 0 and 1 at y 1 and 0.
            if (v <= 2) {
                const int half = std::max(1, n / 2);
                whole.Create(n, half, 32, true);
                for (int y = 0; y < half; ++y)
                    for (int x = 0; x < n; ++x)
                        whole.SetPixel(x, v == 1 ? y : half - 1 - y, at(x, v == 1 ? std::min(n - 1, n / 2 + y) : y));
                whole.ResizeBilinear(n, n);
            } else {
                // Variants 3 and 4 keep the whole texture; only variant 3 turns it upside down.
                whole.Create(n, n, 32, true);
                for (int r = 0; r < n; ++r)
                    for (int x = 0; x < n; ++x) whole.SetPixel(x, v == 3 ? n - 1 - r : r, at(x, r));
            }
            // The written picture must equal the model's encoding byte for byte, not merely look
            // alike.
            EXPECT_EQ(file(exportFiles(v), "C:\\out\\face.bmp"), BmpBytes(whole));
        }
    }
}

// A picture given row by row gives the whole picture's file.
TEST_F(ObjTest, TheRowsOfAPictureGiveItsFile) {
    // Widths 0 to 5, the empty picture included, each three rows tall.
    for (int w : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(w);
        CWinBmp whole = picture(w, 3);
        // BmpBytesOfRows asks for row y through the callback, which returns a pointer to that
        // row's w pixels; the bytes must match encoding the whole picture.
        EXPECT_EQ(BmpBytesOfRows(w, 3, [&](int y) { return reinterpret_cast<const CPixel32*>(whole.GetLine(y)); }),
                  BmpBytes(whole));
    }
}

// In DAZ mode the export also writes a .dsx file of group moves, scaled down by the head's scale.
TEST_F(ObjTest, MorphTransformsInTheDazMode) {
    cube();
    daz = true;
    head->scale = 2;
    svc::GroupRow neck;
    std::strcpy(neck.name, "neck");
    tables.groups.add(neck);
    // With scale 2 the first group's value (1, 2, -3) must be written as 0.5, 1 and -1.5.
    tables.groups[0].value = vector3<double>(1, 2, -3);
    ExportFiles f = exportFiles(2);
    EXPECT_EQ(file(f, "C:\\out\\face.dsx"),
              "<MorphTransforms>\n\t<Group name=\"head~g_head\">\n\t\t<Trans x=\"0.5\" y=\"1\" z=\"-1.5\" />\n"
              "\t</Group>\n</MorphTransforms>\n");
    // A zero value writes no Group element, only the empty MorphTransforms pair.
    tables.groups[0].value = {};
    f = exportFiles(4);
    EXPECT_EQ(file(f, "C:\\out\\face.dsx"), "<MorphTransforms>\n</MorphTransforms>\n");
}

TEST_F(ObjTest, VariantRules) {
    cube();
    // Variant 1: the first triangle's corner gives u and (1 - v) x 2 when v
    // lies in [0.5, 1], else 0 and 0.
    Index<vertex> v0 = head->vertices.first();
    // First triangle in the first vertex's list; k is the corner that vertex occupies in it.
    const triangle& first = head->triangles[head->vertices[v0].triangles[head->vertices[v0].triangles.first()]];
    int k = first.a == v0 ? 0 : first.b == v0 ? 1 : 2;
    // v = 0.75 lies in [0.5, 1]: (1 - 0.75) x 2 = 0.5, so "vt 0.3   0.5" must appear.
    const_cast<triangle&>(first).texture[k] = vector2<double>(0.3, 0.75);
    std::string obj = file(exportFiles(1), "C:\\out\\face.obj");
    EXPECT_NE(obj.find("\nvt 0.3   0.5\n"), std::string::npos);
    // v = 0.25 is outside the range, so the corner becomes 0 0 and that line must be gone.
    const_cast<triangle&>(first).texture[k] = vector2<double>(0.3, 0.25);
    obj = file(exportFiles(1), "C:\\out\\face.obj");
    EXPECT_EQ(obj.find("\nvt 0.3   0.5\n"), std::string::npos);
    // In variant 1 the vertex lines follow the mtllib line directly.
    EXPECT_NE(obj.find("mtllib face.mtl\nv -10   -10   -10\n"), std::string::npos);

    // Template 101 drops materials 7 and 15 from the faces in variant 1 only.
    int n = 0;
    // The first two triangles in list order take materials 7 and 15.
    for (int t = head->triangles.first(); t != -1; t = head->triangles.nextOf(t), ++n)
        if (n < 2) head->triangles[t].material = n == 0 ? 7 : 15;
    templateId = 101;
    // Counts matches; the search restarts one past each hit, so overlapping matches count too.
    auto count = [](const std::string& s, const char* what) {
        int c = 0;
        for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++c;
        return c;
    };
    obj = file(exportFiles(1), "C:\\out\\face.obj");
    // The cube's 12 triangles lose the two marked ones, leaving 10 faces, while all 8 vertex lines
    // stay.
    EXPECT_EQ(count(obj, "\nf "), 10);
    EXPECT_EQ(count(obj, "\nv "), 8);
    daz = true;
    obj = file(exportFiles(2), "C:\\out\\face.obj");
    EXPECT_EQ(count(obj, "\nf "), 6);  // nothing dropped: six quads
    daz = false;
    obj = file(exportFiles(2), "C:\\out\\face.obj");
    EXPECT_EQ(count(obj, "\nf "), 5);  // the first quad's triangles went
    templateId = 121;

    // A corner without a row writes zeros; a material change writes usemtl.
    head->triangles[head->triangles.first()].txtRow[1] = -1;
    obj = file(exportFiles(4), "C:\\out\\face.obj");
    EXPECT_NE(obj.find("vt 0.000000   0.000000\n"), std::string::npos);
    EXPECT_EQ(count(obj, "usemtl"), 1 + 0);  // materials 7 and 15 are outside the table

    // No texture: variants 1 and 3 write the OBJ only, 4 no picture or bump map.
    head->texture.reset();
    age = picture(8, 8);
    for (int v : {1, 3, 4}) EXPECT_EQ(names(exportFiles(v)), std::vector<std::string>{"C:\\out\\face.obj"}) << v;
    // An empty age picture writes no bump map.
    cube();
    age = CWinBmp();
    age.Create(0, 0, 32, false);
    EXPECT_EQ(names(exportFiles(2)), (std::vector<std::string>{"C:\\out\\face.obj", "C:\\out\\face.bmp"}));

    // Head scale 0 or not finite refuses the export; other variants too.
    ObjExportInputs in;
    in.head = head.get();
    in.tables = &tables;
    ExportFiles f;
    std::string why;
    // NAN fails every comparison, so a check for finiteness is needed besides the one for zero.
    for (double bad : {0.0, double(NAN)}) {
        head->scale = bad;
        EXPECT_FALSE(BuildObjExport("x.obj", in, f, why));
    }
    head->scale = 1;
    // Only variants 1 to 4 exist; 5 must be refused.
    in.variant = 5;
    EXPECT_FALSE(BuildObjExport("x.obj", in, f, why));
}

TEST_F(ObjTest, CompanionNames) {
    // Only the last path part's extension is replaced, whatever its case; a dot in a directory
    // name, as in "/a.obj/face", is not an extension and the suffix is appended.
    EXPECT_EQ(CompanionPath("C:\\a\\Face.OBJ", ".mtl"), "C:\\a\\Face.mtl");
    EXPECT_EQ(CompanionPath("/a/face", ".bmp"), "/a/face.bmp");
    EXPECT_EQ(CompanionPath("/a.obj/face", ".dsx"), "/a.obj/face.dsx");
    cube();
    ExportFiles f = exportFiles(1, "/tmp/x/Head.OBJ");
    EXPECT_EQ(names(f), (std::vector<std::string>{"/tmp/x/Head.OBJ", "/tmp/x/Head.mtl", "/tmp/x/Head.bmp"}));
    // The OBJ names its material file by bare name, so the files may be moved together.
    EXPECT_NE(f[0].second.find("mtllib Head.mtl"), std::string::npos);
    // The bump map gets a fixed name in the figure's directory, joined with a backslash whatever
    // separator the path uses.
    EXPECT_EQ(names(exportFiles(4, "/tmp/x/Head.obj"))[2], "/tmp/x\\bumpmap.bmp");
}

// Builds a refined cube with gaps in the vertex slots and some quad partners that do not fit, then
// checks every variant's faces against the vertex lines actually written.
TEST_F(ObjTest, VertexGapsAndQuadsOfRefinedHeads) {
    // Slots with gaps and partners that do not form quads: every face names
    // vertex lines that exist and no quad repeats a corner.
    head = std::make_unique<head3>();
    head->set_actual();
    // A vertex added before the shape and removed after leaves a gap in the slots, so the export
    // must renumber vertices into consecutive lines.
    Index<vertex> d = testmesh::addVertex(*head, {});
    testmesh::build(*head, testmesh::subdividedCubeShape(2, 5));
    head->vertices.remove_index(d);
    int n = 0;
    for (int t = head->triangles.first(); t != -1; t = head->triangles.nextOf(t), ++n) {
        triangle& tr = head->triangles[t];
        int next = head->triangles.nextOf(t);
        // Every other triangle names the next as partner: real quad halves
        // (c0, c1, c2) + (c0, c2, c3) of the shape; a few wrong ones too.
        if (n % 2 == 0 && next != -1) tr.quadPartner = n % 6 == 4 ? 0 : next;
        // No corner has a texture row, so every texture written is 0 0.
        tr.txtRow[0] = tr.txtRow[1] = tr.txtRow[2] = -1;
    }
    for (int v : {1, 2, 3, 4}) {
        std::string obj = file(exportFiles(v), "C:\\out\\face.obj");
        int vertices = 0, quads = 0;
        // Walks the text from one line start to the next.
        for (std::size_t at = 0; at < obj.size(); at = obj.find('\n', at) + 1) {
            if (obj.compare(at, 2, "v ") == 0) ++vertices;
            if (obj.compare(at, 2, "f ") != 0) continue;
            int c[4], t[4];
            // Variants 2 and 4 write vertex/texture pairs: 6 or 8 fields read mean 3 or 4 corners;
            // for the triples of variants 1 and 3 the second scan reads only vertices and its
            // count is doubled, so got / 2 still counts corners.
            int got = std::sscanf(obj.c_str() + at, "f %d/%d %d/%d %d/%d %d/%d", &c[0], &t[0], &c[1], &t[1], &c[2], &t[2], &c[3], &t[3]);
            if (got < 6) got = std::sscanf(obj.c_str() + at, "f %d/%*d/%*d %d/%*d/%*d %d/%*d/%*d", &c[0], &c[1], &c[2]) * 2;
            int corners = got / 2;
            if (corners == 4) ++quads;
            for (int i = 0; i < corners; ++i) {
                EXPECT_GE(c[i], 1);
                EXPECT_LE(c[i], head->vertices.count());
                // A corner must name a written vertex line, from 1 to the count, and no corner may
                // repeat in the same face.
                for (int j = 0; j < i; ++j) EXPECT_NE(c[i], c[j]);
            }
        }
        // One v line per live vertex: the removed slot writes nothing.
        EXPECT_EQ(vertices, head->vertices.count());
        // Variants 2 and 4 join fitting partners, so at least one four-corner face must come out.
        if (v == 2 || v == 4) { EXPECT_GT(quads, 0); }
    }
}

// ---- import ----

TEST_F(ObjTest, ScanTrianglesTable) {
    struct Case {
        const char* corners;
        std::vector<std::array<long, 2>> expected;  // (vertex, texture) per corner of the fan
        bool ok;
    };
    const std::vector<Case> cases = {
        {"1 2 3 4", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {1, 1}, {3, 3}}, true},
        {"1 2 3 4 5", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {1, 1}, {3, 3}, {5, 5}, {1, 1}, {4, 4}}, true},
        {"1/7 2/8 3/9", {{1, 7}, {2, 8}, {3, 9}}, true},
        {"1//4 2//5 3//6", {{1, 1}, {2, 2}, {3, 3}}, true},
        {"1/7/4\t2/8/5  3/9/6", {{1, 7}, {2, 8}, {3, 9}}, true},
        {"-1 -2 -3", {{-1, -1}, {-2, -2}, {-3, -3}}, true},
        {"1 2", {}, false},
        {"", {}, false},
        {"1 x 3", {}, false},
        // What "%ld/%ld/%ld" reads: a texture or normal may be left out
        // (the texture is then the vertex's number), a sign may lead.
        {"1/1/ 2/2/ 3/3/", {{1, 1}, {2, 2}, {3, 3}}, true},
        {"1/ 2 3", {{1, 1}, {2, 2}, {3, 3}}, true},
        {"1// 2//7 +3/+4/+5", {{1, 1}, {2, 2}, {3, 4}}, true},
        {"1/2/x 2 3", {}, false},
        {"/2 2 3", {}, false},
        {"1/2/3/4 2 3", {}, false},
        {"+-1 2 3", {}, false},
    };
    // Each case is scanned into fresh vectors so nothing carries over from the one before.
    for (const Case& c : cases) {
        std::vector<ObjCorner> corners;
        std::vector<std::array<int, 3>> fan;
        std::string why;
        // Stops the test at the first case whose accept or refuse result differs.
        ASSERT_EQ(ScanTriangles(c.corners, corners, fan, why), c.ok) << c.corners;
        if (!c.ok) {
            // A refused face must always say why.
            EXPECT_FALSE(why.empty());
            continue;
        }
        std::vector<std::array<long, 2>> got;
        for (const auto& tri : fan)
            for (int k : tri) got.push_back({corners[std::size_t(k)].vertex, corners[std::size_t(k)].texture});
        EXPECT_EQ(got, c.expected) << c.corners;
    }
    // 37 corners keep 36: 34 triangles.
    std::string many;
    // 37 corners: only 36 are kept, and 36 - 2 = 34 triangles.
    for (int i = 1; i <= 37; ++i) many += std::to_string(i) + " ";
    std::vector<ObjCorner> corners;
    std::vector<std::array<int, 3>> fan;
    std::string why;
    ASSERT_TRUE(ScanTriangles(many, corners, fan, why));
    EXPECT_EQ(corners.size(), 36u);
    EXPECT_EQ(fan.size(), 34u);
}

// Ten vertex lines "v i i%3 i%2"; e.g. i = 4 gives "v 4 1 0".
std::string tenVertices() {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "v " + std::to_string(i) + " " + std::to_string(i % 3) + " " + std::to_string(i % 2) + "\n";
    return s;
}

// Parses a triangle, a quad and a pentagon into 1 + 2 + 3 triangles, then checks the names of
// groups and materials, the one-way quad links and that group names come back out on export.
TEST_F(ObjTest, ImportBuffersAndTables) {
    std::string obj = tenVertices() + "vt 0.5 0.25\nvt 1 1\ng A\ng B\nusemtl SkinFace\nf -1 -2 -3\n"
                      "usemtl skinface\nf 1/1 2/2 3/3 4/9\ng\nf 5//1 6//1 7//1 8//1 9//1\n";
    ObjImport r;
    std::string why;
    ASSERT_TRUE(ParseObj(obj, services.app.state(), r, why)) << why;
    ASSERT_EQ(r.triangles.size(), 1u + 2 + 3);
    auto tri = [&](int i) { return r.triangles[std::size_t(i)].v; };
    // Against ten vertices, -1, -2 and -3 resolve to 0-based 9, 8 and 7.
    EXPECT_EQ(std::vector<int>(tri(0), tri(0) + 3), (std::vector<int>{9, 8, 7}));
    // Slots 0-2 hold 0-based vertices and 3-5 texture rows, -1 where the number passes the two vt
    // lines (3 and 9); slot 6 is the group and slot 8 the quad partner, so the quad's first half
    // points at triangle 2.
    EXPECT_EQ(std::vector<int>(tri(1), tri(1) + 9), (std::vector<int>{0, 1, 2, 0, 1, -1, 0, 0, 2}));
    EXPECT_EQ(std::vector<int>(tri(2), tri(2) + 9), (std::vector<int>{3, 0, 2, -1, 0, -1, 0, 0, -1}));
    for (int i = 3; i < 6; ++i) EXPECT_EQ(tri(i)[8], -1);  // five corners: no quad
    EXPECT_EQ(tri(3)[6], 1);                                // the lone "g"
    ASSERT_EQ(r.tables.groups.size(), 2);
    // "g A" then "g B" join into one lowercased name "a~g b"; a bare "g" is named "_".
    EXPECT_STREQ(r.tables.groups[0].name, "a~g b");
    EXPECT_STREQ(r.tables.groups[1].name, "_");
    ASSERT_EQ(r.tables.materials.size(), 1);
    // Material names are lowercased, so "SkinFace" and "skinface" are one material.
    EXPECT_STREQ(r.tables.materials[0].name, "skinface");
    EXPECT_EQ(r.tables.txtCoordinates.size(), 2);
    BuildObjHead(r);
    // After BuildObjHead a link goes one way only: a triangle's partner has no partner of its own.
    for (int t = r.head->triangles.first(); t != -1; t = r.head->triangles.nextOf(t)) {
        int q = r.head->triangles[t].quadPartner;
        if (q != -1) { EXPECT_EQ(r.head->triangles[q].quadPartner, -1); }
    }
    head = std::move(r.head);
    tables = std::move(r.tables);
    head->set_actual();
    std::string out = file(exportFiles(2), "C:\\out\\face.obj");
    EXPECT_NE(out.find("\ng a\ng b\n"), std::string::npos);
}

// Import scales the figure by 100 over its extent and moves its centre to the origin; exporting
// must restore the coordinates read.
TEST_F(ObjTest, ImportScalesAndCentresAndExportsBack) {
    const std::string obj = "v 1 1 1\nv 3 1 1\nv 1 2 1\nv 1 1 1.5\nv 50 50 50\n"
                            "f 1 2 3\nf 1 3 4\nf 1 4 2\nf 2 4 3\n";
    ObjImport r;
    std::string why;
    ASSERT_TRUE(ParseObj(obj, services.app.state(), r, why)) << why;
    // The box of all vertices (49 wide) gives the scale; the used ones the centre.
    EXPECT_DOUBLE_EQ(r.scale, 100.0 / 49);
    const std::string small = "v 1 1 1\nv 3 1 1\nv 1 2 1\nv 1 1 1.5\nf 1 2 3\nf 1 3 4\nf 1 4 2\nf 2 4 3\n";
    ASSERT_TRUE(ParseObj(small, services.app.state(), r, why)) << why;
    // Without it x spans 1 to 3, 2 wide, so the scale is 100 / 2 = 50.
    EXPECT_DOUBLE_EQ(r.scale, 50);
    // The centre x is 2: vertex 1 at x 3 becomes (3 - 2) x 50 = 50, vertex 0 at x 1 becomes -50.
    EXPECT_FLOAT_EQ(r.vertices[1].v[0], 50);
    EXPECT_FLOAT_EQ(r.vertices[0].v[0], -50);
    BuildObjHead(r);
    head = std::move(r.head);
    tables = std::move(r.tables);
    head->set_actual();
    std::string out = file(exportFiles(4), "C:\\out\\face.obj");
    // Variant 4 must undo scale and centre, giving back the numbers of the file read.
    EXPECT_NE(out.find("v 1   1   1\nv 3   1   1\nv 1   2   1\nv 1   1   1.5\n"), std::string::npos) << out;
}

// Finds the head group and the face, lip and eye socket materials by keywords from the app state;
// materials are numbered in order of first use: skinhead 0, lips 1, skinface 2, eyesocket 3.
TEST_F(ObjTest, SpecialIndices) {
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng body\ng head_part\nusemtl SkinHead\nf 1 2 3\n"
                            "usemtl lips\nf 1 2 3\nusemtl skinface\nf 1 2 3\nusemtl EyeSocket\nf 1 2 3\ng arm\nf 1 2 3\n";
    ObjImport r;
    std::string why;
    ASSERT_TRUE(ParseObj(obj, services.app.state(), r, why)) << why;
    EXPECT_EQ(r.tables.headGroup, 0);  // "body~g head_part" does not begin with "head"
    EXPECT_EQ(r.tables.faceMaterial, 2);
    EXPECT_EQ(r.tables.lipMaterial, 1);
    EXPECT_EQ(r.tables.eyeSocketMaterial, 3);
    // With other keywords: "arm" finds group 1, the second face keyword finds skinhead (0),
    // "socket" finds material 3 for the lips; a keyword found nowhere gives 0.
    svc::AppState daz = services.app.state();
    daz.headGroupKeyword = "arm";
    daz.faceKeyword = "nothing";
    daz.altFaceKeyword = "skinhead";
    daz.lipKeyword = "socket";
    daz.eyeSocketKeyword = "none";
    ASSERT_TRUE(ParseObj(obj, daz, r, why)) << why;
    EXPECT_EQ(r.tables.headGroup, 1);
    EXPECT_EQ(r.tables.faceMaterial, 0);
    EXPECT_EQ(r.tables.lipMaterial, 3);
    EXPECT_EQ(r.tables.eyeSocketMaterial, 0);
    // One group: a material holding the head keyword is the skin, and lip
    // and eye socket follow it.
    const std::string one = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng Head\nusemtl lips\nf 1 2 3\nusemtl HeadSkin\nf 1 2 3\n";
    ASSERT_TRUE(ParseObj(one, services.app.state(), r, why)) << why;
    EXPECT_EQ(r.tables.headGroup, 0);
    // HeadSkin is material 1, and lip and eye socket take the same index.
    EXPECT_EQ(r.tables.faceMaterial, 1);
    EXPECT_EQ(r.tables.lipMaterial, 1);
    EXPECT_EQ(r.tables.eyeSocketMaterial, 1);
}

// Loads a one-triangle figure while pictures of other types are put beside it, and checks which
// one is taken.
TEST_F(ObjTest, TextureBesideTheFile) {
    std::string dir = tempDir();
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::string why;
    ASSERT_TRUE(SafeSave(dir + "/f.obj", obj, &why));
    auto load = [&] {
        ObjImport r;
        EXPECT_TRUE(LoadOBJFile(dir + "/f.obj", true, services.app.state(), r, why)) << why;
        return r;
    };
    {
        // No picture beside the figure: a 1024-wide texture is made and texturePicture stays
        // empty; three bytes pin its content.
        ObjImport r = load();
        EXPECT_EQ(r.texturePicture, "");
        const TextureImage& t = *r.head->texture;
        EXPECT_EQ(t.width, 1024);
        EXPECT_EQ(t.rgb[0], 200);
        EXPECT_EQ(t.rgb[(3 * 1024 + 3) * 3 + 2], 100);
        EXPECT_EQ(t.rgb[(4 * 1024 + 4) * 3], 127);
    }
    ASSERT_TRUE(SafeSave(dir + "/f.png", BmpBytes(picture(16, 16, 1)), &why));  // no PNG: grey
    // ImageMagick's convert writes a TIF, which the test expects to be read and taken.
    ASSERT_TRUE(std::system(("/usr/bin/convert -size 16x16 xc:'rgb(10,20,30)' " + dir + "/f.tif").c_str()) == 0);
    EXPECT_EQ(load().texturePicture, dir + "/f.tif");
    CWinBmp solid;
    solid.Create(16, 16, 32, false);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) solid.SetPixel(x, y, CPixel32(40, 50, 60, 0));
    // With a BMP beside the TIF the BMP is taken; the picture is one colour, so any pixel of the
    // 1024-wide texture must be 40, 50, 60.
    ASSERT_TRUE(SafeSave(dir + "/f.bmp", BmpBytes(solid), &why));
    {
        ObjImport r = load();
        EXPECT_EQ(r.texturePicture, dir + "/f.bmp");
        const unsigned char* p = &r.head->texture->rgb[(100 * 1024 + 100) * 3];
        EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{40, 50, 60}));
    }
    ASSERT_TRUE(SafeSave(dir + "/f.jpg", "not a jpeg", &why));
    {
        ObjImport r = load();  // the jpg comes first and does not decode: grey
        EXPECT_EQ(r.texturePicture, "");
        EXPECT_EQ(r.head->texture->rgb[(100 * 1024 + 100) * 3], 127);
    }
    // Removes the temporary directory so later runs start empty.
    std::system(("rm -rf " + dir).c_str());
}

TEST_F(ObjTest, BadObjFilesAreRefused) {
    const std::string v = tenVertices();
    struct Case {
        const char* name;
        std::string obj;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"two numbers", "v 1 2\n" + v + "f 1 2 3\n", "obj line 1: vertex of fewer than three numbers"},
        {"not a number", "v 1 2 x\n" + v + "f 1 2 3\n", "obj line 1: vertex of fewer than three numbers"},
        {"nan", "v 1 2 nan\n" + v + "f 1 2 3\n", "obj line 1: vertex: a coordinate is not a number or lies beyond 1000000"},
        {"infinity", "v 1 -inf 2\n" + v + "f 1 2 3\n", "obj line 1: vertex: a coordinate is not a number or lies beyond 1000000"},
        {"1e300", v + "v 1e300 2 3\nf 1 2 3\n", "obj line 11: vertex: a coordinate is not a number or lies beyond 1000000"},
        {"1e400", v + "v 1 2 -1e400\nf 1 2 3\n", "obj line 11: vertex: a coordinate is not a number or lies beyond 1000000"},
        {"-2e6", v + "v -2e6 2 3\nf 1 2 3\n", "obj line 11: vertex: a coordinate is not a number or lies beyond 1000000"},
        {"texture nan", v + "vt nan 0\nf 1 2 3\n", "obj line 11: a texture coordinate is not a number or lies beyond 1000"},
        {"texture infinity", v + "vt 0 inf\nf 1 2 3\n", "obj line 11: a texture coordinate is not a number or lies beyond 1000"},
        {"texture 1e300", v + "vt 0.5 1e300\nf 1 2 3\n", "obj line 11: a texture coordinate is not a number or lies beyond 1000"},
        {"two corners", v + "f 1 2\n", "obj line 11: face of 2 corners"},
        {"one corner", v + "f 1\n", "obj line 11: face of 1 corners"},
        {"vertex 0", v + "f 0 1 2\n", "obj line 11: vertex 0 of 10"},
        {"past the end", v + "f 1 2 120\n", "obj line 11: vertex 120 of 10"},
        {"negative past the start", v + "f -1 -2 -11\n", "obj line 11: vertex -11 of 10"},
        {"negative before its vertices", "v 0 0 0\nf -1 -2 -3\n" + v, "obj line 2: vertex -2 of 1"},
        {"bad corner", v + "f 1 2 3a\n", "obj line 11: corner \"3a\" is no vertex number"},
        {"bad corner with a texture", v + "f 1 2 3a/1\n", "obj line 11: corner \"3a/1\" is no vertex number"},
        {"no faces", v, "obj: no faces"},
        {"no vertices", "g a\n", "obj: no vertices"},
        {"no extent", "v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", "obj: the vertices have no extent"},
        {"texture without number", v + "vt x\nf 1 2 3\n", "obj line 11: texture coordinate without a number"},
    };
    for (const Case& c : cases) {
        ObjImport r;
        std::string why;
        EXPECT_FALSE(ParseObj(c.obj, services.app.state(), r, why)) << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
        // A refused file leaves no vertices in the result.
        EXPECT_TRUE(r.vertices.empty());
    }
    // The largest numbers taken still read; so does a number too small for a double.
    for (const std::string ok : {"v 1e6 -1e6 0\nvt 1000 -1000\nf 1 2 3\n", "v 1e-400 0 0\nvt 0 0\nf 1 2 3\n"}) {
        ObjImport r;
        std::string why;
        EXPECT_TRUE(ParseObj(v + ok, services.app.state(), r, why)) << ok << why;
    }
    // A texture number outside the table is no row.
    ObjImport r;
    std::string why;
    // One vt row: 1/1 gives row 0, 2/5 lies past it and -3 before it, and both give -1.
    ASSERT_TRUE(ParseObj(v + "vt 0 0\nf 1/1 2/5 3/-3\n", services.app.state(), r, why)) << why;
    EXPECT_EQ(r.triangles[0].v[3], 0);
    EXPECT_EQ(r.triangles[0].v[4], -1);
    EXPECT_EQ(r.triangles[0].v[5], -1);
    // Cuts: whatever is left either reads as a smaller figure or is refused.
    cube();
    std::string good = file(exportFiles(2), "C:\\out\\face.obj");
    head.reset();
    for (std::size_t n : filestest::cutPoints(good.size())) {
        ObjImport cut;
        // A string_view prefix has no newline or terminator after the cut, so the parser must stop
        // at its length.
        if (ParseObj(std::string_view(good).substr(0, n), services.app.state(), cut, why)) BuildObjHead(cut);
    }
}

// Files from other programs: a byte-order mark before the first line,
// comments after the numbers, faces with empty normal fields.
TEST_F(ObjTest, ImportTakesWhatOtherProgramsWrite) {
    const std::string plain = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\n"
                              "f 1/1 2/2 3/3\nf 1/1 2/2 4/3\n";
    const std::string variants[] = {
        "\xEF\xBB\xBF" + plain,
        "v 0 0 0 # first\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0 # corner\nvt 1 0\nvt 0 1\n"
        "f 1/1 2/2 3/3 # tri\nf 1/1 2/2 4/3\t# tri\n",
        "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nv 0 0 1\r\nvt 0 0\r\nvt 1 0\r\nvt 0 1\r\n"
        "f 1/1/ 2/2/ 3/3/\r\nf 1/1/ 2/2/ 4/3/\r\n",
    };
    ObjImport want;
    std::string why;
    ASSERT_TRUE(ParseObj(plain, services.app.state(), want, why)) << why;
    for (const std::string& obj : variants) {
        SCOPED_TRACE(obj.substr(0, 12));
        ObjImport r;
        ASSERT_TRUE(ParseObj(obj, services.app.state(), r, why)) << why;
        ASSERT_EQ(r.vertices.size(), 4u);
        ASSERT_EQ(r.triangles.size(), 2u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(std::memcmp(r.vertices[i].v, want.vertices[i].v, sizeof want.vertices[i].v), 0) << i;
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(std::memcmp(r.triangles[i].v, want.triangles[i].v, sizeof want.triangles[i].v), 0) << i;
        // The comment after the first vt must not drop or add a row.
        EXPECT_EQ(r.tables.txtCoordinates.size(), 3);
    }
    // The mark alone, with no line after it, is no vertex.
    ObjImport r;
    // A file of only the mark gives the same reason as one with no vertex line.
    EXPECT_FALSE(ParseObj("\xEF\xBB\xBF", services.app.state(), r, why));
    EXPECT_EQ(why, "obj: no vertices");
}

// A figure beyond what the program's own head files read back is refused,
// whichever way it is counted.
TEST_F(ObjTest, ImportOfMoreThanTheHeadFilesHoldIsRefused) {
    const std::string v = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // A face of n corners makes n - 2 triangles; 36 corners are the most.
    auto face = [](int n) {
        std::string f = "f";
        // Corners cycle through 1, 2 and 3, so every face names existing vertices.
        for (int i = 0; i < n; ++i) f += " " + std::to_string(1 + i % 3);
        return f + "\n";
    };
    // 29411 faces of 36 corners and one more: 999974 triangles and the rest.
    auto faces = [&](int lastCorners) {
        std::string out = v;
        const std::string full = face(36);
        // Reserved up front, as the text runs to several megabytes.
        out.reserve(out.size() + 29411 * full.size() + 128);
        for (int i = 0; i < 29411; ++i) out += full;
        return out + face(lastCorners);
    };
    struct Case {
        const char* name;
        std::string obj;
        const char* reason;  // "" read
    } cases[] = {
        {"the most triangles", faces(28), ""},
        {"one triangle more", faces(29), "obj: 1000001 triangles, more than the 1000000 a head may hold"},
        {"one vertex more", [] {
             std::string out;
             for (int i = 0; i <= 1000000; ++i) out += "v 0 0 1\n";
             return out + "v 1 0 0\nf 1 2 3\n";
         }(),
         "obj: 1000002 vertices, more than the 1000000 a head may hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjImport r;
        std::string why;
        // An empty reason means the case must read.
        EXPECT_EQ(ParseObj(c.obj, services.app.state(), r, why), *c.reason == 0) << why;
        EXPECT_EQ(why, c.reason);
        if (!*c.reason) { EXPECT_EQ(r.triangles.size(), 1000000u); }
    }
}

// The picture beside the figure is found whatever the case of its name.
TEST_F(ObjTest, TheTextureNameIsFoundInAnyCase) {
    const std::string dir = tempDir();
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::string why;
    CWinBmp solid = picture(8, 8, 2);
    struct Case {
        const char* figure;
        std::vector<const char*> pictures;
        const char* found;
    } cases[] = {
        {"cube_up.obj", {"cube_up.JPG"}, "cube_up.JPG"},
        {"Cube_Up.OBJ", {"cube_up.bmp"}, "cube_up.bmp"},
        {"cube.obj", {"Cube.Bmp", "cube.bmp"}, "cube.bmp"},  // the exact name first
        {"cube.obj", {"CUBE.BMP", "Cube.bmp"}, "CUBE.BMP"},  // else the first by name
        {"cube.obj", {"cube.TIF", "CUBE.JPG"}, "CUBE.JPG"},  // jpg before tif
        {"cube.obj", {"cube_.bmp", "cub.bmp"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.figure);
        // Empties the directory so pictures from an earlier case cannot match.
        std::system(("rm -rf " + dir + "/*").c_str());
        ASSERT_TRUE(SafeSave(dir + "/" + c.figure, obj, &why)) << why;
        for (const char* name : c.pictures) {
            const std::string p = dir + "/" + name;
            // The last letter of the name chooses the format: f or F writes a TIF, g or G a JPEG,
            // anything else BMP bytes.
            if (std::string(name).find_last_of("fF") == std::strlen(name) - 1)
                ASSERT_EQ(std::system(("/usr/bin/convert -size 8x8 xc:'rgb(10,20,30)' tif:" + p).c_str()), 0);
            else if (std::string(name).find_last_of("gG") == std::strlen(name) - 1)
                ASSERT_EQ(std::system(("/usr/bin/convert -size 8x8 xc:'rgb(10,20,30)' jpg:" + p).c_str()), 0);
            else
                ASSERT_TRUE(SafeSave(p, BmpBytes(solid), &why)) << why;
        }
        ObjImport r;
        ASSERT_TRUE(LoadOBJFile(dir + "/" + c.figure, true, services.app.state(), r, why)) << why;
        // An empty found name means no picture is taken.
        EXPECT_EQ(r.texturePicture, *c.found ? dir + "/" + c.found : "");
    }
    std::system(("rm -rf " + dir).c_str());
}

// Parsing and building an imported head must not touch the open head: it stays the actual head and
// its dump is unchanged, also after the imported head is destroyed.
TEST_F(ObjTest, ImportBesideAnOpenHead) {
    cube();
    std::string dump = testsupport::DumpHead(*head);
    ObjImport r;
    std::string why;
    ASSERT_TRUE(ParseObj(tenVertices() + "f 1 2 3 4\nf 5 6 7\n", services.app.state(), r, why)) << why;
    BuildObjHead(r);
    // The quad gives two triangles and the triangle one, three in all.
    EXPECT_EQ(r.head->triangles.count(), 3);
    EXPECT_EQ(actual_head3, head.get());
    EXPECT_EQ(testsupport::DumpHead(*head), dump);
    r.head.reset();
    EXPECT_EQ(testsupport::DumpHead(*head), dump);
}

}  // namespace
