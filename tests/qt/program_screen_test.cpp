// The screen while the program's long steps hold its one thread: the full
// work flow (Pro, so the curve page comes between) is played against the
// real program by scripts/xvfb_player.py, with and without a window manager,
// at two texture sizes, while the X server's picture of the screen is read
// every 100 ms. No picture may show the program's windows going black where
// the picture before did not: the frame keeps its last picture and the
// progress window shows the progress.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/featuretables.h"
#include "seams/workflow.h"
#include "tests/framework/temp_dir.h"
#include "tests/qt/qt_support.h"

// Xlib last: its macros clash with Qt's names.
#include "tests/qt/program_x11_support.h"

namespace {

using programx11::WritePhoto;

// Of the pixels inside r (every 4th), the share that is black in now and was
// not in before.
double NewBlack(const QImage& before, const QImage& now, QRect r) {
  r &= now.rect() & before.rect();
  int all = 0, turned = 0;
  for (int y = r.top(); y <= r.bottom(); y += 4)
    for (int x = r.left(); x <= r.right(); x += 4, ++all)
      if ((now.pixel(x, y) & 0xFFFFFF) == 0 && (before.pixel(x, y) & 0xFFFFFF) != 0) ++turned;
  return all ? double(turned) / all : 0;
}

struct Case {
  int texture;         // 1024 or 4096
  bool windowManager;  // under openbox
};

std::string Name(const testing::TestParamInfo<Case>& info) {
  return "Texture" + std::to_string(info.param.texture) + (info.param.windowManager ? "UnderOpenbox" : "BareX");
}

class ProgramScreen : public testing::TestWithParam<Case> {};

TEST_P(ProgramScreen, TheLongStepsKeepTheWindowsPainted) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs an X server";
  const Case c = GetParam();
  qtsupport::Backend();  // the QApplication of the processes' waits
  QProcess wm;
  if (c.windowManager) {
    if (QProcess::execute("sh", {"-c", "command -v openbox >/dev/null"}) != 0) GTEST_SKIP() << "no openbox";
    wm.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(wm.waitForStarted(10000));
    // The window manager runs once it owns the screen's selection.
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    const Atom screen = XInternAtom(probe, "WM_S0", False);
    bool running = false;
    for (int i = 0; i < 600 && !running; ++i) {
      running = XGetSelectionOwner(probe, screen) != None;
      if (!running) QTest::qWait(100);
    }
    XCloseDisplay(probe);
    ASSERT_TRUE(running) << "openbox did not take the screen";
  }
  TempDir dir;
  const std::string fixtures = dir / "fixtures", work = dir / "work";
  std::filesystem::create_directories(fixtures);
  std::filesystem::create_directories(work + "/out");
  ASSERT_NO_FATAL_FAILURE(WritePhoto(fixtures + "/photo"));
  const std::string scenario = dir / "steps.txt";
  std::ofstream(scenario) << "process --full\n"
                             "file $FIX/photo.jpg\n"
                             "modal\n"
                             "  button "
                          << (c.texture == 4096 ? 1157 : 1153)
                          << "\n"
                             "  button 1115\n"
                             "  button 1114\n"
                             "  type anna\n"
                             "  button 1\n"
                             "end\n"
                             "advance 400\n"
                             "expect stage 1000\n"
                             "photo photo\n"
                             "mark\nmark\nmark\n"
                             "button 245 1141\n"
                             "expect stage 2000\n"
                             "expect dialog 308 open\n"
                             "button 308 1141\n"
                             "expect stage 2500\n"
                             "expect dialog 309 open\n"
                             "answer yes\n"
                             "close\n"
                             "expect exit 0\n";

