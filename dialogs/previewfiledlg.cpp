/*
 * Builds the preview file dialogs. The picture dialog decodes the chosen file: PNG goes through
 * its own reader and anything else through CAnyPicDecoder, with a grey pixel when decoding fails.
 * It fits the result to the preview area, scales it bilinearly and draws it centred. The project
 * dialog draws the preview stored in the project file. Both attach the preview to control 303 in
 * OnInitDialog, and drawing waits until that has happened. The picture dialog also takes over the
 * file-must-exist check, so it can tell a missing name from one that is not a regular file.
 */
#include "dialogs/previewfiledlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "document/facedoc.h"
#include "foundation/paths.h"
#include "picture/anypicdecoder.h"
#include "picture/png.h"
#include "picture/textexception.h"

namespace {

// Set into control 119 when the dialog opens.
const char kPictNote[] = "Cancel, if you use only Ostrelo";

// The fallback picture. FittedSize stretches it to a square: in a 200 x 150 area, 1 x 150 < 1 x
// 200, so the width becomes 150 and the square is 150 x 150.
void greyPixel(CWinBmp& bmp) {
    bmp.Create(1, 1, 32, false);
    bmp.SetPixel(0, 0, CPixel32(128, 128, 128, 0));
}

// The PNG reader reports nothing: a file it cannot read is checked first,
// so that it too shows as undecodable.
bool readPng(const std::string& path, CWinBmp& bmp) {
    std::ifstream in(brv::PosixPath(path), std::ios::binary);
    if (!in) return false;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    YsRawPngDecoder probe;
    // The file is decoded once only to check it; the bitmap is made only when that check gives 1
    // and both sides are positive.
    if (probe.Decode(bytes.data(), bytes.size()) != 1 || probe.wid <= 0 || probe.hei <= 0) return false;
    MakeBmpFromPNGData(bytes.data(), bytes.size(), &bmp, 32);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the area

void CPreviewArea::Clear() {
    // Before the control is attached there is nothing to clear.
    if (m_hWnd) RedrawWindow();
}

void CPreviewArea::Show(const CWinBmp& bmp) {
    if (!m_hWnd) return;
    Clear();
    CRect area;
    GetClientRect(&area);
    CClientDC dc(this);
    // The offsets go negative when the picture is larger than the area. A 150 x 150 picture in a
    // 200 x 150 area is drawn at (25, 0).
    bmp.Draw(&dc, (area.Width() - bmp.GetWidth()) / 2, (area.Height() - bmp.GetHeight()) / 2, SRCCOPY);
}

// ---------------------------------------------------------------- photos

const char CPictPreviewFileDlg::kFilter[] =
    "JPG Files (*.jpg)|*.jpg|BMP Files (*.bmp)|*.bmp|TIF Files (*.tif)|*.tif|PNG Files (*.png)|*.png|"
    "GIF Files (*.gif)|*.gif|PCX Files (*.pcx)|*.pcx||";

CPictPreviewFileDlg::CPictPreviewFileDlg(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags,
                                         LPCSTR, CWnd* parent)
    : CFileDialog(openFileDialog, defaultExtension, fileName, flags | OFN_EXPLORER | OFN_ENABLETEMPLATE, kFilter,
                  parent) {
    m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_PREVIEWFILE);
    // The dialog checks the name itself (OnFileNameOK).
    mustExist_ = openFileDialog && (m_ofn.Flags & OFN_FILEMUSTEXIST);
    // With the flag left on, the system would refuse the name with its own message before
    // OnFileNameOK runs.
    m_ofn.Flags &= ~DWORD(OFN_FILEMUSTEXIST);
}

BOOL CPictPreviewFileDlg::OnFileNameOK() {
    // FALSE accepts the name; TRUE keeps the dialog open.
    if (!mustExist_) return FALSE;
    const std::string path = brv::PosixPath(GetPathName().View());
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return FALSE;
    std::string shown = path;
    // The path is missing, so the filter's extension may have been added to the typed name.
    // Example: "pipe" is a FIFO, "pipe.jpg" does not exist, so "pipe" is the name shown. Only a
    // dot after the last slash counts.
    if (::stat(path.c_str(), &st) != 0) {
        // The name as typed, before the filter's extension was added.
        const std::string::size_type dot = path.rfind('.'), slash = path.rfind('/');
        struct stat typed;
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
            ::stat(path.substr(0, dot).c_str(), &typed) == 0 && !S_ISREG(typed.st_mode) && !S_ISDIR(typed.st_mode)) {
            shown = path.substr(0, dot);
            st = typed;
        }
    }
    const std::string name = brv::ShownText(shown.substr(shown.rfind('/') + 1));
    const char* caption = m_ofn.lpstrTitle && *m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "Open";
    // The name exists but is not a regular file (a directory, say), or the typed name was taken;
    // otherwise it is not found.
    if (shown != path || ::stat(path.c_str(), &st) == 0)
        ::MessageBox(nullptr, (name + "\nThis is not a regular file.\nPlease choose a picture file.").c_str(), caption,
                     MB_OK | MB_ICONWARNING);
    else
        ::MessageBox(nullptr, (name + "\nFile not found.\nPlease verify the correct file name was given.").c_str(),
                     caption, MB_OK | MB_ICONWARNING);
    // TRUE keeps the dialog open after either warning.
    return TRUE;
}

