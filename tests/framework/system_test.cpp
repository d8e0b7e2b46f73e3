/*
 * Tests the framework's system layer against a headless backend that records each message box,
 * beep, wait cursor switch, sleep and log line and answers boxes from a script. SystemTest
 * installs its own backend before each test and puts the previous one back afterwards;
 * SettingsTest points XDG_CONFIG_HOME at a temporary directory and restores the variable, so the
 * settings file of each test lives there. Further tests cover runtime helpers, the settings file
 * with its profile and preference functions and recent file list, their independence from the
 * process locale, and starting a program detached from the test. Some tests call out to external
 * tools: iconv for the code page table, a shell script for the program start.
 */
#include "framework/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/headless_backend.h"
#include "framework/datetime.h"
#include "framework/settings.h"
#include "framework/shell.h"
#include "tests/framework/temp_dir.h"

namespace {

using Headless = brv::HeadlessBackend;

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = brv::SetBackend(&backend_); }
  // Where the previous backend was the default headless one, nullptr is passed, which selects that
  // default again as Backend.HeadlessIsTheDefault shows; any other backend is restored as it was.
  void TearDown() override { brv::SetBackend(previous_ == &brv::DefaultHeadlessBackend() ? nullptr : previous_); }
  Headless backend_;
  brv::Backend* previous_ = nullptr;
};

TEST_F(SystemTest, MessageBoxTypeButtonsAndResult) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int defaultResult;  // what a box without a scripted answer returns
    int answer;         // a scripted answer the box offers
  };
  // The default result is the first button unless MB_DEFBUTTON2 or MB_DEFBUTTON3 names one that
  // exists; each scripted answer is one of the box's buttons.
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {MB_OK | MB_ICONEXCLAMATION, {IDOK}, IDOK, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, IDIGNORE},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES, IDNO},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDNO},
      {MB_OK | MB_DEFBUTTON3, {IDOK}, IDOK, IDOK},  // no third button: the first
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
  };
  // Per type: the button list, then a box with no scripted answer, then one after AddAnswer; each
  // answer serves one box only, since the next case again starts with the default.
  for (const Case& c : cases) {
    EXPECT_EQ(brv::MakeMessageBoxRequest("t", "c", c.type).buttons, c.buttons) << c.type;
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", c.type), c.defaultResult) << c.type;
    backend_.AddAnswer(c.answer);
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", c.type), c.answer) << c.type;
  }
  // No case produced a script error, because every answer was one its box offers.
  EXPECT_TRUE(backend_.ScriptErrors().empty());

  // An answer the box does not offer is a script error; the box takes its default.
  backend_.ScriptAnswers({IDYES});
  // IDYES is not among the buttons of an MB_OK box, so the box returns IDOK and one script error
  // is recorded.
  EXPECT_EQ(MessageBox(nullptr, "Already selected !", "Error", MB_OK), IDOK);
  ASSERT_EQ(backend_.ScriptErrors().size(), 1u);
}

