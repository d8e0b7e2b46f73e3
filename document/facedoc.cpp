/*
 * The face document: it owns the 2D kernel (the photo and its marks) and the 3D kernel (the
 * template head), points actdoc and the service's document at itself, and moves the views through
 * the empty, photo and perspective stages. LoadPicFile passes the photo to the 2D kernel. It then
 * either restores the open project, starts a new one with a fresh unique name and template head,
 * or resets everything through FreeMemoryForNewFAC. Template heads come from TEMPLATE resources,
 * or for id 100 from the snapshot file SaveTHEResource writes. Every installed head clears view
 * settings and ends in showNewHead. CameraView pairs the head's feature points with the photo's
 * marks, searches a camera and hands it to the overlay, then to the 3D view.
 */
#include "document/facedoc.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "document/head_files.h"
#include "document/project_file.h"
#include "document/tempfolders.h"
#include "fitting/camera_search.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "foundation/files.h"
#include "foundation/random.h"
#include "foundation/path_parts.h"
#include "foundation/paths.h"
#include "framework/resources.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "model/morph.h"

// The document constructed last. The destructor clears it only while it still names that document,
// so an earlier document's destruction leaves a later one's pointer in place.
CFaceDoc* actdoc = nullptr;

IMPLEMENT_DYNCREATE(CFaceDoc, CDocument)

namespace {

// True only when IsFileExist reports a positive value for the POSIX form of the path.
bool readable(const std::string& posixPath) { return fnd::IsFileExist(posixPath.c_str()) > 0; }

// The centre of the candidate cameras of the camera step.
const vector3<double> kCameraSearchCentre(0, 0, 0);

}  // namespace

CFaceDoc::CFaceDoc()
    : photoNumber(state().photoNumber), templateId(state().templateId), textureSize(state().textureSize) {
    // A random name for now; a photo taken later replaces it with a new random string, an
    // underscore and the photo's base name.
    uniqueName = fnd::randstring();
    stage = svc::kStageEmpty;
    photoNumber = 0;
    refineMode = 0;
    templateId = 101;
    textureSize = 512;
    // Registered before the kernels are built, and each kernel is given this document.
    actdoc = this;
    svc::setDocument(this);
    kernel2D = new CKernel2D(this);
    kernel3D = new CKernel3D(this);
}

// The kernels go in reverse order of construction; the global pointers are reset only if they
// still name this document.
CFaceDoc::~CFaceDoc() {
    delete kernel3D;
    delete kernel2D;
    if (actdoc == this) actdoc = nullptr;
    if (svc::detail::document == this) svc::setDocument(nullptr);
}

svc::MainFrame* CFaceDoc::Frame() const {
    // The first view whose parent frame is a MainFrame wins; otherwise the main window is tried,
    // and null results when that is no MainFrame either.
    for (CView* v : m_viewList)
        if (auto* f = dynamic_cast<svc::MainFrame*>(v->GetParentFrame())) return f;
    return dynamic_cast<svc::MainFrame*>(AfxGetMainWnd());
}

// ---------------------------------------------------------------- views

svc::FaceView* CFaceDoc::GetView(const char* name) {
    // Linear search by ViewName, returning the first match or null, so callers test each result.
    POSITION pos = GetFirstViewPosition();
    while (pos) {
        auto* v = dynamic_cast<svc::FaceView*>(GetNextView(pos));
        if (v && v->ViewName() == std::string_view(name)) return v;
    }
    return nullptr;
}

void CFaceDoc::UpdateAllViews(svc::FaceView* sender, svc::Change change) {
    // This change reaches no view: it only asks the main frame for two panes, and does nothing
    // without one.
    if (change == svc::Change::kTwoPanesWanted) {
        if (svc::MainFrame* frame = svc::mainFrame()) frame->OnViews2();
        return;
    }
    // The views in one order whatever order the splitter made them in: the
    // photo views, the 3D view, the overlay.
    static constexpr std::string_view kOrder[] = {"ViewOrigPhoto", "ViewOrig2D", "ViewEdit3D", "ViewEdit2D3D"};
    // A name not in kOrder ranks 4, past the listed ones, and stable_sort keeps such views in
    // splitter order. For example, ViewEdit3D ranks 2 and is told before ViewEdit2D3D.
    auto rank = [](const svc::FaceView* v) {
        return std::find(std::begin(kOrder), std::end(kOrder), v->ViewName()) - std::begin(kOrder);
    };
    // The sender is left out, so the view that made the change is not told of it again.
    std::vector<svc::FaceView*> told;
    POSITION pos = GetFirstViewPosition();
    while (pos)
        if (auto* v = dynamic_cast<svc::FaceView*>(GetNextView(pos)); v && v != sender) told.push_back(v);
    std::stable_sort(told.begin(), told.end(), [&](auto* a, auto* b) { return rank(a) < rank(b); });
    for (svc::FaceView* v : told) v->OnUpdate(sender, change);
}

