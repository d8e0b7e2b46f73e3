/*
 * Runs the start page over a photo, either modally through DoModal with a CropSettings record or
 * modeless from the frame; end() closes it in the matching way. The user turns the photo by
 * quarters or by small steps, flips it, and drags a rubber rectangle inside the frame control.
 * layOut fits the photo into that frame, and OnOK maps the rectangle back to photo pixels and
 * crops the photo in place. Seven result slots (the crop box, the quarter turns and the two flips)
 * point either at the caller's ints or at own_, and every turn and flip keeps them in step. OK
 * also writes the figure, texture size, name and pro switch to the document and the application.
 */
#include "dialogs/dlgcrop.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "document/facedoc.h"
#include "document/ids.h"
#include "document/picture_bytes.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "model/head.h"
#include "seams/app.h"

namespace {

constexpr int kFrame = 1123;
constexpr double kLittleTurn = 0.05235987755982988;  // 3 degrees

// A null result pointer is redirected to the page's own slot, so every results_ entry can be
// written without a check.
int* target(int* given, int* own) { return given ? given : own; }

// A head to work on: one with triangles.
bool hasHead(const CFaceDoc& doc) {
    const head3* h = doc.kernel3D ? doc.kernel3D->head : nullptr;
    // A head counts only if the 3D kernel has one with at least one triangle.
    return h && h->triangles.count() > 0;
}

// The picture as BMP file bytes.
std::vector<uint8_t> bmpBytes(const CWinBmp& bmp) {
    // Any exception from the BMP encoder yields an empty vector, which OnOK treats as nothing to
    // store.
    try {
        const std::string bytes = files::BmpBytes(bmp);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    } catch (...) {
        return {};
    }
}

// The picture turned by a quarter, pixel for pixel as the picture
// library's rotation turns it (left: +pi/2). The pixels wait in scratch (kept
// between turns) while the picture takes its new shape; tiles stay in cache.
void turnQuarter(CWinBmp& bmp, bool left, std::vector<CPixel32>& scratch) {
    // Pictures that are not 32 bits per pixel go through the library's rotation instead, with
    // transparent black fill.
    if (bmp.GetBitsPerPixel() != 32) {
        bmp.Rotate(left ? std::numbers::pi / 2 : -std::numbers::pi / 2, CPixel32(0, 0, 0, 0));
        return;
    }
    const int w = bmp.GetWidth(), h = bmp.GetHeight();
    // All rows are copied out first, because Create reshapes the picture to h by w and the old
    // lines are gone after it.
    scratch.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const CPixel32*>(bmp.GetLine(y));
        std::copy(row, row + w, scratch.begin() + ptrdiff_t(size_t(y) * size_t(w)));
    }
    bmp.Create(h, w, 32, bmp.HasAlpha());
    const CPixel32* src = scratch.data();
    constexpr int kTile = 64;
    // The target is written in 64 by 64 tiles. On a left turn, target row v column u takes source
    // row u column w-1-v; for a 3 wide, 2 high picture, target row 0 holds source column 2. On a
    // right turn, target row v is source column v read from the bottom row up.
    for (int v0 = 0; v0 < w; v0 += kTile)
        for (int u0 = 0; u0 < h; u0 += kTile)
            for (int v = v0; v < std::min(w, v0 + kTile); ++v) {
                auto* d = reinterpret_cast<CPixel32*>(bmp.GetLine(v));
                for (int u = u0; u < std::min(h, u0 + kTile); ++u)
                    d[u] = left ? src[size_t(u) * size_t(w) + size_t(w - 1 - v)]
                                : src[size_t(h - 1 - u) * size_t(w) + size_t(v)];
            }
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgCrop, CDialog)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_BN_CLICKED(1107, OnBack)
  ON_BN_CLICKED(1098, OnBrowse)
  ON_BN_CLICKED(1153, OnPro)
  ON_BN_CLICKED(1156, OnPro)
  ON_BN_CLICKED(1157, OnPro)
  ON_BN_CLICKED(1115, OnPro)
  ON_CONTROL_RANGE(STN_CLICKED, 370, 379, OnIcon)
END_MESSAGE_MAP()

