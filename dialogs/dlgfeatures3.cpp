/*
 * A wizard page that prompts the user, one feature line at a time, to place the lines still
 * missing on the photo view and on the overlay view, walking the feature line table in order.
 * GetNextFeatureIfNeed finds the next gap, points both views at that table row, locks and
 * activates the view to draw on, and starts a timer. OnPaint redraws two preview pictures on each
 * tick, marking placed lines and flashing the current one. The walk position in walk is shared by
 * the Get all, Clear and Undo handlers, which reset it and search again. The frame's refining
 * value is saved on open and restored only when going back.
 */
#include "dialogs/dlgfeatures3.h"

#include <algorithm>
#include <cmath>

#include "document/facedoc.h"
#include "dialogs/feature_pages.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "seams/app.h"
#include "views/faceview.h"

namespace {

// Id of the 400 ms timer that StartFlash sets and StopFlash and DestroyWindow kill; each tick
// toggles flashPhase.
constexpr UINT kFlashTimer = 1;

// One feature line table row: code keys the 2D line lists, type and flags hold per-character
// switches read by GetNextFeatureIfNeed, and r, g, b give the colour that marks the line's area in
// the key pictures.
struct LineRow {
    CString code, type, name, flags;
    int r = 0, g = 0, b = 0;
};

// Reads rows from index 0 until GetFeatureLineInfo fails, so a row's vector index equals the index
// StartFlash passes back to GetFeatureLineInfo as currentRow.
std::vector<LineRow> lineRows() {
    std::vector<LineRow> rows;
    LineRow l;
    for (int n = 0; GetFeatureLineInfo(n, &l.code, nullptr, &l.type, &l.name, &l.flags, &l.r, &l.g, &l.b); ++n)
        rows.push_back(l);
    return rows;
}

// Pixels of the key picture with the row's colour take c in the preview.
void colourWhere(CWinBmp& preview, const CWinBmp& key, const LineRow& row, CPixel32 c) {
    // Only the overlap of the two pictures is scanned; for a 200x150 preview and a 180x160 key,
    // 180x150 pixels are checked.
    const int w = std::min(preview.GetWidth(), key.GetWidth()), h = std::min(preview.GetHeight(), key.GetHeight());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const CPixel32 k = key.GetPixel(x, y);
            // Only red, green and blue must match exactly; any fourth component of the key pixel
            // is ignored.
            if (k.GetR() == row.r && k.GetG() == row.g && k.GetB() == row.b) preview.SetPixel(x, y, c);
        }
}

}  // namespace

// Buttons 1109 and 1111 both undo, and every static from 390 to 399 goes to OnIcon with its own
// id.
BEGIN_MESSAGE_MAP(CDlgFeatures3, CDialog)
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_WM_MOUSEMOVE()
  ON_WM_DESTROY()
  ON_BN_CLICKED(1139, OnGetAll)
  ON_BN_CLICKED(1110, OnClear)
  ON_BN_CLICKED(1111, OnUndo)
  ON_BN_CLICKED(1109, OnUndo)
  ON_BN_CLICKED(1141, OnNext)
  ON_BN_CLICKED(1107, OnBack)
  ON_CONTROL_RANGE(STN_CLICKED, 390, 399, OnIcon)
END_MESSAGE_MAP()

CDlgFeatures3::CDlgFeatures3(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), icons_(this, 390, 399, 61241) {}

// Every handler works on the document currently held in actdoc, not one bound when the page was
// built.
CFaceDoc* CDlgFeatures3::doc() const { return actdoc; }
svc::MainFrame* CDlgFeatures3::frame() const { return svc::mainFrame(); }

void CDlgFeatures3::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1140, hint);
}

void CDlgFeatures3::RefreshLists() {
    if (m_hWnd) Invalidate();
}

void CDlgFeatures3::Redraw() {
    if (m_hWnd) {
        Invalidate();
        UpdateWindow();
    }
}

