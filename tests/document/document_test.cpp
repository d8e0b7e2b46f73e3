// The document over the real frame and panes: the views by name, the
// template heads, the reset for a new project, the photo load and the
// camera step.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fitting/camera_search.h"
#include "fitting/projection.h"
#include "framework/resources.h"
#include "model/featuretables.h"
#include "model/morph.h"
#include "model/topology.h"
#include "seams/workflow.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/project_dump.h"

namespace {

// Copies the built-in TEMPLATE resource with this number into a string; the span's size sets the
// length, so zero bytes inside the text are kept.
std::string templateText(unsigned id) {
    std::span<const unsigned char> b = brv::ResourceBytes("TEMPLATE", id);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Reads a template straight from its resource into a fresh head, outside any document, and gives
// its vertex count, or -1 when the reader is no longer good after the read; the tests use this
// count as the expected value.
int templateVertices(unsigned id) {
    head3 h;
    fnd::fileTB f;
    std::string text = templateText(id);
    f.open(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    svc::FaceTables tables;
    // The head reads against its own local feature tables, which live only as long as this call.
    h.tablesTarget = &tables;
    h.read(f, true);
    // A template that reads only in part gives -1, so the ASSERT_GT checks that use this count
    // fail instead of comparing against a partial head.
    return f.good() ? h.vertices.count() : -1;
}

// Binary mode writes the bytes unchanged, which matters for the JPEG bytes written later.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Each message box the headless backend recorded, as "text/caption" in the order shown; an empty
// list means no box appeared.
std::vector<std::string> boxes(brv::HeadlessBackend& b) {
    std::vector<std::string> out;
    for (const auto& e : b.EventsOf(brv::HeadlessBackend::Event::kMessageBox)) out.push_back(e.text + "/" + e.caption);
    return out;
}

}  // namespace

class DocumentTest : public ShellTest {};

TEST_F(DocumentTest, ViewsAreFoundByTheirExactNamesOnceTheSplitterMadeThem) {
    {
        // A document made outside Start has no frame, so every view getter gives null; making it
        // sets it as the active document, and leaving the braces clears that again, as the checks
        // after the block show.
        CFaceDoc alone;
        EXPECT_EQ(alone.GetView(CString("ViewOrig2D")), nullptr);
        EXPECT_EQ(alone.GetViewOrigPhoto<CFaceView>(), nullptr);
        EXPECT_EQ(alone.GetViewOrig2D<CFaceView>(), nullptr);
        EXPECT_EQ(alone.GetViewEdit2D3D<CFaceView>(), nullptr);
        EXPECT_EQ(alone.GetViewEdit3D<CFaceView>(), nullptr);
        EXPECT_EQ(actdoc, &alone);
        EXPECT_EQ(svc::document(), &alone);
    }
    EXPECT_EQ(actdoc, nullptr);
    EXPECT_EQ(svc::document(), nullptr);

    ASSERT_TRUE(Start());
    struct {
        CFaceView* got;
        const char* name;
        int row, col;
    } panes[] = {{Doc().GetViewOrigPhoto<CFaceView>(), "ViewOrigPhoto", 0, 0},
                 {Doc().GetViewOrig2D<CFaceView>(), "ViewOrig2D", 1, 0},
                 {Doc().GetViewEdit2D3D<CFaceView>(), "ViewEdit2D3D", 1, 1},
                 {Doc().GetViewEdit3D<CFaceView>(), "ViewEdit3D", 0, 1}};
    // Each pane must carry its own name, sit at its splitter row and column, and be what GetView
    // returns under that name, seen through the seam's view type.
    for (auto& p : panes) {
        ASSERT_NE(p.got, nullptr) << p.name;
        EXPECT_EQ(p.got->viewName, p.name);
        EXPECT_EQ(p.got, Frame().Pane(p.row, p.col)) << p.name;
        EXPECT_EQ(Doc().GetView(p.name), static_cast<svc::FaceView*>(p.got));
    }
    // The name match is exact: a different case, a missing or extra character, the empty name and
    // the class name all find nothing.
    for (const char* wrong : {"vieworig2d", "VIEWORIG2D", "ViewOrig2", "ViewOrig2D ", "", "FaceView"})
        EXPECT_EQ(Doc().GetView(CString(wrong)), nullptr) << wrong;
    // The seam's typed getters reach the GL panes.
    EXPECT_NE(Doc().svc::FaceDocument::GetViewEdit3D(), nullptr);
    EXPECT_NE(Doc().svc::FaceDocument::GetViewEdit2D3D(), nullptr);
}

TEST_F(DocumentTest, InitialValuesAreTheDocumentsOwn) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(Doc().stage, svc::kStageEmpty);
    EXPECT_EQ(Doc().state().textureSize, 512);
    EXPECT_EQ(Doc().state().templateId, 101);
    EXPECT_EQ(Doc().photoNumber, 0);
    EXPECT_EQ(Doc().ageSlider, 0);
    EXPECT_EQ(Doc().weightSlider, 3);
    // A fresh document's unique name starts with "$", the same prefix a photo load keeps.
    EXPECT_EQ(Doc().uniqueName.Left(1), "$");
    EXPECT_EQ(Doc().GetTitle(), "Untitled");
}

TEST_F(DocumentTest, TemplateHeadsByNumberWithTheirFallBacks) {
    // The counts come from the resources themselves: 121 is the cube, 122 the full head, 101 the
    // male head. The ordering asserts keep the cases below from matching by accident.
    const int cube = templateVertices(121), full = templateVertices(122), male = templateVertices(101);
    ASSERT_GT(cube, 0);
    ASSERT_GT(full, cube);
    ASSERT_GT(male, cube);
    // In editor mode 122 loads only while 122 is already held; any other request gives the cube
    // and sets 121. For example, "122 while 101" gives the cube's count and leaves 121. In full
    // mode 122 loads with 101 kept, and an unknown number falls back to the male head with 101.
    struct Case {
        const char* what;
        bool editor;
        int templateBefore, asked;
        int vertices, templateAfter;
    } cases[] = {
        {"editor: 122 while 122", true, 122, 122, full, 122},
        {"editor: 122 while 101", true, 101, 122, cube, 121},
        {"editor: anything else", true, 101, 999, cube, 121},
        {"full: 122", false, 101, 122, full, 101},
        {"full: no such number", false, 122, 999, male, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts a fresh shell, and "--full" selects the full mode; the Stop at the end
        // of the loop closes it before the next case.
        ASSERT_TRUE(Start(c.editor ? std::vector<std::string>{} : std::vector<std::string>{"--full"}));
        Doc().templateId = c.templateBefore;
        Doc().stage = svc::kStagePhoto;
        // The stage is set to photo beforehand so the check after the load can show that loading a
        // template does not move it.
        driver.Run([&] { Doc().LoadTHEResource(unsigned(c.asked), true); });
        EXPECT_EQ(Doc().kernel3D->head->vertices.count(), c.vertices);
        EXPECT_EQ(Doc().templateId, c.templateAfter);
        EXPECT_EQ(Doc().stage, svc::kStagePhoto);
        EXPECT_TRUE(boxes(driver.Backend()).empty());
        Stop();
    }
}

// A loaded head: its vertices and triangles with their slots, each
// vertex's fan in order, the feature points by name (weight, mirror, vertex,
// where the point lies) and the hashes its builds are kept by.
std::string loadedHead(CFaceDoc& d) {
    head3& h = *d.kernel3D->head;
    std::ostringstream out;
    out << testsupport::DumpHead(h);
    // One line per vertex lists its triangle slots in the vertex's own list order, so a change in
    // order alone also changes the dump.
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        out << "fan " << v;
        for (int k = h.vertices[v].triangles.first(); k != -1; k = h.vertices[v].triangles.nextOf(k))
            out << " " << int(h.vertices[v].triangles[k]);
        out << "\n";
    }
    // Four "%.17g" numbers of at most 24 characters each, three spaces and the terminator come to
    // 100 characters.
    char number[128];  // four numbers of up to 24 characters
    for (int k = h.featurepoints.first(); k != -1; k = h.featurepoints.nextOf(k)) {
        const featurepoint3& p = h.featurepoints[k];
        const vector3<double>& at = p.point();
        // Seventeen significant digits print each double exactly, so equal dumps mean bit-equal
        // weights and positions.
        std::snprintf(number, sizeof number, "%.17g %.17g %.17g %.17g", p.weight, at.x, at.y, at.z);
        out << "point " << p.name() << " " << number << " mirror "
            << (p.mirror == -1 ? "-" : h.featurepoints[p.mirror].name()) << " vertex " << int(p.vtx) << "\n";
    }
    // The shape and texture hashes must also come back, not just the geometry.
    const head3::BuildStamp s = h.stampNow();
    out << "stamp " << s.shape << " " << s.texture << "\n";
    return out.str();
}

// A built-in template loaded again after its head was edited, with another
// template between or over itself, is the head its first load gave: shape,
// fans, points and the hashes its builds are kept by. (The slots of the
// points the feature tables add depend on the loads before.)
TEST_F(DocumentTest, ATemplateLoadedAgainAfterEditsIsItsFirstLoad) {
    for (unsigned id : {101u, 102u, 121u, 122u}) {
        SCOPED_TRACE(id);
        // The template loaded in between is 122 when testing 121, and 121 otherwise.
        const unsigned other = id == 121u ? 122u : 121u;
        ASSERT_TRUE(Start());
        driver.Run([&] { Doc().LoadTHEResource(id, true); });
        const std::string first = loadedHead(Doc());
        // The edit moves a vertex, changes a texture coordinate, removes a triangle and raises a
        // point weight, and tells the head about the shape and texture changes; the assert
        // confirms the dump really changed, so the later equality means something.
        auto edit = [&] {
            head3& h = *Doc().kernel3D->head;
            h.vertices[h.vertices.first()].position += vector3<double>(0.5, -0.25, 0.125);
            h.Changed();
            h.triangles[h.triangles.first()].texture[1] = vector2<double>(0.3, 0.7);
            h.TextureChanged();
            remove_triangle(h.triangles.last());
            h.featurepoints[h.featurepoints.first()].weight += 1.0;
            ASSERT_NE(loadedHead(Doc()), first);
        };
        edit();
        driver.Run([&] { Doc().LoadTHEResource(other, true); });
        driver.Run([&] { Doc().LoadTHEResource(id, true); });
        EXPECT_TRUE(loadedHead(Doc()) == first);
        edit();
        driver.Run([&] { Doc().LoadTHEResource(id, true); });
        EXPECT_TRUE(loadedHead(Doc()) == first);
        Stop();
    }
}

TEST_F(DocumentTest, PreparedTemplateIsReadBackFromTheSnapshot) {
    const int male = templateVertices(101);
    ASSERT_TRUE(Start());
    driver.Run([&] { Doc().LoadTHEResource(121, true); });
    const int cube = Doc().kernel3D->head->vertices.count();
    // Saving writes the snapshot that number 100 reads back from.
    driver.Run([&] { Doc().SaveTHEResource(); });
    // One file whatever the project.
    std::string snapshot = tmp_.path() + "/fmtmp/Tempmen100.the";
    // The document reports the path joined with a backslash; the file itself is checked through
    // the slash-joined path.
    EXPECT_EQ(std::string(Doc().SnapshotPath().View()), tmp_.path() + "/fmtmp\\Tempmen100.the");
    ASSERT_TRUE(std::filesystem::exists(snapshot));
    // A different unique name still saves to the same file: the folder holds only that snapshot
    // and the utmp entry.
    Doc().uniqueName = "$other";
    driver.Run([&] { Doc().SaveTHEResource(); });
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp_.path() + "/fmtmp"), {}), 2);  // and utmp

    // Asking for 100 with 100 held reads the snapshot, so the cube's count returns and the held
    // number stays 100.
    Doc().templateId = 100;
    driver.Run([&] { Doc().LoadTHEResource(100, true); });
    EXPECT_EQ(Doc().kernel3D->head->vertices.count(), cube);
    EXPECT_EQ(Doc().templateId, 100);

    // Without the snapshot the fall-backs hold.
    std::filesystem::remove(snapshot);
    // With the snapshot gone, 100 falls back to the male head and the held number becomes 101.
    driver.Run([&] { Doc().LoadTHEResource(100, true); });
    EXPECT_EQ(Doc().kernel3D->head->vertices.count(), male);
    EXPECT_EQ(Doc().templateId, 101);
    EXPECT_TRUE(boxes(driver.Backend()).empty());
}

