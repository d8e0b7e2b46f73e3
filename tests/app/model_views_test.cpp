// The model page's views after Step 3, as a user reaches them: the 3D view
// shows the fitted head on its photo where the overlay view does, after a
// project is opened too; a turn keeps the head's size and Fit shows it
// whole. On marks of the template heads seen through a known camera and on
// a real portrait with hand marks, in the Easy and the Pro flow.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "flow_fixture.h"
#include "seams/workflow.h"
#include "views/mark_edit.h"

namespace {

// The points the check is made on: the eye corners, the nose tip and the
// mouth corners; the first two are the outer eye corners.
const char* const kPoints[] = {"left_corner_of_the_left_eye",  "right_corner_of_the_right_eye",
                               "right_corner_of_the_left_eye", "left_corner_of_the_right_eye",
                               "tip_of_the_nose",              "left_corner_of_the_mouth",
                               "right_corner_of_the_mouth"};

struct Case {
    const char* name;
    int figure;            // the start page's figure (1096 male, 1097 female)
    const char* portrait;  // a real photo (its size after "x"), or none: marks of the template
    bool pro;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"male_easy", 1096, nullptr, false},       {"female_pro", 1097, nullptr, true},
    {"portrait_easy", 1097, "512x512", false}, {"portrait_pro", 1097, "512x600", true},
};

// The portrait (scripts/portrait.sh fetches it) at the size asked, the
// picture's lower edge cut or grown; its hand marks in the same pixels.
std::string Portrait(const std::string& size, const std::string& dir, std::map<std::string, vector2<double>>* marks) {
    const std::string source = std::string(BRIVANTA_PORTRAIT_DIR) + "/astronaut.png";
    if (!std::filesystem::exists(source)) return "";
    const std::string path = dir + "/portrait_" + size + ".png";
    const std::string command = "/usr/bin/convert '" + source + "' -background '#808080' -gravity north -extent " +
                                size + " '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "";
    std::ifstream in(std::string(BRIVANTA_SOURCE_DIR) + "/bench/data/astronaut_marks.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        s.imbue(std::locale::classic());
        std::string name;
        double x = 0, y = 0;
        if (s >> name >> x >> y) (*marks)[name] = vector2<double>(x, y);
    }
    return path;
}

class ModelViewsTest : public FlowTest, public ::testing::WithParamInterface<Case> {
protected:
    // Where the view shows the fitted head's points, in photo pixels (or in
    // client pixels).
    std::vector<vector2<double>> Shown(CFaceView& v, bool photoPixels = true) {
        head3& head = *Doc().kernel3D->head;
        head.set_actual();
        const htraf3<double> toClient = v.Core()->OpenGL2htraf();
        const lintraf11 toPhoto = v.Core()->core().cl2bmp_lintraf11();
        std::vector<vector2<double>> out;
        for (const char* name : kPoints) {
            const Index<featurepoint3> f = head.getFeaturepoint(CString(name), true);
            EXPECT_NE(f, -1) << name;
            if (f == -1) return {};
            const vector3<double> c = (head.featurepoints[f].point() * toClient).vec3();
            out.push_back(photoPixels ? toPhoto.traf(c.x, c.y) : vector2<double>(c.x, c.y));
        }
        return out;
    }

    // Both views show each point at one place of the photo, and that place
    // is its mark, within 2 % of the distance of the outer eye corners. The
    // fit leaves the nose tip a little off its mark (17 % on the portrait,
    // whose camera opens 100 degrees), in both views alike: where it lies
    // is the fit's, and only the views' agreement is asked of it.
    void ExpectOnPhoto(const char* when) {
        SCOPED_TRACE(when);
        head2& photo = *Doc().kernel2D->head;
        std::vector<vector2<double>> marks;
        for (const char* name : kPoints) {
            const Index<featurepoint2> p = photo.photoPoints.get(name);
            ASSERT_NE(p, -1) << name;
            marks.push_back(photo.photoPoints[p].position);
        }
        const double eyes = dist(marks[0], marks[1]);
        ASSERT_GT(eyes, 40.0);
        const std::vector<vector2<double>> overlay = Shown(Overlay()), view3D = Shown(View3D());
        ASSERT_EQ(overlay.size(), marks.size());
        ASSERT_EQ(view3D.size(), marks.size());
        // The 3D view draws the photo behind the head fitted into its client
        // (the merged picture): the head's points in client pixels against
        // the marks where that picture shows them.
        const std::vector<vector2<double>> onClient = Shown(View3D(), false);
        const CWinBmp& picture = Doc().kernel2D->photo;
        const CSize client = ViewsTest::ClientOf(View3D());
        const double pw = picture.GetWidth(), ph = picture.GetHeight();
        const double m = std::min((client.cx + 1) / pw, (client.cy + 1) / ph);
        const int sw = int(pw * m), sh = int(ph * m);
        const int x0 = int(((client.cx + 1) - sw) / 2.0), y0 = int(((client.cy + 1) - sh) / 2.0);
        const double drawnEyes = eyes * sw / pw;
        for (size_t k = 0; k < marks.size(); ++k) {
            SCOPED_TRACE(kPoints[k]);
            EXPECT_LT(dist(view3D[k], overlay[k]) / eyes, 0.02);
            if (std::string(kPoints[k]) == "tip_of_the_nose") continue;
            EXPECT_LT(dist(overlay[k], marks[k]) / eyes, 0.02);
            EXPECT_LT(dist(view3D[k], marks[k]) / eyes, 0.02);
            const vector2<double> drawn(x0 + marks[k].x * sw / pw, y0 + marks[k].y * sh / ph);
            EXPECT_LT(dist(onClient[k], drawn) / drawnEyes, 0.02) << "off the photo drawn behind";
        }
    }

