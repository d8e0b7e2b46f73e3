// The head's two change counts: texture coordinates move the change count
// alone, the shape moves both; what is built from the shape (normals,
// octree) answers for the head as it is after either.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "model/head.h"
#include "model/octree.h"
#include "model/topology.h"
#include "tests/support/model_fixture.h"
#include "tests/support/test_meshes.h"

namespace {

class HeadChange : public testsupport::ModelTest {};

struct ChangeCase {
    const char* name;
    void (*change)(head3& h);
    bool shape;  // whether the shape changed
};

std::vector<vector3<double>> freshNormals(const head3& h) {
    std::vector<vector3<double>> out;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) out.push_back(normalvector(v));
    return out;
}

std::vector<vector3<double>> keptNormals(head3& h) {
    const std::vector<vector3<double>>& all = h.vertexNormals();
    std::vector<vector3<double>> out;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) out.push_back(all[size_t(v)]);
    return out;
}

TEST_F(HeadChange, TextureCoordinatesMoveOnlyTheChangeCount) {
    const ChangeCase cases[] = {
        {"texture coordinates",
         [](head3& h) {
             for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t))
                 for (vector2<double>& c : h.triangles[t].texture) c = vector2<double>(0.25, 0.75);
             h.TextureChanged();
         },
         false},
        {"a vertex moved",
         [](head3& h) {
             h.vertices[h.vertices.first()].position += vector3<double>(0.3, -0.2, 0.1);
             h.Changed();
         },
         true},
        {"a triangle gone",
         [](head3& h) { remove_triangle(h.triangles.last()); },
         true},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetModelState();
        head3 h;
        testmesh::build(h, testmesh::icosphereShape(2));
        ASSERT_EQ(h.SetMinMaxOctree(false), 1);
        const uint64_t count = h.changeCount(), shape = h.geometryCount();
        const std::vector<vector3<double>> before = keptNormals(h);
        c.change(h);
        EXPECT_NE(h.changeCount(), count);
        EXPECT_EQ(h.geometryCount() != shape, c.shape);
        // The normals and the octree answer for the head as it is now.
        EXPECT_EQ(keptNormals(h), freshNormals(h));
        if (!c.shape) { EXPECT_EQ(keptNormals(h), before); }
        ASSERT_EQ(h.SetMinMaxOctree(false), 1);
        const int t = h.triangles.first();
        const vector3<double> centre = (h.vertices[h.triangles[t].a].position + h.vertices[h.triangles[t].b].position +
                                        h.vertices[h.triangles[t].c].position) /
                                       3.0;
        EXPECT_EQ(h.octree().getfirst(centre * 3.0, -centre, nullptr), t);
    }
}

// The stamps' hashes stand for what a build reads: a head built alike in
// the same slots has the same hashes, and each smallest change of what the
// shape or the textured list reads moves the hash that covers it (and only
// the texture hash for texture coordinates and groups).
struct StampCase {
    const char* name;
    void (*change)(head3& h);
    bool shape, texture;  // which hash must move
};

void flipLowestBit(double& d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    bits ^= 1;
    std::memcpy(&d, &bits, sizeof bits);
}