TEST_F(DocumentTest, ABadTemplateKeepsThePresentHead) {
    ASSERT_TRUE(Start());
    driver.Run([&] { Doc().LoadTHEResource(121, true); });
    Doc().stage = svc::kStagePerspective;
    const std::string before = testsupport::DumpHead(*Doc().kernel3D->head);
    std::string cut = templateText(122);
    cut.resize(cut.size() / 2);
    // The number asked for, and the fall-back when it is missing.
    Layout("TEMPLATE", 122, cut);
    Layout("TEMPLATE", 101, cut);
    // 122 fails directly; 999 falls back to 101, which fails too. In both cases the head stays as
    // it was, the stage drops to empty and no box appears.
    for (unsigned asked : {122u, 999u}) {
        SCOPED_TRACE(asked);
        Doc().stage = svc::kStagePerspective;
        driver.Run([&] { Doc().LoadTHEResource(asked, true); });
        EXPECT_TRUE(testsupport::DumpHead(*Doc().kernel3D->head) == before);
        EXPECT_EQ(Doc().stage, svc::kStageEmpty);
        EXPECT_TRUE(boxes(driver.Backend()).empty());
    }
}

// The DAZ exchange file shapes a template when it is read, never a head
// read back from a file.
TEST_F(DocumentTest, ReadingMorphsApplyToTemplatesOnly) {
    TempDir program;
    // The program folder is a/b, and the exchange file goes under a/resources/Brivanta, inside b's
    // parent folder.
    std::filesystem::create_directories(program.path() + "/a/b");
    std::filesystem::create_directories(program.path() + "/a/resources/Brivanta");
    SetProgramFolder(program.path() + "/a/b");
    const int n = templateVertices(121);
    // This argument puts the app in DAZ mode 2, as the assert after Start checks.
    ASSERT_TRUE(Start({"--full", "x DAZStudio,1,N,M3,a:b:c:d:e,f"}));
    // The folder is reset right after Start, so only startup reads it.
    SetProgramFolder("");
    ASSERT_EQ(App().dazMode, 2);
    // Writes one "v" line per template vertex, with x = factor*(i+1) and y = factor*2; with factor
    // 1.5 the first line is "v 1.500000 3.000000 0.5".
    auto exchange = [&](double factor) {
        std::string lines;
        for (int i = 0; i < n; ++i)
            lines += "v " + std::to_string(factor * (i + 1)) + " " + std::to_string(factor * 2) + " 0.5\n";
        writeFile(program.path() + "/a/resources/Brivanta/kv3d.obj", lines);
    };
    auto firstVertex = [&] {
        head3& h = *Doc().kernel3D->head;
        return h.vertices[h.vertices.first()].position;
    };
    exchange(1.5);
    driver.Run([&] { Doc().LoadTHEResource(121, true); });
    {
        head3& h = *Doc().kernel3D->head;
        // The first vertex takes the exchange coordinate through the head's own scale and offset:
        // x = 1.5*scale - offset.x.
        EXPECT_NEAR(firstVertex().x, 1.5 * h.scale - h.offset.x, 1e-9);
    }
    const vector3<double> morphed = firstVertex();
    driver.Run([&] { Doc().SaveTHEResource(); });
    // Rewriting the file with factor 3.0 and then loading the snapshot through 100 must still give
    // the saved x, so a head read back from a file is not reshaped.
    exchange(3.0);
    Doc().templateId = 100;
    driver.Run([&] { Doc().LoadTHEResource(100, true); });
    EXPECT_NEAR(firstVertex().x, morphed.x, 1e-4);  // as the snapshot holds it
    EXPECT_FALSE(ReadingMorphs::on());
}

