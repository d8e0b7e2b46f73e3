/*
 * Implements the file open and save dialog on top of the backend. DoModal builds a modal frame
 * window, optionally with a child dialog from a template layout, disables the owner, pumps pending
 * messages and hands a FileDialogSession to Backend::RunFileDialog. The session holds the parsed
 * filters, the chosen filter index and the starting folder. Its Accept checks a typed name: it
 * resolves the name, appends an extension, checks existence or overwriting through message boxes,
 * and gives OnFileNameOK the final say. CDN_ notifications go back to the dialog as WM_NOTIFY and
 * reach its hooks through OnNotify. During the run, the path getters report the live selection;
 * afterwards they report the accepted path.
 */
#include "framework/filedialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "framework/app.h"
#include "framework/backend.h"
#include "foundation/paths.h"
#include "framework/system.h"
#include "framework/window_state.h"

using namespace brv;

namespace brv {

namespace {

// Shared by all dialogs in the process. Accept sets it when a name is accepted,
// ForgetLastFileDialogFolder clears it, and a new session starts there when nothing else gives a
// folder.
std::string& LastFolder() {
  static std::string folder;
  return folder;
}

bool IsFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// On ERANGE the buffer is doubled, and the largest size tried is 2 MiB. Any other failure, or a
// path longer than that, gives "/".
std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

// The extension a mask stands for ("*.jpg" gives "jpg"); empty for masks
// with wildcards in their extension ("*.*").
std::string MaskExtension(const std::string& mask) {
  // Anything shorter than three characters or not starting with "*." also gives empty, for example
  // "*" or "a.jpg".
  if (mask.size() < 3 || mask[0] != '*' || mask[1] != '.') return {};
  std::string ext = mask.substr(2);
  if (ext.find_first_of("*?;") != std::string::npos) return {};
  return ext;
}

// No owner window is given for the box.
int Box(const std::string& text, const std::string& caption, UINT type) {
  return ::MessageBox(nullptr, text.c_str(), caption.c_str(), type);
}

}  // namespace

// The folder is chosen in this order: the initial directory, the folder part of the initial name,
// the last accepted folder if it still exists, then the working directory. The filter index is
// clamped: with three filters, 0 becomes 1 and 7 becomes 3.
FileDialogSession::FileDialogSession(CFileDialog* dialog, HWND window, HWND templateWindow)
    : dialog_(dialog), window_(window), template_(templateWindow) {
  filters_ = ParseFilter(dialog->m_ofn.lpstrFilter);
  int count = static_cast<int>(filters_.size());
  filterIndex_ = count == 0 ? 0 : std::clamp(static_cast<int>(dialog->m_ofn.nFilterIndex), 1, count);
  if (dialog->m_ofn.lpstrInitialDir && *dialog->m_ofn.lpstrInitialDir)
    folder_ = PosixPath(dialog->m_ofn.lpstrInitialDir);
  std::string name = InitialName();
  size_t slash = name.rfind('/');
  // A name like "/x" has its slash at 0, which would give an empty folder, so it falls through to
  // the later choices.
  if (folder_.empty() && slash != std::string::npos && slash > 0) folder_ = name.substr(0, slash);
  if (folder_.empty() && IsFolder(LastFolder())) folder_ = LastFolder();
  if (folder_.empty()) folder_ = CurrentFolder();
}

// The input is pairs of NUL-terminated strings (description, masks) ended by an empty string.
// Masks are split on ';' and trimmed. "Images\0*.jpg; *.png\0\0" gives one filter with "*.jpg" and
// "*.png".
std::vector<FileDialogSession::Filter> FileDialogSession::ParseFilter(const char* p) {
  std::vector<Filter> out;
  if (!p) return out;
  while (*p) {
    Filter f;
    f.description = p;
    p += f.description.size() + 1;
    std::string masks = p;
    // *p is read before p moves. Empty masks means p sits on the list's final terminator, and that
    // terminator is not stepped over.
    p += masks.size() + (*p ? 1 : 0);
    size_t start = 0;
    while (start <= masks.size()) {
      size_t end = masks.find(';', start);
      std::string m = masks.substr(start, end == std::string::npos ? std::string::npos : end - start);
      while (!m.empty() && m.front() == ' ') m.erase(m.begin());
      while (!m.empty() && m.back() == ' ') m.pop_back();
      if (!m.empty()) f.masks.push_back(m);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    out.push_back(std::move(f));
    // A description with no masks is kept as a filter with no masks and ends the list.
    if (masks.empty()) break;
  }
  return out;
}

bool FileDialogSession::IsOpen() const { return dialog_->m_bOpenFileDialog != FALSE; }
DWORD FileDialogSession::Flags() const { return dialog_->m_ofn.Flags; }
std::string FileDialogSession::Title() const { return std::string(dialog_->title_.View()); }
std::string FileDialogSession::InitialName() const {
  return dialog_->fileName_.IsEmpty() ? std::string() : PosixPath(dialog_->fileName_.View());
}
std::string FileDialogSession::DefaultExtension() const { return std::string(dialog_->defaultExtension_.View()); }

bool FileDialogSession::Matches(const std::string& fileName) const {
  // With no valid filter chosen, every name matches.
  if (filterIndex_ < 1 || filterIndex_ > static_cast<int>(filters_.size())) return true;
  for (const std::string& m : filters_[static_cast<size_t>(filterIndex_ - 1)].masks)
    if (MatchesMask(fileName.c_str(), m.c_str())) return true;
  return false;
}

namespace {
// The OFNOTIFY lives on the stack, so a handler may use lpOFN only while Send runs. Nothing is
// sent if the dialog has no window.
void NotifyDialog(CFileDialog* dialog, UINT code) {
  if (!dialog->m_hWnd) return;
  OFNOTIFY n{};
  n.hdr.hwndFrom = dialog->m_hWnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lpOFN = &dialog->m_ofn;
  Send(dialog->m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}
}  // namespace

void FileDialogSession::SetFilterIndex(int index) {
  // Out-of-range or unchanged indexes are ignored with no notification. m_ofn is updated before
  // notifying, so OnTypeChange sees the new index.
  if (index < 1 || index > static_cast<int>(filters_.size()) || index == filterIndex_) return;
  filterIndex_ = index;
  dialog_->m_ofn.nFilterIndex = static_cast<DWORD>(index);
  NotifyDialog(dialog_, CDN_TYPECHANGE);
}

void FileDialogSession::Select(const std::string& posixPath) {
  // Becomes what GetPathName reports while the dialog runs.
  dialog_->selection_ = CString(std::string_view(posixPath));
  NotifyDialog(dialog_, CDN_SELCHANGE);
}

bool FileDialogSession::Accept(const std::string& typed) {
  accepted_ = false;
  if (typed.empty()) return false;
  // Relative names are joined to the session's folder. Typing "report" in "/home/u" with the
  // single filter "*.txt" gives "/home/u/report.txt".
  std::string path = typed[0] == '/' ? typed : folder_ + "/" + typed;
  size_t slash = path.rfind('/');
  // "/a" gives the folder "/" and the name "a".
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  std::string caption = Title();
  // Empty names and folders are refused without a message.
  if (name.empty() || IsFolder(path)) return false;
  if (name.find('\\') != std::string::npos) {
    Box(name + "\nThe file name is not valid.", caption, MB_OK | MB_ICONWARNING);
    return false;
  }
  size_t dot = name.rfind('.');
  // An extension is added only when the name has none or ends in a dot. The source is the chosen
  // filter's extension when it has exactly one mask; otherwise it is the part of the default
  // extension after its last dot, so ".txt" and "txt" both give "txt". Wildcards give nothing.
  if (dot == std::string::npos || dot + 1 == name.size()) {
    std::string ext;
    if (filterIndex_ >= 1 && filterIndex_ <= static_cast<int>(filters_.size())) {
      const auto& masks = filters_[static_cast<size_t>(filterIndex_ - 1)].masks;
      if (masks.size() == 1) ext = MaskExtension(masks[0]);
    }
    if (ext.empty()) {
      std::string def = DefaultExtension();
      size_t d = def.rfind('.');
      ext = d == std::string::npos ? def : def.substr(d + 1);
      if (ext.find_first_of("*?") != std::string::npos) ext.clear();
    }
    if (!ext.empty()) {
      // A trailing dot is dropped first, so "name." becomes "name.txt" and not "name..txt".
      if (dot + 1 == name.size()) name.pop_back(), path.pop_back();
      name += "." + ext;
      path += "." + ext;
    }
  }
  DWORD flags = Flags();
  // Checked after the extension step, so the message shows the completed name.
  if (!IsFolder(folder)) {
    Box(name + "\nPath does not exist.\nCheck the path and try again.", caption, MB_OK | MB_ICONWARNING);
    return false;
  }
  if (IsOpen() && (flags & OFN_FILEMUSTEXIST) && !IsFile(path)) {
    Box(name + "\nFile not found.\nPlease verify the correct file name was given.", caption, MB_OK | MB_ICONWARNING);
    return false;
  }
  // Only an IDYES answer lets an existing file be replaced.
  if (!IsOpen() && (flags & OFN_OVERWRITEPROMPT) && IsFile(path) &&
      Box(name + " already exists.\nDo you want to replace it?", caption, MB_YESNO | MB_ICONWARNING) != IDYES)
    return false;
  // Set before the hook, so GetPathName inside OnFileNameOK sees the candidate path.
  dialog_->selection_ = CString(std::string_view(path));
  // A nonzero OnFileNameOK refuses the name and leaves accepted_ false; the base version accepts.
  if (!dialog_->OnFileNameOK()) {
    accepted_ = true;
    result_ = path;
    LastFolder() = folder;
  }
  return accepted_;
}

void ForgetLastFileDialogFolder() { LastFolder().clear(); }

}  // namespace brv

// ---------------------------------------------------------------- CFileDialog

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : CDialog(static_cast<UINT>(0), parent), m_bOpenFileDialog(openFileDialog) {
  // Null arguments become empty strings.
  defaultExtension_ = defaultExtension ? defaultExtension : "";
  fileName_ = fileName ? fileName : "";
  m_ofn.lStructSize = sizeof m_ofn;
  m_ofn.Flags = flags | OFN_EXPLORER;
  m_ofn.nFilterIndex = 1;
  m_ofn.lpstrDefExt = defaultExtension_.IsEmpty() ? nullptr : defaultExtension_.GetString();
  if (filter) {
    std::string f = filter;
    // A "|"-separated filter becomes the NUL-separated form ParseFilter reads, so "Text|*.txt||"
    // becomes "Text\0*.txt\0\0". The explicit length keeps the embedded NULs in the CString.
    std::replace(f.begin(), f.end(), '|', '\0');
    m_strFilter = CString(f.data(), static_cast<int>(f.size()));
    m_ofn.lpstrFilter = m_strFilter.GetString();
  }
  fileBuffer_.assign(fileName_.View().begin(), fileName_.View().end());
  // The buffer is at least MAX_PATH and always one longer than the initial name, so the name stays
  // terminated.
  fileBuffer_.resize(std::max<size_t>(fileBuffer_.size() + 1, MAX_PATH), '\0');
  m_ofn.lpstrFile = fileBuffer_.data();
  m_ofn.nMaxFile = static_cast<DWORD>(fileBuffer_.size());
  m_ofn.hInstance = AfxGetInstanceHandle();
}

CFileDialog::~CFileDialog() = default;

void CFileDialog::SetCustomTitle(LPCSTR title) {
  customTitle_ = title ? title : "";
  m_ofn.lpstrTitle = customTitle_;
}

int CFileDialog::DoModal() {
  // A dialog that already has a window or is running refuses with -1, so calls cannot nest.
  if (m_hWnd || running_) return -1;
  title_ = m_ofn.lpstrTitle && *m_ofn.lpstrTitle ? m_ofn.lpstrTitle : (m_bOpenFileDialog ? "Open" : "Save As");
  const DialogLayout* layout = nullptr;
  if ((m_ofn.Flags & OFN_ENABLETEMPLATE) && m_ofn.lpTemplateName) {
    // The template is either an integer resource or a decimal string with an optional "#"; "#130"
    // and "130" both give 130.
    int id = IS_INTRESOURCE(m_ofn.lpTemplateName) ? LOWORD(reinterpret_cast<uintptr_t>(m_ofn.lpTemplateName))
                                                  : std::atoi(m_ofn.lpTemplateName + (m_ofn.lpTemplateName[0] == '#'));
    layout = FindDialogLayout(id);
    if (!layout) Log("file dialog: no layout %d", id);
  }
  // The owner is the parent's top-level window, else the main window's, else none.
  HWND owner = m_pParentWnd ? TopLevelOf(m_pParentWnd->m_hWnd)
                            : (AfxGetMainWnd() ? TopLevelOf(AfxGetMainWnd()->m_hWnd) : nullptr);
  // The dialog's own window: the file list's place on the left, the layout's
  // child dialog beside it.
  CRect extra(0, 0, 0, 0);
  // The layout's size is in dialog units and is converted to pixels.
  if (layout) extra = CRect(0, 0, layout->w, layout->h), ::MapDialogRect(nullptr, &extra);
  const int listWidth = 420, listHeight = 300;
  // With no layout this is 428 by 300 client pixels. The frame and caption are added outside, and
  // the window is centred on the screen.
  int cw = listWidth + extra.Width() + 8, ch = std::max(listHeight, extra.Height() + 80);
  ScreenMetrics m = CurrentBackend().Metrics();
  HWND window = CreateWindowEx(WS_EX_DLGMODALFRAME, WC_DIALOG, title_, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                               (m.screenWidth - cw) / 2, (m.screenHeight - ch) / 2, cw + 2 * m.dialogFrame,
                               ch + m.caption + 2 * m.dialogFrame, owner, nullptr, AfxGetInstanceHandle(), nullptr);
  if (!window) return IDCANCEL;
  bool ok = false;
  if (layout) {
    DialogLayout placed = *layout;
    // The template becomes a visible child of the frame instead of a popup.
    placed.style = (placed.style & ~DWORD(WS_POPUP)) | WS_CHILD | WS_VISIBLE;
    ok = CreateDialogWindows(this, placed, CWnd::FromHandle(window), false);
    // Placed to the right of the 420-pixel list and 40 pixels down.
    if (ok) SetWindowPos(nullptr, listWidth, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    // Without a template, the dialog object still gets an empty child window, so notifications
    // have a target. A negative WM_INITDIALOG result counts as failure.
    ok = CreateEx(0, WC_DIALOG, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window, nullptr) &&
         Send(m_hWnd, WM_INITDIALOG, 0, 0) >= 0;
  }
  if (!ok || !Record(window)) {
    if (Record(window)) ::DestroyWindow(window);
    return IDCANCEL;
  }
  if (Record(m_hWnd)) ShowWindow(SW_SHOW);
  bool enableOwner = owner && ::IsWindowEnabled(owner);
  if (enableOwner) ::EnableWindow(owner, FALSE);
  running_ = true;
  selection_ = CString(std::string_view(fileName_.IsEmpty() ? std::string() : PosixPath(fileName_.View())));
  // Runs on every return from here on and clears running_. After program exit it leaves windows
  // alone. Otherwise it re-enables the owner before destroying the frame, so the owner can be
  // activated afterwards.
  struct Restore {
    CFileDialog* dialog;
    HWND window, owner;
    bool enable;
    ~Restore() {
      dialog->running_ = false;
      if (State().exited) return;
      if (enable && Record(owner)) ::EnableWindow(owner, TRUE);
      if (Record(window)) ::DestroyWindow(window);
      if (enable && Record(owner) && IsReallyVisible(owner)) CWnd::FromHandle(owner)->SetActiveWindow();
    }
  } restore{this, window, owner, enableOwner};
  CWnd::FromHandle(window)->ShowWindow(SW_SHOW);
  // template_ is the child dialog only when a layout was used.
  FileDialogSession session(this, window, layout ? m_hWnd : nullptr);
  {
    OFNOTIFY n{};
    n.hdr.hwndFrom = m_hWnd;
    n.hdr.code = CDN_INITDONE;
    n.lpOFN = &m_ofn;
    if (Record(m_hWnd)) Send(m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }
  // What the dialog's windows have pending (their first paint) happens before the user acts.
  for (int guard = 0; guard < 10000; ++guard) {
    MSG msg;
    if (!::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) || msg.message == WM_QUIT || !AfxPumpMessage()) break;
  }
  // If the frame is already gone, the result is IDCANCEL without running the backend.
  int answer = Record(window) ? CurrentBackend().RunFileDialog(session) : IDCANCEL;
  // Written back even when the dialog is cancelled.
  m_ofn.nFilterIndex = static_cast<DWORD>(session.FilterIndex());
  if (answer != IDOK || !session.Accepted()) return IDCANCEL;
  result_ = CString(std::string_view(session.ResultPosix()));
  std::string r(result_.View());
  // At most nMaxFile - 1 characters are copied so the terminator fits: with nMaxFile 260, a
  // 300-character path copies 259.
  size_t n = std::min(r.size(), static_cast<size_t>(m_ofn.nMaxFile ? m_ofn.nMaxFile - 1 : 0));
  if (m_ofn.lpstrFile && m_ofn.nMaxFile) {
    std::memcpy(m_ofn.lpstrFile, r.data(), n);
    m_ofn.lpstrFile[n] = '\0';
  }
  size_t slash = r.rfind('/');
  // Computed from the full path, not the copied part, and capped to the WORD range.
  m_ofn.nFileOffset = static_cast<WORD>(std::min<size_t>(slash == std::string::npos ? 0 : slash + 1, 0xFFFF));
  return IDOK;
}

CString CFileDialog::GetPathName() const { return running_ ? selection_ : result_; }

CString CFileDialog::GetFileName() const {
  CString p = GetPathName();
  // With no slash, ReverseFind gives -1, so Mid(0) returns the whole path.
  return p.Mid(p.ReverseFind('/') + 1);
}

CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  int dot = name.ReverseFind('.');
  // "a.tar.gz" gives "gz"; a name without a dot gives empty.
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind('.');
  return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
  CString p = GetPathName();
  int slash = p.ReverseFind('/');
  // A path without a slash has no folder part.
  return slash < 0 ? CString() : p.Left(slash);
}

void CFileDialog::OnFileNameChange() {}
void CFileDialog::OnFolderChange() {}
void CFileDialog::OnTypeChange() {}
void CFileDialog::OnInitDone() {}
BOOL CFileDialog::OnFileNameOK() { return FALSE; }

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  NMHDR* hdr = reinterpret_cast<NMHDR*>(lParam);
  // Only notifications from the dialog's own window reach the hooks; handled codes report 0 and
  // TRUE.
  if (hdr && hdr->hwndFrom == m_hWnd) {
    switch (hdr->code) {
      case CDN_SELCHANGE: OnFileNameChange(); break;
      case CDN_FOLDERCHANGE: OnFolderChange(); break;
      case CDN_TYPECHANGE: OnTypeChange(); break;
      case CDN_INITDONE: OnInitDone(); break;
      default: return CDialog::OnNotify(wParam, lParam, result);
    }
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}