    // Step 3 reached as a user does: the photo (the portrait or one of the
    // template's marks), its points, the camera, the fit and the texture;
    // onStep sees each long step as it opens.
    void ReachModelPage(const Case& c, std::function<void(const std::string&)> onStep = {}) {
        ASSERT_TRUE(StartProgram());
        if (onStep) RecordProgress()->onOpen = std::move(onStep);
        ShowAlone(Orig2D(), 1260, 900);
        std::map<std::string, vector2<double>> given;
        std::string photo;
        if (c.portrait) {
            photo = Portrait(c.portrait, tmp_.path(), &given);
            if (photo.empty()) GTEST_SKIP() << "no portrait in " << BRIVANTA_PORTRAIT_DIR << " (scripts/portrait.sh)";
        } else {
            photo = MakePhoto(1024, 768);
        }
        ASSERT_FALSE(photo.empty());
        StartChoices choices;
        choices.figure = c.figure;
        choices.texture = 1152;
        choices.pro = c.pro;
        ASSERT_TRUE(LoadPhoto(photo, choices));
        std::map<std::string, vector2<double>> marks;
        if (c.portrait) {
            // The working photo is the picture scaled to a height of 768.
            const double k = Doc().kernel2D->photo.GetHeight() / double(std::stoi(std::string(c.portrait).substr(4)));
            for (const auto& [name, at] : given) marks[name] = at * k;
        } else {
            marks = FrontMarks();
        }
        HWND points = Page(IDD_FEATURES2);
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(PlaceAskedPoints(marks), 3);
        DragPointsToMarks(marks);
        if (c.portrait) {
            // The points the page placed where the portrait shows nothing the
            // marks name: each clicked and deleted, as a user does.
            head2& m = *Doc().kernel2D->head;
            for (int guard = 0; guard < 80; ++guard) {
                int k = m.photoPoints.first();
                while (k != -1 && marks.count(m.photoPoints[k].name())) k = m.photoPoints.nextOf(k);
                if (k == -1) break;
                driver.Click(Orig2D().m_hWnd, ClientOf(m.photoPoints[k].position));
                driver.Key(VK_DELETE);
            }
            for (int k = m.photoPoints.first(); k != -1; k = m.photoPoints.nextOf(k))
                EXPECT_TRUE(marks.count(m.photoPoints[k].name())) << m.photoPoints[k].name();
        }
        ClickId(points, 1141);
        driver.Pump();
        if (c.pro) {
            HWND curves = Page(IDD_FEATURES3);
            ASSERT_NE(curves, nullptr);
            ClickId(curves, 1141);
            driver.Pump();
        }
        ASSERT_EQ(Doc().stage, svc::kStageModelled);
        ASSERT_NE(Frame().modelDialog, nullptr);
    }

    // The marks of the template's points through a known camera that sees
    // the face from the front, as a portrait does, a little from above.
    std::map<std::string, vector2<double>> FrontMarks() {
        CFaceDoc& d = Doc();
        vector3<double> eye, center, up;
        CalculateEyeFromAngles({0, 0, 640}, {0, 0, 0}, {0, 1, 0}, -6 * M_PI / 180, 0, 0, &eye, &center, &up);
        return MarksThrough(pipeline::Run::cameraOver(d.kernel2D->photo.GetWidth(), d.kernel2D->photo.GetHeight(),
                                                      eye, center, up, 28.0));
    }

