// Project files: golden bytes, layout over stages, templates and kept state,
// round trips, versions and the old layout, and refusal of bad files.

#include <cmath>
#include <cstring>

#include "document/model_scope.h"
#include "document/project_file.h"
#include "document/safe_save.h"
#include "fitting/kernel2d.h"
#include "seams/workflow.h"
#include "tests/document/files_fixture.h"

namespace {

using filestest::FilesTest;
using namespace files;

// Fills ProjectWriteInputs from the head, tables and keep flag and writes the record. If
// WriteProject fails, the test is marked failed with its reason, and the bytes are still returned
// as WriteProject left them so the caller can go on.
std::string write(const ProjectRecord& r, const head3* head, const svc::FaceTables* tables, bool keep = false) {
    ProjectWriteInputs in;
    in.head = head;
    in.tables = tables;
    in.keep = keep;
    std::string bytes, why;
    EXPECT_TRUE(WriteProject(r, in, bytes, why)) << why;
    return bytes;
}

// If the needle is missing, records a failure that names it but still returns npos, so offsets
// that callers add to the result only mean something when the check passed.
std::size_t find(const std::string& hay, std::string_view needle, std::size_t from = 0) {
    std::size_t at = hay.find(needle, from);
    EXPECT_NE(at, std::string::npos) << needle;
    return at;
}

// Overwrites the four bytes at `at` with v as it lies in memory; the caller must keep at + 4
// within s.
void putInt(std::string& s, std::size_t at, int32_t v) { std::memcpy(s.data() + at, &v, 4); }

// A damaged file and the reason it is refused with.
struct Refusal {
    // The name is used for SCOPED_TRACE, the bytes are the damaged file, and the reason is the
    // exact text ParseProject must give in why.
    const char* name;
    std::string bytes;
    std::string reason;
};

// Tests build `cube` from a template together with `cubeTables`, write a project from it, and
// reset `cube` before parsing or checking the open project.
class ProjectFileTest : public FilesTest {
protected:
    // A 4 x 4 texture of its own on the cube.
    void texture(head3& h, int n = 4) {
        // n * n * 3 bytes, byte i set to i * 13 + 1 truncated to a byte: for n = 4 that is 48
        // bytes, and byte 1 is 14, which the morph tests read back at texture[1].
        auto t = std::make_unique<TextureImage>();
        t->width = t->height = n;
        for (int i = 0; i < n * n * 3; ++i) t->rgb.push_back(static_cast<unsigned char>(i * 13 + 1));
        h.texture = std::move(t);
    }

    // The cube always comes from template 121; templateId only goes into the record, so a
    // template-100 record still carries the cube's counts.
    std::string stage2500(int templateId = 121) {
        // Drops any cube left by an earlier step before a new one is made.
        cube.reset();
        cube = templateHead(121, cubeTables);
        texture(*cube);
        int k = 0;
        // Corner c of the k-th triangle in list order gets (0.125 * c, 0.0625 * k): for triangle
        // 3, corner 2 that is (0.25, 0.1875).
        for (int t = cube->triangles.first(); t != -1; t = cube->triangles.nextOf(t), ++k)
            for (int c = 0; c < 3; ++c) cube->triangles[t].texture[c] = vector2<double>(0.125 * c, 0.0625 * k);
        std::string bytes;
        {
            ProjectRecord r = record(2500, templateId);
            bytes = write(r, cube.get(), &cubeTables);
        }
        // Taken before the reset below, because the texture belongs to the cube and goes with it.
        textureBytes.assign(cube->texture->rgb.begin(), cube->texture->rgb.end());
        cubeDump = testsupport::DumpHead(*cube);
        cube.reset();
        return bytes;
    }
    // Filled by stage2500 so tests can compare against the cube after it is gone.
    std::string textureBytes, cubeDump;

    // The cube is released before the base fixture's teardown runs.
    void TearDown() override {
        cube.reset();
        FilesTest::TearDown();
    }

