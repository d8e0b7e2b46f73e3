// The frame's side of the three-step work flow: the step codes the pages
// send, the step commands, the model build, the automatic lines and the two
// refinement commands.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/faceapp.h"
#include "document/facedoc.h"
#include "app/mainframe.h"
#include "dialogs/dlgage.h"
#include "dialogs/dlgcrop.h"
#include "dialogs/dlgfeatures2.h"
#include "dialogs/dlgfeatures3.h"
#include "dialogs/dlgheadfeatures.h"
#include "dialogs/dlglasersize.h"
#include "dialogs/dlgprogress.h"
#include "document/ids.h"
#include "document/tempfolders.h"
#include "fitting/camera_search.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "fitting/marks.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "model/topology.h"
#include "views/faceview.h"
#include "views/viewedit2d3d.h"
#include "views/viewedit3d.h"
#include "views/vieworig2d.h"

namespace {

// The camera search found no camera for the marks on the photo.
const char* const kNoPerspective = "No perspective fits the points on the photo.";

// Gives 0 when no application object exists, so callers take the plain flow.
int proMode() {
    CFaceApp* a = FaceApp();
    return a ? a->proMode : 0;
}

// Gives -1 when the size can't be read, so both a missing file and an empty one fail a "> 0" test.
long long fileSize(const std::string& posix) {
    std::error_code error;
    const auto n = std::filesystem::file_size(posix, error);
    return error ? -1 : static_cast<long long>(n);
}

// Null without an application; every LongStep call then does nothing.
CDlgProgress* progressWindow() {
    CFaceApp* a = FaceApp();
    return a ? a->progressDialog : nullptr;
}

// A step command's long part: the wait cursor and the shared progress
// window, both gone on every way out of the command.
class LongStep {
public:
    LongStep() = default;
    // Closes the progress window on every path out, even after an explicit Close. Ends the wait
    // cursor only if Wait began one.
    ~LongStep() {
        Close();
        if (waiting_) EndWaitCursor();
    }
    LongStep(const LongStep&) = delete;
    LongStep& operator=(const LongStep&) = delete;
    // Opens the bar with the range 0..high through the svc::Progress base. Model calls this twice
    // with different ranges and captions.
    void Open(int high, const char* caption) {
        if (CDlgProgress* p = progressWindow()) static_cast<svc::Progress*>(p)->Open(0, high, caption, false);
    }
    void Step(int label) {
        if (CDlgProgress* p = progressWindow()) p->Step(label);
    }
    void Close() {
        if (CDlgProgress* p = progressWindow()) p->Close();
    }
    // Calling Wait again begins no second wait cursor, so the single EndWaitCursor in the
    // destructor stays balanced.
    void Wait() {
        if (waiting_) return;
        BeginWaitCursor();
        waiting_ = true;
    }

private:
    // Set only by Wait; tells the destructor whether a wait cursor is pending.
    bool waiting_ = false;
};

template <class Page>
bool isOpen(Page* page) {
    return page && page->m_hWnd && ::IsWindow(page->m_hWnd);
}

// Sets the marks flag on each existing view among the photo, 2D photo, 3D and overlay views. With
// redrawNow the views repaint at once through RDW_UPDATENOW; otherwise they are only invalidated
// and repaint with the next paint message.
void showMarks(CFaceDoc* doc, bool on, bool redrawNow) {
    for (CFaceView* v : {doc->GetViewOrigPhoto<CFaceView>(), doc->GetViewOrig2D<CFaceView>(),
                         doc->GetViewEdit3D<CFaceView>(), doc->GetViewEdit2D3D<CFaceView>()})
        if (v) {
            v->featureDisplay = on;
            if (v->m_hWnd) {
                if (redrawNow)
                    v->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
                else
                    v->Invalidate();
            }
        }
}

CViewEdit3D* view3D(CFaceDoc* doc) { return doc->GetViewEdit3D<CViewEdit3D>(); }
CViewEdit2D3D* overlayView(CFaceDoc* doc) { return doc->GetViewEdit2D3D<CViewEdit2D3D>(); }

}  // namespace

