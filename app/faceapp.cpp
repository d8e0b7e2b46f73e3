/*
 * Builds and runs the application object. RunBrivanta swaps in the backend and stores the
 * Windows-style command line with SetWindowsCommandLine before calling InitInstance and Run. That
 * order matters: tnjuikm and pars_daz_command read the stored line during start-up, and
 * pars_daz_command depends on the dazMode that tnjuikm has just set. The constructor binds the
 * mode members to the shared seam state and registers the object in g_faceApp, which FaceApp()
 * hands to the free functions. After start-up, OnIdle does warm-up work one short piece per call,
 * and Statistics with OnShortAbout compose the information text.
 */
#include "app/faceapp.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "document/facedoc.h"
#include "app/mainframe.h"
#include "dialogs/age_map.h"
#include "dialogs/dlglasersize.h"
#include "dialogs/dlgprogress.h"
#include "document/ids.h"
#include "document/project_file.h"
#include "document/tempfolders.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "foundation/heap.h"
#include "framework/backend.h"
#include "model/head.h"
#include "picture/bmp_platform.h"
#include "picture/clipboard_bmp_platform.h"
#include "views/faceview.h"
#include "views/viewedit3d.h"

namespace {

// Set by the constructor and cleared by the destructor only while it still names that object, so
// FaceApp() returns null before construction and after destruction.
CFaceApp* g_faceApp = nullptr;

// A function-local static, so one override exists per process and is made on first use; an empty
// optional makes ProgramFolder fall back to the executable's folder.
std::optional<std::string>& programFolderOverride() {
    static std::optional<std::string> folder;
    return folder;
}

// A POSIX folder in Windows form ending in "\".
std::string windowsFolder(std::string folder) {
    // For example /opt/app becomes \opt\app\; a trailing backslash is not doubled, and an empty
    // folder becomes a lone backslash.
    std::replace(folder.begin(), folder.end(), '/', '\\');
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

// The argument is taken by value, so the caller's string keeps its case.
CString lowered(CString s) {
    s.MakeLower();
    return s;
}

// Removes the top-level menu at position and redraws nothing.
void removeTopMenu(CMenu* bar, int position) { bar->DeleteMenu(UINT(position), MF_BYPOSITION); }

}  // namespace

CFaceApp* FaceApp() { return g_faceApp; }

// An empty folder clears the override rather than storing an empty path.
void SetProgramFolder(const std::string& posixFolder) {
    if (posixFolder.empty())
        programFolderOverride().reset();
    else
        programFolderOverride() = posixFolder;
}

std::string ProgramFolder() {
    if (programFolderOverride()) return windowsFolder(*programFolderOverride());
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "\\";
    std::string exe(buffer, size_t(n));
    size_t cut = exe.find_last_of('/');
    return windowsFolder(cut == std::string::npos ? std::string() : exe.substr(0, cut));
}

// ---------------------------------------------------------------- about box

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

// ---------------------------------------------------------------- application

BEGIN_MESSAGE_MAP(CFaceApp, CWinApp)
  ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
  ON_COMMAND(ID_ABOUT_SHORT, OnAppAbout)
  ON_COMMAND(ID_FILE_NEW, OnFileNew)
  ON_COMMAND(ID_WEB, OnWEB)
  ON_COMMAND(ID_MAIL, OnMail)
  ON_COMMAND_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, OnMruDummy)
END_MESSAGE_MAP()

CFaceApp::CFaceApp()
    : CWinApp("Brivanta"),
      version(state().version),
      pictureEditorMode(state().pictureEditor),
      dazMode(state().dazMode),
      proMode(state().proMode),
      objHeadImported(state().objHeadImported),
      languageId(state().language) {
    // The mode members are references into state(), so these assignments write the seam's state
    // that the model and fitting code read. Picture-editor mode starts on; RunBrivanta may clear
    // it for --full before InitInstance runs.
    g_faceApp = this;
    version = 5.0;
    pictureEditorMode = 1;
    dazMode = 0;
    objHeadImported = 0;
    // The state keeps a pointer to this member, which is valid only while this object lives.
    state().clipboardPicture = &clipboardPicture;
    svc::setApp(this);
}

