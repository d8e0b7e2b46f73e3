// The triangle octree against a brute-force search over every triangle, and
// its upkeep when triangles come and go.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "foundation/random.h"
#include "model/head.h"
#include "model/mirror.h"
#include "model/octree.h"
#include "model/topology.h"
#include "tests/support/fakes.h"
#include "tests/support/model_invariants.h"
#include "tests/support/test_meshes.h"
#include "tests/support/model_fixture.h"
#include "tests/support/template_head.h"

namespace {

class Octree : public testsupport::ModelTest {};

double uniform(fnd::RandomSource& r, double lo, double hi) {
    return lo + (hi - lo) * (r.next() / double(fnd::kRandomMax));
}

// Seeded rays from a shell of radius 3 towards points in a box that is a
// little wider than the mesh, so some rays miss, against a plain
// intersection with every triangle: where the ray meets the mesh the tree
// gives the nearest triangle it meets, at the same distance, whatever the
// length of the direction; elsewhere nothing, or a near-miss within 1 % of
// a triangle's edge in front of the start.
void compareWithBruteForce(head3& h, int rays, unsigned seed) {
    testsupport::RayOverAllTriangles brute(h);
    fnd::RandomSource r(seed);
    int hits = 0, misses = 0;
    const double lengths[] = {1.0, 0.01, 100.0};
    for (int k = 0; k < rays; ++k) {
        vector3<double> P(uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, -1, 1));
        P = P * (3.0 / std::max(P.length(), 1e-6));
        vector3<double> target(uniform(r, -1.4, 1.4), uniform(r, -1.4, 1.4), uniform(r, -1.4, 1.4));
        const vector3<double> u = (target - P) / (target - P).length();
        double wantT;
        const int want = brute.first(P, u, &wantT, nullptr);
        for (double length : lengths) {
            vector3<double> b, hit;
            const int tree = h.octree().getfirstOnRay(P, u * length, 0.0, &b, &hit);
            // A sane head is far from the walk's bound.
            ASSERT_LT(h.octree().lastWalkSteps(), octtree::kMaxWalkSteps / 16);
            if (want != -1) {
                ASSERT_NE(tree, -1) << "ray " << k << " length " << length;
                EXPECT_NEAR((hit - P) * u, wantT, 1e-9) << "ray " << k << " length " << length;
                EXPECT_GE(std::min({b.x, b.y, b.z}), -1e-9) << "ray " << k;
                EXPECT_NEAR(b.x + b.y + b.z, 1.0, 1e-9);
                EXPECT_LT((testsupport::pointOn(h, tree, b) - hit).length(), 1e-9);
            } else if (tree != -1) {
                EXPECT_LT(std::min({b.x, b.y, b.z}), 0.0) << "ray " << k;
                EXPECT_GE(std::min({b.x, b.y, b.z}), -0.01) << "ray " << k;
                EXPECT_GE((hit - P) * u, 0.0) << "ray " << k;
            }
        }
        (want != -1 ? hits : misses)++;
    }
    EXPECT_GT(hits, rays / 4);
    EXPECT_GT(misses, 0);
}

// FNV-1a over the bytes of words, and of doubles' bits.
struct Fnv {
    uint64_t hash = 0xcbf29ce484222325ull;
    void add(uint64_t v) {
        for (int b = 0; b < 8; ++b) hash = (hash ^ ((v >> (8 * b)) & 0xFF)) * 0x100000001b3ull;
    }
    void addDouble(double d) {
        uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        add(v);
    }
    void addVec(const vector3<double>& v) {
        for (double d : {v.x, v.y, v.z}) addDouble(d);
    }
    // A walk's answer: the triangle, the steps taken, and where it was hit.
    void addHit(int t, const octtree& tree, const vector3<double>& bary, const vector3<double>& hit) {
        add(uint64_t(t));
        add(uint64_t(tree.lastWalkSteps()));
        if (t != -1) addVec(bary), addVec(hit);
    }
};

// The whole tree as numbers: every live cell in order with its parent,
// children and triangles in the order a walk takes them, every triangle's
// cells in the order it went into them, and the fill's two size limits.
uint64_t treeFingerprint(head3& h) {
    Fnv f;
    octtree& tree = h.octree();
    const auto& cells = tree.cellChain();
    f.add(uint64_t(cells.count()));
    f.add(uint64_t(int(tree.root())));
    for (int c = cells.first(); c != -1; c = cells.nextOf(c)) {
        const octtree_rec& cell = cells[c];
        f.add(uint64_t(c));
        f.add(uint64_t(cell.parent));
        for (int ch : cell.children) f.add(uint64_t(ch));
        f.add(uint64_t(cell.triangles.count()));
        for (int n = cell.triangles.first(); n != -1; n = cell.triangles.nextOf(n)) f.add(uint64_t(int(cell.triangles[n])));
    }
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t))
        for (int c : tree.cellsHolding(t)) f.add(uint64_t(c)), f.add(uint64_t(t));
    f.addDouble(tree.sizeThreshold());
    f.addDouble(tree.minimalCellSize());
    return f.hash;
}

// The heads the fill is tried on: each makes its own head current.
struct TreeCase {
    const char* name;
    void (*make)(head3& h);
    int cells;
    uint64_t fingerprint;
};

void templateHead(head3& h, unsigned number) {
    ASSERT_TRUE(testsupport::readTemplateHead(h, number));
    h.set_actual();
}

// Each case's head made on a fresh model and its tree filled (fills times
// over), checked after each fill.
template <class Case, class Check>
void checkTheCasesFills(fakes::Services& services, std::span<const Case> cases, int fills, Check check) {
    services.app.state().pictureEditor = 0;
    services.document.state().templateId = 122;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetModelState();
        head3 h;
        ASSERT_NO_FATAL_FAILURE(c.make(h));
        for (int k = 0; k < fills; ++k) {
            SCOPED_TRACE(k ? "filled again" : "filled");
            ASSERT_EQ(h.octree().fill(), 1);
            check(c, h);
        }
    }
}

// The cells counted and the tree fingerprinted as each case says.
void expectTheCasesTrees(fakes::Services& services, std::span<const TreeCase> cases, uint64_t (*print)(head3&),
                         int fills) {
    checkTheCasesFills(services, cases, fills, [print](const TreeCase& c, head3& h) {
        EXPECT_EQ(h.octree().cellChain().count(), c.cells);
        EXPECT_EQ(print(h), c.fingerprint);
    });
}

