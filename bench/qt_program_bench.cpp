// The program itself on the platform it runs on (offscreen, or xcb under
// xvfb-run), each time split into its stages: the start in the
// picture-editor mode with a 1024 x 768 photo on the clipboard (splash on
// the screen, frame on the screen before the start-up's 3 s pause, and from
// the end of the pause to the photo presented), then the full work flow's
// step from the point page's Next to the textured head on the screen, then
// the 3D view and the overlay view (merged photo) alone at a 1024 x 768
// client with template 122 fitted and textured: from the redraw to the
// pixels presented; the blit alone. Run with LIBGL_ALWAYS_SOFTWARE=1 (and LP_NUM_THREADS=0 for
// one core). Goals: splash under
// 0.5 s, frame under 1.5 s, pause to photo under 1.0 s; 3D view median
// under 33 ms, 95th percentile under 50 ms; overlay median under 45 ms;
// blit under 3 ms; the full work flow's step from the point page's Next
// to the textured head on the screen under 300 ms.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/faceapp.h"
#include "document/facedoc.h"
#include "app/mainframe.h"
#include "dialogs/dlgfeatures2.h"
#include "dialogs/dlgfeatures3.h"
#include "dialogs/dlglasersize.h"
#include "document/tempfolders.h"
#include "bench/bench_fixtures.h"
#include "fitting/camera_search.h"
#include "fitting/headtophoto.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "fitting/projection.h"
#include "fitting/texture.h"
#include "framework/window_state.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "picture/clipboard_bmp_platform.h"
#include "qtbackend/qt_backend.h"
#include "seams/workflow.h"
#include "views/faceview.h"
#include "views/viewedit2d3d.h"
#include "views/viewedit3d.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// When the splash and the frame were first shown.
class Shows : public QObject {
 public:
  Clock::time_point splash{}, frame{};
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show) {
      auto* w = qobject_cast<QWidget*>(o);
      if (w && w->isWindow()) {
        if (w->windowTitle() == "About Brivanta" && splash == Clock::time_point{}) splash = Clock::now();
        if (w->windowTitle().endsWith("- Brivanta") && frame == Clock::time_point{}) frame = Clock::now();
      }
    }
    return false;
  }
};

// The backend with the start's pause split: what was shown is drawn and on
// the screen first (timed), then the rest of the pause.
class TimedBackend : public brv::QtBackend {
 public:
  using QtBackend::QtBackend;
  Clock::time_point drawn{};
  void Sleep(DWORD milliseconds) override {
    auto start = Clock::now();
    brv::PaintAllNow();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    drawn = Clock::now();
    DWORD spent = DWORD(Ms(drawn - start));
    QtBackend::Sleep(milliseconds > spent ? milliseconds - spent : 0);
  }
};

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %7.1f ms  p95 %7.1f ms  (%zu frames)\n", what, ms[ms.size() / 2],
              ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.size());
}


// What the process has used so far: page faults, and processor time of all
// its threads and of the calling one (a step's time beyond its processor
// time was spent waiting, for the X server under xcb).
struct Usage {
  long pageFaults = 0;
  double processMs = 0, threadMs = 0;
  static double Ms(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  }
  static Usage Now() {
    rusage process{}, thread{};
    getrusage(RUSAGE_SELF, &process);
    getrusage(RUSAGE_THREAD, &thread);
    return {process.ru_minflt, Ms(process), Ms(thread)};
  }
  Usage operator-(const Usage& o) const {
    return {pageFaults - o.pageFaults, processMs - o.processMs, threadMs - o.threadMs};
  }
};

struct StepTimes {
  Clock::time_point start{}, camera{}, end{};
  Usage used;  // in the step
};

// The point page's Next to the textured head on the screen, in a function of
// its own so that a profiler can count it alone. In the Easy flow the camera
// step posts the model step itself (one wait for the user); its end is when
// the stage is first seen at 2000 between the two. In the Pro flow it ends on
// the curves page, whose Next is pressed at once.
[[gnu::noinline]] StepTimes PointNextToTexturedHead(TimedBackend& backend, CMainFrame* frame, CFaceDoc* doc,
                                                    CWnd* page) {
  StepTimes t;
  const Usage before = Usage::Now();
  t.start = Clock::now();
  page->SendMessage(WM_COMMAND, 1141, 0);
  while ((doc->stage != svc::kStageModelled || !frame->modelDialog || !frame->modelDialog->m_hWnd) &&
         Ms(Clock::now() - t.start) < 60000) {
    if (t.camera == Clock::time_point{} && doc->stage == svc::kStagePerspective) {
      CWnd* curves = frame->curveDialog;
      if (!svc::app().state().proMode) {
        t.camera = Clock::now();
      } else if (curves && curves->m_hWnd && curves->IsWindowVisible()) {
        t.camera = Clock::now();
        curves->SendMessage(WM_COMMAND, 1141, 0);
        continue;
      }
    }
    backend.Pump(1);
  }
  brv::PaintAllNow();
  backend.Present(frame->m_hWnd, RECT{0, 0, 1280, 1024}, true);
  t.end = Clock::now();
  t.used = Usage::Now() - before;
  return t;
}
}  // namespace