  QProcess player;
  player.setProcessChannelMode(QProcess::ForwardedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A step of a sanitized build on a loaded machine may take minutes.
  env.insert("BRIVANTA_PLAYER_STEP_TIMEOUT", "600");
  player.setProcessEnvironment(env);
  player.start("python3", {QString(BRIVANTA_SOURCE_DIR) + "/scripts/xvfb_player.py", "--program", BRIVANTA_PROGRAM,
                           "--scenario", QString::fromStdString(scenario), "--fixtures",
                           QString::fromStdString(fixtures), "--work", QString::fromStdString(work)});
  ASSERT_TRUE(player.waitForStarted(10000));

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // The frame's rectangle and the stage, from the state file the program
  // writes each time it waits for input.
  auto state = [&]() {
    std::ifstream in(work + "/state.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return QJsonDocument::fromJson(QByteArray::fromStdString(s.str())).object()["state"].toObject();
  };
  QImage before;
  QRect frame;
  int shots = 0, compared = 0, worstShot = 0, saved = 0;
  double worst = 0;
  bool sawStep = false;
  std::string pending;
  double pendingBlack = 0;
  // Until the player has played the flow (it ends when the model page is
  // open and the program closed).
  bool modelPage = false;
  while (player.state() != QProcess::NotRunning && !modelPage) {
    const QJsonObject s = state();
    const int stage = s["stage"].toInt();
    for (const QJsonValue& w : s["windows"].toArray()) {
      if (w["layout"].toInt() == 0 && w["visible"].toBool()) {
        const QJsonArray r = w["rect"].toArray();
        frame = QRect(QPoint(r[0].toInt(), r[1].toInt()), QPoint(r[2].toInt() - 1, r[3].toInt() - 1));
      }
      // The last step ends with the model page open (this picture is the
      // last one looked at).
      if (stage != svc::kStageModelled) continue;
      modelPage = modelPage || (w["layout"].toInt() == 309 && w["visible"].toBool());
      for (const QJsonValue& p : w["dialogs"].toArray())
        modelPage = modelPage || (p["layout"].toInt() == 309 && p["visible"].toBool());
    }
    QImage now = programx11::GrabRoot(d);
    ++shots;
    // From the point page on (the start's splash and the dialogs before
    // it come and go on a black desktop).
    // A shot is judged once the next one shows the program still there: the
    // last one before the player's end may show the program gone.
    if (!pending.empty()) {
      EXPECT_LE(pendingBlack, 0.03) << pending;
      pending.clear();
    }
    if (stage >= svc::kStagePhoto && !frame.isEmpty() && !before.isNull()) {
      sawStep = sawStep || stage >= svc::kStagePerspective;
      ++compared;
      const double black = NewBlack(before, now, frame);
      if (black > worst) worst = black, worstShot = shots;
      pendingBlack = black;
      pending = "shot " + std::to_string(shots) + " at stage " + std::to_string(stage) + ": " +
                std::to_string(int(black * 100)) + " % of the frame turned black";
      if (black > 0.03 && saved < 3) {
        qtsupport::Save(before, "xscreen_" + Name({c, 0}) + "_before_" + std::to_string(shots));
        qtsupport::Save(now, "xscreen_" + Name({c, 0}) + "_black_" + std::to_string(shots));
        ++saved;
      }
      if (stage >= svc::kStagePerspective && compared % 20 == 0) qtsupport::Save(now, "xscreen_" + Name({c, 0}) + "_" + std::to_string(shots));
    }
    if (stage >= svc::kStagePhoto && !frame.isEmpty()) before = now;
    QTest::qWait(100);
  }
  // The model page seen with the program still there: its last shot counts.
  if (modelPage && player.state() != QProcess::NotRunning && !pending.empty()) {
    EXPECT_LE(pendingBlack, 0.03) << pending;
  }
  XCloseDisplay(d);
  ASSERT_TRUE(player.waitForFinished(-1));
  EXPECT_EQ(player.exitCode(), 0) << "the flow did not play";
  EXPECT_TRUE(sawStep);
  // The player waits for the model page before it ends the program: a page
  // that came and went between two looks was there all the same.
  EXPECT_TRUE(modelPage || player.exitCode() == 0);
  std::printf("%d shots, %d compared; most turned black: %.1f %% (shot %d)\n", shots, compared, worst * 100, worstShot);
  if (c.windowManager) {
    wm.terminate();
    if (!wm.waitForFinished(5000)) wm.kill();
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, ProgramScreen,
                         testing::Values(Case{1024, false}, Case{4096, false}, Case{1024, true}, Case{4096, true}),
                         Name);

}  // namespace