    std::unique_ptr<head3> cube;
    // Passed to templateHead and to WriteProject together with the cube it describes.
    svc::FaceTables cubeTables;
};

// Stage 1000 with no head and no tables: a text head line, the binary preview, the template id in
// text, then the tail that starts at the notes.
TEST_F(ProjectFileTest, GoldenStage1000) {
    std::string bytes = write(record(1000), nullptr, nullptr);
    const std::string head = "    3.530 1000 IWB0BON~03/07/05_\n==========_\n\n";
    ASSERT_EQ(bytes.substr(0, head.size()), head);
    // The preview (128 x 106) follows in binary, then the template id in text.
    int32_t word, h;
    std::memcpy(&word, bytes.data() + head.size(), 4);
    std::memcpy(&h, bytes.data() + head.size() + 4, 4);
    // The first word carries the width 128 in its low bits with the top bit set; the second word
    // is the height.
    EXPECT_EQ(uint32_t(word), 0x80000000u | 128u);
    EXPECT_EQ(h, 106);
    // Head, then the two 4-byte words, then 128 * 106 = 13568 pixels of 4 bytes each, that is
    // 54272 bytes.
    std::size_t afterPreview = head.size() + 8 + 128 * 106 * 4;
    EXPECT_EQ(bytes.substr(afterPreview, 7), "\n\n121 \n");
    // Notes with their bar, eleven values, flag, texture size, mirrored, 449 zeros: the end.
    std::size_t notes = find(bytes, std::string("a|b\0", 4));
    // After the notes' 4 bytes come 44 + 1 + 4 + 4 + 449 bytes, 506 in all, with nothing following
    // at stage 1000.
    EXPECT_EQ(bytes.size(), notes + 4 + 11 * 4 + 1 + 4 + 4 + 449);
    int32_t size;
    // The texture size sits 49 bytes after the notes start: 4 for "a|b\0", 44 for the eleven
    // values and 1 for the flag.
    std::memcpy(&size, bytes.data() + notes + 4 + 44 + 1, 4);
    EXPECT_EQ(size, 512);
    // The hash pins every byte of the file, and the computed hash is printed on failure.
    EXPECT_EQ(testsupport::Fnv1a(bytes.data(), bytes.size()), 9158579993648901146ull) << testsupport::Fnv1a(bytes.data(), bytes.size());
}

TEST_F(ProjectFileTest, GoldenStage2500) {
    // The section sizes in the comments below assume stage2500's cube: 8 vertices, 12 triangles
    // and a 4 x 4 texture.
    std::string bytes = stage2500();
    // The last 48 bytes are the 4 x 4 texture, before them 12 triangles of
    // twelve floats and 8 vertices of three.
    ASSERT_GT(bytes.size(), 48u + 12 * 48 + 8 * 12);
    EXPECT_EQ(bytes.substr(bytes.size() - 48), textureBytes);
    float x;
    // The vertex section starts 48 + 576 + 96 bytes from the end, and template 121's first vertex
    // has x = -10.
    std::memcpy(&x, bytes.data() + bytes.size() - 48 - 12 * 48 - 8 * 12, 4);
    EXPECT_EQ(x, -10.0f);
    std::size_t notes = find(bytes, std::string("a|b\0", 4));
    // 506 tail bytes after the notes start, then 96 vertex bytes, 576 triangle bytes and 48
    // texture bytes.
    EXPECT_EQ(bytes.size(), notes + 4 + 44 + 1 + 4 + 4 + 449 + 8 * 12 + 12 * 48 + 48);
    EXPECT_EQ(testsupport::Fnv1a(bytes.data(), bytes.size()), 12028431709890283175ull) << testsupport::Fnv1a(bytes.data(), bytes.size());
}

// Writes 3 templates x 4 stages x 2 keep flags = 24 files from one cube, then parses each of them
// with the matching keep flag and the cube's counts.
TEST_F(ProjectFileTest, LayoutOverStagesTemplatesAndKeep) {
    cube = templateHead(121, cubeTables);
    texture(*cube);
    struct Made {
        int templateId, stage;
        bool keep;
        std::string bytes;
    };
    std::vector<Made> made;
    // The first 54 bytes of the 120 x 100 BMP file the records carry: the file and info headers,
    // found in the output wherever the photo is written.
    const std::string photoStart(reinterpret_cast<const char*>(bmpFile(120, 100).data()), 54);
    for (int templateId : {121, 122, 100})
        for (int stage : {svc::kStageEmpty, svc::kStagePhoto, svc::kStagePerspective, svc::kStageModelled})
            for (bool keep : {false, true}) {
                SCOPED_TRACE(testing::Message() << templateId << " " << stage << " " << keep);
                ProjectRecord r = record(stage, templateId);
                // A texture size of 4 matches the 4 x 4 texture, so the modelled sections take 4 *
                // 4 * 3 = 48 bytes.
                r.textureSize = 4;
                std::string bytes = write(r, cube.get(), &cubeTables, keep);
                // The byte just before the first '~' marks the file: 'U' when written with keep,
                // 'N' otherwise.
                EXPECT_EQ(bytes[bytes.find('~') - 1], keep ? 'U' : 'N');
                // With keep the photo is only written at the modelled stage; without keep it is
                // always written.
                bool photo = !keep || stage == svc::kStageModelled;
                EXPECT_EQ(bytes.find(photoStart) != std::string::npos, photo);
                std::size_t notes = find(bytes, std::string("a|b\0", 4));
                std::size_t end16 = notes + 4 + 44 + 1 + 4 + 4 + 449;
                // Only template 100 writes its own head after the tail, which the marker text
                // shows; the others write nothing there.
                EXPECT_EQ(bytes.find("AllOfEditedData3D", end16) != std::string::npos, templateId == 100);
                if (templateId != 100) {
                    // Only the modelled stage has sections: 8 * 12 + 12 * 48 + 48 = 720 bytes. Any
                    // other stage ends right at the tail.
                    std::size_t sections = stage == svc::kStageModelled ? 8 * 12 + 12 * 48 + 4 * 4 * 3 : 0;
                    EXPECT_EQ(bytes.size(), end16 + sections);
                }
                made.push_back({templateId, stage, keep, bytes});
            }
    // All files are written before parsing starts, and the cube is gone while they are read.
    cube.reset();
    for (const Made& m : made) {
        SCOPED_TRACE(testing::Message() << m.templateId << " " << m.stage << " " << m.keep);
        ProjectParseOptions o;
        o.keep = m.keep;
        // The cube's counts, so kept sections match the present head.
        o.presentVertices = 8;
        o.presentTriangles = 12;
        ProjectRecord back;
        std::string why;
        // Template 122 is long to read: its files are checked without it.
        if (m.templateId == 122 && !m.keep) continue;
        // Every file except the non-keep template-122 ones is read here; kept template-122 files
        // build no head, as the last check shows.
        EXPECT_TRUE(ParseProject(m.bytes, o, back, why)) << why;
        EXPECT_EQ(back.hasPhoto, !m.keep || m.stage == svc::kStageModelled);
        EXPECT_EQ(back.sections.present, m.stage == svc::kStageModelled);
        // A head is built when the file is not kept, or when template 100 carries one in the file.
        EXPECT_EQ(bool(back.head), !m.keep || m.templateId == 100);
    }
}

// Write, parse, and write again from the parsed record, its head and its tables: the second write
// must give the first bytes exactly, for every stage and for both a template-121 and a
// template-100 record.
TEST_F(ProjectFileTest, RoundTripsGiveTheSameBytes) {
    for (int stage : {svc::kStagePhoto, svc::kStagePerspective, svc::kStageModelled})
        for (int templateId : {121, 100}) {
            SCOPED_TRACE(testing::Message() << stage << " " << templateId);
            std::string bytes, marksDump, headDump;
            std::vector<uint8_t> photo;
            ViewSection views[4];
            OverlaySection overlay;
            {
                cube = templateHead(121, cubeTables);
                texture(*cube);
                ProjectRecord r = record(stage, templateId);
                r.textureSize = 4;
                // Values other than the defaults, so the flag and mirrored bytes are shown to
                // survive the round trip.
                r.projectFlag = 7;
                r.mirrored = 1;
                bytes = write(r, cube.get(), &cubeTables);
                marksDump = testsupport::DumpMarks(*r.marks);
                headDump = testsupport::DumpHead(*cube);
                photo = r.photo.bytes;
                for (int i = 0; i < 4; ++i) views[i] = r.views[i];
                overlay = r.overlay;
                cube.reset();
            }
            ProjectRecord back;
            std::string why;
            // Default options: keep is off, so a head is built and asserted below.
            ASSERT_TRUE(ParseProject(bytes, {}, back, why)) << why;
            // The bar written in "a|b" reads back as an underscore.
            EXPECT_EQ(back.notes, "a_b");
            EXPECT_EQ(back.photo.bytes, photo);
            EXPECT_TRUE(back.photoDecoded);
            EXPECT_EQ(back.photoPicture.GetWidth(), 120);
            EXPECT_EQ(back.projectFlag, 7);
            EXPECT_EQ(back.mirrored, 1);
            // Views and overlay are compared after Stored, which is applied to the values before
            // writing.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(back.views[i], Stored(views[i]));
            EXPECT_EQ(back.overlay, Stored(overlay));
            EXPECT_EQ(testsupport::DumpMarks(*back.marks), marksDump);
            ASSERT_TRUE(back.head);
            // The head's full dump is compared only for a modelled cube file, where the file
            // carries the cube's positions and texture coordinates.
            if (stage == svc::kStageModelled && templateId == 121) { EXPECT_EQ(testsupport::DumpHead(*back.head), headDump); }
            // The parsed record's own head and tables are enough to reproduce the file byte for
            // byte.
            EXPECT_EQ(write(back, back.head.get(), &back.tables), bytes);
        }
}

// A file saved with SafeSave is read here and in a child process; the child saves it again with
// empty write inputs, and both files must equal the original bytes.
TEST_F(ProjectFileTest, RoundTripInAFreshProcess) {
    std::string bytes = stage2500();
    std::string dir = tempDir();
    std::string path = dir + "/p.fac", again = dir + "/q.fac";
    std::string why;
    ASSERT_TRUE(files::SafeSave(path, bytes, &why)) << why;
    std::string dump;
    {
        ProjectRecord here;
        ASSERT_TRUE(ReadProjectFile(path, {}, here, why)) << why;
        dump = testsupport::DumpProject(here, false);
    }
    // The child's return code names the failing step: 1 for reading, 2 for a dump that differs
    // from the parent's, 3 for saving, 0 for success.
    int code = inChild([&] {
        ProjectRecord r;
        std::string w;
        if (!ReadProjectFile(path, {}, r, w)) return 1;
        if (testsupport::DumpProject(r, false) != dump) return 2;
        ProjectWriteInputs i;
        // No head or tables are passed, so the save writes from what the parsed record holds.
        return SaveProject(again, r, i, w) ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
    std::string a, b;
    ASSERT_TRUE(ReadWholeFile(path, a, why));
    ASSERT_TRUE(ReadWholeFile(again, b, why));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, bytes);
    // Removes the temporary directory through the shell.
    std::system(("rm -rf " + dir).c_str());
}

// Swaps the 9-character version field at the start of a stage-1000 file and checks which reader
// takes it and what each refusal says.
TEST_F(ProjectFileTest, VersionsChooseTheReader) {
    std::string bytes = write(record(1000), nullptr, nullptr);
    ProjectRecord r;
    std::string why;
    // The first 9 bytes are the right-aligned version ("    3.530"); the rest of the file is kept.
    auto withVersion = [&](const char* v) { return std::string(v) + bytes.substr(9); };
    EXPECT_TRUE(ParseProject(withVersion("    3.405"), {}, r, why)) << why;
    EXPECT_FALSE(r.oldLayout);
    // 3.4 goes to the old reader, which does not take this layout.
    EXPECT_FALSE(ParseProject(withVersion("    3.400"), {}, r, why));
    // The old reader fails on this new layout with a reason that mentions an item.
    EXPECT_NE(why.find("item"), std::string::npos) << why;
    EXPECT_FALSE(ParseProject(withVersion("    2.905"), {}, r, why));
    // The exact refusal text for version 2.905.
    EXPECT_EQ(why, "version 2.905 is older than 2.905");
    EXPECT_FALSE(ParseProject(withVersion("    1.000"), {}, r, why));
}

// An old-layout file as the older writer made it.
std::string oldFile(bool binaryList, bool extraInts, bool table, const std::vector<uint8_t>& photo) {
    std::string bytes;
    fnd::fileTB f;
    // The writer starts in text mode over the string; setMode switches between binary and text for
    // the sections below.
    f.open(&bytes, "wt");
    // Version 3.0, which ParseProject reads with the old layout, as r.oldLayout shows in
    // OldLayoutsRead.
    f << 3.0 << 1000 << fnd::ostring("IWB0BON~01/02/03") << fnd::ostring("==========");
    f.setMode("b");
    // A 16 x 12 preview, read back as r.preview with width 16.
    CWinBmp preview = filestest::FilesTest::picture(16, 12);
    SaveBMP(f, preview);
    f.setMode("t");
    f.newLine();
    f << 121;
    f.setMode("b");
    {
        // The empty marks are written inside a CurrentModelScope.
        files::CurrentModelScope scope;
        head2 m;
        m.write(f);
    }
    f.newLine();
    f << 1L << 2L << 3L << 4L << 5 << 1.0 << 2.0 << 3.0 << 4.0;
    int count = 3;
    // The list's count word: bit 31 set for a binary list, bit 30 when an extra int comes before
    // each item, and the count 3 in the low bits.
    f << int((binaryList ? 0x80000000u : 0u) | (extraInts ? 0x40000000u : 0u) | uint32_t(count));
    f.setMode(binaryList ? "b" : "t");
    for (int i = 0; i < count; ++i) {
        if (extraInts) f << 99;
        f << i;
    }
    for (int i = 0; i < 6; ++i) f << double(i);
    // A string with a space inside tests how names are delimited in text mode.
    for (const char* s : {"one", "two words", "three"}) {
        f << fnd::ostring(s);
    }
    f.newLine();
    f << 7 << 1.5 << 2.5;
    // Read back as r.frame, with width 800.
    FrameSection{800, 600}.write(f);
    for (int i = 0; i < 4; ++i) {
        f.newLine();
        ViewSection().write(f);
        // The overlay follows only the fourth view.
        if (i == 3) OverlaySection().write(f);
    }
    // Text mode keeps no photo bytes (a char in text is one raw byte).
    f << int(binaryList ? photo.size() : 0);
    // Only a binary list stores the photo, so a text-mode file reads back with no photo bytes.
    if (binaryList) f.writeBlock(photo.data(), photo.size());
    for (int i = 0; i < 38; ++i) f << double(i);
    // Read back as "old_notes": the bar becomes an underscore.
    f << fnd::ostring("old|notes");
    for (const char* s : {"x", "y"}) f << fnd::ostring(s);
    f << 1 << 2;
    f << 2;
    for (int i = 0; i < 4; ++i) f << static_cast<unsigned char>(i);
    f << 2 << 10 << 20 << 1 << 30;
    // The optional table uses the same flag bits as the list above, with 2 rows and 3 columns; its
    // header and each row take the extra int when extraInts is set.
    f << (table ? 1 : 0);
    if (table) {
        f << int((binaryList ? 0x80000000u : 0u) | (extraInts ? 0x40000000u : 0u) | 2u) << 3;
        if (extraInts)
            for (int c = 0; c < 3; ++c) f << c;
        for (int r = 0; r < 2; ++r) {
            if (extraInts) f << r;
            f << 0.5;
        }
    }
    // 20 x 10, read back as r.workingWidth 20.
    CWinBmp working = filestest::FilesTest::picture(20, 10);
    // A bitmap leaves the stream binary, as the older writer did.
    SaveBMP(f, working);
    for (int i = 0; i < 4; ++i) f << double(i);
    // Index 2 holds 100, which reads back as r.photo.values[2].
    int32_t values[11] = {1, 2, 100, 90, 0, 0, 0, 1, 2, 100, 90};
    for (int32_t v : values) f << int(v);
    // The byte 3 reads back as projectFlag, and the 0 after it is the texture size that reads as
    // 1024.
    f << static_cast<unsigned char>(3) << 0 << 'a' << 'b' << 0;
    // The same 449 zero bytes that end the new layout.
    for (int i = 0; i < 449; ++i) f << static_cast<unsigned char>(0);
    return bytes;
}

// Every mix of binary or text list, extra ints and table reads as the old layout with the values
// oldFile wrote.
TEST_F(ProjectFileTest, OldLayoutsRead) {
    std::vector<uint8_t> photo = bmpFile(120, 100);
    for (bool binaryList : {true, false})
        for (bool extraInts : {false, true})
            for (bool table : {false, true}) {
                SCOPED_TRACE(testing::Message() << binaryList << extraInts << table);
                std::string bytes = oldFile(binaryList, extraInts, table, photo);
                ProjectRecord r;
                std::string why;
                ASSERT_TRUE(ParseProject(bytes, {}, r, why)) << why;
                EXPECT_TRUE(r.oldLayout);
                EXPECT_EQ(r.notes, "old_notes");
                // Only the binary variant stored the photo bytes.
                EXPECT_EQ(r.photo.bytes, binaryList ? photo : std::vector<uint8_t>());
                EXPECT_EQ(r.textureSize, 1024);  // a stored 0 becomes 1024
                EXPECT_EQ(r.projectFlag, 3);
                EXPECT_EQ(r.photo.values[2], 100);
                EXPECT_EQ(r.workingWidth, 20);
                EXPECT_EQ(r.frame.width, 800);
                EXPECT_EQ(r.preview.GetWidth(), 16);
            }
}

TEST_F(ProjectFileTest, MainInfoGivesThePreview) {
    // GetFileMainInfo takes the preview from the bytes without a full parse.
    std::string bytes = write(record(1000), nullptr, nullptr);
    CWinBmp p;
    ASSERT_TRUE(GetFileMainInfo(std::string_view(bytes), p));
    EXPECT_EQ(p.GetWidth(), 128);
    EXPECT_EQ(p.GetHeight(), 106);
    // With version 1.990 in the first 10 characters, the call still succeeds, but it gives a 1 x 1
    // picture with red 255 instead of the stored 128 x 106 preview.
    std::string old = "    1.990 " + bytes.substr(10);
    ASSERT_TRUE(GetFileMainInfo(std::string_view(old), p));
    EXPECT_EQ(p.GetWidth(), 1);
    EXPECT_EQ(p.GetPixel(0, 0).GetR(), 255);
    // The std::string overload reads a path; a missing file gives false.
    EXPECT_FALSE(GetFileMainInfo(std::string("/nonexistent/x.fac"), p));
}

// The same stage-2500 record is written once with keep ('U') and once without ('N'). A keep parse
// takes only the kept file's sections, and only when the counts match the present head.
TEST_F(ProjectFileTest, KeptStateMergesOnlyFilesMarkedU) {
    cube = templateHead(121, cubeTables);
    texture(*cube);
    std::string kept, plain;
    {
        ProjectRecord r = record(2500);
        kept = write(r, cube.get(), &cubeTables, true);
        plain = write(r, cube.get(), &cubeTables, false);
    }
    ProjectParseOptions o;
    o.keep = true;
    // The counts are taken before the cube is reset, standing in for the present head.
    o.presentVertices = cube->vertices.count();
    o.presentTriangles = cube->triangles.count();
    std::vector<unsigned char> rgb = cube->texture->rgb;
    cube.reset();
    ProjectRecord back;
    std::string why;
    ASSERT_TRUE(ParseProject(kept, o, back, why)) << why;
    EXPECT_FALSE(back.head);  // the present head takes the sections
    ASSERT_TRUE(back.sections.present);
    EXPECT_EQ(back.sections.positions[0], -10.0f);
    EXPECT_EQ(back.sections.texture, rgb);
    // A keep parse of an 'N' file is refused, and the reason quotes "U".
    EXPECT_FALSE(ParseProject(plain, o, back, why));
    EXPECT_NE(why.find("\"U\""), std::string::npos);
    // Counts of another head refuse the sections.
    o.presentVertices = 9;
    EXPECT_FALSE(ParseProject(kept, o, back, why));
}

// Sections 18 and 19 read as the little-endian words the file holds, bit for
// bit: signed zeros, values below the normal range and the largest ones.
TEST_F(ProjectFileTest, StoredPositionsAndPointsAreTheFilesWords) {
    // Vertex k gets (s[k % 5], s[(k+1) % 5], s[(k+2) % 5]) from specials, so vertex 0 is (-0.0,
    // 1e-40, -999.75), as checked at the end. 1e-40 is below float's normal range.
    cube = templateHead(121, cubeTables);
    texture(*cube);
    const double specials[] = {-0.0, 1e-40, -999.75, 0.1, -7.25};
    int k = 0;
    for (int v = cube->vertices.first(); v != -1; v = cube->vertices.nextOf(v), ++k)
        cube->vertices[v].position = vector3<double>(specials[k % 5], specials[(k + 1) % 5], specials[(k + 2) % 5]);
    k = 0;
    // Corner c of triangle k gets a texture u of specials[(k+c) % 5] and a further-point y of
    // specials[(k+2c) % 5], so both kinds of special values reach section 19.
    for (int t = cube->triangles.first(); t != -1; t = cube->triangles.nextOf(t), ++k)
        for (int c = 0; c < 3; ++c) {
            cube->triangles[t].texture[c] = vector2<double>(specials[(k + c) % 5], 0.5 * c);
            cube->triangles[t].further[c] = vector2<double>(-1.5 * k, specials[(k + 2 * c) % 5]);
        }
    std::string bytes;
    {
        ProjectRecord r = record(2500);
        bytes = write(r, cube.get(), &cubeTables, true);
    }
    ProjectParseOptions o;
    o.keep = true;
    o.presentVertices = cube->vertices.count();
    o.presentTriangles = cube->triangles.count();
    // 8 * 3 + 12 * 12 = 168 floats across sections 18 and 19.
    const std::size_t floats = std::size_t(o.presentVertices) * 3 + std::size_t(o.presentTriangles) * 12;
    const std::size_t texBytes = cube->texture->rgb.size();
    cube.reset();
    ProjectRecord back;
    std::string why;
    ASSERT_TRUE(ParseProject(bytes, o, back, why)) << why;
    ASSERT_EQ(back.sections.positions.size() + back.sections.points2D.size(), floats);
    ASSERT_GE(bytes.size(), floats * 4 + texBytes);
    // The two sections sit directly before the texture at the end of the file.
    std::size_t at = bytes.size() - texBytes - floats * 4;
    auto word = [&](std::size_t i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at + 4 * i;
        // Reads the file's word as little-endian, whatever the machine's byte order.
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    std::size_t i = 0;
    // Positions, then 2D points, in the file's order; each float's bits must equal the file's
    // word, so no value is rounded, flushed or renormalised on reading.
    for (const std::vector<float>* section : {&back.sections.positions, &back.sections.points2D})
        for (float f : *section) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            ASSERT_EQ(bits, word(i)) << i;
            ++i;
        }
    EXPECT_EQ(back.sections.positions[0], 0.0f);
    EXPECT_TRUE(std::signbit(back.sections.positions[0]));
    // The float nearest 1e-40 is subnormal, and it must come back unchanged rather than as zero.
    EXPECT_EQ(back.sections.positions[1], float(1e-40));
    EXPECT_EQ(back.sections.positions[2], -999.75f);
}

// The open project stays as it was whatever a bad file holds.
class OpenProject {
public:
    // Loads template 121 as the actual head3 and an empty head2 as the actual marks, and keeps a
    // dump of both so that check() can show that a refused parse left them alone.
    explicit OpenProject(FilesTest& t) {
        head = std::make_unique<head3>();
        std::string why;
        svc::FaceTables tables;
        {
            files::CurrentModelScope scope;
            // The template is loaded inside a CurrentModelScope.
            head = files::LoadTemplateHead(121, tables, why);
        }
        head->set_actual();
        marks = std::make_unique<head2>();
        marks->set_actual();
        dump = testsupport::DumpHead(*head) + testsupport::DumpMarks(*marks);
    }
    // The global actual heads and the actual vertex index must still be this project's, and its
    // content must match the dump taken at construction.
    void check() const {
        EXPECT_EQ(actual_head3, head.get());
        EXPECT_EQ(actual_head2, marks.get());
        EXPECT_EQ(Index<vertex>::actual, &head->vertices);
        EXPECT_EQ(testsupport::DumpHead(*head) + testsupport::DumpMarks(*marks), dump);
    }
    std::unique_ptr<head3> head;
    std::unique_ptr<head2> marks;
    std::string dump;
};

namespace {

// The header and the first words of a stored picture: 19 bytes.
std::string tinyPreview(int32_t width, int32_t height) {
    // 11 text characters, then the two 4-byte words: the width word with its top bit set and the
    // height.
    std::string s = "3.5 0 _ _ \n";
    const int32_t words[2] = {int32_t(0x80000000u | uint32_t(width)), height};
    s.append(reinterpret_cast<const char*>(words), sizeof words);
    return s;
}

}  // namespace

// Each size is refused by GetFileMainInfo and by ParseProject with the same section-5 reason.
TEST_F(ProjectFileTest, APreviewOfNoWidthOrBeyondTheLimitIsRefused) {
    // No width with 10^9 rows, 2^20 on each side, and a width of 3 with no rows.
    for (auto [w, h] : {std::pair{0, 1000000000}, std::pair{1 << 20, 1 << 20}, std::pair{3, 0}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        CWinBmp preview;
        EXPECT_FALSE(GetFileMainInfo(std::string_view(tinyPreview(w, h)), preview));
        ProjectRecord r;
        std::string why;
        EXPECT_FALSE(ParseProject(tinyPreview(w, h), ProjectParseOptions(), r, why));
        EXPECT_EQ(why, "section 5: the preview does not read");
    }
    // The writer's own picture of nothing (sides of 8 and less) still reads.
    CWinBmp preview;
    // 0 x 0 is taken by GetFileMainInfo and gives an empty picture.
    EXPECT_TRUE(GetFileMainInfo(std::string_view(tinyPreview(0, 0)), preview));
    EXPECT_EQ(preview.GetWidth(), 0);
}

TEST_F(ProjectFileTest, BadFilesAreRefusedWithAReason) {
    // A stage-2500 file of template 100, with its own text head, used by the template-100 cases.
    const std::string good100 = [&] {
        cube = templateHead(121, cubeTables);
        texture(*cube);
        ProjectRecord r100 = record(2500, 100);
        std::string b = write(r100, cube.get(), &cubeTables);
        cube.reset();
        return b;
    }();
    // Files whose view sections hold values no view can take.
    auto badView = [&](const std::function<void(ProjectRecord&)>& spoil) {
        cube = templateHead(121, cubeTables);
        texture(*cube);
        ProjectRecord r = record(2500, 121);
        spoil(r);
        std::string b = write(r, cube.get(), &cubeTables);
        cube.reset();
        return b;
    };
    const std::string zoom0 = badView([](ProjectRecord& r) { r.views[kViewEdit3D].zoom = 0; });
    const std::string nanEye = badView([](ProjectRecord& r) { r.views[kViewOrig2D].eye.x = std::nan(""); });
    const std::string wideFit = badView([](ProjectRecord& r) { r.overlay.fitted.width = 1 << 20; });
    const std::string good = stage2500();
    const std::size_t notes = good.find(std::string("a|b\0", 4));
    // The header of the photo every record carries, used to find the photo in the file.
    const std::string photoStart(reinterpret_cast<const char*>(record(1000).photo.bytes.data()), 54);
    // The int just before the photo's header is its byte count n, which the "n" cases overwrite.
    const std::size_t photo = good.find(photoStart);
    // The texture size word, 49 bytes after the notes start.
    const std::size_t sizeAt = notes + 4 + 44 + 1;
    // The count written before the first "of::FeaturePoint2D" marker.
    const std::size_t pointCount = good.find("of::FeaturePoint2D") - 4;
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        bool keep = false;
    };
    std::vector<Case> cases = {
        {"n negative", [&] { std::string s = good; putInt(s, photo - 4, -5); return s; }},
        {"n past the end", [&] { std::string s = good; putInt(s, photo - 4, 0x7FFFFFF0); return s; }},
        {"texture size 0", [&] { std::string s = good; putInt(s, sizeAt, 0); return s; }},
        {"texture size -1", [&] { std::string s = good; putInt(s, sizeAt, -1); return s; }},
        {"texture size 100000", [&] { std::string s = good; putInt(s, sizeAt, 100000); return s; }},
        {"texture size 5", [&] { std::string s = good; putInt(s, sizeAt, 5); return s; }},
        {"stage 1500", [&] { std::string s = good; s.replace(10, 4, "1500"); return s; }},
        {"version 1.0", [&] { return "    1.000" + good.substr(9); }},
        {"N for keep", [&] { return good; }, true},
        {"texture short by one byte", [&] { return good.substr(0, good.size() - 1); }},
        {"one byte after the texture", [&] { return good + "x"; }},
        {"photo bytes that do not decode", [&] { std::string s = good; s.replace(photo, 54, std::string(54, 'X')); return s; }},
        {"broken marks", [&] { std::string s = good; putInt(s, pointCount, -3); return s; }},
        {"unknown template with other counts", [&] { std::string s = good; s.replace(s.find("\n121 \n"), 6, "\n101 \n"); return s; }},
        {"template-100 head with a dangling index", [&] {
             std::string s = good100;
             // The triangle list of the file's own head, which comes after the "::::::" separator;
             // an index 3 there becomes 99.
             std::size_t t = s.find("of::Triangle", s.find("::::::"));
             std::size_t line = s.find("\t0 2 3 ", t);
             EXPECT_NE(line, std::string::npos);
             s.replace(line, 7, "\t0 2 99");
             return s;
         }},
        {"template-100 texture short", [&] { return good100.substr(0, good100.rfind("1 ") ); }},
        {"empty", [&] { return std::string(); }},
        {"a preview of no width and 10^9 rows", [&] { return tinyPreview(0, 1000000000); }},
        {"a preview of 2^20 x 2^20", [&] { return tinyPreview(1 << 20, 1 << 20); }},
        {"a view's zoom of 0", [&] { return zoom0; }},
        {"a view's eye not a number", [&] { return nanEye; }},
        {"an overlay fit wider than any viewport", [&] { return wideFit; }},
    };
    // The open project is made after every good file is written, so only the parses run beside it.
    OpenProject open(*this);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectParseOptions o;
        o.keep = c.keep;
        // The open head's counts are used, as a keep parse would use them.
        o.presentVertices = open.head->vertices.count();
        o.presentTriangles = open.head->triangles.count();
        std::string bytes = c.bytes(), why;
        // Read beside the open project, which keeps its heads as they were.
        ProjectRecord r;
        EXPECT_FALSE(ParseProject(bytes, o, r, why));
        // A refusal must leave no head in the record.
        EXPECT_FALSE(r.head);  // a refused file leaves no head behind
        EXPECT_FALSE(why.empty());
        // Each case's reason is printed for reading, along with the pass or fail.
        std::printf("  %-40s %s\n", c.name, why.c_str());
        open.check();
    }
}

// Numbers no head holds (not a number, infinite, huge) in the stored
// positions, texture coordinates and further points, and in the head of
// template 100: each refused with its section, the open project as it was.
TEST_F(ProjectFileTest, NumbersNoHeadHoldsAreRefused) {
    // The stage-2500 cube file. Its 168 floats lie just before the 48 texture bytes: 24 position
    // floats, then 12 for each triangle.
    const std::string good = stage2500();
    const std::size_t floats = 8 * 3 + 12 * 12;
    const std::size_t at = good.size() - textureBytes.size() - floats * 4;
    // Float i counts from the start of section 18: indices 0 to 23 are positions, so index 4
    // belongs to vertex 1 and index 23 to vertex 7.
    auto withFloat = [&](std::size_t i, float v) {
        std::string s = good;
        std::memcpy(s.data() + at + 4 * i, &v, 4);
        return s;
    };
    const std::string good100 = [&] {
        cube = templateHead(121, cubeTables);
        texture(*cube);
        std::string b = write(record(2500, 100), cube.get(), &cubeTables);
        cube.reset();
        return b;
    }();
    // The first coordinate of the head's vertex list.
    auto withHeadWord = [&](const std::string& word) {
        std::string s = good100;
        std::size_t v = s.find("-10.000", s.find("of::Vertex", s.find("::::::")));
        EXPECT_NE(v, std::string::npos);
        return s.replace(v, 7, word);
    };
    const float nan = std::nanf(""), inf = INFINITY;
    const std::string position = std::string(": ") + kCoordinateRange;
    const std::string uv = std::string(": ") + kTextureCoordinateRange;
    // Every template-100 case ends with this one section-17 reason, whatever the number.
    const std::string head = "section 17: the head of template 100 does not read";
    // In a triangle's 12 floats, places 0 to 5 are texture coordinates (uv reason) and 6 to 11 are
    // further points (position reason). So 24 + 12 * 3 + 1 is triangle 3, place 1, and 24 + 6 is
    // triangle 0, place 6.
    const std::vector<Refusal> cases = {
        {"position not a number", withFloat(4, nan), "section 18: vertex 1" + position},
        {"position -infinity", withFloat(23, -inf), "section 18: vertex 7" + position},
        {"position 1e7", withFloat(0, 1e7f), "section 18: vertex 0" + position},
        {"texture coordinate not a number", withFloat(24 + 12 * 3 + 1, nan), "section 19: triangle 3" + uv},
        {"texture coordinate 1e6", withFloat(24 + 5, 1e6f), "section 19: triangle 0" + uv},
        {"texture coordinate -infinity", withFloat(24 + 12 * 7 + 2, -inf), "section 19: triangle 7" + uv},
        {"further point infinity", withFloat(24 + 12 * 11 + 11, inf), "section 19: triangle 11" + position},
        {"further point -1e7", withFloat(24 + 6, -1e7f), "section 19: triangle 0" + position},
        {"template-100 position nan", withHeadWord("nan"), head},
        {"template-100 position inf", withHeadWord("inf"), head},
        {"template-100 position 1e300", withHeadWord("1e300"), head},
        {"template-100 position -1e7", withHeadWord("-10000000.000"), head},
    };
    OpenProject open(*this);
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Default options: keep is off, so the 'N' file is read with a head built from the
        // template.
        ProjectParseOptions o;
        ProjectRecord r;
        std::string why;
        EXPECT_FALSE(ParseProject(c.bytes, o, r, why));
        EXPECT_FALSE(r.head);
        EXPECT_EQ(why, c.reason);
        open.check();
    }
    // The largest numbers taken still read.
    ProjectRecord r;
    std::string why;
    // -1e6 is taken as a position where 1e7 is refused, and 1e3 is taken as a texture coordinate
    // (triangle 2, place 3) where 1e6 is refused.
    EXPECT_TRUE(ParseProject(withFloat(0, -1e6f), {}, r, why)) << why;
    r = ProjectRecord();
    EXPECT_TRUE(ParseProject(withFloat(24 + 12 * 2 + 3, 1e3f), {}, r, why)) << why;
}

