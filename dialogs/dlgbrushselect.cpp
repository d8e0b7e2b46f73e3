/*
 * A modeless brush picker: two sliders set the brush's size and transparency, and each move
 * rebuilds the brush and redraws a preview inside the frame control. Another picture can be loaded
 * as the clone source into the 2D kernel's photo. The photo present when the page opens is kept
 * and put back when the window is destroyed, and destroying the window also returns the main frame
 * to the select tool and redraws the views. ReadBrush lets other code fetch the current brush,
 * reading the slider values first.
 */
#include "dialogs/dlgbrushselect.h"

#include <algorithm>

#include "document/facedoc.h"
#include "document/ids.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "model/head.h"
#include "seams/app.h"
#include "views/viewedit3d.h"
#include "views/vieworigphoto.h"

BEGIN_MESSAGE_MAP(CDlgBrushSelect, CDialog)
ON_WM_HSCROLL()
ON_WM_PAINT()
ON_WM_DESTROY()
ON_BN_CLICKED(1128, OnOther)
END_MESSAGE_MAP()

CDlgBrushSelect::CDlgBrushSelect(CWnd* parent) : CDialog(IDD_BRUSHSELECT, parent) {
    // This runs before any window exists, so the palette start gets no texture; OnInitDialog reads
    // it again from the head's texture.
    sliders = palette::BrushPaletteStart(nullptr);
    brushSize = palette::BrushSizeOf(sliders.size);
    strength = palette::StrengthOf(sliders.transparency);
    brush.Set(2 * brushSize, strength, RGBColor{}, true);
}

void CDlgBrushSelect::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1087, sizeSlider);
    DDX_Control(dx, 1102, transparencySlider);
    DDX_Slider(dx, 1087, sliders.size);
    DDX_Slider(dx, 1102, sliders.transparency);
    // The mirror check box is exchanged only while a document is active.
    if (actdoc) DDX_Check(dx, 1158, actdoc->mirrorTool);
}

BOOL CDlgBrushSelect::OnInitDialog() {
    CDialog::OnInitDialog();
    head3* h = actdoc && actdoc->kernel3D ? actdoc->kernel3D->head : nullptr;
    sliders = palette::BrushPaletteStart(h ? h->texture.get() : nullptr);
    strength = sliders.strength;
    brushSize = sliders.size;
    sizeSlider.SetRange(sliders.sizeMin, sliders.sizeMax);
    sizeSlider.SetPos(sliders.size);
    sizeSlider.SetTicFreq(sliders.sizeTick);
    transparencySlider.SetRange(sliders.transparencyMin, sliders.transparencyMax);
    transparencySlider.SetPos(sliders.transparency);
    transparencySlider.SetTicFreq(sliders.transparencyTick);
    // A copy of the 2D photo is kept here so OnDestroy can put it back after OnOther has loaded
    // another picture into it.
    if (actdoc && actdoc->kernel2D) kept = actdoc->kernel2D->photo;
    InitDialog();
    return TRUE;
}

void CDlgBrushSelect::InitDialog() {
    SetBrush();
    SetPos();
}

void CDlgBrushSelect::SetBrush() {
    // The slider positions are read only once the window exists, because ReadBrush may be called
    // before the page is open.
    if (m_hWnd) UpdateData(TRUE);
    brushSize = palette::BrushSizeOf(sliders.size);
    strength = palette::StrengthOf(sliders.transparency);
    brush.Set(2 * brushSize, strength, RGBColor{}, true);
    DrawPreView();
}

const CBrush2& CDlgBrushSelect::ReadBrush() {
    SetBrush();
    return brush;
}