BOOL CDlgFeatures3::OnInitDialog() {
    CDialog::OnInitDialog();
    svc::MainFrame* f = frame();
    pages::PlaceOverFrame(this, true);
    pages::LoadPicture(236, preview1);
    pages::LoadPicture(235, preview2);
    pages::LoadPicture(221, key1);
    pages::LoadPicture(234, key2);
    hint.Empty();
    flashing = flashPhase = false;
    pages::SelectTool(f, false);
    if (CFaceDoc* d = doc())
        for (CFaceView* v : {d->GetViewOrig2D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()})
            if (v) {
                v->currentRow = 0;
                v->featureDisplay = true;
                v->Redraw();
            }
    // Refining is switched off while this page is open; OnBack puts the saved value back, while
    // OnNext leaves it at zero.
    refiningAtOpen = f ? f->refining : 0;
    if (f) f->refining = 0;
    Redraw();
    // Starts the walk at once, so opening the page already flashes the first missing line.
    OnGetAll();
    return TRUE;
}

// Entries are numbered two per row, even for the photo view and odd for the overlay view; e = 5 is
// row 2 on the overlay. A found entry sets walk to e + 1, so the next call resumes after it.
void CDlgFeatures3::GetNextFeatureIfNeed() {
    StopFlash();
    CFaceDoc* d = doc();
    svc::MainFrame* f = frame();
    if (!d || !d->kernel2D->head || !d->kernel3D->head) return;
    head2& marks = *d->kernel2D->head;
    head3& head = *d->kernel3D->head;
    const std::vector<LineRow> rows = lineRows();
    const int g = std::abs(int(d->photoNumber));
    const bool t100 = d->templateId == 100;
    for (int e = std::max(walk, 0); e < 2 * int(rows.size()); ++e) {
        const LineRow& r = rows[size_t(e / 2)];
        const bool onHead = e % 2 == 1;
        // Rows with a type shorter than four characters are skipped, since type[3] is read below.
        if (!GoodInfoCode(g, r.code) || r.type.GetLength() < 4) continue;
        // On the overlay side a line is missing only if the overlay list lacks it and, unless the
        // template is 100, the 3D head lacks it too.
        const bool missing = onHead ? marks.overlayLines.get(r.code) == -1 &&
                                          (t100 || head.getFeatureline(r.code, true) == -1)
                                    : marks.photoLines.get(r.code) == -1;
        if (!missing || r.type == "2222") continue;
        if (!t100) {
            // Flags character 0 applies when projectFlag is 1, character 1 otherwise; a '0' there
            // skips the row, while a flags string too short to hold it does not.
            const int which = d->projectFlag == 1 ? 0 : 1;
            if (r.flags.GetLength() > which && r.flags[which] == '0') continue;
        }
        // type[1] enables the photo entry and type[3] the overlay entry, while type[0] == '1'
        // excludes both.
        if (r.type[onHead ? 3 : 1] == '0' || r.type[0] == '1') continue;
        walk = e + 1;
        CFaceView* target = onHead ? d->GetViewEdit2D3D<CFaceView>() : d->GetViewOrig2D<CFaceView>();
        if (f) {
            f->lockedView = target;
            f->ActivateView(target);
        }
        ListControlCheck(e / 2);
        StartFlash();
        if (target) target->Redraw();
        return;
    }
    // No entry left: the page leaves prompting mode, reselects the tool and shows the Get all
    // button again.
    hint.Empty();
    pages::RestartViews({d->GetViewOrig2D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()}, false);
    pages::SelectTool(f, true);
    if (CFaceView* overlay = d->GetViewEdit2D3D<CFaceView>()) overlay->featureDisplay = true;
    if (CWnd* all = GetDlgItem(1139)) {
        all->ShowWindow(SW_SHOW);
        all->EnableWindow(TRUE);
    }
    for (CFaceView* v : {d->GetViewOrig2D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()})
        if (v) v->Redraw();
    if (m_hWnd) UpdateData(FALSE);
}

// Both views get the same row, so StartFlash and PaintedPreviews read the same currentRow
// whichever view is active.
void CDlgFeatures3::ListControlCheck(int row) {
    if (svc::MainFrame* f = frame()) {
        f->toolMode = svc::kModeLine;
        f->tool = svc::kToolPlace;
    }
    if (CFaceDoc* d = doc())
        for (CFaceView* v : {d->GetViewOrig2D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()})
            if (v) v->currentRow = row;
}