// Section 7 (the marks) with counts that disagree with its lists, numbers no
// photo holds (not a number, infinite, huge) and broken record numbers: each
// refused with the point it names, the open project as it was; the largest
// numbers taken still read.
TEST_F(ProjectFileTest, MarksNoPhotoHoldsAreRefused) {
    // Each case writes a stage-1000 file whose marks are spoiled in memory first, since the writer
    // takes values the reader refuses.
    auto withMarks = [&](const std::function<void(head2&)>& spoil) {
        ProjectRecord r = record(1000);
        spoil(*r.marks);
        return write(r, nullptr, nullptr);
    };
    // The n-th photo point in list order; the caller must keep n below the count.
    auto point = [](head2& m, int n) -> featurepoint2& {
        int k = m.photoPoints.first();
        while (n-- > 0) k = m.photoPoints.nextOf(k);
        return m.photoPoints[k];
    };
    // The n-th point of the first photo line.
    auto linePoint = [](head2& m, int n) -> linepoint2& {
        featureline2& l = m.photoLines[m.photoLines.first()];
        int k = l.first();
        while (n-- > 0) k = l.nextOf(k);
        return l[k];
    };
    const std::string good = withMarks([](head2&) {});
    // Where the n-th "of::<word>" starts: a count line's count is the int
    // before it.
    auto wordAt = [](const std::string& s, const char* word, int n) {
        const std::string w = std::string("of::") + word;
        std::size_t at = 0;
        // Each search starts one byte after the last hit, so n = 2 gives the third marker.
        for (int i = 0; i <= n; ++i) at = find(s, std::string_view(w), i ? at + 1 : 0);
        return at;
    };
    auto withCount = [&](const char* word, int n, int32_t count) {
        std::string s = good;
        // Overwrites the count held in the int just before the marker.
        putInt(s, wordAt(s, word, n) - 4, count);
        return s;
    };
    // The record number of the first photo point follows its list's count
    // line (the word and its zero byte).
    auto withFirstPointNumbered = [&](const std::string& bytes, int32_t number) {
        std::string s = bytes;
        // 19 bytes past the marker: its 18 characters and the zero byte. The number follows there.
        putInt(s, wordAt(s, "FeaturePoint2D", 2) + 19, number);
        return s;
    };
    const double nan = std::nan(""), inf = INFINITY;
    const std::string position = std::string(": ") + kCoordinateRange;
    const std::string weight = ": a weight is not a number or lies beyond 1000000";
    const std::string unread = "section 7 (marks): the file ends or does not read there";
    const std::vector<Refusal> cases = {
        {"photo points announced 999999", withCount("FeaturePoint2D", 0, 999999),
         "section 7 (marks): 999999 photo points announced, 3 stored"},
        {"overlay lines announced 2", withCount("FeatureLine2D", 1, 2),
         "section 7 (marks): 2 overlay lines announced, 0 stored"},
        {"photo point list counting 1000", withCount("FeaturePoint2D", 2, 1000), unread},
        {"line point list counting 2^31 - 1", withCount("LinePoint2D", 1, 0x7FFFFFFF), unread},
        {"photo point record numbered -3", withFirstPointNumbered(good, -3), unread},
        {"photo point x not a number", withMarks([&](head2& m) { point(m, 0).position.x = nan; }),
         "section 7 (marks): photo point 0" + position},
        {"photo point y infinite", withMarks([&](head2& m) { point(m, 2).position.y = inf; }),
         "section 7 (marks): photo point 2" + position},
        {"photo point x -1e7", withMarks([&](head2& m) { point(m, 1).position.x = -1e7; }),
         "section 7 (marks): photo point 1" + position},
        {"line point x -infinity", withMarks([&](head2& m) { linePoint(m, 3).position.x = -inf; }),
         "section 7 (marks): photo line 0, point 3" + position},
        {"line point y 1e30", withMarks([&](head2& m) { linePoint(m, 0).position.y = 1e30; }),
         "section 7 (marks): photo line 0, point 0" + position},
        {"photo point weight not a number",
         withMarks([&](head2& m) { point(m, 1).weight = nan; }),
         "section 7 (marks): photo point 1" + weight},
        {"line point weight 1e20", withMarks([&](head2& m) { linePoint(m, 2).weight = 1e20; }),
         "section 7 (marks): photo line 0, point 2" + weight},
        {"value of the set infinite", withMarks([&](head2& m) { m.params[2] = -inf; }),
         "section 7 (marks): value 2 of the set is not a finite number"},
    };
    OpenProject open(*this);
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectRecord r;
        std::string why;
        EXPECT_FALSE(ParseProject(c.bytes, {}, r, why));
        // A refused file leaves no marks in the record.
        EXPECT_FALSE(r.marks);
        EXPECT_EQ(why, c.reason);
        open.check();
    }
    // The largest numbers taken, and a record number far beyond the others.
    const std::string edge = withMarks([&](head2& m) {
        point(m, 0).position = vector2<double>(-1e6, 1e6);
        point(m, 2).weight = 1e6;
        linePoint(m, 1).position.y = 1e6;
    });
    for (const std::string& bytes : {edge, withFirstPointNumbered(edge, 0x7FFFFFFF)}) {
        ProjectRecord r;
        std::string why;
        ASSERT_TRUE(ParseProject(bytes, {}, r, why)) << why;
        ASSERT_TRUE(r.marks);
        // The three photo points read back, with the edge values intact.
        EXPECT_EQ(r.marks->photoPoints.count(), 3);
        EXPECT_EQ(point(*r.marks, 0).position.x, -1e6);
        EXPECT_EQ(linePoint(*r.marks, 1).position.y, 1e6);
        open.check();
    }
}

