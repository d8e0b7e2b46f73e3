/*
 * Drives the free 3D head view through its HeadRenderCore. Model set-up builds the octree and
 * display lists, then uploads the head's texture, and each frame is rendered by the core over the
 * working photo. The DC then draws feature, free and extra marks, the lines, the selection, and a
 * cross on the clone source. An off-screen render into a bitmap or file redraws the document's
 * photo and head views. Fitting can take the overlay's camera and principal offsets as margins,
 * and then freezes the client extent it fitted, which GetClientRectSpecial reports from then on.
 */
#include "views/viewedit3d.h"

#include <cmath>
#include <string>

#include "document/facedoc.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "model/elements.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "views/lines2d.h"
#include "views/surface_marks.h"

IMPLEMENT_DYNCREATE_DOC(CViewEdit3D, CGLFaceView, CFaceDoc)

BEGIN_MESSAGE_MAP(CViewEdit3D, CGLFaceView)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CViewEdit3D::CViewEdit3D(CFaceDoc* doc, int paneId) : CGLFaceView(doc, paneId), core_(*this) {
    viewName = "ViewEdit3D";
    ClearAllViewSettings();
}

CViewEdit3D::~CViewEdit3D() = default;

void CViewEdit3D::ClearAllViewSettings() {
    CFaceView::ClearAllViewSettings();
    // These follow the base reset: there is no active line, the next placing click starts a new
    // line, presses count as central, drags and locks are off, and carried turn pixels are
    // dropped.
    freeToolDepth = 0;
    marginX = marginY = 0;
    activeLine = -1;
    newLinePending = true;
    centralPress = true;
    redrawOnRelease = locked = false;
    pendingCode = 0;
    yawCarry = rollCarry = 0;
    itemDrag = pulled = false;
}

bool CViewEdit3D::RenderFrame(const offscreen::PixelRows& rows) {
    const CWinBmp* photo = WorkingBitmap();
    // An empty stage, or a photo with a side of zero or less, renders with no background photo.
    if (Stage() <= svc::kStageEmpty || (photo && (photo->GetWidth() <= 0 || photo->GetHeight() <= 0))) photo = nullptr;
    return core_.DrawScene(rows, photo);
}

void CViewEdit3D::DrawMarks(CDC& dc) {
    if (featureDisplay) {
        DrawFeaturePoints(dc);
        DrawFeatureLines(dc);
        DrawFreePoints(dc);
        DrawExtraPoints(dc);
    }
    // The clone source picked here: an inverted cross on it.
    if (ToolMode() == svc::kModeClone && cloneState >= 0 && cloneSourceView == this && Head()) {
        vector2<double> at;
        if (ProjectPoint(cloneSourcePoint, 0, &at)) {
            CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
            CPen* old = dc.SelectObject(&pen);
            // R2_NOT inverts the pixels under the cross so that it shows on any background. The
            // old mode is restored after both arms are drawn.
            const int rop = dc.SetROP2(R2_NOT);
            const CPoint c = views::Pixel(at);
            // LineTo leaves out its end point, hence +21: each arm covers 20 pixels either side of
            // the centre, 41 pixels in all.
            dc.MoveTo(c.x - 20, c.y);
            dc.LineTo(c.x + 21, c.y);
            dc.MoveTo(c.x, c.y - 20);
            dc.LineTo(c.x, c.y + 21);
            dc.SetROP2(rop);
            dc.SelectObject(old);
        }
    }
    DrawSelectedItems(dc, true);
}

void CViewEdit3D::InitializeModelForOpenGL(int octree, int gatheredOnly) {
    // The ints act as flags, and the octree refill is never deferred on this path.
    initializeModel(octree != 0, gatheredOnly != 0, false);
}

void CViewEdit3D::InitializeModelOctreeAtUse() { initializeModel(false, false, true); }

void CViewEdit3D::initializeModel(bool octree, bool gatheredOnly, bool octreeAtUse) {
    CFaceDoc* d = GetDocument();
    if (!d || !d->kernel3D) return;
    CWaitCursor wait;
    core_.InitializeModelForOpenGL(*d->kernel3D, octree, gatheredOnly, d->stage, octreeAtUse);
    // The core uploads only a texture other than the one it holds.
    const head3* h = d->kernel3D->head;
    if (h && h->texture) UploadTexture();
}

void CViewEdit3D::OnUpdate(svc::FaceView* sender, svc::Change change) {
    if (change == svc::Change::kHeadMirrored || change == svc::Change::kTextureMade) InitializeModelOctreeAtUse();
    CFaceView::OnUpdate(sender, change);
}

bool CViewEdit3D::UploadTexture() {
    CFaceDoc* d = GetDocument();
    return d && d->kernel3D && core_.UploadTexture(*d->kernel3D);
}

bool CViewEdit3D::MakeWinBmp(CWinBmp& bmp) {
    CFaceDoc* d = GetDocument();
    // A failed render returns false at once, and no view is redrawn.
    if (!d || !d->kernel3D || !core_.MakeWinBmp(bmp, *d->kernel3D, d->stage)) return false;
    // Each of the four views is redrawn only when it exists and has a window.
    for (CFaceView* v : {d->GetViewOrigPhoto<CFaceView>(), d->GetViewOrig2D<CFaceView>(), d->GetViewEdit3D<CFaceView>(),
                         d->GetViewEdit2D3D<CFaceView>()})
        if (v && v->m_hWnd) v->RedrawWindow();
    return true;
}