void CFaceDoc::SetTitle(const std::string& title) { SetTitle(title.c_str()); }
void CFaceDoc::SetTitle(LPCSTR title) { CDocument::SetTitle(title); }

CString CFaceDoc::ProposedName() const {
    std::string name(projectName.View());
    // The title stands in when the project name is empty or still "Untitled"; only the base of the
    // path is kept, and an empty base gives "Untitled".
    if (name.empty() || name == "Untitled") name = std::string(GetTitle().View());
    name = fnd::SplitPath(name).base;
    return name.empty() ? CString("Untitled") : CString(name.c_str());
}

bool CFaceDoc::HasDrawnLines() const {
    const head2* marks = kernel2D ? kernel2D->head : nullptr;
    if (!marks) return false;
    // Walks both line lists through first and nextOf until -1; one line whose n is not 2 makes the
    // answer true.
    for (const auto* lines : {&marks->photoLines, &marks->overlayLines})
        for (int l = lines->first(); l != -1; l = lines->nextOf(l))
            if ((*lines)[l].n != 2) return true;
    return false;
}

// ---------------------------------------------------------------- photo

int CFaceDoc::LoadPicFile(CString path) {
    CWaitCursor wait;
    svc::MainFrame* frame = Frame();
    CString title = GetTitle();
    // The photo view is brought forward in a single pane before the kernel reads the file.
    if (frame) {
        frame->ActivateView(GetViewOrig2D());
        frame->OnViews1();
    }
    for (svc::FaceView* v : {GetViewOrigPhoto(), GetViewOrig2D()})
        if (v) v->ClearAllViewSettings();
    if (photoNumber < 1) SetTitle("Untitled");
    // Held so a failed load can restore it and so a new project can be told from a photo added to
    // one.
    const int keptPhotoNumber = photoNumber;
    int taken = kernel2D->LoadPicFile(path);
    // A file that fails to decode, or a cancelled start page, restores the photo number as its
    // absolute value and the title, refits the photo views and cancels any refinement. Every path
    // returns 1.
    if (!taken && (kernel2D->decodeFailed || kernel2D->abandoned)) {
        // A file that is no picture, or a start page left by Cancel, leaves
        // the open project as it was.
        photoNumber = std::abs(int(keptPhotoNumber));
        SetTitle(title);
        for (svc::FaceView* v : {GetViewOrigPhoto(), GetViewOrig2D()})
            if (v) v->FitInView();
        if (frame) frame->CancelRefinement();
        return 1;
    }
    // Set before the outcome is known; the branch where nothing was taken and nothing failed turns
    // it back to empty.
    stage = svc::kStagePhoto;
    for (svc::FaceView* v : {GetViewOrigPhoto(), GetViewOrig2D()})
        if (v) v->FitInView();
    if (taken) {
        uniqueName = fnd::randstring();
        uniqueName += "_";
        uniqueName += fnd::SplitPath(path.View()).base.c_str();
        // A new project: its name is the photo's (the title), not the one
        // of the project opened before.
        if (keptPhotoNumber < 1) {
            projectName = "Untitled";
            ForgetProjectExtras();
        }
        // A positive number keeps the present head and only reinitialises and refits the overlay;
        // zero loads the template head templateId with the overlay cleared.
        photoNumber = std::abs(photoNumber);
        if (photoNumber > 0) {
            if (svc::FaceView* v = GetViewEdit2D3D()) {
                if (auto* overlay = dynamic_cast<svc::ViewEdit2D3D*>(v)) overlay->InitializeModelForOpenGL();
                v->FitInView();
            }
        } else {
            LoadTHEResource(templateId, true);
        }
        if (frame) frame->OnPhotoMode();
    } else {
        // Nothing taken and no failure reported: the whole project is dropped.
        FreeMemoryForNewFAC();
        stage = svc::kStageEmpty;
        SetTitle("Untitled");
        for (svc::FaceView* v : {GetViewOrigPhoto(), GetViewOrig2D(), GetViewEdit3D(), GetViewEdit2D3D()})
            if (v) v->Redraw();
    }
    return 1;
}