CDlgCrop::CDlgCrop(CWnd* parent, CWinBmp* photo, int* left, int* top, int* right, int* bottom, int* turns,
                   int* flipLR, int* flipTB, head3* head)
    : CDialog(IDD_CROP, parent), icons_(this, 370, 379, 61262) {
    // The order matters: init and quarterTurn index these slots 0 to 6.
    int* results[7] = {left, top, right, bottom, turns, flipLR, flipTB};
    init(photo, results, head);
}

CDlgCrop::CDlgCrop(UINT templateId, CWnd* parent) : CDialog(templateId, parent), icons_(this, 370, 379, 61262) {
    int* results[7] = {};
    init(nullptr, results, nullptr);
}

void CDlgCrop::init(CWinBmp* photo, int** results, head3* head) {
    photo_ = photo;
    head_ = head;
    for (int i = 0; i < 7; ++i) {
        results_[i] = target(results[i], &own_[i]);
        *results_[i] = 0;
    }
    CFaceDoc* doc = actdoc;
    if (doc) {
        // projectFlag 1 selects figure radio 0; any other value selects radio 1.
        figure = doc->projectFlag == 1 ? 0 : 1;
        const int t = doc->textureSize;
        // Texture sizes 1024, 2048 and 4096 map to radios 1 to 3; any other size falls to 0, which
        // OnOK writes back as 512.
        texture = t == 1024 ? 1 : t == 2048 ? 2 : t == 4096 ? 3 : 0;
        name = doc->state().name.c_str();
        // photoNumber is made non-positive; OnInitDialog still hides controls whenever it is not
        // zero.
        doc->photoNumber = -std::abs(int(doc->photoNumber));
    }
    // Pro mode starts off on each new page, as long as an application exists.
    if (svc::hasApp()) svc::app().state().proMode = 0;
}

int CDlgCrop::DoModal(CWinBmp* photo, svc::CropSettings* s, head3* head) {
    CDlgCrop page(AfxGetMainWnd(), photo, &s->left, &s->top, &s->right, &s->bottom, &s->quarterTurns,
                  &s->mirrorLeftRight, &s->mirrorTopBottom, head);
    // Any result other than OK is reported as the start page's cancel value.
    return page.DoModal() == IDOK ? int(IDOK) : int(svc::StartPage::kCancel);
}

int CDlgCrop::DoModal() {
    // modal_ tells end() to leave the modal loop rather than destroy a modeless window.
    modal_ = true;
    const int result = CDialog::DoModal();
    modal_ = false;
    return result;
}

// A modal page ends its loop with the result. A modeless page destroys its window, the result is
// not used, and the frame is then asked to forget the page.
void CDlgCrop::end(int result) {
    if (modal_) {
        EndDialog(result);
        return;
    }
    DestroyWindow();
    if (svc::MainFrame* frame = svc::mainFrame()) frame->ForgetPage(this);
}

void CDlgCrop::OnCancel() { end(IDCANCEL); }

svc::StartPage& StartPageService() {
    // A page object that never gets a window: each run makes its own page.
    static CDlgCrop* service = new CDlgCrop(UINT(IDD_CROP));
    return *service;
}

void CDlgCrop::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Radio(dx, 1096, figure);
    DDX_Radio(dx, 1152, texture);
    // The pro check box is exchanged only when an application object exists.
    if (svc::hasApp()) DDX_Check(dx, 1115, svc::app().state().proMode);
    DDX_Text(dx, 1114, name);
    DDX_Text(dx, 1140, hint);
}

CSize CDlgCrop::FrameSize() const {
    CWnd* frame = GetDlgItem(kFrame);
    if (!frame) return CSize(0, 0);
    CRect r;
    frame->GetClientRect(&r);
    return CSize(r.Width(), r.Height());
}

CPoint CDlgCrop::FrameOrigin() const {
    CWnd* frame = GetDlgItem(kFrame);
    if (!frame) return CPoint(0, 0);
    CPoint p(0, 0);
    frame->ClientToScreen(&p);
    ScreenToClient(&p);
    return p;
}

