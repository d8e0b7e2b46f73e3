// The 3D view's whole head drawn from vertex arrays: which list builds the
// arrays take over, and that their frames are the frames of the list Mesa
// compiles from the same calls, pixel for pixel and in the GL state they
// leave.

#include "tests/views/view_fixtures.h"

#include <functional>

#include "seams/workflow.h"
#include "views/head_arrays.h"
#include "views/head_lists.h"

namespace {

using viewtest::Picture;
using viewtest::Views;

// Each case feeds a fresh TriangleArrays one sequence of GL calls and checks whether it accepts
// them as one drawable block; vertex count and texturing are compared only for drawable cases,
// since an undrawable one may have stopped counting part way (a case with a changed material keeps
// 3 of its 6 vertices).
TEST(HeadArrays, TakeOneBlockOfTrianglesWhoseColourAndMaterialStayAsFirstSet) {
    const float skin[4] = {0.9f, 0.7f, 0.6f, 1.0f}, other[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    // The common opening: the list is deleted and compiled anew, then a single kTriangles block
    // begins.
    auto open = [](views::TriangleArrays& a) {
        a.DeleteLists(1, 1);
        a.NewList(1, glx::kCompile);
        a.Begin(glx::kTriangles);
    };
    auto close = [](views::TriangleArrays& a) {
        a.End();
        a.EndList();
    };
    // Every corner sets its normal before its vertex; a vertex with no normal before it is not
    // counted.
    auto corner = [](views::TriangleArrays& a, double k) {
        a.Normal3d(0, 0, 1);
        a.Vertex3d(k, 2 * k, 3 * k);
    };
    // The texture coordinate comes first and scales with k, so k = 3 gives (0.3, 0.15).
    auto texturedCorner = [&](views::TriangleArrays& a, double k) {
        a.TexCoord2d(k / 10, k / 20);
        corner(a, k);
    };
    struct Case {
        const char* name;
        std::function<void(views::TriangleArrays&)> calls;
        bool drawable;
        int vertices;
        bool textured;
    } cases[] = {
        {"the textured head's way",
         [&](views::TriangleArrays& a) {
             open(a);
             // The same white colour is set again before each triangle; a repeat of the value
             // already set is accepted and gives 6 textured vertices.
             for (int t = 0; t < 2; ++t) {
                 a.Color3f(1, 1, 1);
                 for (int k = 0; k < 3; ++k) texturedCorner(a, 3 * t + k);
             }
             close(a);
         },
         true, 6, true},
        {"the lit head's way",
         [&](views::TriangleArrays& a) {
             open(a);
             // The material is set again before each triangle with the same skin values, so the
             // arrays take it as one untextured block.
             for (int t = 0; t < 2; ++t) {
                 a.Materialfv(glx::kFront, glx::kAmbient, skin);
                 a.Materialfv(glx::kFront, glx::kDiffuse, skin);
                 a.Materialf(glx::kFront, glx::kShininess, 25.6f);
                 for (int k = 0; k < 3; ++k) corner(a, 3 * t + k);
             }
             close(a);
         },
         true, 6, false},
        {"an empty list", [&](views::TriangleArrays& a) { a.NewList(1, glx::kCompile), a.EndList(); }, true, 0, false},
        {"not ended", [&](views::TriangleArrays& a) { open(a), corner(a, 1); }, false, 1, false},
        {"a material changed between triangles",
         [&](views::TriangleArrays& a) {
             // The ambient changes to other values after the first triangle, which makes the block
             // undrawable after 3 vertices.
             open(a);
             a.Materialfv(glx::kFront, glx::kAmbient, skin);
             for (int k = 0; k < 3; ++k) corner(a, k);
             a.Materialfv(glx::kFront, glx::kAmbient, other);
             for (int k = 0; k < 3; ++k) corner(a, k);
             close(a);
         },
         false, 3, false},
        {"a colour first set past the first vertex",
         [&](views::TriangleArrays& a) {
             // Three corners go in with no colour, then a colour appears: a state first set after
             // the first vertex makes the block undrawable.
             open(a);
             for (int k = 0; k < 3; ++k) corner(a, k);
             a.Color3f(1, 1, 1);
             for (int k = 0; k < 3; ++k) corner(a, k);
             close(a);
         },
         false, 3, false},
        {"a texture coordinate first set past the first vertex",
         [&](views::TriangleArrays& a) {
             // Texture coordinates start only at the fourth corner, after three untextured ones.
             open(a);
             for (int k = 0; k < 3; ++k) corner(a, k);
             for (int k = 0; k < 3; ++k) texturedCorner(a, k);
             close(a);
         },
         false, 3, false},
        {"a vertex without a normal",
         [&](views::TriangleArrays& a) {
             // A bare vertex with no normal leaves zero vertices and an undrawable block.
             open(a);
             a.Vertex3d(0, 0, 0);
             close(a);
         },
         false, 0, false},
        {"two blocks",
         [&](views::TriangleArrays& a) {
             // End followed by a second Begin makes a second block, which the arrays do not take.
             open(a);
             for (int k = 0; k < 3; ++k) corner(a, k);
             a.End();
             a.Begin(glx::kTriangles);
             close(a);
         },
         false, 3, false},
        {"other primitives",
         [&](views::TriangleArrays& a) {
             // Begin is given a mode other than kTriangles; no vertex is counted for it.
             a.NewList(1, glx::kCompile);
             a.Begin(0x0005);
             for (int k = 0; k < 3; ++k) corner(a, k);
             close(a);
         },
         false, 0, false},
        {"an upload in the list",
         [&](views::TriangleArrays& a) {
             // The texture upload comes after the list is closed and still marks the arrays
             // undrawable, with the three corners counted.
             open(a);
             for (int k = 0; k < 3; ++k) corner(a, k);
             close(a);
             a.TexImage2D(glx::kTexture2D, 0, 3, 1, 1, 0, glx::kRGB, glx::kUnsignedByte, skin);
         },
         false, 3, false},
    };
    // A new TriangleArrays for each case, so nothing recorded by one case reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        views::TriangleArrays a;
        c.calls(a);
        EXPECT_EQ(a.drawable(), c.drawable);
        if (c.drawable) {
            EXPECT_EQ(a.vertexCount(), c.vertices);
            EXPECT_EQ(a.textured(), c.textured);
        }
    }
}

// A GL that hands on only the two calls a corner is made of: the arrays
// find each corner's vertex by looking it up.
struct PlainCorners : glx::GL {
    // Every call is forwarded to the wrapped GL, which must outlive this object; TexImage2D is
    // dropped. Corner is not overridden, so glx::GL's own Corner runs and the target sees only
    // what that version calls on this forwarder.
    explicit PlainCorners(glx::GL& to) : to(to) {}
    glx::GL& to;
    void DeleteLists(unsigned list, int range) override { to.DeleteLists(list, range); }
    void NewList(unsigned list, unsigned mode) override { to.NewList(list, mode); }
    void EndList() override { to.EndList(); }
    void Begin(unsigned mode) override { to.Begin(mode); }
    void End() override { to.End(); }
    void Materialfv(unsigned face, unsigned pname, const float* p) override { to.Materialfv(face, pname, p); }
    void Materialf(unsigned face, unsigned pname, float p) override { to.Materialf(face, pname, p); }
    void Color3f(float r, float g, float b) override { to.Color3f(r, g, b); }
    void TexCoord2d(double u, double v) override { to.TexCoord2d(u, v); }
    void Normal3d(double x, double y, double z) override { to.Normal3d(x, y, z); }
    void Vertex3d(double x, double y, double z) override { to.Vertex3d(x, y, z); }
    void TexImage2D(unsigned, long, long, long, long, long, unsigned, unsigned, const void*) override {}
};

// Equal indices and vertex floats, not just equal counts, mean the two builds produced the same
// buffers.
void ExpectSameArrays(const views::TriangleArrays& a, const views::TriangleArrays& b) {
    EXPECT_EQ(a.drawable(), b.drawable());
    EXPECT_EQ(a.vertexCount(), b.vertexCount());
    EXPECT_EQ(a.textured(), b.textured());
    EXPECT_EQ(a.indices(), b.indices());
    EXPECT_EQ(a.vertexFloats(), b.vertexFloats());
}

// Corners handed over with their vertex slot make the arrays the plain
// calls make: the slot's last vertex is taken only when it is the same.
TEST(HeadArrays, CornersByVertexSlotMakeTheArraysOfThePlainCalls) {
    // A slot of -1 stands for a corner with no slot, and 100000 for one far from the others.
    struct Corner {
        int slot;
        double u, v, x, y, z;
    };
    // The distinct counts differ when texture coordinates split a slot: in the seam case slot 5
    // comes with (0.1, 0.1) and with (0.9, 0.1), so lit gives 3 vertices and textured gives 4.
    // Slots 3 and 4 at the same position share one vertex, and a slot whose z goes from 1 to 1.5
    // and back gives two.
    struct Case {
        const char* name;
        std::vector<Corner> corners;
        bool inBegin = true;
        int distinctLit, distinctTextured;
    } cases[] = {
        {"a slot's corners the same each time",
         {{0, 0, 0, 1, 0, 0}, {1, 0, 1, 0, 1, 0}, {2, 1, 0, 0, 0, 1}, {2, 1, 0, 0, 0, 1}, {1, 0, 1, 0, 1, 0},
          {0, 0, 0, 1, 0, 0}},
         true, 3, 3},
        {"a seam: one slot, two texture coordinates in turn",
         {{5, 0.1, 0.1, 1, 1, 1}, {6, 0.2, 0.1, 2, 1, 1}, {7, 0.2, 0.2, 2, 2, 1}, {5, 0.9, 0.1, 1, 1, 1},
          {7, 0.2, 0.2, 2, 2, 1}, {6, 0.2, 0.1, 2, 1, 1}, {5, 0.1, 0.1, 1, 1, 1}, {6, 0.2, 0.1, 2, 1, 1},
          {5, 0.9, 0.1, 1, 1, 1}},
         true, 3, 4},
        {"two slots with the same bits share one vertex",
         {{3, 0, 0, 4, 4, 4}, {4, 0, 0, 4, 4, 4}, {8, 0, 0, 5, 5, 5}}, true, 2, 2},
        {"a slot that moved between its corners",
         {{2, 0, 0, 1, 1, 1}, {2, 0, 0, 1, 1, 1.5}, {2, 0, 0, 1, 1, 1}}, true, 2, 2},
        {"slots far apart, and one without a slot",
         {{100000, 0, 0, 1, 2, 3}, {-1, 0, 0, 1, 2, 3}, {0, 0, 0, 3, 2, 1}, {100000, 0, 0, 3, 2, 1}}, true, 2, 2},
        {"corners outside the block", {{0, 0, 0, 1, 0, 0}, {1, 0, 1, 0, 1, 0}, {2, 1, 0, 0, 0, 1}}, false, 0, 0},
    };
    // Each case runs lit and textured, so texture coordinates can either split a vertex or leave
    // it shared.
    for (const Case& c : cases) {
        for (bool textured : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (textured ? ", textured" : ", lit"));
            views::TriangleArrays bySlot, plain;
            PlainCorners plainCalls(plain);
            // The same call sequence reaches bySlot directly and plain through the forwarder.
            for (glx::GL* gl : {static_cast<glx::GL*>(&bySlot), static_cast<glx::GL*>(&plainCalls)}) {
                gl->DeleteLists(1, 1);
                gl->NewList(1, glx::kCompile);
                if (c.inBegin) gl->Begin(glx::kTriangles);
                for (const Corner& k : c.corners) {
                    if (textured) gl->TexCoord2d(k.u, k.v);
                    // Both receivers get the slot and the position twice, first as (z, y, x) and
                    // then as (x, y, z).
                    gl->Corner(k.slot, k.z, k.y, k.x, k.x, k.y, k.z);
                }
                if (c.inBegin) gl->End();
                gl->EndList();
            }
            // Corners outside Begin/End give an undrawable block, yet both paths must still build
            // the same arrays.
            EXPECT_EQ(bySlot.drawable(), c.inBegin);
            if (c.inBegin) {
                EXPECT_EQ(bySlot.distinctVertices(), textured ? c.distinctTextured : c.distinctLit);
            }
            ExpectSameArrays(bySlot, plain);
        }
    }
}