// A template head takes the offsets of the number it is read by, not of
// the one the document held (a figure's head is read by its own number).
TEST_F(DocumentTest, ATemplateHeadTakesTheOffsetsOfItsOwnNumber) {
    ASSERT_TRUE(Start({"--full"}));
    struct Case {
        int held, read;
        unsigned weightShape;  // 0: no offsets
    } cases[] = {{101, 102, 1023}, {102, 101, 1013}, {101, 122, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        Doc().templateId = c.held;
        driver.Run([&] { Doc().LoadTHEResource(unsigned(c.read), true); });
        head3& h = *Doc().kernel3D->head;
        const vertex& first = h.vertices[h.vertices.first()];
        vector3<double> want(0, 0, 0);
        if (c.weightShape) {
            std::span<const unsigned char> bytes = brv::ResourceBytes("TEMPLATE", c.weightShape);
            ASSERT_TRUE(bytes.data());
            double x = 0, y = 0, z = 0;
            // The first 200 bytes of the offset resource are read as text, and their first three
            // numbers are its first point.
            ASSERT_EQ(std::sscanf(std::string(reinterpret_cast<const char*>(bytes.data()), 200).c_str(), "%lg %lg %lg",
                                  &x, &y, &z),
                      3);
            // That point is mapped as the template's vertices are (times scale, less offset); the
            // first vertex's age30 must equal it less the vertex's own position.
            want = vector3<double>(h.scale * x - h.offset.x, h.scale * y - h.offset.y, h.scale * z - h.offset.z) -
                   first.position;
        }
        EXPECT_LT((first.age30 - want).length(), 1e-9);
        // Reading by another number leaves the held number unchanged.
        EXPECT_EQ(Doc().templateId, c.held);
    }
}

TEST_F(DocumentTest, NewProjectResetsEverything) {
    ASSERT_TRUE(Start());
    driver.Run([&] { Doc().LoadTHEResource(121, true); });
    CFaceDoc& d = Doc();
    d.stage = svc::kStageModelled;
    d.headName = "C:\\h";
    d.projectName = "C:\\p";
    d.headExtension = ".the";
    d.kernel3D->head->texture = std::make_unique<TextureImage>();
    d.kernel3D->head->reducedTexture = std::make_unique<TextureImage>();
    d.kernel2D->SetFileBytes({1, 2, 3});
    d.kernel2D->stash.bytes = {4, 5};
    d.kernel2D->stashFree = 0;
    // The camera, the four-view layout and the active 3D view are all changed, so the reset is
    // shown to restore each of them.
    ProjectionCore* camera = d.GetViewEdit2D3D<CFaceView>()->Camera();
    camera->setCamera({1, 2, 3}, {0, 0, 0}, {0, 1, 0}, 20);
    driver.Run([&] { Frame().OnViews4(); });
    driver.Run([&] { Frame().ActivateView(d.GetViewEdit3D<CFaceView>()); });

    // The reset empties names, extension, stage, textures, head, photo bytes and stash, puts the
    // overlay camera back to the default eye, and returns to layout 1 with the Orig2D pane active.
    driver.Run([&] { d.FreeMemoryForNewFAC(); });
    EXPECT_EQ(d.headName, "Untitled");
    EXPECT_EQ(d.projectName, "Untitled");
    EXPECT_EQ(d.headExtension, "");
    EXPECT_EQ(d.stage, svc::kStageEmpty);
    EXPECT_EQ(d.kernel3D->head->texture, nullptr);
    EXPECT_EQ(d.kernel3D->head->reducedTexture, nullptr);
    EXPECT_EQ(d.kernel3D->head->vertices.count(), 0);
    EXPECT_TRUE(d.kernel2D->FileBytes().empty());
    EXPECT_TRUE(d.kernel2D->StashFree());
    EXPECT_TRUE(d.kernel2D->stash.bytes.empty());
    EXPECT_EQ(d.GetViewEdit2D3D<CFaceView>()->Camera()->eye(), ProjectionCore().eye());
    EXPECT_EQ(Frame().layout, 1);
    EXPECT_EQ(Frame().ActiveFaceView(), d.GetViewOrig2D<CFaceView>());
}

TEST_F(DocumentTest, PhotoNameGivesTheUniqueNameItsSuffix) {
    // The picture-editor mode takes the clipboard picture whatever the name.
    CWinBmp clip;
    clip.Create(640, 480, 32, false);
    std::vector<uint8_t> dib = clip.ToClipboard();
    ASSERT_TRUE(Start({}));
    App().clipboardPicture = clip;
    // The dot in the folder name does not cut the name: the suffix comes from the file's base name
    // "face", and the "$" prefix stays.
    driver.Run([&] { Doc().LoadPicFile("C:\\my.dir\\face.jpg"); });
    std::string unique(Doc().uniqueName.View());
    EXPECT_EQ(unique.substr(0, 1), "$");
    EXPECT_EQ(unique.substr(unique.size() - 5), "_face");
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);
    EXPECT_EQ(Doc().templateId, 121);
    // The photo comes out 1024 pixels wide even though the clipboard picture is 640.
    EXPECT_EQ(Doc().kernel2D->photo.GetWidth(), 1024);
}