// A fill builds the very tree it built before its rewrite for speed
// (the numbers were taken from that tree): the same cells in the same
// order, each with the same triangles in the same order, so picks and
// walks stay as they were, ties included.
TEST_F(Octree, FillBuildsTheSameTreeAsBefore) {
    const TreeCase cases[] = {
        {"full template head", [](head3& h) { templateHead(h, 122); }, 130795, 14523191240849330252ull},
        {"cube template", [](head3& h) { templateHead(h, 121); }, 65, 6761420301168534808ull},
        {"bumpy sphere", [](head3& h) { testmesh::addShape(h, testmesh::bumpySphereShape(120, 150)); }, 172601,
         7198061822872317671ull},
        {"cube along the mid-planes",
         [](head3& h) { testmesh::addShape(h, testmesh::subdividedCubeShape(8, 10.0)); }, 3615,
         1043850515207711822ull},
        // Long triangles are halved, and those beyond the halving limit
        // are given whole to every child their box meets.
        {"head thrown apart", testmesh::addHeadThrownApart, 1793, 8915921481476549204ull},
        // Corners that are not numbers: a comparison with them is false,
        // which decides what their boxes become when cut to a cell.
        {"corners not numbers", testmesh::addHeadWithCornersNotNumbers, 15761, 5651333113566532942ull},
    };
    // A second fill of the same head gives the same tree again.
    expectTheCasesTrees(services, cases, treeFingerprint, 2);
}

// The root cube a fill makes about the head, worked out here from the
// enlarged corners: half as wide again as the corners' box's widest side.
void rootCubeOf(head3& h, vector3<double>& min, vector3<double>& max) {
    vector3<double> lo(1e10, 1e10, 1e10), hi(-1e10, -1e10, -1e10);
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        vector3<double> a, b, c;
        if (!getABCforOcttree(t, a, b, c)) continue;
        for (const vector3<double>* p : {&a, &b, &c}) {
            lo = vector3<double>(std::min(lo.x, p->x), std::min(lo.y, p->y), std::min(lo.z, p->z));
            hi = vector3<double>(std::max(hi.x, p->x), std::max(hi.y, p->y), std::max(hi.z, p->z));
        }
    }
    const vector3<double> centre = (lo + hi) / 2.0;
    const double half = 1.5 * std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    min = centre - vector3<double>(half, half, half);
    max = centre + vector3<double>(half, half, half);
}

// The tree as the walks see it, from the root down (children by slot):
// every cell's depth, box (bit for bit), parent, children and triangles in
// order. Each listed triangle's enlarged box meets its cell's box, and
// every live cell hangs under the root.
uint64_t cellBoxFingerprint(head3& h) {
    Fnv f;
    octtree& tree = h.octree();
    const auto& cells = tree.cellChain();
    vector3<double> rootMin, rootMax;
    rootCubeOf(h, rootMin, rootMax);
    int reached = 0;
    struct At {
        int cell, depth;
        vector3<double> lo, hi;
    };
    std::vector<At> stack{{int(tree.root()), 0, rootMin, rootMax}};
    while (!stack.empty()) {
        const At at = stack.back();
        stack.pop_back();
        ++reached;
        const octtree_rec& cell = cells[at.cell];
        f.add(uint64_t(at.cell));
        f.add(uint64_t(at.depth));
        f.addVec(at.lo);
        f.addVec(at.hi);
        f.add(uint64_t(cell.parent));
        f.add(uint64_t(cell.triangles.count()));
        const double slack = 1e-9 * (rootMax - rootMin).length();
        for (int n = cell.triangles.first(); n != -1; n = cell.triangles.nextOf(n)) {
            const int t = cell.triangles[n];
            f.add(uint64_t(t));
            vector3<double> a, b, c;
            EXPECT_TRUE(getABCforOcttree(t, a, b, c));
            const double tlo[3] = {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
                         thi[3] = {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})},
                         clo[3] = {at.lo.x, at.lo.y, at.lo.z}, chi[3] = {at.hi.x, at.hi.y, at.hi.z};
            for (int ax = 0; ax < 3; ++ax)
                EXPECT_TRUE(tlo[ax] <= chi[ax] + slack && thi[ax] >= clo[ax] - slack)
                    << "triangle " << t << " lies outside cell " << at.cell;
        }
        const vector3<double> centre = (at.lo + at.hi) / 2.0;
        for (int k = 8; k-- > 0;) {
            const int ch = cell.children[k];
            f.add(uint64_t(ch));
            if (ch == -1) continue;
            EXPECT_EQ(cells[ch].parent, at.cell);
            At below{ch, at.depth + 1, {}, {}};
            minmax(at.lo, centre, at.hi, k >> 2, k >> 1 & 1, k & 1, below.lo, below.hi);
            stack.push_back(below);
        }
    }
    EXPECT_EQ(reached, cells.count());
    f.addDouble(tree.sizeThreshold());
    f.addDouble(tree.minimalCellSize());
    return f.hash;
}

// Every cell's box, children and triangles, in the order the walks take
// them, for the heads the program fills most and a sphere: the numbers were
// taken from the tree before the fill's rework for speed.
TEST_F(Octree, FillKeepsEveryCellsBoxAndListAsBefore) {
    const TreeCase cases[] = {
        {"full template head", [](head3& h) { templateHead(h, 122); }, 130795, 1943803234576485419ull},
        {"template 101", [](head3& h) { templateHead(h, 101); }, 127037, 7273502593636200146ull},
        {"bumpy sphere", [](head3& h) { testmesh::addShape(h, testmesh::bumpySphereShape(120, 150)); }, 172601,
         5760639117335876509ull},
        {"icosphere off the origin",
         [](head3& h) {
             testmesh::Shape s = testmesh::icosphereShape(4, 0.37);
             for (auto& p : s.positions) p += vector3<double>(0.123, -7.77, 3.1);
             testmesh::addShape(h, s);
         },
         37113, 5889294650276677459ull},
    };
    expectTheCasesTrees(services, cases, cellBoxFingerprint, 1);
}

// Triangles of every size and shape at seeded places, a few of them
// degenerate (a repeated corner, three corners on a line) and some with
// corners on the root cube's mid-planes.
void triangleSoup(head3& h) {
    fnd::RandomSource r(29);
    Index<area> a = h.areas.add();
    auto corner = [&](const vector3<double>& c, double size) {
        return testmesh::addVertex(h, c + vector3<double>(uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, -1, 1)) * size);
    };
    for (int k = 0; k < 3000; ++k) {
        const vector3<double> c(uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, -1, 1));
        const double size = std::pow(10.0, uniform(r, -4, -0.5));
        int p = corner(c, size), q = corner(c, size), s = corner(c, size);
        if (k % 97 == 0) s = p;
        if (k % 89 == 0) {
            h.vertices[s].position = (h.vertices[p].position + h.vertices[q].position) * 0.5;
        }
        if (k % 13 == 0) h.vertices[q].position.x = 0.0;
        if (k % 17 == 0) h.vertices[p].position.y = 0.0;
        testmesh::addTriangle(h, a, p, q, s);
    }
}

