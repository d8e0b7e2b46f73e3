/*
 * Implements the shared behaviour of the face panes: accessors that reach the document, its
 * kernels and the main frame and give null or a default when a link is missing, plus activation,
 * pane cycling, corner markers, inverted rubber figures and the photo views' zoom, pan and fit
 * through the PhotoMap. Panes that return a Core() defer camera work to it; without one the view
 * keeps its own camera values in photoSection_ and map, which Section and ApplySection merge for
 * the project file. A photo fit asked for while the pane has no client size is remembered in
 * photoFitPending_ and done by PhotoSize. Every rubber figure is drawn with R2_NOT, so drawing it
 * a second time erases it.
 */
#include "views/faceview.h"

#include <algorithm>
#include <cmath>

#include "document/facedoc.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "model/elements.h"
#include "model/head.h"
#include "picture/winbmp.h"
#include "seams/app.h"
#include "seams/dialogs.h"
#include "views/build_counts.h"
#include "views/gl_view_core.h"
#include "views/lines2d.h"
#include "views/viewedit3d.h"

// Both pane-cycling command ids are routed to OnNextPaneCmd, which receives the id and returns
// whether it handled it.
IMPLEMENT_DYNAMIC(CFaceView, CView)

BEGIN_MESSAGE_MAP(CFaceView, CView)
ON_WM_MOUSEMOVE()
ON_WM_MBUTTONDOWN()
ON_WM_MOUSEACTIVATE()
ON_WM_ERASEBKGND()
ON_COMMAND_EX(ID_NEXT_PANE, OnNextPaneCmd)
ON_COMMAND_EX(ID_PREV_PANE, OnNextPaneCmd)
END_MESSAGE_MAP()

namespace {

// The corner markers: icon and corner (0 left/top, 1 right/bottom).
struct Marker {
    int icon, right, bottom;
};
// Each entry pairs an icon resource id with its corner; ShowMarkers loads each by id and skips any
// that fails to load.
constexpr Marker kMarkers[4] = {{138, 0, 0}, {136, 1, 0}, {139, 0, 1}, {137, 1, 1}};
// Side of a marker in pixels; right and bottom markers start this far in from the client edge.
constexpr int kMarkerSize = 32;

}  // namespace

// The pane id argument is not used.
CFaceView::CFaceView(CFaceDoc* doc, int) { m_pDocument = doc; }

CFaceView::~CFaceView() = default;

CFaceDoc* CFaceView::GetDocument() const { return static_cast<CFaceDoc*>(m_pDocument); }

// Prefers the document's frame; the parent-frame fallback needs a created window, and the cast
// gives null when that frame is not a MainFrame.
svc::MainFrame* CFaceView::Frame() const {
    CFaceDoc* d = GetDocument();
    if (svc::MainFrame* f = d ? d->Frame() : nullptr) return f;
    return m_hWnd ? dynamic_cast<svc::MainFrame*>(GetParentFrame()) : nullptr;
}

CViewEdit3D* CFaceView::View3D() const {
    CFaceDoc* d = GetDocument();
    return d ? d->GetViewEdit3D<CViewEdit3D>() : nullptr;
}

svc::PointPage* CFaceView::PointPage() const {
    svc::MainFrame* f = Frame();
    return f ? f->OpenPointPage() : nullptr;
}

svc::CurvePage* CFaceView::CurvePage() const {
    svc::MainFrame* f = Frame();
    return f ? f->OpenCurvePage() : nullptr;
}

head2* CFaceView::Marks() const {
    CFaceDoc* d = GetDocument();
    return d && d->kernel2D ? d->kernel2D->head : nullptr;
}

// Address of the photo kernel's own picture member; null without a document or a photo kernel.
const CWinBmp* CFaceView::WorkingBitmap() const {
    CFaceDoc* d = GetDocument();
    return d && d->kernel2D ? &d->kernel2D->photo : nullptr;
}

head3* CFaceView::Head() const {
    CFaceDoc* d = GetDocument();
    return d && d->kernel3D ? d->kernel3D->head : nullptr;
}

int CFaceView::Stage() const {
    CFaceDoc* d = GetDocument();
    return d ? d->stage : 0;
}

