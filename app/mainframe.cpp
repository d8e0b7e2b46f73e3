/*
 * Main frame of the program: a static two-by-two splitter holds four views, and layouts 1, 2 and 4
 * are only different row and column sizes of that one splitter. The constructor registers the
 * frame with the seam as main frame, work flow and start page, and the destructor withdraws each
 * only while it still points here. The frame owns the step pages and tool palettes. Pages that
 * close while their own messages run are queued in doomedPages_ and deleted on a posted
 * WM_DELETE_PAGES. A one-shot start timer set in OnCreate begins the work flow once the message
 * loop runs, and OnUpdateCommandUI derives check marks and enabling from the document's stage, the
 * current tool and the active view.
 */
#include "app/mainframe.h"

#include <algorithm>
#include <climits>

#include "app/faceapp.h"
#include "document/facedoc.h"
#include "dialogs/dlgage.h"
#include "dialogs/dlgbrushselect.h"
#include "dialogs/dlgcrop.h"
#include "dialogs/dlgfeatures2.h"
#include "dialogs/dlgfeatures3.h"
#include "dialogs/dlgfreetool.h"
#include "dialogs/dlgheadfeatures.h"
#include "dialogs/dlglasersize.h"
#include "dialogs/dlgnotes.h"
#include "document/ids.h"
#include "fitting/headtophoto.h"
#include "fitting/texture.h"
#include "foundation/filetb.h"
#include "framework/window_state.h"
#include "views/faceview.h"
#include "views/viewclasses.h"
#include "views/viewedit3d.h"

// ---------------------------------------------------------------- splitter

IMPLEMENT_DYNCREATE(CFaceSplitter, CSplitterWnd)

BEGIN_MESSAGE_MAP(CFaceSplitter, CSplitterWnd)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

void CFaceSplitter::OnMouseMove(UINT, CPoint) {}
// The splitter's mouse handlers do nothing and the wheel is reported as handled, so the bars never
// follow the mouse and pane sizes change only through sizePanes.
void CFaceSplitter::OnLButtonDown(UINT, CPoint) {}
BOOL CFaceSplitter::OnMouseWheel(UINT, short, CPoint) { return TRUE; }

// ---------------------------------------------------------------- frame

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_CLOSE()
  ON_WM_TIMER()
  ON_MESSAGE(WM_DELETE_PAGES, OnDeletePages)
  ON_COMMAND(ID_FILE_NEW, OnFileNew)
  ON_COMMAND(ID_UNDO, OnUndo)
  ON_COMMAND(ID_REDO, OnUndo)
  ON_COMMAND(ID_START_WORK, OnStartWork)
  ON_COMMAND(ID_IMPORT_PIC, OnImportPic)
  ON_COMMAND(ID_IMPORT_THE, OnImportTHE)
  ON_COMMAND(ID_FILE_SAVE_THE, OnFileSaveTHE)
  ON_COMMAND(ID_FILE_OPEN_FAC, OnFileOpenFAC)
  ON_COMMAND(ID_FILE_SAVE_FAC, OnFileSaveFAC)
  ON_COMMAND(ID_MODIFY_PIC, OnModifyPic)
  ON_COMMAND(ID_STAT, OnStat)
  ON_COMMAND(ID_NOTES, OnNotes)
  ON_COMMAND(ID_FEATURE_TOOL_HEAD, OnFeatureToolHead)
  ON_COMMAND(ID_VIEWS1, OnViews1)
  ON_COMMAND(ID_VIEWS2, OnViews2)
  ON_COMMAND(ID_VIEWS4B, OnViews4b)
  ON_COMMAND(ID_SELECT, OnSelect)
  ON_COMMAND(ID_ZOOM, OnZoom)
  ON_COMMAND(ID_RECT_ZOOM, OnRectZoom)
  ON_COMMAND(ID_RECT_ZOOM2, OnRectZoom2)
  ON_COMMAND(ID_MOVE, OnMove)
  ON_COMMAND(ID_FIT_ZOOM, OnFitZoom)
  ON_COMMAND(ID_BACK_PICTURE, OnBackPicture)
  ON_COMMAND(ID_SPLINE, OnSpline)
  ON_COMMAND(ID_PHOTO_MODE, OnPhotoMode)
  ON_COMMAND(ID_CAMERA_MODE, OnCameraMode)
  ON_COMMAND(ID_MEDAL_MODE, OnMedalMode)
  ON_COMMAND(ID_CROP, OnCrop)
  ON_COMMAND(ID_PROPERTIES, OnProperties)
  ON_COMMAND_RANGE(ID_FUNCTION1, ID_FUNCTION5, OnFunction)
  ON_COMMAND_RANGE(ID_FUNCTION6, ID_FUNCTION10, OnFunction)
  ON_COMMAND_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, OnMruFile)
  ON_COMMAND(ID_SUPER_MENU, OnSuperMenu)
  ON_COMMAND(ID_EXPORT_PHOTO, OnExportPhoto)
  ON_COMMAND(ID_PICT_FROM_OTHER, OnPictFromOther)
  ON_COMMAND(ID_PICT_FROM_TEMP, OnPictFromTemp)
  ON_UPDATE_COMMAND_UI(ID_VIEWS1, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_VIEWS2, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_VIEWS4B, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_SELECT, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_ZOOM, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_RECT_ZOOM, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_RECT_ZOOM2, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_MOVE, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_Z_SCALE, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_SPLINE, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_BRIGHTNESS, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_DEPTH, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_SHOW_FEATURES, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_CURVE_PAGE, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_BACK_PICTURE, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_PHOTO_MODE, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_CAMERA_MODE, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_MEDAL_MODE, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_EXPORT_COIN, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_PROPERTIES, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_FAC, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_ROTATE, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_COLOURED, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_TEXT_SETTINGS, OnUpdateCommandUI)
  ON_UPDATE_COMMAND_UI(ID_NOTES, OnUpdateCommandUI)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
    svc::setMainFrame(this);
    svc::setWorkFlow(this);
    svc::setStartPage(&StartPageService());
}