// A sphere some of whose triangles were taken out and others made since, so
// that the triangles' order is not the order of their slots.
void reorderedSphere(head3& h) {
    testmesh::addShape(h, testmesh::bumpySphereShape(30, 40));
    std::vector<int> all;
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) all.push_back(t);
    for (size_t k = 0; k < all.size(); k += 7) remove_triangle(all[k]);
    Index<area> a = h.areas.add();
    fnd::RandomSource r(31);
    for (int k = 0; k < 200; ++k) {
        const vector3<double> c(uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, -1, 1));
        int p = testmesh::addVertex(h, c), q = testmesh::addVertex(h, c + vector3<double>(0.05, 0.01, 0)),
            s = testmesh::addVertex(h, c + vector3<double>(0, 0.04, 0.03));
        testmesh::addTriangle(h, a, p, q, s);
    }
}

// Every answer of the three queries along seeded rays, bit for bit, and the
// cells and tests each walk took: rays from outside towards the head, from
// inside it, along the axes, through the root's mid-planes and corners.
uint64_t walkFingerprint(head3& h, int rays, unsigned seed) {
    Fnv f;
    octtree& tree = h.octree();
    fnd::RandomSource r(seed);
    const vector3<double> lo = h.boxMin, hi = h.boxMax, c = (lo + hi) * 0.5, half = (hi - lo) * 0.5;
    const double reach = 3.0 * std::max({half.x, half.y, half.z});
    for (int k = 0; k < rays; ++k) {
        vector3<double> P, d;
        const vector3<double> target(c.x + uniform(r, -1.1, 1.1) * half.x, c.y + uniform(r, -1.1, 1.1) * half.y,
                                     c.z + uniform(r, -1.1, 1.1) * half.z);
        switch (k % 5) {
            case 0:
            case 1: {
                vector3<double> dir(uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, -1, 1));
                P = c + dir * (reach / std::max(dir.length(), 1e-6));
                d = (target - P) * (k % 2 ? 1.0 : 0.001);
                break;
            }
            case 2:
                P = c + vector3<double>(uniform(r, -0.5, 0.5) * half.x, uniform(r, -0.5, 0.5) * half.y,
                                        uniform(r, -0.5, 0.5) * half.z);
                d = target - P;
                break;
            case 3: {
                P = target;
                const int axis = int(r.next() % 3);
                (axis == 0 ? P.x : axis == 1 ? P.y : P.z) += reach;
                (axis == 0 ? d.x : axis == 1 ? d.y : d.z) = -1.0;
                break;
            }
            default:
                P = vector3<double>(c.x, target.y, c.z + reach);
                d = vector3<double>(k % 3 == 0 ? 0.0 : target.x - c.x, 0.0, -reach);
                break;
        }
        vector3<double> b, hit;
        for (int q = 0; q < 3; ++q) {
            b = hit = vector3<double>();
            const int t = q == 0   ? int(tree.getfirst(P, d, &b, &hit))
                          : q == 1 ? int(tree.getfirstOnRay(P, d, 1e-8, &b, &hit))
                                   : int(tree.getnearest(P, d, &b, &hit));
            f.addHit(t, tree, b, hit);
        }
    }
    return f.hash;
}

// More heads than the fill's first rewrite was held to, the other built-in
// templates and a mirrored head (as the model step, mirroring and opening a
// project fill them), and the walks on them: the numbers were taken from the
// tree and the walk before the rewrite for speed each case came with.
TEST_F(Octree, MoreHeadsFillAndWalkAsBefore) {
    struct Case {
        const char* name;
        void (*make)(head3& h);
        int cells;
        uint64_t fingerprint, walks;
        int rays = 3000;
        unsigned seed = 41;
    };
    const Case cases[] = {
        {"full template head", [](head3& h) { templateHead(h, 122); }, 130795, 14523191240849330252ull,
         10308616381830811559ull},
        {"triangle soup", triangleSoup, 29207, 1653208617954614784ull, 3987427550729501775ull},
        {"reordered sphere", reorderedSphere, 17063, 16227683005134554431ull, 2327446594799115755ull},
        {"icosphere off the origin",
         [](head3& h) {
             testmesh::Shape s = testmesh::icosphereShape(4, 0.37);
             for (auto& p : s.positions) p += vector3<double>(0.123, -7.77, 3.1);
             testmesh::addShape(h, s);
         },
         37113, 946962281060182000ull, 2245650546787932371ull},
        {"template 101", [](head3& h) { templateHead(h, 101); }, 127037, 8512926815979205590ull,
         12741389825782291170ull, 2000, 43},
        {"template 102", [](head3& h) { templateHead(h, 102); }, 132273, 6324803630038017571ull,
         1757980405129218745ull, 2000, 43},
        {"cube template", [](head3& h) { templateHead(h, 121); }, 65, 6761420301168534808ull,
         5121738995502175289ull, 2000, 43},
        // One side moved at seeded vertices first, so that mirroring moves
        // the other.
        {"full template head mirrored",
         [](head3& h) {
             templateHead(h, 122);
             fnd::RandomSource r(47);
             for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
                 if (h.vertices[v].position.x > 0.0 && r.next() % 3 == 0)
                     h.vertices[v].position = h.vertices[v].position * (1.0 + 0.02 * uniform(r, -1, 1));
             h.BuildMirror();
             ASSERT_EQ(MirrorHead(h, 'R'), 1);
         },
         130384, 14202298497767811733ull, 17237311617439713955ull, 2000, 43},
    };
    services.app.state().pictureEditor = 0;
    services.document.state().templateId = 122;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetModelState();
        head3 h;
        c.make(h);
        ASSERT_EQ(h.SetMinMaxOctree(false), 1);
        EXPECT_EQ(h.octree().cellChain().count(), c.cells);
        EXPECT_EQ(treeFingerprint(h), c.fingerprint);
        EXPECT_EQ(walkFingerprint(h, c.rays, c.seed), c.walks);
    }
}

// Everything a fill leaves that a query or an edit reads: the root and its
// cube (bit for bit), the two size limits, every live cell in index order
// with its own number, parent, children and triangles in order, and the
// cells holding each triangle slot up to the last, in the order it went
// into them.
uint64_t fillStateFingerprint(head3& h) {
    Fnv f;
    octtree& tree = h.octree();
    const auto& cells = tree.cellChain();
    vector3<double> lo, hi;
    tree.rootBox(lo, hi);
    f.add(uint64_t(int(tree.root())));
    f.addVec(lo);
    f.addVec(hi);
    f.addDouble(tree.sizeThreshold());
    f.addDouble(tree.minimalCellSize());
    f.add(uint64_t(cells.count()));
    for (int c = cells.first(); c != -1; c = cells.nextOf(c)) {
        const octtree_rec& cell = cells[c];
        f.add(uint64_t(c));
        f.add(uint64_t(cell.self));
        f.add(uint64_t(cell.parent));
        for (int ch : cell.children) f.add(uint64_t(ch));
        f.add(uint64_t(cell.triangles.count()));
        for (int n = cell.triangles.first(); n != -1; n = cell.triangles.nextOf(n))
            f.add(uint64_t(int(cell.triangles[n])));
    }
    int slots = 0;
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) slots = std::max(slots, t + 1);
    for (int t = 0; t < slots; ++t) {
        const std::vector<int> holding = tree.cellsHolding(t);
        f.add(uint64_t(holding.size()));
        for (int c : holding) f.add(uint64_t(c));
    }
    return f.hash;
}