// A stage-1000 file, a template-100 stage-2500 file and the cube stage-2500 file; each prefix
// length that cutPoints gives must be refused with a reason.
TEST_F(ProjectFileTest, EveryCutIsRefused) {
    std::vector<std::string> goods = {write(record(1000), nullptr, nullptr)};
    cube = templateHead(121, cubeTables);
    texture(*cube);
    goods.push_back(write(record(2500, 100), cube.get(), &cubeTables));
    cube.reset();
    goods.push_back(stage2500());
    for (const std::string& good : goods)
        for (std::size_t n : filestest::cutPoints(good.size())) {
            ProjectRecord r;
            std::string why;
            // The file is viewed, not copied, for each cut.
            ASSERT_FALSE(ParseProject(std::string_view(good).substr(0, n), {}, r, why)) << n << " of " << good.size();
            ASSERT_FALSE(why.empty());
        }
}

TEST_F(ProjectFileTest, SectionTwentyNamesItsSizes) {
    std::string good = stage2500();
    ProjectRecord r;
    std::string why;
    // Cutting 20 bytes leaves 28 of the 48 texture bytes, which the reason names.
    EXPECT_FALSE(ParseProject(good.substr(0, good.size() - 20), {}, r, why));
    EXPECT_EQ(why, "section 20: 48 texture bytes expected, 28 left");
}

}  // namespace

