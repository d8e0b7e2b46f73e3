/*
 * The age page's four sliders set ageing amounts in m_Pos, from 0 to kAgePageMaximum, and core_
 * does the ageing on the head and the document's age picture. Scroll, undo and revert go through
 * the pages helpers with the step bundle that steps() builds, and that bundle ends in RefreshHead,
 * which reloads the model and texture into the 3D view. OK saves the model to the DAZ file and
 * ends the program. Cancel restores the starting head and ends it too. Dots restores the head and
 * sends the properties step instead.
 */
#include "dialogs/dlgage.h"

#include <string>

#include "document/facedoc.h"
#include "dialogs/dlglasersize.h"
#include "dialogs/morph_page_steps.h"
#include "document/ids.h"
#include "fitting/kernel3d.h"
#include "foundation/files.h"
#include "model/head.h"
#include "seams/app.h"
#include "views/viewedit3d.h"

namespace {
// Index k here matches m_Sliders[k] and m_Pos[k].
constexpr int kSliderIds[morph::kSliderCount] = {1087, 1102, 1103, 1090};
}  // namespace

BEGIN_MESSAGE_MAP(CDlgAge, CDialog)
  ON_BN_CLICKED(1129, OnRevert)
  ON_BN_CLICKED(1107, OnDots)
  ON_BN_CLICKED(1111, OnUndo)
  ON_WM_HSCROLL()
END_MESSAGE_MAP()

CDlgAge::CDlgAge(CWnd* parent) : CDlgAge(IDD_AGE, parent) {}

CDlgAge::CDlgAge(UINT layout, CWnd* parent) : CDialog(layout, parent) {}

CDlgAge::~CDlgAge() {
    if (m_hWnd) DestroyWindow();
}

BOOL CDlgAge::Open(CWnd* parent) { return Create(IDD_AGE, parent); }

// Always the program's current document, read again at each call.
CFaceDoc* CDlgAge::doc() const { return actdoc; }

head3* CDlgAge::head() const {
    CFaceDoc* d = doc();
    return d && d->kernel3D ? d->kernel3D->head : nullptr;
}

CViewEdit3D* CDlgAge::view3D() const {
    CFaceDoc* d = doc();
    return d ? d->GetViewEdit3D<CViewEdit3D>() : nullptr;
}

void CDlgAge::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    for (int k = 0; k < morph::kSliderCount; ++k) {
        DDX_Control(dx, kSliderIds[k], m_Sliders[k]);
        DDX_Slider(dx, kSliderIds[k], m_Pos[k]);
    }
}

BOOL CDlgAge::OnInitDialog() {
    CDialog::OnInitDialog();
    if (CWnd* parent = GetParent()) {
        CPoint corner(0, 0);
        parent->ClientToScreen(&corner);
        // As a child window the corner becomes parent-client coordinates; either way the page sits
        // 2 px inside the parent's client corner.
        if (GetStyle() & WS_CHILD) parent->ScreenToClient(&corner);
        SetWindowPos(&wndTop, corner.x + 2, corner.y + 2, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    for (int k = 0; k < morph::kSliderCount; ++k) {
        m_Sliders[k].SetRange(0, morph::kAgePageMaximum);
        m_Sliders[k].SetTicFreq(1);
    }
    head3* h = head();
    CFaceDoc* d = doc();
    if (h && d) {
        CWaitCursor wait;
        // A model page's map waiting would come over this page's later.
        CDlgLaserSize::MakeWaitingAgeMaps();
        core_.Open(*h, d->agePicture, m_Pos);
    }
    UpdateData(FALSE);
    // Runs after UpdateData so the sliders already show the positions core_ set.
    if (h && d) RefreshHead(false);
    return TRUE;
}

void CDlgAge::RefreshHead(bool textured) {
    CFaceDoc* d = doc();
    if (!d) return;
    CWaitCursor wait;
    d->stage = svc::kStageModelled;
    if (CViewEdit3D* v = view3D()) {
        // Only a scroll forces the textured display; undo and revert keep the current one.
        if (textured) v->displayMode = svc::ViewEdit3D::kTextured;
        v->InitializeModelForOpenGL();
        v->UploadTexture();
        v->Redraw();
    }
}

pages::MorphPageSteps CDlgAge::steps() {
    head3* h = head();
    // h is taken when the bundle is built and the lambdas dereference it, so the handlers build
    // the bundle only after checking head() is not null.
    return {
        [this](bool read) { UpdateData(read); },
        [this, h](int code) { return core_.Scroll(*h, code, m_Pos, false, pages::RegionsOnHiddenEngine(this)); },
        [this, h] { return core_.Undo(*h, m_Pos); },
        [this, h] { core_.Revert(*h, m_Pos); },
        [this](bool scrolled) { RefreshHead(scrolled); },
    };
}

void CDlgAge::OnHScroll(UINT code, UINT, CScrollBar*) {
    if (head() && doc()) pages::ScrollStep(steps(), int(code));
}

void CDlgAge::OnUndo() {
    if (head() && doc()) pages::UndoStep(steps());
}

void CDlgAge::OnRevert() {
    if (head() && doc()) pages::RevertStep(steps());
}

void CDlgAge::OnDots() {
    CFaceDoc* d = doc();
    // The head goes back to its starting state before the page closes.
    if (head3* h = head()) core_.LoadStart(*h);
    RefreshHead(false);
    CDialog::OnCancel();
    DestroyWindow();
    // d was taken before the window was destroyed.
    if (d) d->stage = svc::kStagePerspective;
    svc::sendStep(svc::kStepProperties);
}

void CDlgAge::OnOK() {
    CFaceDoc* d = doc();
    // Reads the slider positions before the last refresh and the save.
    UpdateData(TRUE);
    RefreshHead(false);
    if (d) {
        const svc::AppState& app = svc::app().state();
        const std::string path = fnd::daz3dfile(app.programFolder, app.dazMode);
        // The placeholder of an age map that could not be built is no bump
        // map: it stays out of the export.
        const bool built = core_.ageMapBuilt();
        CWinBmp placeholder;
        // An empty 0 x 0 picture stands in during the save, and the placeholder is put back
        // afterwards whatever the result.
        if (!built) {
            placeholder = d->agePicture;
            d->agePicture.Create(0, 0, 32, false);
        }
        const int saved = d->SaveOBJFile(CString(path.c_str()), 4);
        if (!built) d->agePicture = placeholder;
        // The document shows why it could not write; the page stays.
        if (!saved) return;
    }
    DestroyWindow();
    // Memory is freed only after the window is gone.
    if (d) d->FreeMemoryForNewFAC();
    svc::app().EndProgram(0);
}

void CDlgAge::OnCancel() {
    CFaceDoc* d = doc();
    if (head3* h = head()) core_.LoadStart(*h);
    CDialog::OnCancel();
    RefreshHead(false);
    DestroyWindow();
    if (d) d->FreeMemoryForNewFAC();
    svc::app().EndProgram(0);
}

void CDlgAge::PostNcDestroy() {
    // The frame drops its pointer to this page once the window is finally destroyed.
    if (svc::MainFrame* frame = svc::mainFrame()) frame->ForgetPage(this);
}