// Each registration is cleared only if it still points at this object, so a later object's
// registration is left in place.
CFaceApp::~CFaceApp() {
    delete splash_;
    delete progressDialog;
    if (svc::detail::app == this) svc::setApp(nullptr);
    if (g_faceApp == this) g_faceApp = nullptr;
}

// Only the program name is always quoted; other arguments are quoted when they hold a blank. For
// {"/bin/app", "a b", "c"} the whole line is "/bin/app" "a b" c, and SetCommandLine gets "a b" c,
// without the program.
void CFaceApp::SetWindowsCommandLine(const std::vector<std::string>& argv) {
    CString whole, rest;
    for (size_t i = 0; i < argv.size(); ++i) {
        CString arg(argv[i].c_str());
        CString part = i == 0 || arg.Find(' ') >= 0 ? '"' + arg + '"' : arg;
        if (i == 0) {
            whole = part;
            continue;
        }
        whole += ' ' + part;
        // A blank goes only between arguments, never before the first one after the program.
        if (i > 1) rest += ' ';
        rest += part;
    }
    wholeCommandLine_ = whole;
    SetCommandLine(rest);
}

BOOL CFaceApp::InitInstance() {
    // Without any font every label and menu would be empty boxes, unexplained.
    if (!brv::FontsFound())
        AfxMessageBox("No font was found: texts cannot be shown. Install a TrueType font, such as DejaVu Sans.",
                      MB_OK | MB_ICONWARNING);
    // 1. The about box as the splash.
    splash_ = new CAboutDlg;
    // If Create fails the dialog object still exists; it is deleted at the end of start-up or by
    // the destructor.
    if (splash_->Create(IDD_ABOUTBOX)) {
        splash_->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        splash_->ShowWindow(SW_SHOW);
        splash_->UpdateWindow();
    }
    // 2 and 3.
    tnjuikm(wholeCommandLine_);
    Enable3dControls();
    SetRegistryKey("Tervanik");
    // Kept twice: as a CString here, and mirrored into the seam state for code that reads only the
    // state.
    programFolder = ProgramFolder().c_str();
    state().programFolder = std::string(programFolder.View());
    // 4. A $TMPDIR that cannot be used is replaced, and said so: else
    // every save of a temporary would fail later without a word why.
    files::EmptyTempFolder();
    // The temporary folder is emptied before this check, which reports in a box but does not stop
    // start-up.
    if (std::string problem = files::TempFolderProblem(); !problem.empty())
        AfxMessageBox(problem.c_str(), MB_OK | MB_ICONWARNING);
    // 5.
    languageId = 1033;
    resourceModule = nullptr;
    settingsWord = 0;
    // 6.
    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CFaceDoc), RUNTIME_CLASS(CMainFrame), nullptr));
    // 7. The framework never opens the named file itself.
    CCommandLineInfo info;
    // The file named on the command line is only remembered in commandFile. Forcing FileNew makes
    // the framework create an empty document, and the frame's start timer opens commandFile later.
    ParseCommandLine(info);
    commandFile = info.m_strFileName;
    info.m_nShellCommand = CCommandLineInfo::FileNew;
    // 8.
    pars_daz_command(wholeCommandLine_, &dazVersion, &dazName, &dazFigure, dazGroups, &dazHeadGroup);
    // Runs after pars_daz_command, which reads the dazMode set by tnjuikm above, and copies the
    // parsed fields into the seam's keywords.
    SyncDazKeywords();
    // 9. The document, the frame, the splitter and the views.
    if (!ProcessShellCommand(info)) return FALSE;
    CMainFrame* frame = Frame();
    if (!frame) return FALSE;
    // 10.
    LoadStdProfileSettings(4);
    // 11.
    frame->m_bAutoMenuEnable = FALSE;
    CMenu* bar = frame->GetMenu();
    if (bar) bar->DeleteMenu(ID_ABOUT_SHORT, MF_BYCOMMAND);
    // 12.
    frame->ShowWindow(SW_HIDE);
    frame->UpdateWindow();
    progressDialog = new CDlgProgress(frame);
    // 13.
    if (bar) {
        // Walks from the last position down, so deleting by position never shifts an item not yet
        // visited; every top menu titled exactly Help is removed.
        for (int i = int(bar->GetMenuItemCount()) - 1; i >= 0; --i) {
            CString text;
            bar->GetMenuString(UINT(i), text, MF_BYPOSITION);
            if (text == "Help") removeTopMenu(bar, i);
        }
        // In picture-editor or dazMode runs, the first top menu also goes, if any menu remains.
        if ((pictureEditorMode || dazMode) && bar->GetMenuItemCount() > 0) removeTopMenu(bar, 0);
        frame->DrawMenuBar();
    }
    // 14.
    files::PrepareTempFolders();
    // 15.
    frame->ShowWindow(SW_SHOWMAXIMIZED);
    frame->UpdateWindow();
    // 16.
    Sleep(3000);
    // The three-second sleep above keeps the splash on top of the shown frame; only then is it
    // destroyed and deleted.
    if (splash_) {
        if (splash_->m_hWnd) splash_->DestroyWindow();
        delete splash_;
        splash_ = nullptr;
    }
    // 17 and 18.
    frame->OnViews2();
    if (pictureEditorMode) Document()->templateId = 121;
    return TRUE;
}

