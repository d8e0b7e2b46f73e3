/*
 * Helpers for the program's pages: the icon commands, resetting views, choosing the select tool,
 * placing a page over the main frame, hint text, preview spacing, and the Undo and leave steps.
 * Each helper that reaches the main frame through svc::mainFrame() skips the frame part when there
 * is no frame.
 */
#include "dialogs/feature_pages.h"

#include <algorithm>

#include "document/facedoc.h"
#include "document/ids.h"
#include "seams/app.h"
#include "views/faceview.h"

namespace pages {

// Commands 0 to 8 are save, notes, three zoom modes, move, two help formats and the short about
// box; any other number is ignored. Frame commands need a frame, while help and about go to the
// application.
void FeatureIconCommand(int command) {
    svc::MainFrame* f = svc::mainFrame();
    svc::FaceApp& app = svc::app();
    switch (command) {
        case 0:
            if (f) f->SendCommand(ID_FILE_SAVE_FAC);
            break;
        case 1:
            if (f) f->OnNotes();
            break;
        case 2:
            if (f) f->OnRectZoom();
            break;
        case 3:
            if (f) f->OnRectZoom2();
            break;
        case 4:
            if (f) f->OnFitZoom();
            break;
        case 5:
            if (f) f->OnMove();
            break;
        case 6:
            app.Help(0, "pdf");
            break;
        case 7:
            app.Help(0, "wmv");
            break;
        case 8:
            app.OnAppAboutShort();
            break;
        default: break;
    }
}

// Null entries are skipped. Each view returns to row 0 with an empty selection and is fitted only
// when fit is set.
void RestartViews(std::initializer_list<CFaceView*> views, bool fit) {
    for (CFaceView* v : views)
        if (v) {
            v->currentRow = 0;
            v->selection.clear();
            if (fit) v->FitInView();
        }
}

void SelectTool(svc::MainFrame* frame, bool unlock) {
    if (!frame) return;
    frame->tool = svc::kToolSelect;
    frame->toolMode = svc::kModeNone;
    // unlock also clears the frame's locked view.
    if (unlock) frame->lockedView = nullptr;
}

CFaceView* ActiveView() {
    svc::MainFrame* f = svc::mainFrame();
    // Null when there is no frame, no active view, or the active view is not a CFaceView.
    return dynamic_cast<CFaceView*>(f ? f->ActiveFaceView() : nullptr);
}

void PlaceOverFrame(CWnd* page, bool centred) {
    auto* frame = dynamic_cast<CWnd*>(svc::mainFrame());
    if (!frame) return;
    CRect client;
    frame->GetClientRect(&client);
    // The frame's client rectangle is turned into screen coordinates to place the page. When not
    // centred, the page sits 2 pixels inside the client's top-left corner.
    frame->ClientToScreen(&client);
    if (!centred) {
        page->SetWindowPos(nullptr, client.left + 2, client.top + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return;
    }
    CRect mine;
    page->GetWindowRect(&mine);
    // Centred on the client width and shifted 31 pixels left. For example, client right 1000 and
    // page width 400 give x = 300 − 31 = 269.
    page->SetWindowPos(nullptr, (client.right - mine.Width()) / 2 - 31, client.top + 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER);
}

// Appends the side text and the loaded skip string to the hint, and keeps a copy of the result in
// kept.
void AddSkipHint(CString& hint, const CString& side, CString& kept) {
    CString skip;
    skip.LoadString(61229);
    hint += side;
    hint += skip;
    kept = hint;
}

int PreviewGap(const CWnd* page, const CWinBmp& first, const CWinBmp& second) {
    CRect client;
    page->GetClientRect(&client);
    // The width left over by the two previews is split into three gaps, never negative. For
    // example, a client 500 wide with previews 200 and 150 gives (500 − 350) / 3 = 50.
    return std::max(0, (client.Width() - first.GetWidth() - second.GetWidth()) / 3);
}

// Sends the frame's Undo. Returns true only when a document exists, its stage is the same as
// before the Undo, and the page still has its window.
bool UndoKeepsStep(const CWnd* page) {
    CFaceDoc* d = actdoc;
    const int stage = d ? d->stage : svc::kStageEmpty;
    if (svc::MainFrame* f = svc::mainFrame()) f->SendCommand(ID_UNDO);
    return d && d->stage == stage && page->m_hWnd;
}

void LeavePage(CWnd* page, int code) {
    // The document's undo files are dropped before the page closes and the step code is sent.
    if (CFaceDoc* d = actdoc) d->DeleteAllUndoFiles();
    ClosePage(page);
    svc::sendStep(code);
}

}  // namespace pages
