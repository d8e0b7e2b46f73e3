/*
 * Checks the feature-table readers against the tables they read. featureTable gives a table's raw
 * rows as string columns with a complete flag. The numbered and by-code readers
 * (GetFeaturePointInfo, GetRegionInfo, GoodInfoCode and the rest) are compared with those rows.
 * Tests swap a table's text with installFeatureTable, and change the fake app and document state
 * (language, headImport, templateId) to steer which rows and columns the readers use. The fixture
 * resets the tables before and after each test, so an installed text never reaches the next test.
 */
#include "model/featuretables.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/driver/headless_backend.h"
#include "framework/system.h"
#include "tests/support/fakes.h"

namespace {

// gtest compares and prints std::string, so CString values are copied through their view before
// any EXPECT.
std::string str(const CString& s) { return std::string(s.View()); }

// Keeps the list's order, so a compare also checks the order in which the reader filled the list.
std::vector<std::string> strs(const dynarray<CString>& a) {
    std::vector<std::string> v;
    for (const CString& s : a) v.push_back(str(s));
    return v;
}

class FeatureTables : public ::testing::Test {
protected:
    // Reset in both places: a test that fails part way through still leaves the built-in tables
    // for the next one.
    void SetUp() override { resetFeatureTables(); }
    void TearDown() override { resetFeatureTables(); }
    // Tests write the app and document state through this member to change what the readers
    // return.
    fakes::Services services;
};

// at() throws out_of_range on a bad row index, and gtest reports that as a failure instead of
// reading past the vector.
const std::vector<std::string>& row(int table, int n) { return featureTable(table)->rows.at(n); }
int rowCount(int table) { return static_cast<int>(featureTable(table)->rows.size()); }

TEST_F(FeatureTables, RowCountsAndFirstAndLastRowsOfEveryTable) {
    struct Case {
        int table;
        // Null marks tables checked only through featureTable; the others also have their numbered
        // reader's bounds checked.
        std::function<int(int)> read;  // the reader by number, or null
        int rows;
        std::string first, last;
    };
    // Each case gives a table number, its row count, and the first column of its first and last
    // rows.
    const Case cases[] = {
        {140, nullptr, 28, "right_corner_of_the_right_eye", "middle_of_the_neck"},
        {142, nullptr, 30, "top_of_the_nose", "middle_of_the_forehead"},
        {143, [](int n) { return GetFeaturePointInfo(n); }, 227, "top_of_the_forehead",
         "right_corner_of_the_right_eyebrow_@H"},
        {145, [](int n) { return GetFeatureTrafoInfo(n); }, 61, "cheek_lift", "nose_top"},
        {146, [](int n) { return GetFeatureColorInfo(n); }, 10, "color_of_erme", "color_of_mouth00"},
        {147, [](int n) { return GetRegionInfo(n); }, 15, "mouth", "right_ear_0"},
        {151, [](int n) { return GetFeatureLineInfo(n); }, 68, "left_eyebrow", "custom_line_5@J"},
        {154, [](int n) { return GetAgePointInfo(n); }, 59, "TopLeft", "_contour_330"},
        {155, [](int n) { return GetAgeTriInfo(n); }, 16, "1", "16"},
        {164, nullptr, 13, "top_line_of_the_left_eye", "contour_of_nose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const FeatureTableText* t = featureTable(c.table);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->complete);
        ASSERT_EQ(rowCount(c.table), c.rows);
        EXPECT_EQ(row(c.table, 0)[0], c.first);
        EXPECT_EQ(row(c.table, c.rows - 1)[0], c.last);
        if (c.read) {
            // Every index from 0 to rows-1 must answer nonzero, and both rows and -1 must answer
            // zero. For table 143 that is 0..226 true and 227 false, so each reader's range
            // matches its table's row count.
            for (int n = 0; n < c.rows; ++n) ASSERT_NE(c.read(n), 0) << n;
            EXPECT_EQ(c.read(c.rows), 0);
            EXPECT_EQ(c.read(-1), 0);
        }
    }
    // Tables 148 and 150 stay absent until a test installs them (see AnchorTablesOfTheFigures).
    EXPECT_EQ(featureTable(148), nullptr);
    EXPECT_EQ(featureTable(150), nullptr);
    EXPECT_EQ(featureTable(141), nullptr);
}

TEST_F(FeatureTables, RowsReadWithEveryColumn) {
    CString code, mirror, name, type, sex, sides, op;
    double w = 0, r = 0, g = 0, b = 0, amount = 0, range = 0, factor = 0;
    int kind = 0, px = 0, py = 0, p2x = 0, p2y = 0, ir = 0, ig = 0, ib = 0, t = 0, axis = 0, line = 0;
    dynarray<CString> regions;

    // The outputs follow the column order: code, mirror, weight, kind, two points, name, then the
    // trailing region list.
    ASSERT_TRUE(GetFeaturePointInfo(7, &code, &mirror, &w, &kind, &px, &py, &p2x, &p2y, &name, &regions));
    EXPECT_EQ(str(code), "left_corner_of_the_left_eye");
    EXPECT_EQ(str(mirror), "right_corner_of_the_right_eye");
    EXPECT_EQ(w, 5.0);
    // Both points of this row hold the same coordinates.
    EXPECT_EQ(std::vector<int>({kind, px, py, p2x, p2y}), std::vector<int>({3, -50, 134, -50, 134}));
    EXPECT_EQ(str(name), "left corner of the left eye");
    EXPECT_EQ(strs(regions), std::vector<std::string>({"left_eye_0", "left_eye_00"}));

    ASSERT_TRUE(GetFeatureLineInfo(9, &code, &mirror, &type, &name, &sex, &ir, &ig, &ib, &regions));
    EXPECT_EQ(str(code), "right_contour_of_face");
    EXPECT_EQ(str(type), "0101");
    EXPECT_EQ(str(sex), "11");
    EXPECT_EQ(std::vector<int>({ir, ig, ib}), std::vector<int>({0, 255, 255}));
    // Row 9 has no trailing region columns, so the list comes back empty.
    EXPECT_TRUE(strs(regions).empty());

    ASSERT_TRUE(GetFeatureColorInfo(1, &code, &r, &g, &b, &name));
    EXPECT_EQ(str(code), "color_of_skin");
    EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({0.68, 0.52, 0.50}));
    EXPECT_EQ(str(name), "b\xc5\x91rsz\xc3\xadn");  // the Hungarian column

    // The operation comes first and the point code second, the reverse of the other readers.
    ASSERT_TRUE(GetFeatureTrafoInfo(24, &op, &code, &t, &amount, &range, &axis, &factor, &line, &sides));
    EXPECT_EQ(str(op), "eye_upper_lid");
    EXPECT_EQ(str(code), "left_corner_of_the_left_eye");
    EXPECT_EQ(t, 4);
    EXPECT_EQ(amount, 10.0);
    EXPECT_EQ(range, 30.0);
    EXPECT_EQ(axis, 2);
    // An exact == on doubles holds only because the text parses to the same nearest double as the
    // literal.
    EXPECT_EQ(factor, -0.03);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(str(sides), "110");

    int serial = 0, x = 0, y = 0, i = 0, j = 0, k = 0;
    ASSERT_TRUE(GetAgePointInfo(10, &code, &serial, &x, &y));
    EXPECT_EQ(str(code), "_contour_270");
    EXPECT_EQ(std::vector<int>({serial, x, y}), std::vector<int>({11, 520, 920}));
    // The three corners are serials of age points, the same numbers GetAgePointInfo returns as
    // serial.
    ASSERT_TRUE(GetAgeTriInfo(5, &serial, &i, &j, &k));
    EXPECT_EQ(std::vector<int>({serial, i, j, k}), std::vector<int>({6, 7, 10, 8}));

    // Every output may be left out.
    EXPECT_TRUE(GetFeaturePointInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
}

TEST_F(FeatureTables, AMissLeavesTheLastRowInTheOutputs) {
    CString code, name, colour;
    dynarray<CString> list;
    // Table 147 has 15 rows, so index 15 is one past the end. The call fails, yet the outputs hold
    // row 14 (code right_ear_0, the table's last row), so a failed read cannot be told apart from
    // the outputs alone.
    EXPECT_FALSE(GetRegionInfo(15, &code, nullptr, &colour, &name, &list));
    EXPECT_EQ(str(code), "right_ear_0");
    EXPECT_EQ(str(colour), "color_of_skin");
    // Row 14 has no region columns, so the list is left empty.
    EXPECT_TRUE(strs(list).empty());

    ASSERT_TRUE(GetRegionInfo(0, &code, nullptr, nullptr, &name, &list));
    EXPECT_EQ(str(name), "sz\xc3\xa1j");
    EXPECT_EQ(strs(list), std::vector<std::string>({"mouth_0", "mouth_00"}));
    // Row 2's empty list replaces row 0's two entries: the list output is overwritten, not
    // appended to.
    ASSERT_TRUE(GetRegionInfo(2, &code, nullptr, nullptr, &name, &list));
    EXPECT_TRUE(strs(list).empty());

    // A negative row reads nothing.
    code = "untouched";
    // Unlike an index past the end, a negative index returns before any row is read, so the
    // outputs keep their values.
    EXPECT_FALSE(GetFeaturePointInfo(-1, &code));
    EXPECT_EQ(str(code), "untouched");
}

TEST_F(FeatureTables, ReadersByCode) {
    CString name;
    EXPECT_TRUE(GetFeaturePointName("top_of_the_nose", &name));
    EXPECT_EQ(str(name), "dorsum");
    // The search scans every row before failing, so the name left is the last row's, the one for
    // middle_of_the_forehead.
    EXPECT_FALSE(GetFeaturePointName("no_such_point", &name));
    EXPECT_EQ(str(name), "middle of the forehead");
    name = "kept";
    EXPECT_TRUE(GetFeaturePointName("", &name));  // an empty code matches before any row
    EXPECT_EQ(str(name), "kept");

    dynarray<CString> points;
    EXPECT_TRUE(GetFeatureLinePoints("bottom_line_of_mouth", &points));
    EXPECT_EQ(strs(points), std::vector<std::string>({"right_corner_of_the_mouth", "bottom_of_the_mouth",
                                                      "left_corner_of_the_mouth"}));
    // As with the names, a miss leaves the points of the last row scanned.
    EXPECT_FALSE(GetFeatureLinePoints("no_such_line", &points));
    EXPECT_EQ(strs(points),
              std::vector<std::string>({"left_edge_of_the_nose", "bottom_of_the_nose", "right_edge_of_the_nose"}));
}

// Both sides of every mirror pair name each other; the one exception: the
// bottom of the nose of groups @B to @H mirrors to the group-0 point.
TEST_F(FeatureTables, MirrorPairsHoldBothWays) {
    struct Case {
        int table;
        int mirrorColumn;
    };
    for (Case c : {Case{140, 1}, Case{143, 1}, Case{147, 1}, Case{151, 1}}) {
        std::map<std::string, std::string> mirror;
        // Keyed by code, so if a code appears twice the later row's mirror is the one checked.
        for (const auto& r : featureTable(c.table)->rows) mirror[r[0]] = r[c.mirrorColumn];
        for (const auto& [code, other] : mirror) {
            SCOPED_TRACE(std::to_string(c.table) + " " + code);
            // Every mirror target must itself be a code of the same table.
            ASSERT_TRUE(mirror.count(other));
            // rfind(prefix, 0) == 0 is a prefix test. bottom_of_the_nose_@C is the exception and
            // must mirror to bottom_of_the_nose, while bottom_of_the_nose_@A must pair both ways
            // like any other code.
            bool exception = c.table == 143 && code.rfind("bottom_of_the_nose_@", 0) == 0 && code != "bottom_of_the_nose_@A";
            if (exception)
                EXPECT_EQ(other, "bottom_of_the_nose");
            else
                EXPECT_EQ(mirror[other], code);
        }
    }
}

TEST_F(FeatureTables, CodesReferToOtherTables) {
    std::set<std::string> regions, colours, points, names;
    for (const auto& r : featureTable(147)->rows) regions.insert(r[0]);
    for (const auto& r : featureTable(146)->rows) colours.insert(r[0]);
    for (const auto& r : featureTable(142)->rows) names.insert(r[0]);
    // Checks every column from `from` to the row's end, since region and point lists are
    // variable-length trailing columns.
    auto listsIn = [](int table, size_t from, const std::set<std::string>& known) {
        for (const auto& r : featureTable(table)->rows)
            for (size_t i = from; i < r.size(); ++i) EXPECT_TRUE(known.count(r[i])) << table << " " << r[i];
    };
    // Table 143 puts its regions from column 10, the last output of GetFeaturePointInfo.
    listsIn(143, 10, regions);
    listsIn(151, 9, regions);
    listsIn(147, 5, regions);
    // Column 2 of a region row is its colour code, the third output of GetRegionInfo.
    for (const auto& r : featureTable(147)->rows) EXPECT_TRUE(colours.count(r[2])) << r[0];
    // Every point of table 140 has its name in table 142.
    for (const auto& r : featureTable(140)->rows) EXPECT_TRUE(names.count(r[0])) << r[0];
    // The points of the automatic lines are feature points of some group.
    for (const auto& r : featureTable(143)->rows) {
        points.insert(r[0]);
        // A grouped code adds its ungrouped base too: tip_of_the_nose_@A adds tip_of_the_nose.
        size_t at = r[0].find("_@");
        if (at != std::string::npos) points.insert(r[0].substr(0, at));
    }
    for (const auto& r : featureTable(140)->rows) points.insert(r[0]);
    // Table 164 lists line points from column 1, after the line's code.
    listsIn(164, 1, points);
    // The age triangles join grid nodes of table 154.
    std::set<int> nodes;
    // The loop ends at the first failed read. Only positive serials count as grid nodes.
    for (int n = 0, serial = 0; GetAgePointInfo(n, nullptr, &serial); ++n)
        if (serial > 0) nodes.insert(serial);
    EXPECT_EQ(nodes.size(), 11u);
    // Left uninitialised, because the loop reads them only after a call that returned true.
    int i, j, k;
    for (int n = 0; GetAgeTriInfo(n, nullptr, &i, &j, &k); ++n)
        for (int v : {i, j, k}) EXPECT_TRUE(nodes.count(v)) << n;
}

TEST_F(FeatureTables, GoodInfoCode) {
    struct Case {
        int group;
        const char* code;
        int good;
    };
    // Traced by the cases: group 0 accepts a code with no @ suffix (and the empty code), group 1
    // accepts @A, group 2 @B, 8 @H and 10 @J. A negative group, a bare @A or a mismatched suffix
    // gives 0.
    const Case cases[] = {
        {0, "tip_of_the_nose", 1},     {0, "tip_of_the_nose_@A", 0}, {1, "tip_of_the_nose_@A", 1},
        {2, "tip_of_the_nose_@A", 0},  {2, "custom_line_3@B", 1},    {1, "tip_of_the_nose", 0},
        {-1, "tip_of_the_nose", 0},    {-1, "x@A", 0},               {1, "@A", 0},
        {1, "A", 0},                   {1, "", 0},                   {0, "", 1},
        {8, "top_of_the_chin_@H", 1},  {10, "custom_line_1@J", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(GoodInfoCode(c.group, c.code), c.good) << c.group << " " << c.code;
    // With headImport set, every case is accepted, including those rejected above.
    services.app.state().headImport = 1;
    for (const Case& c : cases) EXPECT_EQ(GoodInfoCode(c.group, c.code), 1) << c.code;
}

TEST_F(FeatureTables, LanguageChoosesTheNameColumn) {
    CString name;
    // The name is the ninth output of GetFeaturePointInfo but the fourth of GetFeatureLineInfo.
    ASSERT_TRUE(GetFeaturePointInfo(7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &name));
    EXPECT_EQ(str(name), "left corner of the left eye");
    ASSERT_TRUE(GetFeatureLineInfo(2, nullptr, nullptr, nullptr, &name));
    EXPECT_EQ(str(name), "top line of the left eye");
    // Changing only the language changes the name both readers return.
    services.app.state().language = 1038;
    ASSERT_TRUE(GetFeaturePointInfo(7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &name));
    EXPECT_EQ(str(name), "bal szem bal sarka");
    ASSERT_TRUE(GetFeatureLineInfo(2, nullptr, nullptr, nullptr, &name));
    EXPECT_EQ(str(name), "bal szem f\xc3\xb6ls\xc5\x91 vonala");
}

TEST_F(FeatureTables, ImportModeReadsTable140) {
    services.app.state().headImport = 1;
    CString code, mirror, name;
    double w = 0;
    int kind = -1, px = 0, py = 0, rx = 0, ry = 0;
    dynarray<CString> regions;
    regions.add(CString("kept"));
    // In import mode, rows come from table 140: the first code is 140's first row, not 143's.
    ASSERT_TRUE(GetFeaturePointInfo(0, &code, &mirror, &w, &kind, &px, &py, &rx, &ry, &name, &regions));
    EXPECT_EQ(str(code), "right_corner_of_the_right_eye");
    EXPECT_EQ(str(mirror), "left_corner_of_the_left_eye");
    EXPECT_EQ(w, 5.0);
    EXPECT_EQ(std::vector<int>({kind, px, py, rx, ry}), std::vector<int>({1, -49, 134, 189, 271}));
    EXPECT_EQ(str(name), "right lateral canthus");
    // Table 140 has no region columns, so the list is left as the caller passed it.
    EXPECT_EQ(strs(regions), std::vector<std::string>({"kept"}));
    int n = 0;
    while (GetFeaturePointInfo(n)) ++n;
    // 28 is table 140's row count.
    EXPECT_EQ(n, 28);

    // A point without a name stops the enumeration at its row.
    installFeatureTable(140, "#c,\r\ntip_of_the_nose,tip_of_the_nose,2.0,1,0,176,256,328,\r\n"
                             "nameless,nameless,1.0,0,0,0,0,0,\r\n");
    // The headless backend records message boxes instead of showing them. The old backend is put
    // back before the ASSERT below, so an early return cannot leave this stack object installed.
    brv::HeadlessBackend backend;
    brv::Backend* old = brv::SetBackend(&backend);
    EXPECT_TRUE(GetFeaturePointInfo(0));
    EXPECT_TRUE(backend.EventsOf(brv::HeadlessBackend::Event::kMessageBox).empty());
    // The read fails but still sets the code, and raises exactly one OK box naming the code.
    EXPECT_FALSE(GetFeaturePointInfo(1, &code));
    brv::SetBackend(old);
    EXPECT_EQ(str(code), "nameless");
    auto boxes = backend.EventsOf(brv::HeadlessBackend::Event::kMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Hi\xc3\xa1nyzik a 'nameless' k\xc3\xb3" "dhoz egy bejegyz\xc3\xa9s a face_points_name.txt-ben.");
    // Only the box-type bits are compared, so other flags in the type do not matter.
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
}

TEST_F(FeatureTables, PreparedTemplateShowsLineType0110As0101) {
    // Columns: code, mirror, type, then the rest of a line row.
    installFeatureTable(151, "#c,\r\nl3d,l3d,0110,a,b,11,1,2,3,\r\n");
    CString type;
    ASSERT_TRUE(GetFeatureLineInfo(0, nullptr, nullptr, &type));
    EXPECT_EQ(str(type), "0110");
    // With templateId 100 the same row reads back as type 0101, while the table text still holds
    // 0110.
    services.document.state().templateId = 100;
    ASSERT_TRUE(GetFeatureLineInfo(0, nullptr, nullptr, &type));
    EXPECT_EQ(str(type), "0101");
}

TEST_F(FeatureTables, InstalledTextFollowsTheTableRules) {
    // Comment lines, tabs, a lone CR ending a line (table 146 reads it so),
    // a last field without comma, and a last line without a line feed.
    installFeatureTable(146, "#first\r\n#cols\r\n\tc1\t,\t0.5,0.25,1,e1,h1,\rc2,0,0,0,e2,h2,x\r\nc3,1,1,1,e3,h3,");
    CString code, name;
    double r = 0;
    int n = 0;
    while (GetFeatureColorInfo(n, &code, &r, nullptr, nullptr, &name)) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(str(code), "c2");
    ASSERT_TRUE(GetFeatureColorInfo(0, &code, &r, nullptr, nullptr, &name));
    EXPECT_EQ(str(code), "c1");
    // The tabs around c1 are trimmed from the field.
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(str(name), "h1");
    // Table 145 takes a lone CR as part of the line.
    installFeatureTable(145, "op,p,3.9,1,2,3,4,5,011,\rop2,p2,4,1,2,3,4,5,110,\r\n");
    int type = 0;
    CString sides;
    ASSERT_TRUE(GetFeatureTrafoInfo(0, nullptr, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr, &sides));
    // The 3.9 in the type column comes back as 3.
    EXPECT_EQ(type, 3);  // read as a real and truncated
    EXPECT_EQ(str(sides), "011");
    EXPECT_FALSE(GetFeatureTrafoInfo(1));
}

TEST_F(FeatureTables, NumbersReadInTheCLocaleWhateverTheProcessLocale) {
    // The previous locale is saved as a copy, because the next setlocale call may overwrite the
    // string it returned.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no decimal-comma locale";
    double r = 0;
    GetFeatureColorInfo(1, nullptr, &r);
    // The locale is restored before the check, so a failure cannot leave the process in the
    // decimal-comma locale.
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(r, 0.68);
}

TEST_F(FeatureTables, TrafoRowByName) {
    int type = 0, axis = 0, line = 0;
    double amount = 0, range = 0, factor = 0;
    // eye_upper_lid / right_corner_of_the_left_eye has "011": side 0 is not valid.
    EXPECT_TRUE(GetFeatureTrafoInfoByName("eye_upper_lid", "left_corner_of_the_right_eye", &type, &amount, &range,
                                          &axis, &factor, &line, 0));
    // The last argument indexes the sides string, and a row is taken only where that character is
    // 1. This pair's row qualifies for side 0.
    EXPECT_EQ(line, 2);
    EXPECT_EQ(factor, 0.0);
    EXPECT_FALSE(GetFeatureTrafoInfoByName("eye_upper_lid", "right_corner_of_the_left_eye", &type, &amount, &range,
                                           &axis, &factor, &line, 0));
    // The other corner's row has 011, so side 0 is not valid: the call fails and leaves the last
    // row read, whose factor is -0.2.
    EXPECT_EQ(factor, -0.2);  // the last row read
    EXPECT_TRUE(GetFeatureTrafoInfoByName("eye_upper_lid", "right_corner_of_the_left_eye", &type, &amount, &range,
                                          &axis, &factor, &line, 2));
    EXPECT_EQ(factor, 0.0);
    EXPECT_TRUE(GetFeatureTrafoInfoByName("mouth_upper_lip", "left_corner_of_the_mouth", &type, &amount, &range,
                                          &axis, &factor, &line, 1));
    EXPECT_EQ(factor, -0.2);  // the first of the two matching rows
    // Sides 3 and -1 fall outside a three-character sides string and match no row.
    EXPECT_FALSE(GetFeatureTrafoInfoByName("chin", "top_of_the_chin", &type, &amount, &range, &axis, &factor,
                                           &line, 3));
    EXPECT_FALSE(GetFeatureTrafoInfoByName("chin", "top_of_the_chin", &type, &amount, &range, &axis, &factor,
                                           &line, -1));
}

TEST_F(FeatureTables, AnchorTablesOfTheFigures) {
    CString code;
    int tri = -5;
    double b1 = 0, b2 = 0, b3 = 0;
    // Before any install there is no table to read, so the outputs keep their values (tri stays
    // -5).
    EXPECT_FALSE(GetFeaturePointInfoVM(0, &code, &tri, &b1, &b2, &b3, "V4"));
    EXPECT_EQ(tri, -5);
    // Spaces after the commas are accepted before numbers.
    installFeatureTable(148, "#V4\r\ntip_of_the_nose, 17, 0.25, 0.5, 0.25,\r\ntop_of_the_chin, 4, 1, 0, 0,\r\n");
    installFeatureTable(150, "#other\r\ntip_of_the_nose, 99, 0.1, 0.2, 0.7,\r\n");
    EXPECT_TRUE(GetFeaturePointInfoVM(0, &code, &tri, &b1, &b2, &b3, "V4"));
    EXPECT_EQ(str(code), "tip_of_the_nose");
    EXPECT_EQ(tri, 17);
    EXPECT_EQ(std::vector<double>({b1, b2, b3}), std::vector<double>({0.25, 0.5, 0.25}));
    // Row 5 is past the end of the two-row table: false, with the last row left in the outputs.
    EXPECT_FALSE(GetFeaturePointInfoVM(5, &code, &tri, &b1, &b2, &b3, "V4"));
    EXPECT_EQ(str(code), "top_of_the_chin");
    EXPECT_EQ(tri, 4);
    // M3 reads the table installed as 150. The null outputs b1 and b2 are skipped.
    EXPECT_TRUE(GetFeaturePointInfoVM(0, &code, &tri, nullptr, nullptr, &b3, "M3"));
    EXPECT_EQ(tri, 99);
    EXPECT_EQ(b3, 0.7);
}

}  // namespace