TEST_F(SystemTest, LogOfCaptionsTextsBeepsAndCursor) {
  // The scripted IDNO answers the first box; the second box finds no answer and returns IDOK.
  backend_.ScriptAnswers({IDNO});
  brv::SetApplicationName("Brivanta");
  EXPECT_EQ(AfxMessageBox("Save changes?", MB_YESNO), IDNO);
  // The numeric overload takes its text from the string table, here id 61212.
  EXPECT_EQ(AfxMessageBox(61212u, MB_OK | MB_ICONHAND), IDOK);  // the text from the string table
  MessageBeep(MB_ICONASTERISK);
  {
    // Only the outermost CWaitCursor switches the cursor, so the nesting yields two events: value
    // 1 on, value 0 off.
    CWaitCursor outer;
    EXPECT_TRUE(backend_.WaitCursorShown());
    {
      CWaitCursor inner;  // nested: no second switch
    }
    EXPECT_TRUE(backend_.WaitCursorShown());
  }
  EXPECT_FALSE(backend_.WaitCursorShown());
  // The unbalanced EndWaitCursor adds no event, which the total of six confirms.
  EndWaitCursor();  // unbalanced end does nothing
  // The format is printf-like: "%%" gives one percent sign, and the "%s" passed as an argument is
  // inserted as text, not formatted again.
  Log("%d%% done %s", 50, "%s");

  using E = Headless::Event;
  const auto& ev = backend_.Events();
  // Six events in order: two boxes, the beep, the cursor on and off, the log line.
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[0].kind, E::kMessageBox);
  EXPECT_EQ(ev[0].caption, "Brivanta");
  EXPECT_EQ(ev[0].text, "Save changes?");
  EXPECT_EQ(ev[0].value, IDNO);
  EXPECT_EQ(ev[1].caption, "Brivanta");
  EXPECT_EQ(ev[1].text, "Too few points on the photo.");
  EXPECT_EQ(ev[1].type, static_cast<UINT>(MB_OK | MB_ICONHAND));
  EXPECT_EQ(ev[2].kind, E::kBeep);
  EXPECT_EQ(ev[2].type, static_cast<UINT>(MB_ICONASTERISK));
  EXPECT_EQ(ev[3].kind, E::kWaitCursor);
  EXPECT_EQ(ev[3].value, 1);
  EXPECT_EQ(ev[4].value, 0);
  EXPECT_EQ(ev[5].kind, E::kLog);
  EXPECT_EQ(ev[5].text, "50% done %s");  // percent signs of the result stay
}

TEST(Backend, HeadlessIsTheDefault) {
  // With no backend set, the current one is the default headless backend; SetBackend returns the
  // one it replaces, and nullptr brings the default back.
  EXPECT_EQ(&brv::CurrentBackend(), &brv::DefaultHeadlessBackend());
  brv::HeadlessBackend other;
  EXPECT_EQ(brv::SetBackend(&other), &brv::DefaultHeadlessBackend());
  EXPECT_EQ(&brv::CurrentBackend(), &other);
  EXPECT_EQ(brv::SetBackend(nullptr), &other);
  EXPECT_EQ(&brv::CurrentBackend(), &brv::DefaultHeadlessBackend());
}

TEST_F(SystemTest, FakeClockAdvancesOnlyBySleep) {
  // SetClock sets wall time and tick count; only Sleep moves them: 1000 + 400 gives 1400 ticks,
  // and 60000 ms turn 09:05 into 09:06.
  backend_.SetClock(CTime(2005, 3, 7, 9, 5, 0).GetTime(), 1000);
  EXPECT_EQ(CTime::GetCurrentTime().Format("%d.%m.%Y  -  %H:%M").View(), "07.03.2005  -  09:05");
  EXPECT_EQ(GetTickCount(), 1000u);
  Sleep(400);
  EXPECT_EQ(GetTickCount(), 1400u);
  Sleep(60000);
  EXPECT_EQ(CTime::GetCurrentTime().Format("%H:%M").View(), "09:06");
  // Each Sleep is recorded as an event; Reset clears the record.
  EXPECT_EQ(backend_.EventsOf(Headless::Event::kSleep).size(), 2u);
  backend_.Reset();
  EXPECT_TRUE(backend_.Events().empty());
}