void CDlgCrop::layOut() {
    const CSize b = FrameSize();
    // The layout stays as it was while there is no photo, or while the frame or the photo has no
    // area.
    if (!photo_ || b.cx <= 0 || b.cy <= 0 || photo_->GetWidth() <= 0 || photo_->GetHeight() <= 0) return;
    const int w = photo_->GetWidth(), h = photo_->GetHeight();
    // The aspect ratios are compared: a photo relatively wider than the frame fills its width,
    // otherwise it fills its height. For example, a 400 by 300 photo in a 200 by 200 frame is
    // shown 200 by 150 at scale 0.5, with offsets 0 and 25.
    if (double(w) / h >= double(b.cx) / b.cy) {
        shownWidth = b.cx;
        shownHeight = int(int64_t(b.cx) * h / w);
        scale = double(b.cx) / w;
    } else {
        shownHeight = b.cy;
        shownWidth = int(int64_t(b.cy) * w / h);
        scale = double(b.cy) / h;
    }
    offsetX = (b.cx - shownWidth) / 2;
    offsetY = (b.cy - shownHeight) / 2;
}

BOOL CDlgCrop::OnInitDialog() {
    CDialog::OnInitDialog();
    CFaceDoc* doc = actdoc;
    const int photoNumber = doc ? int(doc->photoNumber) : 0;
    const bool daz = svc::app().state().dazMode != 0;
    auto hide = [this](std::initializer_list<int> ids) {
        for (int id : ids)
            if (CWnd* c = GetDlgItem(id)) c->ShowWindow(SW_HIDE);
    };
    // With a photo number, the texture radios and the name are hidden; without one, the
    // little-turn icons 378 and 379 are hidden instead.
    if (photoNumber != 0)
        hide({1152, 1153, 1156, 1157, 1114});
    else
        hide({378, 379});
    if (daz) hide({1096, 1097, 1120, 1159, 1098, 1158});
    SetDlgItemText(1096, "Michael 3");
    SetDlgItemText(1097, "Victoria 4");
    if (photoNumber != 0) hide({1096, 1097, 1120, 1159, 1098, 1158, 1115});
    // A DAZ figure named Other hides the pro check box and forces pro mode on.
    if (daz && svc::hasApp() && svc::app().DazFigureName() == "Other") {
        hide({1115});
        svc::app().state().proMode = 1;
    }
    // The layout needs the frame's size, so it can only run once the dialog's controls exist.
    layOut();
    hint.Empty();
    UpdateData(FALSE);
    return TRUE;
}

void CDlgCrop::OnPaint() {
    CPaintDC dc(this);
    const CSize b = FrameSize();
    const CPoint o = FrameOrigin();
    // The whole frame area is filled first, so a photo narrower than the frame leaves a plain
    // border.
    dc.FillSolidRect(o.x, o.y, b.cx, b.cy, RGB(212, 208, 200));
    if (photo_ && photo_->GetWidth() > 0) {
        dc.SetStretchBltMode(COLORONCOLOR);
        photo_->DrawInRect(&dc, o.x + offsetX, o.y + offsetY, shownWidth, shownHeight, SRCCOPY);
    }
    // The paint has wiped any earlier rubber rectangle, so onScreen is reset before the rectangle
    // is drawn again.
    onScreen = false;
    DrawRubberRectangle();
}

void CDlgCrop::DrawRubberRectangle() {
    const CPoint o = FrameOrigin();
    CClientDC dc(this);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    // R2_NOT inverts pixels, so drawing the same rectangle a second time erases it; onScreen
    // records which of the two states the screen is in.
    const int rop = dc.SetROP2(R2_NOT);
    dc.MoveTo(o.x + startX, o.y + startY);
    dc.LineTo(o.x + endX, o.y + startY);
    dc.LineTo(o.x + endX, o.y + endY);
    dc.LineTo(o.x + startX, o.y + endY);
    dc.LineTo(o.x + startX, o.y + startY);
    dc.SetROP2(rop);
    dc.SelectObject(old);
    onScreen = !onScreen;
}

