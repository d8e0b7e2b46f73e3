/*
 * Runs a small tool window that holds a radius slider, four picture radio buttons for the shape
 * and, while a document is active, that document's mirror check box. OnInitDialog sets the default
 * radius, loads and recolours the four pictures, places the window in the owner's corner and
 * raises the main frame's freeTool flag. OnDestroy frees the pictures, lowers the flag and puts
 * the frame back on the select tool. ReadValues gives other code the current radius and shape.
 */
#include "dialogs/dlgfreetool.h"

#include <vector>

#include "document/facedoc.h"
#include "document/ids.h"
#include "seams/app.h"

BEGIN_MESSAGE_MAP(CDlgFreeTool, CDialog)
ON_WM_HSCROLL()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
// Entry k is loaded and shown on radio button 1128 + k.
constexpr UINT kPictures[4] = {242, 240, 241, 239};
}

CDlgFreeTool::CDlgFreeTool(CWnd* parent) : CDialog(IDD_DLGFREETOOL, parent) {}

void CDlgFreeTool::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1087, slider);
    DDX_Slider(dx, 1087, radius);
    DDX_Radio(dx, 1128, mode);
    // The check box is exchanged only while there is an active document, so its state is stored in
    // that document rather than in the dialog.
    if (actdoc) DDX_Check(dx, 1158, actdoc->mirrorTool);
}

void CDlgFreeTool::ReadValues(int& radiusOut, int& shapeOut) {
    // Before the window exists the stored values are returned as they are, so the defaults from
    // InitDialog apply.
    if (m_hWnd) UpdateData(TRUE);
    radiusOut = radius;
    shapeOut = mode;
}

void CDlgFreeTool::InitDialog() {
    radius = 10;
    radiusMax = 25;
    // The values are set even without a slider window, so ReadValues has defaults before the
    // window is created.
    if (!slider.m_hWnd) return;
    slider.SetRange(0, radiusMax);
    slider.SetPos(radius);
    // Integer division gives 25 / 10 = 2, so a tick marks every second step.
    slider.SetTicFreq(radiusMax / 10);
}

BOOL CDlgFreeTool::OnInitDialog() {
    CDialog::OnInitDialog();
    InitDialog();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (int k = 0; k < 4; ++k) {
        if (!pictures[k].LoadBitmap(kPictures[k])) continue;
        BITMAP bm{};
        pictures[k].GetBitmap(&bm);
        if (bm.bmBitsPixel == 32 && bm.bmWidth > 0 && bm.bmHeight > 0) {
            // Only 32-bit pictures are recoloured, at 4 bytes for each of the width × height
            // pixels.
            std::vector<uint32_t> bits(size_t(bm.bmWidth) * size_t(bm.bmHeight));
            const DWORD bytes = DWORD(bits.size() * 4);
            pictures[k].GetBitmapBits(bytes, bits.data());
            // Pure white becomes the button face (the bits are 0x00RRGGBB).
            const uint32_t faceBits = (uint32_t(GetRValue(face)) << 16) | (uint32_t(GetGValue(face)) << 8) | GetBValue(face);
            for (uint32_t& b : bits)
                if ((b & 0xFFFFFFu) == 0xFFFFFFu) b = (b & 0xFF000000u) | faceBits;
            pictures[k].SetBitmapBits(bytes, bits.data());
        }
        // A control that is not a CButton is skipped, and its picture stays loaded until
        // OnDestroy.
        if (auto* button = dynamic_cast<CButton*>(GetDlgItem(1128 + k)))
            button->SetBitmap(static_cast<HBITMAP>(pictures[k].GetSafeHandle()));
    }
    // This flag stays 1 until OnDestroy sets it to 0.
    if (svc::MainFrame* f = svc::mainFrame()) f->freeTool = 1;
    UpdateData(FALSE);
    SetPos();
    return TRUE;
}

void CDlgFreeTool::SetPos() {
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

void CDlgFreeTool::OnHScroll(UINT code, UINT position, CScrollBar* bar) {
    CWaitCursor wait;
    CDialog::OnHScroll(code, position, bar);
    // Each slider move is stored straight into radius.
    UpdateData(TRUE);
}

// OK and Cancel both destroy the window, so the cleanup in OnDestroy always runs.
void CDlgFreeTool::OnOK() { DestroyWindow(); }
void CDlgFreeTool::OnCancel() { DestroyWindow(); }

void CDlgFreeTool::OnDestroy() {
    for (CBitmap& b : pictures) b.DeleteObject();
    if (svc::MainFrame* f = svc::mainFrame()) {
        f->tool = svc::kToolSelect;
        f->toolMode = svc::kModeNone;
        f->freeTool = 0;
    }
    CDialog::OnDestroy();
}
