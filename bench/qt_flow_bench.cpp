// The real program's work flow on the real portrait, in its own process
// over the Qt backend (run it under xvfb-run with QT_QPA_PLATFORM=xcb): the
// program's own loop (CFaceApp::Run with its idle time), its windows and GL
// views. A scripted user acts each time the program waits for input (the
// backend's idle hook), so every time below ends when the program would take
// the next input: the photo chosen in the photo dialog, the start page
// (texture size, Easy) and its Next, the marks set on the point page and
// its Next, two steps of the age slider by the keyboard, then (at 4096) the
// head exported, the project saved and opened again.
//
//   qt_flow_bench --texture=4096|1024 --portrait=PNG [--marks=TXT]
//                 [--benchmark_out=JSON]
//
// The JSON file has the form of Google Benchmark's (one benchmark
// "RealFlow/<texture>", its figures as counters), for scripts/perf_table.py.
// Beside the peak (VmHWM) the resident memory (VmRSS) and malloc's share of
// it at the model page and after the age steps: pictures of the framework's
// pixel store are mapped apart, so a heap profiler does not see them.
// BRV_BENCH_SMAPS=FILE keeps /proc/self/smaps at the model page;
// BRV_BENCH_TRACE=1 says each step as it is taken (standard error).
// BRV_BENCH_CALLGRIND=1, under valgrind --tool=callgrind
// --collect-atstart=no, counts only the start page's Next up to the point
// page's first idle call.
// Goals (texture 4096 / 1024): the whole flow's peak memory with the age
// slider moved under 450 MB (VmHWM); an age step, key to its last frame,
// under 100 / 40 ms; the first input on the model page after the step under
// 100 / 30 ms; the point page's Next to the model page usable under 0.6 /
// 0.25 s; the start page's Next under 0.15 s; Export at 4096 under 0.3 s;
// the saved project opened to usable (its idle age map included) under 0.5 s.
// The first input on the model page is first_key_ms: a real key pressed at
// the first idle call there, from the X server's having it to the loop's
// taking it; first_input_ms is the whole idle work after the step, which
// input need not wait for as the loop takes input between idle slices.
// A page is usable when it takes that key: point_next_usable_ms and
// start_next_usable_ms run from the Next to the key's being taken on the
// next page (xdotool's own time left out); point_next_ms and start_next_ms
// run on to the end of the idle work after the step.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <malloc.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/faceapp.h"
#include "app/mainframe.h"
#include "bench/bench_fixtures.h"
#include "bench/proc_status.h"
#include "dialogs/dlgfeatures2.h"
#include "dialogs/dlglasersize.h"
#include "document/facedoc.h"
#include "document/ids.h"
#include "document/tempfolders.h"
#include "fitting/kernel2d.h"
#include "tests/driver/test_driver.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "picture/clipboard_bmp_platform.h"
#include "qtbackend/qt_backend.h"
#include "tests/qt/dialog_scripts.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A real key (Shift, through the X server, by xdotool) pressed at the first
// idle call once when() holds: the page is shown and painted then, and the
// key's wait for the loop says whether the page takes input. The idle spell
// the key came in begins at idleStart; xdotool's own time (costMs) is not
// the program's.
struct RealKey {
  std::function<bool()> when;
  Clock::time_point idleStart{}, sent{};
  double waitMs = -1, costMs = 0;
  bool pending() const { return sent != Clock::time_point{} && waitMs < 0; }
  // The key's wait is over (or no key could be sent).
  bool settled() const { return sent == Clock::time_point{} || waitMs >= 0; }
  // From t0 to the loop's taking the key: the page usable.
  double UsableMs(Clock::time_point t0) const { return Ms(idleStart - t0) + waitMs; }
};