// ---------------------------------------------------------------- template head

CString CFaceDoc::SnapshotPath() const {
    CString path;
    // With %03d and 100 the name is Tempmen100.the in the temp folder, the file that
    // SaveTHEResource writes and LoadTHEResource reads for id 100.
    path.Format("%sTempmen%03d.the", files::TempFolder().c_str(), 100);
    return path;
}

CString CFaceDoc::KeptStatePath() {
    CString path;
    path.Format("%s%s_%c.tmp", files::TempFolder().c_str(), "$23", '4');
    return path;
}

// Reloads the present template and clears the overlay's settings.
int CFaceDoc::LoadTHEResource() { return LoadTHEResource(unsigned(templateId), true); }

int CFaceDoc::LoadTHEResource(unsigned id, bool clearOverlay) {
    const int kept = templateId;
    // In the picture editor every request becomes 121 unless the held template is already 122, in
    // which case the asked id is kept.
    if (svc::app().state().pictureEditor && templateId != 122) {
        templateId = 121;
        id = 121;
    }
    std::span<const unsigned char> bytes = brv::ResourceBytes("TEMPLATE", id);
    std::string snapshot;
    // A missing resource 100 falls back to the snapshot. When that file is unreadable or empty,
    // the fallback resources below are tried.
    if (!bytes.data() && id == 100) {
        // The prepared head of this run is the snapshot: it is read again,
        // as a file from outside.
        std::string path = brv::PosixPath(SnapshotPath().View());
        std::string reason;
        if (readable(path) && files::ReadWholeFile(path, snapshot, reason) && !snapshot.empty()) {
            files::HeadRead read;
            if (!files::ParseTHE(snapshot, read, reason)) {
                // The head would keep only part of it: the present one stays.
                stage = svc::kStageEmpty;
                return 1;
            }
            CWaitCursor wait;
            svc::FaceView* overlay = GetViewEdit2D3D();
            svc::FaceView* view3D = GetViewEdit3D();
            // Only the overlay depends on clearOverlay; the 3D view's settings are always cleared
            // before the new head goes in.
            if (clearOverlay && overlay) overlay->ClearAllViewSettings();
            if (view3D) view3D->ClearAllViewSettings();
            files::InstallHead(*kernel3D, std::move(read.head));
            if (read.tablesRead) tables_ = std::move(read.tables);
            carried.NewHead();
            showNewHead();
            return 1;
        }
    }
    int readId = int(id);
    if (!bytes.data()) {
        // Tries 1, then 101. templateId follows each try, so if both are missing it holds 101
        // until the restore below.
        for (unsigned fallback : {1u, 101u}) {
            templateId = readId = int(fallback);
            bytes = brv::ResourceBytes("TEMPLATE", fallback);
            if (bytes.data()) break;
        }
    }
    if (!bytes.data()) {
        templateId = kept;
        CString text;
        text.Format("Template head %d is missing.", int(id));
        MessageBox(nullptr, text, "Error", MB_OK);
        return 1;
    }
    CWaitCursor wait;
    // A built-in head is part of the program: read once, with no check
    // before. Should it not read, the present head stays.
    svc::FaceTables tables;
    std::unique_ptr<head3> head;
    {
        // The morphs are those of the head read, whatever id the document
        // holds (a figure's head is read by its own number).
        ReadingMorphs morphs;
        // templateId reads as the id actually read only while the bytes are parsed; afterwards it
        // returns to what it held, a fallback id included.
        const int held = templateId;
        templateId = readId;
        head = files::ReadTemplateBytes(bytes, tables);
        templateId = held;
    }
    // A head that does not read leaves the installed head and tables untouched; only the stage
    // drops to empty.
    if (!head) {
        stage = svc::kStageEmpty;
        return 1;
    }
    svc::FaceView* overlay = GetViewEdit2D3D();
    svc::FaceView* view3D = GetViewEdit3D();
    if (clearOverlay && overlay) overlay->ClearAllViewSettings();
    if (view3D) view3D->ClearAllViewSettings();
    files::InstallHead(*kernel3D, std::move(head));
    tables_ = std::move(tables);
    carried.NewHead();
    showNewHead();
    return 1;
}