int CFaceApp::ExitInstance() {
    if (progressDialog) {
        progressDialog->Close();
        delete progressDialog;
        progressDialog = nullptr;
    }
    return CWinApp::ExitInstance();
}

// count is the framework's idle counter, which restarts at 0 in each idle spell. Each call that
// fills part of the octree returns TRUE and bumps octreeParts, so piece counts only the other
// calls. For example, if the octree takes calls 0 to 2, octreeParts is 3 and call 3 is piece 0.
// TRUE asks for another idle call. The base class sees a call only from piece 3 on, with no
// age-map slice waiting, and gets piece as its count.
BOOL CFaceApp::OnIdle(LONG count) {
    // What the next steps want ready is made a piece a call: the framework
    // takes arrived input between two calls, so a page shown is usable at once.
    constexpr LONG kLastPiece = 3;
    CFaceDoc* d = Document();
    const bool photoStage = d && d->stage == svc::kStagePhoto;
    // The octree fill left to the head's first use (a mirror's, a new
    // head's) is made first, a part of a few milliseconds a call; the
    // pieces below follow it.
    if (count == 0) octreeParts = 0;
    // Each fill gets a deadline two milliseconds ahead, so one call stays short.
    if (d && d->kernel3D && d->kernel3D->head &&
        d->kernel3D->head->FillLeftOctree(std::chrono::steady_clock::now() + std::chrono::milliseconds(2))) {
        ++octreeParts;
        return TRUE;
    }
    const LONG piece = count - octreeParts;
    switch (piece) {
        case 0:
            // The age map's picture is decoded before the model page is first opened.
            morph::KeepAgePicture();
            break;
        case 1:
            // The point page's Next does not wait for the candidate cameras.
            if (photoStage) d->PrepareCameraView();
            break;
        case 2:
            // Nor does it fault in its memory page by page (some 40 MB at
            // texture 1024: its fit, texture and views). At a larger
            // texture the step takes seconds and its peak memory counts more.
            if (photoStage && d->textureSize <= 1024) fnd::WarmHeap(size_t(48) << 20);
            break;
        case kLastPiece:
            // The first textured head drawn does not wait for GL to compile its programs.
            if (d)
                if (auto* v = d->GetViewEdit3D<CViewEdit3D>()) v->core().PrepareTexturedFrames();
            break;
        default:
            break;
    }
    // The model page's age map waits until the page and the head are
    // drawn, and is made a slice at a time.
    if (CDlgLaserSize::MakeWaitingAgeMapSlice()) return TRUE;
    if (piece < kLastPiece) return TRUE;
    return CWinApp::OnIdle(piece);
}