// The normals made for a whole head at once are normalvector's, bit for bit
// (a not-a-number included), whatever the head holds.
TEST_F(HeadChange, NormalsOfAWholeHeadAreThoseOfEachVertex) {
    struct Case {
        const char* name;
        void (*make)(head3& h);
    };
    const Case cases[] = {
        {"icosphere", [](head3& h) { testmesh::build(h, testmesh::icosphereShape(3)); }},
        {"thrown apart", [](head3& h) { testmesh::addHeadThrownApart(h); }},
        {"corners not numbers", [](head3& h) { testmesh::addHeadWithCornersNotNumbers(h); }},
        {"a vertex twice a corner, a fan naming a removed triangle, a lone vertex",
         [](head3& h) {
             Index<area> a = testmesh::addShape(h, testmesh::bumpySphereShape(10, 12));
             const int v = h.vertices.first(), w = h.vertices.nextOf(v), x = h.vertices.nextOf(w);
             testmesh::addTriangle(h, a, v, v, w);
             testmesh::addTriangle(h, a, w, x, w);
             // Its slot is free, yet the fan still names it.
             Index<triangle> gone = h.triangles.add();
             h.triangles[gone].a = v, h.triangles[gone].b = w, h.triangles[gone].c = x;
             h.triangles.remove_index(gone);
             h.vertices[v].triangles.append(gone);
             testmesh::addVertex(h, {5, 5, 5});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetModelState();
        // Another head shares the pools: the slots are not the first ones.
        head3 other;
        testmesh::build(other, testmesh::icosphereShape(1));
        head3 h;
        h.set_actual();
        c.make(h);
        std::vector<vector3<double>> all;
        computeVertexNormals(h, all);
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
            ASSERT_LT(size_t(v), all.size());
            const vector3<double> one = normalvector(v);
            EXPECT_EQ(std::memcmp(&all[size_t(v)], &one, sizeof one), 0) << "vertex " << v;
        }
    }
}

TEST_F(HeadChange, StampsMoveWithEachSmallestChangeOfWhatTheyCover) {
    const StampCase cases[] = {
        {"nothing", [](head3&) {}, false, false},
        {"lowest bit of a vertex's x",
         [](head3& h) { flipLowestBit(h.vertices[h.vertices.first()].position.x); }, true, false},
        {"lowest bit of the last vertex's z", [](head3& h) { flipLowestBit(h.vertices[h.vertices.last()].position.z); },
         true, false},
        {"two fan entries swapped",
         [](head3& h) {
             commonlistindex<triangle>& fan = h.vertices[h.vertices.first()].triangles;
             const int a = fan.first(), b = fan.nextOf(a);
             std::swap(fan[a], fan[b]);
         },
         true, false},
        {"two corners of a triangle swapped",
         [](head3& h) {
             triangle& t = h.triangles[h.triangles.last()];
             std::swap(t.b, t.c);
         },
         true, false},
        {"lowest bit of a texture coordinate",
         [](head3& h) { flipLowestBit(h.triangles[h.triangles.first()].texture[2].y); }, false, true},
        {"two texture corners swapped",
         [](head3& h) {
             triangle& t = h.triangles[h.triangles.last()];
             std::swap(t.texture[0], t.texture[1]);
         },
         false, true},
        {"a triangle's group", [](head3& h) { h.triangles[h.triangles.first()].group ^= 1; }, false, true},
    };
    auto make = [](head3& h) {
        testmesh::build(h, testmesh::icosphereShape(2));
        int k = 0;
        for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t), ++k)
            for (int c = 0; c < 3; ++c) h.triangles[t].texture[c] = vector2<double>(0.01 * k, 0.02 * c + 0.001 * k);
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.name);
        head3::BuildStamp before, after;
        {
            resetModelState();
            head3 h;
            make(h);
            before = h.stampNow();
        }
        {
            resetModelState();
            head3 h;
            make(h);
            c.change(h);
            // A new count, as any change gives: the hashes are taken anew.
            h.Changed();
            after = h.stampNow();
        }
        EXPECT_EQ(after.shape != before.shape, c.shape);
        EXPECT_EQ(after.texture != before.texture, c.texture);
    }
}

