// The readers of the DIALOG, MENU and ACCELERATORS text layouts.
#include "framework/layout_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/driver/headless_backend.h"
#include "framework/resources.h"

namespace {

using brv::ControlKind;

const char* kDialog =
    "# the crop page, shortened\n"
    "dialog 232 IDD_CROP \"Crop \\\"photo\\\"\" 400 300 child visible\n"
    "\n"
    "button 1 \"Next >>\" 10 280 50 14 default tabstop\n"
    "button 2 \"Cancel\" 70 280 50 14 hidden\n"
    "frame 1123 \"\" 5 5 391 290 sunken\n"
    "bitmap 370 \"370\" 5 300 20 20\n"
    "radio 1096 \"Male\" 10 10 40 10 auto group tabstop\n"
    "radio 1097 \"Female\" 10 20 40 10 auto\n"
    "static -1 \"Name\" 10 30 40 8 right\n"
    "static -1 \"Path\\tTab\" 10 40 40 8 noprefix\n"
    "edit 0x45A \"\" 60 30 80 12 multiline wantreturn password disabled\n"
    "slider 1087 \"\" 10 60 100 15 vertical both\n"
    "list 1031 \"\" 10 80 100 50 report noheader singlesel\n"
    "combo 1200 \"\" 10 140 100 50 dropdownlist sort\n"
    "check 1115 \"Zudadoz 3.5\" 10 200 60 10 auto\n";

TEST(DialogLayout, ReadsHeaderControlsAndFlags) {
  brv::DialogLayout d;
  std::string error;
  // ParseDialogLayout takes the text, the file name that prefixes its messages, the output and the
  // error string; streaming the error makes a failed assertion show the parser's own message.
  ASSERT_TRUE(brv::ParseDialogLayout(kDialog, "DIALOG/232.txt", &d, &error)) << error;
  EXPECT_EQ(d.id, 232);
  EXPECT_EQ(d.name, "IDD_CROP");
  // The escaped quotes in the header's caption come back as plain double quotes.
  EXPECT_EQ(d.caption, "Crop \"photo\"");
  EXPECT_EQ(d.w, 400);
  EXPECT_EQ(d.h, 300);
  // "child visible" on the header becomes WS_CHILD | WS_VISIBLE; the error table shows a header
  // needs exactly one of popup or child.
  EXPECT_EQ(d.style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
  // Comment and blank lines yield no control: the text's 16 lines minus the comment, the header
  // and the blank line leave 13 controls.
  ASSERT_EQ(d.controls.size(), 13u);
  struct Case {
    int index;
    ControlKind kind;
    int id;
    DWORD style;
  };
  // Each control in the table carries WS_CHILD | WS_VISIBLE unless a flag takes it away: "hidden"
  // on the Cancel button drops WS_VISIBLE and leaves WS_CHILD | BS_PUSHBUTTON.
  const DWORD base = WS_CHILD | WS_VISIBLE;
  // A button without "default" gets BS_PUSHBUTTON and a static without an alignment flag gets
  // SS_LEFT; the edit's id 0x45A is read as hex, 4*256 + 5*16 + 10 = 1114; both statics use -1 and
  // are accepted, so the "twice" check of the error table does not hold for that id.
  const Case cases[] = {
      {0, ControlKind::kButton, 1, base | BS_DEFPUSHBUTTON | WS_TABSTOP},
      {1, ControlKind::kButton, 2, WS_CHILD | BS_PUSHBUTTON},
      {2, ControlKind::kFrame, 1123, base | SS_BLACKFRAME | SS_SUNKEN},
      {3, ControlKind::kBitmap, 370, base | SS_BITMAP},
      {4, ControlKind::kRadio, 1096, base | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
      {5, ControlKind::kRadio, 1097, base | BS_AUTORADIOBUTTON},
      {6, ControlKind::kStatic, -1, base | SS_RIGHT},
      {7, ControlKind::kStatic, -1, base | SS_LEFT | SS_NOPREFIX},
      {8, ControlKind::kEdit, 1114, base | ES_MULTILINE | ES_WANTRETURN | ES_PASSWORD | WS_DISABLED},
      {9, ControlKind::kSlider, 1087, base | TBS_VERT | TBS_BOTH},
      {10, ControlKind::kList, 1031, base | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL},
      {11, ControlKind::kCombo, 1200, base | CBS_DROPDOWNLIST | CBS_SORT},
      {12, ControlKind::kCheck, 1115, base | BS_AUTOCHECKBOX},
  };
  // Each expectation streams the control's index, and the style check also its kind name, so a
  // failure names the control.
  for (const Case& c : cases) {
    const brv::ControlLayout& l = d.controls[static_cast<size_t>(c.index)];
    EXPECT_EQ(l.kind, c.kind) << c.index;
    EXPECT_EQ(l.id, c.id) << c.index;
    EXPECT_EQ(l.style, c.style) << c.index << " " << brv::ControlKindName(l.kind);
  }
  // The \t escape in the text becomes a real tab; the bitmap's text "370" stays text, though a
  // bitmap's text must be a number.
  EXPECT_EQ(d.controls[7].text, "Path\tTab");
  EXPECT_EQ(d.controls[3].text, "370");
  EXPECT_EQ(d.controls[0].x, 10);
  EXPECT_EQ(d.controls[0].h, 14);
  // line is the 1-based line of the text the control came from: the checkbox stands on the
  // sixteenth line.
  EXPECT_EQ(d.controls[12].line, 16);
  // Find returns a pointer into controls for a known id and nullptr for an id no control has.
  EXPECT_EQ(d.Find(1097), &d.controls[5]);
  EXPECT_EQ(d.Find(4242), nullptr);
}

// Every bad line refuses the resource with its file and line.
TEST(DialogLayout, ErrorTable) {
  const std::string header = "dialog 232 IDD_X \"X\" 100 100 popup\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {header + "buton 1 \"OK\" 1 1 10 10\n", "DIALOG/232.txt:2: unknown control kind 'buton'"},
      {header + "button 1 \"OK\" 1 1 10\n", "DIALOG/232.txt:2: a button needs an id, a text, x, y, width and height"},
      {header + "button 1 \"OK\" 1 1 10 10 sunken\n", "DIALOG/232.txt:2: unknown flag 'sunken' for a button"},
      {header + "button 1 OK 1 1 10 10\n", "DIALOG/232.txt:2: control text must stand in double quotes"},
      {header + "button 1 \"OK 1 1 10 10\n", "DIALOG/232.txt:2: text without its closing quote"},
      {header + "button 1 \"O\\qK\" 1 1 10 10\n", "DIALOG/232.txt:2: unknown escape \\q"},
      {header + "button x1 \"OK\" 1 1 10 10\n", "DIALOG/232.txt:2: bad control id 'x1'"},
      {header + "button 70000 \"OK\" 1 1 10 10\n", "DIALOG/232.txt:2: control id 70000 out of range"},
      {header + "button 1 \"OK\" 1 1 -10 10\n", "DIALOG/232.txt:2: width -10 out of range"},
      {header + "button 1 \"OK\" 1 1 10 10\n# c\nbutton 1 \"Again\" 1 1 10 10\n",
       "DIALOG/232.txt:4: control id 1 twice"},
      {header + "bitmap 5 \"abc\" 1 1 10 10\n", "DIALOG/232.txt:2: bad bitmap number 'abc'"},
      {header + "dialog 233 IDD_Y \"Y\" 1 1 popup\n", "DIALOG/232.txt:2: a second dialog header"},
      {"button 1 \"OK\" 1 1 10 10\n", "DIALOG/232.txt:1: the first line must be the dialog header"},
      {"# nothing\n\n", "DIALOG/232.txt:1: no dialog header"},
      {"dialog 232 IDD_X \"X\" 100 100 popup child\n", "DIALOG/232.txt:1: a dialog is either popup or child"},
      {"dialog 232 IDD_X \"X\" 100 100\n", "DIALOG/232.txt:1: a dialog is either popup or child"},
      {"dialog 232 IDD_X \"X\" 100 100 popup wobbly\n", "DIALOG/232.txt:1: unknown dialog style 'wobbly'"},
      {"dialog 0 IDD_X \"X\" 100 100 popup\n", "DIALOG/232.txt:1: dialog id 0 out of range"},
      {"dialog 232 \"IDD_X\" \"X\" 100 100 popup\n", "DIALOG/232.txt:1: the dialog name must not stand in quotes"},
      {header + "static -1 \"a\"b 1 1 1 1\n", "DIALOG/232.txt:2: no blank after a closing quote"},
  };
  for (const Case& c : cases) {
    brv::DialogLayout d;
    // 77 is a marker: each case expects a refused parse to leave the output exactly as it was,
    // even where the header had already been read.
    d.id = 77;
    std::string error;
    EXPECT_FALSE(brv::ParseDialogLayout(c.text, "DIALOG/232.txt", &d, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(d.id, 77) << "a refused layout leaves the output alone";
  }
}

TEST(MenuLayout, NestedPopupsItemsAndFlags) {
  brv::MenuLayout m;
  std::string error;
  // Nesting comes from popup and end lines; the items between them belong to that pop-up, and
  // escapes such as \t work in item text as in dialog text.
  ASSERT_TRUE(brv::ParseMenuLayout("popup \"&File\"\n"
                                   "  item 57600 \"&New\\tCtrl+N\"\n"
                                   "  separator\n"
                                   "  popup \"Recent\" grayed\n"
                                   "    item 57616 \"Recent File\" disabled\n"
                                   "  end\n"
                                   "end\n"
                                   "item 0xE141 \"E&xit\" checked\n",
                                   "MENU/128.txt", &m, &error))
      << error;
  // The top level holds the File pop-up and the Exit item; the separator counts as the second of
  // File's three items.
  ASSERT_EQ(m.items.size(), 2u);
  const auto& file = m.items[0];
  EXPECT_TRUE(file.popup);
  EXPECT_EQ(file.text, "&File");
  ASSERT_EQ(file.items.size(), 3u);
  EXPECT_EQ(file.items[0].id, 57600u);
  EXPECT_EQ(file.items[0].text, "&New\tCtrl+N");
  EXPECT_TRUE(file.items[1].separator);
  // "grayed" on the nested pop-up gives MF_GRAYED, "disabled" on its item MF_DISABLED and
  // "checked" on Exit MF_CHECKED; the id 0xE141 is read as hex.
  EXPECT_EQ(file.items[2].flags, static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(file.items[2].items[0].flags, static_cast<UINT>(MF_DISABLED));
  EXPECT_EQ(m.items[1].id, 0xE141u);
  EXPECT_EQ(m.items[1].flags, static_cast<UINT>(MF_CHECKED));
}

TEST(MenuLayout, ErrorTable) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A pop-up left open is reported at its opening line with its text, a stray end at its own line,
  // and an id above the allowed range by its number.
  const Case cases[] = {
      {"popup \"File\"\n  item 1 \"A\"\n", "MENU/128.txt:1: pop-up \"File\" has no end"},
      {"end\n", "MENU/128.txt:1: end without a pop-up"},
      {"popup \"File\"\n  itme 1 \"A\"\nend\n", "MENU/128.txt:2: unknown menu line 'itme'"},
      {"popup \"File\"\n  item 1\nend\n", "MENU/128.txt:2: an item needs an id and a text"},
      {"popup \"File\"\n  item 1 \"A\" bold\nend\n", "MENU/128.txt:2: unknown menu flag 'bold'"},
      {"popup File\nend\n", "MENU/128.txt:1: pop-up text must stand in double quotes"},
      {"popup \"File\"\n  separator x\nend\n", "MENU/128.txt:2: text after separator"},
      {"popup \"File\"\n  item 99999 \"A\"\nend\n", "MENU/128.txt:2: command id 99999 out of range"},
  };
  for (const Case& c : cases) {
    brv::MenuLayout m;
    std::string error;
    EXPECT_FALSE(brv::ParseMenuLayout(c.text, "MENU/128.txt", &m, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(AcceleratorLayout, KeysModifiersAndErrors) {
  std::vector<ACCEL> table;
  std::string error;
  // Each line is keys then a command id; modifier and key names match in any case ("shift+f6",
  // "ctrl+9"), and a hex command id is allowed.
  ASSERT_TRUE(brv::ParseAcceleratorLayout("Ctrl+Shift+N 57600\nF6 0xE150\nshift+f6 0xE151\nAlt+Plus 5\nctrl+9 6\n"
                                          "Escape 7\nCtrl+F24 8\n",
                                          "ACCELERATORS/128.txt", &table, &error))
      << error;
  ASSERT_EQ(table.size(), 7u);
  struct Want {
    BYTE fVirt;
    WORD key;
    WORD cmd;
  };
  // Every entry gets FVIRTKEY; F6 is VK_F1 + 5, "Plus" is VK_ADD, a letter or digit is its
  // upper-case character code.
  const Want want[] = {
      {FVIRTKEY | FCONTROL | FSHIFT, 'N', 57600}, {FVIRTKEY, VK_F1 + 5, 0xE150}, {FVIRTKEY | FSHIFT, VK_F1 + 5, 0xE151},
      {FVIRTKEY | FALT, VK_ADD, 5},              {FVIRTKEY | FCONTROL, '9', 6}, {FVIRTKEY, VK_ESCAPE, 7},
      {FVIRTKEY | FCONTROL, VK_F24, 8},
  };
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].fVirt, want[i].fVirt) << i;
    EXPECT_EQ(table[i].key, want[i].key) << i;
    EXPECT_EQ(table[i].cmd, want[i].cmd) << i;
  }
  // AcceleratorKeyText spells modifiers and keys in a fixed case, so the entry read from
  // "shift+f6" prints as "Shift+F6".
  EXPECT_EQ(brv::AcceleratorKeyText(table[0]), "Ctrl+Shift+N");
  EXPECT_EQ(brv::AcceleratorKeyText(table[2]), "Shift+F6");

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"Ctrl+ 5\n", "ACCELERATORS/1.txt:1: unknown key 'Ctrl+'"},
      {"Ctrl+Ctrl+A 5\n", "ACCELERATORS/1.txt:1: unknown key 'Ctrl+Ctrl+A'"},
      {"Hyper+A 5\n", "ACCELERATORS/1.txt:1: unknown key 'Hyper+A'"},
      {"F25 5\n", "ACCELERATORS/1.txt:1: unknown key 'F25'"},
      {"F0 5\n", "ACCELERATORS/1.txt:1: unknown key 'F0'"},
      {"A\n", "ACCELERATORS/1.txt:1: a line is <keys> <command id>"},
      {"A 5 6\n", "ACCELERATORS/1.txt:1: a line is <keys> <command id>"},
      {"A x\n", "ACCELERATORS/1.txt:1: bad command id 'x'"},
      {"A 5\n\nA 6\n", "ACCELERATORS/1.txt:3: key A twice"},
  };
  for (const Case& c : cases) {
    std::vector<ACCEL> t;
    EXPECT_FALSE(brv::ParseAcceleratorLayout(c.text, "ACCELERATORS/1.txt", &t, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

// The resources are parsed once; a refused one logs its message and is missing.
TEST(Layouts, FoundFromTheResourcesAndRefusedOnesLogged) {
  brv::HeadlessBackend backend;
  // SetBackend returns the backend it replaces, which the end of the test puts back.
  brv::Backend* old = brv::SetBackend(&backend);
  brv::SetResourceOverlay("DIALOG", 9001, "dialog 9001 IDD_A \"A\" 10 10 popup\nbuton 1 \"x\" 1 1 1 1\n");
  brv::SetResourceOverlay("DIALOG", 9002, "dialog 9002 IDD_B \"B\" 10 10 popup\n");
  // The parsed layouts are cleared after the overlays are set, so the lookups below parse the
  // overlay text.
  brv::ForgetParsedLayouts();
  EXPECT_EQ(brv::FindDialogLayout(9001), nullptr);
  // Asking twice for the refused layout still logs one message: the outcome of a parse, a refusal
  // included, is kept.
  EXPECT_EQ(brv::FindDialogLayout(9001), nullptr);
  ASSERT_NE(brv::FindDialogLayout(9002), nullptr);
  EXPECT_EQ(brv::FindDialogLayout(9002)->name, "IDD_B");
  // A number with no resource gives nullptr and logs nothing, as the single log entry shows.
  EXPECT_EQ(brv::FindDialogLayout(9003), nullptr);
  auto logs = backend.EventsOf(brv::HeadlessBackend::Event::kLog);
  ASSERT_EQ(logs.size(), 1u);
  // The message names the resource as "DIALOG/9001.txt", made from its type and number.
  EXPECT_EQ(logs[0].text, "DIALOG/9001.txt:2: unknown control kind 'buton'");
  // Overlays and parsed layouts are cleared again so later tests do not see these two dialogs.
  brv::ClearResourceOverlays();
  brv::ForgetParsedLayouts();
  brv::SetBackend(old);
}

}  // namespace
