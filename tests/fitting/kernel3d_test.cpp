/*
 * Checks a save-and-load round trip of the kernel's head: an icosphere saved as text reads back
 * with the same vertex and triangle counts, flagged noTopology and held by actual_head3, and Reset
 * then empties it.
 */
#include "fitting/kernel3d.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "model/head.h"
#include "tests/fitting/kernel3d_fixture.h"
#include "tests/support/test_meshes.h"

namespace {

using Kernel3DTest = Kernel3DFixture;

TEST_F(Kernel3DTest, SavedHeadReadsBack) {
    testmesh::icosphere(*kernel->head, 1, 50.0);
    kernel->head->status = 1;
    int vertices = kernel->head->vertices.count(), triangles = kernel->head->triangles.count();
    // The process id in the name keeps parallel test processes from using the same temporary file.
    std::string path =
        (std::filesystem::temp_directory_path() / ("brv_kernel3d_head_" + std::to_string(::getpid()) + ".the")).string();
    {
        // The block ends the writer's lifetime before the same path is opened again for reading.
        fnd::fileTB f;
        ASSERT_TRUE(f.open(path.c_str(), "wt"));
        EXPECT_EQ(kernel->SaveHead(f), 1);
    }
    fnd::fileTB f;
    ASSERT_TRUE(f.open(path.c_str(), "rt"));
    EXPECT_EQ(kernel->LoadHead(f, 2500), 1);
    EXPECT_TRUE(kernel->head->noTopology);
    EXPECT_EQ(actual_head3, kernel->head);
    EXPECT_EQ(kernel->head->vertices.count(), vertices);
    EXPECT_EQ(kernel->head->triangles.count(), triangles);
    std::filesystem::remove(path);
    kernel->Reset();
    EXPECT_EQ(kernel->head->vertices.count(), 0);
}

}  // namespace