int CFaceView::FeatureGroup() const {
    CFaceDoc* d = GetDocument();
    // photoNumber may be negative; its magnitude is the group, so -3 and 3 both give group 3.
    return d ? std::abs(int(d->photoNumber)) : 0;
}

int CFaceView::Tool() const {
    svc::MainFrame* f = Frame();
    return f ? f->tool : svc::kToolSelect;
}

int CFaceView::ToolMode() const {
    svc::MainFrame* f = Frame();
    return f ? f->toolMode : svc::kModeNone;
}

void CFaceView::BackToSelect() {
    if (svc::MainFrame* f = Frame()) {
        f->tool = svc::kToolSelect;
        f->toolMode = svc::kModeNone;
    }
}

void CFaceView::Beep() { MessageBeep(MB_ICONASTERISK); }

CSize CFaceView::ClientSize() const {
    // Stays 0 x 0 before the window exists, which the hidden-pane checks below treat as hidden.
    CRect r(0, 0, 0, 0);
    if (m_hWnd) GetClientRect(&r);
    return CSize(r.Width(), r.Height());
}

// ---------------------------------------------------------------- reset

void CFaceView::ClearAllViewSettings() {
    photoSection_ = views::ViewSection();
    // The eye is placed on the z axis at the default distance, the same base camera
    // CalculateEyeFromAngles turns.
    photoSection_.eye = vector3<double>(0, 0, defaultEyeDistance);
    map = views::PhotoMap();
    if (views::GLViewCore* c = Core()) {
        // Handed over before the core's own reset so that reset uses this distance.
        c->defaultEyeDistance = defaultEyeDistance;
        c->ClearAllViewSettings();
    }
    activatingClick = false;
    rubberSplineShown = rubberRectShown = false;
    pressPoint = dragPoint = CPoint(0, 0);
    pressed = itemDrag = false;
    // Set true so CanChangeTool accepts tool changes after a reset.
    lineFinished = true;
    rubberPoints.clear();
    rubberFlags.clear();
    trace.remove_all();
    selection.clear();
    candidates.clear();
    candidateCursor = 0;
    currentRow = 0;
}

void CFaceView::FitInView() { RedrawWindow(); }

void CFaceView::ResetPose() {
    if (views::GLViewCore* c = Core()) {
        // Only GL views have a pose; photo views leave this as a no-op.
        c->pitch = c->yaw = c->roll = 0;
        c->CalculateEyeFromAngles();
    }
}

BOOL CFaceView::FitToPhoto(long width, long height, double mx, double my) {
    views::GLViewCore* c = Core();
    if (!c) return FALSE;
    // A hidden pane is fitted as if it showed the photo at its own size;
    // showing it again sizes it from there.
    const CSize client = ClientSize();
    // A client of one pixel or less in either direction counts as hidden.
    const bool hidden = client.cx <= 1 || client.cy <= 1;
    // The upper bound keeps int(width) - 1 within int; a 640 x 480 photo sets a 639 x 479 client
    // and records the fit as pending.
    if (hidden && width > 0 && height > 0 && width < 1000000 && height < 1000000) {
        c->core().setClientSize(int(width) - 1, int(height) - 1);
        glFitPending_ = {true, width, height, mx, my};
    } else {
        glFitPending_.pending = false;
    }
    // The core's fit runs in both cases, hidden or not.
    return c->FitToPhoto(width, height, mx, my) ? TRUE : FALSE;
}

ProjectionCore* CFaceView::Camera() {
    views::GLViewCore* c = Core();
    return c ? &c->core() : nullptr;
}

void CFaceView::CalculateEyeFromAngles() {
    if (views::GLViewCore* c = Core()) {
        c->CalculateEyeFromAngles();
        return;
    }
    // Without a core: the base camera at (0, 0, defaultEyeDistance) looking at the origin with y
    // up, turned by the section's pitch and yaw with roll 0, and the result stored back into
    // photoSection_.
    vector3<double> eye, centre, up;
    ::CalculateEyeFromAngles(vector3<double>(0, 0, defaultEyeDistance), vector3<double>(0, 0, 0),
                             vector3<double>(0, 1, 0), photoSection_.pitch, photoSection_.yaw, 0, &eye, &centre, &up);
    photoSection_.eye = eye;
    photoSection_.center = centre;
    photoSection_.up = up;
}

