// What each step of the work flow rebuilds, counted through the program as
// a user drives it: octree fills, vertex-normal sets, the 3D view's and the
// overlay's display lists and the GL frames rendered. A step builds each
// thing at most once and only when the head it is built from changed; what
// was kept shows what a fresh build shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "document/project_file.h"
#include "fitting/camera_search.h"
#include "model/featuretables.h"
#include "flow_fixture.h"
#include "model/mirror.h"
#include "model/octree.h"
#include "seams/workflow.h"
#include "tests/driver/build_tally.h"
#include "views/head_render.h"

namespace {

struct Builds {
    long fills = 0, normals = 0, wholeLists = 0, overlayLists = 0, renders = 0, uploads = 0;
    bool operator==(const Builds&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Builds& b) {
    return o << "{fills " << b.fills << ", normals " << b.normals << ", 3D lists " << b.wholeLists
             << ", overlay lists " << b.overlayLists << ", renders " << b.renders << ", uploads " << b.uploads << "}";
}

Builds now() {
    const BuildTally& v = buildTally();
    return {v.octreeFills, v.normalSets, v.wholeLists, v.overlayLists, v.renders, v.uploads};
}

Builds operator-(const Builds& a, const Builds& b) {
    return {a.fills - b.fills, a.normals - b.normals, a.wholeLists - b.wholeLists, a.overlayLists - b.overlayLists,
            a.renders - b.renders, a.uploads - b.uploads};
}

std::vector<vector3<double>> Positions(const head3& h) {
    std::vector<vector3<double>> out;
    for (Index<vertex> v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) out.push_back(h.vertices[v].position);
    return out;
}

// The tree as its queries see it: the live cells and each triangle's.
std::vector<int> TreeAsQueriesSeeIt(head3& h) {
    octtree& t = h.octree();
    std::vector<int> out{t.cellChain().count(), t.edits()};
    for (Index<triangle> k = h.triangles.first(); k != -1; k = h.triangles.nextOf(k)) {
        const std::vector<int> cells = t.cellsHolding(k);
        out.push_back(int(cells.size()));
        out.insert(out.end(), cells.begin(), cells.end());
    }
    return out;
}

}  // namespace

class RebuildCountTest : public FlowTest {
protected:
    // The program with the photo loaded and the page's points placed.
    void ToThePointPage() {
        ASSERT_TRUE(StartProgram());
        ShowAlone(Orig2D(), 1600, 900);
        const std::string photo = MakePhoto();
        ASSERT_FALSE(photo.empty());
        StartChoices choices;
        choices.crop = CRect(20, 10, 500, 400);
        ASSERT_TRUE(LoadPhoto(photo, choices));
        ASSERT_NE(Page(IDD_FEATURES2), nullptr);
        ASSERT_EQ(PlaceAskedPoints(Marks()), 3);
    }
    // On through the curves page to the fitted, textured head.
    void ToTheModelPage() {
        ToThePointPage();
        Next(IDD_FEATURES2);
        Next(IDD_FEATURES3);
        ASSERT_EQ(Doc().stage, svc::kStageModelled);
    }
    void Next(int layout) {
        HWND page = Page(layout);
        ASSERT_NE(page, nullptr);
        ClickId(page, 1141);
        driver.Pump();
    }
    // The 3D view alone, painted; its pixels.
    viewtest::Picture Shown3D() {
        ShowAlone(View3D(), 640, 480);
        Paint(View3D());
        return Grab(View3D());
    }
    // The same frame from a new context: every list and the texture made
    // anew, nothing kept.
    viewtest::Picture Fresh3D() {
        driver.Run([&] {
            View3D().core().OnDestroy();
            View3D().core().OnCreate();
            View3D().InitializeModelForOpenGL();
            View3D().UploadTexture();
        });
        Paint(View3D());
        return Grab(View3D());
    }
    // The head's texture replaced by a new one that takes over its texel
    // block, each texel xor'ed with bits: the same address, other texels.
    static void TextureInTheSameBlock(head3& h, unsigned char bits) {
        auto next = std::make_unique<TextureImage>();
        next->width = h.texture->width;
        next->height = h.texture->height;
        next->rgb = std::move(h.texture->rgb);
        for (unsigned char& c : next->rgb) c = static_cast<unsigned char>(c ^ bits);
        h.texture = std::move(next);
    }
    // Where rays through the 3D view's client meet the head: the hit points
    // of a grid (a miss as a point far away).
    std::vector<vector3<double>> Hits() {
        std::vector<vector3<double>> out;
        const CSize c = ViewsTest::ClientOf(View3D());
        for (int y = 0; y < c.cy; y += 23)
            for (int x = 0; x < c.cx; x += 19) {
                SurfaceHit hit;
                out.push_back(View3D().core().castRay(vector2<double>(x, y), &hit) ? hit.point
                                                                                      : vector3<double>(1e9, 1e9, 1e9));
            }
        return out;
    }
};

// The point page's idle time makes the camera step's candidate cameras
// (rows left for another centre before it): the Next builds none. They are
// not made in the spell's first call with the other pieces, so that a key
// pressed on the page just shown waits for one piece only.
TEST_F(RebuildCountTest, ThePointPagesIdleTimeMakesTheCandidateCamerasAPieceACall) {
    ToThePointPage();
    prepareCameraCandidates(5, 5, 5);
    const long before = buildTally().cameraCandidateBuilds;
    // One idle spell: calls from 0 until the program has nothing more to do.
    auto spell = [&] {
        LONG count = 0;
        driver.Run([&] {
            while (App().OnIdle(count) && count < 1000) ++count;
        });
        return count;
    };
    driver.Run([&] { App().OnIdle(0); });
    EXPECT_EQ(buildTally().cameraCandidateBuilds, before) << "made with the first piece";
    EXPECT_LT(spell(), 1000) << "the idle spell never ends";
    EXPECT_EQ(buildTally().cameraCandidateBuilds, before + 1);
    spell();
    EXPECT_EQ(buildTally().cameraCandidateBuilds, before + 1);
    Next(IDD_FEATURES2);
    EXPECT_EQ(Doc().stage, svc::kStagePerspective);
    EXPECT_EQ(buildTally().cameraCandidateBuilds, before + 1);
}

TEST_F(RebuildCountTest, EachStepBuildsWhatItChangedOnce) {
    ToThePointPage();
    const std::string project = tmp_.path() + "/p.fac";
    struct Step {
        const char* name;
        std::function<void()> run;
        Builds want;
    } steps[] = {
        // The template read again by the photo and the point page gives the
        // same head: nothing is built for it twice. Its lit list is asked
        // for, but no frame draws it before the model step asks for the
        // textured one: it is never made (it was, once, when asked for).
        {"camera (the template again)", [&] { Next(IDD_FEATURES2); }, {0, 0, 0, 0, 1, 0}},
        // The fitted, textured head: its octree, normals, lists and texture
        // once, for all the model page asks (its refresh finds them made).
        // The texture asks the tree what the camera sees of the fitted head,
        // so it is filled in the step: the idle time finds nothing left.
        // One frame, the 3D view's: the overlay's shows no head.
        {"model", [&] { Next(IDD_FEATURES3); }, {1, 1, 1, 1, 1, 1}},
        {"the program idle",
         [&] {
             driver.Run([&] { App().OnIdle(0); });
             EXPECT_FALSE(Doc().kernel3D->head->octreeStale());
         },
         {0, 0, 0, 0, 0, 0}},
        // The octree fills at its first use, after the step.
        {"mirror", [&] { driver.Run([&] { OnMirror('R'); }); }, {0, 1, 1, 0, 1, 1}},
        {"new project",
         [&] {
             driver.Run([&] {
                 Doc().SaveFACFile(project.c_str(), "b", false);
                 Frame().OnFileNew();
             });
         },
         // The new project's lit list is not drawn before the project is
         // opened (it was made once, when asked for).
         {0, 1, 0, 1, 0, 0}},
        {"project open",
         [&] {
             driver.OnNextFileDialog([&](brv::FileDialogSession& s) { return s.Accept(project) ? IDOK : IDCANCEL; });
             driver.Run([&] { Frame().OnFileOpenFAC(); });
         },
         // Two frames, of the view the two-pane layout shows (none at the
         // panes the layout before had): the one the layout's fit gives and
         // the one of the view as the file keeps it, taken after the layout.
         {1, 1, 1, 1, 2, 1}},
        {"template load", [&] { driver.Run([&] { Doc().LoadTHEResource(unsigned(Doc().templateId), true); }); },
         {1, 1, 1, 1, 1, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const Builds before = now();
        s.run();
        driver.Pump();
        EXPECT_EQ(now() - before, s.want);
    }
    EXPECT_EQ(Doc().stage, svc::kStageModelled);
}

TEST_F(RebuildCountTest, WhatWasKeptShowsWhatAFreshBuildShows) {
    ToThePointPage();
    // The camera step kept the octree and the lists of the template read
    // again; the model step kept its frames across the model page's refresh.
    Next(IDD_FEATURES2);
    ASSERT_EQ(Doc().stage, svc::kStagePerspective);
    const std::vector<vector3<double>> kept = Hits();
    head3& h = *Doc().kernel3D->head;
    h.set_actual();
    // The head's tree filled anew from its own triangles.
    h.octree().fill();
    EXPECT_EQ(Hits(), kept);
    const viewtest::Picture lit = Shown3D();
    EXPECT_EQ(lit.pixels, Fresh3D().pixels);

    Next(IDD_FEATURES3);
    ASSERT_EQ(Doc().stage, svc::kStageModelled);
    const viewtest::Picture textured = Shown3D();
    EXPECT_EQ(textured.pixels, Fresh3D().pixels);
    EXPECT_NE(textured.pixels, lit.pixels);
}

// A whole list the 3D view is asked for is made at the first frame that
// draws it: what that frame and the view's off-screen picture show is what
// they show of a list made when it was asked for (the reference: the same
// asks in a new context, the list made at once).
TEST_F(RebuildCountTest, AListMadeAtItsFirstFrameShowsWhatOneMadeWhenAskedShows) {
    ToThePointPage();
    struct Shot {
        viewtest::Picture frame;
        std::vector<uint32_t> picture;
    };
    auto shot = [&] {
        Shot s;
        ShowAlone(View3D(), 640, 480);
        Paint(View3D());
        s.frame = Grab(View3D());
        driver.Run([&] {
            CWinBmp bmp;
            bmp.Create(320, 240, 32, false);
            EXPECT_TRUE(View3D().MakeWinBmp(bmp));
            for (int y = 0; y < bmp.GetHeight(); ++y)
                for (int x = 0; x < bmp.GetWidth(); ++x) {
                    const CPixel32 p = bmp.GetPixel(x, y);
                    s.picture.push_back(uint32_t(p.GetR()) << 16 | uint32_t(p.GetG()) << 8 | p.GetB());
                }
        });
        return s;
    };
    auto ask = [&] { View3D().InitializeModelForOpenGL(); };
    auto litThenTextured = [&] {
        Doc().stage = svc::kStagePhoto;
        ask();
        Doc().stage = svc::kStageModelled;
        ask();
    };
    struct Case {
        const char* name;
        std::function<void()> step;  // the program brought to the state
        std::function<void()> asks;  // then, in a new context, these asks
        long made;  // the lists the frames make (none made by the asks)
    } cases[] = {
        {"camera step", [&] { Next(IDD_FEATURES2); }, ask, 1},
        {"model step", [&] { Next(IDD_FEATURES3); }, ask, 1},
        // Asked for lit, drawn while the view shows textured: the list as it
        // was asked for.
        {"lit list in a textured frame", [] {},
         [&] {
             Doc().stage = svc::kStagePhoto;
             ask();
             Doc().stage = svc::kStageModelled;
             View3D().displayMode = svc::ViewEdit3D::kTextured;
         },
         // and the textured one the off-screen picture asks for, drawn by
         // the redraw after it
         2},
        // Asked for twice, lit and textured: the lit one drawn by no frame.
        {"lit, then textured", [] {}, litThenTextured, 1},
        {"a vertex moved, lit, then textured",
         [&] {
             head3& h = *Doc().kernel3D->head;
             h.vertices[h.vertices.first()].position += vector3<double>(0, 0, 2);
             h.Changed();
         },
         litThenTextured, 1},
    };
    // The asks in a new context, the lists made at their first frame or at
    // once; the lists made.
    auto asked = [&](const Case& c, bool atFirstFrame, long* made) {
        views::wholeListsAtFirstFrame() = atFirstFrame;
        const long was = buildTally().wholeLists;
        driver.Run([&] {
            View3D().core().OnDestroy();
            View3D().core().OnCreate();
            c.asks();
            View3D().UploadTexture();
        });
        made[0] = buildTally().wholeLists - was;
        Shot out = shot();
        made[1] = buildTally().wholeLists - was;
        views::wholeListsAtFirstFrame() = true;
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.step();
        driver.Pump();
        long lazy[2], atOnce[2];
        const Shot atFrame = asked(c, true, lazy);
        const Shot whenAsked = asked(c, false, atOnce);
        EXPECT_EQ(atFrame.frame.pixels, whenAsked.frame.pixels);
        EXPECT_EQ(atFrame.picture, whenAsked.picture);
        // A head is drawn: the frame is not one colour.
        EXPECT_NE(std::adjacent_find(atFrame.frame.pixels.begin(), atFrame.frame.pixels.end(), std::not_equal_to<>()),
                  atFrame.frame.pixels.end());
        // None made by the asks; each list a frame draws made once, there.
        EXPECT_EQ(lazy[0], 0);
        EXPECT_EQ(lazy[1], c.made);
        EXPECT_GE(atOnce[1], c.made);
    }
}

// The model step fills the fitted head's octree (the texture asks it what
// the camera sees of the fitted head). After a fit, made again before any
// idle time, and after the step the tree answers as one filled anew.
TEST_F(RebuildCountTest, TheFittedHeadsOctreeIsFilledAtTheStepAndAnswersAsOneFilledAnew) {
    ASSERT_NO_FATAL_FAILURE(ToTheModelPage());
    head3& h = *Doc().kernel3D->head;
    EXPECT_FALSE(h.octreeStale());
    auto positions = [&] { return Positions(h); };
    auto tree = [&] { return TreeAsQueriesSeeIt(h); };
    const std::vector<vector3<double>> fitted = positions();

    // The fit again, with no idle time before it: what is asked of the tree
    // after it is asked of the head it fitted, as of a tree filled anew.
    driver.Run([&] {
        Doc().stage = svc::kStagePerspective;
        Frame().HeadToPhotoTrafo();
    });
    ASSERT_NE(positions(), fitted);
    const std::vector<int> seen = tree();
    driver.Run([&] {
        h.Changed();
        h.set_actual();
        h.octree().fill();
    });
    EXPECT_EQ(tree(), seen);

    // The model step again, then the idle time: the hits of a tree filled
    // anew.
    driver.Run([&] {
        Doc().stage = svc::kStagePerspective;
        Frame().Model();
    });
    EXPECT_FALSE(h.octreeStale());
    driver.Run([&] { App().OnIdle(0); });
    EXPECT_FALSE(h.octreeStale());
    ShowAlone(View3D(), 640, 480);
    const std::vector<vector3<double>> idle = Hits();
    driver.Run([&] {
        h.set_actual();
        h.octree().fill();
    });
    EXPECT_EQ(Hits(), idle);
}

// A step of the model page's age slider shows the moved head at once and
// leaves its octree to the first use (the program's idle time here): that
// tree, and what a pick finds in it, are those of a tree filled anew.
TEST_F(RebuildCountTest, AnAgeStepsOctreeFillsAtItsFirstUseAsOneFilledAnew) {
    ASSERT_NO_FATAL_FAILURE(ToTheModelPage());
    HWND page = Page(IDD_MODEL);
    ASSERT_NE(page, nullptr);
    driver.Run([&] { App().OnIdle(0); });
    head3& h = *Doc().kernel3D->head;
    ASSERT_FALSE(h.octreeStale());
    const std::vector<vector3<double>> before = Positions(h);
    const long fills = buildTally().octreeFills;
    driver.DragSlider(Control(page, 1087), Doc().ageSlider + 2);
    driver.Pump();
    ASSERT_NE(Positions(h), before);
    EXPECT_EQ(buildTally().octreeFills - fills, 0);
    EXPECT_TRUE(h.octreeStale());
    driver.Run([&] { App().OnIdle(0); });
    EXPECT_FALSE(h.octreeStale());
    EXPECT_EQ(buildTally().octreeFills - fills, 1);
    ShowAlone(View3D(), 640, 480);
    const std::vector<int> seen = TreeAsQueriesSeeIt(h);
    const std::vector<vector3<double>> hits = Hits();
    driver.Run([&] {
        h.Changed();
        h.set_actual();
        h.octree().fill();
    });
    EXPECT_EQ(TreeAsQueriesSeeIt(h), seen);
    EXPECT_TRUE(Hits() == hits);
}

TEST_F(RebuildCountTest, ATextureOnlyChangeRebuildsTheTexturedListAlone) {
    ASSERT_NO_FATAL_FAILURE(ToTheModelPage());
    // The program's idle time after the step (the head's octree filled).
    driver.Run([&] { App().OnIdle(0); });
    head3& h = *Doc().kernel3D->head;
    const viewtest::Picture before = Shown3D();
    struct Case {
        const char* name;
        std::function<void()> change;
        Builds want;
    } cases[] = {
        // Told, but nothing moved: nothing is built again.
        {"nothing", [&] { h.Changed(); }, {0, 0, 0, 0, 0, 0}},
        // The texture coordinates turned about the middle: the textured
        // list and the frame, not the octree, the normals or the overlay.
        {"texture coordinates",
         [&] {
             for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t))
                 for (vector2<double>& uv : h.triangles[t].texture) uv = vector2<double>(1 - uv.x, 1 - uv.y);
             h.Changed();
         },
         {0, 0, 1, 0, 1, 0}},
        // And back: the first list's frame again.
        {"texture coordinates back",
         [&] {
             for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t))
                 for (vector2<double>& uv : h.triangles[t].texture) uv = vector2<double>(1 - uv.x, 1 - uv.y);
             h.Changed();
         },
         {0, 0, 1, 0, 1, 0}},
        // One vertex moved: everything made from the geometry.
        {"a vertex",
         [&] {
             h.vertices[h.vertices.first()].position += vector3<double>(0, 0, 1);
             h.Changed();
         },
         {1, 1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Builds was = now();
        c.change();
        driver.Run([&] {
            View3D().InitializeModelForOpenGL(1);
            Overlay().InitializeModelForOpenGL();
        });
        Paint(View3D());
        EXPECT_EQ(now() - was, c.want);
        if (std::string(c.name) == "texture coordinates back") { EXPECT_EQ(Grab(View3D()).pixels, before.pixels); }
    }
}

TEST_F(RebuildCountTest, StepsWalkedBackAndAgainFindTheirListsMade) {
    ToThePointPage();
    Next(IDD_FEATURES2);
    ASSERT_EQ(Doc().stage, svc::kStagePerspective);
    // Back to the point page: the template read again, lit; then the camera
    // step again, textured. Both lists were made for this head before.
    const Builds atCamera = now();
    HWND curves = Page(IDD_FEATURES3);
    ASSERT_NE(curves, nullptr);
    ClickId(curves, 1107);
    driver.Pump();
    ASSERT_EQ(Doc().stage, svc::kStagePhoto);
    ASSERT_NE(Page(IDD_FEATURES2), nullptr);
    EXPECT_EQ((now() - atCamera).wholeLists, 0);
    Next(IDD_FEATURES2);
    ASSERT_EQ(Doc().stage, svc::kStagePerspective);
    const Builds walked = now() - atCamera;
    EXPECT_EQ(walked.wholeLists, 0);
    EXPECT_EQ(walked.fills, 0);
    // The kept textured list draws what a fresh one draws, and so does the
    // lit one the point page shows.
    const viewtest::Picture textured = Shown3D();
    EXPECT_EQ(textured.pixels, Fresh3D().pixels);
    driver.Run([&] {
        Doc().stage = svc::kStagePhoto;
        View3D().InitializeModelForOpenGL();
    });
    // The lit list, asked for at every walk to the point page but drawn by
    // no frame, is made at the first frame that draws it, and once.
    Builds before = now();
    const viewtest::Picture lit = Shown3D();
    EXPECT_EQ((now() - before).wholeLists, 1);
    EXPECT_NE(lit.pixels, textured.pixels);
    driver.Run([&] {
        Doc().stage = svc::kStagePerspective;
        View3D().InitializeModelForOpenGL();
        Doc().stage = svc::kStagePhoto;
        View3D().InitializeModelForOpenGL();
    });
    before = now();
    EXPECT_EQ(Shown3D().pixels, lit.pixels);
    EXPECT_EQ((now() - before).wholeLists, 0);
    EXPECT_EQ(lit.pixels, Fresh3D().pixels);
}

TEST_F(RebuildCountTest, TheSameTexelsAreNotUploadedAgain) {
    ASSERT_NO_FATAL_FAILURE(ToTheModelPage());
    head3& h = *Doc().kernel3D->head;
    ASSERT_TRUE(h.texture);
    const viewtest::Picture before = Shown3D();
    struct Case {
        const char* name;
        std::function<void()> change;
        long uploads, renders;
    } cases[] = {
        // The model page's refresh with nothing changed: no upload, the
        // frame kept.
        {"the same texels", [] {}, 0, 0},
        // Texels changed where they lie (the age page's way): uploaded
        // and drawn.
        {"texels changed in place",
         [&] {
             for (unsigned char& c : h.texture->rgb) c = static_cast<unsigned char>(255 - c);
             h.texture->Changed();
         },
         1, 1},
        {"and back",
         [&] {
             for (unsigned char& c : h.texture->rgb) c = static_cast<unsigned char>(255 - c);
             h.texture->Changed();
         },
         1, 1},
        // A new texture whose texels lie where the last one's lay (as a
        // project opened after another may get them): uploaded and drawn.
        {"a new texture in the old one's block", [&] { TextureInTheSameBlock(h, 0x5A); }, 1, 1},
        {"and back", [&] { TextureInTheSameBlock(h, 0x5A); }, 1, 1},
        // A copy of the texture as it is: nothing to upload.
        {"a copy of the same texels", [&] { h.texture = std::make_unique<TextureImage>(*h.texture); }, 0, 0},
        // Another reduction put where the upload's lay: the upload's made
        // again.
        {"a new reduction in the old one's place",
         [&] {
             if (h.reducedTexture) *h.reducedTexture = TextureImage();
         },
         h.texture->width > 512, h.texture->width > 512},
        // The head's reduction (of a texture over 512) dropped, as a new
        // project drops it: made again.
        {"the reduction gone", [&] { h.reducedTexture.reset(); }, h.texture->width > 512, h.texture->width > 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const long uploads = buildTally().uploads, renders = buildTally().renders;
        driver.Run([&] { View3D().UploadTexture(); });
        Paint(View3D());
        EXPECT_EQ(buildTally().uploads - uploads, c.uploads);
        EXPECT_EQ(buildTally().renders - renders, c.renders);
        EXPECT_EQ(Grab(View3D()).pixels, Fresh3D().pixels);
        EXPECT_EQ(h.reducedTexture != nullptr, h.texture->width > 512);
    }
    EXPECT_EQ(Grab(View3D()).pixels, before.pixels);
}

// The model's rebuild (as a project opened, a mirror or a texture made
// calls it) shows the head's present texture, whatever address its texels
// have, and leaves the reduction of those texels.
TEST_F(RebuildCountTest, TheRebuildUploadsEveryNewOrChangedTexture) {
    ASSERT_NO_FATAL_FAILURE(ToTheModelPage());
    head3& h = *Doc().kernel3D->head;
    ASSERT_TRUE(h.texture);
    const viewtest::Picture before = Shown3D();
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a new texture in the old one's block", [&] { TextureInTheSameBlock(h, 0xFF); }},
        {"and back", [&] { TextureInTheSameBlock(h, 0xFF); }},
        {"mirrored", [&] { driver.Run([&] { OnMirror('R'); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> was = h.texture->rgb;
        const long uploads = buildTally().uploads;
        c.change();
        ASSERT_NE(h.texture->rgb, was);
        driver.Run([&] { View3D().InitializeModelForOpenGL(); });
        const viewtest::Picture shown = Shown3D();
        EXPECT_EQ(buildTally().uploads - uploads, 1);
        const std::vector<unsigned char> reduction = h.reducedTexture ? h.reducedTexture->rgb : std::vector<unsigned char>();
        EXPECT_EQ(shown.pixels, Fresh3D().pixels);
        EXPECT_EQ(reduction, h.reducedTexture ? h.reducedTexture->rgb : std::vector<unsigned char>());
        if (std::string(c.name) == "and back") {
            EXPECT_EQ(shown.pixels, before.pixels);
        }
    }
}

// A modelled project opened paints its views where the two-pane layout
// puts them, not first where the layout before had them: each GL view it
// shows renders once, one it hides not at all, and the frame shows what a
// fresh paint of every pane shows.
TEST_F(RebuildCountTest, AnOpenedProjectIsPaintedWhereItsLayoutPutsIt) {
    ASSERT_NO_FATAL_FAILURE(ToTheModelPage());
    const std::string project = tmp_.path() + "/p.fac";
    driver.Run([&] {
        Doc().SaveFACFile(project.c_str(), "b", false);
        Frame().OnFileNew();
    });
    driver.Pump();
    const long renders = buildTally().renders;
    driver.OnNextFileDialog([&](brv::FileDialogSession& s) { return s.Accept(project) ? IDOK : IDCANCEL; });
    driver.Run([&] { Frame().OnFileOpenFAC(); });
    driver.Pump();
    ASSERT_EQ(Doc().stage, svc::kStageModelled);
    long shown = 0;
    for (CFaceView* v : {static_cast<CFaceView*>(&View3D()), static_cast<CFaceView*>(&Overlay())})
        shown += v->IsWindowVisible() && ViewsTest::ClientOf(*v).cx > 0 && ViewsTest::ClientOf(*v).cy > 0;
    // Each view shown paints at the layout's fit and again as the file keeps it.
    EXPECT_EQ(buildTally().renders - renders, 2 * shown);
    const viewtest::Picture opened = GrabFrame();
    driver.Run([&] {
        View3D().core().OnDestroy();
        View3D().core().OnCreate();
        View3D().InitializeModelForOpenGL();
        View3D().UploadTexture();
        Overlay().core().OnDestroy();
        Overlay().core().OnCreate();
        Overlay().InitializeModelForOpenGL();
    });
    for (CFaceView* v : AllViews()) Paint(*v);
    EXPECT_EQ(GrabFrame().pixels, opened.pixels);
}

TEST_F(RebuildCountTest, TheOverlaysListIsMadeWhenAFrameDrawsTheHeadAsTheHeadWasWhenGiven) {
    ToThePointPage();
    Next(IDD_FEATURES2);
    ASSERT_EQ(Doc().stage, svc::kStagePerspective);
    // The steps' overlay shows the photo and the marks, not the head: its
    // list is never made in GL.
    const long made = buildTally().overlayListsMade;
    Next(IDD_FEATURES3);
    ASSERT_EQ(Doc().stage, svc::kStageModelled);
    EXPECT_EQ(buildTally().overlayListsMade, made);
    head3& h = *Doc().kernel3D->head;
    auto shown = [&] {
        ShowAlone(Overlay(), 640, 480);
        Paint(Overlay());
        return Grab(Overlay());
    };
    auto fresh = [&] {
        driver.Run([&] {
            Overlay().core().OnDestroy();
            Overlay().core().OnCreate();
            Overlay().InitializeModelForOpenGL();
        });
    };
    auto move = [&](double dx) {
        for (Index<vertex> v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
            h.vertices[v].position += vector3<double>(dx, 0, 0);
        h.Changed();
    };
    // A photo of a set beyond the first: the overlay draws the head.
    Doc().photoNumber = 1;
    fresh();
    const viewtest::Picture given = shown();
    EXPECT_EQ(buildTally().overlayListsMade, made + 1);
    // Given, then moved before a frame drew it: drawn as given.
    fresh();
    move(15);
    EXPECT_EQ(shown().pixels, given.pixels);
    EXPECT_EQ(buildTally().overlayListsMade, made + 2);
    // Given again, moved: the moved head, made once for all frames.
    driver.Run([&] { Overlay().InitializeModelForOpenGL(); });
    const viewtest::Picture moved = shown();
    EXPECT_NE(moved.pixels, given.pixels);
    EXPECT_EQ(buildTally().overlayListsMade, made + 3);
    // A frame of another size draws the same list.
    ShowAlone(Overlay(), 600, 450);
    Paint(Overlay());
    EXPECT_EQ(buildTally().overlayListsMade, made + 3);
    move(-15);
    Doc().photoNumber = 0;
}

TEST_F(RebuildCountTest, AnOverlayFrameWithoutTheHeadIsNotRenderedAgainForTheHeadsNewList) {
    ToThePointPage();
    Next(IDD_FEATURES2);
    ASSERT_EQ(Doc().stage, svc::kStagePerspective);
    Overlay().featureDisplay = false;
    ShowAlone(Overlay(), 640, 480);
    Paint(Overlay());
    head3& h = *Doc().kernel3D->head;
    auto moved = [&](double dx) {
        for (Index<vertex> v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
            h.vertices[v].position += vector3<double>(dx, 0, 0);
        h.Changed();
        const long renders = buildTally().renders;
        driver.Run([&] { Doc().UpdateAllViews(nullptr, svc::Change::kHeadFitted); });
        driver.Pump();
        return buildTally().renders - renders;
    };
    EXPECT_EQ(moved(15), 0);
    const viewtest::Picture kept = Grab(Overlay());
    driver.Run([&] {
        Overlay().core().OnDestroy();
        Overlay().core().OnCreate();
        Overlay().InitializeModelForOpenGL();
    });
    Paint(Overlay());
    EXPECT_EQ(kept.pixels, Grab(Overlay()).pixels);
    // Where the overlay draws the head, its new list is drawn.
    Doc().photoNumber = 1;
    EXPECT_EQ(moved(-15), 1);
    EXPECT_EQ(moved(15), 1);
    Doc().photoNumber = 0;
    Overlay().featureDisplay = true;
}

// A mirror leaves the refill of the head's octree to its first use: the
// press fills nothing, yet leaves the cell limit that all trees share and
// the current tree as the fill left them, and each next action finds what
// it found when the press filled the tree (the reference: the press
// followed at once by the fill it made).
TEST_F(RebuildCountTest, AMirrorsOctreeFillsAtItsFirstUseWithTheSameResults) {
    ASSERT_NO_FATAL_FAILURE(ToTheModelPage());
    head3& h = *Doc().kernel3D->head;
    const std::vector<vector3<double>> modelled = Positions(h);
    const std::vector<unsigned char> texels = h.texture->rgb;
    auto positions = [&] { return Positions(h); };
    auto tree = [&] { return TreeAsQueriesSeeIt(h); };
    // The modelled head mirrored again, its tree filled by the press
    // (atOnce) or at its first use.
    auto mirror = [&](bool atOnce) {
        driver.Run([&] {
            size_t k = 0;
            for (Index<vertex> v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) h.vertices[v].position = modelled[k++];
            h.texture->rgb = texels;
            h.texture->Changed();
            h.mirrored = false;
            h.Changed();
            View3D().InitializeModelForOpenGL();
        });
        Frame().tool = Frame().toolMode = 0;
        const long fills = buildTally().octreeFills;
        driver.Run([&] { OnMirror('R'); });
        driver.Pump();
        EXPECT_EQ(buildTally().octreeFills - fills, 0);
        const double limit = octtree_rec::minSizeofCube;
        const octtree* current = octtree::actual_octtree;
        EXPECT_EQ(current, h.octree_.get());
        if (atOnce) {
            driver.Run([&] { h.SetMinMaxOctree(false); });
            EXPECT_EQ(buildTally().octreeFills - fills, 1);
            EXPECT_EQ(octtree_rec::minSizeofCube, limit);
            EXPECT_EQ(octtree::actual_octtree, current);
        }
        ShowAlone(View3D(), 640, 480);
        Paint(View3D());
    };
    struct Result {
        std::vector<vector3<double>> hits, positions;
        std::vector<int> tree;
    };
    // Beside the nose tip, found where the tree is filled (the first run
    // fills it at once).
    CPoint centre(-1, -1);
    auto nose = [&] {
        if (centre.x >= 0) return;
        const Index<featurepoint3> f = h.featurepoints.get("tip_of_the_nose");
        ASSERT_NE(f, -1);
        ASSERT_TRUE(View3D().Coord3Dto2D(h.featurepoints[f], 0));
        centre = CPoint(int(std::lround(h.featurepoints[f].projX)) + 20, int(std::lround(h.featurepoints[f].projY)) + 40);
    };
    struct Case {
        const char* name;
        std::function<void()> action;
        bool moves;
    } cases[] = {
        {"the head left as it is", [] {}, false},
        {"a pick", [&] { Hits(); }, false},
        // The program's idle time after the press fills the tree.
        {"the program idle",
         [&] {
             driver.Run([&] { App().OnIdle(0); });
             EXPECT_FALSE(h.octreeStale());
         },
         false},
        // The free tool pulled at the middle of the face.
        {"a free drag",
         [&] {
             nose();
             driver.Run([&] { Frame().tool = 0, Frame().toolMode = 5; });
             driver.MouseDown(View3D().m_hWnd, centre);
             driver.MouseMove(View3D().m_hWnd, CPoint(centre.x - 30, centre.y - 20));
             driver.MouseUp(View3D().m_hWnd, CPoint(centre.x - 30, centre.y - 20));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result want, got;
        for (bool atOnce : {true, false}) {
            mirror(atOnce);
            const long fills = buildTally().octreeFills;
            const std::vector<vector3<double>> before = positions();
            c.action();
            EXPECT_EQ(positions() != before, c.moves);
            Result& r = atOnce ? want : got;
            r.tree = tree();
            r.hits = Hits();
            r.positions = positions();
            // Filled once at the latest by the first use, never again.
            EXPECT_EQ(buildTally().octreeFills - fills, atOnce ? 0 : 1);
        }
        EXPECT_EQ(got.tree, want.tree);
        EXPECT_TRUE(got.hits == want.hits);
        EXPECT_TRUE(got.positions == want.positions);
        EXPECT_TRUE(got.positions != modelled);
    }
}

// Built-in templates read in turn (as the steps read them over another
// head) find the lists made for the same head before, in both views, lit
// and textured: a list is built only when no kept one shows the head as it
// is, a few are kept, and a kept one draws what the list's first build drew
// and what a fresh context draws.
TEST_F(RebuildCountTest, TemplatesReadInTurnFindTheirListsMade) {
    ToThePointPage();
    ASSERT_EQ(Doc().stage, svc::kStagePhoto);
    // A photo of a set beyond the first: the overlay draws the head.
    Doc().photoNumber = 1;
    struct Shown {
        viewtest::Picture head3D, overlay;
    };
    auto shown = [&] {
        Shown s;
        ShowAlone(View3D(), 480, 360);
        Paint(View3D());
        s.head3D = Grab(View3D());
        ShowAlone(Overlay(), 480, 360);
        Paint(Overlay());
        s.overlay = Grab(Overlay());
        return s;
    };
    auto load = [&](unsigned id) {
        return [this, id] { driver.Run([&] { Doc().LoadTHEResource(id, true); }); };
    };
    // Every vertex farther out sideways: the template, changed in place.
    auto widen = [&] {
        head3& h = *Doc().kernel3D->head;
        for (Index<vertex> v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) h.vertices[v].position.x *= 1.2;
        h.Changed();
        driver.Run([&] {
            View3D().InitializeModelForOpenGL(1);
            Overlay().InitializeModelForOpenGL();
        });
    };
    struct Step {
        const char* name;
        std::function<void()> run;
        long wholeLists, overlayLists;
        const char* shows;  // what the views show: the first picture of that name
    };
    // Three lists are kept in each view, the last shown of the other mode
    // among them; the one shown longest ago goes first.
    // The first frame makes the list the point page asked for.
    const Step lit[] = {
        {"101 again", load(101), 1, 0, "101"},
        {"122", load(122), 1, 1, "122"},
        {"101 after 122", load(101), 0, 0, "101"},
        {"101 widened", widen, 1, 1, "101 widened"},
        {"122 again", load(122), 0, 0, "122"},
        {"101 beside the widened one", load(101), 0, 0, "101"},
        {"102, in the widened one's place", load(102), 1, 1, "102"},
        {"121, in 122's place", load(121), 1, 1, "121"},
        {"122 made again, in 101's place", load(122), 1, 1, "122"},
    };
    // At the camera step the 3D view shows the textured head (the lit 122
    // stays kept); the overlay's lists read the shape alone and serve both.
    // The first frame makes the list the camera step asked for.
    const Step textured[] = {
        {"101 again", load(101), 1, 0, "101"},
        {"122", load(122), 1, 0, "122"},
        {"101 after 122", load(101), 0, 0, "101"},
        {"122 again", load(122), 0, 0, "122"},
    };
    auto walk = [&](std::span<const Step> steps) {
        std::map<std::string, Shown> first;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            const Builds was = now();
            s.run();
            driver.Pump();
            // With the frames that show it: a list is made at the first.
            const Shown p = shown();
            const Builds built = now() - was;
            EXPECT_EQ(built.wholeLists, s.wholeLists);
            EXPECT_EQ(built.overlayLists, s.overlayLists);
            auto [at, isNew] = first.try_emplace(s.shows, p);
            if (isNew) {
                // Each head shows otherwise than every other.
                for (const auto& [name, q] : first)
                    if (name != s.shows) {
                        EXPECT_NE(p.head3D.pixels, q.head3D.pixels) << name;
                        EXPECT_NE(p.overlay.pixels, q.overlay.pixels) << name;
                    }
            } else {
                EXPECT_EQ(p.head3D.pixels, at->second.head3D.pixels);
                EXPECT_EQ(p.overlay.pixels, at->second.overlay.pixels);
            }
        }
        // New contexts: every list made anew, nothing kept.
        const Shown kept = shown();
        driver.Run([&] {
            View3D().core().OnDestroy();
            View3D().core().OnCreate();
            View3D().InitializeModelForOpenGL();
            Overlay().core().OnDestroy();
            Overlay().core().OnCreate();
            Overlay().InitializeModelForOpenGL();
        });
        const Shown fresh = shown();
        EXPECT_EQ(kept.head3D.pixels, fresh.head3D.pixels);
        EXPECT_EQ(kept.overlay.pixels, fresh.overlay.pixels);
    };
    {
        SCOPED_TRACE("lit");
        walk(lit);
    }
    // The templates read the photo's points anew: they are put back where
    // the photo shows them, so that the camera step finds a camera.
    {
        const std::map<std::string, vector2<double>> marks = Marks();
        head2& m = *Doc().kernel2D->head;
        m.photoPoints.remove_all();
        CString code, mirror;
        double weight = 0;
        for (int row = 0; GetFeaturePointInfo(row, &code, &mirror, &weight); ++row) {
            if (!GoodInfoCode(0, code) || !marks.count(std::string(code.View()))) continue;
            const Index<featurepoint2> p = m.photoPoints.add_new(code);
            m.photoPoints[p].weight = weight;
            m.photoPoints[p].position = marks.at(std::string(code.View()));
        }
    }
    Next(IDD_FEATURES2);
    ASSERT_EQ(Doc().stage, svc::kStagePerspective);
    {
        SCOPED_TRACE("textured");
        walk(textured);
    }
    Doc().photoNumber = 0;
}

// The document tells each of its views once: a view told of a change
// rebuilds what the change needs once and paints once; told again of a
// head that did not change, it finds everything made and paints alone.
TEST_F(RebuildCountTest, AViewToldOfAChangeRebuildsOnce) {
    ASSERT_NO_FATAL_FAILURE(ToTheModelPage());
    driver.Run([&] { App().OnIdle(0); });
    driver.Run([&] { Frame().OnViews4(); });
    driver.Pump();
    head3& h = *Doc().kernel3D->head;
    using C = svc::Change;
    struct Case {
        C change;
        Builds moved, again;  // after a vertex moved, then told once more
        long gathered;        // the 3D view's list 2, each time
    } cases[] = {
        // The overlay makes its list of the fitted head (with its normals);
        // the 3D view only paints.
        {C::kHeadFitted, {0, 1, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}, 0},
        // The 3D view rebuilds its lists, the octree left to its first use.
        {C::kTextureMade, {0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 1},
        {C::kHeadMirrored, {0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.change));
        for (bool moved : {true, false}) {
            if (moved) {
                h.vertices[h.vertices.first()].position += vector3<double>(0, 0, 1);
                h.Changed();
            }
            const Builds was = now();
            const BuildTally before = buildTally();
            driver.Run([&] { Doc().UpdateAllViews(nullptr, c.change); });
            driver.Pump();
            Builds got = now() - was;
            got.renders = 0;  // frames are counted by view below
            EXPECT_EQ(got, moved ? c.moved : c.again) << (moved ? "moved" : "again");
            EXPECT_EQ(buildTally().gatheredLists - before.gatheredLists, c.gathered);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(buildTally().paints[k] - before.paints[k], 1) << k;
        }
    }
}

// A change reaches every open view but its sender, whatever the pane; two
// panes wanted is the frame's layout, no view's.
TEST_F(RebuildCountTest, AChangeReachesEveryOpenViewButItsSender) {
    ASSERT_NO_FATAL_FAILURE(ToTheModelPage());
    driver.Run([&] { Frame().OnViews4(); });
    driver.Pump();
    auto paintsOf = [&](svc::FaceView* sender, svc::Change change) {
        const BuildTally before = buildTally();
        driver.Run([&] { Doc().UpdateAllViews(sender, change); });
        driver.Pump();
        std::vector<long> out;
        for (int k = 0; k < 4; ++k) out.push_back(buildTally().paints[k] - before.paints[k]);
        return out;
    };
    EXPECT_EQ(paintsOf(nullptr, svc::Change::kTextureMade), (std::vector<long>{1, 1, 1, 1}));
    EXPECT_EQ(paintsOf(&View3D(), svc::Change::kTextureMade), (std::vector<long>{1, 1, 0, 1}));
    EXPECT_EQ(paintsOf(&OrigPhoto(), svc::Change::kHeadFitted), (std::vector<long>{0, 1, 1, 1}));
    EXPECT_NE(Frame().layout, 2);
    paintsOf(nullptr, svc::Change::kTwoPanesWanted);
    EXPECT_EQ(Frame().layout, 2);
}