namespace {

// The model page's values: in the reserved bytes, the bare texture after
// the texture. What a reader of the older layout reads is untouched, and
// a file without them reads as nothing carried.
class MorphValuesTest : public ProjectFileTest {
protected:
    // The record of a stage-2500 cube project (made once: the marks of
    // two records need not write alike).
    ProjectRecord& project(int templateId = 121) {
        // The record is made only once, so the first call decides its template and later calls,
        // whatever their argument, get the same record.
        if (!made_) {
            rec_ = record(2500, templateId);
            rec_.textureSize = 4;
            made_ = true;
        }
        return rec_;
    }
    // Its bytes at the values, with a bare texture of bareBytes when given.
    std::string aged(int age, int weight, const morph::CarriedMorph& carried, int bareBytes = 0) {
        ProjectRecord& r = project();
        r.age = age;
        r.weight = weight;
        r.carried = carried;
        if (bareBytes) {
            std::vector<unsigned char> bare(static_cast<std::size_t>(bareBytes));
            for (int i = 0; i < bareBytes; ++i) bare[std::size_t(i)] = static_cast<unsigned char>(200 - i);
            r.carried.bareTexture = std::make_shared<const std::vector<unsigned char>>(std::move(bare));
        }
        cube = templateHead(121, cubeTables);
        texture(*cube);
        std::string bytes = write(r, cube.get(), &cubeTables);
        cube.reset();
        return bytes;
    }
    ProjectRecord rec_;
    bool made_ = false;
    // The 449 reserved bytes start 57 bytes after the notes: 4 + 44 + 1 + 4 + 4.
    std::size_t reservedAt(const std::string& bytes) { return find(bytes, std::string("a|b\0", 4)) + 4 + 44 + 1 + 4 + 4; }
    bool parse(const std::string& bytes, ProjectRecord& back, std::string& why) {
        ProjectParseOptions o;
        o.keep = true;  // the cube's counts, no template read
        o.presentVertices = 8;
        o.presentTriangles = 12;
        std::string kept = bytes;
        // Flips the file's marker to 'U' so the keep parse with the cube's counts takes the
        // sections without reading a template.
        kept[kept.find('~') - 1] = 'U';
        return ParseProject(kept, o, back, why);
    }
};

TEST_F(MorphValuesTest, AgeWeightAndTheBareTextureRoundTrip) {
    // 96 vertex bytes, 576 triangle bytes and the 48-byte texture.
    const std::size_t sections = 8 * 12 + 12 * 48 + 48;
    const std::string plain = aged(0, 3, {});
    const std::string values = aged(6, 5, {6, 5, 6}, 48);
    const std::size_t at = reservedAt(plain);
    ASSERT_EQ(reservedAt(values), at);
    // At the values of a file without them, all 449 bytes stay zeros.
    EXPECT_EQ(plain.substr(at, 449), std::string(449, '\0'));
    EXPECT_EQ(plain.size(), at + 449 + sections);
    // Otherwise the mark and the values, then the bare texture after the
    // texture; the rest as before, so an older reader reads the same.
    EXPECT_EQ(values.substr(at, 10), std::string("AgWt\x06\x05\x06\x05\x06\x01", 10));
    EXPECT_EQ(values.substr(at + 10, 439), std::string(439, '\0'));
    EXPECT_EQ(values.size(), at + 449 + sections + 48);
    // Everything before the reserved bytes, and the sections after them, are the same as in the
    // file without values.
    EXPECT_TRUE(values.substr(0, at) == plain.substr(0, at));
    EXPECT_TRUE(values.substr(at + 449, sections) == plain.substr(at + 449, sections));

    ProjectRecord back;
    std::string why;
    ASSERT_TRUE(parse(values, back, why)) << why;
    EXPECT_EQ(back.age, 6);
    EXPECT_EQ(back.weight, 5);
    EXPECT_EQ(back.carried, (morph::CarriedMorph{6, 5, 6}));
    ASSERT_TRUE(back.carried.bareTexture);
    EXPECT_EQ(back.carried.bareTexture->size(), 48u);
    EXPECT_EQ((*back.carried.bareTexture)[47], 200 - 47);
    EXPECT_EQ(back.sections.texture.size(), 48u);
    // The texture itself is still the cube's: byte 1 is 1 * 13 + 1 = 14.
    EXPECT_EQ(back.sections.texture[1], 14);

    // A texture carrying no age has no bare copy written beside it.
    const std::string noAge = aged(2, 4, {0, 4, 0}, 48);
    EXPECT_EQ(noAge.substr(at, 10), std::string("AgWt\x02\x04\x00\x04\x00\x00", 10));
    EXPECT_EQ(noAge.size(), at + 449 + sections);

    // The older layout: the defaults, nothing carried.
    ProjectRecord old;
    ASSERT_TRUE(parse(plain, old, why)) << why;
    EXPECT_EQ(old.age, 0);
    // All-zero reserved bytes read as age 0 and weight 3, with nothing carried.
    EXPECT_EQ(old.weight, 3);
    EXPECT_EQ(old.carried, morph::CarriedMorph());
    EXPECT_FALSE(old.carried.bareTexture);
}

// After a head of its own (template 100) the sections are text: the bare
// texture too.
TEST_F(MorphValuesTest, TheBareTextureAfterATextHead) {
    // Must come before aged, which would otherwise make the record with template 121.
    project(100);
    const std::string bytes = aged(6, 3, {6, 3, 6}, 48);
    ProjectRecord back;
    std::string why;
    ASSERT_TRUE(parse(bytes, back, why)) << why;
    EXPECT_EQ(back.carried, (morph::CarriedMorph{6, 3, 6}));
    ASSERT_TRUE(back.carried.bareTexture);
    ASSERT_EQ(back.carried.bareTexture->size(), 48u);
    EXPECT_EQ((*back.carried.bareTexture)[0], 200);
    EXPECT_EQ((*back.carried.bareTexture)[47], 200 - 47);
    // The texture itself went into the file's own head.
    ASSERT_TRUE(back.head && back.head->texture);
    EXPECT_EQ(back.head->texture->rgb[1], 14);
    // Cut inside the bare texture: refused.
    ProjectRecord cut;
    // Cutting 30 bytes falls inside the 48 bare bytes at the end.
    EXPECT_FALSE(parse(bytes.substr(0, bytes.size() - 30), cut, why));
}

// Each case changes one reserved byte of a good file with values, after optionally cutting `cut`
// bytes from its end.
TEST_F(MorphValuesTest, BadValuesAreRefused) {
    const std::string good = aged(6, 5, {6, 5, 6}, 48);
    const std::size_t at = reservedAt(good);
    struct Case {
        std::size_t offset;
        char value;
        std::size_t cut;
        const char* reason;
    } cases[] = {
        {4, 7, 0, "section 16: morph value 0 is 7, not 0..6"},
        {8, char(255), 0, "section 16: morph value 4 is 255, not 0..6"},
        {9, 2, 0, "section 16: bare texture flag 2"},
        {9, 6, 0, "section 16: bare texture flag 6"},
        // The flag set and the bare texture cut off.
        {9, 1, 48, "section 20: 48 texture bytes expected, 0 left"},
        // The flag clear and the bare texture still there.
        {9, 0, 0, "section 20: 48 bytes after the texture of 4 x 4 for template 121 (8 vertices, 12 triangles)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::string bad = good.substr(0, good.size() - c.cut);
        bad[at + c.offset] = c.value;
        ProjectRecord back;
        std::string why;
        EXPECT_FALSE(parse(bad, back, why));
        EXPECT_EQ(why, c.reason);
    }
}

}  // namespace