// A frame of the 3D view and what it leaves current in its context.
struct Shot {
    Picture frame, turned;
    std::vector<uint32_t> offscreen;
    std::vector<float> state;
};

// wholeHeadFromArrays is a global switch for the head's drawing path. It is set for this shot and
// set back to true on the way out, so the other tests always run with the arrays.
Shot Take(Views& v, int stage, int mode, const CWinBmp* photo, bool arrays) {
    views::wholeHeadFromArrays() = arrays;
    views::HeadRenderCore& view = *v.head3d;
    // A new context: every list and the texture made anew.
    view.OnDestroy();
    view.OnCreate();
    view.InitializeModelForOpenGL(*v.run.heads, false, false, stage);
    // Texture is uploaded only for stages past kStagePhoto; the lit stage draws without one.
    if (stage > svc::kStagePhoto) view.UploadTexture(*v.run.heads);
    view.setDisplayMode(mode);
    Shot s;
    s.frame = v.render3D(photo);
    // A second frame of the same head, turned on: drawn as the first was,
    // or from a list made since.
    {
        // The yaw is restored exactly and the eye recomputed, so the shot that follows starts from
        // the case's own angle.
        const double yaw = view.yaw;
        view.yaw += 0.25;
        view.CalculateEyeFromAngles();
        s.turned = v.render3D(photo);
        view.yaw = yaw;
        view.CalculateEyeFromAngles();
    }
    {
        // The queries below read the view's own context, which the guard makes current.
        offscreen::ContextGuard g(view.context());
        // Floats in order: colour at 0, normal at 4, texture coordinates at 7, ambient, diffuse
        // and specular at 11, 15 and 19, and shininess at 23, which makes 24. The three
        // array-enable flags follow, for 27 in all.
        s.state.resize(4 + 3 + 4 + 4 * 3 + 1);
        float* p = s.state.data();
        glGetFloatv(GL_CURRENT_COLOR, p);
        glGetFloatv(GL_CURRENT_NORMAL, p + 4);
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, p + 7);
        glGetMaterialfv(GL_FRONT, GL_AMBIENT, p + 11);
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, p + 15);
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, p + 19);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, p + 23);
        GLboolean on[3] = {glIsEnabled(GL_VERTEX_ARRAY), glIsEnabled(GL_NORMAL_ARRAY),
                           glIsEnabled(GL_TEXTURE_COORD_ARRAY)};
        for (GLboolean b : on) s.state.push_back(b);
    }
    CWinBmp bmp;
    bmp.Create(640, 480, 32, false);
    // If MakeWinBmp fails, offscreen stays empty, and the size check in the test catches it.
    if (view.MakeWinBmp(bmp, *v.run.heads, stage))
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) s.offscreen.push_back(viewtest::Rgb(bmp.GetPixel(x, y)));
    views::wholeHeadFromArrays() = true;
    return s;
}

