// The clipboard outlives the program: with a clipboard manager running (a
// test double that speaks the ICCCM's SAVE_TARGETS, and xfce4-clipman), the
// picture the picture-editor flow's "Photoshop" puts on the clipboard is
// handed to the manager when the program ends, and another client still
// reads it then. The flow is played by scripts/xvfb_player.py against the
// real program.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/featuretables.h"
#include "tests/framework/temp_dir.h"
#include "tests/qt/qt_support.h"

// Xlib last: its macros clash with Qt's names.
#include "tests/qt/program_x11_support.h"

namespace {

using programx11::WritePhoto;

// The clipboard managers the hand-over is played with: the test double, and
// Debian's xfce4-clipman, which owns CLIPBOARD_MANAGER and keeps pictures.
enum class Manager { kDouble, kXfce4Clipman };

std::string ManagerName(const testing::TestParamInfo<Manager>& info) {
  return info.param == Manager::kDouble ? "TestDouble" : "Xfce4Clipman";
}

// Whether a client owns the selection.
bool Owned(const char* selection) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, selection, False)) != None;
  XCloseDisplay(d);
  return owned;
}

class ProgramHandOver : public testing::TestWithParam<Manager> {};

TEST_P(ProgramHandOver, ThePictureStaysWithTheClipboardManager) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs an X server";
  const Manager kind = GetParam();
  if (kind == Manager::kXfce4Clipman && QProcess::execute("sh", {"-c", "command -v xfce4-clipman >/dev/null"}) != 0)
    GTEST_SKIP() << "no xfce4-clipman";
  qtsupport::Backend();  // the QApplication of the processes' waits
  TempDir dir;
  const std::string fixtures = dir / "fixtures", work = dir / "work";
  std::filesystem::create_directories(fixtures);
  std::filesystem::create_directories(work + "/out");
  ASSERT_NO_FATAL_FAILURE(WritePhoto(fixtures + "/photo"));
  // The picture editor: a script that does nothing.
  std::ofstream(work + "/out/editor.sh") << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(work + "/out/editor.sh", std::filesystem::perms::owner_all);
  const std::string scenario = dir / "handover.txt";
  std::ofstream(scenario) << "process\n"
                             "clipboard photo\n"
                             "setting Settings PictureEditor $OUT/editor.sh\n"
                             "advance 400\n"
                             "expect stage 1000\n"
                             "photo photo\n"
                             "mark\nmark\nmark\n"
                             "button 328 1141\n"
                             "expect dialog 329 open\n"
                             "button 329 1141\n"
                             "expect exit 0\n";

  QProcess manager;
  std::string said;
  if (kind == Manager::kDouble) {
    manager.start(BRIVANTA_CLIPBOARD_MANAGER, {});
    ASSERT_TRUE(manager.waitForStarted(10000));
    while (said.find("ready\n") == std::string::npos && manager.waitForReadyRead(20000))
      said += manager.readAllStandardOutput().toStdString();
    ASSERT_NE(said.find("ready\n"), std::string::npos) << "the manager did not start";
  } else {
    // Its settings and history in the test's folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir / "manager_config"));
    env.insert("XDG_CACHE_HOME", QString::fromStdString(dir / "manager_cache"));
    env.insert("NO_AT_BRIDGE", "1");
    manager.setProcessEnvironment(env);
    manager.setProcessChannelMode(QProcess::MergedChannels);
    // Without a session bus it runs on its default settings.
    manager.start("xfce4-clipman", {});
    ASSERT_TRUE(manager.waitForStarted(10000));
    for (int i = 0; i < 600 && !Owned("CLIPBOARD_MANAGER"); ++i) QTest::qWait(100);
    ASSERT_TRUE(Owned("CLIPBOARD_MANAGER")) << "xfce4-clipman did not take CLIPBOARD_MANAGER";
  }

  QProcess player;
  // The program's own messages come through the player: read below.
  player.setProcessChannelMode(QProcess::MergedChannels);
  // Each step waits for its state; on a loaded machine the fit after the
  // points may take minutes.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("BRIVANTA_PLAYER_STEP_TIMEOUT", "240");
  player.setProcessEnvironment(env);
  player.start("python3", {QString(BRIVANTA_SOURCE_DIR) + "/scripts/xvfb_player.py", "--program", BRIVANTA_PROGRAM,
                           "--scenario", QString::fromStdString(scenario), "--fixtures",
                           QString::fromStdString(fixtures), "--work", QString::fromStdString(work)});
  ASSERT_TRUE(player.waitForStarted(10000));
  // The flow takes its time on a loaded machine; the player's own steps wait
  // for states.
  ASSERT_TRUE(player.waitForFinished(-1));
  const std::string told = player.readAll().toStdString();
  std::fputs(told.c_str(), stderr);
  EXPECT_EQ(player.exitCode(), 0) << "the flow did not play";
  // The test double answers the hand-over (Qt, which makes it while it is
  // torn down, says so when no answer came). xfce4-clipman leaves pictures
  // to its history, which takes them while the program runs and puts the
  // last one back when the clipboard's owner is gone: it does not answer.
  if (kind == Manager::kDouble) {
    EXPECT_EQ(told.find("Unable to receive an event from the clipboard manager"), std::string::npos);
  }

  // The program is gone: the picture comes from the manager.
  if (kind == Manager::kDouble) {
    said += manager.readAllStandardOutput().toStdString();
    while (said.find("saved ") == std::string::npos && manager.waitForReadyRead(30000))
      said += manager.readAllStandardOutput().toStdString();
    EXPECT_NE(said.find("saved image/png "), std::string::npos) << "no hand-over: " << said;
  }
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
  ASSERT_TRUE(xclip.waitForFinished(120000));
  QImage back;
  ASSERT_TRUE(back.loadFromData(xclip.readAllStandardOutput(), "PNG"))
      << "xclip read no picture" << (kind == Manager::kDouble ? "" : ": " + manager.readAll().toStdString());
  QImage exchange(QString::fromStdString(work + "/tmp/fmtmp/exchange.bmp"));
  ASSERT_FALSE(exchange.isNull()) << "no exchange.bmp";
  back = back.convertToFormat(QImage::Format_RGB32);
  exchange = exchange.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(back.size(), exchange.size());
  int differ = 0;
  for (int y = 0; y < back.height(); ++y)
    for (int x = 0; x < back.width(); ++x)
      if (back.pixel(x, y) != exchange.pixel(x, y)) ++differ;
  EXPECT_EQ(differ, 0);

  manager.terminate();
  if (!manager.waitForFinished(5000)) manager.kill();
  // The clipboard goes back to nobody for the next test.
  QProcess::execute("xclip", {"-selection", "clipboard", "-l", "1", "-i", "/dev/null"});
}

INSTANTIATE_TEST_SUITE_P(Managers, ProgramHandOver, testing::Values(Manager::kDouble, Manager::kXfce4Clipman),
                         ManagerName);

}  // namespace
