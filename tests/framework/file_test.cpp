/*
 * Checks the file layer against the real file system: CFile open modes, reads and seeks, backslash
 * paths, CStdioFile line input and output, CTime formatting, path conversion, the temp path,
 * folder calls, directory searches and mask matching. Each test works inside its own TempDir.
 * Slurp and Spit set up and check file contents with plain std::fstream, so neither step goes
 * through the code under test. Table-driven tests stream each row's description or input into its
 * expectations, so a failure names its row.
 */
#include "framework/file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/datetime.h"
#include "foundation/paths.h"
#include "framework/system.h"
#include "tests/framework/temp_dir.h"

namespace {

// Reads the whole file in binary mode, so line ends come back untranslated; a missing file gives
// an empty string because the stream fails at once.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The unnamed ofstream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller's next line opens it; an existing file is truncated first.
void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(File, OpenModesTable) {
  TempDir dir;
  struct Case {
    const char* what;
    bool exists;  // "old" is there before the open
    UINT flags;
    bool opens;
    const char* write;  // written after opening (null: nothing)
    const char* after;  // the file afterwards (null: no file)
  };
  // Expectations follow from "old" being there: modeWrite alone overwrites in place, so writing
  // "N" leaves "Nld", while modeCreate without modeNoTruncate empties the file before "new" is
  // written.
  const Case cases[] = {
      {"read existing", true, CFile::modeRead, true, nullptr, "old"},
      {"read missing", false, CFile::modeRead, false, nullptr, nullptr},
      {"write existing keeps the rest", true, CFile::modeWrite, true, "N", "Nld"},
      {"write missing fails", false, CFile::modeWrite, false, nullptr, nullptr},
      {"create over existing empties it", true, CFile::modeCreate | CFile::modeWrite, true, "new", "new"},
      {"create missing", false, CFile::modeCreate | CFile::modeWrite, true, "new", "new"},
      {"create no-truncate", true, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite, true, "N", "Nld"},
      {"read-write", true, CFile::modeReadWrite | CFile::shareDenyNone, true, "NE", "NEd"},
      {"create read-write", false, CFile::modeCreate | CFile::modeReadWrite, true, "ab", "ab"},
      {"write to a read-only open", true, CFile::modeRead, true, "x", "old"},
  };
  // Each row gets its own file (f0, f1, ...), so no case sees what an earlier one left behind.
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir / ("f" + std::to_string(n++));
    if (c.exists) Spit(path, "old");
    CFile f;
    // Open is compared with TRUE and FALSE exactly, so it must return one of those two values.
    EXPECT_EQ(f.Open(path.c_str(), c.flags), c.opens ? TRUE : FALSE) << c.what;
    if (c.write) {
      BOOL ok = f.Write(c.write, static_cast<UINT>(std::strlen(c.write)));
      // Only the row whose description is exactly "write to a read-only open" expects the write to
      // fail, so renaming that row changes its expectation.
      EXPECT_EQ(ok != FALSE, std::string(c.what) != "write to a read-only open") << c.what;
    }
    // Close runs even after a failed Open, so closing an object that never opened must be
    // harmless.
    f.Close();
    // For rows with no expected contents, access must fail: a failed open may not leave a file
    // behind.
    if (c.after)
      EXPECT_EQ(Slurp(path), c.after) << c.what;
    else
      EXPECT_NE(::access(path.c_str(), F_OK), 0) << c.what;
  }
  // A folder is not a file; a failed object reads and writes nothing.
  CFile folder(dir.path().c_str(), CFile::modeRead);
  EXPECT_FALSE(folder.IsOpen());
  char b[4];
  // A read on an object whose open failed returns a count of zero.
  EXPECT_EQ(folder.Read(b, 4), 0u);
  EXPECT_FALSE(folder.Write("x", 1));
}