TEST(Runtime, ItoaAndStricmp) {
  struct ItoaCase {
    int value, radix;
    const char* want;
  };
  // In base 10 a negative value takes a sign and INT32_MIN prints whole; in base 16 -1 prints as
  // its 32-bit pattern ffffffff; the digit 35 in base 36 is 'z'.
  const ItoaCase itoaCases[] = {
      {-120, 10, "-120"}, {0, 10, "0"}, {2147483647, 10, "2147483647"}, {INT32_MIN, 10, "-2147483648"},
      {255, 16, "ff"},    {-1, 16, "ffffffff"}, {5, 2, "101"}, {35, 36, "z"},
  };
  for (const ItoaCase& c : itoaCases) {
    char buf[40];
    EXPECT_STREQ(_itoa(c.value, buf, c.radix), c.want) << c.value << " base " << c.radix;
  }
  char buf[40];
  // itoa without a radix prints base 10.
  EXPECT_STREQ(itoa(-7, buf), "-7");

  struct CmpCase {
    const char *a, *b;
    int want;
  };
  // stricmp returns exactly -1, 0 or 1 and folds to lower case: '[' (0x5B) sorts before 'a'
  // (0x61), while folding to 'A' (0x41) would put it after; 0xE9 sorts above 'a' because bytes
  // compare unsigned.
  const CmpCase cmpCases[] = {
      {"Abc", "aBC", 0}, {"abc", "abd", -1}, {"abd", "ABC", 1}, {"ab", "abc", -1},
      {"", "", 0},       {"[", "a", -1},     {"\xE9", "a", 1},  // bytes compare unsigned
  };
  for (const CmpCase& c : cmpCases) EXPECT_EQ(stricmp(c.a, c.b), c.want) << c.a << " " << c.b;
  // Only the first three characters are compared, so the differing fourth does not count.
  EXPECT_EQ(_strnicmp("ABCx", "abcy", 3), 0);
}

TEST(Runtime, LengthPrefixedStrings) {
  // Length byte modulo 256; the way back gives that many characters.
  for (int n : {0, 1, 255, 256, 300}) {
    std::string text(static_cast<std::size_t>(n), 'a');
    for (int i = 0; i < n; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    // tc_c2pstr rewrites the buffer in place: the length byte, then the characters moved up by one
    // over the NUL; the same pointer comes back.
    unsigned char* p = tc_c2pstr(buf.data());
    EXPECT_EQ(static_cast<void*>(p), static_cast<void*>(buf.data()));
    if (n == 0) {
      EXPECT_EQ(buf[0], '\0');  // left unchanged
      EXPECT_EQ(static_cast<void*>(tc_p2cstr(p)), static_cast<void*>(buf.data()));
      EXPECT_EQ(buf[0], '\0');
      continue;
    }
    // 300 characters give the length byte 300 % 256 = 44, and tc_p2cstr then gives back only those
    // 44 characters.
    EXPECT_EQ(p[0], n % 256) << n;
    EXPECT_EQ(std::string(buf.begin() + 1, buf.end()), text) << n;  // over the NUL, nothing beyond
    char* c = tc_p2cstr(p);
    EXPECT_EQ(std::string(c), text.substr(0, static_cast<std::size_t>(n % 256))) << n;
  }
}

// The test's own table: each character's Mac Roman and Windows-1252 codes
// as iconv gives them.
std::string Iconv(const std::string& bytes, const char* from, const char* to) {
  // Writes the bytes to a temporary file, converts them with the iconv command through the shell
  // and returns its output, or an empty string when the command fails.
  TempDir dir;
  const std::string in = dir / "in", out = dir / "out";
  std::ofstream(in, std::ios::binary) << bytes;
  const std::string command = std::string("iconv -f ") + from + " -t " + to + " '" + in + "' > '" + out + "'";
  if (std::system(command.c_str()) != 0) return "";
  std::ifstream f(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Runtime, MacAndWindowsCodePages) {
  // Each of the 44 letters becomes one byte in Mac Roman and one in Windows-1252, which the size
  // checks below rely on.
  const std::string letters = "ÄÇÉÖÜáàâäçéèêëíìîóòôöúùûü°ßØøÀÂÊÁËÈÍÎÌÓÔÒÚÛÙ";  // UTF-8
  const std::string mac = Iconv(letters, "UTF-8", "MACINTOSH");
  const std::string win = Iconv(mac, "MACINTOSH", "CP1252");
  ASSERT_EQ(mac.size(), 44u);
  ASSERT_EQ(win.size(), 44u);
  for (std::size_t i = 0; i < 44; ++i) {
    const auto m = static_cast<unsigned char>(mac[i]), w = static_cast<unsigned char>(win[i]);
    // Both directions of the mapping must agree with iconv's codes for every letter.
    EXPECT_EQ(MacCharToWin(m), w) << std::hex << int(m);
    EXPECT_EQ(WinCharToMac(w), m) << std::hex << int(w);
  }
  // One pair of the table checked directly, and the line end: Mac carriage return 13 becomes line
  // feed 10 and back.
  EXPECT_EQ(MacCharToWin(0x8A), 0xE4);
  EXPECT_EQ(WinCharToMac(0xE4), 0x8A);
  EXPECT_EQ(MacCharToWin(13), 10);
  EXPECT_EQ(WinCharToMac(10), 13);
  // Every byte outside the table stays.
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    if (c != 13 && mac.find(static_cast<char>(c)) == std::string::npos) {
      EXPECT_EQ(MacCharToWin(b), b) << c;
    }
    if (c != 10 && win.find(static_cast<char>(c)) == std::string::npos) {
      EXPECT_EQ(WinCharToMac(b), b) << c;
    }
  }
  EXPECT_EQ(MacCharToWin(0x41), 0x41);
  EXPECT_EQ(WinCharToMac(0x41), 0x41);
}

TEST_F(SystemTest, StopBoxAndDebugBox) {
  // msgbox shows an OK box with the stop icon; DB returns 1 and prints its numbers as 32-bit ints,
  // so 4000000000 - 4294967296 = -294967296, after two blanks behind the label.
  msgbox("Disk full");
  EXPECT_EQ(DB("point", 3, 4000000000u), 1);
  auto boxes = backend_.EventsOf(Headless::Event::kMessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Disk full");
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONSTOP));
  EXPECT_EQ(boxes[0].type & MB_TYPEMASK, UINT(MB_OK));
  EXPECT_EQ(boxes[1].text, "point  3 -294967296");
}

