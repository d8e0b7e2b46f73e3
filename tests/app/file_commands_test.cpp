// The frame's file and export commands: their dialogs, which reader or
// writer a choice reaches and what the document holds afterwards.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "document/ids.h"
#include "seams/workflow.h"
#include "tests/document/document_fixture.h"
#include "dialogs/dlglasersize.h"
#include "framework/filedialog.h"
#include "shell_fixture.h"
#include "tests/driver/build_tally.h"
#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

// Collects every message box the backend has recorded, in order, as "text/caption", so a test can
// compare the whole list with one expectation; a backend Reset before a command makes the list
// that command's alone.
std::vector<std::string> boxes(brv::HeadlessBackend& b) {
    std::vector<std::string> out;
    for (const auto& e : b.EventsOf(brv::HeadlessBackend::Event::kMessageBox)) out.push_back(e.text + "/" + e.caption);
    return out;
}

// The pixels of a picture file as ImageMagick reads them: "w h" and RGB rows.
std::string magickRgb(const std::string& path) {
    std::string out;
    // The info:- output writes the "w h" line before the raw 8-bit RGB bytes, and both go to the
    // same pipe, so the result is the header line followed by w*h*3 pixel bytes.
    FILE* p = ::popen(("convert '" + path + "' -format '%w %h\\n' -write info:- -depth 8 rgb:-").c_str(), "r");
    // If the pipe cannot be opened, the result is empty, and the caller's header assertion then
    // fails.
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Five vertices, four texture coordinates, one quad and one triangle in a group named head. Its v
// values 0, 0.25 and 1 are exact in binary, so 1 - v comes back exactly and the flip check can
// compare doubles with EXPECT_EQ.
const char* kFigure =
    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 0 1\nvt 0 0.25\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "g head\nusemtl skinface\nf 1/1 2/2 3/3 4/4\nf 1/1 2/2 5/3\n";

}  // namespace

// Drives the frame's commands headlessly: start() opens the program without its start-up photo
// dialog, answer() scripts the next file dialog and records what it showed in seen, proposed and
// extension, and run() invokes a CMainFrame command on the driver.
class FileCommandsTest : public ShellTest {
protected:
    // The program without its start-up photo dialog.
    bool start() {
        if (!Start()) return false;
        // Killing kStartTimer means the start-up photo dialog never opens, so the next dialog a
        // test meets is one it scripted itself.
        driver.Run([&] { Frame().KillTimer(kStartTimer); });
        return true;
    }
    std::string dir() { return tmp_.path(); }
    // The next file dialog: its filters and proposed name are kept, the
    // filter chosen and the name accepted (empty: Cancel).
    void answer(int filterIndex, const std::string& path) {
        // The handler runs later, when the command opens its dialog, so it captures filterIndex
        // and path by value, and answer() must come before run(). The tests call it twice in a row
        // to script two dialogs that open one after the other.
        driver.OnNextFileDialog([this, filterIndex, path](brv::FileDialogSession& s) {
            // Cleared on each dialog, so seen holds only the filters of the last dialog shown.
            seen.clear();
            // Each filter is kept as "description|first mask"; at(0) throws if a filter has no
            // mask.
            for (const auto& f : s.Filters()) seen.push_back(f.description + "|" + f.masks.at(0));
            proposed = s.InitialName();
            extension = s.DefaultExtension();
            // The filters, the proposal and the default extension are recorded before a Cancel,
            // which lets a test read what a dialog proposes without writing anything.
            if (path.empty()) return IDCANCEL;
            s.SetFilterIndex(filterIndex);
            // An Accept that fails also counts as Cancel.
            return s.Accept(path) ? IDOK : IDCANCEL;
        });
    }
    void run(void (CMainFrame::*command)()) {
        // The command runs inside driver.Run, so its dialogs go to the handlers scripted before
        // it.
        driver.Run([&] { (Frame().*command)(); });
    }
    // The commands that put another project in place of the present one:
    // New, a project opened, a new photo through the start page.
    struct Replacement {
        const char* what;
        std::function<void()> replace;
    };
    // Writes the files the replacements need before returning: a photo-stage project saved as
    // other.fac and a 300x200 BMP photo. The lambdas only script their dialogs and run the
    // command, so they can be called after the test has built the project to be replaced.
    std::vector<Replacement> replacements() {
        const std::string fac = dir() + "/other.fac", photo = dir() + "/face.bmp";
        driver.Run([&] {
            MakeProject(Doc(), svc::kStagePhoto, 121, 16);
            Doc().SaveFACFile(fac.c_str(), "b", false);
        });
        std::ofstream(photo, std::ios::binary) << files::BmpBytes(filestest::FilesTest::picture(300, 200));
        return {{"New", [this] { run(&CMainFrame::OnFileNew); }},
                {"a project opened",
                 [this, fac] {
                     // Filter 1 of the project dialog takes the .fac file.
                     answer(1, fac);
                     run(&CMainFrame::OnFileOpenFAC);
                 }},
                {"a new photo", [this, photo] {
                     // Filter 2 is the BMP entry of the picture dialog.
                     answer(2, photo);
                     // The start page that follows the photo is accepted with OK, which completes
                     // the new project.
                     driver.OnNextModal([this](HWND d) { driver.ClickControl(brv::HeadlessDriver::FindControl(d, IDOK)); });
                     run(&CMainFrame::OnImportPic);
                 }}};
    }
    // Filled by the dialog handler from answer(): the last dialog's filters, its proposed name and
    // its default extension.
    std::vector<std::string> seen;
    std::string proposed, extension;
};