void CDlgBrushSelect::DrawPreView() {
    // The preview is drawn straight onto the frame control's DC, so OnPaint has to repeat it after
    // every repaint; a page without a window or without the frame draws nothing.
    CWnd* frame = m_hWnd ? GetDlgItem(1111) : nullptr;
    if (!frame || !frame->m_hWnd) return;
    CRect r;
    frame->GetClientRect(&r);
    CClientDC dc(frame);
    // The frame's border grey follows the transparency slider, and the brush pixels are then set
    // one by one over the white fill.
    const int grey = palette::PreviewFrameGrey(sliders.transparency);
    CPen pen(PS_SOLID, 5, RGB(grey, grey, grey));
    CBrush white(RGB(255, 255, 255));
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&white);
    dc.Rectangle(&r);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
    for (const palette::PreviewPixel& p :
         palette::BrushPreviewPixels(brush, brushSize, sliders.scale, r.Width(), r.Height()))
        dc.SetPixel(p.x, p.y, RGB(p.grey, p.grey, p.grey));
}

void CDlgBrushSelect::SetPos() {
    // The page is pinned 2 pixels in from the left and 4 pixels down from the top of the parent's
    // client area, in screen coordinates, and keeps its own size.
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    if (!m_hWnd || !parent || !parent->m_hWnd) return;
    CRect client, me;
    parent->GetClientRect(&client);
    parent->ClientToScreen(&client);
    GetWindowRect(&me);
    // The tool bar draws no window of its own here: its height is 0.
    const int bar = 0;
    MoveWindow(client.left + 2, client.top + bar + 4, me.Width(), me.Height());
}

void CDlgBrushSelect::OnHScroll(UINT code, UINT position, CScrollBar* bar) {
    CDialog::OnHScroll(code, position, bar);
    SetBrush();
}

void CDlgBrushSelect::OnPaint() {
    CDialog::OnPaint();
    DrawPreView();
}

void CDlgBrushSelect::OnOther() {
    // Without a 2D kernel there is no photo to receive the clone source.
    if (!actdoc || !actdoc->kernel2D) return;
    CFileDialog dlg(TRUE, "*.jpg", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                    "JPEG fájlok (*.jpg)|*.jpg|TIFF fájlok (*.tif)|*.tif|BMP fájlok (*.bmp)|*.bmp|"
                    "GIF fájlok (*.gif)|*.gif|PCX fájlok (*.pcx)|*.pcx||",
                    this);
    if (dlg.DoModal() != IDOK) return;
    const CString path = dlg.GetPathName();
    // On failure the path is shown and nothing else changes.
    if (!palette::LoadCloneSource(path.GetString(), actdoc->kernel2D->photo)) {
        CString text;
        text.Format("Wrong file: %s!", path.GetString());
        MessageBox(text, "Error", MB_OK);
        return;
    }
    // A 3D view cloning from the original-photo view drops that source and sets cloneState to -1,
    // because the photo under it has changed.
    if (auto* v = actdoc->GetViewEdit3D<CViewEdit3D>(); v && v->cloneSourceView &&
                                                                        v->cloneSourceView->IsViewOrigPhoto()) {
        v->cloneState = -1;
        v->cloneSourceView = nullptr;
    }
    if (CFaceView* p = actdoc->GetViewOrigPhoto<CFaceView>(); p && p->m_hWnd) p->RedrawWindow();
    if (auto* v = actdoc->GetViewEdit3D<CViewEdit3D>(); v && v->m_hWnd) v->DrawScene();
}

// OK and Cancel both only destroy the window; all restoring happens in OnDestroy.
void CDlgBrushSelect::OnOK() { DestroyWindow(); }
void CDlgBrushSelect::OnCancel() { DestroyWindow(); }

void CDlgBrushSelect::OnDestroy() {
    if (svc::MainFrame* f = svc::mainFrame()) {
        f->tool = svc::kToolSelect;
        f->toolMode = svc::kModeNone;
    }
    // A kept photo of zero width means none was taken at open, so the current photo stays.
    if (actdoc && actdoc->kernel2D && kept.GetWidth() > 0) actdoc->kernel2D->photo = kept;
    if (actdoc) {
        if (auto* v = actdoc->GetViewEdit3D<CViewEdit3D>(); v && v->m_hWnd) v->DrawScene();
        if (CFaceView* p = actdoc->GetViewOrigPhoto<CFaceView>(); p && p->m_hWnd) p->FitInView();
    }
    CDialog::OnDestroy();
}