void CDlgCrop::OnLButtonDown(UINT, CPoint point) {
    const CSize b = FrameSize();
    // Points are turned into frame coordinates; a press outside the frame does not start a drag.
    const CPoint p = CPoint(point.x - FrameOrigin().x, point.y - FrameOrigin().y);
    if (p.x >= 0 && p.y >= 0 && p.x < b.cx && p.y < b.cy) {
        if (onScreen) DrawRubberRectangle();
        startX = endX = p.x;
        startY = endY = p.y;
        dragging = true;
        DrawRubberRectangle();
    } else {
        dragging = false;
    }
}

void CDlgCrop::OnMouseMove(UINT flags, CPoint point) {
    const CSize b = FrameSize();
    CPoint p = CPoint(point.x - FrameOrigin().x, point.y - FrameOrigin().y);
    if ((flags & MK_LBUTTON) && dragging) {
        // The rubber end is clamped to 0 through size-1 of the frame, so the box cannot leave it.
        p.x = std::clamp(int(p.x), 0, int(std::max(0L, long(b.cx - 1))));
        p.y = std::clamp(int(p.y), 0, int(std::max(0L, long(b.cy - 1))));
        if (onScreen) DrawRubberRectangle();
        endX = p.x;
        endY = p.y;
        DrawRubberRectangle();
        return;
    }
    // While the button is held without a drag, the cursor and the hints stay as they are.
    if (flags & MK_LBUTTON) return;
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < b.cx && p.y < b.cy;
    CWinApp* app = AfxGetApp();
    // Inside the frame the cursor comes from the application's resources; elsewhere it is the
    // standard arrow.
    HCURSOR cursor = inside && app ? app->LoadCursor(233) : ::LoadCursor(nullptr, IDC_ARROW);
    if (cursor) ::SetCursor(cursor);
    CPoint screen = point;
    ClientToScreen(&screen);
    // The hint is pushed to the controls only when the icon bar has changed it.
    if (icons_.Hover(screen, hint, keptHint_, hintShown_)) UpdateData(FALSE);
}

void CDlgCrop::OnLButtonUp(UINT, CPoint point) {
    if (!dragging) return;
    const CSize b = FrameSize();
    const CPoint p = CPoint(point.x - FrameOrigin().x, point.y - FrameOrigin().y);
    const int x = std::clamp(int(p.x), 0, int(std::max(0L, long(b.cx - 1))));
    const int y = std::clamp(int(p.y), 0, int(std::max(0L, long(b.cy - 1))));
    // The last move has usually set the end already, so the rectangle is redrawn only if the
    // release point differs.
    if (x != endX || y != endY) {
        if (onScreen) DrawRubberRectangle();
        endX = x;
        endY = y;
        DrawRubberRectangle();
    }
}

BOOL CDlgCrop::PreTranslateMessage(MSG* msg) {
    pages::ForwardMouseMove(this, msg);
    return CDialog::PreTranslateMessage(msg);
}

void CDlgCrop::showHint(const CString& text) {
    hint = text;
    UpdateData(FALSE);
}

void CDlgCrop::OnIcon(UINT id) {
    // Clicks that the icon bar does not accept are ignored.
    if (!pages::IconClicked(this, icons_, id)) return;
    svc::MainFrame* frame = svc::mainFrame();
    svc::FaceApp& app = svc::app();
    switch (id) {
        case 370: quarterTurn(true); break;
        case 371: quarterTurn(false); break;
        case 372: flip(true); break;
        case 373: flip(false); break;
        case 374:
            if (frame) frame->OnNotes();
            break;
        case 375:
            app.Help(0, "pdf");
            break;
        case 376:
            app.Help(0, "wmv");
            break;
        case 377:
            app.OnAppAboutShort();
            break;
        case 378: littleTurn(true); break;
        case 379: littleTurn(false); break;
        default: break;
    }
}

