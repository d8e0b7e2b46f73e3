/*
 * Shows the working photo and turns mouse and key input into zoom, pan, rectangle zoom and the
 * choice of a clone source for the 3D edit view. The handlers share `pressed`, `pressPoint`,
 * `lastRubber`, the two rubber flags and `activatingClick`: a button press sets `pressed`, and
 * mouse moves act only while it is set. Rubber shapes are drawn by inverting pixels, so each one
 * is drawn a second time to erase it. A clone pick copies a scaled copy of the photo into the 3D
 * view's clone fields, and `DrawCloneRubber` marks the last painted point on the photo.
 */
#include "views/vieworigphoto.h"

#include <cmath>
#include <cstdlib>

#include "document/facedoc.h"
#include "model/head.h"
#include "picture/winbmp.h"
#include "seams/app.h"
#include "views/mark_edit.h"
#include "views/viewedit3d.h"

IMPLEMENT_DYNCREATE_DOC(CViewOrigPhoto, CFaceView, CFaceDoc)

BEGIN_MESSAGE_MAP(CViewOrigPhoto, CFaceView)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_SIZE()
END_MESSAGE_MAP()

CViewOrigPhoto::CViewOrigPhoto(CFaceDoc* doc, int paneId) : CFaceView(doc, paneId) {
    viewName = "ViewOrigPhoto";
    ClearAllViewSettings();
}

void CViewOrigPhoto::OnDraw(CDC* dc) {
    CWaitCursor wait;
    DrawPicture(dc);
    // A fresh paint has covered any inverted rubber, so the flags are cleared. Otherwise the next
    // rubber draw would invert the new picture instead of erasing the old shape.
    rubberSplineShown = rubberRectShown = false;
    CFaceView::OnDraw(dc);
}

void CViewOrigPhoto::FitInView() { PhotoFitInView(); }

BOOL CViewOrigPhoto::OnMouseWheel(UINT, short delta, CPoint) {
    PhotoWheel(delta);
    return TRUE;
}

void CViewOrigPhoto::OnSize(UINT type, int cx, int cy) {
    CFaceView::OnSize(type, cx, cy);
    PhotoSize(cx, cy);
}

void CViewOrigPhoto::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Keys that turn the head also go to the 3D view, and the base class still handles them
    // afterwards.
    if (views::TurnsTheHead(key))
        if (CViewEdit3D* v = View3D()) v->OnKeyDown(key, repeat, flags);
    CFaceView::OnKeyDown(key, repeat, flags);
}

bool CViewOrigPhoto::PickCloneSource(const vector2<double>& p) {
    CViewEdit3D* v = View3D();
    head3* h = Head();
    const CWinBmp* bmp = WorkingBitmap();
    // The copy's size follows from the texture's height: without a texture
    // (or a picture) there is nothing to copy from.
    const int d = h && h->texture ? int(0.3 * h->texture->height) : 0;
    const int bw = bmp ? bmp->GetWidth() : 0, bh = bmp ? bmp->GetHeight() : 0;
    // For example, a texture height of 1000 gives d = 300, and an 800x600 photo then gives wd =
    // int(2*300*800/600) = 800.
    const int wd = bh > 0 ? int(2.0 * d * bw / bh) : 0;
    if (!v || d <= 0 || wd <= 0 || bw <= 0) {
        Beep();
        return false;
    }
    v->clonePhoto = *bmp;
    v->clonePhoto.ResizeBilinear(wd, d);
    // The point is mapped into the copy's pixels: p = (400,300) on 800x600 becomes (800*400/800,
    // 300*300/600) = (400,150).
    v->cloneSource = vector2<double>(wd * p.x / bw, d * p.y / bh);
    // State 0 marks a source as picked; the other handlers treat a negative state as no source.
    v->cloneState = 0;
    v->cloneOffsets[0] = v->cloneOffsets[1] = v->cloneOffsets[2] = 0;
    v->cloneLastTriangle = -1;
    v->cloneLastPainted = v->cloneSource;
    v->cloneSourceView = this;
    return true;
}

void CViewOrigPhoto::OnLButtonDown(UINT flags, CPoint point) {
    const int tool = Tool(), mode = ToolMode();
    // A click that only activates the view is ignored, except when the tool places clones.
    if (activatingClick && !(tool == svc::kToolPlace && mode == svc::kModeClone)) return;
    const vector2<double> p = map.toPicture(point.x, point.y);
    switch (tool) {
        case svc::kToolPlace:
            if (mode != svc::kModeClone) {
                BackToSelect();
                break;
            }
            // Shift always picks a new source; a plain click picks one only while none is set.
            if (CViewEdit3D* v = View3D(); v && ((flags & MK_SHIFT) || v->cloneState < 0)) {
                if (!PickCloneSource(p)) break;
                v->DrawScene();
                DrawCloneRubber();
            }
            break;
        case svc::kToolZoom:
        case svc::kToolMove:
            pressPoint = point;
            pressed = true;
            break;
        case svc::kToolRectZoomIn:
        case svc::kToolRectZoomOut:
            // A second press during a rectangle drag keeps the first corner.
            if (!pressed) {
                pressPoint = point;
                pressed = true;
            }
            break;
        default:
            break;
    }
}

