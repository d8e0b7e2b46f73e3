/*
 * Debug logging that stays off until Log() is called. After that, each LogDB call appends its
 * text, followed by the int or double when given, as a line to a log file in the temporary folder,
 * and shows the same line in a message box. LogBMP logs a line, then writes the bitmap beside the
 * log under a name from SafeBmpName.
 */
#include "views/debug_log.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

#include "document/tempfolders.h"
#include "framework/cstring.h"
#include "framework/system.h"
#include "picture/picencoder.h"
#include "picture/textexception.h"
#include "picture/winbmp.h"

// Set to 1 by Log and never cleared here, so logging once switched on stays on.
int m_Logging = 0;

namespace {

// The temporary folder in POSIX form, made when missing.
std::string folder() {
    // The mkdir result is ignored; if the folder is still missing, the fopen in logLine fails and
    // the line is only shown.
    std::string dir = files::TempFolderPosix();
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

void logLine(const char* line) {
    if (FILE* f = std::fopen((folder() + "/" + views::kDebugLogName).c_str(), "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
    // The box appears even when the file could not be opened.
    AfxMessageBox(line, MB_OK);
}

}  // namespace

namespace views {

// Replaces separators, colons, control characters and each ".." pair with one "_", and makes sure
// the name ends in ".bmp" in any case. For example, "../x" becomes "__x.bmp", a null name becomes
// "_.bmp", and "A.BMP" stays as it is.
std::string SafeBmpName(const char* name) {
    std::string out;
    for (const char* p = name ? name : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // A name never leaves the folder: no separators, no "..".
        if (c == '/' || c == '\\' || c == ':' || std::iscntrl(c) || (c == '.' && p[1] == '.')) {
            out += '_';
            if (c == '.') ++p;
        } else {
            out += static_cast<char>(c);
        }
    }
    // An empty name, or one starting with a dot, gets a leading "_".
    if (out.empty() || out[0] == '.') out = '_' + out;
    std::string tail = out.size() >= 4 ? out.substr(out.size() - 4) : "";
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail != ".bmp") out += ".bmp";
    return out;
}

}  // namespace views

void Log() { m_Logging = 1; }

void LogDB(const char* text) {
    if (!m_Logging) return;
    logLine(text ? text : "");
}

void LogDB(const char* text, int value) {
    if (!m_Logging) return;
    CString line;
    line.Format("%s %d", text ? text : "", value);
    logLine(line);
}

void LogDB(const char* text, double value) {
    if (!m_Logging) return;
    CString line;
    line.Format("%s %g", text ? text : "", value);
    logLine(line);
}

void LogBMP(CWinBmp* bmp, const char* name) {
    if (!m_Logging) return;
    CString line;
    line.Format("BMP %s", name ? name : "");
    logLine(line);
    // A null or empty bitmap leaves only the logged line.
    if (!bmp || bmp->GetWidth() <= 0 || bmp->GetHeight() <= 0) return;
    const std::string path = folder() + "/" + views::SafeBmpName(name);
    try {
        CBmpEncoder().MakeFileFromBmp(path.c_str(), bmp);
    } catch (const CTextException&) {
        // A debugging aid never stops the program.
    }
}

void(TEST)() {}