int main(int argc, char** argv) {
  // Line by line: what a run that is stopped printed is kept.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string root =
      benchfix::OwnFolder((std::filesystem::temp_directory_path() / "brvqtbench-XXXXXX").string());
  files::ResetTempFolder();
  auto t0 = Clock::now();
  TimedBackend backend(argc, argv);
  brv::SetBackend(&backend);
  brv::InstallBmpPlatform();
  const std::string platform = QGuiApplication::platformName().toStdString();
  QImage photo(1024, 768, QImage::Format_RGB32);
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) photo.setPixel(x, y, qRgb(x / 4, y / 3, 0x80));
  QGuiApplication::clipboard()->setImage(photo);
  backend.Pump(100);

  Shows shows;
  qApp->installEventFilter(&shows);
  auto app = std::make_unique<CFaceApp>();
  app->SetWindowsCommandLine({"brivanta"});
  auto start = Clock::now();
  try {
    app->InitInstance();
  } catch (const brv::ProgramExit&) {
  }
  auto paused = Clock::now();
  CMainFrame* frame = app->Frame();
  CFaceDoc* doc = actdoc;
  // The first tick loads the clipboard photo; it is presented at the end.
  while (doc->stage != svc::kStagePhoto && Ms(Clock::now() - paused) < 10000) backend.Pump(20);
  CFaceView* marks = doc->GetViewOrig2D<CFaceView>();
  marks->UpdateWindow();
  backend.Present(frame->m_hWnd, RECT{0, 0, 1, 1}, true);
  auto presented = Clock::now();
  std::printf("%s: QApplication %.1f ms\n", platform.c_str(), Ms(start - t0));
  std::printf("%s: start to splash on the screen   %.1f ms (goal 500)\n", platform.c_str(), Ms(shows.splash - start));
  std::printf("%s: start to frame on the screen    %.1f ms, drawn %.1f ms (goal 1500)\n", platform.c_str(),
              Ms(shows.frame - start), Ms(backend.drawn - start));
  std::printf("%s: end of the pause to the photo   %.1f ms (goal 1000)\n", platform.c_str(), Ms(presented - paused));

  // The step the user waits for in the full work flow: from the point
  // page's Next (a 1024 x 768 photo marked on template 122, texture 1024)
  // to the textured head of the model step on the screen, as the program
  // runs it (camera step, automatic lines, fit, texture, views, model page).
  // First after the start, as for a user: the process has not drawn a
  // textured head yet (GL's first textured draw is part of the wait).
  {
    svc::app().state().pictureEditor = 0;
    // Easy, the start page's default: no curves page between the two steps.
    svc::app().state().proMode = 0;
    doc->FreeMemoryForNewFAC();
    doc->templateId = 122;
    // The template the points are marked on, as choosing the photo loads it.
    doc->LoadTHEResource(122, true);
    doc->textureSize = 1024;
    CWinBmp coded = benchfix::CodedPhoto(1024, 768);
    doc->kernel2D->photo = coded;
    doc->kernel2D->InitPicture();
    doc->stage = svc::kStagePhoto;
    frame->OnPhotoMode();
    backend.Pump(200);
    // While the page waits for the marks the program's loop has idle time,
    // which this pump does not give it.
    benchfix::IdleSpell(*app);
    head2& photoMarks = *doc->kernel2D->head;
    benchfix::MarkSeenByKnownCamera(*doc->kernel3D->head, photoMarks, doc->kernel2D->photo.GetWidth(),
                                    doc->kernel2D->photo.GetHeight());
    CString code;
    double weight = 0;
    for (int row = 0; GetFeaturePointInfo(row, &code, nullptr, &weight); ++row)
      if (Index<featurepoint2> q = photoMarks.photoPoints.get(code); q != -1) photoMarks.photoPoints[q].weight = weight;
    CWnd* page = frame->pointDialog;
    if (page && page->m_hWnd) {
      const StepTimes t = PointNextToTexturedHead(backend, frame, doc, page);
      const bool reached = doc->stage == svc::kStageModelled && doc->kernel3D->head && doc->kernel3D->head->texture;
      if (reached) {
        std::printf("%s: point page's Next to the textured head on the screen   %.1f ms (goal 300)\n",
                    platform.c_str(), Ms(t.end - t.start));
        std::printf("%s:   page faults in the step %ld\n", platform.c_str(), t.used.pageFaults);
        std::printf("%s:   processor time in the step %.1f ms, of the program's thread %.1f ms\n", platform.c_str(),
                    t.used.processMs, t.used.threadMs);
        if (getenv("BRV_BENCH_NEXT_ONLY"))
          std::printf("%s:   monotonic %.6f to %.6f\n", platform.c_str(),
                      std::chrono::duration<double>(t.start.time_since_epoch()).count(),
                      std::chrono::duration<double>(t.end.time_since_epoch()).count());
        if (t.camera != Clock::time_point{})
          std::printf("%s:   of which the camera step %.1f ms\n", platform.c_str(), Ms(t.camera - t.start));
      } else {
        std::printf("%s: the point page's Next did not reach the textured head (stage %d)\n", platform.c_str(),
                    int(doc->stage));
      }
    } else {
      std::printf("%s: no point page\n", platform.c_str());
    }
  }
  // For a profile of the step alone.
  if (getenv("BRV_BENCH_NEXT_ONLY")) return 0;

  // Template 122 fitted to the photo through marks seen by a known camera
  // and textured (1024, reduced to 512 on upload); each GL view alone at
  // 1024 x 768: the 3D view, and the overlay with the merged photo.
  doc->templateId = 122;
  doc->LoadTHEResource(122, true);
  {
    benchfix::FitAndTexture(*doc, 1024, 768);
    head3& head = *doc->kernel3D->head;
    std::printf("%s: head of %d triangles, textured: %s\n", platform.c_str(), head.triangles.count(),
                head.texture ? "yes" : "no");
  }
  auto* v3 = doc->GetViewEdit3D<CViewEdit3D>();
  auto* overlay = doc->GetViewEdit2D3D<CViewEdit2D3D>();
  v3->InitializeModelForOpenGL();
  overlay->InitializeModelForOpenGL();
  v3->defaultEyeDistance = 400;
  for (CFaceView* v : {static_cast<CFaceView*>(v3), static_cast<CFaceView*>(overlay)}) {
    benchfix::Alone(*frame, v, 1024, 768);
    if (v == v3) v3->FitInView();
    if (v == overlay) {
      // The head over the photo as the refinement's pose shows it, merged.
      doc->stage = svc::kStagePhoto;
      frame->refining = 1;
      overlay->featureDisplay = true;
      overlay->SetMerged(true);
    }
    backend.Pump(200);
    CRect c;
    v->GetClientRect(&c);
    std::vector<double> ms;
    for (int i = 0; i < 40; ++i) {
      auto a = Clock::now();
      if (v == v3)
        v3->DrawScene();
      else
        overlay->DrawScene();
      // What was drawn is on the screen when this returns.
      backend.Present(frame->m_hWnd, RECT{0, 0, 1024 + 11, 768 + 11}, true);
      ms.push_back(Ms(Clock::now() - a));
    }
    if (v == overlay) {
      overlay->SetMerged(false);
      frame->refining = 0;
      doc->stage = svc::kStageModelled;
    }
    std::string what = platform + ": " + (v == v3 ? "3D view" : "overlay view, merged") + " " +
                       std::to_string(c.Width()) + "x" + std::to_string(c.Height());
    Report(what.c_str(), ms);
  }

  // The blit of the whole frame's client to the screen alone.
  {
    std::vector<double> ms;
    RECT all{0, 0, 1024, 768};
    for (int i = 0; i < 40; ++i) {
      auto a = Clock::now();
      backend.Present(frame->m_hWnd, all, true);
      ms.push_back(Ms(Clock::now() - a));
    }
    Report((platform + ": blit of 1024x768 to the screen").c_str(), ms);
  }
  qApp->removeEventFilter(&shows);
  frame->DestroyWindow();
  app->ExitInstance();
  app.reset();
  brv::ResetWindowing();
  brv::SetBackend(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