void CFaceApp::EndProgram(int code) { brv::ExitProgram(code); }

// Only the first four group slots are copied; slots 4 and 5 never reach the state.
void CFaceApp::SyncDazKeywords() {
    svc::AppState& s = state();
    s.faceKeyword = std::string(dazGroups[0].View());
    s.lipKeyword = std::string(dazGroups[1].View());
    s.eyeSocketKeyword = std::string(dazGroups[2].View());
    s.altFaceKeyword = std::string(dazGroups[3].View());
    s.headGroupKeyword = std::string(dazHeadGroup.View());
    s.figureName = std::string(dazFigure.View());
}

CString CFaceApp::TempFolder() const { return files::TempFolder().c_str(); }

CFaceDoc* CFaceApp::Document() const { return actdoc; }

// Null when there is no main window or it is not a CMainFrame.
CMainFrame* CFaceApp::Frame() const { return dynamic_cast<CMainFrame*>(m_pMainWnd); }

void CFaceApp::OnAppAbout() {
    CAboutDlg about;
    about.DoModal();
}

void CFaceApp::OnAppAboutShort() { OnShortAbout(true); }

void CFaceApp::OnWEB() { GotoURL(links::kWeb); }

void CFaceApp::OnMail() { GotoURL(links::kMail); }

void CFaceApp::OnMruDummy(UINT) {}