void CDlgFeatures3::StartFlash() {
    flashPhase = false;
    CString name, side;
    CFaceDoc* d = doc();
    CFaceView* active = pages::ActiveView();
    if (d && active) {
        // The hint comes from the active view's row name, and the side text is string 61230 for
        // the photo view or 61231 otherwise.
        if (GetFeatureLineInfo(active->currentRow, nullptr, nullptr, nullptr, &name)) {
            hint = name;
            side.LoadString(active == d->GetViewOrig2D<CFaceView>() ? 61230 : 61231);
        }
    }
    // flashing is set even without a window, but no timer runs then, so flashPhase stays false.
    if (m_hWnd) SetTimer(kFlashTimer, 400, nullptr);
    flashing = true;
    if (!side.IsEmpty()) pages::AddSkipHint(hint, side, keptHint_);
    if (m_hWnd) UpdateData(FALSE);
}

void CDlgFeatures3::StopFlash() {
    if (m_hWnd) KillTimer(kFlashTimer);
    hint.Empty();
    keptHint_.Empty();
    flashing = false;
    if (m_hWnd) {
        Redraw();
        UpdateData(FALSE);
    }
}

void CDlgFeatures3::OnTimer(UINT_PTR id) {
    if (id != kFlashTimer) return;
    flashPhase = !flashPhase;
    Redraw();
}

// Each paint starts from copies of the clean previews, so no marking from an earlier paint
// remains.
void CDlgFeatures3::PaintedPreviews(CWinBmp& first, CWinBmp& second) const {
    first = preview1;
    second = preview2;
    CFaceDoc* d = doc();
    if (!d || !d->kernel2D->head || !d->kernel3D->head) return;
    head2& marks = *d->kernel2D->head;
    head3& head = *d->kernel3D->head;
    const int g = std::abs(int(d->photoNumber));
    const bool t100 = d->templateId == 100;
    const std::vector<LineRow> rows = lineRows();
    for (const LineRow& r : rows) {
        if (!GoodInfoCode(g, r.code)) continue;
        if (marks.photoLines.get(r.code) != -1) colourWhere(first, key1, r, CPixel32(255, 0, 0, 0));
        // On the overlay picture a line in the overlay list gets the placed colour; otherwise,
        // outside template 100, a line the 3D head has gets a second colour.
        if (marks.overlayLines.get(r.code) != -1)
            colourWhere(second, key2, r, CPixel32(255, 0, 0, 0));
        else if (!t100 && head.getFeatureline(r.code, true) != -1)
            colourWhere(second, key2, r, CPixel32(255, 160, 160, 0));
    }
    // During the on phase the active view's current row is coloured last, over any earlier
    // marking; a view other than the photo view counts as the overlay view.
    if (flashing && flashPhase) {
        CFaceView* active = pages::ActiveView();
        CFaceView* photo = d->GetViewOrig2D<CFaceView>();
        const bool onPhoto = active == photo;
        CFaceView* v = onPhoto ? photo : d->GetViewEdit2D3D<CFaceView>();
        const int row = v ? v->currentRow : -1;
        if (row >= 0 && size_t(row) < rows.size())
            colourWhere(onPhoto ? first : second, onPhoto ? key1 : key2, rows[size_t(row)], CPixel32(0, 0, 255, 0));
    }
}

int CDlgFeatures3::previewLeft() const { return pages::PreviewGap(this, preview1, preview2); }

void CDlgFeatures3::OnPaint() {
    CPaintDC dc(this);
    CWinBmp first, second;
    PaintedPreviews(first, second);
    const int left = previewLeft();
    // The gap from previewLeft is used as the margin and between the pictures; gap 10 and a
    // 200-pixel first picture put the second at x = 220.
    first.Draw(&dc, left, left, SRCCOPY);
    second.Draw(&dc, 2 * left + first.GetWidth(), left, SRCCOPY);
}