// Points XDG_CONFIG_HOME at the test's temporary directory and afterwards restores the old value,
// or removes the variable if there was none.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_)
      ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  TempDir dir_;
  std::string old_;
  bool hadOld_ = false;
};

TEST_F(SettingsTest, RoundTripInFileUnderConfigHome) {
  // The settings file lies at $XDG_CONFIG_HOME/brivanta/settings.ini.
  EXPECT_EQ(brv::SettingsPath(), dir_.path() + "/brivanta/settings.ini");
  // Missing keys give the caller's default; GetProfileString without a default gives an empty
  // string.
  EXPECT_EQ(GetProfileInt("Settings", "Count", 0), 0u);  // nothing yet
  EXPECT_EQ(GetProfileString("Settings", "Name", "dflt").View(), "dflt");
  EXPECT_TRUE(GetProfileString("Settings", "Name").IsEmpty());

  EXPECT_TRUE(WriteProfileInt("Settings", "Count", 1));
  // The stored 1 is read back and written as 2.
  EXPECT_TRUE(WriteProfileInt("Settings", "Count", GetProfileInt("Settings", "Count", 0) + 1));
  EXPECT_EQ(GetProfileInt("Settings", "Count", 0), 2u);
  EXPECT_EQ(GetProfileInt("settings", "COUNT", 0), 2u);  // names ignore case, as the registry's
  EXPECT_TRUE(WriteProfileInt("Settings", "Negative", -5));
  // GetProfileInt returns UINT, so -5 comes back only through the cast to int.
  EXPECT_EQ(static_cast<int>(GetProfileInt("Settings", "Negative", 0)), -5);

  // Long values with every awkward character survive whole.
  std::string awkward(1000, 'x');
  // 1000 characters plus '=', brackets, a backslash, a line feed, a carriage return, a tab, ';',
  // '#', a two-byte UTF-8 letter and blanks at both ends of " end ".
  awkward += "=[]\\\n\r\t;#\xC3\xA9 end ";
  EXPECT_TRUE(WriteProfileString("Other section", "Key=with]odd[chars", awkward.c_str()));
  EXPECT_EQ(GetProfileString("Other section", "Key=with]odd[chars").View(), awkward);
  EXPECT_EQ(GetProfileInt("Settings", "Count", 0), 2u);

  EXPECT_TRUE(WriteProfileString("Settings", "Text", "12abc"));
  // "12abc" is not wholly a number, so the default 9 comes back.
  EXPECT_EQ(GetProfileInt("Settings", "Text", 9), 9u);  // not a number: the default
  // A null value deletes the key; a null key below deletes the whole section, while other sections
  // stay.
  EXPECT_TRUE(WriteProfileString("Settings", "Text", nullptr));
  EXPECT_EQ(GetProfileString("Settings", "Text", "gone").View(), "gone");
  EXPECT_TRUE(WriteProfileString("Other section", nullptr, nullptr));
  EXPECT_TRUE(GetProfileString("Other section", "Key=with]odd[chars").IsEmpty());
  EXPECT_EQ(GetProfileInt("Settings", "Count", 0), 2u);
}

