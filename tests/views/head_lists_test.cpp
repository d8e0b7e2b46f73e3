// The head's display lists as the views make them, recorded through a GL
// double: what each display mode draws, the fixed material of the overlay's
// list, the gathered triangles coloured by their move under the free-hand
// tool.
#include "views/head_lists.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fitting/kernel3d.h"
#include "model/gather.h"
#include "model/head.h"
#include "tests/fitting/kernel3d_fixture.h"
#include "tests/support/test_meshes.h"
#include "tests/views/recording_gl.h"

namespace {

// A fixture that builds small meshes in the kernel's head and records, through the GL double, the
// calls each view list builder makes. Each test reads lists 1 and 2 back from the recorder and
// checks vertex counts, positions, normals, texture coordinates, colours and material calls.
// twoTriangles gives the two triangles distinct texture coordinates and puts the second in group
// 2, so display modes and imported heads can tell them apart.
class HeadLists : public Kernel3DFixture {
protected:
    // Two triangles sharing an edge; the second gets group 2.
    testmesh::Mesh twoTriangles() {
        testmesh::Mesh m = testmesh::build(*kernel->head, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}},
                                           {{{0, 1, 2}}, {{1, 3, 2}}});
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k) kernel->head->triangles[m.triangles[i]].texture[k] = {0.1 * (i + 1), 0.2 * k};
        // Group 2 makes the second triangle show the black texel once the head counts as imported.
        kernel->head->triangles[m.triangles[1]].group = 2;
        return m;
    }

    RecordingGL gl;
};

TEST_F(HeadLists, BasicListDrawsEveryTriangleWithTheFixedMaterial) {
    twoTriangles();
    views::TrianglesToOpenGLBasic(*kernel->head);
    RecordingGL::List* l = gl.list(1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(gl.deleted, std::vector<unsigned>{1001});
    ASSERT_EQ(l->vertices.size(), 6u);
    // List vertex 4 is the second corner of triangle {1, 3, 2}, which is mesh vertex 3 at (10, 10,
    // 0).
    EXPECT_EQ(l->vertices[4].p, vector3<double>(10, 10, 0));
    // Both triangles lie in z = 0 and wind counter-clockwise seen from +z, so their normals point
    // along +z.
    EXPECT_NEAR(l->vertices[0].normal.z, 1.0, 1e-12);
    // The fixed shininess of 25.6 is set twice in the list.
    EXPECT_EQ(std::count(l->calls.begin(), l->calls.end(), "Materialf " + std::to_string(glx::kShininess) + " 25.600000"), 2);
}

TEST_F(HeadLists, DisplayModesChooseWhatTheListsHold) {
    testmesh::Mesh m = twoTriangles();
    Index<featurecolor> skin = kernel->head->colors.add();
    kernel->head->colors[skin].set_name("color_of_skin", false);
    static_cast<vector3<double>&>(kernel->head->colors[skin]) = {0.5, 0.25, 0.125};
    struct Case {
        int mode;
        size_t vertices;
    } cases[] = {{1, 6}, {7, 6}, {3, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        views::TrianglesToOpenGL(*kernel->head, c.mode);
        views::TrianglesToOpenGLGathered(*kernel->head, c.mode, false);
        EXPECT_EQ(gl.list(1)->vertices.size(), c.vertices);
        EXPECT_EQ(gl.list(2)->vertices.size(), 0u);
        if (c.mode == 1) {
            // In mode 1 the colour named color_of_skin becomes the diffuse material, with alpha 1.
            std::string diffuse = "Materialfv " + std::to_string(glx::kDiffuse) + " 0.500000 0.250000 0.125000 1.000000";
            EXPECT_NE(std::find(gl.list(1)->calls.begin(), gl.list(1)->calls.end(), diffuse), gl.list(1)->calls.end());
        }
        if (c.mode == 7) {
            EXPECT_EQ(gl.list(1)->vertices[4].tex, vector2<double>(0.2, 0.2));
            EXPECT_EQ(gl.list(1)->vertices[4].colour, vector3<double>(1, 1, 1));
        }
    }
    // An imported head shows the black texel on groups other than 0.
    services->app.state().headImport = 1;
    // The group-0 triangle keeps its coordinates, (0.1, 0.2) at vertex 1, while the group-2
    // triangle's vertex 4 becomes (0, 0).
    views::TrianglesToOpenGL(*kernel->head, 7);
    EXPECT_EQ(gl.list(1)->vertices[1].tex, vector2<double>(0.1, 0.2));
    EXPECT_EQ(gl.list(1)->vertices[4].tex, vector2<double>(0, 0));
    (void)m;
}

TEST_F(HeadLists, SavedTrianglesLeaveListOneAndShowTheirMoveInListTwo) {
    // Three separate triangles, gathered and saved, then moved by 1, 3 and 5.
    testmesh::Mesh m = testmesh::build(
        *kernel->head,
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {20, 0, 0}, {21, 0, 0}, {20, 1, 0}},
        {{{0, 1, 2}}, {{3, 4, 5}}, {{6, 7, 8}}});
    for (Index<triangle> t : m.triangles) add_triangle_to_gatheredTriangles(t);
    ASSERT_EQ(kernel->head->Save_gatheredTriangles(), 3);
    double moves[3] = {1, 3, 5};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) kernel->head->vertices[m.vertices[size_t(3 * i + k)]].position.y += moves[i];
    views::TrianglesToOpenGL(*kernel->head, 7);
    // Passing true colours each triangle by how far it moved: 1 gives green, 3 gives yellow and 5
    // gives red.
    views::TrianglesToOpenGLGathered(*kernel->head, 7, true);
    EXPECT_EQ(gl.list(1)->vertices.size(), 0u);
    ASSERT_EQ(gl.list(2)->vertices.size(), 9u);
    EXPECT_EQ(gl.list(2)->vertices[0].colour, vector3<double>(0, 1, 0));
    EXPECT_EQ(gl.list(2)->vertices[3].colour, vector3<double>(1, 1, 0));
    EXPECT_EQ(gl.list(2)->vertices[6].colour, vector3<double>(1, 0, 0));
    // Without the free-hand tool they are white.
    views::TrianglesToOpenGLGathered(*kernel->head, 7, false);
    EXPECT_EQ(gl.list(2)->vertices[6].colour, vector3<double>(1, 1, 1));
    // Empties the gathered set so it does not carry over into later tests.
    clean_gatheredTriangles();
}

}  // namespace