template <class Page>
bool CMainFrame::closeOpenPage(Page*& page) {
    if (!isOpen(page)) return false;
    CWnd* p = page;
    page = nullptr;
    destroyPage(p);
    return true;
}

// Closes the tool dialogs and each step page. Step commands call this first, so their following
// togglePage opens a page rather than closing one.
void CMainFrame::HideModelessDialogs() {
    HideToolDialogs();
    closeOpenPage(curveDialog);
    closeOpenPage(pointDialog);
    closeOpenPage(headPrepDialog);
    closeOpenPage(modelDialog);
    closeOpenPage(ageDialog);
}

void CMainFrame::HidePagesOfReplacedProject() {
    // Age maps waiting in CDlgLaserSize are dropped together with the old project's pages.
    CDlgLaserSize::DropWaitingAgeMaps();
    HideModelessDialogs();
}

template <class Page, class Make>
void CMainFrame::togglePage(Page*& page, Make make, UINT layoutId) {
    if (!page) page = make();
    if (closeOpenPage(page)) return;
    page->Create(layoutId, this);
    if (isOpen(page)) page->ShowWindow(SW_SHOW);
}

CMainFrame::StepPages CMainFrame::OpenStepPages() const {
    // A closed page records 0, so RestoreStepPages can tell which pages to reopen and with what
    // layout.
    auto layout = [](auto* page) -> UINT { return isOpen(page) ? page->m_nIDTemplate : 0u; };
    StepPages p;
    p.point = layout(pointDialog);
    p.curve = layout(curveDialog);
    p.model = layout(modelDialog);
    p.age = layout(ageDialog);
    return p;
}

void CMainFrame::RestoreStepPages(const StepPages& p) {
    // Only pages that were recorded open and are now closed are reopened, because togglePage would
    // close an open page. The model page's layout is chosen again by ShowModelPage rather than
    // taken from the record.
    if (p.model && !isOpen(modelDialog)) ShowModelPage();
    if (p.curve && !isOpen(curveDialog))
        togglePage(curveDialog, [] { return new CDlgFeatures3(UINT(IDD_FEATURES3)); }, p.curve);
    if (p.point && !isOpen(pointDialog))
        togglePage(pointDialog, [] { return new CDlgFeatures2(UINT(IDD_FEATURES2)); }, p.point);
    if (p.age && !isOpen(ageDialog)) togglePage(ageDialog, [] { return new CDlgAge(UINT(IDD_AGE)); }, p.age);
}

// ---------------------------------------------------------------- step codes

void CMainFrame::NextFunction(int code, int) {
    // Codes without a case keep ID_DUMMY and still post it; the four "done" codes return without
    // posting anything.
    UINT id = ID_DUMMY;
    switch (code) {
        case svc::kStepAskQuit:
            // Yes frees the document and ends the program; No falls back to the start command.
            if (MessageBox("Do you really want to close this program?", "Warning", MB_YESNO) == IDYES) {
                if (CFaceDoc* doc = GetDoc()) doc->FreeMemoryForNewFAC();
                svc::app().EndProgram(0);
                return;
            }
            id = ID_START_WORK;
            break;
        case svc::kStepStart:
        case svc::kStepStart2: id = ID_START_WORK; break;
        case svc::kStepNewPhoto:
        case svc::kStepNewPhoto2: id = ID_IMPORT_PIC; break;
        case svc::kStepCamera:
        case svc::kStepCamera2: id = ID_CAMERA_MODE; break;
        case svc::kStepBackToCrop: id = ID_BACK_PICTURE; break;
        case svc::kStepModel: id = ID_MEDAL_MODE; break;
        case svc::kStepPoints: id = ID_PHOTO_MODE; break;
        case svc::kStepProperties: id = ID_PROPERTIES; break;
        case svc::kStepNone:
        case svc::kStepPhotoImported:
        case svc::kStepProjectOpened:
        case svc::kStepRecentOpened: return;
        case svc::kStepOpenProject: id = ID_FILE_OPEN_FAC; break;
        case svc::kStepPastePicture: id = ID_PASTE_PICTURE; break;
        case svc::kStepScan: id = ID_SCAN; break;
        case svc::kStepRefineNewPhoto: id = ID_PICT_FROM_OTHER; break;
        case svc::kStepRefinePresentView: id = ID_PICT_FROM_TEMP; break;
        default: break;
    }
    // Posted: the page that asks has closed itself and its handler (or the
    // modal loop of the start page) must end before the next step starts.
    if (m_hWnd)
        PostMessage(WM_COMMAND, id, 0);
}