// A null or empty link returns false without a call. Otherwise success is a ShellExecute result
// above 32, the Windows convention.
bool CFaceApp::GotoURL(const char* url) {
    // Handed to the desktop as one argument.
    return url && *url &&
           reinterpret_cast<uintptr_t>(ShellExecute(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

// Only the kinds pdf and wmv map to a link. Any other kind, or a null one, does nothing, and the
// int argument is ignored.
void CFaceApp::Help(int, const char* kind) {
    if (!kind) return;
    const char* url = CString(kind) == "pdf" ? links::kManual : CString(kind) == "wmv" ? links::kVideo : nullptr;
    // the icons would otherwise do nothing visible
    if (url && !GotoURL(url)) {
        CString text;
        text.Format("No web browser could be started to open %s", url);
        AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
    }
}

CString CFaceApp::GetRecentFileName(int n) {
    // A negative index or a missing recent-file list gives an empty name.
    return m_pRecentFileList && n >= 0 ? (*m_pRecentFileList)[n] : CString();
}

// ---------------------------------------------------------------- statistics

CString FigureName(int templateId, int skinTriangles, int dazMode, const CString& dazFigure) {
    // The checks run in order: no skin triangles, then the two template ids, then dazMode, then
    // the triangle count. For example, templateId 0, dazMode 0 and 6374 triangles give that case's
    // name. With dazMode set, a figure other than the two short codes is returned as given.
    if (skinTriangles == 0) return "**";
    if (templateId == 101) return "Michael 3";
    if (templateId == 102) return "Victoria 4";
    if (dazMode) {
        if (dazFigure == "V4") return "Vicky 4";
        if (dazFigure == "M3") return "Mickey 3";
        return dazFigure;
    }
    switch (skinTriangles) {
        case 2076: return "James";
        case 6374: return "Jessie";
        case 7369: return "Vicky 4";
        case 8202: return "Kate";
        case 18781: return "Mickey 3";
        default: return "From OBJ";
    }
}

CString CFaceApp::Statistics() {
    CFaceDoc* doc = Document();
    // Only a null document is checked; kernel2D, kernel3D and its head must exist.
    if (!doc) return CString();
    char type[8] = {};
    doc->BrivantaType(type);
    // strnlen bounds the code at the buffer's eight bytes, in case they are filled without a
    // terminating NUL.
    CString code(std::string_view(type, strnlen(type, sizeof type)));
    const CKernel2D& photo = *doc->kernel2D;
    const head3& head = *doc->kernel3D->head;
    const svc::FaceTables& t = doc->tables();
    // The skin sets: the face, lip and eye-socket materials.
    std::vector<int> skin;
    // Each material index is kept once and only when non-negative. With no materials the set stays
    // empty, and no triangle counts as skin.
    if (t.materials.size() > 0)
        for (int m : {t.faceMaterial, t.lipMaterial, t.eyeSocketMaterial})
            if (m >= 0 && std::find(skin.begin(), skin.end(), m) == skin.end()) skin.push_back(m);
    int skinTriangles = 0;
    vector3<double> lo(1e10, 1e10, 1e10), hi(-1e10, -1e10, -1e10);
    // The triangle list is walked from first() through nextOf() until -1.
    for (int i = head.triangles.first(); i != -1; i = head.triangles.nextOf(i)) {
        const triangle& tr = head.triangles[i];
        if (std::find(skin.begin(), skin.end(), tr.material) == skin.end()) continue;
        ++skinTriangles;
        for (int k = 0; k < 3; ++k) {
            const vector3<double>& p = head.vertices[tr.corner(k)].position;
            lo = fnd::min(lo, p);
            hi = fnd::max(hi, p);
        }
    }
    // lo.x above 5e9 means no skin vertex was seen, so the box collapses to the origin and side is
    // 0. Otherwise side is the largest extent: lo (-8, -10, -9) and hi (8, 12, 10) give 22.
    if (lo.x > 5e9) lo = hi = vector3<double>(0, 0, 0);
    double side = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    // These defaults stand when there is no 2D/3D view or it has no camera.
    vector3<double> eye(0, 0, 200);
    double fovy = 50;
    if (CFaceView* v = doc->GetViewEdit2D3D<CFaceView>())
        if (ProjectionCore* c = v->Camera()) eye = c->eye(), fovy = c->fovy();
    // With no skin triangles the id shown is 0, whatever templateId holds.
    int id = skinTriangles ? doc->templateId : 0;
    CString text;
    text.Format(
        "%s\nPicture size: %dx%d  %d\n%d - %s  \nNumber of verts: %d (%d)\nNumber of sets: %d\nTexture size: "
        "%dx%d\n\n(%.4g %.4g %.4g) %.4g %.4g\n%d,%d,%d,%d\n(%.4g %.4g %.4g)\n(%.4g %.4g %.4g)",
        code.GetString(), photo.photo.GetWidth(), photo.photo.GetHeight(), int(photo.fileBytes.size()), id,
        FigureName(id, skinTriangles, dazMode, dazFigure).GetString(), head.vertices.count(), skinTriangles,
        int(t.materials.size()), doc->textureSize, doc->textureSize, lo.x, lo.y, lo.z, side, fovy, photo.left,
        photo.top, photo.right, photo.bottom, hi.x, hi.y, hi.z, eye.x, eye.y, eye.z);
    return text;
}

CString CFaceApp::OnShortAbout(bool show) {
    CString header;
    header.Format("Brivanta %.2f\nBuilt %s %s\n(c) Tervanik\nWeb: %s\nDistributor: Tervanik Store\nMail: %s\n\n",
                  version, __DATE__, __TIME__, links::kWeb, links::kMail + 7);
    CString text = header + Statistics();
    // When shown in a box, the text is returned as it is, without the replacements below.
    if (show) {
        AfxMessageBox(text, MB_ICONINFORMATION);
        return text;
    }
    // One "|" for each "_", each CR LF and each lone CR or LF.
    std::string in(text.View()), out;
    // A CR LF pair is skipped to its LF, so it yields one bar: "a\r\nb_c" becomes "a|b|c".
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
        out += in[i] == '_' || in[i] == '\r' || in[i] == '\n' ? '|' : in[i];
    }
    return out.c_str();
}

// ---------------------------------------------------------------- launch

void tnjuikm(const CString& commandLine) {
    CFaceApp* app = FaceApp();
    if (!app) return;
    // dazMode becomes 2 when the marker word appears anywhere in the line, else 0, replacing the
    // constructor's value.
    app->dazMode = commandLine.Find("DAZStudio") >= 0 ? 2 : 0;
    // A 16 by 16, 32-bit picture is made first; only picture-editor runs then fill it from the
    // clipboard.
    app->clipboardPicture.Create(16, 16, 32, false);
    if (app->pictureEditorMode) app->clipboardPicture.FromClipboard(PL_CF_BITMAP);
}

void pars_daz_command(const CString& commandLine, CString* version, CString* name, CString* figure,
                      CString* groups, CString* headGroup) {
    *version = "1.0";
    *name = "Untitled";
    *figure = "---";
    // Every output gets its default first, so outside dazMode, or when the line does not parse,
    // the defaults stay. Parsing needs five commas and a double quote after the fifth; the four
    // fields between the commas are version, name, figure and the group list. For example, app
    // ,2.0,Bob,F1,x:L:F:E:H," gives version 2.0, name Bob, figure F1, and L, F, E, H in groups 1,
    // 0, 2, 3. groups must hold six entries.
    const char* defaults[6] = {"skinface", "lip", "eyesocket", "skinhead", "", ""};
    for (int i = 0; i < 6; ++i) groups[i] = defaults[i];
    *headGroup = "head";
    CFaceApp* app = FaceApp();
    if (app && app->dazMode) {
        std::string line(commandLine.View());
        size_t commas[5];
        size_t at = 0;
        bool complete = true;
        for (size_t& c : commas) {
            c = line.find(',', at);
            if (c == std::string::npos) {
                complete = false;
                break;
            }
            at = c + 1;
        }
        size_t quote = complete ? line.find('"', commas[4] + 1) : std::string::npos;
        if (complete && quote != std::string::npos) {
            auto field = [&](int k) { return line.substr(commas[k] + 1, commas[k + 1] - commas[k] - 1); };
            *version = field(0).c_str();
            *name = field(1).c_str();
            *figure = field(2).c_str();
            // The text before the first colon is dropped; the items go to
            // the slots 1, 0, 2 and 3.
            std::string list = field(3);
            const int slots[4] = {1, 0, 2, 3};
            size_t colon = list.find(':');
            for (int k = 0; k < 4 && colon != std::string::npos; ++k) {
                size_t next = list.find(':', colon + 1);
                // When there is no further colon the length is npos, so the last item runs to the
                // end of the field.
                groups[slots[k]] = list.substr(colon + 1, next == std::string::npos ? next : next - colon - 1).c_str();
                colon = next;
            }
        }
    }
    // All six groups and the head group are lowercased, defaults and parsed values alike.
    for (int i = 0; i < 6; ++i) groups[i] = lowered(groups[i]);
    *headGroup = lowered(*headGroup);
}

// ---------------------------------------------------------------- entry

int RunBrivanta(int argc, char** argv, brv::Backend& backend, const std::function<void()>& started) {
    // The previous backend is restored before returning, after the application object has been
    // destroyed at the end of the block below.
    brv::Backend* previous = brv::SetBackend(&backend);
    brv::InstallBmpPlatform();
    bool full = false;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        // --full is removed wherever it stands after the program name, and it turns picture-editor
        // mode off.
        if (i > 0 && std::string(argv[i]) == "--full")
            full = true;
        else
            args.emplace_back(argv[i]);
    }
    // With no arguments at all, a placeholder program name fills the command line's first slot.
    if (args.empty()) args.emplace_back("brivanta");
    int code = 0;
    {
        CFaceApp app;
        // This is set after the constructor turns the mode on and before InitInstance reads it.
        if (full) app.pictureEditorMode = 0;
        app.SetWindowsCommandLine(args);
        try {
            if (!app.InitInstance()) {
                if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
                code = app.ExitInstance();
            } else {
                if (started) started();
                code = app.Run();
            }
        } catch (const brv::ProgramExit& e) {
            // A brv::ProgramExit raised during start-up or the message loop ends the run with its
            // code.
            code = e.code;
        }
        // The main window is destroyed before the application object goes out of scope.
        if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
    }
    brv::SetBackend(previous);
    return code;
}
