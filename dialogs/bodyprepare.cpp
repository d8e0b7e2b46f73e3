/*
 * The dialog asks for the point table's hand-placed points one at a time on the 3D head, and
 * flashes the asked-for point on a preview face. ChooseNextPoint finds the first row of nonzero
 * kind that is not yet placed. It puts the main frame into head-point placement and hands the row
 * to the view, then StartHint runs a 400 ms timer whose ticks swap the dot's radius and repaint
 * only the marker square. When no row is left, the automatic points are completed. OnAgain clears
 * every table point and starts over, and showing the dialog with any row unplaced does the same.
 */
#include "dialogs/bodyprepare.h"

#include "document/facedoc.h"
#include "dialogs/head_completion.h"
#include "fitting/kernel3d.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "model/topology.h"
#include "seams/app.h"
#include "views/faceview.h"
#include "views/viewedit3d.h"

namespace {

// One id serves SetTimer in StartHint, KillTimer in StopHint and OnDestroy, and the check in
// OnTimer; other timer ids go on to the base class.
constexpr UINT kFlashTimer = 1;


// Null without a document or kernel, so every caller checks it before use.
head3* headOf(CFaceDoc* doc) { return doc && doc->kernel3D ? doc->kernel3D->head : nullptr; }

CFaceView* view3D(CFaceDoc* doc) { return doc ? doc->GetViewEdit3D<CFaceView>() : nullptr; }

}  // namespace

// Button 1139 restarts the placement from scratch.
BEGIN_MESSAGE_MAP(BodyPrepareDialog, CDialog)
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_WM_SHOWWINDOW()
  ON_BN_CLICKED(1139, OnAgain)
END_MESSAGE_MAP()

BodyPrepareDialog::BodyPrepareDialog(CWnd* parent, CFaceDoc* doc)
    : CDialog(IDD_BODYPREPARE, parent), m_pDoc(doc), m_pParent(parent) {}

// The document given, while it is still the program's one.
CFaceDoc* BodyPrepareDialog::doc() const { return m_pDoc == actdoc ? m_pDoc : actdoc; }

BOOL BodyPrepareDialog::Create() { return CDialog::Create(IDD_BODYPREPARE, m_pParent); }

void BodyPrepareDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // Control 1140 shows m_hint; StartHint and StopHint push it with UpdateData(FALSE).
    DDX_Text(dx, 1140, m_hint);
}

BOOL BodyPrepareDialog::OnInitDialog() {
    m_preview.CreateRes(205);
    CDialog::OnInitDialog();
    return TRUE;
}

// The picture is centred across the client and in the space above the hint control, less 5 px. For
// example, with a client 300 wide, a picture 200 x 200 and the hint's top at 245: x = 50, y = (245
// - 5 - 200) / 2 = 20.
CRect BodyPrepareDialog::PictureRect() {
    CRect client;
    GetClientRect(&client);
    int bottom = client.bottom;
    if (CWnd* hint = GetDlgItem(1140)) {
        CRect r;
        hint->GetWindowRect(&r);
        ScreenToClient(&r);
        bottom = r.top;
    }
    const int w = m_preview.GetWidth(), h = m_preview.GetHeight();
    const int x = (client.Width() - w) / 2, y = (bottom - 5 - h) / 2;
    return CRect(x, y, x + w, y + h);
}

CRect BodyPrepareDialog::MarkerSquare() {
    CFaceView* v = view3D(doc());
    int px = 0, py = 0;
    // The table's px is an offset from the picture's horizontal centre and py from its top. The
    // square is empty without a view or for a row past the table.
    if (!v || !GetFeaturePointInfo(v->currentRow, nullptr, nullptr, nullptr, nullptr, &px, &py)) return CRect();
    const CRect pic = PictureRect();
    const int cx = pic.left + pic.Width() / 2 + px, cy = pic.top + py;
    // An 11 x 11 square centred on the point covers the largest flashing dot (radius 5), so
    // invalidating it repaints the whole dot.
    return CRect(cx - 5, cy - 5, cx + 6, cy + 6);
}