// ---------------------------------------------------------------- steps

void CMainFrame::OnStartWork() {
    // In the picture editor, starting over ends the program; otherwise only the pages close.
    HideModelessDialogs();
    if (svc::app().state().pictureEditor) {
        if (CFaceDoc* doc = GetDoc()) doc->FreeMemoryForNewFAC();
        svc::app().EndProgram(0);
    }
}

void CMainFrame::OnPhotoMode() {
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    // Repeating the step while the point page is open at the photo stage returns before anything
    // is reloaded.
    if (!projectLoaded && doc->stage <= svc::kStagePhoto && isOpen(pointDialog)) return;
    if (svc::app().state().pictureEditor) doc->templateId = 121;
    // Only while no refinement photo is in use (photoNumber 0 or below) are the original photo and
    // the template loaded again.
    if (doc->photoNumber <= 0) {
        doc->kernel2D->LoadOrigPhoto();
        doc->LoadTHEResource(unsigned(doc->templateId), false);
    }
    closeOpenPage(curveDialog);
    doc->stage = svc::kStagePhoto;
    // The point page picks nothing on the head before the user acts.
    if (CViewEdit3D* v = view3D(doc)) v->InitializeModelOctreeAtUse();
    ActivateView(doc->GetViewOrig2D<CFaceView>());
    // Outside refinement, template 100 gets the 2A layout and the others the single-view layout.
    // While refining, the overlay view is made active and fitted after the layout changes.
    if (!refining) {
        if (doc->templateId == 100) {
            ChangeViews(false);
            OnViews2A();
        } else {
            OnViews1();
        }
    } else {
        ActivateView(doc->GetViewEdit2D3D<CFaceView>());
        OnViews2B();
        OnViews1();
        if (CViewEdit2D3D* o = overlayView(doc)) o->FitInView2();
    }
    FeatureToolPhoto();
}

void CMainFrame::FeatureToolPhoto() {
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    HideModelessDialogs();
    CFaceApp* faceApp = FaceApp();
    const svc::AppState& app = svc::app().state();
    // The exchange-file handling runs only while the first photo is in use.
    if (doc->photoNumber == 0) {
        const std::string exchange = fnd::daz3dfile(app.programFolder, app.dazMode);
        if (app.dazMode && faceApp) {
            const std::string posix = brv::PosixPath(exchange);
            // With the figure "Other", a non-empty exchange file becomes template 100 and its head
            // is saved as the template resource; M3 and V4 only select templates 101 and 102.
            if (faceApp->dazFigure == "Other" && fileSize(posix) > 0) {
                doc->templateId = 100;
                doc->LoadXXXFile(CString(exchange.c_str()), true);
                doc->SaveTHEResource();
                ActivateView(doc->GetViewOrig2D<CFaceView>());
                ChangeViews(false);
                OnViews2A();
            } else if (faceApp->dazFigure == "M3") {
                doc->LoadTHEResource(101, true);
            } else if (faceApp->dazFigure == "V4") {
                doc->LoadTHEResource(102, true);
            }
        }
        // The side files of the exchange file belong to a run that is over.
        if (exchange.size() > 3)
            for (const char* ext : {"bmp", "dsx"}) {
                const std::string side = exchange.substr(0, exchange.size() - 3) + ext;
                std::remove(brv::PosixPath(side).c_str());
            }
    }
    // If toolChangeAllowed refuses, the pages are already hidden and no page opens.
    if (!toolChangeAllowed()) return;
    // The first match wins: template 100 outside refinement, then the picture editor, then
    // refinement; otherwise IDD_FEATURES2 stays.
    UINT layoutId = IDD_FEATURES2;
    if (doc->templateId == 100 && !refining)
        layoutId = IDD_FEATURES4;
    else if (app.pictureEditor)
        layoutId = IDD_FEATURES2PS;
    else if (refining)
        layoutId = IDD_FEATURES2B;
    togglePage(pointDialog, [] { return new CDlgFeatures2(UINT(IDD_FEATURES2)); }, layoutId);
}