// ---------------------------------------------------------------- activation

void CFaceView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
    // This view loses activation: its markers are painted over, and newlyActivated is cleared only
    // when another view takes over.
    if (deactivated == this) {
        ShowMarkers(false);
        active = false;
        if (activated != deactivated) newlyActivated = false;
    }
    if (activate && activated == this) {
        ShowMarkers(true);
        active = true;
        svc::MainFrame* f = Frame();
        if (activated != deactivated && f) {
            // newlyActivated marks a real change of pane; OnMouseActivate turns it into
            // activatingClick.
            if (f->lastActiveView != this) newlyActivated = true;
            f->lastActiveView = this;
            const int mode = f->toolMode;
            // In the line-marking modes every one of the four views switches feature display on;
            // all flags are set before any redraw, so each repaint sees the others' state.
            if (!featureDisplay && mode >= svc::kModeLine && mode <= svc::kModeNamePhotoLine) {
                CFaceDoc* d = GetDocument();
                CFaceView* views[4] = {d->GetViewOrigPhoto<CFaceView>(), d->GetViewOrig2D<CFaceView>(),
                                       d->GetViewEdit3D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()};
                for (CFaceView* v : views)
                    if (v) v->featureDisplay = true;
                for (CFaceView* v : views)
                    if (v && v->m_hWnd) v->RedrawWindow();
            }
        }
    }
    // The base handler runs last, after markers and flags are updated.
    CView::OnActivateView(activate, activated, deactivated);
}

int CFaceView::OnMouseActivate(CWnd* topLevel, UINT hitTest, UINT message) {
    svc::MainFrame* f = Frame();
    // While another pane is locked, a click here beeps and is eaten: no activation and no click
    // message.
    if (f && f->lockedView && f->lockedView != this) {
        Beep();
        return MA_ACTIVATEANDEAT;
    }
    // Cleared before the base call, which may activate the view and set it through OnActivateView;
    // so activatingClick is set only when this click changed the active pane.
    newlyActivated = false;
    const int result = CView::OnMouseActivate(topLevel, hitTest, message);
    if (newlyActivated) activatingClick = true;
    newlyActivated = false;
    return result;
}

BOOL CFaceView::OnNextPaneCmd(UINT id) {
    svc::MainFrame* f = Frame();
    if (f && f->lockedView == this) {
        Beep();
        return FALSE;
    }
    auto* window = dynamic_cast<CFrameWnd*>(f);
    // No cycling without a frame window or in layout 1.
    if (!window || f->layout == 1) return FALSE;
    CView* start = window->GetActiveView();
    // One round at most: a pane with an empty client is passed over; with
    // none to show, the active view stays.
    BOOL result = TRUE;
    // At most four steps; results are ANDed, and the first pane with a non-empty client ends the
    // search.
    for (int k = 0; k < 4; ++k) {
        result = CView::OnNextPaneCmd(id) && result;
        CView* now = window->GetActiveView();
        if (!now) break;
        CRect r;
        now->GetClientRect(&r);
        if (r.Width() > 0 && r.Height() > 0) return result;
    }
    // No visible pane was found: the starting pane is made active again, through its splitter when
    // it is a splitter pane.
    if (start && window->GetActiveView() != start) {
        int row = 0, col = 0;
        CSplitterWnd* splitter = CView::GetParentSplitter(start, TRUE);
        if (splitter && splitter->IsChildPane(start, &row, &col))
            splitter->SetActivePane(row, col);
        else
            window->SetActiveView(start);
    }
    return FALSE;
}

void CFaceView::OnMouseMove(UINT, CPoint) {}

void CFaceView::OnMButtonDown(UINT, CPoint point) {
    // A middle press never counts as an activating click; it is ignored while an item is being
    // dragged.
    activatingClick = false;
    if (itemDrag) return;
    pressPoint = point;
    pressed = true;
}

BOOL CFaceView::OnEraseBkgnd(CDC*) {
    // Every paint covers the whole client.
    return TRUE;
}

// ---------------------------------------------------------------- drawing