// Keys that look like comment lines of the file are written so that they
// read back.
TEST_F(SettingsTest, KeysBeginningWithCommentCharactersReadBack) {
  const char* keys[] = {"#", "#hash", ";semi", ";", " #blank first", "mid#;dle", "[bracket"};
  // The values 10 to 16, one for each of the seven keys.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(WriteProfileInt("Settings", keys[i], 10 + i)) << keys[i];
  for (int i = 0; i < 7; ++i) EXPECT_EQ(GetProfileInt("Settings", keys[i], -1), 10u + i) << keys[i];
  EXPECT_TRUE(WriteProfileString("#section", "#key", "#value"));
  EXPECT_EQ(GetProfileString("#section", "#key").View(), "#value");
  // The key "#hash" is not stored so that it reads back as "hash".
  EXPECT_EQ(GetProfileInt("Settings", "hash", -1), static_cast<UINT>(-1));
}

TEST_F(SettingsTest, RecentFileListKeepsNewestFirst) {
  brv::RecentFileList list(4);
  // With room for four: adding a to d gives d c b a, e pushes a out, and /C.FAC matches /c.fac in
  // any case and moves it to the front in its new spelling: /C.FAC /e.fac /d.fac /b.fac.
  for (const char* p : {"/a.fac", "/b.fac", "/c.fac", "/d.fac", "/e.fac", "/C.FAC"}) list.Add(p);
  ASSERT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list[0].View(), "/C.FAC");  // an old entry moves to the front
  EXPECT_EQ(list[1].View(), "/e.fac");
  EXPECT_EQ(list[3].View(), "/b.fac");
  // An index past the count gives an empty string.
  EXPECT_TRUE(list[4].IsEmpty());
  EXPECT_TRUE(list.WriteList());
  // WriteList stores the newest entry as File1 in the "Recent File List" section.
  EXPECT_EQ(GetProfileString("Recent File List", "File1").View(), "/C.FAC");

  brv::RecentFileList again(4);
  again.ReadList();
  ASSERT_EQ(again.GetCount(), 4);
  // Removing /C.FAC and writing three entries also clears File4.
  again.Remove(0);
  EXPECT_TRUE(again.WriteList());
  brv::RecentFileList third(4);
  third.ReadList();
  ASSERT_EQ(third.GetCount(), 3);
  EXPECT_EQ(third[0].View(), "/e.fac");
  EXPECT_TRUE(GetProfileString("Recent File List", "File4").IsEmpty());
}