// A sphere with triangles across it that are halved many times (one
// beyond the halving limit), needles, triangles with a repeated corner or
// three corners on a line, and corners on the root cube's mid-planes.
void sphereWithHugeTriangles(head3& h) {
    testmesh::addShape(h, testmesh::bumpySphereShape(40, 50));
    Index<area> a = h.areas.add();
    const vector3<double> corners[][3] = {
        {{-1.1, -1.2, -1.0}, {1.0, 1.3, 1.1}, {1.05, -1.1, 0.0}},
        {{-1e4, 0.3, 0.2}, {1e4, -0.2, 0.1}, {0.0, 1e4, -0.3}},
        {{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1e-7, 0.0}},
        {{0.0, -1.3, 0.0}, {0.0, 1.3, 1e-9}, {1e-9, 0.0, 0.9}},
        {{0.2, 0.3, 0.4}, {0.2, 0.3, 0.4}, {0.9, -0.8, 0.7}},
        {{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}},
        {{-0.9, -0.9, -0.9}, {0.0, 0.0, 0.0}, {0.9, 0.9, 0.9}},
        {{0.0, 0.0, -1.0}, {0.0, 0.0, 1.0}, {0.0, 1.0, 0.0}},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& t : corners) {
            const vector3<double> shift(0.01 * round, -0.02 * round, 0.03 * round);
            testmesh::addTriangle(h, a, testmesh::addVertex(h, t[0] + shift), testmesh::addVertex(h, t[1] + shift),
                                  testmesh::addVertex(h, t[2] + shift));
        }
}

// The whole state a fill leaves, and the walks on it, as they are (the
// numbers were taken from the fill that builds them now), on heads that
// take each of its ways; a second fill leaves it again. A faster fill must
// leave them bit for bit.
TEST_F(Octree, FillLeavesItsWholeStateAsBefore) {
    struct Case {
        const char* name;
        void (*make)(head3& h);
        uint64_t state, walks;
    };
    const Case cases[] = {
        {"full template head", [](head3& h) { templateHead(h, 122); }, 17500925621117346447ull,
         15147550253765396371ull},
        {"template 101", [](head3& h) { templateHead(h, 101); }, 7988719296838010925ull,
         16205299662638533686ull},
        {"cube template", [](head3& h) { templateHead(h, 121); }, 8371785955210551404ull,
         10578171688011749637ull},
        {"bumpy sphere", [](head3& h) { testmesh::addShape(h, testmesh::bumpySphereShape(120, 150)); },
         8105825034122172734ull, 6366607463727045967ull},
        {"icosphere off the origin",
         [](head3& h) {
             testmesh::Shape s = testmesh::icosphereShape(4, 0.37);
             for (auto& p : s.positions) p += vector3<double>(0.123, -7.77, 3.1);
             testmesh::addShape(h, s);
         },
         3752622002741084888ull, 12730583678669224977ull},
        {"cube along the mid-planes",
         [](head3& h) { testmesh::addShape(h, testmesh::subdividedCubeShape(8, 10.0)); },
         8482934982630242107ull, 5908953190974307250ull},
        {"sphere with huge triangles", sphereWithHugeTriangles, 8868584234107482383ull, 18106240373976924347ull},
        {"triangle soup", triangleSoup, 8180903715211261843ull, 6320603519447166317ull},
        {"reordered sphere", reorderedSphere, 840797529922196262ull, 2461909598809407372ull},
        {"head thrown apart", testmesh::addHeadThrownApart, 18415041823607066070ull,
         7864125399867911882ull},
        {"corners not numbers", testmesh::addHeadWithCornersNotNumbers, 2628780304294690674ull,
         16288167323551019414ull},
    };
    checkTheCasesFills(services, std::span<const Case>(cases), 2, [](const Case& c, head3& h) {
        EXPECT_EQ(fillStateFingerprint(h), c.state);
        // The rays aim at the middle third of the root cube (the box of
        // the corners, about).
        vector3<double> lo, hi;
        h.octree().rootBox(lo, hi);
        h.boxMin = lo + (hi - lo) / 3.0;
        h.boxMax = hi - (hi - lo) / 3.0;
        EXPECT_EQ(walkFingerprint(h, 1000, 59), c.walks);
    });
}

// A fill made in parts (a few triangles each, as idle time makes it) leaves
// the whole state a fill at once leaves, and the walks on it: also when
// another tree fills between the parts (the cell limit all trees share
// comes back to that fill's after each part) and when the head's vertices
// move after the fill began (it fills the head as it was then).
TEST_F(Octree, AFillInPartsLeavesTheStateOfAFillAtOnce) {
    struct Case {
        const char* name;
        void (*make)(head3& h);
    };
    const Case cases[] = {
        {"template 101", [](head3& h) { templateHead(h, 101); }},
        {"sphere with huge triangles", sphereWithHugeTriangles},
        {"triangle soup", triangleSoup},
        {"reordered sphere", reorderedSphere},
        {"head thrown apart", testmesh::addHeadThrownApart},
    };
    checkTheCasesFills(services, std::span<const Case>(cases), 1, [](const Case&, head3& h) {
        const uint64_t state = fillStateFingerprint(h);
        vector3<double> lo, hi;
        h.octree().rootBox(lo, hi);
        h.boxMin = lo + (hi - lo) / 3.0;
        h.boxMax = hi - (hi - lo) / 3.0;
        const uint64_t walks = walkFingerprint(h, 300, 59);
        std::vector<vector3<double>> kept;
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) kept.push_back(h.vertices[v].position);

        octtree& tree = h.octree();
        ASSERT_EQ(tree.beginFill(), 1);
        const double limit = octtree_rec::minSizeofCube;
        head3 other;
        testmesh::addShape(other, testmesh::icosphereShape(2, 5.0));
        ASSERT_EQ(other.octree().fill(), 1);
        const double otherLimit = octtree_rec::minSizeofCube;
        ASSERT_NE(otherLimit, limit);
        h.set_actual();
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) h.vertices[v].position *= 1.5;
        int parts = 0;
        while (!tree.fillSome(std::chrono::steady_clock::time_point::min())) {
            ++parts;
            ASSERT_TRUE(tree.fillPending());
            ASSERT_FALSE(tree.filled());
            ASSERT_EQ(octtree_rec::minSizeofCube, otherLimit);
        }
        EXPECT_FALSE(tree.fillPending());
        EXPECT_EQ(octtree_rec::minSizeofCube, otherLimit);
        EXPECT_GT(parts, 0);
        EXPECT_EQ(tree.minimalCellSize(), limit);
        size_t k = 0;
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) h.vertices[v].position = kept[k++];
        EXPECT_EQ(fillStateFingerprint(h), state);
        octtree_rec::minSizeofCube = limit;
        EXPECT_EQ(walkFingerprint(h, 300, 59), walks);
    });
}