// The program's application with its idle calls timed: the first call of an
// idle spell is when every message and paint of a step was handled.
class TimedApp : public CFaceApp {
 public:
  Clock::time_point idleStart{};
  double longestIdleCall = 0;
  // On the point page after the start page's Next, and on the model page
  // after the point page's Next.
  RealKey pointKey, modelKey;
  BOOL OnIdle(LONG count) override {
    for (RealKey* key : {&pointKey, &modelKey})
      if (count == 0 && key->when && key->when()) {
        key->when = nullptr;
        if (key == &pointKey && std::getenv("BRV_BENCH_CALLGRIND")) CALLGRIND_TOGGLE_COLLECT;
        key->idleStart = Clock::now();
        if (QProcess::execute("xdotool", {"key", "shift"}) == 0) {
          key->sent = Clock::now();
          key->costMs = Ms(key->sent - key->idleStart);
        }
      }
    const Clock::time_point t = Clock::now();
    if (count == 0) idleStart = t;
    const BOOL more = CFaceApp::OnIdle(count);
    longestIdleCall = std::max(longestIdleCall, Ms(Clock::now() - t));
    return more;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_SHIFT)
      for (RealKey* key : {&pointKey, &modelKey})
        if (key->pending()) {
          key->waitMs = Ms(Clock::now() - key->sent);
          break;
        }
    return CFaceApp::PreTranslateMessage(msg);
  }
};

// One thing the user does once the program shows what it needs.
struct Step {
  std::string name;
  std::function<bool()> ready;
  std::function<void()> act;
};

bool Visible(CWnd* w) { return w && w->m_hWnd && w->IsWindowVisible(); }

QWidget* Control(brv::QtBackend& backend, HWND page, int id) {
  HWND h = page ? brv::HeadlessDriver::FindControl(page, id) : nullptr;
  return h ? backend.ControlWidget(h) : nullptr;
}

void Click(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->click();
}

// A key pressed and let go on a control, as the window system delivers it.
void Key(QWidget* w, int key) {
  if (!w) return;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier), release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// A file dialog answered with path (and the type of that number, -1: as
// offered); *at is when its answer was given.
std::function<void(QWidget*)> Answer(const std::string& path, int type, Clock::time_point* at) {
  return [path, type, at](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (!dialog) {
      widget->close();
      return;
    }
    if (type >= 0)
      if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"); types && type < types->count())
        if (types->currentIndex() != type) {
          types->setCurrentIndex(type);
          types->activated(type);
        }
    dialog->selectFile(QString::fromStdString(path));
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (name) name->setText(QString::fromStdString(path));
    if (at) *at = Clock::now();
    // Return in the name field, as a user ends the dialog.
    Key(name ? static_cast<QWidget*>(name) : dialog, Qt::Key_Return);
  };
}

// Marks by hand on the portrait ("name x y" lines in its pixels), scaled to
// the working photo, each with its table weight.
bool SetMarks(CFaceDoc& doc, const std::string& path, double sx, double sy) {
  std::ifstream in(path);
  std::string line;
  head2& marks = *doc.kernel2D->head;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name;
    double x = 0, y = 0;
    if (!(s >> name >> x >> y)) return false;
    const Index<featurepoint2> q = marks.photoPoints.add_ifnew(CString(name.c_str()));
    marks.photoPoints[q].position = vector2<double>(x * sx, y * sy);
    ++n;
  }
  CString code;
  double weight = 0;
  for (int row = 0; GetFeaturePointInfo(row, &code, nullptr, &weight); ++row)
    if (Index<featurepoint2> q = marks.photoPoints.get(code); q != -1) marks.photoPoints[q].weight = weight;
  return n > 0;
}

// What malloc holds for the program (in use) and from the system.
void Heap(std::map<std::string, double>& figures, const std::string& when) {
  const struct mallinfo2 m = mallinfo2();
  figures["heap_in_use_" + when + "_mb"] = double(m.uordblks + m.hblkhd) / (1 << 20);
  figures["heap_from_system_" + when + "_mb"] = double(m.arena + m.hblkhd) / (1 << 20);
}