// One file is one entry, whichever form its path came in; the list holds
// POSIX paths, also where an older list held a file twice.
TEST_F(SettingsTest, RecentFileListHoldsEachFileOnce) {
  brv::RecentFileList list(4);
  // Backslashes become slashes, the drive letter goes and doubled slashes collapse, so the four
  // adds name two files; b, added last, comes first.
  for (const char* p : {"/x/a.fac", "\\x\\b.fac", "C:\\x\\a.fac", "/x//b.fac"}) list.Add(p);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list[0].View(), "/x/b.fac");
  EXPECT_EQ(list[1].View(), "/x/a.fac");

  // A stored list may hold one file in two spellings; reading keeps it once, as its first entry.
  EXPECT_TRUE(WriteProfileString("Recent File List", "File1", "\\x\\c.fac"));
  EXPECT_TRUE(WriteProfileString("Recent File List", "File2", "/x/c.fac"));
  EXPECT_TRUE(WriteProfileString("Recent File List", "File3", "/x/d.fac"));
  brv::RecentFileList stored(4);
  stored.ReadList();
  ASSERT_EQ(stored.GetCount(), 2);
  EXPECT_EQ(stored[0].View(), "/x/c.fac");
  EXPECT_EQ(stored[1].View(), "/x/d.fac");
}

// A file written by hand: blanks around names and values, comments and
// lines the program does not understand, which a save keeps as they were.
TEST_F(SettingsTest, HandWrittenFileIsTrimmedAndKeptWhole) {
  const std::string hand =
      "; written by hand\n"
      "stray line before any section\n"
      "[ Settings ]\n"
      "  PictureEditor = /x/editor.sh  \n"
      "# the counter\n"
      "Count\t=\t41\n"
      "no equals sign here\n"
      "\n"
      "[Recent File List]\n"
      "File1=/a/one.fac\n"
      "; end of list\n";
  ::mkdir((dir_.path() + "/brivanta").c_str(), 0700);
  {
    // The brivanta directory made above must exist before the file can be written into it.
    std::ofstream out(brv::SettingsPath(), std::ios::binary);
    out << hand;
  }
  // Names and values lose their surrounding blanks, "[ Settings ]" matches "Settings", and a line
  // without '=' is no key.
  EXPECT_EQ(GetProfileString("Settings", "PictureEditor").View(), "/x/editor.sh");
  EXPECT_EQ(GetProfileInt("Settings", "Count", 0), 41u);
  EXPECT_EQ(GetProfileString("Settings", "no equals sign here", "none").View(), "none");
  EXPECT_EQ(GetProfileString("Recent File List", "File1").View(), "/a/one.fac");

  // A write changes only the line of its key, as "Count=42"; File2 joins the last key of its
  // section ahead of the trailing comment, and the new section is appended at the end.
  EXPECT_TRUE(WriteProfileInt("Settings", "Count", 42));
  // The value's first leading blank is written as \x20 so that trimming on read keeps it; the
  // second blank is no longer leading.
  EXPECT_TRUE(WriteProfileString("Recent File List", "File2", "  /b/two.fac"));
  EXPECT_TRUE(WriteProfileString("New", "Key", "value"));
  std::ifstream in(brv::SettingsPath(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "; written by hand\n"
            "stray line before any section\n"
            "[ Settings ]\n"
            "  PictureEditor = /x/editor.sh  \n"
            "# the counter\n"
            "Count=42\n"
            "no equals sign here\n"
            "\n"
            "[Recent File List]\n"
            "File1=/a/one.fac\n"
            "File2=\\x20 /b/two.fac\n"
            "; end of list\n"
            "[New]\n"
            "Key=value\n");
  // Blanks the program wrote itself survive the trimming.
  brv::ForgetSettings();
  // Read again from disk after ForgetSettings, the two leading blanks are back.
  EXPECT_EQ(GetProfileString("Recent File List", "File2").View(), "  /b/two.fac");
  EXPECT_EQ(GetProfileInt("Settings", "Count", 0), 42u);
}

// The file is read once: later lookups do not read it again, however large.
TEST_F(SettingsTest, TheFileIsReadOnce) {
  EXPECT_TRUE(WriteProfileString("Settings", "PictureEditor", "gimp"));
  EXPECT_EQ(GetProfileString("Settings", "PictureEditor").View(), "gimp");
  {
    std::ofstream out(brv::SettingsPath(), std::ios::binary | std::ios::trunc);
    out << "[Settings]\nPictureEditor=changed behind the program's back\n";
  }
  // The value still comes from what the program read before, not from the file changed on disk.
  EXPECT_EQ(GetProfileString("Settings", "PictureEditor").View(), "gimp");
  brv::ForgetSettings();
  EXPECT_EQ(GetProfileString("Settings", "PictureEditor").View(), "changed behind the program's back");
}

}  // namespace