// A refill left to the tree's first use sets the cell limit a fill of the
// head as it is now would set, asked again with nothing changed or after
// each change of the shape; the tree then answers as one filled at once.
TEST_F(HeadChange, ARefillLeftToItsUseTakesTheCellLimitOfTheHeadAsItIs) {
    resetModelState();
    head3 h;
    testmesh::build(h, testmesh::icosphereShape(2));
    h.set_actual();
    ASSERT_EQ(h.SetMinMaxOctree(false), 1);
    auto scale = [](head3& x, double f) {
        for (int v = x.vertices.first(); v != -1; v = x.vertices.nextOf(v)) x.vertices[v].position *= f;
        x.Changed();
    };
    // query: the tree is asked after the step (its refill made).
    struct Case {
        const char* name;
        std::function<void(head3&)> change;
        bool query;
    } cases[] = {
        {"a vertex moved",
         [](head3& x) {
             x.vertices[x.vertices.first()].position += vector3<double>(0.3, -0.2, 0.1);
             x.Changed();
         },
         false},
        {"asked again, nothing changed", [](head3&) {}, true},
        {"twice as large", [&](head3& x) { scale(x, 2.0); }, false},
        {"asked again after that", [](head3&) {}, true},
        {"a third of that", [&](head3& x) { scale(x, 1.0 / 3.0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(h);
        double want = 0;
        ASSERT_TRUE(octtree::cellLimitOfFill(&want));
        octtree_rec::minSizeofCube = -1;
        ASSERT_EQ(h.SetMinMaxOctreeAtUse(false), 1);
        EXPECT_EQ(octtree_rec::minSizeofCube, want);
        EXPECT_TRUE(h.octreeStale());
        if (!c.query) continue;
        const int t = h.triangles.first();
        const vector3<double> centre = (h.vertices[h.triangles[t].a].position + h.vertices[h.triangles[t].b].position +
                                        h.vertices[h.triangles[t].c].position) /
                                       3.0;
        EXPECT_EQ(h.octree().getfirst(centre * 3.0, -centre, nullptr), t);
        EXPECT_EQ(octtree_rec::minSizeofCube, want);
    }
}

}  // namespace

// An edit that asks the tree while it waits for its refill (vertices moved
// since its fill) has it refilled in the middle of the edit: what is built
// after the edit stands for the head the edit left, not for the half-done
// one the refill saw.
TEST_F(HeadChange, AnEditThatRefillsAStaleTreeLeavesBuildsOfTheHeadItMade) {
    struct Case {
        const char* name;
        std::function<void(head3&)> edit;
    } cases[] = {
        {"a triangle removed", [](head3& h) { remove_triangle(h.triangles.last()); }},
        {"a vertex removed", [](head3& h) { remove_vertex(h.vertices.last()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetModelState();
        head3 h;
        testmesh::build(h, testmesh::icosphereShape(2));
        h.set_actual();
        ASSERT_EQ(h.SetMinMaxOctree(false), 1);
        h.vertices[h.vertices.first()].position += vector3<double>(0.05, 0.02, -0.03);
        h.OctreeMoved();
        c.edit(h);
        const head3::BuildStamp after = h.shapeStampNow();
        EXPECT_EQ(keptNormals(h), freshNormals(h));
        EXPECT_EQ(keptNormals(h), freshNormals(h));
        // The hash taken anew, at a new count, is the one the edit left.
        h.Changed();
        EXPECT_EQ(h.shapeStampNow().shape, after.shape);
    }
}

// A new head's fill left to its use is begun in parts (nothing waits for
// it): idle time makes it a part a call, or its first use makes the rest;
// vertices moved meanwhile have it filled again at that use; a head read
// again takes the tree as it is. Each answers as a tree filled at once.
TEST_F(HeadChange, ANewHeadsFillLeftToItsUseAnswersAsAFillAtOnce) {
    // The triangle each ray meets, by its place in the head's chain (heads
    // alive together take other slots).
    auto picks = [](head3& h) {
        std::vector<int> place, out;
        for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
            if (size_t(t) >= place.size()) place.resize(size_t(t) + 1, -1);
            place[size_t(t)] = int(out.size());
            out.push_back(-1);
        }
        size_t k = 0;
        for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t), ++k) {
            const triangle& tr = h.triangles[t];
            const vector3<double> centre =
                (h.vertices[tr.a].position + h.vertices[tr.b].position + h.vertices[tr.c].position) / 3.0;
            const int hit = h.octree().getfirst(centre * 3.0, -centre, nullptr);
            out[k] = hit == -1 ? -1 : place[size_t(hit)];
        }
        return out;
    };
    auto moved = [](head3& h) {
        int k = 0;
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v), ++k)
            h.vertices[v].position += vector3<double>(0.01 * (k % 7), -0.02 * (k % 3), 0.03 * (k % 5));
        h.OctreeMoved();
    };
    const testmesh::Shape shape = testmesh::bumpySphereShape(60, 80);
    // moves: the vertices move before the tree is asked.
    struct Case {
        const char* name;
        bool moves;
        std::function<void(head3&)> finish;
    } cases[] = {
        {"in idle parts", false,
         [](head3& h) {
             int parts = 0;
             while (h.FillLeftOctree(std::chrono::steady_clock::time_point::min())) ++parts;
             EXPECT_GT(parts, 1);
             EXPECT_FALSE(h.octree_->fillPending());
         }},
        {"at its first use", false, [](head3&) {}},
        {"vertices moved before its use", true, moved},
        {"taken by the head read again", false,
         [&](head3& h) {
             head3::Builds builds = h.releaseBuilds();
             head3 again;
             testmesh::build(again, shape);
             again.adoptBuilds(std::move(builds));
             again.set_actual();
             ASSERT_EQ(again.SetMinMaxOctreeAtUse(false), 1);
             EXPECT_TRUE(again.octree_->fillPending());
             const std::vector<int> got = picks(again);
             h.set_actual();
             ASSERT_EQ(h.SetMinMaxOctreeAtUse(false), 1);
             EXPECT_EQ(got, picks(h));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetModelState();
        head3 once;
        testmesh::build(once, shape);
        once.set_actual();
        if (c.moves) moved(once);
        ASSERT_EQ(once.SetMinMaxOctree(false), 1);
        const std::vector<int> want = picks(once);
        head3 h;
        testmesh::build(h, shape);
        h.set_actual();
        ASSERT_EQ(h.SetMinMaxOctreeAtUse(false), 1);
        ASSERT_TRUE(h.octree_);
        EXPECT_TRUE(h.octree_->fillPending());
        EXPECT_FALSE(h.octree_->filled());
        c.finish(h);
        h.set_actual();
        EXPECT_EQ(picks(h), want);
    }
}