void CMainFrame::FeatureToolPhotoEx() {
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    HideModelessDialogs();
    if (!toolChangeAllowed()) return;
    togglePage(curveDialog, [] { return new CDlgFeatures3(UINT(IDD_FEATURES3)); }, IDD_FEATURES3);
}

void CMainFrame::OnCameraMode() {
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    // LongStep closes the progress window and ends the wait cursor on each of the early returns
    // below.
    LongStep step;
    step.Open(10, "Searching perspective");
    // Past the camera search (a project opened at its stage, Step 2 again)
    // the overlay view keeps the camera found: the template is posed over
    // the photo as the search left it.
    const bool again = doc->stage > svc::kStagePhoto;
    // The prepared head of template 100 carries the points just placed on
    // it: it stays.
    if (doc->templateId != 100) doc->LoadTHEResource(unsigned(doc->templateId), !again);
    step.Step(6);
    step.Wait();
    closeOpenPage(pointDialog);
    showMarks(doc, true, false);
    if (again) {
        if (doc->stage >= svc::kStageModelled) {
            doc->stage = svc::kStagePerspective;
            doc->LoadTHEResource(unsigned(doc->templateId), false);
        }
        // The reload cleared the 3D view: it sees the head as the overlay
        // view does, as after the search.
        doc->ShareCameraWith3DView(true);
        ChangeViews(true);
        // The curve page follows in either flow: the photo with marks
        // beside the overlay view, where its lines are drawn.
        OnViews2();
        if (doc->templateId != 100) CreateAutomaticLines();
        step.Close();
        FeatureToolPhotoEx();
        return;
    }
    long sum = 0;
    // Sums the weights of all photo marks; below 11 the search isn't tried outside refinement. For
    // example, ten marks of weight 1 give 10 and send the user back to the points.
    head2& marks = *doc->kernel2D->head;
    for (int k = marks.photoPoints.first(); k != -1; k = marks.photoPoints.nextOf(k))
        sum += long(marks.photoPoints[k].weight);
    if (sum < 11 && !refining) {
        step.Close();
        CString text, caption;
        text.LoadString(IDS_TOO_FEW_POINTS);
        caption.LoadString(IDS_ERROR);
        MessageBox(text, caption, MB_OK);
        // NextFunction posts ID_PHOTO_MODE, so the point step starts only after this handler
        // returns.
        NextFunction(svc::kStepPoints);
        return;
    }
    step.Step(7);
    if (doc->photoNumber < 1) doc->CheckPoint(50);
    // Refinement skips the search and only moves the stage on.
    if (refining) {
        doc->stage = svc::kStagePerspective;
    } else {
        // CameraView signals success only by raising the stage to kStagePerspective or beyond.
        doc->CameraView();
        if (doc->stage < svc::kStagePerspective) {
            // No camera fits the marks: lines, fit and texture would bend the
            // head with a camera of another photo. Back to the points.
            step.Close();
            CString caption;
            caption.LoadString(IDS_ERROR);
            MessageBox(kNoPerspective, caption, MB_OK);
            NextFunction(svc::kStepPoints);
            return;
        }
    }
    ChangeViews(true);
    if (proMode()) OnViews2();
    // Template 100 keeps its prepared head as the resource.
    if (doc->templateId == 100) doc->SaveTHEResource();
    if (!refining) CreateAutomaticLines();
    // Undo files are deleted once the camera is set.
    doc->DeleteAllUndoFiles();
    step.Close();
    // Refinement photos and pro mode go on to the curve page; otherwise the model step is posted
    // directly.
    if (doc->photoNumber > 0 || proMode())
        FeatureToolPhotoEx();
    else
        NextFunction(svc::kStepModel);
}

