/*
 * Checks the embedded resources against the source tree: every file
 * resources/<TYPE>/<number>.<ext> must be found through FindResource, SizeofResource, LoadResource
 * and LockResource with exactly its bytes and a NUL after them, and brv::ResourceBytes must point
 * at the same memory. A table of lookups by number, by "#number" text and by type name in any case
 * fixes what is a hit and what a miss. The string table parser is fed inline text with good and
 * bad lines, and LoadString, brv::LoadStringText and LoadStringResource are checked against the
 * embedded table and against one another.
 */
#include "framework/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace fs = std::filesystem;

// Every file resources/<TYPE>/<number>.<ext> in the source tree must be found
// with exactly its bytes: nothing but the file itself is needed to add one.
TEST(Resources, EveryFileUnderResourcesIsEmbeddedByteForByte) {
  // A resource file name is digits with at most one extension that holds no further dot: "12.txt"
  // matches, "12.a.b" and "readme" are skipped.
  const std::regex resourceName("([0-9]+)(\\.[^.]*)?");
  int checked = 0;
  for (const auto& dir : fs::directory_iterator(fs::path(BRIVANTA_SOURCE_DIR) / "resources")) {
    if (!dir.is_directory()) continue;
    const std::string type = dir.path().filename().string();
    for (const auto& file : fs::directory_iterator(dir.path())) {
      std::smatch m;
      const std::string name = file.path().filename().string();
      if (!file.is_regular_file() || !std::regex_match(name, m, resourceName)) continue;
      // The digits of the file name give the resource number, the directory name its type.
      const unsigned number = static_cast<unsigned>(std::stoul(m[1].str()));
      std::ifstream in(file.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

      // The lookup takes a null module and the number through MAKEINTRESOURCE.
      HRSRC r = FindResource(nullptr, MAKEINTRESOURCE(number), type.c_str());
      ASSERT_NE(r, nullptr) << type << " " << number;
      ASSERT_EQ(SizeofResource(nullptr, r), bytes.size()) << type << " " << number;
      const void* data = LockResource(LoadResource(nullptr, r));
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(0, std::memcmp(data, bytes.data(), bytes.size())) << type << " " << number;
      // A NUL follows every resource, so text resources can be scanned.
      EXPECT_EQ(static_cast<const char*>(data)[bytes.size()], '\0');

      auto span = brv::ResourceBytes(type, number);
      // ResourceBytes must return a span over the very memory LockResource gives, with the file's
      // size.
      EXPECT_EQ(span.data(), data);
      EXPECT_EQ(span.size(), bytes.size());
      ++checked;
    }
  }
  EXPECT_GE(checked, 1);  // at least the string table
}

TEST(Resources, LookupByNumberNameAndType) {
  // The reference handle: string table number 1 found through the plain number.
  const HRSRC table = FindResource(nullptr, 1u, "STRINGTABLE");
  ASSERT_NE(table, nullptr);
  struct Case {
    const char* what;
    HRSRC found;
    bool hit;
  };
  // Hits are MAKEINTRESOURCE, "#1" and the type in other case; a type prefix, a text name, "#1x",
  // "#", a null name or type miss, and so does 65537, although its low 16 bits are 1.
  const Case cases[] = {
      {"MAKEINTRESOURCE", FindResource(nullptr, MAKEINTRESOURCE(1), "STRINGTABLE"), true},
      {"#number", FindResource(nullptr, "#1", "STRINGTABLE"), true},
      {"type in other case", FindResource(nullptr, 1u, "StringTable"), true},
      {"missing number", FindResource(nullptr, 65535u, "STRINGTABLE"), false},
      {"missing type", FindResource(nullptr, 1u, "NOSUCHTYPE"), false},
      {"type prefix only", FindResource(nullptr, 1u, "STRING"), false},
      {"name text", FindResource(nullptr, "STRINGS", "STRINGTABLE"), false},
      {"bad #name", FindResource(nullptr, "#1x", "STRINGTABLE"), false},
      {"empty #", FindResource(nullptr, "#", "STRINGTABLE"), false},
      {"null name", FindResource(nullptr, static_cast<LPCSTR>(nullptr), "STRINGTABLE"), false},
      {"null type", FindResource(nullptr, 1u, nullptr), false},
      {"id above 16 bits", FindResource(nullptr, 65536u + 1u, "STRINGTABLE"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.found, c.hit ? table : nullptr) << c.what;

  // A null handle gives size 0 and a null pointer; an unknown type gives an empty span with null
  // data.
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LockResource(LoadResource(nullptr, nullptr)), nullptr);
  EXPECT_TRUE(brv::ResourceBytes("NOSUCHTYPE", 1).empty());
  EXPECT_EQ(brv::ResourceBytes("NOSUCHTYPE", 1).data(), nullptr);
}

TEST(StringTable, ParsesEntriesAndReportsBadLines) {
  std::map<unsigned, std::string> table;
  // Lines count from 1 with comments and blanks; blanks before the id, a tab after it, trailing
  // blanks and \r are allowed, the escapes turn \x41 into 'A', and a last line with no line end is
  // still read.
  const auto errors = brv::ParseStringTable(
      "# comment\n"
      "\n"
      "101 \"Already selected !\"\n"
      "  102\t\"a \\\"quoted\\\" \\\\ word\\n\\ttab\\x41\"  \r\n"
      "103 \"\"\n"
      "104 \"no end\n"
      "text \"no id\"\n"
      "101 \"again\"\n"
      "105 \"bad \\q escape\"\n"
      "106 \"x\" tail\n"
      "70000 \"too big\"\n"
      "107 \"last line without a line end\"",
      &table);
  // Only four entries survive: each of the other six lines is dropped with an error, and the
  // repeated 101 keeps its first text.
  const std::map<unsigned, std::string> expected = {
      {101, "Already selected !"},
      {102, "a \"quoted\" \\ word\n\ttabA"},
      {103, ""},
      {107, "last line without a line end"},
  };
  EXPECT_EQ(table, expected);
  ASSERT_EQ(errors.size(), 6u);
  EXPECT_EQ(errors[0], "line 6: no closing quote");
  EXPECT_EQ(errors[2], "line 8: id 101 twice");
}

TEST(StringTable, EmbeddedTableIsSoundAndLoadStringTruncates) {
  // The streamed front() is evaluated only when the expectation fails, that is when the list has
  // an entry.
  EXPECT_TRUE(brv::StringTableErrors().empty()) << brv::StringTableErrors().front();

  char buffer[8] = "xxxxxxx";
  // An 8-byte buffer takes 7 characters and the NUL; the return value is the 7 copied.
  EXPECT_EQ(LoadString(nullptr, 61212, buffer, sizeof buffer), 7);  // cut to the buffer
  EXPECT_STREQ(buffer, "Too few");
  char whole[64];
  EXPECT_EQ(LoadString(nullptr, 61231, whole, sizeof whole), 11);
  EXPECT_STREQ(whole, " - on right");
  // A missing id returns 0 and leaves an empty string in the buffer.
  EXPECT_EQ(LoadString(nullptr, 65535, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  std::string text = "unchanged";
  // LoadStringText reports a missing id with false and leaves its output as it was.
  EXPECT_FALSE(brv::LoadStringText(65535, &text));
  EXPECT_EQ(text, "unchanged");
}

TEST(StringTable, LoadStringResourceAgreesWithTheTable) {
  EXPECT_TRUE(LoadStringResource(65000).IsEmpty());  // no such id
  // For ids 0 to 199 LoadStringResource gives the table's text, or an empty string where
  // LoadStringText finds none.
  for (unsigned id = 0; id < 200; ++id) {
    std::string text;
    bool present = brv::LoadStringText(id, &text);
    CString s = LoadStringResource(id);
    EXPECT_EQ(std::string(s.View()), present ? text : std::string()) << id;
  }
}