CMainFrame::~CMainFrame() {
    // Queued pages are deleted first, then each owned page and palette.
    for (CWnd* page : doomedPages_) delete page;
    doomedPages_.clear();
    delete cropDialog;
    delete curveDialog;
    delete pointDialog;
    delete headPrepDialog;
    delete modelDialog;
    delete ageDialog;
    delete m_dlgFreeTool;
    delete m_dlgBrushSelect;
    if (svc::detail::mainFrame == this) svc::setMainFrame(nullptr);
    if (svc::detail::workFlow == this) svc::setWorkFlow(nullptr);
    if (svc::detail::startPage == &StartPageService()) svc::setStartPage(nullptr);
}

CFaceDoc* CMainFrame::GetDoc() const { return actdoc; }

// Null before the splitter's window exists or when the pane is not a CFaceView.
CFaceView* CMainFrame::Pane(int row, int col) const {
    if (!m_wndSplitter.m_hWnd) return nullptr;
    return dynamic_cast<CFaceView*>(m_wndSplitter.GetPane(row, col));
}

CFaceView* CMainFrame::ActiveFaceView() const { return dynamic_cast<CFaceView*>(GetActiveView()); }

// A view that is not a CFaceView is ignored.
void CMainFrame::ActivateView(svc::FaceView* view) {
    if (auto* pane = dynamic_cast<CFaceView*>(view)) SetActiveView(pane);
}

// Sent, not posted, so the command is handled before this returns.
void CMainFrame::SendCommand(unsigned id) { SendMessage(WM_COMMAND, id, 0); }