// The written file is chosen by the name's extension together with the filter: .the gives THE,
// .phs gives PHS, and .obj with filters 2 to 5 gives the OBJ variants. An .obj name under filter 1
// (variant 0) writes no file and shows one box.
TEST_F(FileCommandsTest, HeadExportTakesTheWriterFromTheExtensionAndTheFilter) {
    ASSERT_TRUE(start());
    driver.Run([&] { MakeProject(Doc(), svc::kStageModelled, 121, 4); });
    // The proposal "face.the" is made from headName's last path part plus the THE extension.
    Doc().headName = (dir() + "/face").c_str();
    struct Case {
        int filter;
        const char* name;
        const char* startsWith;  // of the file written ("" none)
        const char* holds;
    } cases[] = {
        {1, "a.the", "\n3 1 0", "of::Vertex"},  // the binary stream's line break first
        {5, "a.phs", "2 8 12 4 4\n", "      0 "},
        {2, "q.obj", "# This file was created by Tervanik's Brivanta program", "mtllib q.mtl"},
        {3, "d.obj", "# This file was created by Tervanik's Brivanta program", "# Source geometry: Untitled.obj"},
        {4, "m.obj", "# This file was created by Tervanik's Brivanta program", "mtllib m.mtl"},
        {5, "p.obj", "# This file was created by Tervanik's Ostrelo program", "\nf "},
        {1, "t.obj", "", ""},  // the THE filter with an OBJ name: variant 0
    };
    // Each case checks the proposal, the full filter list, the file's start and one substring it
    // must contain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round, so the box count belongs to this case alone.
        driver.Backend().Reset();
        // Set again each round, so every case starts from the same proposal.
        Doc().headName = (dir() + "/face").c_str();
        answer(c.filter, dir() + "/" + c.name);
        run(&CMainFrame::OnFileSaveTHE);
        EXPECT_EQ(proposed, "face.the");
        // Five filters in this order; the case's filter index is 1-based into this list.
        EXPECT_EQ(seen, (std::vector<std::string>{"THE (*.the)|*.the", "Quorin OBJ (*.obj)|*.obj",
                                                  "DAZ-Poser OBJ (*.obj)|*.obj", "Mirrored OBJ (*.obj)|*.obj",
                                                  "PHS (*.phs)|*.phs"}));
        const std::string written = testsupport::fileBytes(dir() + "/" + c.name);
        // An empty startsWith marks the one case that must fail.
        if (*c.startsWith) {
            // rfind with position 0 can only match at the start, so a result of 0 means the file
            // begins with the prefix.
            EXPECT_EQ(written.rfind(c.startsWith, 0), 0u) << written.substr(0, 200);
            EXPECT_NE(written.find(c.holds), std::string::npos);
            EXPECT_TRUE(boxes(driver.Backend()).empty());
        } else {
            // The failing case leaves no partial file behind and shows exactly one box.
            EXPECT_FALSE(fs::exists(dir() + "/" + c.name));
            ASSERT_EQ(boxes(driver.Backend()).size(), 1u);
        }
    }
    // Variant 1 writes the mirrored coordinates' twin, variant 3 "vn" before "vt".
    const std::string q = testsupport::fileBytes(dir() + "/q.obj"), m = testsupport::fileBytes(dir() + "/m.obj");
    // The Quorin variant writes its first "vt" line before its first "vn" line; the mirrored
    // variant (m.obj) writes them the other way round.
    EXPECT_LT(q.find("\nvt "), q.find("\nvn "));
    EXPECT_LT(m.find("\nvn "), m.find("\nvt "));
    // Any other extension writes nothing and says why.
    driver.Backend().Reset();
    // Filter 1 with an unknown extension: the error box names both the path and the extension.
    answer(1, dir() + "/x.xyz");
    run(&CMainFrame::OnFileSaveTHE);
    EXPECT_FALSE(fs::exists(dir() + "/x.xyz"));
    EXPECT_EQ(boxes(driver.Backend()),
              std::vector<std::string>{"Cannot save " + dir() + "/x.xyz!\nno head format for the extension \".xyz\"/Error"});
}

