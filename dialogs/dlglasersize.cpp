/*
 * Shows the model page: a modeless dialog whose morph sliders (as many as morph::ModelPageCore
 * reports for the layout) reshape the head, with an icon bar and buttons that end the program,
 * export OBJ files, go back to earlier steps or open refinement. Every constructed page registers
 * itself in a static list, so the static functions can make, drop or slice each page's waiting age
 * map. Slider, undo and revert all go through the pages::MorphPageSteps bundle that steps()
 * builds. A pressed icon is drawn inverted, and a timer releases it and then runs its action.
 */
#include "dialogs/dlglasersize.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/facedoc.h"
#include "dialogs/dlgrefine.h"
#include "dialogs/photo_exchange_page.h"
#include "document/ids.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "foundation/files.h"
#include "framework/filedialog.h"
#include "model/head.h"
#include "model/mirror.h"
#include "seams/app.h"
#include "views/viewedit3d.h"

namespace {

// This id tells the icon release apart from other timers in OnTimer.
constexpr UINT kIconTimer = 7;
// Slider control ids, in the index order of m_Sliders and m_Pos.
constexpr int kSliderIds[morph::kSliderCount] = {1087, 1102, 1103, 1090};


// The rectangle of a child in the dialog's client coordinates.
CRect childRect(const CWnd& dialog, CWnd* child) {
    CRect r;
    child->GetWindowRect(&r);
    dialog.ScreenToClient(&r);
    return r;
}

}  // namespace

// Icon control ids; kIconHints gives the hint for the same index.
const int CDlgLaserSize::kIcons[kIconCount] = {400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 1126};
const UINT CDlgLaserSize::kIconHints[kIconCount] = {61251, 61252, 61253, 61254, 61255, 61256, 61257,
                                                    61258, 61259, 61260, 61261, 61272, 61273};

// The two ranges send clicks on icons 400–411 and 1126 to OnIconClicked.
BEGIN_MESSAGE_MAP(CDlgLaserSize, CDialog)
  ON_BN_CLICKED(1141, OnNext)
  ON_BN_CLICKED(1122, OnCancel)
  ON_BN_CLICKED(1107, OnBack)
  ON_BN_CLICKED(1108, OnBack2)
  ON_BN_CLICKED(1109, OnRefine)
  ON_BN_CLICKED(1111, OnUndo)
  ON_BN_CLICKED(1129, OnRevert)
  ON_COMMAND(ID_SAVE_OBJ, OnExport)
  ON_WM_HSCROLL()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_TIMER()
  ON_WM_PAINT()
  ON_CONTROL_RANGE(STN_CLICKED, 400, 411, OnIconClicked)
  ON_CONTROL_RANGE(STN_CLICKED, 1126, 1126, OnIconClicked)
END_MESSAGE_MAP()

namespace {
// The model pages there are (one at most in the program).
std::vector<CDlgLaserSize*>& modelPages() {
    // The constructor adds each page to this list and the destructor takes it out.
    static std::vector<CDlgLaserSize*> all;
    return all;
}
}  // namespace

CDlgLaserSize::CDlgLaserSize(CWnd* parent) : CDlgLaserSize(IDD_MODEL, parent) {}

CDlgLaserSize::CDlgLaserSize(UINT layout, CWnd* parent)
    : CDialog(layout, parent), core_(layout == IDD_MODEL), icons_(this, kIcons, kIconHints) {
    // Building a page already sets the document to the modelled stage and the view to textured
    // display.
    if (CFaceDoc* d = doc()) d->stage = svc::kStageModelled;
    if (CViewEdit3D* v = view3D()) v->displayMode = svc::ViewEdit3D::kTextured;
    modelPages().push_back(this);
}

CDlgLaserSize::~CDlgLaserSize() {
    // The window is destroyed before the page leaves the registry.
    if (m_hWnd) DestroyWindow();
    std::erase(modelPages(), this);
}