// The tree as the walks and edits see it, whatever numbers its cells carry:
// from the root down (children by slot), every cell's depth, box (bit for
// bit), which child slots are taken and its triangles in order; then each
// triangle's cells in the order it went into them, each cell named by its
// place in that traversal; the live cell count and the fill's two limits.
uint64_t traversalFingerprint(head3& h) {
    Fnv f;
    octtree& tree = h.octree();
    const auto& cells = tree.cellChain();
    vector3<double> rootMin, rootMax;
    rootCubeOf(h, rootMin, rootMax);
    std::vector<int> place(size_t(cells.count() + 1), -1);
    struct At {
        int cell, depth;
        vector3<double> lo, hi;
    };
    std::vector<At> stack{{int(tree.root()), 0, rootMin, rootMax}};
    int reached = 0;
    while (!stack.empty()) {
        const At at = stack.back();
        stack.pop_back();
        if (size_t(at.cell) >= place.size()) place.resize(size_t(at.cell) + 1, -1);
        EXPECT_EQ(place[size_t(at.cell)], -1) << "cell " << at.cell << " reached twice";
        place[size_t(at.cell)] = reached++;
        const octtree_rec& cell = cells[at.cell];
        f.add(uint64_t(at.depth));
        f.addVec(at.lo);
        f.addVec(at.hi);
        f.add(uint64_t(cell.triangles.count()));
        for (int n = cell.triangles.first(); n != -1; n = cell.triangles.nextOf(n)) f.add(uint64_t(int(cell.triangles[n])));
        unsigned taken = 0;
        const vector3<double> centre = (at.lo + at.hi) / 2.0;
        for (int k = 8; k-- > 0;) {
            const int ch = cell.children[k];
            if (ch == -1) continue;
            taken |= 1u << k;
            EXPECT_EQ(cells[ch].parent, at.cell);
            At below{ch, at.depth + 1, {}, {}};
            minmax(at.lo, centre, at.hi, k >> 2, k >> 1 & 1, k & 1, below.lo, below.hi);
            stack.push_back(below);
        }
        f.add(taken);
    }
    EXPECT_EQ(reached, cells.count());
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        const std::vector<int> holding = tree.cellsHolding(t);
        f.add(uint64_t(t));
        f.add(uint64_t(holding.size()));
        for (int c : holding) {
            const int at = size_t(c) < place.size() ? place[size_t(c)] : -1;
            EXPECT_NE(at, -1) << "triangle " << t << " held by a cell outside the tree";
            f.add(uint64_t(at));
        }
    }
    f.add(uint64_t(cells.count()));
    f.addDouble(tree.sizeThreshold());
    f.addDouble(tree.minimalCellSize());
    return f.hash;
}

// The fill makes the tree it made before its rework for speed, cell for
// cell, on heads that take each of its ways: the template heads, a sphere, a
// soup of triangles of every size, triangles whose order is not that of
// their slots, long triangles given whole to the children they meet and
// corners that are not numbers (the numbers were taken from that tree).
TEST_F(Octree, FillMakesTheSameTreeWhateverItsCellNumbers) {
    const TreeCase cases[] = {
        {"full template head", [](head3& h) { templateHead(h, 122); }, 130795, 13004386782139205858ull},
        {"template 101", [](head3& h) { templateHead(h, 101); }, 127037, 16342590350116818469ull},
        {"bumpy sphere", [](head3& h) { testmesh::addShape(h, testmesh::bumpySphereShape(120, 150)); }, 172601,
         11738150697194027564ull},
        {"triangle soup", triangleSoup, 29207, 10137178409975208631ull},
        {"reordered sphere", reorderedSphere, 17063, 17999253908445709485ull},
        {"head thrown apart", testmesh::addHeadThrownApart, 1793, 15115059745022040782ull},
        {"corners not numbers", testmesh::addHeadWithCornersNotNumbers, 15761, 14679786870418206856ull},
    };
    // A second fill of the same tree makes it again.
    expectTheCasesTrees(services, cases, traversalFingerprint, 2);
}

// The rays the texture's visibility casts: from a camera's near plane
// through every vertex of the head to beyond it, for cameras in front, to
// the side and below. Every first hit (triangle, weights and point, bit for
// bit) and the cells and tests of each walk, as a fingerprint taken from the
// walk before its rewrite for speed.
uint64_t vertexRayFingerprint(head3& h, const vector3<double>& eyeDirection) {
    Fnv f;
    octtree& tree = h.octree();
    const vector3<double> lo = h.boxMin, hi = h.boxMax, c = (lo + hi) * 0.5;
    const vector3<double> eye = c + eyeDirection * (4.0 * (hi - lo).length() / eyeDirection.length());
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        const vector3<double> toward = h.vertices[v].position - eye;
        vector3<double> b, hit;
        const int t = tree.getfirst(eye + toward * 0.05, toward * 2.5, &b, &hit);
        f.addHit(t, tree, b, hit);
    }
    return f.hash;
}

TEST_F(Octree, VertexRaysFromCamerasAsBefore) {
    struct Case {
        unsigned templateId;
        vector3<double> eye;
        uint64_t fingerprint;
    };
    const Case cases[] = {
        {122, {0, 0, 1}, 1017283251757868494ull},
        {122, {0.6, 0.2, 0.8}, 12011850577618735711ull},
        {122, {-0.3, -0.5, 0.7}, 6854477828814756039ull},
        {101, {0.2, 0.1, 1}, 9055848311832287422ull},
        {102, {-0.4, 0.3, 0.9}, 10840678711400730028ull},
    };
    services.app.state().pictureEditor = 0;
    services.document.state().templateId = 122;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.templateId << " seen from " << c.eye.x << " " << c.eye.y << " " << c.eye.z);
        resetModelState();
        head3 h;
        templateHead(h, c.templateId);
        ASSERT_EQ(h.SetMinMaxOctree(false), 1);
        EXPECT_EQ(vertexRayFingerprint(h, c.eye), c.fingerprint);
    }
}