// The save proposes projectName's last path part, cut at its underscore: "face_2" proposes "face".
// After the save, projectName becomes the chosen path without its extension.
TEST_F(FileCommandsTest, ProjectSaveProposesTheNameBeforeItsUnderscore) {
    ASSERT_TRUE(start());
    driver.Run([&] { MakeProject(Doc(), svc::kStagePhoto, 121, 512); });
    Doc().projectName = (dir() + "/face_2").c_str();
    answer(1, dir() + "/saved.fac");
    run(&CMainFrame::OnFileSaveFAC);
    EXPECT_EQ(proposed, "face");
    EXPECT_EQ(extension, "*.fac");
    EXPECT_EQ(seen, (std::vector<std::string>{"Dremolix (*.fac)|*.fac", "All file (*.*)|*.*"}));
    // The header begins with the stage written as its number, here 1000 for kStagePhoto.
    EXPECT_EQ(testsupport::fileBytes(dir() + "/saved.fac").substr(0, 14), "    3.530 1000");
    EXPECT_EQ(Doc().projectName, CString((dir() + "/saved").c_str()));
    // After a head OBJ import the save writes variant 4.
    App().objHeadImported = 1;
    answer(1, dir() + "/head.obj");
    run(&CMainFrame::OnFileSaveFAC);
    EXPECT_EQ(proposed, "saved");
    EXPECT_EQ(extension, "*.obj");
    EXPECT_EQ(seen, (std::vector<std::string>{"OBJ (*.obj)|*.obj"}));
    // The OBJ carries the same header marker as the filter-5 head export.
    EXPECT_NE(testsupport::fileBytes(dir() + "/head.obj").find("Ostrelo"), std::string::npos);
    // Cancel: nothing.
    const std::string before = DumpDocument(Doc());
    answer(1, "");
    run(&CMainFrame::OnFileSaveFAC);
    EXPECT_EQ(DumpDocument(Doc()), before);
}

// The open command picks its reader by the file's extension. A project restores its stage. A head
// (.the or .obj) resets the project to kStageEmpty with template 100 and shows the 3D edit view.
TEST_F(FileCommandsTest, OpenTakesProjectsAndHeadsByTheirExtension) {
    ASSERT_TRUE(start());
    driver.Run([&] { MakeProject(Doc(), svc::kStagePhoto, 121, 512); });
    const std::string fac = dir() + "/proj.fac", the = dir() + "/head.the", obj = dir() + "/fig.obj";
    driver.Run([&] {
        Doc().SaveFACFile(fac.c_str(), "b", false);
        Doc().SaveTHEFile(the.c_str(), "t");
    });
    std::ofstream(obj) << kFigure;
    // Clearing the document first makes every value checked after the open come from the file.
    driver.Run([&] { Doc().FreeMemoryForNewFAC(); });

    answer(1, fac);
    run(&CMainFrame::OnFileOpenFAC);
    // The project dialog with preview keeps its own filters.
    EXPECT_EQ(seen, (std::vector<std::string>{"FAC Files (*.fac)|*.fac", "OBJ Files (*.obj)|*.obj"}));
    EXPECT_EQ(extension, "*.fac");
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);
    EXPECT_EQ(Doc().projectName, CString((dir() + "/proj").c_str()));
    // The unique name must hold an underscore; the part from its first underscore must equal
    // "_proj", taken from the file's name.
    EXPECT_EQ(std::string(Doc().uniqueName.View()).substr(std::string(Doc().uniqueName.View()).find('_')), "_proj");

    for (const std::string& head : {the, obj}) {
        SCOPED_TRACE(head);
        // The stage and template are set back before each head, so the reset to kStageEmpty and
        // template 100 is this head's doing.
        Doc().stage = svc::kStagePhoto;
        Doc().templateId = 121;
        answer(2, head);
        run(&CMainFrame::OnFileOpenFAC);
        EXPECT_EQ(Doc().stage, svc::kStageEmpty);
        EXPECT_EQ(Doc().templateId, 100);
        // headName is the opened path without its extension.
        EXPECT_EQ(Doc().headName, CString(fs::path(head).replace_extension().string().c_str()));
        EXPECT_EQ(Frame().ActiveFaceView(), Doc().GetViewEdit3D<CFaceView>());
    }
    // After the last open the head is kFigure's, with its five vertices.
    EXPECT_EQ(Doc().kernel3D->head->vertices.count(), 5);
    // A file of no known kind changes nothing.
    std::ofstream(dir() + "/x.txt") << kFigure;
    driver.Backend().Reset();
    Doc().stage = svc::kStagePhoto;
    const std::string before = DumpDocument(Doc());
    answer(2, dir() + "/x.txt");
    run(&CMainFrame::OnFileOpenFAC);
    EXPECT_EQ(DumpDocument(Doc()), before);
    EXPECT_EQ(boxes(driver.Backend()),
              std::vector<std::string>{"Wrong file: " + dir() + "/x.txt!\nno head reader for \".txt\"/Error"});

    // The head import: the same readers; the head becomes a prepared template.
    Doc().stage = svc::kStagePhoto;
    // The head import uses the same readers behind its own three filters and leaves the same
    // empty-stage, template-100 state.
    answer(1, the);
    run(&CMainFrame::OnImportTHE);
    EXPECT_EQ(seen, (std::vector<std::string>{"THE (*.the)|*.the", "OBJ (*.obj)|*.obj", "PHS (*.phs)|*.phs"}));
    EXPECT_EQ(Doc().stage, svc::kStageEmpty);
    EXPECT_EQ(Doc().templateId, 100);
    EXPECT_EQ(Doc().headExtension, ".the");

    // A recent file opens like a project.
    ASSERT_EQ(std::string(App().GetRecentFileName(0).View()), fac);
    // Opening the first recent entry restores the project's saved stage 1000 and template 121.
    driver.Run([&] { Frame().OnMruFile(ID_FILE_MRU_FILE1); });
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);
    EXPECT_EQ(Doc().templateId, 121);
}