void CFaceView::ShowMarkers(bool on) {
    if (!m_hWnd) return;
    CSize size = ClientSize();
    // Nothing to draw on an empty client.
    if (size.cx <= 0 || size.cy <= 0) return;
    CClientDC dc(this);
    CBrush background(dc.GetBkColor());
    CBrush* old = dc.SelectObject(&background);
    for (const Marker& m : kMarkers) {
        HICON icon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(m.icon));
        if (!icon) continue;
        // For a 400 x 300 client the bottom-right marker is drawn at (368, 268).
        CPoint at(m.right ? size.cx - kMarkerSize : 0, m.bottom ? size.cy - kMarkerSize : 0);
        // On: the icon drawn normally; off: drawn monochrome with the background brush, painting
        // its shape in the background colour.
        if (on)
            dc.DrawState(at, CSize(kMarkerSize, kMarkerSize), icon, DST_ICON, static_cast<HBRUSH>(nullptr));
        else
            dc.DrawState(at, CSize(kMarkerSize, kMarkerSize), icon, DST_ICON | DSS_MONO, &background);
    }
    dc.SelectObject(old);
}

void CFaceView::OnDraw(CDC*) {
    // Paints are counted per view and per view name; the active pane's markers are drawn again
    // after each paint.
    ++paints;
    views::countPaint(viewName.View());
    if (active) ShowMarkers(true);
}

void CFaceView::Redraw() {
    // Paints at once; InvalidateView below leaves the paint to the next paint message.
    if (m_hWnd) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
}