void CFaceDoc::showNewHead() {
    svc::FaceView* overlay = GetViewEdit2D3D();
    svc::FaceView* view3D = GetViewEdit3D();
    if (auto* v = dynamic_cast<svc::ViewEdit3D*>(view3D)) {
        // A new head is shown lit, and its octree is built in idle time or at first use rather
        // than here.
        v->displayMode = svc::ViewEdit3D::kLit;
        // Nothing picks on a new head before the user acts: its octree
        // fills in the idle time (or at its first use).
        v->InitializeModelOctreeAtUse();
    }
    if (view3D) view3D->FitInView();
    if (auto* v = dynamic_cast<svc::ViewEdit2D3D*>(overlay)) v->InitializeModelForOpenGL();
    if (overlay) overlay->FitInView();
}

int CFaceDoc::SaveTHEResource() {
    CWaitCursor wait;
    std::string reason;
    // Writes the head and tables to the snapshot path. The reason is not looked at, and the result
    // is 1 whatever happened.
    files::SaveTHEFile(std::string(SnapshotPath().View()), *kernel3D->head, &tables_, "t", reason);
    return 1;
}

// ---------------------------------------------------------------- reset

void CFaceDoc::FreeMemoryForNewFAC() {
    head3& h = *kernel3D->head;
    // Both textures are released before the kernels reset, then carried state and project extras
    // are cleared.
    h.texture.reset();
    h.reducedTexture.reset();
    kernel2D->FreeFileBytes();
    kernel2D->FreeStash();
    kernel2D->Reset();
    kernel3D->Reset();
    carried.NewHead();
    ForgetProjectExtras();
    stage = svc::kStageEmpty;
    if (auto* v = dynamic_cast<svc::ViewEdit3D*>(GetViewEdit3D())) v->InitializeModelForOpenGL();
    if (auto* v = dynamic_cast<svc::ViewEdit2D3D*>(GetViewEdit2D3D())) v->InitializeModelForOpenGL();
    // Views are notified with no sender, so all of them hear it, before the names return to
    // "Untitled" and view settings are cleared.
    UpdateAllViews(nullptr);
    headName = "Untitled";
    projectName = "Untitled";
    headExtension = "";
    for (svc::FaceView* v : {GetViewOrigPhoto(), GetViewOrig2D(), GetViewEdit3D(), GetViewEdit2D3D()})
        if (v) v->ClearAllViewSettings();
    if (svc::MainFrame* frame = Frame()) {
        frame->ActivateView(GetViewOrig2D());
        frame->OnViews1();
    }
}

void CFaceDoc::ForgetProjectExtras() {
    // The map of a document just made (the export writes it as the bump map).
    agePicture = CWinBmp();
    ageSlider = 0;
    weightSlider = morph::kModelMiddle;
}

void CFaceDoc::BrivantaType(char* code) {
    files::TypeCodeInputs in;
    in.photoNumber = photoNumber;
    in.firstRecord = kernel2D->StashFree();
    std::string t = files::BrivantaType(in, kernel2D->FileBytes());
    // Fills exactly 8 bytes of code: the first 8 characters of the result, with zeros after a
    // shorter one.
    for (size_t i = 0; i < 8; ++i) code[i] = i < t.size() ? t[i] : '\0';
}

// ---------------------------------------------------------------- camera