namespace {

// Sets the whole process locale for the test's lifetime, if it exists here.
class ScopedLocale {
 public:
  // The current locale name is copied into a string, since the pointer setlocale returns may be
  // overwritten by later calls; the names are tried in order, and the first the system knows is
  // kept.
  explicit ScopedLocale(std::initializer_list<const char*> names) : old_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* n : names)
      if (std::setlocale(LC_ALL, n)) {
        ok_ = true;
        break;
      }
  }
  // Restores the saved locale, also when the test was skipped inside the scope.
  ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

TEST_F(SettingsTest, NamesFoldWithoutTheProcessLocale) {
  {
    ScopedLocale turkish({"tr_TR.ISO-8859-9", "tr_TR"});
    // In a Turkish locale upper-case 'I' folds to a dotless i, so any folding that followed the
    // locale would make these names differ.
    if (!turkish.ok()) GTEST_SKIP() << "no Turkish locale here";
    // Turkish folds 'I' to a dotless i; names of files and settings must not.
    EXPECT_EQ(stricmp("FILE.BMP", "file.bmp"), 0);
    EXPECT_TRUE(brv::MatchesMask("KV001.BIN", "kv*.bin"));
    CString s("INFO");
    s.MakeLower();
    EXPECT_EQ(s.View(), "info");
    EXPECT_TRUE(WriteProfileInt("SETTINGS", "COUNTI", 7));
    EXPECT_EQ(GetProfileInt("settings", "counti", 0), 7u);
    // Day and month names stay English whatever the locale.
    EXPECT_EQ(CTime(2005, 3, 7, 9, 5, 0).Format("%a %b").View(), "Mon Mar");
  }
}

TEST_F(SettingsTest, NumbersIgnoreTheProcessLocale) {
  {
    ScopedLocale german({"de_DE.UTF-8", "de_DE.utf8", "de_DE"});
    if (!german.ok()) GTEST_SKIP() << "no German locale here";
    CString number;
    // A German locale would write a decimal comma and could group the digits; Format must do
    // neither.
    number.Format("%.2f %g %d", 1.5, 2.25, 1234567);
    EXPECT_EQ(number.View(), "1.50 2.25 1234567");  // no decimal comma, no grouping
    EXPECT_TRUE(WriteProfileInt("Settings", "Big", 1234567));
    EXPECT_EQ(GetProfileInt("Settings", "Big", 0), 1234567u);
    std::ifstream in(brv::SettingsPath());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The settings file holds the plain digits.
    EXPECT_NE(text.find("Big=1234567\n"), std::string::npos) << text;
  }
}