    // The head's vertices as the 3D view projects them: their box, and the
    // distance of the outer eye corners.
    struct Projected {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9, eyes = 0;
    };
    Projected Project() {
        Projected p;
        head3& head = *Doc().kernel3D->head;
        const htraf3<double> toClient = View3D().Core()->OpenGL2htraf();
        for (int k = head.vertices.first(); k != -1; k = head.vertices.nextOf(k)) {
            if (head.vertices[k].triangles.count() == 0) continue;
            const vector3<double> c = (head.vertices[k].position * toClient).vec3();
            p.x0 = std::min(p.x0, c.x), p.x1 = std::max(p.x1, c.x), p.y0 = std::min(p.y0, c.y), p.y1 = std::max(p.y1, c.y);
        }
        vector3<double> e[2];
        for (int i = 0; i < 2; ++i)
            e[i] = (head.featurepoints[head.getFeaturepoint(CString(kPoints[i]), true)].point() * toClient).vec3();
        p.eyes = std::hypot(e[0].x - e[1].x, e[0].y - e[1].y);
        return p;
    }
};

TEST_P(ModelViewsTest, TheHeadLiesOnThePhotoTurnsAndFits) {
    const Case& c = GetParam();
    ReachModelPage(c);
    if (IsSkipped() || HasFatalFailure()) return;
    ExpectOnPhoto("after Step 3");
    // The pane narrower, then lower: the photo drawn behind is fitted anew,
    // and the head goes with it.
    {
        const CSize was = ViewsTest::ClientOf(View3D());
        SizePane(View3D(), was.cx - 120, was.cy);
        ExpectOnPhoto("the pane narrower");
        SizePane(View3D(), was.cx - 120, was.cy - 200);
        ExpectOnPhoto("the pane lower");
        SizePane(View3D(), was.cx, was.cy);
        ExpectOnPhoto("the pane as it was");
    }

    // Saved and opened again.
    const std::string project = tmp_.path() + "/anna.fac";
    driver.Run([&] { ASSERT_TRUE(Doc().SaveFACFile(CString(project.c_str()), "b", false)); });
    driver.Run([&] { ASSERT_TRUE(Doc().LoadFACFile(CString(project.c_str()), false)); });
    driver.Pump();
    ASSERT_EQ(Doc().stage, svc::kStageModelled);
    ExpectOnPhoto("after opening the project");

    // A drag of 30 pixels to the right from the middle of the 3D view turns
    // the head by 10 degrees about the vertical, at the distance it had.
    CViewEdit3D& v = View3D();
    const CSize client = ViewsTest::ClientOf(v);
    ASSERT_GT(client.cx, 100);
    const Projected before = Project();
    const double yaw = v.core().yaw;
    const double distance = v.core().core().eye().length();
    // Pressed near the middle (a turn about the vertical) but away from the
    // marks, which a press would pick and drag instead.
    CPoint middle(client.cx / 2, client.cy / 2);
    {
        head3& head = *Doc().kernel3D->head;
        const htraf3<double> toClient = v.Core()->OpenGL2htraf();
        auto clear = [&](CPoint p) {
            for (int k = head.featurepoints.first(); k != -1; k = head.featurepoints.nextOf(k)) {
                const vector3<double> q = (head.featurepoints[k].point() * toClient).vec3();
                if (std::hypot(q.x - p.x, q.y - p.y) < 40) return false;
            }
            return true;
        };
        // The nearest clear point to the middle on rings of 20 pixels.
        bool found = clear(middle);
        for (int r = 20; !found && r < 0.35 * client.cy; r += 20)
            for (int a = 0; !found && a < 360; a += 15) {
                const CPoint p(client.cx / 2 + int(r * std::cos(a * M_PI / 180)),
                               client.cy / 2 + int(r * std::sin(a * M_PI / 180)));
                if (clear(p)) middle = p, found = true;
            }
        ASSERT_TRUE(found);
    }
    // The first click into the pane only makes it the active one.
    driver.Click(v.m_hWnd, middle);
    driver.Drag(v.m_hWnd, middle, CPoint(middle.x + 30, middle.y), 6);
    EXPECT_NEAR(views::WrapAngle(v.core().yaw - yaw), 10 * M_PI / 180, 1e-9);
    EXPECT_NEAR(v.core().core().eye().length(), distance, 1e-6 * distance);
    const Projected turned = Project();
    EXPECT_LT(std::fabs(turned.eyes / before.eyes - 1), 0.05) << before.eyes << " -> " << turned.eyes;
    // Fit: the whole head inside the view.
    driver.Run([&] { Frame().OnFitZoom(); });
    const Projected fitted = Project();
    EXPECT_GE(fitted.x0, 0);
    EXPECT_GE(fitted.y0, 0);
    EXPECT_LE(fitted.x1, client.cx);
    EXPECT_LE(fitted.y1, client.cy);
    // ... at the size it had before the turn, not as a close-up.
    EXPECT_LT(std::fabs((fitted.y1 - fitted.y0) / (before.y1 - before.y0) - 1), 0.05);
}