// Rays asked within a batch answer as they do alone, bit for bit and walk
// steps included, all three queries: on the filled head, on that head moved
// after the fill without the tree told (as the fit leaves it for the
// texture), and moved once more between two batches (the later batch reads
// the corners anew); an inner batch leaves the outer one answering so.
TEST_F(Octree, RaysInABatchAnswerAsAlone) {
    services.app.state().pictureEditor = 0;
    services.document.state().templateId = 122;
    head3 h;
    templateHead(h, 122);
    ASSERT_EQ(h.SetMinMaxOctree(false), 1);
    const vector3<double> eye(0.6, 0.2, 0.8);
    auto wobble = [&](double amount) {
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
            vector3<double>& p = h.vertices[v].position;
            p += vector3<double>(std::sin(p.y / 7), std::cos(p.z / 5), std::sin(p.x / 3)) * amount;
        }
    };
    const struct {
        const char* what;
        double move;
    } stages[] = {{"as filled", 0.0}, {"moved after the fill", 2.0}, {"moved again", -3.0}};
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.what);
        wobble(stage.move);
        const uint64_t vertexRays = vertexRayFingerprint(h, eye), walks = walkFingerprint(h, 400, 5);
        const octtree::RayBatch batch;
        EXPECT_EQ(vertexRayFingerprint(h, eye), vertexRays);
        EXPECT_EQ(walkFingerprint(h, 400, 5), walks);
        {
            const octtree::RayBatch inner;
            EXPECT_EQ(walkFingerprint(h, 400, 5), walks);
        }
        EXPECT_EQ(walkFingerprint(h, 400, 5), walks);
    }
    EXPECT_TRUE(h.octree().filled());
}

// After a fill: a third of the triangles taken out, every sixth put back
// (the last first), every eleventh vertex moved out, every fifth triangle
// from the second on put in. The head's triangles, in chain order.
std::vector<int> editAfterFill(head3& h) {
    std::vector<int> all;
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) all.push_back(t);
    for (size_t k = 0; k < all.size(); k += 3) remove_triangle_from_octtree(all[k]);
    for (size_t k = all.size(); k-- > 0;)
        if (k % 6 == 0) add_triangle_to_octtree(all[k]);
    for (int v = h.vertices.first(), k = 0; v != -1; v = h.vertices.nextOf(v), ++k)
        if (k % 11 == 0) h.vertices[v].position = h.vertices[v].position * 1.07;
    for (size_t k = 1; k < all.size(); k += 5) add_triangle_to_octtree(all[k]);
    return all;
}

// Triangles taken out and put back after a fill, some of them moved, and a
// tree emptied and partly filled again by edits: each step leaves the very
// tree it left before the fill's rewrite for speed (the numbers were taken
// from that tree).
TEST_F(Octree, EditsAfterAFillLeaveTheSameTreeAsBefore) {
    head3 h;
    testmesh::addShape(h, testmesh::bumpySphereShape(40, 60));
    ASSERT_EQ(h.octree().fill(), 1);
    const std::vector<int> all = editAfterFill(h);
    const uint64_t edited = treeFingerprint(h);
    const int editedCells = h.octree().cellChain().count();
    for (int t : all) remove_triangle_from_octtree(t);
    EXPECT_EQ(h.octree().cellChain().count(), 1);
    for (size_t k = 0; k < all.size(); k += 4) add_triangle_to_octtree(all[k]);
    EXPECT_EQ(editedCells, 29609);
    EXPECT_EQ(edited, 1521922706534420763ull);
    EXPECT_EQ(h.octree().cellChain().count(), 11485);
    EXPECT_EQ(treeFingerprint(h), 16395399505316455734ull);
}

// Walks through cells that list triangles added after the fill (taken
// before the fill's own, newest first) and cells some triangles left: every
// answer as the walk gave it before its rewrite for speed.
TEST_F(Octree, WalksAfterEditsAsBefore) {
    head3 h;
    testmesh::addShape(h, testmesh::bumpySphereShape(40, 60));
    ASSERT_EQ(h.SetMinMaxOctree(false), 1);
    const std::vector<int> all = editAfterFill(h);
    ASSERT_GT(h.octree().edits(), 0);
    EXPECT_EQ(walkFingerprint(h, 3000, 53), 9187782427078782236ull);
}

TEST_F(Octree, ClosedSphereMatchesBruteForce) {
    head3 h;
    testmesh::addShape(h, testmesh::icosphereShape(3));
    ASSERT_EQ(h.octree().fill(), 1);
    compareWithBruteForce(h, 10000, 7);
}

TEST_F(Octree, LargeMeshMatchesBruteForce) {
    head3 h;
    testmesh::addShape(h, testmesh::bumpySphereShape(120, 150));
    ASSERT_EQ(h.triangles.count(), 36000);
    ASSERT_EQ(h.octree().fill(), 1);
    compareWithBruteForce(h, 10000, 11);
}

// A fill after a larger one of the same tree (its cells' array still holds
// the larger tree's records) and after the vertices moved and came back
// makes the very tree the head's first fill made.
TEST_F(Octree, AFillAfterALargerOneMakesTheTreeOfTheFirstFill) {
    head3 h;
    testmesh::addShape(h, testmesh::bumpySphereShape(40, 60));
    ASSERT_EQ(h.octree().fill(), 1);
    const uint64_t first = treeFingerprint(h);
    const int cells = h.octree().cellChain().count();
    std::vector<vector3<double>> kept;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) kept.push_back(h.vertices[v].position);
    // More triangles, small ones all over the box, and every fifth vertex
    // moved a little.
    Index<area> a = h.areas.add();
    fnd::RandomSource r(17);
    std::vector<int> added;
    for (int k = 0; k < 1500; ++k) {
        const vector3<double> c(uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, -1, 1));
        int p = testmesh::addVertex(h, c), q = testmesh::addVertex(h, c + vector3<double>(0.02, 0.01, 0)),
            s = testmesh::addVertex(h, c + vector3<double>(0, 0.015, 0.01));
        added.push_back(testmesh::addTriangle(h, a, p, q, s));
    }
    int k = 0;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v), ++k)
        if (k % 5 == 0) h.vertices[v].position.x += 0.003;
    ASSERT_EQ(h.octree().fill(), 1);
    EXPECT_GT(h.octree().cellChain().count(), cells);
    EXPECT_NE(treeFingerprint(h), first);
    // Back to the first head.
    for (int t : added) remove_triangle(t);
    k = 0;
    for (int v = h.vertices.first(); v != -1 && size_t(k) < kept.size(); v = h.vertices.nextOf(v), ++k)
        h.vertices[v].position = kept[size_t(k)];
    ASSERT_EQ(h.octree().fill(), 1);
    EXPECT_EQ(h.octree().cellChain().count(), cells);
    EXPECT_EQ(treeFingerprint(h), first);
}

// Vertices moved after the fill and the head told so: the tree's next use
// fills it again, and it answers as the brute force does on the moved mesh.
TEST_F(Octree, MovedVerticesRefillTheTreeAtItsNextUse) {
    head3 h;
    testmesh::addShape(h, testmesh::bumpySphereShape(40, 60));
    ASSERT_EQ(h.SetMinMaxOctree(false), 1);
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        vector3<double>& p = h.vertices[v].position;
        p += vector3<double>(std::sin(7 * p.y), std::cos(5 * p.z), std::sin(3 * p.x)) * 0.08;
    }
    h.OctreeMoved();
    EXPECT_TRUE(h.octreeStale());
    // Another head current meanwhile: the refill is made on this head's
    // triangles, and the other head stays current.
    {
        head3 other;
        testmesh::addShape(other, testmesh::icosphereShape(1));
        EXPECT_TRUE(h.octree().filled());
        EXPECT_EQ(actual_head3, &other);
        h.set_actual();
    }
    h.set_actual();
    EXPECT_FALSE(h.octreeStale());
    compareWithBruteForce(h, 3000, 3);
    // A tree never filled stays unfilled; a fill clears the mark.
    head3 fresh;
    testmesh::addShape(fresh, testmesh::icosphereShape(2));
    fresh.OctreeMoved();
    EXPECT_FALSE(fresh.octree().filled());
    fresh.OctreeMoved();
    ASSERT_EQ(fresh.SetMinMaxOctree(false), 1);
    EXPECT_FALSE(fresh.octreeStale());
    h.set_actual();
}