bool CViewEdit3D::MakePhoto(const CString& path) {
    CFaceDoc* d = GetDocument();
    // The path is passed on as a std::string.
    if (!d || !d->kernel3D || !core_.MakePhoto(std::string(path.GetString()), *d->kernel3D, d->stage)) return false;
    for (CFaceView* v : {d->GetViewOrigPhoto<CFaceView>(), d->GetViewOrig2D<CFaceView>(), d->GetViewEdit3D<CFaceView>(),
                         d->GetViewEdit2D3D<CFaceView>()})
        if (v && v->m_hWnd) v->RedrawWindow();
    return true;
}

void CViewEdit3D::FitInView() { FitInBlock(); }

void CViewEdit3D::TakeCamera(const ProjectionCore& overlay, bool camera) {
    ProjectionCore& own = core_.core();
    if (camera) {
        // The overlay's whole camera is taken and made the base, so later turns start from it.
        own.setCamera(overlay.eye(), overlay.center(), overlay.up(), overlay.fovy());
        core_.takeCameraAsBase();
    } else {
        // The view's own eye, centre and up are kept, and only the opening angle changes.
        own.setCamera(own.eye(), own.center(), own.up(), overlay.fovy());
    }
    // These margins are what FitInBlock passes on, so the fit that follows places the photo block
    // as the overlay does.
    marginX = overlay.principalX();
    marginY = overlay.principalY();
    FitInBlock();
}

BOOL CViewEdit3D::FitToPhoto(long width, long height, double mx, double my) {
    if (!CGLFaceView::FitToPhoto(width, height, mx, my)) return FALSE;
    // Only a successful fit freezes the extent. A failed one keeps the earlier fixed size.
    fixedClientWidth = core_.core().clientWidth();
    fixedClientHeight = core_.core().clientHeight();
    return TRUE;
}

void CViewEdit3D::GetClientRectSpecial(RECT* r) const {
    if (!r) return;
    // Both sides must be nonzero. With either one at zero the window's client rectangle is used,
    // or an empty rectangle when there is no window yet.
    if (fixedClientWidth != 0.0 && fixedClientHeight != 0.0) {
        *r = CRect(0, 0, int(fixedClientWidth), int(fixedClientHeight));
        return;
    }
    *r = CRect(0, 0, 0, 0);
    if (m_hWnd) GetClientRect(r);
}

void CViewEdit3D::FitInBlock() {
    CFaceDoc* d = GetDocument();
    if (d && d->kernel2D) {
        const CKernel2D& k = *d->kernel2D;
        // A scaled size above zero wins per side over the photo's own size.
        const long w = k.scaledWidth > 0 ? k.scaledWidth : k.photo.GetWidth();
        const long h = k.scaledHeight > 0 ? k.scaledHeight : k.photo.GetHeight();
        FitToPhoto(w, h, marginX, marginY);
    }
    RedrawLater();
}

void CViewEdit3D::writeOpenGL(fnd::fileTB& f) { core_.writeOpenGL(f); }

void CViewEdit3D::readOpenGL(fnd::fileTB& f) { core_.readOpenGL(f); }

namespace {

// Drawn as the view sees it: bound to the surface.
bool onSurface(const generalpoint3& p) { return p.vtx != -1 || (p.extra != -1 && p.extra.data().tri != -1); }

}  // namespace

void CViewEdit3D::DrawFeaturePoints(bool) {
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawFeaturePoints(dc);
}

void CViewEdit3D::DrawFeaturePoints(CDC& dc) {
    head3* h = Head();
    if (!h) return;
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush brush(RGB(0, 255, 0));
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    for (int k = h->featurepoints.first(); k != -1; k = h->featurepoints.nextOf(k)) {
        featurepoint3& p = h->featurepoints[k];
        if (!onSurface(p)) continue;
        bool selected = false;
        // Kind 8 marks a feature point in the selection, and selected points are skipped here.
        for (const IndexSelector& s : selection) selected = selected || (s.kind == 8 && s.index == k);
        // Points the camera cannot project are skipped as well.
        if (selected || !Coord3Dto2D(p, 0)) continue;
        views::Circle(dc, vector2<double>(p.projX, p.projY), 5);
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void CViewEdit3D::DrawActiveFeaturePoint(const CString* name, bool) {
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawActiveFeaturePoint(dc, name);
}

void CViewEdit3D::DrawActiveFeaturePoint(CDC& dc, const CString* name) {
    head3* h = Head();
    if (!h) return;
    Index<featurepoint3> found = -1;
    // A given name is looked up directly. Otherwise the table rows are read in order, and the
    // first one naming a point bound to the surface wins.
    if (name && !name->IsEmpty()) {
        found = h->featurepoints.get(name->GetString());
    } else {
        CString code;
        // The loop stops at the first match or when GetFeaturePointInfo has no more rows.
        for (int row = 0; found == -1 && GetFeaturePointInfo(row, &code); ++row) {
            Index<featurepoint3> f = h->featurepoints.get(code.GetString());
            if (f != -1 && onSurface(h->featurepoints[f])) found = f;
        }
    }
    if (found == -1) return;
    featurepoint3& p = h->featurepoints[found];
    // A named point must still be bound and project successfully, which the table search has only
    // partly checked.
    if (!onSurface(p) || !Coord3Dto2D(p, 0)) return;
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush brush(RGB(0, 255, 0));
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    // Drawn like the unselected points: a green disc of radius 5 with a black outline.
    views::Circle(dc, vector2<double>(p.projX, p.projY), 5);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}