// A photo that does not decode changes nothing of the open project.
TEST_F(DocumentTest, CorruptPhotoLeavesAnOpenProjectAsItWas) {
    ASSERT_TRUE(Start());
    CFaceDoc& d = Doc();
    driver.Run([&] { d.LoadTHEResource(121, true); });
    head2& marks = *d.kernel2D->head;
    Index<featurepoint2> p = marks.photoPoints.add();
    marks.photoPoints[p].set_name("tip_of_the_nose", false);
    marks.photoPoints[p].position = vector2<double>(300, 200);
    auto texture = std::make_unique<TextureImage>();
    texture->width = texture->height = 4;
    texture->rgb.assign(48, 0x5A);
    d.kernel3D->head->texture = std::move(texture);
    d.stage = svc::kStageModelled;
    d.projectName = "C:\\work\\face";
    d.uniqueName = "$12_face";
    d.SetTitle("face");
    // The dump covers stage, template number, names, title, marks, head and photo kernel, so any
    // part a failed load touched would show.
    auto dump = [&] {
        return std::to_string(d.stage) + "/" + std::to_string(d.templateId) + "/" + std::string(d.uniqueName.View()) +
               "/" + std::string(d.projectName.View()) + "/" + std::string(d.GetTitle().View()) + "\n" +
               testsupport::DumpMarks(*d.kernel2D->head) + testsupport::DumpHead(*d.kernel3D->head) +
               testsupport::DumpPhotoKernel(*d.kernel2D);
    };
    const std::string before = dump();
    std::string jpeg = tmp_ / "broken.jpg";
    // A JPEG header followed by 300 filler bytes, which cannot decode.
    writeFile(jpeg, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(300, '\x33'));
    driver.Run([&] { d.LoadPicFile(jpeg.c_str()); });
    EXPECT_TRUE(dump() == before);
    // The failure is reported in exactly one box, captioned Brivanta, that quotes the file's path.
    EXPECT_EQ(boxes(driver.Backend()), std::vector<std::string>{"Wrong file: " + jpeg + "!/Brivanta"});
}