// A head thrown apart (a few vertices a hundred thousand times farther out,
// as a fit on degenerate marks leaves it): its cells hold thousands of long
// triangles, and every walk still ends within the bound.
TEST_F(Octree, AWalkOnAHeadThrownApartEndsWithinItsBound) {
    head3 h;
    testmesh::addShape(h, testmesh::bumpySphereShape(60, 75));
    int k = 0;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v), ++k)
        if (k % 101 == 0) h.vertices[v].position = h.vertices[v].position * 1e5;
    ASSERT_EQ(h.octree().fill(), 1);
    fnd::RandomSource r(5);
    int largest = 0;
    for (int ray = 0; ray < 50; ++ray) {
        vector3<double> P(uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, -1, 1));
        P = P * (3e5 / std::max(P.length(), 1e-6));
        vector3<double> d = vector3<double>(uniform(r, -0.5, 0.5), uniform(r, -0.5, 0.5), uniform(r, -0.5, 0.5)) - P;
        vector3<double> b;
        h.octree().getfirst(P, d, &b);
        largest = std::max(largest, h.octree().lastWalkSteps());
    }
    EXPECT_LE(largest, octtree::kMaxWalkSteps + 1);
    EXPECT_GT(largest, octtree::kMaxWalkSteps / 16);
}

// Sixty thousand long triangles between random points of a sphere, listed
// whole in the few cells near the root: walks run into their bound. Every
// answer and the cells and tests each walk took, as a fingerprint taken from
// the walk before its loop took over the last child met in each cell.
TEST_F(Octree, WalksAtTheirBoundAsBefore) {
    head3 h;
    Index<area> a = h.areas.add();
    fnd::RandomSource r(9);
    std::vector<int> v;
    for (int k = 0; k < 3000; ++k) {
        vector3<double> p(uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, -1, 1));
        v.push_back(testmesh::addVertex(h, p * (1.0 / std::max(p.length(), 1e-6))));
    }
    for (int k = 0; k < 60000; ++k)
        testmesh::addTriangle(h, a, v[r.next() % v.size()], v[r.next() % v.size()], v[r.next() % v.size()]);
    ASSERT_EQ(h.octree().fill(), 1);
    octtree& tree = h.octree();
    Fnv f;
    int bounded = 0;
    for (int ray = 0; ray < 40; ++ray) {
        vector3<double> P(uniform(r, -1, 1), uniform(r, -1, 1), uniform(r, -1, 1));
        P = P * (3.0 / std::max(P.length(), 1e-6));
        const vector3<double> d =
            vector3<double>(uniform(r, -0.5, 0.5), uniform(r, -0.5, 0.5), uniform(r, -0.5, 0.5)) - P;
        for (int q = 0; q < 3; ++q) {
            vector3<double> b, hit;
            const int t = q == 0   ? int(tree.getfirst(P, d, &b, &hit))
                          : q == 1 ? int(tree.getfirstOnRay(P, d, 1e-8, &b, &hit))
                                   : int(tree.getnearest(P, d, &b, &hit));
            f.addHit(t, tree, b, hit);
            bounded += tree.lastWalkSteps() > octtree::kMaxWalkSteps;
        }
    }
    EXPECT_GT(bounded, 20);
    EXPECT_EQ(f.hash, 8838978854849227448ull);
}

TEST_F(Octree, CubeAlongTheAxes) {
    head3 h;
    testmesh::addShape(h, testmesh::subdividedCubeShape(1, 10.0));
    ASSERT_EQ(h.octree().fill(), 1);
    // From outside each face, straight at it, off the diagonal.
    for (int axis = 0; axis < 3; ++axis)
        for (double s : {-1.0, 1.0}) {
            vector3<double> P(2.0, 3.0, 1.0), d;
            (axis == 0 ? P.x : axis == 1 ? P.y : P.z) = 50 * s;
            (axis == 0 ? d.x : axis == 1 ? d.y : d.z) = -s;
            vector3<double> b, hit;
            int t = h.octree().getfirst(P, d, &b, &hit);
            ASSERT_NE(t, -1);
            EXPECT_NEAR(axis == 0 ? hit.x : axis == 1 ? hit.y : hit.z, 10 * s, 1e-9);
            EXPECT_GE(std::min({b.x, b.y, b.z}), 0.0);
        }
}

TEST_F(Octree, HitsNearMissesAndOrderAlongTheRay) {
    head3 h;
    Index<area> a = h.areas.add();
    // Two parallel triangles, at z = 0 and z = 5, and a third one so the
    // head is not flat.
    int v[9];
    vector3<double> p[9] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 5}, {10, 0, 5},
                            {0, 10, 5}, {30, 30, 30}, {31, 30, 30}, {30, 31, 31}};
    for (int k = 0; k < 9; ++k) v[k] = testmesh::addVertex(h, p[k]);
    int low = testmesh::addTriangle(h, a, v[0], v[1], v[2]);
    int high = testmesh::addTriangle(h, a, v[3], v[4], v[5]);
    testmesh::addTriangle(h, a, v[6], v[7], v[8]);
    ASSERT_EQ(h.octree().fill(), 1);
    vector3<double> b;
    // Through the middle: the nearer one by t, also when it lies behind P.
    EXPECT_EQ(h.octree().getfirst({2, 2, 10}, {0, 0, -1}, &b), high);
    EXPECT_NEAR(b.x + b.y + b.z, 1.0, 1e-12);
    EXPECT_GE(std::min({b.x, b.y, b.z}), 0.0);
    EXPECT_EQ(h.octree().getfirst({2, 2, 10}, {0, 0, 1}, &b), low);   // both behind: smaller t
    EXPECT_EQ(h.octree().getfirst({2, 2, 2}, {0, 0, 1}, &b), low);    // low is behind P
    // Just outside the hypotenuse of the lower triangle (x + y = 10): a
    // coordinate of about -0.005 still counts, -0.02 does not.
    Index<triangle> t = h.octree().getfirst({5.025, 5.025, -3}, {0, 0, 1}, &b);
    EXPECT_EQ(t, low);
    EXPECT_LT(std::min({b.x, b.y, b.z}), 0.0);
    EXPECT_EQ(h.octree().getfirst({5.1, 5.1, -3}, {0, 0, 1}, &b), -1);  // -0.02: indexed, but no hit
}

