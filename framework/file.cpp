/*
 * Gives file objects with an open, read, write, seek and length interface over a C stdio stream,
 * which is opened from a POSIX descriptor. The mode flags become open(2) flags, and every path
 * passes through brv::PosixPath first. Open always closes any earlier stream, so one object can be
 * opened again and again. CStdioFile adds line reading, which drops carriage returns, and string
 * writing on the same stream.
 */
#include "framework/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/paths.h"

CFile::~CFile() { Close(); }

BOOL CFile::Open(LPCSTR name, UINT flags) {
  Close();
  if (!name) return FALSE;
  // The low two bits of flags pick the access; any value other than modeWrite or modeReadWrite
  // opens for reading.
  int access = flags & 3;
  int oflags = O_CLOEXEC | (access == modeWrite ? O_WRONLY : access == modeReadWrite ? O_RDWR : O_RDONLY);
  // Without modeCreate, a missing file makes open fail. With modeCreate, an existing file is
  // emptied unless modeNoTruncate is also given.
  if (flags & modeCreate) oflags |= O_CREAT | ((flags & modeNoTruncate) ? 0 : O_TRUNC);
  const std::string path = brv::PosixPath(name);
  int fd = ::open(path.c_str(), oflags, 0666);
  if (fd < 0) return FALSE;
  struct stat st {};
  // A directory can be opened for reading on POSIX, so it is refused here, and the descriptor is
  // closed first.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return FALSE;
  }
  // fdopen never truncates, so "wb" keeps what modeNoTruncate kept.
  m_file = ::fdopen(fd, access == modeWrite ? "wb" : access == modeReadWrite ? "r+b" : "rb");
  // If fdopen fails, the descriptor is not owned by any stream yet, so it must be closed by hand.
  if (!m_file) {
    ::close(fd);
    return FALSE;
  }
  m_name = name;
  return TRUE;
}

void CFile::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_name.Empty();
}

UINT CFile::Read(void* buffer, UINT count) {
  // Returns the bytes actually read, which is fewer than count at end of file or on an error.
  if (!m_file || !buffer || count == 0) return 0;
  return static_cast<UINT>(std::fread(buffer, 1, count, m_file));
}

BOOL CFile::Write(const void* buffer, UINT count) {
  if (!m_file) return FALSE;
  // A zero-length write succeeds even when buffer is null.
  if (count == 0) return TRUE;
  if (!buffer) return FALSE;
  return std::fwrite(buffer, 1, count, m_file) == count;
}

void CFile::Flush() {
  if (m_file) std::fflush(m_file);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (!m_file) return 0;
  // Any other value of from seeks from the start. A failed fseeko is not reported; the caller gets
  // the position as it stands afterwards.
  int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
  ::fseeko(m_file, static_cast<off_t>(offset), whence);
  return GetPosition();
}

ULONGLONG CFile::GetPosition() const {
  if (!m_file) return 0;
  off_t p = ::ftello(m_file);
  // An ftello error reads as position 0.
  return p < 0 ? 0 : static_cast<ULONGLONG>(p);
}

ULONGLONG CFile::GetLength() const {
  if (!m_file) return 0;
  std::fflush(m_file);  // pending writes count
  struct stat st {};
  // The size comes from the descriptor, so it is the file's length and not the stream position.
  if (::fstat(::fileno(m_file), &st) != 0) return 0;
  return static_cast<ULONGLONG>(st.st_size);
}

BOOL CFile::Remove(LPCSTR name) {
  return name && ::unlink(brv::PosixPath(name).c_str()) == 0;
}

BOOL CFile::Rename(LPCSTR oldName, LPCSTR newName) {
  return oldName && newName &&
         ::rename(brv::PosixPath(oldName).c_str(), brv::PosixPath(newName).c_str()) == 0;
}

// Reads up to a newline, which is consumed but not stored, and drops a carriage return just before
// it, so "ab\r\n" gives "ab". A last line with no newline still returns TRUE. FALSE comes only
// when end of file is hit before any character.
BOOL CStdioFile::ReadString(CString& text) {
  text.Empty();
  if (!m_file) return FALSE;
  std::string line;
  int c = EOF;
  bool any = false;
  while ((c = std::getc(m_file)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!any) return FALSE;
  if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
  text = CString(std::string_view(line));
  return TRUE;
}

LPSTR CStdioFile::ReadString(LPSTR buffer, UINT max) {
  if (!m_file || !buffer || max == 0) return nullptr;
  UINT n = 0;
  int c = 0;
  // Stores at most max - 1 characters so the terminator always fits, and keeps the newline. With
  // max 4 and "abcdef", the result is "abc" and the rest stays unread.
  while (n + 1 < max && (c = std::getc(m_file)) != EOF) {
    if (c == '\r') {  // CR LF reads as LF, as in a Windows text file
      int next = std::getc(m_file);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        std::ungetc(next, m_file);
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  // Null only when nothing was read before end of file; a partial last line is returned.
  return (n == 0 && c == EOF) ? nullptr : buffer;
}

BOOL CStdioFile::WriteString(LPCSTR text) {
  if (!text) return FALSE;
  return Write(text, static_cast<UINT>(std::strlen(text)));
}