void CDlgLaserSize::MakeAgeMap() {
    // Nothing happens unless the core has a map waiting.
    if (!core_.AgeMapWaiting()) return;
    if (CFaceDoc* d = doc()) core_.MakeAgeMap(d->agePicture);
}

void CDlgLaserSize::MakeWaitingAgeMaps() {
    // The loop runs over a copy, so changes to the registry during a call do not disturb it.
    for (CDlgLaserSize* page : std::vector<CDlgLaserSize*>(modelPages())) page->MakeAgeMap();
}

void CDlgLaserSize::DropWaitingAgeMaps() {
    for (CDlgLaserSize* page : modelPages()) page->core_.DropAgeMap();
}

bool CDlgLaserSize::MakeWaitingAgeMapSlice() {
    // The first waiting page that has a document makes one slice and returns its result; a waiting
    // page without a document is passed over, and false means no slice was made.
    for (CDlgLaserSize* page : modelPages())
        if (page->core_.AgeMapWaiting())
            if (CFaceDoc* d = page->doc()) return page->core_.MakeAgeMapSlice(d->agePicture);
    return false;
}

UINT CDlgLaserSize::LayoutFor(bool pictureEditor) { return pictureEditor ? IDD_MODELPS : IDD_MODEL; }

BOOL CDlgLaserSize::Open(CWnd* parent) { return Create(LayoutFor(svc::app().state().pictureEditor != 0), parent); }

CFaceDoc* CDlgLaserSize::doc() const { return actdoc; }

head3* CDlgLaserSize::head() const {
    CFaceDoc* d = doc();
    return d && d->kernel3D ? d->kernel3D->head : nullptr;
}

CViewEdit3D* CDlgLaserSize::view3D() const {
    CFaceDoc* d = doc();
    return d ? d->GetViewEdit3D<CViewEdit3D>() : nullptr;
}

morph::ModelPageDocument CDlgLaserSize::pageDocument() const {
    CFaceDoc* d = doc();
    // Callers must check for a document first, because d is used without a check. The photo number
    // is passed as its absolute value.
    return {d->ageSlider, d->weightSlider, d->carried, d->agePicture, std::abs(int(d->photoNumber))};
}

void CDlgLaserSize::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // Only the sliders the core reports are exchanged, so absent controls are never touched.
    for (int k = 0; k < core_.sliderCount(); ++k) {
        DDX_Control(dx, kSliderIds[k], m_Sliders[k]);
        DDX_Slider(dx, kSliderIds[k], m_Pos[k]);
    }
    DDX_Text(dx, 1140, m_Hint);
}

