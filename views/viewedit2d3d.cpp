/*
 * Ties the overlay view to its OverlayRenderCore. A fitted-head change rebuilds the core's display
 * list, and each frame is rendered by the core over the working photo when there is a non-empty
 * one, with the DC marks then drawn by stage. Fitting places the photo block using the core's
 * principal offsets, while the wheel during refinement moves the eye instead of zooming.
 */
#include "views/viewedit2d3d.h"

#include <algorithm>
#include <cstdlib>

#include "document/facedoc.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "model/elements.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "seams/app.h"
#include "views/lines2d.h"

IMPLEMENT_DYNCREATE_DOC(CViewEdit2D3D, CGLFaceView, CFaceDoc)

BEGIN_MESSAGE_MAP(CViewEdit2D3D, CGLFaceView)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CViewEdit2D3D::CViewEdit2D3D(CFaceDoc* doc, int paneId) : CGLFaceView(doc, paneId) {
    viewName = "ViewEdit2D3D";
    ClearAllViewSettings();
}

CViewEdit2D3D::~CViewEdit2D3D() = default;

void CViewEdit2D3D::InitializeModelForOpenGL() {
    CFaceDoc* d = GetDocument();
    if (!d || !d->kernel3D) return;
    CWaitCursor wait;
    core_.InitializeModelForOpenGL(*d->kernel3D);
}

void CViewEdit2D3D::OnUpdate(svc::FaceView* sender, svc::Change change) {
    if (change == svc::Change::kHeadFitted) {
        redrawFlag = false;
        InitializeModelForOpenGL();
    }
    CFaceView::OnUpdate(sender, change);
}

bool CViewEdit2D3D::RenderFrame(const offscreen::PixelRows& rows) {
    CFaceDoc* d = GetDocument();
    // drawHead is false only for photo number 0 (or no document) outside refinement.
    const bool drawHead = (d && d->photoNumber > 0) || Refining();
    const CWinBmp* photo = WorkingBitmap();
    // An empty stage or a photo with a side of zero or less renders with a null photo.
    if (Stage() <= svc::kStageEmpty || (photo && (photo->GetWidth() <= 0 || photo->GetHeight() <= 0))) photo = nullptr;
    return core_.DrawScene(rows, drawHead, photo);
}

void CViewEdit2D3D::DrawMarks(CDC& dc) {
    const int stage = Stage();
    // Only two stages draw marks: the perspective stage (lines only with featureDisplay), and the
    // photo stage with 3D feature points, only while refining with featureDisplay on.
    if (stage == svc::kStagePerspective) {
        if (featureDisplay) {
            DrawFeatureLines(dc);
            DrawFeatureLines3D(dc);
        }
        DrawSelectedItems(dc, true);
        DrawRubberTrace(nullptr);
    } else if (stage == svc::kStagePhoto && Refining() && featureDisplay) {
        DrawFeaturePoints3D(dc);
    }
}

void CViewEdit2D3D::FitInView() { FitInBlock(); }

void CViewEdit2D3D::FitInBlock() {
    CFaceDoc* d = GetDocument();
    if (d && d->kernel2D) {
        const CKernel2D& k = *d->kernel2D;
        // A scaled size above zero wins per side; e.g. scaledWidth 0 with a 640-wide photo fits
        // 640.
        const long w = k.scaledWidth > 0 ? k.scaledWidth : k.photo.GetWidth();
        const long h = k.scaledHeight > 0 ? k.scaledHeight : k.photo.GetHeight();
        FitToPhoto(w, h, core_.core().principalX(), core_.core().principalY());
    }
    // The redraw is requested even when there is no 2D kernel.
    RedrawLater();
}

void CViewEdit2D3D::FitInView2() {
    // The distance is copied first so that the core's reset starts from the view's current eye
    // distance.
    core_.defaultEyeDistance = defaultEyeDistance;
    core_.FitInView2(Refining());
    DrawScene();
}

void CViewEdit2D3D::writeOpenGL(fnd::fileTB& f) { core_.writeOpenGL(f); }

void CViewEdit2D3D::readOpenGL(fnd::fileTB& f) { core_.readOpenGL(f); }

BOOL CViewEdit2D3D::OnMouseWheel(UINT flags, short delta, CPoint point) {
    if (!Refining()) return CGLFaceView::OnMouseWheel(flags, delta, point);
    // While refining the wheel moves the eye instead.
    defaultEyeDistance = delta <= 0 ? std::min(defaultEyeDistance + 10, 1500) : std::max(defaultEyeDistance - 10, 100);
    core_.defaultEyeDistance = defaultEyeDistance;
    // The base eye lies on the z axis at that distance, and the view's angles are then reapplied
    // to it.
    core_.baseEye = vector3<double>(0, 0, defaultEyeDistance);
    CalculateEyeFromAngles();
    DrawScene();
    return TRUE;
}

void CViewEdit2D3D::DrawFeaturePoints3D() {
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawFeaturePoints3D(dc);
}

void CViewEdit2D3D::DrawFeaturePoints3D(CDC& dc) {
    head3* h = Head();
    if (!h) return;
    const int group = FeatureGroup();
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush brush(RGB(128, 128, 255));
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    for (int k = h->featurepoints.first(); k != -1; k = h->featurepoints.nextOf(k)) {
        featurepoint3& p = h->featurepoints[k];
        // Bound means attached to a vertex or to an extra point lying on a triangle. Unbound
        // points and names outside the shown group are skipped.
        const bool bound = p.vtx != -1 || (p.extra != -1 && p.extra.data().tri != -1);
        if (!bound || !GoodInfoCode(group, CString(p.name()))) continue;
        // A disc of radius 5 is drawn only when the projection succeeds.
        if (core_.Coord3Dto2D(p, 0)) views::Circle(dc, vector2<double>(p.projX, p.projY), 5);
    }
    // The previous pen and brush are restored in reverse order of selection.
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}