BOOL CPictPreviewFileDlg::OnInitDialog() {
    CFileDialog::OnInitDialog();
    SetDlgItemText(119, kPictNote);
    m_preview.SubclassDlgItem(303, this);
    return TRUE;
}

void CPictPreviewFileDlg::Picture(const std::string& path, CWinBmp& bmp) {
    std::string lower = path;
    // Lowercased so that any case of the last three letters "png" picks the PNG reader.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    bool ok = true;
    try {
        if (lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "png") == 0)
            ok = readPng(path, bmp);
        else
            CAnyPicDecoder().MakeBmpFromFile(path.c_str(), &bmp, 32);
    } catch (const CTextException&) {
        ok = false;
    } catch (const std::exception&) {
        ok = false;
    }
    // Any failure or empty result leaves a grey pixel, so the preview always has something to
    // show.
    if (!ok || bmp.GetWidth() <= 0 || bmp.GetHeight() <= 0) greyPixel(bmp);
}

CSize CPictPreviewFileDlg::FittedSize(CSize picture, CSize area) {
    if (picture.cx <= 0 || picture.cy <= 0 || area.cx <= 0 || area.cy <= 0) return CSize(1, 1);
    // Fitted inside with the aspect kept: the side that reaches the area's
    // edge first takes the area's size.
    int64_t w = area.cx, h = area.cy;
    // The aspects are compared by cross-multiplying in 64 bits. For 400 x 300 into 200 x 200,
    // 80000 >= 60000, so the height becomes 200 x 300 / 400 = 150.
    if (int64_t(picture.cx) * area.cy >= int64_t(picture.cy) * area.cx)
        h = int64_t(area.cx) * picture.cy / picture.cx;
    else
        w = int64_t(area.cy) * picture.cx / picture.cy;
    // Rounding down can reach 0 for very thin pictures, so each side is at least 1.
    return CSize(int(std::max<int64_t>(w, 1)), int(std::max<int64_t>(h, 1)));
}

void CPictPreviewFileDlg::OnFileNameChange() {
    CFileDialog::OnFileNameChange();
    CString path = GetPathName();
    if (path.IsEmpty() || !m_preview.m_hWnd) return;
    // The old preview goes before the decode, which may be slow.
    m_preview.Clear();
    CWinBmp bmp;
    Picture(std::string(path.View()), bmp);
    CRect area;
    m_preview.GetClientRect(&area);
    CSize size = FittedSize(CSize(bmp.GetWidth(), bmp.GetHeight()), CSize(area.Width(), area.Height()));
    bmp.ResizeBilinear(size.cx, size.cy);
    m_preview.Show(bmp);
}

// ---------------------------------------------------------------- projects

const char CImagePreviewFileDlg::kFilterWithObj[] = "FAC Files (*.fac)|*.fac|OBJ Files (*.obj)|*.obj||";
const char CImagePreviewFileDlg::kFilterFac[] = "FAC Files (*.fac)|*.fac||";

// The first argument of CFileDialog is TRUE: always an open dialog.
CImagePreviewFileDlg::CImagePreviewFileDlg(BOOL withObj, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags,
                                           LPCSTR, CWnd* parent)
    : CFileDialog(TRUE, defaultExtension, fileName, flags | OFN_EXPLORER | OFN_ENABLETEMPLATE,
                  withObj ? kFilterWithObj : kFilterFac, parent) {
    m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_PREVIEWFILE);
}

BOOL CImagePreviewFileDlg::OnInitDialog() {
    CFileDialog::OnInitDialog();
    m_preview.SubclassDlgItem(303, this);
    return TRUE;
}

void CImagePreviewFileDlg::OnFileNameChange() {
    CFileDialog::OnFileNameChange();
    CString path = GetPathName();
    if (path.IsEmpty() || !m_preview.m_hWnd) return;
    CWinBmp bmp;
    // An unreadable or empty stored preview draws nothing and leaves the area as it was.
    if (!CFaceDoc::ReadPreview(std::string(path.View()), bmp) || bmp.GetWidth() <= 0 || bmp.GetHeight() <= 0) return;
    m_preview.Show(bmp);
}