void CDlgCrop::quarterTurn(bool left) {
    if (!photo_) return;
    CWaitCursor wait;
    turnQuarter(*photo_, left, turnScratch_);
    // The turned photo is laid out again. The turn is then counted: left adds 1 and right adds 3,
    // modulo 4, so a left turn followed by a right turn returns the count to 0.
    layOut();
    *results_[4] = (*results_[4] + (left ? 1 : 3)) % 4;
    // Turns are re-applied before the flips: a flip made before this turn
    // is the other flip after it.
    std::swap(*results_[5], *results_[6]);
    const CSize b = FrameSize();
    if (b.cx > 0 && b.cy > 0) {
        // The rubber corners are scaled between the frame's width and height. On a left turn x
        // becomes y*W/H and y becomes H*(W-x)/W; for example, in a 200 by 100 frame the corner
        // (50, 20) moves to (40, 75).
        auto turn = [&](int& x, int& y) {
            const int64_t X = x, Y = y, W = b.cx, H = b.cy;
            if (left) {
                x = int(Y * W / H);
                y = int(H * (W - X) / W);
            } else {
                x = int(W * (H - Y) / H);
                y = int(H * X / W);
            }
        };
        turn(startX, startY);
        turn(endX, endY);
    }
    Invalidate();
    UpdateWindow();
}

void CDlgCrop::flip(bool leftRight) {
    if (!photo_) return;
    CWaitCursor wait;
    const int w = photo_->GetWidth(), h = photo_->GetHeight();
    if (leftRight) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w / 2; ++i) {
                const CPixel32 a = photo_->GetPixel(i, j);
                photo_->SetPixel(i, j, photo_->GetPixel(w - 1 - i, j));
                photo_->SetPixel(w - 1 - i, j, a);
            }
    } else {
        for (int j = 0; j < h / 2; ++j)
            for (int i = 0; i < w; ++i) {
                const CPixel32 a = photo_->GetPixel(i, j);
                photo_->SetPixel(i, j, photo_->GetPixel(i, h - 1 - j));
                photo_->SetPixel(i, h - 1 - j, a);
            }
    }
    int& flag = *results_[leftRight ? 5 : 6];
    // Each flip toggles its own flag, so two flips of the same kind cancel out.
    flag = flag ? 0 : 1;
    const CSize b = FrameSize();
    if (leftRight) {
        // The corners are mirrored across the frame's size, not across the shown photo.
        startX = b.cx - startX;
        endX = b.cx - endX;
    } else {
        startY = b.cy - startY;
        endY = b.cy - endY;
    }
    Invalidate();
    UpdateWindow();
}

void CDlgCrop::littleTurn(bool left) {
    if (!photo_) return;
    CWaitCursor wait;
    const double a = left ? kLittleTurn : -kLittleTurn;
    // The small turn changes the pixels themselves and keeps no count, which is why OnOK stores
    // the turned picture.
    photo_->Rotate(a, CPixel32(0, 0, 0, 0));
    smallTurn = true;
    const CSize b = FrameSize();
    const double s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
    // The shown size comes from the frame alone, not from the turned photo. For a 200 by 200 frame
    // at this angle, s is about 0.052 and c about 0.999, giving 205 by 205 with offsets of -2.
    shownWidth = int((b.cx * s + b.cy * c + b.cx) / 2);
    shownHeight = int((b.cy * s + b.cx * c + b.cy) / 2);
    offsetX = (b.cx - shownWidth) / 2;
    offsetY = (b.cy - shownHeight) / 2;
    // The rubber rectangle is dropped, because its old place no longer matches the turned pixels.
    startX = startY = endX = endY = 0;
    Invalidate();
    UpdateWindow();
}