void CViewOrigPhoto::OnRButtonDown(UINT, CPoint point) {
    activatingClick = false;
    if (Tool() != svc::kToolPlace) {
        // A right drag pans.
        pressPoint = point;
        pressed = true;
    } else {
        BackToSelect();
    }
}

void CViewOrigPhoto::OnRButtonUp(UINT, CPoint) {
    // The right drag ends here: later plain moves neither zoom nor drag a
    // rectangle.
    pressed = false;
}

void CViewOrigPhoto::OnMButtonUp(UINT, CPoint) { pressed = false; }

void CViewOrigPhoto::OnMouseMove(UINT flags, CPoint point) {
    const int tool = Tool();
    if (pressed && (flags & MK_RBUTTON)) {
        PhotoPan(point);
    } else if (pressed && (flags & MK_MBUTTON)) {
        // Only vertical moves of more than one pixel zoom. Moving down scales by 0.8 and moving up
        // by 1.25, which undo each other. pressPoint then moves along, so each step is relative to
        // the last one.
        if (std::abs(point.y - pressPoint.y) > 1) {
            const double f = point.y > pressPoint.y ? 0.8 : 1.25;
            pressPoint = point;
            PhotoZoomStep(f);
        }
    } else if (pressed && tool == svc::kToolZoom) {
        // Every move zooms: out when it went down, else in.
        const double f = point.y > pressPoint.y ? 0.8 : 1.25;
        pressPoint = point;
        PhotoZoomStep(f);
    } else if (pressed && tool == svc::kToolMove && (flags & MK_LBUTTON)) {
        PhotoPan(point);
    } else if (pressed && (tool == svc::kToolRectZoomIn || tool == svc::kToolRectZoomOut)) {
        // Drawing the previous rectangle again erases it before the new one is drawn.
        if (rubberRectShown) DrawRubberRectangle(&pressPoint, &lastRubber);
        lastRubber = point;
        DrawRubberRectangle(&pressPoint, &lastRubber);
        rubberRectShown = true;
    }
    CFaceView::OnMouseMove(flags, point);
}

void CViewOrigPhoto::OnLButtonUp(UINT, CPoint point) {
    const int tool = Tool(), mode = ToolMode();
    if (activatingClick && !(tool == svc::kToolPlace && mode == svc::kModeClone)) {
        activatingClick = false;
        return;
    }
    const bool wasPressed = pressed;
    pressed = false;
    if ((tool == svc::kToolRectZoomIn || tool == svc::kToolRectZoomOut) && wasPressed) {
        // A click with no drag gives an empty rectangle, so it is not passed to the zoom.
        if (point == pressPoint) {
            // A rectangle of no size: nothing changes, the rubber goes.
            if (rubberRectShown) DrawRubberRectangle(&pressPoint, &lastRubber);
            rubberRectShown = false;
            return;
        }
        const CSize c = ClientSize();
        if (tool == svc::kToolRectZoomIn)
            map.zoomIn(pressPoint, point, c.cx, c.cy);
        else
            map.zoomOut(pressPoint, point, c.cx, c.cy);
        RedrawWindow();
        // After a rectangle zoom the tool falls back to the place tool.
        if (svc::MainFrame* f = Frame()) f->tool = svc::kToolPlace;
    }
}

void CViewOrigPhoto::DrawCloneRubber() {
    CViewEdit3D* v = View3D();
    const CWinBmp* bmp = WorkingBitmap();
    if (!m_hWnd || !v || !bmp || ToolMode() != svc::kModeClone || v->cloneState < 0 || v->cloneSourceView != this)
        return;
    const int cw = v->clonePhoto.GetWidth(), ch = v->clonePhoto.GetHeight();
    if (cw <= 0 || ch <= 0) return;
    // cloneLastPainted is in the copy's pixels. It is scaled back to the photo, then by zoom and
    // offset. For example, (400,150) in an 800x300 copy of an 800x600 photo, with zoom 0.5 and
    // offset (10,20), lands at (210,170).
    const CPoint c(int(bmp->GetWidth() * v->cloneLastPainted.x / cw * map.zoom + map.offsetX),
                   int(bmp->GetHeight() * v->cloneLastPainted.y / ch * map.zoom + map.offsetY));
    CClientDC dc(this);
    CPen pen(PS_SOLID, 0, RGB(0, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    // Inverting means a cross drawn twice vanishes, which lets the previous cross at lastRubber be
    // erased first.
    dc.SetROP2(R2_NOT);
    auto cross = [&](CPoint at) {
        dc.MoveTo(at.x - 20, at.y);
        dc.LineTo(at.x + 20, at.y);
        dc.MoveTo(at.x, at.y - 20);
        dc.LineTo(at.x, at.y + 20);
    };
    if (rubberSplineShown || rubberRectShown) cross(lastRubber);
    cross(c);
    dc.SelectObject(old);
    lastRubber = c;
    // Both flags are set so that the next call, or a rectangle drag, erases this cross.
    rubberSplineShown = rubberRectShown = true;
}