namespace {

// Marks of the head's feature points of group 0 through a known camera.
int markThrough(CFaceDoc& d, const htraf3<double>& toPhoto) {
    head3& h = *d.kernel3D->head;
    head2& marks = *d.kernel2D->head;
    CString code;
    int n = 0;
    // Walks the feature point table until its info call fails, keeps only codes of group 0 that
    // the head has, projects each head point through the camera, and records x and y as a mark
    // under the same code.
    for (int i = 0; GetFeaturePointInfo(i, &code); ++i) {
        if (!GoodInfoCode(0, code)) continue;
        Index<featurepoint3> f = h.getFeaturepoint(code, true);
        if (f == -1) continue;
        vector3<double> q = (h.featurepoints[f].point() * toPhoto).vec3();
        Index<featurepoint2> p = marks.photoPoints.add();
        marks.photoPoints[p].set_name(code, false);
        marks.photoPoints[p].position = vector2<double>(q.x, q.y);
        ++n;
    }
    return n;
}

}  // namespace

TEST_F(DocumentTest, CameraStepFindsTheCameraOfTheMarks) {
    ASSERT_TRUE(Start());
    CFaceDoc& d = Doc();
    driver.Run([&] { d.LoadTHEResource(122, true); });
    CWinBmp blank;
    blank.Create(1024, 768, 32, false);
    d.kernel2D->photo = blank;
    d.kernel2D->InitPicture();
    ProjectionCore known;
    // A client size one less than the 1024x768 photo in each direction, with the eye at
    // (60,20,480) looking at the origin and fovy 28, fitted to the photo.
    known.setClientSize(1023, 767);
    known.setCamera({60, 20, 480}, {0, 0, 0}, {0, 1, 0}, 28.0);
    known.FitToPhoto(1024, 768, 0, 0);
    // More than 20 exact marks are needed for the search to work from.
    ASSERT_GT(markThrough(d, known.OpenGL2htraf() * known.cl2bmp_HTRAF3()), 20);
    d.stage = svc::kStagePhoto;
    // The camera step moves the stage to perspective and gives the overlay and 3D views the same
    // eye, center, up and fovy.
    driver.Run([&] { d.CameraView(); });
    EXPECT_EQ(d.stage, svc::kStagePerspective);
    CFaceView* overlay = d.GetViewEdit2D3D<CFaceView>();
    CFaceView* view3D = d.GetViewEdit3D<CFaceView>();
    ProjectionCore* a = overlay->Camera();
    ProjectionCore* b = view3D->Camera();
    EXPECT_EQ(a->eye(), b->eye());
    EXPECT_EQ(a->center(), b->center());
    EXPECT_EQ(a->up(), b->up());
    EXPECT_EQ(a->fovy(), b->fovy());
    htraf3<double> toPhoto = overlay->OpenGL2htraf() * overlay->cl2bmp_HTRAF3();
    head3& h = *d.kernel3D->head;
    head2& marks = *d.kernel2D->head;
    double sum = 0, worst = 0;
    int count = 0;
    for (int k = marks.photoPoints.first(); k != -1; k = marks.photoPoints.nextOf(k)) {
        // Each mark was made from a head point of the same name, so the lookup finds it.
        Index<featurepoint3> f = h.getFeaturepoint(marks.photoPoints[k].name(), true);
        vector3<double> q = (h.featurepoints[f].point() * toPhoto).vec3();
        double e = (vector2<double>(q.x, q.y) - marks.photoPoints[k].position).length();
        sum += e * e;
        worst = std::max(worst, e);
        ++count;
    }
    // The search's own accuracy on exact marks of the full head.
    EXPECT_LT(std::sqrt(sum / count), 8.0);
    EXPECT_LT(worst, 25.0);
    EXPECT_EQ(Frame().layout, 1);
}