void CDlgCrop::OnOK() {
    UpdateData(TRUE);
    CFaceDoc* doc = actdoc;
    svc::AppState& state = svc::app().state();
    // The third figure is the head loaded here: without one the point page
    // would ask for points on an empty head. The page stays as it is.
    if (figure == 2 && !state.pictureEditor && doc && !hasHead(*doc)) {
        MessageBox("Load a Head OBJ first.", "Error", MB_OK);
        return;
    }
    const std::string dazFigure = svc::app().DazFigureName();
    if (photo_ && photo_->GetWidth() > 0 && photo_->GetHeight() > 0) {
        const int w = photo_->GetWidth(), h = photo_->GetHeight();
        if (smallTurn && doc) {
            // The turned pixels are what the user marks: the photo record
            // becomes that picture, with every turn and flip in it.
            std::vector<uint8_t> bytes = bmpBytes(*photo_);
            // An empty encoding leaves both the record and the counts as they were; otherwise the
            // counts go back to 0.
            if (!bytes.empty()) {
                doc->kernel2D->SetFileBytes(std::move(bytes));
                *results_[4] = *results_[5] = *results_[6] = 0;
            }
        }
        // A rectangle with no width or no height, including no drag at all, keeps the whole photo:
        // 0, 0, w, h.
        if (startX == endX || startY == endY || shownWidth <= 0 || shownHeight <= 0) {
            *results_[0] = 0;
            *results_[1] = 0;
            *results_[2] = w;
            *results_[3] = h;
        } else {
            // A frame coordinate is mapped to a photo pixel and clamped to the photo. For example,
            // with offset 25, shown height 150 and photo height 300, frame y 100 gives
            // (100-25)*300/150 = 150.
            auto toPhoto = [&](int v, int offset, int shown, int size) {
                const int64_t p = int64_t(v - offset) * size / shown;
                return int(std::clamp<int64_t>(p, 0, size - 1));
            };
            const int x0 = toPhoto(startX, offsetX, shownWidth, w), x1 = toPhoto(endX, offsetX, shownWidth, w);
            const int y0 = toPhoto(startY, offsetY, shownHeight, h), y1 = toPhoto(endY, offsetY, shownHeight, h);
            *results_[0] = std::min(x0, x1);
            *results_[1] = std::min(y0, y1);
            *results_[2] = std::max(x0, x1) + 1;
            *results_[3] = std::max(y0, y1) + 1;
            // Right and bottom are set one past the larger corner, so even two corners that land
            // on the same pixel still give a 1 by 1 box.
            photo_->Crop(*results_[0], *results_[1], *results_[2], *results_[3]);
        }
    }
    if (doc) {
        // Figure 2 gives template 100 and saves the resource. Figures 0 and 1 give templates 101
        // and 102 through projectFlag.
        if (figure == 2) {
            doc->projectFlag = 0;
            doc->templateId = 100;
            doc->SaveTHEResource();
        } else {
            doc->projectFlag = figure == 0 ? 1 : 0;
            doc->templateId = doc->projectFlag == 1 ? 101 : 102;
        }
        // DAZ figure names override the template, and the picture editor overrides both with 122.
        if (state.dazMode && svc::hasApp()) {
            if (dazFigure == "M3") doc->templateId = 101;
            if (dazFigure == "V4") doc->templateId = 102;
        }
        if (state.pictureEditor) doc->templateId = 122;
        static const int sizes[4] = {512, 1024, 2048, 4096};
        // The radio index is clamped, so an out-of-range value still picks one of the listed
        // sizes.
        doc->textureSize = sizes[std::clamp(texture, 0, 3)];
        // Pro mode is forced on for a DAZ figure named Other or, outside DAZ mode, for template
        // 100.
        if (svc::hasApp() && ((state.dazMode && dazFigure == "Other") || (!state.dazMode && doc->templateId == 100)))
            state.proMode = 1;
        doc->state().name = std::string(name.View());
        doc->DeleteAllUndoFiles();
    }
    UpdateData(FALSE);
    end(IDOK);
}

void CDlgCrop::OnBack() {
    // The left result is set to -99 before the page ends as a cancel; only after that is the
    // new-photo step sent.
    if (actdoc) actdoc->DeleteAllUndoFiles();
    *results_[0] = -99;
    end(IDCANCEL);
    svc::sendStep(svc::kStepNewPhoto);
}

void CDlgCrop::OnBrowse() {
    UpdateData(TRUE);
    // The third radio stays selected while the file dialog is open; cancelling it restores the
    // earlier figure.
    const int kept = figure;
    figure = 2;
    UpdateData(FALSE);
    CFileDialog dialog(TRUE, "*.obj", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "Head OBJ (*.obj)|*.obj||",
                       this);
    if (dialog.DoModal() == IDOK) {
        const CString path = dialog.GetPathName();
        if (actdoc) actdoc->LoadXXXFile(path, true);
        SetDlgItemText(1158, path);
    } else {
        figure = kept;
    }
    UpdateData(FALSE);
}
