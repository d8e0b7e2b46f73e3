/*
 * Lists head feature points, curves and regions taken from the feature tables, and each row's
 * state image shows whether the current head has that element. State 1 means missing, 2 means
 * present and 3 means being placed. The list controls turn clicks and key moves into the kChoose,
 * kStartPlacing and kWithdraw messages, which select the element in the 3D view, set the main
 * frame to a placing tool, or strip the element from the head. "Get next" walks the visible list
 * through its missing rows. The walking and busy flags make the lists refuse input until
 * RefreshLists or OnDestroy clears them.
 */
#include "dialogs/dlgheadfeatures.h"

#include <algorithm>

#include "document/facedoc.h"
#include "fitting/kernel3d.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "model/topology.h"
#include "seams/app.h"
#include "views/faceview.h"
#include "views/viewedit3d.h"

namespace {


// Gives null when there is no document or no 3D kernel.
head3* headOf(CFaceDoc* doc) { return doc && doc->kernel3D ? doc->kernel3D->head : nullptr; }

// The table code of a row of the list's table.
CString codeOf(int list, int row) {
    CString code;
    // Any list other than points or curves reads the region table.
    switch (list) {
        case CDlgHeadFeatures::kPointList: GetFeaturePointInfo(row, &code); break;
        case CDlgHeadFeatures::kCurveList: GetFeatureLineInfo(row, &code); break;
        default: GetRegionInfo(row, &code); break;
    }
    return code;
}

// Whether the head has the element of the row, bound to its surface.
bool present(const head3& h, int list, const CString& code) {
    switch (list) {
        case CDlgHeadFeatures::kPointList: {
            Index<featurepoint3> p = h.getFeaturepoint(code, false);
            // An index of -1 means no point carries the code.
            if (p == -1) return false;
            const featurepoint3& f = h.featurepoints[p];
            // A point counts only when it has a vertex, or has an extra that sits on a triangle.
            return f.vtx != -1 || (f.extra != -1 && f.extra.data().tri != -1);
        }
        case CDlgHeadFeatures::kCurveList: {
            Index<featureline3> l = h.getFeatureline(code, false);
            if (l == -1) return false;
            const featureline3& line = h.featurelines[l];
            // A curve counts only when it has segments and its first segment refers back to this
            // line's index.
            return line.count() > 0 && line[line.first()].line == l;
        }
        default: {
            Index<region> r = h.getRegion(code, false);
            if (r == -1) return false;
            const region& reg = h.regions[r];
            if (reg.areas.count() == 0) return false;
            Index<area> a = reg.areas[reg.areas.first()];
            // Only the first area is checked: the region counts when that area exists and has
            // triangles.
            return a != -1 && a.data().triangles.count() > 0;
        }
    }
}

void beep() { ::MessageBeep(MB_ICONASTERISK); }

}  // namespace

// ---------------------------------------------------------------- the lists

BEGIN_MESSAGE_MAP(CHeadFeatureList, CListCtrl)
  ON_WM_LBUTTONDOWN()
  ON_WM_KEYUP()
END_MESSAGE_MAP()

int CHeadFeatureList::StateOf(int item) const { return int(GetItemState(item, LVIS_STATEIMAGEMASK) >> 12); }

void CHeadFeatureList::SetStateOf(int item, int state) {
    // The state sits in bits 12–15 of the item state, and StateOf shifts it back down, so state 3
    // is stored as 0x3000.
    SetItemState(item, INDEXTOSTATEIMAGEMASK(UINT(state)), LVIS_STATEIMAGEMASK);
}

void CHeadFeatureList::OnLButtonDown(UINT flags, CPoint point) {
    // While walking or placing, a click only beeps, and the base handler does not run, so the
    // selection stays as it is.
    if (owner && (owner->walking || owner->busy)) {
        beep();
        return;
    }
    UINT where = 0;
    const int item = HitTest(point, &where);
    CWnd* dialog = GetParent();
    const WPARAM id = WPARAM(GetDlgCtrlID());
    if (item >= 0 && (where & LVHT_ONITEMSTATEICON)) {
        // A missing row (1) goes to placing (3). Any other state, present or placing, goes back to
        // 1 and withdraws, so clicking a present row's icon removes it from the head.
        const int now = StateOf(item) == 1 ? 3 : 1;
        SetStateOf(item, now);
        if (dialog)
            dialog->SendMessage(now == 3 ? CDlgHeadFeatures::kStartPlacing : CDlgHeadFeatures::kWithdraw, id,
                                LPARAM(item));
    } else if (dialog) {
        // A click beside the icons chooses the row; a click on no row sends -1, which clears the
        // view's selection.
        dialog->SendMessage(CDlgHeadFeatures::kChoose, id, LPARAM(item >= 0 ? item : -1));
    }
    // The base handler runs only while the control still has a window after the synchronous
    // message.
    if (m_hWnd) CListCtrl::OnLButtonDown(flags, point);
}