void CMainFrame::CreateAutomaticLines() {
    CFaceDoc* doc = GetDoc();
    // Needs both heads; set_actual runs first. Each generated point goes to the photo view's
    // appendPoint when that view exists; otherwise append stays empty. The photo number is passed
    // as its absolute value.
    if (!doc || !doc->kernel2D->head || !doc->kernel3D->head) return;
    head3& head = *doc->kernel3D->head;
    head.set_actual();
    auto* photoView = doc->GetViewOrig2D<CViewOrig2D>();
    std::function<void(Index<featureline2>, const vector2<double>&)> append;
    if (photoView) append = [photoView](Index<featureline2> l, const vector2<double>& p) {
        photoView->appendPoint(p, l, false, false);
    };
    ::CreateAutomaticLines(*doc->kernel2D->head, head, std::abs(int(doc->photoNumber)), true, append);
}

void CMainFrame::ShowFeatureMarks(bool on) {
    if (CFaceDoc* doc = GetDoc()) showMarks(doc, on, false);
}

void CMainFrame::OnMedalMode() {
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    // Without a loaded project, nothing happens before the camera stage except a beep.
    if (!projectLoaded && doc->stage <= svc::kStagePhoto) {
        MessageBeep(MB_ICONINFORMATION);
        return;
    }
    showMarks(doc, false, false);
    HideModelessDialogs();
    // A new fit runs only past the photo stage. A loaded project at an earlier stage just gets the
    // page.
    if (doc->stage > svc::kStagePhoto) Model();
    ShowModelPage();
}

void CMainFrame::ShowModelPage() {
    // The picture editor's page uses its own layout, while the object is always built with
    // IDD_MODEL.
    const UINT layoutId = svc::app().state().pictureEditor ? IDD_MODELPS : IDD_MODEL;
    togglePage(modelDialog, [] { return new CDlgLaserSize(UINT(IDD_MODEL)); }, layoutId);
}

void CMainFrame::Model() {
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    if (doc->photoNumber <= 0) doc->CheckPoint(51);
    LongStep step;
    step.Open(15, "Changing geometry");
    step.Wait();
    HeadToPhotoTrafo();
    CViewEdit3D* v3 = view3D(doc);
    // At photoNumber 0 or below the full texture is made. Otherwise the original photo goes back
    // into the kernel and the photo view's settings are reset.
    if (doc->photoNumber <= 0) {
        // The texture phase reopens progress with a range of 27, or 17 in the picture editor.
        step.Open(27 - 10 * (svc::app().state().pictureEditor ? 1 : 0), "Applying texture");
        MakeFullTexture();
        step.Step(1);
        doc->stage = svc::kStageModelled;
        if (v3) {
            v3->displayMode = svc::ViewEdit3D::kTextured;
            v3->InitializeModelOctreeAtUse();
            v3->Redraw();
        }
        step.Step(8);
    } else {
        doc->kernel2D->LoadOrigPhoto();
        doc->stage = svc::kStageModelled;
        if (CFaceView* photo = doc->GetViewOrigPhoto<CFaceView>()) {
            photo->FitInView();
            photo->ClearAllViewSettings();
            photo->Redraw();
        }
    }
    // The fitted head is shown at once; its octree is filled in the idle
    // time after the step (or at its first use before that).
    if (v3) v3->InitializeModelOctreeAtUse();
    showMarks(doc, false, true);
    OnViews2A();
    // The head is marked with status 1 only after the fit and the view changes.
    if (doc->kernel3D->head) doc->kernel3D->head->status = 1;
}