// The photo import loads a picture and runs the start page. If the photo dialog is cancelled, a
// head OBJ dialog follows, and a head read there starts the head-import mode at kStagePerspective.
TEST_F(FileCommandsTest, PhotoImportOkCancelAndTheHeadInstead) {
    ASSERT_TRUE(start());
    std::string bmp = files::BmpBytes(filestest::FilesTest::picture(300, 200));
    std::ofstream(dir() + "/face.bmp", std::ios::binary) << bmp;
    // Filter 2 is BMP in the picture dialog's list below.
    answer(2, dir() + "/face.bmp");
    // The start page after the photo: Next.
    driver.OnNextModal([this](HWND d) { driver.ClickControl(brv::HeadlessDriver::FindControl(d, IDOK)); });
    run(&CMainFrame::OnImportPic);
    // The picture dialog with preview keeps its own filters.
    EXPECT_EQ(seen, (std::vector<std::string>{"JPG Files (*.jpg)|*.jpg", "BMP Files (*.bmp)|*.bmp",
                                              "TIF Files (*.tif)|*.tif", "PNG Files (*.png)|*.png",
                                              "GIF Files (*.gif)|*.gif", "PCX Files (*.pcx)|*.pcx"}));
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);
    // The loaded picture keeps the file's bytes: its size equals the BMP written.
    EXPECT_EQ(Doc().kernel2D->FileBytes().size(), bmp.size());
    // A file that is no picture: the project stays as it was.
    std::ofstream(dir() + "/bad.jpg") << "no picture";
    const std::string kept = DumpDocument(Doc());
    // Filter 1 is JPG, the extension of the broken file.
    answer(1, dir() + "/bad.jpg");
    run(&CMainFrame::OnImportPic);
    EXPECT_EQ(DumpDocument(Doc()), kept);
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);

    // The head dialog cancelled too, or a head that cannot be read: nothing
    // was imported, so the next save still writes the project.
    std::ofstream(dir() + "/bad.obj") << "no head\n";
    // An empty path cancels the head dialog too; bad.obj is a head that cannot be read. Neither
    // may switch on head-import mode.
    for (const std::string& head : {std::string(), dir() + "/bad.obj"}) {
        SCOPED_TRACE(head);
        // The first answer cancels the photo dialog; the second scripts the head dialog that
        // follows.
        answer(1, "");
        answer(1, head);
        run(&CMainFrame::OnImportPic);
        EXPECT_EQ(App().objHeadImported, 0);
        // The application state's headImport follows objHeadImported; both must stay 0.
        EXPECT_EQ(svc::app().state().headImport, 0);
        EXPECT_EQ(Doc().stage, svc::kStagePhoto);
        // The save still offers "*.fac" and writes a project header, not the head-import OBJ.
        answer(1, dir() + "/after.fac");
        run(&CMainFrame::OnFileSaveFAC);
        EXPECT_EQ(extension, "*.fac");
        EXPECT_EQ(testsupport::fileBytes(dir() + "/after.fac").substr(0, 14), "    3.530 1000");
        // Removed so the next round checks a file it wrote itself.
        fs::remove(dir() + "/after.fac");
    }

    // Cancel on the first photo: a head OBJ instead, its v flipped per corner.
    std::ofstream(dir() + "/fig.obj") << kFigure;
    std::vector<double> read;
    // A direct read of the figure gives the reference v of each triangle corner.
    driver.Run([&] { Doc().LoadXXXFile((dir() + "/fig.obj").c_str(), true); });
    {
        head3& h = *Doc().kernel3D->head;
        // Triangles form a list walked from first() through nextOf() until -1; the import below is
        // walked in the same order, so the corners line up.
        for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t))
            for (const auto& uv : h.triangles[t].texture) read.push_back(uv.y);
    }
    answer(1, "");
    answer(1, dir() + "/fig.obj");
    // The photo dialog is cancelled and the head dialog takes the figure.
    run(&CMainFrame::OnImportPic);
    // After a cancelled photo, the head dialog offers only "Head OBJ".
    EXPECT_EQ(seen, (std::vector<std::string>{"Head OBJ (*.obj)|*.obj"}));
    EXPECT_EQ(App().objHeadImported, 1);
    // The head table serves the point page, the views and the age page.
    EXPECT_EQ(svc::app().state().headImport, 1);
    EXPECT_EQ(Doc().stage, svc::kStagePerspective);
    head3& h = *Doc().kernel3D->head;
    std::vector<double> flipped;
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t))
        for (const auto& uv : h.triangles[t].texture) flipped.push_back(1.0 - uv.y);
    EXPECT_EQ(flipped, read);
    auto* v3 = Doc().GetViewEdit3D<svc::ViewEdit3D>();
    EXPECT_EQ(v3->displayMode, svc::ViewEdit3D::kTextured);
    EXPECT_EQ(Frame().ActiveFaceView(), Doc().GetViewEdit3D<CFaceView>());
    EXPECT_EQ(Frame().layout, 1);

    // Cancel during a refinement: the project as it was, the model page again.
    ASSERT_EQ(Frame().OpenStepPages().model, 0u);
    // This sets up the state of a refinement in progress: a photo number, a refine mode, the
    // frame's refining flag, and the stage lowered to kStagePerspective.
    Doc().photoNumber = 1;
    Doc().refineMode = 2;
    Frame().refining = 1;
    Doc().stage = svc::kStagePerspective;
    // Only the photo dialog is scripted. The cancel clears the refinement, sets the stage to
    // kStageModelled (although it was kStagePerspective) and reopens the model page.
    answer(1, "");
    run(&CMainFrame::OnImportPic);
    EXPECT_EQ(App().objHeadImported, 0);
    EXPECT_EQ(svc::app().state().headImport, 0);
    EXPECT_EQ(Doc().photoNumber, 0);
    EXPECT_EQ(Doc().refineMode, 0);
    EXPECT_EQ(Frame().refining, 0);
    EXPECT_EQ(Doc().stage, svc::kStageModelled);
    EXPECT_NE(Frame().OpenStepPages().model, 0u);
}