// The ray from the start on: triangles behind it do not count (up to the
// tolerance for a start on the surface), a triangle the ray meets beats a
// near-miss in front of it, and near-misses rank by distance plus 100 x
// their miss whatever the length of d.
TEST_F(Octree, RayQueryTakesOnlyWhatLiesAhead) {
    head3 h;
    Index<area> a = h.areas.add();
    // Right triangles in planes z = const with legs along x and y.
    auto flat = [&](double z, double leg) {
        int p = testmesh::addVertex(h, {0, 0, z}), q = testmesh::addVertex(h, {leg, 0, z}),
            r = testmesh::addVertex(h, {0, leg, z});
        return testmesh::addTriangle(h, a, p, q, r);
    };
    const int low = flat(0, 10), farMiss = flat(2, 12.02), high = flat(5, 12), top = flat(8, 10);
    testmesh::addTriangle(h, a, testmesh::addVertex(h, {30, 30, 30}), testmesh::addVertex(h, {31, 30, 30}),
                          testmesh::addVertex(h, {30, 31, 31}));
    ASSERT_EQ(h.octree().fill(), 1);
    vector3<double> b, hit;
    for (double length : {1.0, 0.01, 100.0}) {
        SCOPED_TRACE(length);
        const vector3<double> up(0, 0, length), down(0, 0, -length);
        // Upwards from between the planes: only what lies above; the line
        // query takes the one behind.
        EXPECT_EQ(h.octree().getfirstOnRay({1, 1, 1}, up, 1e-9, &b), farMiss);
        EXPECT_EQ(h.octree().getfirst({1, 1, 1}, up, &b), low);
        EXPECT_EQ(h.octree().getfirstOnRay({1, 1, 20}, down, 1e-9, &b), top);
        EXPECT_EQ(h.octree().getfirstOnRay({1, 1, 20}, up, 1e-9, &b), -1);
        // A start on a triangle finds it, also a hair below it.
        EXPECT_EQ(h.octree().getfirstOnRay({1, 1, 5}, down, 1e-9, &b), high);
        EXPECT_EQ(h.octree().getfirstOnRay({1, 1, 5 - 1e-12}, up, 1e-9, &b), high);
        // Just outside the top triangle's hypotenuse (x + y = 10) the ray
        // meets the wider one below: the hit wins over the near-miss.
        EXPECT_EQ(h.octree().getfirstOnRay({5.025, 5.025, 20}, down, 1e-9, &b, &hit), high);
        EXPECT_GE(std::min({b.x, b.y, b.z}), 0.0);
        EXPECT_NEAR(hit.z, 5.0, 1e-12);
        // Outside both wide ones: near-misses of -0.005 at z = 5 and of
        // -0.0033 at z = 2; 15 + 0.5 beats 18 + 0.33.
        EXPECT_EQ(h.octree().getfirstOnRay({6.03, 6.03, 20}, down, 1e-9, &b), high);
        EXPECT_LT(std::min({b.x, b.y, b.z}), 0.0);
    }
    EXPECT_EQ(h.octree().getfirstOnRay({1, 1, 1}, {0, 0, 0}, 1e-9, &b), -1);
}

TEST_F(Octree, FlatHeadIsRefused) {
    head3 h;
    Index<area> a = h.areas.add();
    int v0 = testmesh::addVertex(h, {0, 0, 0}), v1 = testmesh::addVertex(h, {1, 0, 0}),
        v2 = testmesh::addVertex(h, {0, 1, 0}), v3 = testmesh::addVertex(h, {1, 1, 0});
    testmesh::addTriangle(h, a, v0, v1, v2);
    testmesh::addTriangle(h, a, v1, v3, v2);
    EXPECT_EQ(h.octree().fill(), 0);
    EXPECT_EQ(h.octree().getfirst({0.2, 0.2, 1}, {0, 0, -1}, nullptr), -1);
    EXPECT_EQ(h.SetMinMaxOctree(false), 0);
}

// Every cell but the root holds triangles or children, every listed
// triangle is a triangle of the head, and no removed one is listed.
void expectNoStaleCells(const head3& h, const std::vector<int>& removed) {
    const auto& cells = const_cast<head3&>(h).octree().cellChain();
    Index<octtree_rec> root = const_cast<head3&>(h).octree().root();
    for (int c = cells.first(); c != -1; c = cells.nextOf(c)) {
        const octtree_rec& cell = cells[c];
        bool hasChild = false;
        for (auto ch : cell.children) hasChild = hasChild || ch != -1;
        if (c != root) {
            EXPECT_TRUE(cell.triangles.count() > 0 || hasChild) << "empty cell " << c;
        }
        for (int n = cell.triangles.first(); n != -1; n = cell.triangles.nextOf(n)) {
            int t = cell.triangles[n];
            EXPECT_TRUE(std::find(removed.begin(), removed.end(), t) == removed.end()) << "stale " << t;
        }
    }
}

TEST_F(Octree, AddAndRemoveLeaveNoStaleCells) {
    head3 h;
    testmesh::addShape(h, testmesh::icosphereShape(3));
    ASSERT_EQ(h.SetMinMaxOctree(false), 1);
    int cellsFull = h.octree().cellChain().count();
    std::vector<int> all;
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) all.push_back(t);
    fnd::RandomSource r(3);
    std::vector<int> removed;
    for (int k = 0; k < 300; ++k) {
        int t = all[r.next() % all.size()];
        if (std::find(removed.begin(), removed.end(), t) != removed.end()) continue;
        vector3<double> c = (h.vertices[h.triangles[t].a].position + h.vertices[h.triangles[t].b].position +
                             h.vertices[h.triangles[t].c].position) / 3.0;
        ASSERT_EQ(h.octree().getfirst(c * 3.0, -c, nullptr), t);
        remove_triangle(t);
        removed.push_back(t);
        EXPECT_TRUE(h.octree().cellsHolding(t).empty());
        // The ray through the gone triangle now meets the far side.
        EXPECT_NE(h.octree().getfirst(c * 3.0, -c, nullptr), t);
    }
    expectNoStaleCells(h, removed);
    compareWithBruteForce(h, 2000, 5);
    // Taking every triangle out leaves the root alone.
    for (int t : all)
        if (std::find(removed.begin(), removed.end(), t) == removed.end()) remove_triangle_from_octtree(t);
    EXPECT_EQ(h.octree().cellChain().count(), 1);
    EXPECT_LT(1, cellsFull);
    // Adding the same triangle twice lists it once per cell.
    int t = h.triangles.first();
    add_triangle_to_octtree(t);
    add_triangle_to_octtree(t);
    for (int c : h.octree().cellsHolding(t)) {
        const auto& l = h.octree().cellChain()[c].triangles;
        EXPECT_EQ(l.count(), 1);
    }
    add_triangle_to_octtree(-1);
    remove_triangle_from_octtree(-1);
}

}  // namespace