void CFaceView::InvalidateView() {
    if (m_hWnd) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

void CFaceView::OnUpdate(svc::FaceView*, svc::Change change) {
    switch (change) {
    case svc::Change::kHeadMirrored:
        // The frame's two-pane layout that follows paints every view:
        // painted now, the view would be painted again at once.
        redrawFlag = false;
        // With a main frame only invalidated; without one painted at once.
        if (svc::mainFrame())
            InvalidateView();
        else
            Redraw();
        break;
    case svc::Change::kHeadFitted:
    case svc::Change::kTextureMade:
        RepaintFromModel();
        break;
    // Nothing to do in the base view.
    case svc::Change::kTwoPanesWanted:
        break;
    }
}

void CFaceView::DrawRubberSpline() {
    // Drawn only when exactly one item is selected.
    if (selection.size() != 1 || !m_hWnd) return;
    const IndexSelector& item = selection[0];
    fnd::commonchain_of_named_instance<featureline2>* lines = Lines2D();
    // The item must be of kind 16 with a non-negative index into this view's lines.
    if (!lines || item.kind != 16 || item.index < 0) return;
    const featureline2& line = (*lines)[item.index];
    // A line with no points (first is -1) draws nothing.
    if (line.first() == -1) return;
    CClientDC dc(this);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush brush(RGB(0, 0, 0xFF));
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    // Inverted, so that drawing it again erases it.
    dc.SetROP2(R2_NOT);
    // Segment i runs from point i - 1 to point i and is drawn only when flag i is set, so the
    // polyline can have gaps.
    for (size_t i = 1; i < rubberPoints.size(); ++i) {
        if (!rubberFlags[i]) continue;
        dc.MoveTo(views::Pixel(rubberPoints[i - 1]));
        dc.LineTo(views::Pixel(rubberPoints[i]));
    }
    // Walks the line's point links until -1; points of kind 2 get squares, the others circles,
    // both of size 3 around the client position.
    for (Index<linepoint2> p = line.first(); p != -1; p = line.nextOf(p)) {
        const vector2<double> c = PictureToClient(line[p].position);
        if (line[p].kind == 2)
            views::Square(dc, c, 3);
        else
            views::Circle(dc, c, 3);
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void CFaceView::DeleteRubberForSpline() {
    rubberPoints.clear();
    rubberFlags.clear();
}

void CFaceView::DrawRubberPoint(CPoint* p) {
    if (!p || !m_hWnd) return;
    CClientDC dc(this);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush brush(RGB(0, 0, 0));
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    dc.SetROP2(R2_NOT);
    // GDI excludes the right and bottom edges, so the circle fills an 11-pixel box centred on p.
    dc.Ellipse(p->x - 5, p->y - 5, p->x + 6, p->y + 6);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void CFaceView::DrawRubberRectangle(CPoint* a, CPoint* b) {
    if (!a || !b || !m_hWnd) return;
    CClientDC dc(this);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    dc.SetROP2(R2_NOT);
    // Five points: the fifth returns to a and closes the outline.
    const POINT outline[5] = {{a->x, a->y}, {b->x, a->y}, {b->x, b->y}, {a->x, b->y}, {a->x, a->y}};
    dc.Polyline(outline, 5);
    dc.SelectObject(old);
}

void CFaceView::DrawRubberArrow(CPoint* a, CPoint* b) {
    if (!a || !b || !m_hWnd) return;
    CClientDC dc(this);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    dc.SetROP2(R2_NOT);
    dc.MoveTo(*a);
    dc.LineTo(*b);
    // t is the shaft's direction; each barb is 15 pixels long, drawn from its end point to the
    // tip.
    const double t = std::atan2(double(b->y - a->y), double(b->x - a->x));
    // For a shaft from (0, 100) to (100, 100), t is 0 and the barbs start at (87, 92) and (87,
    // 107) after truncation to int.
    for (double angle : {M_PI / 3 - t, 2 * M_PI / 3 - t}) {
        dc.MoveTo(int(b->x - 15 * std::sin(angle)), int(b->y - 15 * std::cos(angle)));
        dc.LineTo(*b);
    }
    dc.SelectObject(old);
}

// ---------------------------------------------------------------- tools

BOOL CFaceView::SelectItem(CPoint&, UINT) { return TRUE; }

BOOL CFaceView::CanChangeTool(bool clearSelection) {
    // Refused with a beep while a feature line is still being drawn.
    if (!lineFinished) {
        Beep();
        return FALSE;
    }
    // The row and the marking pages are reset even when no selection is cleared.
    currentRow = 0;
    if (svc::CurvePage* c = CurvePage()) {
        c->RefreshLists();
        c->RestartSearch();
    }
    if (svc::PointPage* p = PointPage()) p->RefreshLists();
    if (clearSelection && !selection.empty()) {
        // With feature display the selected items are drawn unhighlighted in place; otherwise the
        // whole pane is redrawn after clearing.
        if (featureDisplay) DrawSelectedItems(false);
        rubberSplineShown = rubberRectShown = false;
        selection.clear();
        DeleteRubberForSpline();
        if (!featureDisplay) RedrawWindow();
    }
    return TRUE;
}

lintraf11 CFaceView::cl2bmp_lintraf11() { return map.cl2bmp(); }

// ---------------------------------------------------------------- section

views::ViewSection CFaceView::Section() const {
    // The stored section with zoom and offsets taken from the photo map, which holds the current
    // placement.
    views::ViewSection s = photoSection_;
    s.zoom = map.zoom;
    s.offsetX = map.offsetX;
    s.offsetY = map.offsetY;
    return s;
}

void CFaceView::ApplySection(const views::ViewSection& s) {
    photoSection_ = s;
    map.zoom = s.zoom;
    map.offsetX = s.offsetX;
    map.offsetY = s.offsetY;
}

void CFaceView::writeOpenGL(fnd::fileTB& f) { Section().write(f); }

void CFaceView::readOpenGL(fnd::fileTB& f) {
    views::ViewSection s;
    // An unreadable section returns at once and leaves the view unchanged.
    if (!s.read(f, offscreen::kDefaultMaxViewport, offscreen::kDefaultMaxViewport)) return;
    // A photo view's zoom stays within its own range.
    if (!Core() && (s.zoom < views::PhotoMap::kMinZoom || s.zoom > views::PhotoMap::kMaxZoom)) {
        // A photo view's zoom outside the PhotoMap range fails the stream; the view keeps its
        // settings.
        f.fail();
        return;
    }
    ApplySection(s);
    CSize c = ClientSize();
    // The viewport is resized to the current client after the new values are in place.
    ResizeViewPort(c.cx, c.cy);
}

// ---------------------------------------------------------------- GL seams

fnd::htraf3<double> CFaceView::OpenGL2htraf() {
    views::GLViewCore* c = Core();
    // Identity without a GL core.
    return c ? c->OpenGL2htraf() : fnd::htraf3<double>(fnd::I44);
}

fnd::htraf3<double> CFaceView::cl2bmp_HTRAF3() {
    views::GLViewCore* c = Core();
    // Without a core, the 2D client-to-picture map lifted to a 3D transform.
    return c ? c->cl2bmp_HTRAF3() : htrafOfLintraf(cl2bmp_lintraf11());
}

bool CFaceView::MakeWinBmp(CWinBmp& bmp, bool) {
    CViewEdit3D* v = View3D();
    // Delegated to the document's 3D view; false when it does not exist. The second argument is
    // not used.
    return v && v->MakeWinBmp(bmp);
}

bool CFaceView::MakePhoto(const CString& path) {
    CViewEdit3D* v = View3D();
    return v && v->MakePhoto(path);
}

// ---------------------------------------------------------------- photo views

void CFaceView::PhotoFitInView() {
    const CWinBmp* bmp = WorkingBitmap();
    CSize c = ClientSize();
    // A hidden pane is fitted when it shows again.
    photoFitPending_ = c.cx <= 0 || c.cy <= 0;
    // The fit uses a size one pixel larger than the client each way, e.g. a 399 x 299 client is
    // fitted as 400 x 300, the same as in PhotoSize.
    if (bmp && !photoFitPending_) map.fit(c.cx + 1, c.cy + 1, bmp->GetWidth(), bmp->GetHeight());
    // Drawn by the next paint: the fits of one layout change draw once.
    InvalidateView();
}

void CFaceView::PhotoZoomStep(double f) {
    CSize c = ClientSize();
    map.zoomAboutCentre(f, c.cx, c.cy);
    RedrawWindow();
}

// 0.8 is 1 / 1.25, so one step up and one down restore the zoom.
void CFaceView::PhotoWheel(short delta) { PhotoZoomStep(delta > 0 ? 1.25 : 0.8); }

void CFaceView::PhotoSize(int cx, int cy) {
    // A hidden pane (an empty client) is no reference: shown again, the
    // photo scales from the height it was placed for.
    if (cx <= 0 || cy <= 0) return;
    // The placement is scaled from the last height to the new one, e.g. from 300 to 600; lastSize
    // then records this size.
    map.resize(lastSize.cy, cy);
    lastSize = CSize(cx, cy);
    // A fit asked for while the pane was hidden is done now that it has a size.
    if (photoFitPending_ && cx > 0 && cy > 0) {
        photoFitPending_ = false;
        if (const CWinBmp* bmp = WorkingBitmap()) map.fit(cx + 1, cy + 1, bmp->GetWidth(), bmp->GetHeight());
    }
}

void CFaceView::PhotoPan(CPoint cursor) {
    // Pans by the motion since the last point, then moves that point, so a press at (10, 10) and a
    // move to (15, 12) pan by (5, 2).
    map.pan(cursor.x - pressPoint.x, cursor.y - pressPoint.y);
    pressPoint = cursor;
    RedrawWindow();
}

void CFaceView::DrawPicture(CDC* dc) {
    CSize c = ClientSize();
    CRect client(0, 0, c.cx, c.cy);
    const COLORREF ground = RGB(212, 208, 200);
    const CWinBmp* bmp = WorkingBitmap();
    // The ground only around the photo (its copy writes every pixel it
    // covers); its colour is the DC's background colour first, as a fill
    // over the whole client leaves it.
    dc->SetBkColor(ground);
    CRect photo;
    // The photo is drawn only past the empty stage with a working bitmap; DrawPhoto reports the
    // area it covered in photo.
    if (Stage() > svc::kStageEmpty && bmp) views::DrawPhoto(*dc, client, *bmp, map, &photo);
    // No photo area: the whole client gets the ground colour.
    if (photo.IsRectEmpty()) {
        dc->FillSolidRect(&client, ground);
        return;
    }
    // Top and bottom bands span the full width; left and right bands lie between the photo's top
    // and bottom.
    const CRect bands[4] = {{client.left, client.top, client.right, photo.top},
                            {client.left, photo.bottom, client.right, client.bottom},
                            {client.left, photo.top, photo.left, photo.bottom},
                            {photo.right, photo.top, client.right, photo.bottom}};
    // Empty bands are skipped, e.g. the left band when the photo touches the left edge.
    for (const CRect& b : bands)
        if (b.left < b.right && b.top < b.bottom) dc->FillSolidRect(&b, ground);
}