void CDlgFeatures3::OnGetAll() {
    // Resets the walk to the first entry, so lines skipped earlier are offered again.
    walk = 0;
    if (CFaceDoc* d = doc())
        pages::RestartViews({d->GetViewOrig2D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()}, false);
    GetNextFeatureIfNeed();
}

void CDlgFeatures3::OnClear() {
    CFaceDoc* d = doc();
    if (!d || !d->kernel2D->head) return;
    head2& marks = *d->kernel2D->head;
    for (const LineRow& r : lineRows()) {
        // get is repeated until it returns -1, so every entry with the code is removed, including
        // duplicates; the 3D head is left as is.
        for (Index<featureline2> l = marks.photoLines.get(r.code); l != -1; l = marks.photoLines.get(r.code))
            marks.photoLines.remove(l);
        for (Index<featureline2> l = marks.overlayLines.get(r.code); l != -1; l = marks.overlayLines.get(r.code))
            marks.overlayLines.remove(l);
    }
    for (CFaceView* v : {d->GetViewOrig2D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()})
        if (v) {
            v->featureDisplay = true;
            v->Redraw();
        }
    Redraw();
    OnGetAll();
}

void CDlgFeatures3::OnUndo() {
    pages::SelectTool(frame(), false);
    flashPhase = false;
    // Views and the walk restart only when UndoKeepsStep returns true.
    if (pages::UndoKeepsStep(this)) {
        CFaceDoc* d = doc();
        for (CFaceView* v : {d->GetViewOrig2D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()})
            if (v) {
                v->featureDisplay = true;
                v->Redraw();
            }
        Redraw();
        walk = 0;
        GetNextFeatureIfNeed();
    }
}

void CDlgFeatures3::OnNext() {
    if (svc::MainFrame* f = frame()) f->refining = 0;
    pages::LeavePage(this, svc::kStepModel);
}

void CDlgFeatures3::OnBack() {
    if (svc::MainFrame* f = frame()) f->refining = refiningAtOpen;
    pages::LeavePage(this, svc::kStepPoints);
}

BOOL CDlgFeatures3::DestroyWindow() {
    // Returns FALSE without a window, skipping the tool and view restoration below.
    if (!m_hWnd) return FALSE;
    KillTimer(kFlashTimer);
    pages::SelectTool(frame(), true);
    if (CFaceDoc* d = doc())
        pages::RestartViews({d->GetViewOrig2D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()}, true);
    return CDialog::DestroyWindow();
}

void CDlgFeatures3::OnDestroy() {
    if (CFaceDoc* d = doc())
        if (CFaceView* overlay = d->GetViewEdit2D3D<CFaceView>()) overlay->defaultEyeDistance = 200;
    CDialog::OnDestroy();
}

void CDlgFeatures3::OnMouseMove(UINT, CPoint point) {
    CPoint screen = point;
    // Hover takes screen coordinates; controls are refreshed only when it returns true.
    ClientToScreen(&screen);
    if (icons_.Hover(screen, hint, keptHint_, iconHint_)) UpdateData(FALSE);
}

BOOL CDlgFeatures3::PreTranslateMessage(MSG* msg) {
    pages::ForwardMouseMove(this, msg);
    return CDialog::PreTranslateMessage(msg);
}

// Icon 392 selects in place; 390 and 391 map to feature commands 0 and 1, and 393 to 399 map to 2
// to 8.
void CDlgFeatures3::OnIcon(UINT id) {
    if (!pages::IconClicked(this, icons_, id)) return;
    if (id == 392) {
        if (svc::MainFrame* f = frame()) {
            // Unlocks the view fixed by GetNextFeatureIfNeed before the frame's select command
            // runs.
            f->lockedView = nullptr;
            if (CFaceDoc* d = doc())
                for (CFaceView* v : {d->GetViewOrig2D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()})
                    if (v) v->featureDisplay = true;
            f->OnSelect();
        }
        return;
    }
    // The select icon is this page's own; the shared ones stand around it.
    pages::FeatureIconCommand(int(id) - (id < 392 ? 390 : 391));
}