TEST_F(SettingsTest, PreferencesOverTheSettingsFile) {
  char value[255];
  // The buffer is filled with 'x' so that the empty-string checks show the function wrote the NUL
  // itself.
  std::memset(value, 'x', sizeof value);
  // A missing preference returns false and leaves an empty string.
  EXPECT_FALSE(GetPreferenceString("PictureEditor", value));
  EXPECT_STREQ(value, "");
  EXPECT_FALSE(GetPreferenceString("Settings:Count", value, true));
  EXPECT_STREQ(value, "");

  EXPECT_TRUE(SetPreferenceString("MRU01", "C:\\faces\\anna.fac"));
  EXPECT_TRUE(GetPreferenceString("MRU01", value));
  EXPECT_STREQ(value, "C:\\faces\\anna.fac");
  EXPECT_TRUE(SetPreferenceString("Empty", ""));
  // A preference set to an empty string still counts as present.
  EXPECT_TRUE(GetPreferenceString("Empty", value));  // set, though empty
  EXPECT_STREQ(value, "");

  // "section:entry" is the entry of the profile functions.
  EXPECT_TRUE(WriteProfileInt("Settings", "Count", 17));
  // A name of the form "section:entry" reaches the profile entry, both for reading and, below, for
  // writing.
  EXPECT_TRUE(GetPreferenceString("Settings:Count", value));
  EXPECT_STREQ(value, "17");
  EXPECT_TRUE(SetPreferenceString("Settings:PictureEditor", "gimp"));
  EXPECT_EQ(GetProfileString("Settings", "PictureEditor").View(), "gimp");

  // At most 254 characters and the NUL.
  const std::string longValue(300, 'v');
  EXPECT_TRUE(SetPreferenceString("Long", longValue.c_str()));
  std::memset(value, 'x', sizeof value);
  EXPECT_TRUE(GetPreferenceString("Long", value));
  // A 255-byte buffer takes 254 of the 300 characters and the NUL.
  EXPECT_EQ(std::string(value), longValue.substr(0, 254));
}


// A program that writes what it was started with next to itself: the
// argument count, the first argument, its process group and its own id,
// and where its standard streams lead.
std::string WriteRecorder(const TempDir& dir, const std::string& name) {
  // The script writes to its standard output and error, records its argument count, first
  // argument, process group (field 5 of /proc/$$/stat), pid and where its three streams lead, and
  // renames the .tmp file to .args, so a reader never sees half a record.
  const std::string path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n"
                         "echo noise; echo more noise >&2\n"
                         "in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) err=$(readlink /proc/$$/fd/2)\n"
                         "{ echo \"$#\"; echo \"$1\"; cut -d' ' -f5 /proc/$$/stat; echo $$;"
                         " echo \"$in\"; echo \"$out\"; echo \"$err\"; }"
                         " > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// The recorder's lines, once it has written them (empty after 20 s).
std::vector<std::string> RecorderLines(const std::string& recorder) {
  // 400 tries 50 ms apart give the 20 seconds.
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(recorder + ".args");
    if (in) {
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

TEST(StartProgram, OneArgumentOwnGroupQuietAndNotWaitedFor) {
  TempDir dir;
  const std::string recorder = WriteRecorder(dir, "recorder");
  // Blanks, ';', $(...) and '*' in one argument: the recorder seeing one argument with exactly
  // this text shows nothing split or expanded it.
  const std::string argument = dir / "a picture; $(rm -rf x) *.bmp";  // no shell reads it
  std::string reason;
  ASSERT_TRUE(brv::StartProgram(recorder, argument, &reason)) << reason;
  const std::vector<std::string> lines = RecorderLines(recorder);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], argument);
  // Group id equal to pid makes the program the leader of a group of its own, not the test's
  // group.
  EXPECT_EQ(lines[2], lines[3]);  // leads a process group of its own
  EXPECT_NE(lines[2], std::to_string(::getpgrp()));
  // All three standard streams lead to /dev/null, so the script's noise never reaches the test's
  // output.
  EXPECT_EQ(lines[4], "/dev/null");
  EXPECT_EQ(lines[5], "/dev/null");
  EXPECT_EQ(lines[6], "/dev/null");

  EXPECT_FALSE(brv::StartProgram(dir / "no-such-program", "x", &reason));
  // A missing program fails with the text of ENOENT as the reason; a name not found on PATH and an
  // empty name fail too.
  EXPECT_EQ(reason, std::strerror(ENOENT));
  EXPECT_FALSE(brv::StartProgram("brivanta-no-such-program-on-the-path", "x", &reason));
  EXPECT_FALSE(brv::StartProgram("", "x", &reason));
}

}  // namespace
