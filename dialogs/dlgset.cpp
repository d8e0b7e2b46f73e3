/*
 * Wraps a region-morph engine in a dialog. The constructor binds the engine to the active
 * document's kernel head, or to actual_head3 when there is none. The sliders feed the engine's
 * side, range and softness positions. A caller creates the window (CreateHidden keeps it out of
 * sight), calls SetMode with a region's name to select the region and reset the range slider to
 * zero, then calls DoTransformation to move it. Run chains these calls for a list of region steps.
 */
#include "dialogs/dlgset.h"

#include "document/facedoc.h"
#include "document/ids.h"
#include "fitting/kernel3d.h"
#include "model/head.h"
#include "seams/app.h"

BEGIN_MESSAGE_MAP(CDlgSet, CDialog)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
END_MESSAGE_MAP()

CDlgSet::CDlgSet(CWnd* parent) : CDialog(IDD_DLGSET, parent) {
    // The kernel head of the active document comes first; actual_head3 is used when there is no
    // document or no kernel.
    head_ = actdoc && actdoc->kernel3D ? actdoc->kernel3D->head : actual_head3;
    // Without a head, engine_ stays null. Every method below that calls the engine then does
    // nothing or returns 0 or -1.
    if (head_) engine_ = std::make_unique<morph::RegionMorphEngine>(*head_);
}

CDlgSet::~CDlgSet() {
    // A window made by CreateHidden is destroyed here, so a stack instance leaves no window behind
    // when it goes out of scope.
    if (m_hWnd) DestroyWindow();
}

BOOL CDlgSet::CreateHidden(CWnd* parent) {
    if (!Create(IDD_DLGSET, parent)) return FALSE;
    // The window is hidden straight after creation, because callers use the dialog only for its
    // engine.
    ShowWindow(SW_HIDE);
    return TRUE;
}

BOOL CDlgSet::OnInitDialog() {
    CDialog::OnInitDialog();
    // The side slider has three stops, 0 to 2, and starts in the middle at 1.
    m_Side.SetRange(0, 2);
    m_Side.SetTicFreq(1);
    m_Side.SetPos(1);
    return TRUE;
}

void CDlgSet::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1087, m_Range);
    DDX_Control(dx, 1092, m_Side);
    DDX_Control(dx, 1102, m_RangeSelector);
    DDX_Control(dx, 1103, m_Softness);
    DDX_Slider(dx, 1087, m_RangePos);
    DDX_Slider(dx, 1092, m_SidePos);
    DDX_Slider(dx, 1102, m_RangeSelectorPos);
    DDX_Slider(dx, 1103, m_SoftnessPos);
    DDX_Text(dx, 1150, m_Val1);
    DDX_Text(dx, 1151, m_Val2);
}

void CDlgSet::SetMode(const CString& name, const CString& caption, const CString& text, int rangePosition,
                      int softnessPosition) {
    // Before the window exists this does nothing, and the engine's name is not set either.
    if (!m_hWnd) return;
    SetWindowText(caption);
    SetDlgItemText(1091, text);
    if (engine_) engine_->SetName(std::string(name.View()));
    // The range slider runs from -50 to 50 with a tick every 5. The range selector and the
    // softness slider have five stops, 0 to 4.
    m_Range.SetRange(-50, 50);
    m_Range.SetTicFreq(5);
    for (CSliderCtrl* s : {&m_RangeSelector, &m_Softness}) {
        s->SetRange(0, 4);
        s->SetTicFreq(1);
    }
    // A negative position selects the middle stop 2. For example, rangePosition -1 puts the
    // selector on 2, and rangePosition 3 puts it on 3.
    m_RangeSelector.SetPos(rangePosition < 0 ? 2 : rangePosition);
    m_Softness.SetPos(softnessPosition < 0 ? 2 : softnessPosition);
    SetMode();
}

void CDlgSet::SetMode() {
    if (!m_hWnd) return;
    CWaitCursor wait;
    for (int id : {1150, 1151, 1152, 1153, 1154, 1155, 1112, 1102})
        if (CWnd* c = GetDlgItem(id)) c->ShowWindow(SW_SHOW);
    // The sliders are read into the members first so the engine gets the user's side, range and
    // softness. The range slider then restarts at 0 for the new region.
    UpdateData(TRUE);
    m_RangePos = 0;
    m_Range.SetPos(0);
    if (engine_) {
        engine_->sidePosition = m_SidePos;
        engine_->rangePosition = m_RangeSelectorPos;
        engine_->softnessPosition = m_SoftnessPos;
        engine_->SetMode();
    }
    // Writes the members back, so the controls show the state left by the engine's SetMode.
    UpdateData(FALSE);
}

void CDlgSet::InitTransformation() {
    if (engine_) engine_->InitTransformation();
}

char CDlgSet::DoTransformation(double amount, bool onlyGathered) {
    // Returns 1 only when an engine exists and reports success.
    return engine_ && engine_->DoTransformation(amount, onlyGathered) ? 1 : 0;
}

int CDlgSet::GetIndex_in_m_trafo(int line, int n) const { return engine_ ? engine_->GetIndex_in_m_trafo(line, n) : -1; }

void CDlgSet::OKK() {
    if (engine_) engine_->OKK();
}

void CDlgSet::OnCancel() {
    // Cancel runs OKK just like a confirmation, then only hides the window and puts the main frame
    // back on the select tool.
    OKK();
    if (m_hWnd) ShowWindow(SW_HIDE);
    if (svc::MainFrame* frame = svc::mainFrame()) {
        frame->tool = svc::kToolSelect;
        frame->toolMode = svc::kModeNone;
    }
}

void CDlgSet::Run(std::span<const morph::RegionStep> steps, int delta) {
    // Each step selects its region with its own range and softness, then moves by 10 × delta ×
    // factor with onlyGathered set. For example, delta 2 and factor 0.5 give an amount of 10.
    const double a = 10.0 * delta;
    for (const morph::RegionStep& s : steps) {
        SetMode(CString(morph::StepName(s).c_str()), "xx", "xx", s.range, s.softness);
        DoTransformation(a * s.factor, true);
    }
}