// No marks, no camera: the perspective is not found (the frame tells the
// user), and the camera and the stage stay as they were.
TEST_F(DocumentTest, CameraStepWithoutMarksKeepsItsStageAndCamera) {
    ASSERT_TRUE(Start());
    CFaceDoc& d = Doc();
    driver.Run([&] { d.LoadTHEResource(122, true); });
    CWinBmp blank;
    blank.Create(1024, 768, 32, false);
    d.kernel2D->photo = blank;
    d.kernel2D->InitPicture();
    const vector3<double> eye = d.GetViewEdit2D3D<CFaceView>()->Camera()->eye();
    d.stage = svc::kStagePhoto;
    driver.Run([&] { d.CameraView(); });
    // With no marks the stage stays at photo and the overlay camera keeps its eye.
    EXPECT_EQ(d.stage, svc::kStagePhoto);
    EXPECT_EQ(d.GetViewEdit2D3D<CFaceView>()->Camera()->eye(), eye);
}

// A code with "@" pairs the head point under the code less its last three
// characters; when there is none the row makes no pair.
TEST_F(DocumentTest, CameraStepSkipsARowWhoseShortCodeIsMissing) {
    for (bool shortCodeThere : {true, false}) {
        SCOPED_TRACE(shortCodeThere);
        ASSERT_TRUE(Start());
        CFaceDoc& d = Doc();
        driver.Run([&] { d.LoadTHEResource(122, true); });
        head3& h = *d.kernel3D->head;
        Index<featurepoint3> plain = h.getFeaturepoint("top_of_the_forehead", true);
        ASSERT_NE(plain, -1);
        // "top_of_the_forehead_@A" less its last three characters is "top_of_the_forehead"; the
        // coded point copies that point's geometry and is given weight 1.
        Index<featurepoint3> coded = h.addFeaturepoint("top_of_the_forehead_@A", true);
        static_cast<generalpoint3&>(h.featurepoints[coded]) = static_cast<const generalpoint3&>(h.featurepoints[plain]);
        h.featurepoints[coded].weight = 1;
        // Renaming the plain point leaves the coded row with nothing to pair.
        if (!shortCodeThere) h.featurepoints[plain].set_name("forehead_elsewhere", false);
        d.photoNumber = 1;
        d.stage = svc::kStagePhoto;
        driver.Run([&] { d.CameraView(); });
        EXPECT_EQ(d.stage, svc::kStagePerspective);
        // The stage still reaches perspective, and the search tables hold one 3D point with the
        // pair and none without it.
        EXPECT_EQ(cameraSearchTables().basic_3D_points.size(), shortCodeThere ? 1 : 0);
        Stop();
        // Model state is reset after Stop so the next iteration starts its tables from scratch.
        resetModelState();
    }
}