// The export writes one of five image kinds chosen by the filter, checked by size and, for the
// texture kinds, pixel by pixel against the head's 16x16 texture. A sixth filter without its
// reduced texture, or any export with no texture at all, only beeps.
TEST_F(FileCommandsTest, PhotoAndTextureExportsByImageMagick) {
    ASSERT_TRUE(start());
    driver.Run([&] { MakeProject(Doc(), svc::kStageModelled, 121, 16); });
    const TextureImage& t = *Doc().kernel3D->head->texture;
    // Unlike the project save, the photo export proposes "face_1" whole.
    Doc().projectName = (dir() + "/face_1").c_str();
    struct Case {
        int filter;
        int w, h;
    } cases[] = {{1, 240, 200}, {2, 220, 185}, {3, 220, 220}, {4, 16, 8}, {5, 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::string path = dir() + "/e" + std::to_string(c.filter) + ".bmp";
        answer(c.filter, path);
        run(&CMainFrame::OnExportPhoto);
        EXPECT_EQ(proposed, "face_1");
        ASSERT_EQ(seen.size(), 6u);
        std::string rgb = magickRgb(path);
        const std::string head = std::to_string(c.w) + " " + std::to_string(c.h) + "\n";
        ASSERT_EQ(rgb.substr(0, head.size()), head) << rgb.substr(0, 40);
        rgb.erase(0, head.size());
        // After the header, exactly w*h*3 bytes must remain; for filter 4 that is 16*8*3 = 384.
        ASSERT_EQ(rgb.size(), std::size_t(c.w) * c.h * 3);
        if (c.filter >= 4) {
            // 4: the first half of the rows bottom-up; 5: the texture as it is.
            for (int y = 0; y < c.h; ++y) {
                // For filter 4, output row y holds texture row h-1-y. With h = 8, output row 0 is
                // texture row 7, so the first eight rows come out bottom-up.
                const int row = c.filter == 4 ? c.h - 1 - y : y;
                // The texture stride is 16*3 bytes, because MakeProject made it 16 pixels wide.
                ASSERT_EQ(rgb.substr(std::size_t(y) * c.w * 3, std::size_t(c.w) * 3),
                          std::string(reinterpret_cast<const char*>(&t.rgb[std::size_t(row) * 16 * 3]), 16 * 3))
                    << y;
            }
        }
    }
    // No reduced texture, or no texture at all: a beep and no file.
    driver.Backend().Reset();
    answer(6, dir() + "/e6.bmp");
    run(&CMainFrame::OnExportPhoto);
    EXPECT_FALSE(fs::exists(dir() + "/e6.bmp"));
    // With no texture at all, filter 4 must also only beep, making two beeps and no boxes in all.
    Doc().kernel3D->head->texture.reset();
    answer(4, dir() + "/e4b.bmp");
    run(&CMainFrame::OnExportPhoto);
    EXPECT_FALSE(fs::exists(dir() + "/e4b.bmp"));
    EXPECT_EQ(driver.Backend().EventsOf(brv::HeadlessBackend::Event::kBeep).size(), 2u);
    EXPECT_TRUE(boxes(driver.Backend()).empty());
}

// Logging in with the right password adds one "+" menu, and a second right login does not add
// another. A wrong login removes it, and a right one brings it back.
TEST_F(FileCommandsTest, TheExpertMenuIsBuiltOnceAndGoesWithAWrongPassword) {
    ASSERT_TRUE(start());
    auto login = [&](const char* password) {
        // The password goes into control 1069 of the modal login dialog before OK is clicked.
        driver.OnNextModal([this, password](HWND d) {
            ::SetWindowText(brv::HeadlessDriver::FindControl(d, 1069), password);
            driver.ClickControl(brv::HeadlessDriver::FindControl(d, IDOK));
        });
        driver.Run([&] { Frame().OnSuperMenu(); });
    };
    // Counts the "+" entries in the frame's top-level menu.
    auto plusMenus = [&] {
        int n = 0;
        for (const brv::MenuItemInfo& m : driver.MenuItems(FrameWnd()))
            if (m.text == "+") ++n;
        return n;
    };
    login("62917035");
    login("62917035");
    EXPECT_EQ(plusMenus(), 1);
    // Finds the position of "+" in the top-level menu, so its submenu can be listed by that index.
    int plus = -1, i = 0;
    for (const brv::MenuItemInfo& m : driver.MenuItems(FrameWnd())) {
        if (m.text == "+") plus = i;
        ++i;
    }
    std::string items;
    for (const brv::MenuItemInfo& m : driver.MenuItems(FrameWnd(), {plus}))
        items += m.text.empty() ? "-;" : m.text + ";";
    EXPECT_EQ(items,
              "1 View;2 View;4 View;-;Select;Draw;-;Head import;Head preparing;Head export;-;Open FAC;Save FAC;"
              "Save OBJ;Photo export;GIF;-;Start;Statistic;");
    login("wrong");
    EXPECT_EQ(plusMenus(), 0);
    login("62917035");
    EXPECT_EQ(plusMenus(), 1);
}

namespace {

// Returns a window's caption as a std::string.
std::string windowText(HWND w) {
    CString text;
    CWnd::FromHandle(w)->GetWindowText(text);
    return std::string(text.View());
}

}  // namespace

// Each dialog proposes the present document's name. A new photo names the project after the photo
// file. A successful save renames the project and the window title; a failed save renames nothing.
TEST_F(FileCommandsTest, DialogsProposeTheDocumentsName) {
    ASSERT_TRUE(start());
    driver.Run([&] { MakeProject(Doc(), svc::kStagePhoto, 121, 512); });
    const std::string p2 = dir() + "/p2.fac";
    driver.Run([&] { ASSERT_TRUE(Doc().SaveFACFile(p2.c_str(), "b", false)); });
    answer(1, p2);
    run(&CMainFrame::OnFileOpenFAC);
    ASSERT_EQ(Doc().projectName, CString((dir() + "/p2").c_str()));

    // A new photo makes a new project, named after the photo.
    std::ofstream(dir() + "/front101.bmp", std::ios::binary) << files::BmpBytes(filestest::FilesTest::picture(300, 200));
    answer(1, dir() + "/front101.bmp");
    driver.OnNextModal([this](HWND d) { driver.ClickControl(brv::HeadlessDriver::FindControl(d, IDOK)); });
    // Accepting the start page makes a new project from front101.bmp, replacing the opened p2.
    run(&CMainFrame::OnImportPic);
    ASSERT_EQ(Doc().stage, svc::kStagePhoto);
    struct Case {
        const char* what;
        void (CMainFrame::*command)();
        int filter;
        const char* proposed;
    } cases[] = {
        {"project save", &CMainFrame::OnFileSaveFAC, 1, "front101"},
        {"photo export", &CMainFrame::OnExportPhoto, 1, "front101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty path cancels at once; only the proposal is compared.
        answer(c.filter, "");
        run(c.command);
        EXPECT_EQ(proposed, c.proposed);
    }

    // Saved as: the window's title and the next proposal take the new name.
    const std::string saved = dir() + "/second_2.fac";
    answer(1, saved);
    run(&CMainFrame::OnFileSaveFAC);
    ASSERT_TRUE(fs::exists(saved));
    // The window title must begin with the full saved path.
    EXPECT_EQ(windowText(FrameWnd()).find(saved), 0u) << windowText(FrameWnd());
    answer(1, "");
    run(&CMainFrame::OnFileSaveFAC);
    EXPECT_EQ(proposed, "second");
    // A save that fails renames nothing.
    const std::string before = windowText(FrameWnd());
    // A folder that does not exist makes the save fail; the title and projectName stay those of
    // second_2.
    answer(1, dir() + "/no/such/folder/x.fac");
    run(&CMainFrame::OnFileSaveFAC);
    EXPECT_EQ(windowText(FrameWnd()), before);
    EXPECT_EQ(Doc().projectName, CString((dir() + "/second_2").c_str()));
}

// With projectName still "Untitled", the model page's export button (control 1122) proposes the
// document title. With a real projectName it proposes that name's last part without its extension.
// The page stays open after a Cancel.
TEST_F(FileCommandsTest, TheModelPagesExportProposesTheDocumentsName) {
    ASSERT_TRUE(start());
    driver.Run([&] {
        MakeProject(Doc(), svc::kStageModelled, 121, 16);
        Doc().projectName = "Untitled";
        Doc().SetTitle("front101");
        Frame().ShowModelPage();
    });
    HWND page = brv::HeadlessDriver::FindDialog(IDD_MODEL);
    ASSERT_NE(page, nullptr);
    answer(1, "");
    driver.ClickControl(brv::HeadlessDriver::FindControl(page, 1122));
    EXPECT_EQ(proposed, "front101");
    EXPECT_EQ(extension, "*.obj");
    // The project's own name once it has one.
    Doc().projectName = (dir() + "/anna.x").c_str();
    answer(1, "");
    driver.ClickControl(brv::HeadlessDriver::FindControl(page, 1122));
    EXPECT_EQ(proposed, "anna");
    EXPECT_NE(brv::HeadlessDriver::FindDialog(IDD_MODEL), nullptr);
}

TEST_F(FileCommandsTest, AProjectThatDoesNotReadNamesNothing) {
    const std::string missing = dir() + "/missing.fac";
    // The program is started with a project path that does not exist, passed after "--full".
    ASSERT_TRUE(Start({"--full", missing}));
    const CString name = Doc().projectName, unique = Doc().uniqueName, title = Doc().GetTitle();
    // Advancing the clock by 400 and pumping lets the start-up work run; by then the failed read
    // has shown its one box.
    driver.AdvanceClock(400);
    driver.Pump();
    EXPECT_EQ(boxes(driver.Backend()).size(), 1u);
    // The failed read leaves the project name, the unique name, the title and the empty stage as
    // they were.
    EXPECT_EQ(Doc().projectName, name);
    EXPECT_EQ(Doc().uniqueName, unique);
    EXPECT_EQ(Doc().GetTitle(), title);
    EXPECT_EQ(Doc().stage, svc::kStageEmpty);
}

// Three opens, cancelled or failing, each leave the model page open and the document byte-for-byte
// the same as the dumped copy.
TEST_F(FileCommandsTest, ACancelledOrFailedOpenKeepsTheModelPage) {
    ASSERT_TRUE(start());
    driver.Run([&] {
        MakeProject(Doc(), svc::kStageModelled, 121, 16);
        Frame().ShowModelPage();
    });
    ASSERT_NE(brv::HeadlessDriver::FindDialog(IDD_MODEL), nullptr);
    const std::string kept = DumpDocument(Doc());
    // The file begins like a project at stage 2500, but the rest of it cannot be read.
    std::ofstream(dir() + "/bad.fac") << "    3.530 2500 no project";
    std::ofstream(dir() + "/bad.obj") << "no head\n";
    struct Case {
        const char* what;
        std::string path;  // "" Cancel
        std::size_t boxes;
    } cases[] = {{"cancelled", "", 0}, {"a project that does not read", dir() + "/bad.fac", 1},
                 {"a head that does not read", dir() + "/bad.obj", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.Backend().Reset();
        // Filter 2 is used for both bad files; the reader is picked by extension, so the .fac file
        // still reaches the project reader.
        answer(c.path.empty() ? 1 : 2, c.path);
        run(&CMainFrame::OnFileOpenFAC);
        EXPECT_NE(brv::HeadlessDriver::FindDialog(IDD_MODEL), nullptr);
        EXPECT_NE(Frame().modelDialog, nullptr);
        EXPECT_EQ(DumpDocument(Doc()), kept);
        EXPECT_EQ(boxes(driver.Backend()).size(), c.boxes);
    }
}

// Ctrl+N and the menu's New both reset the project to kStageEmpty, make "Untitled" the proposed
// name, drop the old name from the window title, and close the model page.
TEST_F(FileCommandsTest, NewClosesTheStepPages) {
    ASSERT_TRUE(start());
    struct Case {
        const char* what;
        std::function<void()> command;
    } cases[] = {
        {"Ctrl+N", [this] { driver.Key('N', MK_CONTROL); }},
        {"File > New", [this] { ASSERT_TRUE(driver.ChooseMenu(FrameWnd(), ID_FILE_NEW)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.Run([&] {
            MakeProject(Doc(), svc::kStageModelled, 121, 16);
            Doc().projectName = (dir() + "/anna").c_str();
            Doc().SetTitle((dir() + "/anna.fac").c_str());
            Frame().ShowModelPage();
        });
        ASSERT_NE(brv::HeadlessDriver::FindDialog(IDD_MODEL), nullptr);
        // Pumping after the command lets any queued work of New finish before the checks.
        c.command();
        driver.Pump();
        EXPECT_EQ(Doc().stage, svc::kStageEmpty);
        EXPECT_EQ(Doc().ProposedName(), CString("Untitled"));
        EXPECT_EQ(windowText(FrameWnd()).find("anna"), std::string::npos) << windowText(FrameWnd());
        EXPECT_EQ(brv::HeadlessDriver::FindDialog(IDD_MODEL), nullptr);
        EXPECT_EQ(Frame().modelDialog, nullptr);
    }
}

// The age map and the sliders belong to the project they were made for: a
// project that replaces it (New, a project opened, a new photo) exports no
// bump map of the one before, in the head-import mode either.
TEST_F(FileCommandsTest, ANewProjectExportsNoBumpMapOfTheOneBefore) {
    ASSERT_TRUE(start());
    const std::string bump = dir() + "/bumpmap.bmp";
    // What a document just made holds.
    const std::string fresh = files::BmpBytes(CWinBmp());
    const CWinBmp old = filestest::FilesTest::picture(24, 20, 5);
    // Each round gives the project an old age map and non-default sliders, replaces it, checks
    // that the new project starts from defaults, then saves in head-import mode and checks any
    // bump map written.
    for (const Replacement& c : replacements()) {
        SCOPED_TRACE(c.what);
        driver.Run([&] { MakeProject(Doc(), svc::kStageModelled, 121, 16); });
        Doc().agePicture = old;
        Doc().ageSlider = 5;
        Doc().weightSlider = 1;
        // The replacement must reset the age map to a new document's, age to 0 and weight to 3.
        c.replace();
        EXPECT_TRUE(files::BmpBytes(Doc().agePicture) == fresh);
        // The model page of the new project starts young and of middle weight.
        EXPECT_EQ(Doc().ageSlider, 0);
        EXPECT_EQ(Doc().weightSlider, 3);
        // The new project's head saved in the head-import mode.
        driver.Run([&] { MakeProject(Doc(), svc::kStageModelled, 121, 16); });
        App().objHeadImported = 1;
        answer(1, dir() + "/head.obj");
        run(&CMainFrame::OnFileSaveFAC);
        App().objHeadImported = 0;
        EXPECT_TRUE(fs::exists(dir() + "/head.bmp"));
        if (fs::exists(bump)) {
            EXPECT_TRUE(testsupport::fileBytes(bump) == fresh) << "the bump map of the project before";
        }
        // Removed so the next round judges only its own export.
        fs::remove(bump);
    }
    // A head imported instead of a photo starts the head-import mode on a
    // project of its own: its export writes no bump map of the one before.
    driver.Run([&] { MakeProject(Doc(), svc::kStageModelled, 121, 16); });
    Doc().agePicture = old;
    std::ofstream(dir() + "/fig.obj") << kFigure;
    answer(1, "");
    answer(1, dir() + "/fig.obj");
    run(&CMainFrame::OnImportPic);
    ASSERT_EQ(App().objHeadImported, 1);
    answer(1, dir() + "/head.obj");
    run(&CMainFrame::OnFileSaveFAC);
    EXPECT_TRUE(fs::exists(dir() + "/head.obj"));
    if (fs::exists(bump)) {
        EXPECT_TRUE(testsupport::fileBytes(bump) != files::BmpBytes(old)) << "the bump map of the project before";
    }
}

// The model page leaves its age map waiting for idle time; closed, it makes
// the map for a project that stays, but not for one that is being replaced
// (the map would be thrown away at once).
TEST_F(FileCommandsTest, AClosedModelPageMakesItsAgeMapOnlyForAProjectThatStays) {
    // Closing the model page by moving to another step builds the waiting age map exactly once.
    // Closing it through a replacement builds none, and leaves a new document's age picture.
    ASSERT_TRUE(start());
    struct Case {
        const char* what;
        bool stays;
        std::function<void()> close;
    };
    // Hiding the modeless dialogs leaves the project in place, so its map must be built.
    std::vector<Case> cases{{"another step", true, [&] { driver.Run([&] { Frame().HideModelessDialogs(); }); }}};
    // The replacement lambdas are moved into the case list, each expecting no map to be built.
    for (Replacement& r : replacements()) cases.push_back({r.what, false, std::move(r.replace)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.Run([&] {
            MakeProject(Doc(), svc::kStageModelled, 121, 16);
            Frame().ShowModelPage();
        });
        ASSERT_NE(Frame().modelDialog, nullptr);
        // The model page must have left its age map waiting, or the count below would prove
        // nothing.
        ASSERT_TRUE(Frame().modelDialog->core().AgeMapWaiting());
        // Zeroed just before closing, so the age map count covers only the close.
        resetBuildTally();
        c.close();
        EXPECT_EQ(brv::HeadlessDriver::FindDialog(IDD_MODEL), nullptr);
        EXPECT_EQ(buildTally().ageMaps, c.stays ? 1 : 0);
        // A replaced project's map is a new document's.
        EXPECT_EQ(files::BmpBytes(Doc().agePicture) == files::BmpBytes(CWinBmp()), !c.stays);
    }
}