void CHeadFeatureList::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    if (owner && (owner->walking || owner->busy)) {
        beep();
        return;
    }
    switch (key) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_UP:
        case VK_DOWN:
            // On key-up the list has already moved its selection, so the posted row is the new
            // one, or -1 when no row is selected.
            if (CWnd* dialog = GetParent())
                dialog->PostMessage(CDlgHeadFeatures::kChoose, WPARAM(GetDlgCtrlID()),
                                    LPARAM(GetNextItem(-1, LVNI_SELECTED)));
            break;
        default: break;
    }
    CListCtrl::OnKeyUp(key, repeat, flags);
}

// ---------------------------------------------------------------- the window

BEGIN_MESSAGE_MAP(CDlgHeadFeatures, CDialog)
  ON_NOTIFY(TCN_SELCHANGE, 1025, OnTabChange)
  ON_MESSAGE(CDlgHeadFeatures::kChoose, OnChoose)
  ON_MESSAGE(CDlgHeadFeatures::kStartPlacing, OnStartPlacing)
  ON_MESSAGE(CDlgHeadFeatures::kWithdraw, OnWithdraw)
  ON_BN_CLICKED(1042, OnGetNext)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgHeadFeatures::CDlgHeadFeatures(CWnd* parent, CFaceDoc* doc) : CDialog(IDD_HEADFEATURES, parent), m_pDoc(doc) {}