BOOL CDlgLaserSize::OnInitDialog() {
    // A map still waiting in the old core is made before the core is replaced below.
    MakeAgeMap();
    // The layout decides which sliders there are.
    core_ = morph::ModelPageCore(m_nIDTemplate == IDD_MODEL);
    CDialog::OnInitDialog();
    const svc::AppState& app = svc::app().state();
    if (app.pictureEditor) {
        SetDlgItemText(1141, "Photoshop");
    } else if (!app.dazMode) {
        SetDlgItemText(1122, "Export");
        SetDlgItemText(1141, "Exit");
    }
    if (CWnd* parent = GetParent()) {
        CPoint corner(0, 0);
        parent->ClientToScreen(&corner);
        // The owner's client corner is taken to screen coordinates, and back to owner coordinates
        // only for a child window, then offset 2 px.
        if (GetStyle() & WS_CHILD) parent->ScreenToClient(&corner);
        SetWindowPos(&wndTop, corner.x + 2, corner.y + 2, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    m_Hint = "";
    head3* h = head();
    CFaceDoc* d = doc();
    if (h && d) {
        CWaitCursor wait;
        // Open fills m_Pos from the head and document, and UpdateData(FALSE) later puts those
        // positions on the sliders.
        core_.Open(*h, pageDocument(), m_Pos);
    }
    for (int k = 0; k < core_.sliderCount(); ++k) {
        m_Sliders[k].SetRange(0, morph::kModelMaximum);
        m_Sliders[k].SetTicFreq(1);
    }
    UpdateData(FALSE);
    if (h && d) RefreshHead(true);
    return TRUE;
}

void CDlgLaserSize::RefreshHead(bool atUse) {
    CFaceDoc* d = doc();
    if (!d) return;
    CWaitCursor wait;
    // Each refresh sets the modelled stage again.
    d->stage = svc::kStageModelled;
    if (CViewEdit3D* v = view3D()) {
        if (atUse)
            v->InitializeModelOctreeAtUse();
        else
            v->InitializeModelForOpenGL();
        v->UploadTexture();
        v->Redraw();
    }
}

pages::MorphPageSteps CDlgLaserSize::steps() {
    head3* h = head();
    // The lambdas capture h when steps() runs, so each handler builds a fresh bundle after
    // checking head and document.
    return {
        [this](bool read) { UpdateData(read); },
        [this, h](int code) {
            return core_.Scroll(*h, pageDocument(), code, m_Pos, false, pages::RegionsOnHiddenEngine(this));
        },
        [this, h] { return core_.Undo(*h, pageDocument(), m_Pos); },
        [this, h] { core_.Revert(*h, pageDocument(), m_Pos); },
        [this](bool) { RefreshHead(true); },
    };
}

void CDlgLaserSize::OnHScroll(UINT code, UINT, CScrollBar*) {
    // Both checks are needed because the steps dereference h and pageDocument uses the document.
    if (head() && doc()) pages::ScrollStep(steps(), int(code));
}

void CDlgLaserSize::OnUndo() {
    if (head() && doc()) pages::UndoStep(steps());
}

void CDlgLaserSize::OnRevert() {
    if (head() && doc()) pages::RevertStep(steps());
}

void CDlgLaserSize::EndProgram() {
    CFaceDoc* d = doc();
    // The program ends: a map still waiting is not made.
    core_.DropAgeMap();
    // The window goes before the document frees its memory and the program ends.
    DestroyWindow();
    if (d) d->FreeMemoryForNewFAC();
    svc::app().EndProgram(0);
}

void CDlgLaserSize::OnNext() {
    CFaceDoc* d = doc();
    const svc::AppState& app = svc::app().state();
    if (d && app.dazMode) {
        const std::string path = fnd::daz3dfile(app.programFolder, app.dazMode);
        // The document shows why it could not write; the page stays.
        MakeAgeMap();
        // When the save fails, the method returns and the page stays open.
        if (!d->SaveOBJFile(CString(path.c_str()), 2)) return;
    }
    // The outside editor gets the head back; a picture that could not be
    // written keeps the page open so the head is not lost.
    if (d && app.pictureEditor && !BackPhsh(*d)) return;
    EndProgram();
}

void CDlgLaserSize::OnCancel() {
    const svc::AppState& app = svc::app().state();
    // In neither mode, button 1122 reads "Export", so Cancel exports instead of closing.
    if (app.pictureEditor || app.dazMode) {
        CDialog::OnCancel();
        EndProgram();
        return;
    }
    OnExport();
}

void CDlgLaserSize::OnExport() {
    CFaceDoc* d = doc();
    if (!d) return;
    const CString name = d->ProposedName();
    // A new file must be allowed: the name is where the head is written.
    CFileDialog dialog(FALSE, "*.obj", name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "OBJ (*.obj)|*.obj||",
                       this);
    // A cancelled file dialog writes nothing.
    if (dialog.DoModal() != IDOK) return;
    MakeAgeMap();
    d->SaveOBJFile(dialog.GetPathName(), 2);
}

void CDlgLaserSize::BackToStart() {
    CFaceDoc* d = doc();
    head3* h = head();
    if (!d || !h) return;
    CWaitCursor wait;
    // Only with a photo number above 0 are the template and the original photo reloaded and the
    // number reset to 0.
    if (d->photoNumber > 0) {
        d->LoadTHEResource(unsigned(d->templateId), true);
        d->photoNumber = 0;
        d->kernel2D->LoadOrigPhoto();
        // The start state belongs to the head before the reload: what still
        // exists of it is restored.
        h = head();
    }
    // The head is checked again because the reload may leave none.
    if (h) core_.LoadStart(*h, pageDocument());
}

void CDlgLaserSize::OnBack() {
    BackToStart();
    UpdateData(TRUE);
    RefreshHead();
    CDialog::OnCancel();
    // The document is read before the window is destroyed, then moved back to the perspective
    // stage.
    CFaceDoc* d = doc();
    DestroyWindow();
    if (d) d->stage = svc::kStagePerspective;
    svc::sendStep(svc::kStepPoints);
}

void CDlgLaserSize::OnBack2() {
    BackToStart();
    DestroyWindow();
    svc::sendStep(svc::kStepCamera2);
}

void CDlgLaserSize::OnRefine() {
    CFaceDoc* d = doc();
    // Refinement is refused with a beep while a photo number above 0 is set.
    if (d && d->photoNumber > 0) {
        MessageBeep(MB_ICONASTERISK);
        return;
    }
    int result = 0;
    CDlgRefine refine(&result, this);
    refine.DoModal();
    // Results other than 1 and 2 keep the page open.
    if (result == 1) {
        DestroyWindow();
        svc::sendStep(svc::kStepRefinePresentView);
    } else if (result == 2) {
        DestroyWindow();
        svc::sendStep(svc::kStepRefineNewPhoto);
    }
}

void CDlgLaserSize::PostNcDestroy() {
    // The document keeps the map the page planned, unless its project went
    // (the map was dropped then).
    MakeAgeMap();
    // The frame drops its reference once the window is gone.
    if (svc::MainFrame* frame = svc::mainFrame()) frame->ForgetPage(this);
}

// ---- icon bar

int CDlgLaserSize::IconAt(CPoint client) const {
    // A hidden icon leaves an empty place that does nothing.
    ClientToScreen(&client);
    // An id of 0 means no icon is under the point.
    return icons_.IconAt(client);
}

void CDlgLaserSize::InvertIcon(int id) {
    CWnd* icon = GetDlgItem(id);
    if (!icon) return;
    CRect r;
    icon->GetClientRect(&r);
    CDC* dc = icon->GetDC();
    if (!dc) return;
    // Inverting again would restore the icon; here the redraw in OnTimer restores it.
    dc->InvertRect(&r);
    icon->ReleaseDC(dc);
}

void CDlgLaserSize::Press(int id) {
    // Only one icon can be pressed at a time, and id 0 is ignored.
    if (pressed_ || !id) return;
    pressed_ = id;
    InvertIcon(id);
    // The timer fires after kPressTime and releases the icon in OnTimer.
    SetTimer(kIconTimer, kPressTime);
}

void CDlgLaserSize::OnTimer(UINT_PTR id) {
    if (id != kIconTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // The timer is stopped at once, so each press fires only one release.
    KillTimer(kIconTimer);
    const int icon = pressed_;
    // Released: the icon paints itself again.
    if (CWnd* w = GetDlgItem(icon)) w->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    pressed_ = 0;
    // pressed_ is cleared before the action runs, so the action itself may press again.
    IconAction(icon);
}

void CDlgLaserSize::OnLButtonDown(UINT flags, CPoint point) {
    if (int id = IconAt(point)) {
        Press(id);
        return;
    }
    CDialog::OnLButtonDown(flags, point);
}

void CDlgLaserSize::OnIconClicked(UINT id) { Press(int(id)); }

void CDlgLaserSize::OnMouseMove(UINT flags, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    // The hint control is written only when Hover reports a change.
    if (icons_.Hover(screen, m_Hint, keptHint_, hintShown_)) SetDlgItemText(1140, m_Hint);
    CDialog::OnMouseMove(flags, point);
}

BOOL CDlgLaserSize::PreTranslateMessage(MSG* msg) {
    // The icons take their own clicks and moves (they notify): the page
    // sees them at its own coordinates.
    if (m_hWnd && msg->hwnd != m_hWnd && (msg->message == WM_MOUSEMOVE || msg->message == WM_LBUTTONDOWN) &&
        IsChild(CWnd::FromHandle(msg->hwnd))) {
        CWnd* child = CWnd::FromHandle(msg->hwnd);
        // Coordinates come signed from lParam, go from the child's client area to the screen and
        // then to the page.
        CPoint p(short(LOWORD(msg->lParam)), short(HIWORD(msg->lParam)));
        child->ClientToScreen(&p);
        ScreenToClient(&p);
        if (msg->message == WM_MOUSEMOVE) {
            OnMouseMove(UINT(msg->wParam), p);
        } else if (int id = IconAt(p)) {
            Press(id);
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}

void CDlgLaserSize::IconAction(int id) {
    svc::MainFrame* frame = svc::mainFrame();
    CFaceDoc* d = doc();
    head3* h = head();
    switch (id) {
        case 400:
            if (frame) frame->SendCommand(ID_FILE_SAVE_FAC);
            break;
        case 401:
            if (CViewEdit3D* v = view3D()) {
                // Each press switches between textured and lit display.
                v->displayMode = v->displayMode == svc::ViewEdit3D::kTextured ? svc::ViewEdit3D::kLit
                                                                               : svc::ViewEdit3D::kTextured;
                v->Redraw();
            }
            break;
        case 402:
        case 403:
            if (!h || !d) break;
            // Icon 403 undoes a point in the core and mirrors 'L'; icon 402 mirrors 'R'.
            if (id == 403) core_.UndoPoint(*h, pageDocument());
            ::OnMirror(id == 402 ? 'R' : 'L');
            RefreshHead();
            break;
        case 404:
        case 405:
            svc::app().Help(0, id == 404 ? "pdf" : "wmv");
            break;
        case 406:
            if (frame) frame->OnStat();
            break;
        case 407:
            if (frame) frame->SendCommand(ID_RECT_ZOOM);
            break;
        case 408:
            if (frame) frame->SendCommand(ID_RECT_ZOOM2);
            break;
        case 409:
            if (frame) frame->SendCommand(ID_FIT_ZOOM);
            break;
        case 410:
            if (frame) frame->SendCommand(ID_MOVE);
            break;
        case 411:
            if (frame) frame->OnClone();
            break;
        case 1126:
            if (frame) frame->OnFreeTool();
            break;
        default: break;
    }
}

void CDlgLaserSize::OnPaint() {
    // The scales are painted only in picture-editor mode; otherwise the standard painting runs.
    if (!svc::app().state().pictureEditor) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    CFont font;
    font.CreateFont(16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    CFont* old = dc.SelectObject(&font);
    dc.SetTextAlign(TA_CENTER);
    dc.SetBkMode(TRANSPARENT);
    struct Scale {
        int id;
        int first;
        const char* format;
    };
    // Slider 1087 gets labels 20, 30, … 80, and slider 1102 gets -30%, -20%, … 30%.
    for (const Scale& s : {Scale{1087, 20, "%d"}, Scale{1102, -30, "%d%%"}}) {
        CWnd* slider = GetDlgItem(s.id);
        if (!slider) continue;
        const CRect r = childRect(*this, slider);
        for (int i = 0; i < 7; ++i) {
            CString label;
            label.Format(s.format, s.first + 10 * i);
            // The labels step by width / 7 + 4: for a 280 px slider that is 44 px, so they sit at
            // left + 12, + 56, + 100 and so on, 15 px above the slider.
            dc.TextOut(r.left + i * (r.Width() / 7 + 4) + 12, r.top - 15, label);
        }
    }
    dc.SelectObject(old);
    // Each paint also reads the slider positions back into m_Pos.
    UpdateData(TRUE);
}