void CMainFrame::DisableUndoItems() {
    if (CMenu* menu = GetMenu()) {
        menu->EnableMenuItem(ID_UNDO, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
        menu->EnableMenuItem(ID_REDO, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
    }
}

const CRuntimeClass* CMainFrame::PaneClass(PaneKind kind) const {
    switch (kind) {
        case kOrigPhoto: return ViewOrigPhotoClass();
        case kOrig2D: return ViewOrig2DClass();
        case kEdit3D: return ViewEdit3DClass();
        // The default also covers kEdit2D3D.
        default: return ViewEdit2D3DClass();
    }
}

// ---------------------------------------------------------------- creation

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style = WS_OVERLAPPEDWINDOW | WS_MAXIMIZE | FWS_ADDTOTITLE;
    return CFrameWnd::PreCreateWindow(cs);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) { return CFrameWnd::PreTranslateMessage(msg); }

// The context ties the new view to the current document and this frame. The 10 by 10 size is only
// initial; sizePanes sets the real one.
bool CMainFrame::createPane(int row, int col, PaneKind kind) {
    CCreateContext context;
    context.m_pCurrentDoc = GetDoc();
    context.m_pCurrentFrame = this;
    return m_wndSplitter.CreateView(row, col, PaneClass(kind), CSize(10, 10), &context) != FALSE;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
    // The panes are made in this order: (0,0) the original photo, (1,0) the original 2D view,
    // (1,1) the 2D/3D edit view, (0,1) the 3D edit view. && stops at the first failure, which
    // fails window creation.
    if (!m_wndSplitter.CreateStatic(this, 2, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return FALSE;
    return createPane(0, 0, kOrigPhoto) && createPane(1, 0, kOrig2D) && createPane(1, 1, kEdit2D3D) &&
           createPane(0, 1, kEdit3D);
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    CWinApp* app = AfxGetApp();
    // The Settings Count profile value rises by one on each frame creation, before the frame
    // itself is made.
    if (app) {
        // a counter at its top stays there rather than wrapping round
        const int count = int(app->GetProfileInt("Settings", "Count", 0));
        app->WriteProfileInt("Settings", "Count", count < INT_MAX ? count + 1 : count);
    }
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (CMenu* bar = GetMenu()) {
        bool editor = svc::app().state().pictureEditor != 0;
        // Runs from the last position down to 1, so the first top menu is never removed here, and
        // deletions do not shift items still to be visited. In picture-editor mode every other top
        // menu goes; otherwise only those whose title starts with "_".
        for (int i = int(bar->GetMenuItemCount()) - 1; i >= 1; --i) {
            CString text;
            bar->GetMenuString(UINT(i), text, MF_BYPOSITION);
            if (editor || text.Left(1) == "_") bar->DeleteMenu(UINT(i), MF_BYPOSITION);
        }
    }
    DrawMenuBar();
    // The timer's first tick runs OnTimer, which starts the work flow once the message loop is
    // running.
    SetTimer(kStartTimer, kStartTimerDelay);
    return 0;
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
    CFrameWnd::OnSize(type, cx, cy);
    // Layout 2 is chosen again from the stage; there is no step here for layout 4.
    if (layout == 2) OnViews2();
    // Layout 1 is laid out again for the new size (OnViews1 alone would
    // stop at the layout it already has).
    if (layout == 1) layoutOne(true);
}

void CMainFrame::OnClose() {
    // Any answer but Yes keeps the program open.
    if (MessageBox("Do you really want to close this program?", "Warning", MB_YESNO) != IDYES) return;
    CFrameWnd::OnClose();
}

// ---------------------------------------------------------------- layouts

void CMainFrame::sizePanes(int activeRow, int activeCol, bool singleRow, bool singleCol) {
    // Does nothing while the splitter is not visible, so a layout set before the frame shows takes
    // effect only on a later call. A shown row or column gets the client size less 11, or half of
    // that when split, never below 0, with a minimum of 10. For a 1000 by 800 client with pane
    // (0,1) alone, the rows are 789 and 0 and the columns 0 and 989; when split, each row is 394.
    if (!m_wndSplitter.m_hWnd || !m_wndSplitter.IsWindowVisible()) return;
    CRect client;
    m_wndSplitter.GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    auto size = [](int v) { return std::max(0, v); };
    for (int r = 0; r < 2; ++r)
        m_wndSplitter.SetRowInfo(r, singleRow ? (r == activeRow ? size(h - 11) : 0) : size((h - 11) / 2), 10);
    for (int c = 0; c < 2; ++c)
        m_wndSplitter.SetColumnInfo(c, singleCol ? (c == activeCol ? size(w - 11) : 0) : size((w - 11) / 2), 10);
    m_wndSplitter.RecalcLayout();
}

void CMainFrame::refitAll() {
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    // Any of the four views that does not exist is skipped.
    for (CFaceView* v : {doc->GetViewOrigPhoto<CFaceView>(), doc->GetViewOrig2D<CFaceView>(),
                         doc->GetViewEdit3D<CFaceView>(), doc->GetViewEdit2D3D<CFaceView>()})
        if (v) v->FitInView();
}

void CMainFrame::layoutOne(bool refit) {
    layout = 1;
    int row = 0, col = 0;
    // With no active pane, pane (0,0) is shown alone.
    if (m_wndSplitter.m_hWnd && !m_wndSplitter.GetActivePane(&row, &col)) row = col = 0;
    sizePanes(row, col, true, true);
    if (refit) refitAll();
}

void CMainFrame::OnViews1() {
    // A no-op when layout 1 is already set; OnSize calls layoutOne directly to lay it out again.
    if (layout == 1) return;
    layoutOne(true);
}

// Shows one row across both columns, split in half. If the active pane is not in that row, the
// pane in column 1 of the row becomes active.
void CMainFrame::layoutTwo(int row, bool refit) {
    layout = 2;
    if (m_wndSplitter.m_hWnd) {
        int r = -1, c = -1;
        if (!m_wndSplitter.GetActivePane(&r, &c) || r != row) m_wndSplitter.SetActivePane(row, 1);
    }
    sizePanes(row, 0, true, false);
    if (refit) refitAll();
}

void CMainFrame::OnViews2A() { layoutTwo(0, true); }

void CMainFrame::OnViews2B() { layoutTwo(1, true); }

void CMainFrame::OnViews2() {
    CFaceDoc* doc = GetDoc();
    // From the modelled stage on, the top row is shown; before it, the bottom row.
    if (doc && doc->stage >= svc::kStageModelled)
        OnViews2A();
    else
        OnViews2B();
}

void CMainFrame::OnViews4() {
    // Splits both ways without refitting the views; OnViews4b adds the refit.
    layout = 4;
    sizePanes(0, 0, false, false);
}

void CMainFrame::OnViews4b() {
    OnViews4();
    refitAll();
}

CMainFrame::ShownPanes CMainFrame::PanesShown() {
    ShownPanes p;
    p.layout = layout;
    // With no active pane, row and col are -1; before the splitter exists they keep their
    // defaults.
    if (m_wndSplitter.m_hWnd && !m_wndSplitter.GetActivePane(&p.row, &p.col)) p.row = p.col = -1;
    return p;
}

void CMainFrame::RestorePanes(const ShownPanes& p) {
    // The pane is activated first, so layoutOne and layoutTwo take it as the active one. A row of
    // -1 for layout 2 falls back to row 0, and any other layout number does nothing.
    if (p.row >= 0 && p.col >= 0) ActivateView(Pane(p.row, p.col));
    if (p.layout == 1)
        layoutOne(true);
    else if (p.layout == 2)
        layoutTwo(std::max(p.row, 0), true);
    else if (p.layout == 4)
        OnViews4b();
}

void CMainFrame::ChangeViews(bool start) {
    if (!m_wndSplitter.m_hWnd) return;
    // Only column 0 is replaced. Pointers to the views about to go are cleared first so they never
    // dangle. With start, the photo view is on top and the 2D view below; otherwise the two swap.
    for (int row : {0, 1}) {
        CFaceView* old = Pane(row, 0);
        if (old == lastActiveView) lastActiveView = nullptr;
        if (old == lockedView) lockedView = nullptr;
        m_wndSplitter.DeleteView(row, 0);
    }
    createPane(0, 0, start ? kOrigPhoto : kOrig2D);
    createPane(1, 0, start ? kOrig2D : kOrigPhoto);
    m_wndSplitter.SetActivePane(0, 0);
    m_wndSplitter.RecalcLayout();
    for (int row : {0, 1})
        if (CFaceView* v = Pane(row, 0)) v->FitInView();
}

// Writes the client width and height, 0 and 0 when the frame has no window.
void CMainFrame::writeOpenGL(fnd::fileTB& f) const {
    CRect client;
    if (m_hWnd) GetClientRect(&client);
    int w = client.Width(), h = client.Height();
    f << w << h;
}

// Reads the two values only to keep the file position in step with writeOpenGL; they are not used.
void CMainFrame::readOpenGL(fnd::fileTB& f) {
    int w = 0, h = 0;
    f >> w >> h;
}

// ---------------------------------------------------------------- pages

bool CMainFrame::forgetPointer(CWnd* page) {
    // Clears each page member that points at page, compared as CWnd*, and returns whether any did.
    bool held = false;
    auto clear = [&](auto*& member) {
        if (member && static_cast<CWnd*>(member) == page) {
            member = nullptr;
            held = true;
        }
    };
    clear(ageDialog);
    clear(cropDialog);
    clear(curveDialog);
    clear(pointDialog);
    clear(modelDialog);
    clear(headPrepDialog);
    return held;
}

// Only one WM_DELETE_PAGES is posted per batch, and deletePosted_ is set only when the post
// succeeds. Without a window, the pages wait for the destructor.
void CMainFrame::deleteLater(CWnd* page) {
    doomedPages_.push_back(page);
    if (!deletePosted_ && m_hWnd) deletePosted_ = PostMessage(WM_DELETE_PAGES) != FALSE;
}

namespace {
// The page while its window exists, as the interface the views call.
template <class Calls, class Page>
Calls* openPage(Page* page) {
    // Null for a missing page or one whose window is gone; otherwise the page cast to the
    // interface, which is null if the page does not implement it.
    if (!page || !::IsWindow(page->m_hWnd)) return nullptr;
    return dynamic_cast<Calls*>(static_cast<CWnd*>(page));
}
}  // namespace

svc::PointPage* CMainFrame::OpenPointPage() const { return openPage<svc::PointPage>(pointDialog); }
svc::CurvePage* CMainFrame::OpenCurvePage() const { return openPage<svc::CurvePage>(curveDialog); }
svc::PrepPage* CMainFrame::OpenPrepPage() const { return openPage<svc::PrepPage>(headPrepDialog); }
svc::FreeToolPalette* CMainFrame::FreeToolPaletteMade() const { return m_dlgFreeTool; }
svc::BrushPalette* CMainFrame::BrushPaletteMade() const { return m_dlgBrushSelect; }

// A page is deleted only if one of the members still held it, and then later, after its handlers
// have returned.
void CMainFrame::ForgetPage(CWnd* page) {
    // Called as the page's window goes: its own messages are still running.
    if (page && forgetPointer(page)) deleteLater(page);
}

namespace {
// Whether a message of the window (or of one of its children) is being
// handled now.
bool handling(HWND window) {
    // Scans the messages that brv::State().current holds as being dispatched, looking for one
    // aimed at the window or at one of its children.
    if (!window) return false;
    for (const MSG& m : brv::State().current)
        if (m.hwnd == window || CWnd::FromHandle(window)->IsChild(CWnd::FromHandle(m.hwnd))) return true;
    return false;
}
}  // namespace

void CMainFrame::destroyPage(CWnd* page) {
    // Checked before DestroyWindow, while the window handle is still valid.
    bool running = handling(page->m_hWnd);
    page->DestroyWindow();
    if (running)
        deleteLater(page);
    else
        delete page;
}

LRESULT CMainFrame::OnDeletePages(WPARAM, LPARAM) {
    // The flag is cleared and the queue swapped out first, so a page queued during these deletes
    // starts a new batch with its own post.
    deletePosted_ = false;
    std::vector<CWnd*> pages;
    pages.swap(doomedPages_);
    for (CWnd* page : pages) delete page;
    return 0;
}

void CMainFrame::hidePalette(CWnd* palette) {
    // Only the window is destroyed; the object stays for the next Create.
    if (palette && palette->m_hWnd) palette->DestroyWindow();
}

void CMainFrame::HideToolDialogs() {
    hidePalette(m_dlgFreeTool);
    hidePalette(m_dlgBrushSelect);
    freeTool = 0;
}

// ---------------------------------------------------------------- tools

bool CMainFrame::toolChangeAllowed() {
    // With no document any change is allowed; the original 2D view and the 3D edit view may each
    // refuse.
    CFaceDoc* doc = GetDoc();
    if (!doc) return true;
    for (CFaceView* v : {doc->GetViewOrig2D<CFaceView>(), doc->GetViewEdit3D<CFaceView>()})
        if (v && !v->CanChangeTool(true)) return false;
    return true;
}

void CMainFrame::OnSelect() {
    if (!toolChangeAllowed()) return;
    tool = svc::kToolSelect;
    toolMode = svc::kModeNone;
}

void CMainFrame::zoomTool(int t) {
    // The previous tool and mode are kept before the change. With no mode the tool is simply set;
    // in a mode, choosing the current tool again goes back to placing. For example, in line mode
    // with the zoom tool, OnZoom gives kToolPlace.
    previousTool = tool;
    previousToolMode = toolMode;
    if (toolMode == svc::kModeNone)
        tool = t;
    else
        tool = tool == t ? svc::kToolPlace : t;
}

void CMainFrame::OnZoom() { zoomTool(svc::kToolZoom); }
void CMainFrame::OnRectZoom() { zoomTool(svc::kToolRectZoomIn); }
void CMainFrame::OnRectZoom2() { zoomTool(svc::kToolRectZoomOut); }
void CMainFrame::OnMove() { zoomTool(svc::kToolMove); }

void CMainFrame::OnFitZoom() { refitAll(); }

void CMainFrame::OnSpline() {
    if (!toolChangeAllowed()) return;
    CFaceView* active = ActiveFaceView();
    // If the active view hides features, all four views turn them on and redraw at once. Line mode
    // and placing are set even without an active view.
    if (active && !active->featureDisplay)
        if (CFaceDoc* doc = GetDoc())
            for (CFaceView* v : {doc->GetViewOrigPhoto<CFaceView>(), doc->GetViewOrig2D<CFaceView>(),
                                 doc->GetViewEdit3D<CFaceView>(), doc->GetViewEdit2D3D<CFaceView>()})
                if (v) {
                    v->featureDisplay = true;
                    if (v->m_hWnd) v->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
                }
    toolMode = svc::kModeLine;
    tool = svc::kToolPlace;
}

void CMainFrame::OnClone() {
    // A second call leaves clone mode and hides the brush palette; entering the mode closes the
    // other palettes first.
    if (toolMode == svc::kModeClone) {
        toolMode = svc::kModeNone;
        tool = svc::kToolSelect;
        hidePalette(m_dlgBrushSelect);
        return;
    }
    HideToolDialogs();
    toolMode = svc::kModeClone;
    tool = svc::kToolPlace;
    // The palette object is made once, and its window is created on each entry.
    if (!m_dlgBrushSelect) m_dlgBrushSelect = new CDlgBrushSelect(this);
    if (m_dlgBrushSelect->Create(IDD_BRUSHSELECT, this)) m_dlgBrushSelect->ShowWindow(SW_SHOW);
    if (CFaceDoc* doc = GetDoc())
        if (auto* v = doc->GetViewEdit3D<CViewEdit3D>()) v->cloneState = -1;
}

void CMainFrame::OnFreeTool() {
    // Works like OnClone for the free-tool palette, with freeTool at 1 while the mode is on and 0
    // after.
    if (toolMode == svc::kModeFreeTool) {
        toolMode = svc::kModeNone;
        tool = svc::kToolSelect;
        hidePalette(m_dlgFreeTool);
        freeTool = 0;
        return;
    }
    HideToolDialogs();
    toolMode = svc::kModeFreeTool;
    tool = svc::kToolPlace;
    freeTool = 1;
    if (!m_dlgFreeTool) m_dlgFreeTool = new CDlgFreeTool(this);
    if (m_dlgFreeTool->Create(IDD_DLGFREETOOL, this)) m_dlgFreeTool->ShowWindow(SW_SHOW);
}

void CMainFrame::OnUndo() {
    // Undo and redo both map here, and both call CheckPoint(0).
    if (CFaceDoc* doc = GetDoc()) doc->CheckPoint(0);
}

// Takes the ten function ids and does nothing with them.
void CMainFrame::OnFunction(UINT) {}

void CMainFrame::OnUpdateCommandUI(CCmdUI* ui) {
    CFaceDoc* doc = GetDoc();
    // With no document the stage counts as 0.
    const int stage = doc ? doc->stage : 0;
    CFaceView* active = ActiveFaceView();
    switch (ui->m_nID) {
        case ID_VIEWS1: ui->SetCheck(layout == 1); break;
        case ID_VIEWS2: ui->SetCheck(layout == 2); break;
        case ID_SELECT: ui->SetCheck(tool == svc::kToolSelect); break;
        case ID_ZOOM:
        case ID_RECT_ZOOM:
        case ID_RECT_ZOOM2:
        case ID_MOVE: {
            // ID_ZOOM, ID_RECT_ZOOM, ID_RECT_ZOOM2 and ID_MOVE are checked against the tool
            // numbers 2, 3, 4 and 5.
            int t = ui->m_nID == ID_ZOOM ? 2 : ui->m_nID == ID_RECT_ZOOM ? 3 : ui->m_nID == ID_RECT_ZOOM2 ? 4 : 5;
            ui->SetCheck(tool == t);
            ui->Enable(stage > svc::kStageEmpty);
            break;
        }
        case ID_SPLINE: ui->SetCheck(toolMode == svc::kModeLine); break;
        case ID_SHOW_FEATURES:
            ui->SetCheck(active && active->featureDisplay);
            ui->Enable(stage > svc::kStageEmpty && active && (active->IsViewEdit2D3D() || active->IsViewOrig2D()));
            break;
        case ID_CURVE_PAGE: ui->SetCheck(curveDialog && curveDialog->m_hWnd); break;
        case ID_BACK_PICTURE: {
            CFaceView* overlay = doc ? doc->GetViewEdit2D3D<CFaceView>() : nullptr;
            ui->SetCheck(overlay && overlay->ShowsBackground());
            break;
        }
        case ID_PHOTO_MODE:
            ui->SetCheck(stage <= svc::kStagePhoto);
            ui->Enable(stage > svc::kStageEmpty);
            break;
        case ID_CAMERA_MODE:
            ui->SetCheck(stage > svc::kStagePhoto);
            ui->Enable(stage > svc::kStageEmpty);
            break;
        case ID_MEDAL_MODE:
            ui->SetCheck(stage > svc::kStageModelled);
            ui->Enable(stage > svc::kStagePhoto);
            break;
        case ID_COLOURED: {
            CFaceView* v =
                doc ? (stage > svc::kStageModelled ? doc->GetViewEdit3D<CFaceView>() : doc->GetViewOrig2D<CFaceView>())
                    : nullptr;
            ui->SetCheck(v && !v->PlainColour());
            ui->Enable(stage > svc::kStageEmpty);
            break;
        }
        case ID_FILE_SAVE_FAC:
        case ID_NOTES:
        case ID_TEXT_SETTINGS: ui->Enable(stage > svc::kStageEmpty); break;
        case ID_EXPORT_COIN:
        // These two are always disabled.
        case ID_Z_SCALE: ui->Enable(FALSE); break;
        default: break;  // 32929, 32911, 32912, 32940, 32942: enabled, no check mark
    }
}

// ---------------------------------------------------------------- work flow

void CMainFrame::OnTimer(UINT_PTR id) {
    // One-shot: the timer is killed on its first tick. The original 2D view is activated and shown
    // alone, then the start action is chosen in priority order. dazMode imports a picture,
    // picture-editor mode loads an empty picture name, a file from the command line is opened, and
    // otherwise a picture is imported.
    if (id != kStartTimer) return;
    KillTimer(kStartTimer);
    CFaceDoc* doc = GetDoc();
    if (!doc) return;
    ActivateView(doc->GetViewOrig2D<CFaceView>());
    OnViews1();
    const svc::AppState& app = svc::app().state();
    CFaceApp* faceApp = FaceApp();
    if (app.dazMode) {
        OnImportPic();
    } else if (app.pictureEditor) {
        doc->LoadPicFile("");
    } else if (faceApp && !faceApp->commandFile.IsEmpty()) {
        // Named only when it has read: a missing file leaves the new project.
        OpenProject(faceApp->commandFile, svc::kStepProjectOpened);
    } else {
        OnImportPic();
    }
}

// The step handlers of the work flow are in mainframe_flow.cpp.

void CMainFrame::HeadToPhotoTrafo() { ::HeadToPhotoTrafo(); }

void CMainFrame::MakeFullTexture() {
    ::MakeFullTexture();
    // The document's carried state is told of the new texture after it is made.
    if (CFaceDoc* doc = GetDoc()) doc->carried.NewTexture();
}

void CMainFrame::OnStat() {
    // Shows the statistics box; without an application object nothing happens.
    if (CFaceApp* app = FaceApp()) app->OnShortAbout(true);
}