void CMainFrame::OnBackPicture() {
    // Starts the project again from its own photo. The photo bytes, picture, orientation, names
    // and sliders are kept across FreeMemoryForNewFAC, and a modal crop page then decides the new
    // crop.
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    if (svc::app().state().pictureEditor) {
        doc->FreeMemoryForNewFAC();
        svc::app().EndProgram(0);
        return;
    }
    CKernel2D& k = *doc->kernel2D;
    // A refinement photo in use is replaced by the original, and the photo count returns to 0.
    if (doc->photoNumber > 0) {
        k.LoadOrigPhoto();
        doc->photoNumber = 0;
    }
    std::vector<uint8_t> bytes = k.FileBytes();
    CWinBmp picture;
    // If the original bitmap can't be loaded, the current photo is offered for cropping instead.
    if (!k.LoadOrigBmp(&picture, 1, 0, 0)) picture = k.photo;
    // What the photo record says about its orientation goes with it.
    const int32_t turns = k.quarterTurns, flipLR = k.mirrorLeftRight, flipTB = k.mirrorTopBottom;
    doc->stage = svc::kStageEmpty;
    const CString path = doc->GetPathName(), project = doc->projectName, unique = doc->uniqueName;
    const int age = doc->ageSlider, weight = doc->weightSlider;
    HideModelessDialogs();
    doc->FreeMemoryForNewFAC();
    // The same project from its photo again: its names and sliders stay.
    doc->projectName = project;
    doc->uniqueName = unique;
    doc->ageSlider = age;
    doc->weightSlider = weight;
    doc->SetPathName(path, FALSE);
    k.SetFileBytes(std::move(bytes));
    k.quarterTurns = turns, k.mirrorLeftRight = flipLR, k.mirrorTopBottom = flipTB;
    // The crop page edits a local copy that starts with a zero crop and the record's orientation;
    // the kernel takes the result only after OK.
    svc::CropSettings s{0, 0, 0, 0, turns, flipLR, flipTB};
    k.photo = picture;
    CDlgCrop page(this, &k.photo, &s.left, &s.top, &s.right, &s.bottom, &s.quarterTurns, &s.mirrorLeftRight,
                  &s.mirrorTopBottom, doc->kernel3D->head);
    // On cancel, or when the left edge is negative, the document stays at kStageEmpty with only
    // its names, sliders, path and photo restored.
    if (page.DoModal() != IDOK || s.left < 0) return;
    if (!page.smallTurn) {
        // The page turned the photo as the record already had it: the
        // record's turns and flips come first (a quarter turn after a flip
        // is the other flip before it).
        const bool odd = s.quarterTurns % 2 != 0;
        // E.g. a record of turns 1, flipLR 1, flipTB 0 and a page result of turns 1 with no flips:
        // the turn is odd, so lr = 0^0 = 0, tb = 0^1 = 1, and the turns become 2.
        const int lr = s.mirrorLeftRight ^ (odd ? flipTB : flipLR);
        const int tb = s.mirrorTopBottom ^ (odd ? flipLR : flipTB);
        // % 4 keeps the sum in the range 0..3, so 3 + 2 gives 1.
        s.quarterTurns = (s.quarterTurns + turns) % 4;
        s.mirrorLeftRight = lr;
        s.mirrorTopBottom = tb;
    }
    doc->SetTitle(doc->state().name);
    // The crop goes into both the working rectangle and the load rectangle.
    k.left = s.left, k.top = s.top, k.right = s.right, k.bottom = s.bottom;
    k.loadLeft = s.left, k.loadTop = s.top, k.loadRight = s.right, k.loadBottom = s.bottom;
    k.quarterTurns = s.quarterTurns, k.mirrorLeftRight = s.mirrorLeftRight, k.mirrorTopBottom = s.mirrorTopBottom;
    // valid is set before InitPicture and the template load; if those clear it, the photo step is
    // not entered.
    k.head->valid = 1;
    {
        CWaitCursor wait;
        k.InitPicture();
        for (CFaceView* v : {doc->GetViewOrigPhoto<CFaceView>(), doc->GetViewOrig2D<CFaceView>()})
            if (v) {
                v->FitInView();
                v->Redraw();
            }
        doc->LoadTHEResource(unsigned(doc->templateId), true);
    }
    if (k.head->valid) {
        doc->stage = svc::kStagePhoto;
        OnPhotoMode();
    }
}