TEST(File, ReadReturnsCountAndLengthKeepsPosition) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  Spit(path, "0123456789");
  CFile f(path.c_str(), CFile::modeRead);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 4), 4u);
  // GetLength reports the size without moving the position, which stays at 4, as the next check
  // shows.
  EXPECT_EQ(f.GetLength(), 10u);
  EXPECT_EQ(f.GetPosition(), 4u);
  EXPECT_EQ(f.Read(buf, 8), 6u);  // the count read, short at the end
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(f.Read(buf, 8), 0u);
  // Seeking from the end: 10 - 3 = 7; the next call then gives 7 + 1 = 8.
  EXPECT_EQ(f.Seek(-3, CFile::end), 7u);
  EXPECT_EQ(f.Seek(1, CFile::current), 8u);
  // The seek is refused and the current position, 8, is returned unchanged.
  EXPECT_EQ(f.Seek(-100, CFile::begin), 8u);  // before the start: stays
  EXPECT_EQ(f.SeekToEnd(), 10u);
}

TEST(File, BackslashPathsOpenTheSameFile) {
  TempDir dir;
  // _mkdir takes the backslash form, and the folder appears as dir/sub on disk.
  ASSERT_EQ(_mkdir((dir.path() + "\\sub").c_str()), 0);
  // The doubled backslash before the name collapses into one separator, so this opens
  // sub/name.txt.
  const std::string windows = dir.path() + "\\sub\\\\name.txt";
  CFile out(windows.c_str(), CFile::modeCreate | CFile::modeWrite);
  ASSERT_TRUE(out.IsOpen());
  out.Write("hi", 2);
  out.Close();
  EXPECT_EQ(Slurp(dir / "sub/name.txt"), "hi");
  // Rename converts both arguments; the second Remove fails because the file is already gone.
  EXPECT_TRUE(CFile::Rename(windows.c_str(), (dir.path() + "\\sub\\moved.txt").c_str()));
  EXPECT_TRUE(CFile::Remove((dir.path() + "\\sub\\moved.txt").c_str()));
  EXPECT_FALSE(CFile::Remove((dir.path() + "\\sub\\moved.txt").c_str()));
}