CDlgHeadFeatures::CDlgHeadFeatures(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

// The document given, while it is still the program's one.
CFaceDoc* CDlgHeadFeatures::doc() const { return m_pDoc == actdoc ? m_pDoc : actdoc; }

void CDlgHeadFeatures::Toggle(CDlgHeadFeatures*& page, CWnd* frame, CFaceDoc* doc) {
    // The object is created once and kept in page. Each later call then creates or destroys only
    // its window.
    if (!page) page = new CDlgHeadFeatures(frame, doc);
    if (page->m_hWnd)
        page->DestroyWindow();
    else
        page->Create(IDD_HEADFEATURES, frame);
}

CHeadFeatureList* CDlgHeadFeatures::List(int id) {
    // Control ids kPointList..kRegionList map to m_lists[0..2]; any other id gives null.
    if (id < kPointList || id > kRegionList) return nullptr;
    return &m_lists[id - kPointList];
}

CHeadFeatureList* CDlgHeadFeatures::VisibleList() {
    CTabCtrl* tab = static_cast<CTabCtrl*>(GetDlgItem(1025));
    const int sel = tab ? tab->GetCurSel() : 0;
    // Only two tabs are inserted, so selection 0 or 1 picks points or curves, and -1 (no tab)
    // falls to the points list.
    return &m_lists[std::clamp(sel, 0, 2)];
}

BOOL CDlgHeadFeatures::OnInitDialog() {
    CDialog::OnInitDialog();
    walking = busy = false;
    if (auto* frame = dynamic_cast<CWnd*>(svc::mainFrame())) {
        CRect client, mine;
        frame->GetClientRect(&client);
        frame->ClientToScreen(&client);
        GetWindowRect(&mine);
        // Places the window 31 px in from the right edge of the main frame's client area and 2 px
        // below its top.
        SetWindowPos(nullptr, client.right - mine.Width() - 31, client.top + 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowText("Template preparation");

    CTabCtrl* tab = static_cast<CTabCtrl*>(GetDlgItem(1025));
    if (tab) {
        tab->InsertItem(0, "Points");
        tab->InsertItem(1, "Curves");
        tab->SetCurSel(0);
    }
    for (int i = 0; i < 3; ++i) {
        m_lists[i].owner = this;
        // Each list control's id equals its list constant, which is why List(id) can map ids to
        // entries.
        if (!m_lists[i].m_hWnd) m_lists[i].SubclassDlgItem(UINT(kPointList + i), this);
    }
    auto add = [](CHeadFeatureList& list, int row, const CString& name) {
        // Every row starts in state 1, and its item data keeps the table row so that codeOf can
        // find it again.
        list.InsertItem(LVIF_TEXT | LVIF_STATE | LVIF_PARAM, list.GetItemCount(), name, INDEXTOSTATEIMAGEMASK(1),
                        LVIS_STATEIMAGEMASK, 0, LPARAM(row));
    };
    CString code, name, type;
    int kind = 0;
    for (int row = 0; GetFeaturePointInfo(row, &code, nullptr, nullptr, &kind, nullptr, nullptr, nullptr, nullptr,
                                          &name);
         ++row)
        if (GoodInfoCode(0, code) && kind > 0) add(m_lists[0], row, name);
    CFaceDoc* d = doc();
    // templateId is -1 while the curve table is read and 100 afterwards, whatever it was before.
    if (d) d->templateId = -1;
    for (int row = 0; GetFeatureLineInfo(row, &code, nullptr, &type, &name); ++row)
        if (type.GetLength() >= 3 && (type[2] == '1' || type[2] == '3')) add(m_lists[1], row, name);
    if (d) d->templateId = 100;
    for (int row = 0; GetRegionInfo(row, &code, nullptr, nullptr, &name); ++row) add(m_lists[2], row, name);

    for (CHeadFeatureList& list : m_lists) {
        // Each list builds its state images once, from bitmap resource 153 in 40-pixel images,
        // with pure blue as transparent.
        if (!list.stateImages.GetSafeHandle()) list.stateImages.Create(153, 40, 1, RGB(0, 0, 255));
        list.SetImageList(&list.stateImages, LVSIL_STATE);
        CClientDC dc(&list);
        CFont* font = list.GetFont();
        CFont* old = font ? dc.SelectObject(font) : nullptr;
        int widest = 0;
        // The column is as wide as the widest label in the list's own font, plus 30 px for the
        // state icon.
        for (int i = 0; i < list.GetItemCount(); ++i) widest = std::max(widest, int(dc.GetTextExtent(list.GetItemText(i, 0)).cx));
        if (old) dc.SelectObject(old);
        list.InsertColumn(0, "", LVCFMT_LEFT, widest + 30);
    }
    RefreshLists();
    return TRUE;
}

void CDlgHeadFeatures::RefreshLists() {
    // A refresh ends any placement, so the lists take clicks again.
    busy = false;
    if (!m_hWnd) return;
    head3* h = headOf(doc());
    for (int i = 0; i < 3; ++i) {
        CHeadFeatureList& list = m_lists[i];
        if (!list.m_hWnd) continue;
        for (int item = 0; item < list.GetItemCount(); ++item) {
            const int row = int(list.GetItemData(item));
            const bool has = h && present(*h, kPointList + i, codeOf(kPointList + i, row));
            // Any row in state 3 drops back to 1 or 2 here, following the head.
            list.SetStateOf(item, has ? 2 : 1);
        }
    }
    if (CWnd* note = GetDlgItem(1037)) note->ShowWindow(SW_HIDE);
    CHeadFeatureList* shown = VisibleList();
    for (CHeadFeatureList& list : m_lists)
        if (list.m_hWnd) list.ShowWindow(&list == shown ? SW_SHOW : SW_HIDE);
}

void CDlgHeadFeatures::OnTabChange(NMHDR*, LRESULT* result) {
    RefreshLists();
    if (result) *result = 0;
}

void CDlgHeadFeatures::GetNextFeatureIfNeed() {
    if (!walking || !m_hWnd) return;
    CHeadFeatureList* list = VisibleList();
    const int n = list->GetItemCount();
    int found = -1;
    // The scan starts at walkPosition. For example, with walkPosition 4, rows 4–5 present and row
    // 6 missing, it finds row 6, and the next step starts at 7.
    for (int item = std::max(walkPosition, 0); item < n && found < 0; ++item)
        if (list->StateOf(item) == 1) found = item;
    if (found < 0) {
        // With no missing row left, the walk stops and starts from the top next time.
        walkPosition = 0;
        walking = false;
        return;
    }
    walkPosition = found + 1;
    list->EnsureVisible(found, FALSE);
    // The found row is handled as a click on its icon would be: it is marked 3 and placing starts.
    list->SetStateOf(found, 3);
    OnStartPlacing(WPARAM(list->GetDlgCtrlID()), LPARAM(found));
}

LRESULT CDlgHeadFeatures::OnChoose(WPARAM listId, LPARAM item) {
    CFaceDoc* d = doc();
    head3* h = headOf(d);
    CFaceView* view = d ? d->GetViewEdit3D<CFaceView>() : nullptr;
    CHeadFeatureList* list = List(int(listId));
    // Regions are not selectable, and the selection is left untouched for them.
    if (!view || !list || (listId != kPointList && listId != kCurveList)) return 0;
    // The selection is cleared first, so a row of -1 or a row out of range leaves nothing
    // selected.
    view->selection.clear();
    if (h && item >= 0 && item < list->GetItemCount()) {
        const CString code = codeOf(int(listId), int(list->GetItemData(int(item))));
        IndexSelector s;
        if (listId == kPointList) {
            Index<featurepoint3> p = h->getFeaturepoint(code, false);
            if (p != -1) s.set(p), view->selection.push_back(s);
        } else {
            Index<featureline3> l = h->getFeatureline(code, false);
            if (l != -1) s.set(l), view->selection.push_back(s);
        }
    }
    if (view->m_hWnd) view->RedrawWindow();
    return 0;
}

LRESULT CDlgHeadFeatures::OnStartPlacing(WPARAM listId, LPARAM item) {
    CHeadFeatureList* list = List(int(listId));
    if (!list || item < 0 || item >= list->GetItemCount()) return 0;
    if (svc::MainFrame* frame = svc::mainFrame()) {
        // The frame's tool mode follows the list: point, curve name or region placement.
        frame->toolMode = listId == kPointList    ? svc::kModeHeadPoint
                          : listId == kCurveList ? svc::kModeNameHeadLine
                                                 : svc::kModeRegion;
        frame->tool = svc::kToolPlace;
    }
    CFaceDoc* d = doc();
    if (CFaceView* view = d ? d->GetViewEdit3D<CFaceView>() : nullptr) {
        // The table row goes to the view, and to a 3D edit view's pendingCode as well.
        view->currentRow = int(list->GetItemData(int(item)));
        if (auto* v3 = dynamic_cast<CViewEdit3D*>(view)) v3->pendingCode = view->currentRow;
    }
    // busy makes the lists refuse input until RefreshLists clears it.
    busy = true;
    return 0;
}

LRESULT CDlgHeadFeatures::OnWithdraw(WPARAM listId, LPARAM item) {
    CFaceDoc* d = doc();
    head3* h = headOf(d);
    CFaceView* view = d ? d->GetViewEdit3D<CFaceView>() : nullptr;
    CHeadFeatureList* list = List(int(listId));
    // Only points and curves can be withdrawn; regions are left alone.
    if (!list || item < 0 || item >= list->GetItemCount() || (listId != kPointList && listId != kCurveList))
        return 0;
    if (view) view->selection.clear();
    const CString code = codeOf(int(listId), int(list->GetItemData(int(item))));
    if (h && listId == kPointList) {
        RemoveFeaturepoint(h->getFeaturepoint(code, false));
    } else if (h) {
        Index<featureline3> l = h->getFeatureline(code, false);
        if (l != -1) {
            featureline3& line = h->featurelines[l];
            // The curve is renamed and detached from each of its regions. The loop ends only if
            // each removal takes the first region out of the curve's list.
            line.set_name(kWithdrawnName, false);
            while (line.regions.count() > 0) remove_region_from_featureline(l, regionNode(line.regions.first()));
        }
    }
    // The row's state image was already set to 1 by the list before this message.
    if (view && view->m_hWnd) view->RedrawWindow();
    return 0;
}

void CDlgHeadFeatures::OnGetNext() {
    // A second press while walking does nothing.
    if (walking) return;
    walking = true;
    walkPosition = 0;
    GetNextFeatureIfNeed();
}

void CDlgHeadFeatures::OnOK() { DestroyWindow(); }
void CDlgHeadFeatures::OnCancel() { DestroyWindow(); }

void CDlgHeadFeatures::OnDestroy() {
    for (CHeadFeatureList& list : m_lists) {
        // The image list is detached before it is destroyed.
        if (list.m_hWnd) list.SetImageList(nullptr, LVSIL_STATE);
        list.stateImages.DeleteImageList();
    }
    if (svc::MainFrame* frame = svc::mainFrame()) {
        frame->toolMode = svc::kModeNone;
        frame->tool = svc::kToolSelect;
    }
    // All three views drop the current row and any pending code.
    if (CFaceDoc* d = doc())
        for (CFaceView* v :
             {d->GetViewOrig2D<CFaceView>(), d->GetViewEdit3D<CFaceView>(), d->GetViewEdit2D3D<CFaceView>()}) {
            if (v) v->currentRow = 0;
            if (auto* v3 = dynamic_cast<CViewEdit3D*>(v)) v3->pendingCode = 0;
        }
    // The flags reset, so a window created again starts idle.
    walking = busy = false;
    walkPosition = 0;
    CDialog::OnDestroy();
}