void CMainFrame::OnCrop() {
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    CKernel2D& k = *doc->kernel2D;
    // The modeless crop page gets pointers to the kernel's own crop and orientation fields, unlike
    // the local copy that OnBackPicture passes.
    auto make = [&] {
        return new CDlgCrop(this, &k.photo, &k.left, &k.top, &k.right, &k.bottom, &k.quarterTurns,
                            &k.mirrorLeftRight, &k.mirrorTopBottom, doc->kernel3D->head);
    };
    togglePage(cropDialog, make, IDD_CROP);
}

void CMainFrame::OnProperties() {
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    CFaceApp* faceApp = FaceApp();
    // Without an imported head, the page of the current step opens: points up to the photo stage,
    // curves up to the modelled stage, and nothing beyond that.
    if (!faceApp || !faceApp->objHeadImported) {
        if (doc->stage <= svc::kStagePhoto)
            FeatureToolPhoto();
        else if (doc->stage <= svc::kStageModelled)
            FeatureToolPhotoEx();
        return;
    }
    // With an imported head, the pane at row 0, column 1 becomes active and the point page opens
    // with IDD_FEATURES2.
    if (m_wndSplitter.m_hWnd) m_wndSplitter.SetActivePane(0, 1);
    OnViews1();
    togglePage(pointDialog, [] { return new CDlgFeatures2(UINT(IDD_FEATURES2)); }, IDD_FEATURES2);
}

void CMainFrame::OnFeatureToolHead() {
    if (!toolChangeAllowed()) return;
    // The point page goes so that the head page alone works on the 3D view, which is then made
    // active.
    CDlgHeadFeatures::Toggle(headPrepDialog, this, GetDoc());
    closeOpenPage(pointDialog);
    OnViews4();
    if (CFaceDoc* doc = GetDoc()) ActivateView(doc->GetViewEdit3D<CFaceView>());
}

void CMainFrame::OnAge() {
    // A point page made but never opened goes too.
    if (!closeOpenPage(pointDialog)) {
        // delete of a null pointer does nothing; a page object that exists but isn't open is freed
        // here.
        delete pointDialog;
        pointDialog = nullptr;
    }
    togglePage(ageDialog, [] { return new CDlgAge(UINT(IDD_AGE)); }, IDD_AGE);
}

// ---------------------------------------------------------------- refinement

void CMainFrame::OnPictFromOther() {
    CFaceDoc* doc = GetDoc();
    // Works only from a modelled head. The kept state is saved before anything changes.
    if (!doc || doc->stage != svc::kStageModelled) return;
    // What a cancelled or abandoned refinement goes back to.
    doc->SaveFACFile(CFaceDoc::KeptStatePath(), "b", true);
    // The original photo is saved only when the first refinement photo starts; each call raises
    // photoNumber by one.
    if (doc->photoNumber <= 0) doc->kernel2D->SaveOrigPhoto();
    doc->photoNumber += 1;
    doc->refineMode = 2;
    refining = 1;
    // Sent rather than posted, so the import command runs before this returns, already in
    // refinement mode.
    SendMessage(WM_COMMAND, ID_IMPORT_PIC, 0);
}

void CMainFrame::CancelRefinement() {
    CFaceDoc* doc = GetDoc();
    if (!doc || !refining) return;
    // The count drops by one from its absolute value and never goes below 0: 1 gives 0, 3 gives 2,
    // and -2 gives 1.
    doc->photoNumber = std::max(0, std::abs(int(doc->photoNumber)) - 1);
    refining = 0;
    doc->refineMode = 0;
    // Back at 0, the original photo returns to the kernel.
    if (doc->photoNumber == 0) doc->kernel2D->LoadOrigPhoto();
    doc->stage = svc::kStageModelled;
    for (CFaceView* v : {doc->GetViewOrigPhoto<CFaceView>(), doc->GetViewOrig2D<CFaceView>()})
        if (v) v->FitInView();
    if (!isOpen(modelDialog)) ShowModelPage();
}