std::string Arg(int argc, char** argv, const char* key, const std::string& otherwise = "") {
  const size_t n = std::strlen(key);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], key, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  return otherwise;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int texture = std::atoi(Arg(argc, argv, "--texture", "4096").c_str());
  std::string portrait = Arg(argc, argv, "--portrait");
  const std::string marksPath =
      Arg(argc, argv, "--marks", std::string(BRIVANTA_SOURCE_DIR) + "/bench/data/astronaut_marks.txt");
  const std::string out = Arg(argc, argv, "--benchmark_out");
  if ((texture != 4096 && texture != 1024) || portrait.empty() || !std::filesystem::exists(portrait)) {
    std::fprintf(stderr, "usage: %s --texture=4096|1024 --portrait=PNG [--marks=TXT] [--benchmark_out=JSON]\n",
                 argv[0]);
    return 2;
  }
  portrait = std::filesystem::absolute(portrait).string();
  const std::string root =
      benchfix::OwnFolder((std::filesystem::temp_directory_path() / "brvflowbench-XXXXXX").string());
  if (root.empty()) return 1;
  files::ResetTempFolder();
  brv::QtBackend backend(argc, argv);
  brv::SetBackend(&backend);
  // The file dialogs' answers.
  qtsupport::DialogScripts scripts;
  backend.SetModalHook(&scripts);
  brv::InstallBmpPlatform();
  const std::string platform = QGuiApplication::platformName().toStdString();
  QGuiApplication::clipboard()->clear();
  backend.Pump(50);

  auto app = std::make_unique<TimedApp>();
  app->pictureEditorMode = 0;
  app->SetWindowsCommandLine({"brivanta"});
  std::map<std::string, double> figures;
  std::vector<std::string> failures;
  Clock::time_point t0{}, answered{};
  const Clock::time_point begin = Clock::now();
  CFaceDoc* doc = nullptr;
  CMainFrame* frame = nullptr;
  auto page = [&](UINT layout) { return brv::HeadlessDriver::FindDialog(int(layout)); };
  auto shown = [&](UINT layout) {
    HWND h = page(layout);
    return h && ::IsWindowVisible(h);
  };
  const std::string project = root + "/portrait.fac", exported = root + "/portrait.obj";
  int ageBefore = 0;

  std::vector<Step> steps;
  // The start page: texture size, Easy, a name; then its Next.
  steps.push_back({"start page", [&] { return shown(IDD_CROP); },
                   [&] {
                     HWND p = page(IDD_CROP);
                     Click(Control(backend, p, texture == 4096 ? 1157 : 1153));
                     auto* pro = qobject_cast<QAbstractButton*>(Control(backend, p, 1115));
                     if (pro && pro->isVisible() && pro->isChecked()) pro->click();
                     if (auto* name = qobject_cast<QLineEdit*>(Control(backend, p, 1114))) name->setText("portrait");
                     app->pointKey.when = [&] {
                       return actdoc && actdoc->stage == 1000 && app->Frame() && Visible(app->Frame()->pointDialog);
                     };
                     if (std::getenv("BRV_BENCH_CALLGRIND")) CALLGRIND_TOGGLE_COLLECT;
                     t0 = Clock::now();
                     Click(Control(backend, p, IDOK));
                   }});
  // The point page: the marks, then its Next.
  steps.push_back({"point page",
                   [&] {
                     doc = actdoc;
                     frame = app->Frame();
                     return !shown(IDD_CROP) && doc && doc->stage == 1000 && frame && Visible(frame->pointDialog) &&
                            app->pointKey.settled();
                   },
                   [&] {
                     figures["start_next_ms"] = Ms(Clock::now() - t0);
                     if (app->pointKey.waitMs >= 0) {
                       figures["start_next_usable_ms"] = app->pointKey.UsableMs(t0);
                       figures["point_key_ms"] = app->pointKey.waitMs;
                     }
                     const CWinBmp& photo = doc->kernel2D->photo;
                     if (!SetMarks(*doc, marksPath, photo.GetWidth() / 512.0, photo.GetHeight() / 512.0))
                       failures.push_back("the marks cannot be read: " + marksPath);
                     app->longestIdleCall = 0;
                     app->modelKey.when = [&] { return doc->stage == 2500 && Visible(frame->modelDialog); };
                     figures["peak_before_next_mb"] = benchfix::StatusMb("VmHWM");
                     t0 = Clock::now();
                     Click(Control(backend, frame->pointDialog->m_hWnd, 1141));
                   }});
  // The model page: two steps of the age slider by the keyboard.
  for (int k = 1; k <= 2; ++k) {
    steps.push_back({"age step " + std::to_string(k),
                     [&, k] {
                       if (doc->stage != 2500 || !Visible(frame->modelDialog)) return false;
                       // The key pressed on the page is taken before the user goes on.
                       if (k == 1) return app->modelKey.settled();
                       return doc->ageSlider != ageBefore;
                     },
                     [&, k] {
                       const Clock::time_point now = Clock::now();
                       if (k == 1) {
                         figures["point_next_ms"] = Ms(now - t0);
                         if (app->modelKey.waitMs >= 0) figures["point_next_usable_ms"] = app->modelKey.UsableMs(t0);
                         // The idle work after the step: from its first idle call (the
                         // step's messages and paints done) to the program's wait.
                         if (app->modelKey.sent != Clock::time_point{})
                           figures["first_input_ms"] = Ms(now - app->modelKey.idleStart) - app->modelKey.costMs;
                         else
                           figures["first_input_ms"] = Ms(now - app->idleStart);
                         figures["idle_longest_call_ms"] = app->longestIdleCall;
                         figures["peak_at_model_page_mb"] = benchfix::StatusMb("VmHWM");
                         figures["rss_at_model_page_mb"] = benchfix::StatusMb("VmRSS");
                         Heap(figures, "model_page");
                         if (const char* smaps = std::getenv("BRV_BENCH_SMAPS"))
                           std::ofstream(smaps) << std::ifstream("/proc/self/smaps").rdbuf();
                       } else {
                         figures["age_step1_ms"] = Ms(app->idleStart - t0);
                         figures["age_step1_usable_ms"] = Ms(now - t0);
                       }
                       ageBefore = doc->ageSlider;
                       t0 = Clock::now();
                       Key(Control(backend, frame->modelDialog->m_hWnd, 1087), Qt::Key_Right);
                     }});
  }
  steps.push_back({"after the age steps", [&] { return doc->ageSlider != ageBefore; },
                   [&] {
                     figures["age_step2_ms"] = Ms(app->idleStart - t0);
                     figures["age_step2_usable_ms"] = Ms(Clock::now() - t0);
                     figures["age"] = doc->ageSlider;
                     figures["peak_rss_mb"] = benchfix::StatusMb("VmHWM");
                     figures["rss_after_age_mb"] = benchfix::StatusMb("VmRSS");
                     Heap(figures, "after_age");
                     if (texture != 4096) return;
                     // Head export, its OBJ type, at the name given.
                     scripts.Add(Answer(exported, 1, &answered));
                     frame->PostMessage(WM_COMMAND, 32792, 0);
                   }});
  if (texture == 4096) {
    steps.push_back({"exported", [&] { return answered != Clock::time_point{} && std::filesystem::exists(exported); },
                     [&] {
                       figures["export_ms"] = Ms(Clock::now() - answered);
                       answered = {};
                       scripts.Add(Answer(project, -1, &answered));
                       frame->PostMessage(WM_COMMAND, 32796, 0);
                     }});
    steps.push_back({"saved", [&] { return answered != Clock::time_point{} && std::filesystem::exists(project); },
                     [&] {
                       figures["save_ms"] = Ms(Clock::now() - answered);
                       answered = {};
                       app->longestIdleCall = 0;
                       scripts.Add(Answer(project, -1, &answered));
                       frame->PostMessage(WM_COMMAND, 32795, 0);
                     }});
    steps.push_back({"opened",
                     [&] {
                       doc = actdoc;
                       frame = app->Frame();
                       return answered != Clock::time_point{} && doc->stage == 2500 && Visible(frame->modelDialog);
                     },
                     [&] {
                       figures["open_ms"] = Ms(Clock::now() - answered);
                       figures["open_idle_longest_call_ms"] = app->longestIdleCall;
                     }});
  }

  const bool trace = std::getenv("BRV_BENCH_TRACE") != nullptr;
  size_t next = 0;
  bool acting = false, done = false;
  // The user: at each wait of the program, the next step once it is ready,
  // done from the window system's queue as input comes.
  backend.SetIdleHook([&] {
    if (acting || done) return;
    // A message box is a failure of the flow: said, and closed.
    for (const brv::QtDialogInfo& d : backend.OpenDialogs())
      if (d.kind == "message" && !acting) {
        failures.push_back("\"" + d.title + "\": " + d.text);
        std::fprintf(stderr, "%s\n", failures.back().c_str());
        acting = true;
        QTimer::singleShot(0, [&] {
          acting = false;
          for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) w->close();
        });
        done = true;
        QTimer::singleShot(0, [&] { backend.Exit(1); });
        return;
      }
    if (next == steps.size()) {
      done = true;
      QTimer::singleShot(0, [&] { backend.Exit(0); });
      return;
    }
    if (!steps[next].ready()) {
      // A step the program never gets ready for ends the run.
      if (Ms(Clock::now() - begin) > 600000) {
        failures.push_back("timed out");
        done = true;
        QTimer::singleShot(0, [&] { backend.Exit(1); });
      }
      return;
    }
    acting = true;
    QTimer::singleShot(0, [&] {
      const size_t at = next++;
      if (trace) std::fprintf(stderr, "%8.1f ms: %s\n", Ms(Clock::now() - begin), steps[at].name.c_str());
      acting = false;
      steps[at].act();
    });
  });
  // The program's waits wake now and then, so the user looks again.
  QTimer tick;
  tick.start(5);
  // The photo dialog of the start asks for the portrait.
  scripts.Add(Answer(portrait, -1, nullptr));
  int code = 0;
  try {
    if (app->InitInstance())
      code = app->Run();
  } catch (const brv::ProgramExit& e) {
    code = e.code;
  }
  figures["peak_end_mb"] = benchfix::StatusMb("VmHWM");
  if (app->modelKey.waitMs >= 0)
    figures["first_key_ms"] = app->modelKey.waitMs;
  else
    failures.push_back("the key pressed on the model page never came");
  backend.SetIdleHook({});
  backend.SetModalHook(nullptr);
  tick.stop();
  if (next < steps.size()) failures.push_back("the flow stopped before: " + steps[next].name);
  if (app->m_pMainWnd && ::IsWindow(app->m_pMainWnd->m_hWnd)) app->m_pMainWnd->DestroyWindow();
  app->ExitInstance();
  app.reset();
  const double totalMs = Ms(Clock::now() - begin);

  const std::string name = "RealFlow/" + std::to_string(texture);
  for (const auto& [key, value] : figures) std::printf("%s: %s %-28s %9.1f\n", platform.c_str(), name.c_str(), key.c_str(), value);
  for (const std::string& f : failures) std::printf("%s: %s FAILED: %s\n", platform.c_str(), name.c_str(), f.c_str());
  if (!out.empty()) {
    std::ofstream json(out);
    json << "{\n  \"context\": {\"executable\": \"" << argv[0] << "\", \"platform\": \"" << platform
         << "\"},\n  \"benchmarks\": [\n    {\"name\": \"" << name
         << "\", \"run_type\": \"iteration\", \"iterations\": 1, \"real_time\": " << totalMs
         << ", \"cpu_time\": " << totalMs << ", \"time_unit\": \"ms\"";
    if (!failures.empty()) json << ", \"error_occurred\": true, \"error_message\": \"" << failures.front() << "\"";
    for (const auto& [key, value] : figures) json << ", \"" << key << "\": " << value;
    json << "}\n  ]\n}\n";
  }
  brv::ResetWindowing();
  brv::SetBackend(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return failures.empty() ? code : 1;
}