void CFaceDoc::CameraView() {
    CWaitCursor wait;
    svc::FaceView* overlay = GetViewEdit2D3D();
    svc::FaceView* view3D = GetViewEdit3D();
    head3& h = *kernel3D->head;
    head2& marks = *kernel2D->head;
    const int w = kernel2D->photo.GetWidth(), ht = kernel2D->photo.GetHeight();
    // The search is reset and told the photo size before any pair is added.
    resetCameraSearch();
    camera_photo_size(w, ht);
    long n = 0;
    CString code, mirror;
    double weight = 0;
    const int group = std::abs(int(photoNumber));
    // Reads rows until GetFeaturePointInfo returns false. Rows that fail GoodInfoCode for the
    // absolute photo number, or whose code has no point on the head, are skipped.
    for (int row = 0; GetFeaturePointInfo(row, &code, &mirror, &weight); ++row) {
        if (!GoodInfoCode(group, code)) continue;
        Index<featurepoint3> f = h.getFeaturepoint(code, true);
        if (f == -1) continue;
        vector2<double> p(0, 0);
        bool present = false;
        // The photo mark is matched by name. Without one, the pair still goes in at (0,0) with
        // present false.
        for (int k = marks.photoPoints.first(); k != -1; k = marks.photoPoints.nextOf(k))
            if (std::string_view(marks.photoPoints[k].name()) == code.View()) {
                p = marks.photoPoints[k].position;
                present = true;
                break;
            }
        // For a code with '@' at index 1 or later, the head point is the one named by the code
        // minus its last 3 characters; a 6-character code uses its first 3.
        if (code.Find('@', 1) >= 1) {
            // The point of the code without its last three characters; a
            // row whose point is missing makes no pair.
            f = h.getFeaturepoint(code.Left(code.GetLength() - 3), true);
            if (f == -1) continue;
        }
        const featurepoint3& fp = h.featurepoints[f];
        // n counts the pairs given and indexes each one; the mirror flag is true when the point is
        // its own mirror.
        adatok_beallitasa(n++, p, present, fp.point(), fp.weight, fp.mirror == f);
    }
    const int stageBefore = stage;
    stage = svc::kStagePerspective;
    kozeppont(kCameraSearchCentre.x, kCameraSearchCentre.y, kCameraSearchCentre.z);
    generation_possible_camera_models();
    CameraFound found;
    const bool searched = ponttavolsag_optimalizalas(n, &found);
    // A failed search returns with the stage restored only when there is no positive photo number
    // and the template is not 100; otherwise it goes on with a reset pose.
    if (!searched && photoNumber <= 0 && templateId != 100) {
        // No camera fits the marks of the photo: the perspective is not
        // found, and the views keep what they showed. The caller tells the
        // user. (A refinement's view of the head goes on to the pose page,
        // where the user places the head by hand; so does a prepared head of
        // its own, on the three points placed on it.)
        stage = stageBefore;
        return;
    }
    stage = svc::kStagePerspective;
    if (overlay) overlay->ResetPose();
    if (view3D) view3D->ResetPose();
    ProjectionCore* camera = overlay ? overlay->Camera() : nullptr;
    // The found camera is applied only after a successful search; otherwise the overlay keeps the
    // pose from ResetPose, fitted with zero offsets.
    if (searched && camera) camera->setCamera(found.eye, found.center, found.up, found.openingAngle);
    svc::MainFrame* frame = Frame();
    const bool option = state().startPageChoice;
    if (photoNumber <= 0 && option && frame) frame->OnViews2();
    if (auto* v = dynamic_cast<svc::ViewEdit3D*>(view3D)) v->InitializeModelForOpenGL();
    if (view3D) view3D->Redraw();
    if (overlay) {
        overlay->FitToPhoto(w, ht, searched ? found.tx : 0.0, searched ? found.ty : 0.0);
        if (auto* v = dynamic_cast<svc::ViewEdit2D3D*>(overlay)) v->InitializeModelForOpenGL();
    }
    if (frame) {
        if (photoNumber > 0 || option) frame->OnViews2();
        frame->OnViews1();
    }
    // Runs after the overlay's camera is set and fitted, so the 3D view takes the camera just
    // found.
    ShareCameraWith3DView(true);
    if (overlay) overlay->Redraw();
}

void CFaceDoc::PrepareCameraView() {
    // The same centre CameraView uses, so the prepared candidates are those the search uses.
    prepareCameraCandidates(kCameraSearchCentre.x, kCameraSearchCentre.y, kCameraSearchCentre.z);
}

void CFaceDoc::ShareCameraWith3DView(bool camera) {
    svc::FaceView* overlay = GetViewEdit2D3D();
    auto* view3D = GetViewEdit3D<svc::ViewEdit3D>();
    // Does nothing unless the overlay has a camera and the 3D view is a ViewEdit3D; the flag is
    // passed on to TakeCamera.
    if (ProjectionCore* found = overlay ? overlay->Camera() : nullptr; found && view3D)
        view3D->TakeCamera(*found, camera);
}