void CMainFrame::OnPictFromTemp() {
    // Turns the 3D view's current picture into a refinement photo. The head's feature points are
    // projected into that view and the view is captured. The projected points then become marks on
    // the captured photo.
    CFaceDoc* doc = GetDoc();
    if (!doc || doc->stage != svc::kStageModelled) return;
    CViewEdit3D* v3 = view3D(doc);
    if (!v3 || !doc->kernel3D->head) return;
    CWaitCursor wait;
    doc->SaveFACFile(CFaceDoc::KeptStatePath(), "b", true);
    ActivateView(v3);
    head3& head = *doc->kernel3D->head;
    head.set_actual();
    struct Projected {
        CString name;
        vector2<double> at;
    };
    std::vector<Projected> projected;
    const int32_t kept = doc->photoNumber;
    // photoNumber is 0 while the points are projected and the view is captured; it is restored
    // before being counted up.
    doc->photoNumber = 0;
    ++generalpoint3::ProjCounter;
    CString code;
    // Reads rows of the feature point table until GetFeaturePointInfo fails. Codes that
    // GoodInfoCode rejects and points the head lacks are skipped.
    for (int row = 0; GetFeaturePointInfo(row, &code); ++row) {
        if (!GoodInfoCode(0, code)) continue;
        const Index<featurepoint3> f = head.getFeaturepoint(code, true);
        if (f == -1) continue;
        generalpoint3 g = head.featurepoints[f];
        // (-1000, -1000) marks a failed projection; the x >= 0 && y >= 0 test below drops it.
        vector2<double> at(-1000, -1000);
        if (v3->Coord3Dto2D(g, 1)) at = vector2<double>(g.projX, g.projY);
        projected.push_back({code, at});
    }
    CRect client;
    GetClientRect(&client);
    // Half the client width and the full height, each cut to a multiple of 4 and then raised by 4.
    // A 1001 x 701 client gives 500 -> 504 wide and 700 -> 704 high.
    const int w = (client.Width() / 2) / 4 * 4 + 4, h = client.Height() / 4 * 4 + 4;
    // The view's picture from the top-left corner, as its projections are.
    CWinBmp shot, rendered;
    shot.Create(w, h, 32, false);
    // Only the part where both pictures overlap is copied; the rest of the capture keeps what
    // Create left.
    if (v3->MakeWinBmp(rendered))
        for (int y = 0; y < std::min(h, rendered.GetHeight()); ++y)
            for (int x = 0; x < std::min(w, rendered.GetWidth()); ++x) shot.SetPixel(x, y, rendered.GetPixel(x, y));
    doc->photoNumber = kept;
    CKernel2D& k = *doc->kernel2D;
    if (doc->photoNumber <= 0) k.SaveOrigPhoto();
    doc->photoNumber += 1;
    doc->refineMode = 1;
    // The whole capture is used as the crop.
    k.left = k.top = 0;
    k.right = shot.GetWidth();
    k.bottom = shot.GetHeight();
    k.photo = shot;
    doc->stage = svc::kStagePhoto;
    k.InitPicture();
    // The marks follow the picture's scaling into the working photo.
    const double sx = shot.GetWidth() > 0 ? double(k.photo.GetWidth()) / shot.GetWidth() : 1.0;
    const double sy = shot.GetHeight() > 0 ? double(k.photo.GetHeight()) / shot.GetHeight() : 1.0;
    head2& marks = *k.head;
    for (const Projected& p : projected)
        if (p.at.x >= 0 && p.at.y >= 0) {
            // Reuses the mark of that name when one exists, otherwise adds it.
            const Index<featurepoint2> q = marks.photoPoints.add_ifnew(p.name);
            marks.photoPoints[q].position = vector2<double>(p.at.x * sx, p.at.y * sy);
        }
    // The camera is searched against the marks just placed.
    doc->CameraView();
    ChangeViews(true);
    OnViews2();
    for (CFaceView* v : {doc->GetViewOrigPhoto<CFaceView>(), doc->GetViewOrig2D<CFaceView>()})
        if (v) v->ClearAllViewSettings();
    v3->InitializeModelForOpenGL();
    if (CViewEdit2D3D* o = overlayView(doc)) o->FitInView2();
    for (CFaceView* v : {doc->GetViewOrigPhoto<CFaceView>(), doc->GetViewOrig2D<CFaceView>()})
        if (v) {
            v->FitInView();
            v->Redraw();
        }
    FeatureToolPhotoEx();
}