// The lit template, the textured head alone, over its photo and turned,
// each one's next frame (from the list made of the arrays) and its
// off-screen picture: the frames are those of the list compiled from the
// kernel's calls.
TEST(HeadArrays, DrawWhatTheCompiledListDraws) {
    Views v;
    std::string why;
    ASSERT_TRUE(viewtest::TexturedViews(v, "logo:", &why)) << why;
    const CWinBmp& photo = v.run.photo->photo;
    views::HeadRenderCore& view = *v.head3d;
    struct Case {
        const char* name;
        int stage, mode;
        bool photo;
        double yaw;
    } cases[] = {
        {"lit", svc::kStagePhoto, 1, false, 0},
        {"lit, turned", svc::kStagePhoto, 1, false, 0.6},
        {"textured", svc::kStageModelled, 6, false, 0},
        {"textured over the photo", svc::kStageModelled, 7, true, 0},
        {"textured, turned", svc::kStageModelled, 6, false, -0.9},
    };
    // The list shot is taken before the arrays shot, each in its own new context, so the two
    // frames are drawn under the same camera.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.yaw = c.yaw;
        view.CalculateEyeFromAngles();
        const Shot list = Take(v, c.stage, c.mode, c.photo ? &photo : nullptr, false);
        const Shot arrays = Take(v, c.stage, c.mode, c.photo ? &photo : nullptr, true);
        // The arrays drew it, not a list made in their stead; the kernel's
        // corners by slot make the arrays its plain calls make.
        {
            // Each receiver is installed as the current GL for one TrianglesToOpenGL pass, and the
            // previous one is put back afterwards.
            views::TriangleArrays calls, plain;
            PlainCorners plainCalls(plain);
            for (glx::GL* gl : {static_cast<glx::GL*>(&calls), static_cast<glx::GL*>(&plainCalls)}) {
                glx::GL* was = glx::install(gl);
                views::TrianglesToOpenGL(*v.run.heads->head, view.displayMode());
                glx::install(was);
            }
            EXPECT_TRUE(calls.drawable());
            EXPECT_EQ(calls.textured(), c.stage > svc::kStagePhoto);
            // More than twice as many corners as distinct vertices shows the indices reuse shared
            // vertices.
            EXPECT_GT(calls.vertexCount(), 2 * calls.distinctVertices());
            ExpectSameArrays(calls, plain);
        }
        // The non-white count only works against the white background, so it is skipped when the
        // photo is behind the head.
        if (!c.photo) {
            const long head = std::count_if(arrays.frame.pixels.begin(), arrays.frame.pixels.end(),
                                            [](uint32_t p) { return p != 0xFFFFFFu; });
            EXPECT_GT(head, 10000);
        }
        EXPECT_EQ(arrays.frame.pixels, list.frame.pixels);
        EXPECT_EQ(arrays.turned.pixels, list.turned.pixels);
        // The turned frame must differ, otherwise the comparison of turned frames would test
        // nothing new.
        EXPECT_NE(arrays.turned.pixels, arrays.frame.pixels);
        EXPECT_EQ(arrays.offscreen.size(), size_t(640) * 480);
        EXPECT_EQ(arrays.offscreen, list.offscreen);
        // Equal state, including the enable flags, means the arrays leave the context as the
        // compiled list does.
        EXPECT_EQ(arrays.state, list.state);
        viewtest::Save(arrays.frame, std::string("arrays_") + c.name);
    }
}

}  // namespace