// The texture takes its colours from the photo for the vertices the overlay's
// camera sees. Those are counted as the texture pass starts, against an own
// depth buffer of the fitted head through the same camera: the back of the
// head (z below -40) is behind the face, and at most a few of its vertices
// on the outline may count as seen.
TEST_F(ModelViewsTest, TheTextureSeesTheBackOfTheFittedHeadAsTheCameraDoes) {
    int backSeen = -1, backDepthSeen = -1, back = 0, seenHidden = 0;
    auto atStep = [&](const std::string& caption) {
        if (caption != "Applying texture") return;
        head3& head = *Doc().kernel3D->head;
        head.set_actual();
        CViewEdit2D3D& o = Overlay();
        const htraf3<double> toClient = o.Core()->OpenGL2htraf();
        const vector3<double> eye = o.Core()->core().eye();
        const CSize client = ViewsTest::ClientOf(o);
        const int w = client.cx, h = client.cy;
        ASSERT_GT(w, 100);
        ASSERT_GT(h, 100);
        // Depth buffer: the nearest window depth per client pixel, every
        // triangle drawn (front and back faces alike), depth linear on the
        // window as for any flat triangle.
        std::vector<double> depth(size_t(w) * size_t(h), 2.0);
        std::vector<vector3<double>> at;
        for (int k = head.vertices.first(); k != -1; k = head.vertices.nextOf(k)) {
            if (size_t(k) >= at.size()) at.resize(size_t(k) + 1);
            at[size_t(k)] = (head.vertices[k].position * toClient).vec3();
        }
        for (int t = head.triangles.first(); t != -1; t = head.triangles.nextOf(t)) {
            const triangle& tr = head.triangles[t];
            const vector3<double> a = at[size_t(tr.a)], b = at[size_t(tr.b)], c = at[size_t(tr.c)];
            const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
            if (std::fabs(area) < 1e-12) continue;
            const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x})))),
                      x1 = std::min(w - 1, int(std::ceil(std::max({a.x, b.x, c.x})))),
                      y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y})))),
                      y1 = std::min(h - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    const double l1 = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
                    const double l2 = ((a.x - px) * (b.y - py) - (b.x - px) * (a.y - py)) / area;
                    const double l0 = 1 - l1 - l2;
                    if (l0 < -1e-9 || l1 < -1e-9 || l2 < -1e-9) continue;
                    double& d = depth[size_t(y) * size_t(w) + size_t(x)];
                    d = std::min(d, l0 * a.z + l1 * b.z + l2 * c.z);
                }
        }
        // A vertex is seen when nothing in its pixel lies nearer than the
        // vertex brought 2 units (1 % of the head) towards the eye.
        backSeen = backDepthSeen = 0;
        for (int k = head.vertices.first(); k != -1; k = head.vertices.nextOf(k)) {
            const vertex& v = head.vertices[k];
            if (v.triangles.count() == 0 || v.position.z >= -40) continue;
            const vector3<double> q = at[size_t(k)];
            if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) continue;
            ++back;
            vector3<double> toEye = eye - v.position;
            toEye = toEye * (2.0 / toEye.length());
            const double nearer = ((v.position + toEye) * toClient).vec3().z;
            const bool depthSeen = depth[size_t(q.y) * size_t(w) + size_t(q.x)] >= nearer;
            vector2<double> photo;
            const bool seen = o.Coord3Dto2DBMP(v.position, photo);
            backDepthSeen += depthSeen;
            backSeen += seen;
            seenHidden += seen && !depthSeen;
        }
    };
    ReachModelPage({"portrait_easy", 1097, "512x512", false}, atStep);
    if (IsSkipped() || HasFatalFailure()) return;
    // The exported head, to be looked at from all sides, where asked.
    if (const char* keep = std::getenv("BRIVANTA_KEEP_PORTRAIT_OBJ")) {
        driver.Run([&] { EXPECT_EQ(Doc().SaveOBJFile(CString((tmp_.path() + "/portrait.obj").c_str()), 1), 1); });
        for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
            if (e.path().filename().string().rfind("portrait", 0) == 0)
                std::filesystem::copy(e.path(), std::filesystem::path(keep) / e.path().filename(),
                                      std::filesystem::copy_options::overwrite_existing);
        for (const auto& e : driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox))
            ADD_FAILURE() << e.text;
    }
    ASSERT_GE(backSeen, 0) << "no texture step";
    RecordProperty("back_of_head", back);
    RecordProperty("seen_by_the_texture", backSeen);
    RecordProperty("seen_by_the_depth_buffer", backDepthSeen);
    EXPECT_GT(back, 500);
    EXPECT_LE(backDepthSeen, 20) << back;
    EXPECT_LE(backSeen, backDepthSeen + 5) << back;
    EXPECT_LE(seenHidden, 5) << back;
}

INSTANTIATE_TEST_SUITE_P(Flows, ModelViewsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