void BodyPrepareDialog::OnPaint() {
    CPaintDC dc(this);
    const CRect pic = PictureRect();
    m_preview.Draw(&dc, pic.left, pic.top, SRCCOPY);
    head3* h = headOf(doc());
    CPen black(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush red(RGB(255, 0, 0));
    CPen* oldPen = dc.SelectObject(&black);
    CBrush* oldBrush = dc.SelectObject(&red);
    CString code;
    int px = 0, py = 0;
    // The loop ends at the first row GetFeaturePointInfo rejects; it does not run at all without a
    // head.
    for (int row = 0; h && GetFeaturePointInfo(row, &code, nullptr, nullptr, nullptr, &px, &py); ++row) {
        Index<featurepoint3> p = h->getFeaturepoint(code, false);
        if (p == -1) continue;
        const featurepoint3& f = h->featurepoints[p];
        if (f.vtx == -1 && f.extra == -1) continue;  // not on the head
        const int cx = pic.left + pic.Width() / 2 + px, cy = pic.top + py;
        dc.Ellipse(cx - 3, cy - 3, cx + 4, cy + 4);
    }
    if (m_flashing) {
        const CRect square = MarkerSquare();
        if (!square.IsRectEmpty()) {
            CPen bluePen(PS_SOLID, 1, RGB(0, 0, 255));
            CBrush blue(RGB(0, 0, 255));
            dc.SelectObject(&bluePen);
            dc.SelectObject(&blue);
            // The square's top-left plus 5 is the point itself.
            const CPoint c = square.TopLeft() + CSize(5, 5);
            dc.Ellipse(c.x - m_radius, c.y - m_radius, c.x + m_radius + 1, c.y + m_radius + 1);
            // The black pen is selected again before the local blue pen goes out of scope.
            dc.SelectObject(&black);
        }
    }
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void BodyPrepareDialog::OnTimer(UINT_PTR id) {
    if (id != kFlashTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // Swaps between 2 and 5; any other value becomes 5.
    m_radius = m_radius == 2 ? 5 : 2;
    const CRect square = MarkerSquare();
    // FALSE skips erasing; OnPaint's drawing is clipped to this square.
    InvalidateRect(&square, FALSE);
}

void BodyPrepareDialog::StartHint() {
    m_radius = 2;
    CString name;
    CFaceView* v = view3D(doc());
    // The hint is the row's name (the tenth output), or empty without a view.
    if (v && GetFeaturePointInfo(v->currentRow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, &name))
        m_hint = name;
    else
        m_hint.Empty();
    SetTimer(kFlashTimer, 400);
    m_flashing = true;
    UpdateData(FALSE);
}

void BodyPrepareDialog::StopHint() {
    KillTimer(kFlashTimer);
    m_hint.Empty();
    m_flashing = false;
    // Repainting the square with m_flashing false leaves the picture and red dots without the blue
    // one.
    const CRect square = MarkerSquare();
    if (!square.IsRectEmpty()) InvalidateRect(&square, FALSE);
    UpdateData(FALSE);
}

void BodyPrepareDialog::ChooseNextPoint() {
    StopHint();
    head3* h = headOf(doc());
    CFaceView* v = view3D(doc());
    if (!h) return;
    CString code;
    int kind = 0;
    // Rows of kind 0 are never asked for here, nor counted in OnShowWindow.
    for (int row = 0; GetFeaturePointInfo(row, &code, nullptr, nullptr, &kind); ++row) {
        if (kind == 0) continue;
        Index<featurepoint3> p = h->getFeaturepoint(code, false);
        if (p == -1 || h->featurepoints[p].used == 1) continue;
        if (svc::MainFrame* frame = svc::mainFrame()) {
            frame->toolMode = svc::kModeHeadPoint;
            frame->tool = svc::kToolPlace;
        }
        // The view places the row it is given.
        if (v) v->currentRow = row;
        // pendingCode is set only when the view is a CViewEdit3D.
        if (auto* v3 = dynamic_cast<CViewEdit3D*>(v)) v3->pendingCode = row;
        StartHint();
        return;
    }
    // Reached only when every row is placed. The group is the document's photo number without its
    // sign, or 0 without a document.
    const int group = doc() ? std::abs(doc()->photoNumber) : 0;
    if (headpoints::HeadPointsNeedCompletion(*h, group)) headpoints::CompleteHeadPoints(*h, group);
    if (v) {
        v->selection.clear();
        if (v->m_hWnd) v->RedrawWindow();
    }
    RedrawWindow();
}

void BodyPrepareDialog::OnAgain() {
    CFaceView* v = view3D(doc());
    if (v) {
        v->currentRow = 0;
        v->selection.clear();
    }
    if (auto* v3 = dynamic_cast<CViewEdit3D*>(v)) v3->pendingCode = 0;
    if (head3* h = headOf(doc())) {
        CString code;
        // Every row is removed here, including those of kind 0.
        for (int row = 0; GetFeaturePointInfo(row, &code); ++row) {
            Index<featurepoint3> p = h->getFeaturepoint(code, false);
            if (p != -1) RemoveFeaturepoint(p);
        }
    }
    UpdateData(TRUE);
    if (v && v->m_hWnd) v->RedrawWindow();
    RedrawWindow();
    // With all points removed, this asks for the first row of nonzero kind.
    ChooseNextPoint();
}

void BodyPrepareDialog::OnShowWindow(BOOL show, UINT status) {
    CDialog::OnShowWindow(show, status);
    // Only on showing: hiding must not take the points away.
    head3* h = headOf(doc());
    if (!show || !h) return;
    // For example, 10 rows of nonzero kind with 9 placed means a mismatch, and OnAgain removes all
    // of them.
    int rows = 0, placed = 0;
    CString code;
    int kind = 0;
    for (int row = 0; GetFeaturePointInfo(row, &code, nullptr, nullptr, &kind); ++row) {
        if (kind == 0) continue;
        ++rows;
        Index<featurepoint3> p = h->getFeaturepoint(code, false);
        if (p != -1 && h->featurepoints[p].used == 1) ++placed;
    }
    if (rows != placed) OnAgain();
}

void BodyPrepareDialog::OnDestroy() {
    KillTimer(kFlashTimer);
    if (svc::MainFrame* frame = svc::mainFrame()) {
        // The frame leaves head-point placement so that clicks in the view stop placing points.
        frame->toolMode = svc::kModeNone;
        frame->tool = svc::kToolPlace;
    }
    if (CFaceView* v = view3D(doc())) {
        v->currentRow = 0;
        v->selection.clear();
        if (auto* v3 = dynamic_cast<CViewEdit3D*>(v)) v3->pendingCode = 0;
    }
    CDialog::OnDestroy();
}