TEST(StdioFile, ReadStringDropsTheLineEnd) {
  TempDir dir;
  const std::string path = dir / "lines.txt";
  // The explicit length of 17 covers every byte, including the lone CR inside the last line.
  Spit(path, std::string("ab\r\ncd\n\nlast\rline", 17));
  CStdioFile f(path.c_str(), CFile::modeRead);
  // The line starts non-empty, which shows that each ReadString replaces its contents and that the
  // call at end of file clears it.
  CString line("x");
  const char* want[] = {"ab", "cd", "", "last\rline"};  // a lone CR is no line end
  for (const char* w : want) {
    EXPECT_TRUE(f.ReadString(line));
    EXPECT_EQ(line.View(), w);
  }
  // At end of file the CString form returns false and leaves the line empty.
  EXPECT_FALSE(f.ReadString(line));
  EXPECT_TRUE(line.IsEmpty());

  // Rewinding lets the same lines be read again through the char-buffer form, which keeps the
  // newline.
  f.SeekToBegin();
  char buf[4];
  // A 4-byte buffer holds "ab", the LF that the CR LF became, and the terminator.
  ASSERT_NE(f.ReadString(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "ab\n");  // CR LF read as LF
  // With a maximum of 3, two characters fit before the terminator, so reading stops before the
  // newline that follows "cd".
  ASSERT_NE(f.ReadString(buf, 3), nullptr);
  EXPECT_STREQ(buf, "cd");  // cut at max - 1
}

TEST(StdioFile, WriteStringRoundTrip) {
  TempDir dir;
  const std::string path = dir.path() + "\\out.txt";
  {
    // The inner scope closes the file through its destructor, so the bytes are on disk before
    // Slurp reads them.
    CStdioFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_TRUE(f.WriteString("first\n"));
    // WriteString adds no line end of its own, so "sec" and "ond\n" join into one line.
    EXPECT_TRUE(f.WriteString("sec"));
    EXPECT_TRUE(f.WriteString("ond\n"));
  }
  EXPECT_EQ(Slurp(dir / "out.txt"), "first\nsecond\n");  // written as given
  CStdioFile f(path.c_str(), CFile::modeRead);
  CString line;
  EXPECT_TRUE(f.ReadString(line));
  EXPECT_EQ(line.View(), "first");
  EXPECT_TRUE(f.ReadString(line));
  EXPECT_EQ(line.View(), "second");
  EXPECT_FALSE(f.ReadString(line));
}

TEST(Time, FormatAndFields) {
  const CTime t(2005, 3, 7, 9, 5, 30);
  // The same fields come out in any order the format codes give, with zero-padded day, month, hour
  // and minute.
  EXPECT_EQ(t.Format("%d.%m.%Y  -  %H:%M").View(), "07.03.2005  -  09:05");
  EXPECT_EQ(t.Format("%Y.%m.%d  -  %H:%M").View(), "2005.03.07  -  09:05");
  EXPECT_EQ(t.Format("%m/%d/%y").View(), "03/07/05");
  EXPECT_EQ(t.Format("no codes").View(), "no codes");
  EXPECT_EQ(t.Format("").View(), "");
  EXPECT_EQ(t.GetYear(), 2005);
  EXPECT_EQ(t.GetMonth(), 3);
  EXPECT_EQ(t.GetDay(), 7);
  EXPECT_EQ(t.GetHour(), 9);
  EXPECT_EQ(t.GetMinute(), 5);
  EXPECT_EQ(t.GetSecond(), 30);
  EXPECT_EQ(t.GetDayOfWeek(), 2);  // a Monday
}

TEST(Paths, WindowsFormBecomesPosix) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A letter, a colon and then a separator is a drive prefix and is dropped; a digit before the
  // colon or no separator after it keeps the text; runs of separators collapse to one, and a
  // trailing one stays.
  const Case cases[] = {
      {"/tmp/fmtmp\\kv001.bmp", "/tmp/fmtmp/kv001.bmp"},
      {"fmtmp\\old.jpg", "fmtmp/old.jpg"},
      {"C:\\Temp\\x.fac", "/Temp/x.fac"},
      {"c:/x", "/x"},
      {"c:rel\\x", "c:rel/x"},  // no separator after the colon: not a drive
      {"a:b.txt", "a:b.txt"},
      {"1:\\x", "1:/x"},
      {"/a//b\\\\c/", "/a/b/c/"},
      {"/already/posix", "/already/posix"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(brv::PosixPath(c.in), c.want) << c.in;
}

TEST(Paths, TempPathComesFromTmpdirWithOneSeparator) {
  // The value is copied into a std::string because setenv may invalidate the pointer getenv
  // returned; it is restored at the end so later tests see the original environment.
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* tmpdir;  // null: unset
    const char* want;
  };
  // Unset and empty both fall back to /tmp/, and exactly one trailing separator is ensured.
  const Case cases[] = {{nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/tmp", "/var/tmp/"}, {"/x/y/", "/x/y/"}};
  for (const Case& c : cases) {
    if (c.tmpdir)
      ::setenv("TMPDIR", c.tmpdir, 1);
    else
      ::unsetenv("TMPDIR");
    char buf[MAX_PATH];
    // The return value is the length without the terminator, for example 5 for "/tmp/".
    const DWORD n = GetTempPath(sizeof buf, buf);
    EXPECT_STREQ(buf, c.want);
    EXPECT_EQ(n, std::strlen(c.want));
    // Too small a buffer: the size needed, and the buffer untouched.
    char small[4] = "abc";
    // When the buffer is too small, the result is the size needed including the terminator (6 for
    // "/tmp/"), and nothing is written.
    EXPECT_EQ(GetTempPath(sizeof small, small), std::strlen(c.want) + 1);
    EXPECT_STREQ(small, "abc");
    // A buffer exactly as long as the text has no room for the terminator, so it too reports
    // length + 1.
    EXPECT_EQ(GetTempPath(static_cast<DWORD>(std::strlen(c.want)), buf), std::strlen(c.want) + 1);
  }
  if (saved)
    ::setenv("TMPDIR", keep.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(Folders, MakeRemoveAndDelete) {
  TempDir dir;
  const std::string sub = dir.path() + "\\fmtmp";
  // _mkdir returns 0 on success and -1 when the folder already exists.
  EXPECT_EQ(_mkdir(sub.c_str()), 0);
  EXPECT_EQ(_mkdir(sub.c_str()), -1);  // already there
  EXPECT_FALSE(CreateDirectory(sub.c_str(), nullptr));
  // The folder made through the backslash path is reached here through the POSIX form.
  Spit(dir / "fmtmp/kv001.bmp", "x");
  // _rmdir refuses a folder that still holds a file.
  EXPECT_EQ(_rmdir(sub.c_str()), -1);  // not empty
  EXPECT_TRUE(DeleteFile((sub + "\\kv001.bmp").c_str()));
  EXPECT_FALSE(DeleteFile((sub + "\\kv001.bmp").c_str()));  // 0 on failure
  EXPECT_FALSE(DeleteFile(sub.c_str()));                     // a folder is no file
  EXPECT_EQ(_rmdir(sub.c_str()), 0);
  EXPECT_TRUE(CreateDirectory(sub.c_str(), nullptr));
  EXPECT_TRUE(RemoveDirectory(sub.c_str()));
}

// Collects names in the order the search returns them; a pattern that matches nothing, or a folder
// that is missing, gives an empty list.
std::vector<std::string> FindAll(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATA data;
  HANDLE h = FindFirstFile(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  // do/while because FindFirstFile has already filled in the first match.
  do names.push_back(data.cFileName);
  while (FindNextFile(h, &data));
  // Once the search is exhausted, further calls keep failing.
  EXPECT_FALSE(FindNextFile(h, &data));
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST(FindFile, SortedMatchesWithoutDotEntries) {
  TempDir dir;
  EXPECT_TRUE(FindAll(dir.path() + "\\*.*").empty());  // an empty folder
  for (const char* name : {"kv002.bmp", "kv001.bmp", "Tempmen100.the", "notes.txt", "kv010.BMP"})
    Spit(dir / name, "1234");
  ASSERT_EQ(_mkdir((dir / "sub").c_str()), 0);
  using V = std::vector<std::string>;
  // Names come in byte order, so uppercase "Tempmen100.the" sorts before "kv001.bmp"; "*.*" also
  // matches the folder "sub", which has no dot.
  EXPECT_EQ(FindAll(dir.path() + "\\*.*"),
            (V{"Tempmen100.the", "kv001.bmp", "kv002.bmp", "kv010.BMP", "notes.txt", "sub"}));
  // kv010.BMP matches "*.bmp", so extensions are compared without regard to case.
  EXPECT_EQ(FindAll(dir.path() + "\\kv*.bmp"), (V{"kv001.bmp", "kv002.bmp", "kv010.BMP"}));
  EXPECT_EQ(FindAll(dir.path() + "\\Tempmen*.the"), (V{"Tempmen100.the"}));
  EXPECT_EQ(FindAll(dir.path() + "\\*.txt"), (V{"notes.txt"}));
  EXPECT_TRUE(FindAll(dir.path() + "\\*.jpg").empty());
  EXPECT_TRUE(FindAll(dir.path() + "\\missing\\*.*").empty());

  WIN32_FIND_DATA data;
  HANDLE h = FindFirstFile((dir.path() + "/notes.txt").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 4u);
  // A plain file reports FILE_ATTRIBUTE_NORMAL, and the size is the 4 bytes written.
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  // Two searches at once keep their own places.
  WIN32_FIND_DATA other;
  HANDLE h2 = FindFirstFile((dir.path() + "/kv*").c_str(), &other);
  ASSERT_NE(h2, INVALID_HANDLE_VALUE);
  // The exact-name search has only one match, so it ends, while the second search still moves from
  // kv001.bmp to kv002.bmp independently.
  EXPECT_FALSE(FindNextFile(h, &data));
  EXPECT_TRUE(FindNextFile(h2, &other));
  EXPECT_STREQ(other.cFileName, "kv002.bmp");
  FindClose(h);
  FindClose(h2);
}

TEST(FindFile, MaskMatching) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // '*' matches any run, including an empty one ("kv.bmp"), and '?' exactly one character; "*.*"
  // matches a name without a dot, but "*.the" needs the dot; "abcbc" against "*bc" needs the star
  // to take "abc"; an empty mask matches nothing.
  const Case cases[] = {
      {"anything", "*.*", true},  {"a.b", "*.*", true},         {"kv001.bmp", "kv*.bmp", true},
      {"kv.bmp", "kv*.bmp", true}, {"kv001.bmpx", "kv*.bmp", false}, {"KV001.BMP", "kv*.bmp", true},
      {"x.the", "*.the", true},   {"the", "*.the", false},      {"a1c", "a?c", true},
      {"ac", "a?c", false},       {"abcbc", "*bc", true},       {"a.b.c", "*.*.*", true},
      {"abc", "abc", true},       {"abcd", "abc", false},       {"", "*", true},
      {"x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(brv::MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

}  // namespace
