// The octree's line query against the walk it had before it was made
// faster, kept here as it was: for every ray the same triangle, the same
// barycentric coordinates and hit point bit for bit, and the same steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/random.h"
#include "model/head.h"
#include "model/octree.h"
#include "tests/support/model_fixture.h"
#include "tests/support/template_head.h"
#include "tests/support/test_meshes.h"

namespace {

// The former getfirst, through the tree's inspection interface.
class FormerWalk {
public:
    explicit FormerWalk(const octtree& tree) : tree_(tree) {}

    struct Answer {
        int tri = -1;
        vector3<double> bary, hit;
        int steps = -1;  // -1 where the line misses the root cube (no walk)
    };

    // Keeps a reference to the tree, so the tree must outlive this object.
    Answer first(const vector3<double>& P, const vector3<double>& d) {
        // A default Answer means no hit; steps stays -1 when no walk starts.
        Answer out;
        steps_ = 0;
        tested_.clear();
        if (tree_.root() == -1 || !tree_.filled()) return out;
        vector3<double> lo, hi;
        tree_.rootBox(lo, hi);
        const double p[3] = {P.x, P.y, P.z}, dd[3] = {d.x, d.y, d.z}, l[3] = {lo.x, lo.y, lo.z},
                     h[3] = {hi.x, hi.y, hi.z};
        // tin ends as the smallest and tout as the largest of every slab parameter, so the span
        // covers the whole box along the line. Example: P=(0,0,10), d=(0,0,-20), box z in [-1,1]
        // gives t1=0.55 and t2=0.45, so tin=0.45 and tout=0.55; x and y are skipped.
        double tin = 1e10, tout = -1e10;
        for (int a = 0; a < 3; ++a) {
            if (!(std::fabs(dd[a]) > 1e-10)) continue;
            const double t1 = (l[a] - p[a]) / dd[a], t2 = (h[a] - p[a]) / dd[a];
            tin = std::min(tin, t1), tout = std::max(tout, t1);
            tin = std::min(tin, t2), tout = std::max(tout, t2);
        }
        // tin > tout only if every axis was skipped, that is, no component of d exceeds 1e-10 in
        // magnitude.
        if (tin > tout) return out;
        P_ = P;
        d_ = d;
        // Axes the line does not cross are flagged so that walk never divides by their near-zero
        // component when finding mid-plane crossings.
        for (int a = 0; a < 3; ++a) crosses_[a] = std::fabs(dd[a]) > 1e-10;
        best_ = 1e10;
        bestT_ = -1;
        // One flag per triangle slot in the current pool, cleared for each query. Indices past the
        // pool's size are not deduplicated.
        const size_t slots = size_t(Index<triangle>::current().pool() ? Index<triangle>::current().pool()->size() : 0);
        tested_.assign(slots, 0);
        const vector3<double> pin = P + d * tin, pout = P + d * tout;
        walk(tree_.root(), lo, hi, {tin, pin.x, pin.y, pin.z}, {tout, pout.x, pout.y, pout.z});
        out.steps = steps_;
        // The score lets a point slightly outside a triangle win, so a winner whose smallest
        // barycentric coordinate is below -0.01 is still reported as a miss, with its steps kept.
        if (bestT_ == -1 || std::min({bestB_.x, bestB_.y, bestB_.z}) < -0.01) return out;
        out.tri = bestT_;
        out.bary = bestB_;
        out.hit = bestHit_;
        return out;
    }

private:
    struct Section {
        double t, x, y, z;
    };

    // Intersects the line with the triangle's plane and keeps the lowest score seen. best_ holds
    // that score, not a distance.
    void offer(int t, const vector3<double>& a, const vector3<double>& b, const vector3<double>& c) {
        const vector3<double>& P = P_;
        const vector3<double>& d = d_;
        const vector3<double> n = (b - a) % (c - a);
        const double nn = n * n;
        // A zero-area triangle has a zero normal and is dropped.
        if (!(nn > 0)) return;
        const double nd = n * d;
        const double tt = (n * (a - P)) / nd;
        // The score is never below tt, so a triangle whose tt is not below best_ cannot win. If nd
        // is zero, tt is infinite or NaN and fails here. No lower bound is set on tt, so points
        // behind P also compete.
        if (!(tt < best_)) return;
        if (std::fabs(nd) < 1e-10 * std::sqrt(nn)) return;
        const vector3<double> h = P + d * tt;
        const vector3<double> ha = a - h, hb = b - h, hc = c - h;
        // Each coordinate is a sub-triangle's signed area, projected on n and divided by nn. The
        // three sum to 1 for a point in the plane.
        const vector3<double> w = vector3<double>((hb % hc) * n, (hc % ha) * n, (ha % hb) * n) / nn;
        // Only negative coordinates add to the score, a hundredfold. Example: tt=2 with smallest
        // coordinate -0.01 scores 2 + 1 = 3.
        const double score = tt - 100.0 * std::min({w.x, w.y, w.z, 0.0});
        if (score < best_) {
            best_ = score;
            bestT_ = t;
            bestB_ = w;
            bestHit_ = h;
        }
    }

    // The walk descends one cell per loop turn. The last piece of the line in a cell continues in
    // the loop, and earlier pieces recurse. Each cell costs one step and each triangle listed in
    // it one more.
    void walk(int cell, vector3<double> cmin, vector3<double> cmax, Section in, const Section& out) {
        const auto& cells = tree_.cellChain();
        const auto& vertices = Index<vertex>::current();
        const auto& triangles = Index<triangle>::current();
        for (;;) {
            // A return from a nested call does not stop its caller. The caller's next call adds
            // one step and returns at once, so steps_ can end above the bound.
            if (++steps_ > octtree::kMaxWalkSteps) return;
            const octtree_rec& c = cells[cell];
            const int total = c.triangles.count();
            // When the whole list fits under the bound, it is charged at once. Otherwise each
            // triangle is charged as it is read, and the walk stops when the bound is passed.
            const bool within = steps_ + total <= octtree::kMaxWalkSteps;
            if (within) steps_ += total;
            for (int k = 0; k < total; ++k) {
                if (!within && ++steps_ > octtree::kMaxWalkSteps) return;
                const int t = c.triangles[k];
                // A triangle listed in several cells is offered only once per query.
                if (size_t(t) < tested_.size()) {
                    if (tested_[size_t(t)]) continue;
                    tested_[size_t(t)] = 1;
                }
                const triangle& tr = triangles[t];
                // Triangles with any corner at -1 are passed over.
                if (tr.a == -1 || tr.b == -1 || tr.c == -1) continue;
                offer(t, vertices[tr.a].position, vertices[tr.b].position, vertices[tr.c].position);
            }
            const double lx = out.x - in.x, ly = out.y - in.y, lz = out.z - in.z;
            // A piece shorter than 1e-10 is not split further.
            if (std::sqrt(lx * lx + ly * ly + lz * lz) < 1e-10) return;
            const vector3<double> centre((cmin.x + cmax.x) / 2.0, (cmin.y + cmax.y) / 2.0, (cmin.z + cmax.z) / 2.0);
            auto octant = [&](double x, double y, double z) {
                // The octant index puts x on bit 4, y on bit 2 and z on bit 1. A point on a centre
                // plane belongs to the upper half.
                return int(x >= centre.x) << 2 | int(y >= centre.y) << 1 | int(z >= centre.z);
            };
            auto box = [&](int o, vector3<double>& lo, vector3<double>& hi) {
                lo = vector3<double>(o & 4 ? centre.x : cmin.x, o & 2 ? centre.y : cmin.y, o & 1 ? centre.z : cmin.z);
                hi = vector3<double>(o & 4 ? cmax.x : centre.x, o & 2 ? cmax.y : centre.y, o & 1 ? cmax.z : centre.z);
            };
            const int oi = octant(in.x, in.y, in.z), oo = octant(out.x, out.y, out.z);
            // Both ends lie in one octant, so the line stays in that child without being split.
            if (oi == oo) {
                if (c.children[oi] == -1) return;
                vector3<double> lo, hi;
                box(oi, lo, hi);
                cmin = lo, cmax = hi, cell = c.children[oi];
                continue;
            }
            double ts[3];
            int m = 0;
            const double mid[3] = {centre.x, centre.y, centre.z}, p[3] = {P_.x, P_.y, P_.z},
                         dd[3] = {d_.x, d_.y, d_.z};
            for (int a = 0; a < 3; ++a) {
                if (!crosses_[a]) continue;
                const double t = (mid[a] - p[a]) / dd[a];
                // Only crossings strictly inside the piece count. There are at most three, so pts
                // holds at most five points.
                if (t > in.t && t < out.t) ts[m++] = t;
            }
            std::sort(ts, ts + m);
            Section pts[5];
            int n = 0;
            pts[n++] = in;
            for (int k = 0; k < m; ++k)
                pts[n++] = Section{ts[k], P_.x + d_.x * ts[k], P_.y + d_.y * ts[k], P_.z + d_.z * ts[k]};
            pts[n++] = out;
            for (int k = 0; k + 1 < n; ++k) {
                // Pieces are in order of rising t, and scores are never below t. Once a piece
                // starts at or beyond best_, nothing later can beat the best.
                if (!(pts[k].t < best_)) return;
                // Each piece's octant is read at its midpoint, because its ends may lie on a
                // centre plane.
                const int slot = octant((pts[k].x + pts[k + 1].x) / 2.0, (pts[k].y + pts[k + 1].y) / 2.0,
                                        (pts[k].z + pts[k + 1].z) / 2.0);
                if (c.children[slot] == -1) {
                    // An empty last octant ends the walk in this cell. An empty earlier octant is
                    // just skipped.
                    if (k + 2 == n) return;
                    continue;
                }
                vector3<double> lo, hi;
                box(slot, lo, hi);
                // The last piece reuses this loop with in moved to its start, instead of a
                // recursive call.
                if (k + 2 == n) {
                    cmin = lo, cmax = hi, cell = c.children[slot], in = pts[k];
                    break;
                }
                walk(c.children[slot], lo, hi, pts[k], pts[k + 1]);
            }
        }
    }

    const octtree& tree_;
    vector3<double> P_, d_;
    bool crosses_[3] = {false, false, false};
    double best_ = 1e10;
    int bestT_ = -1;
    vector3<double> bestB_, bestHit_;
    std::vector<uint8_t> tested_;
    int steps_ = 0;
};

// Compares raw bytes, so -0.0 and 0.0 differ, and NaNs match only if their bits are equal.
bool sameBits(const vector3<double>& a, const vector3<double>& b) {
    const double x[3] = {a.x, a.y, a.z}, y[3] = {b.x, b.y, b.z};
    return std::memcmp(x, y, sizeof x) == 0;
}

struct Line {
    vector3<double> P, d;
};

// Lines over the head's box: a grid from the front and one from an angle
// (their directions long, as a view's near-to-far ray), lines through
// corners and edge midpoints of triangles (one along an axis, one
// slanted), and lines that pass the head by or run along an axis plane.
std::vector<Line> linesOver(const head3& h, int grid, int stride) {
    // The bounds start at ±1e300 so that the first vertex sets both of them.
    vector3<double> lo(1e300, 1e300, 1e300), hi = lo * -1.0;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        const vector3<double>& p = h.vertices[v].position;
        lo = vector3<double>(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = vector3<double>(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const vector3<double> size = hi - lo, centre = (lo + hi) / 2.0;
    // reach is four times the box diagonal, so every line starts well outside the head.
    const double reach = 4.0 * size.length();
    std::vector<Line> out;
    const vector3<double> angled = vector3<double>(0.45, -0.3, -1.0) * reach;
    for (int i = 0; i <= grid; ++i)
        for (int j = 0; j <= grid; ++j) {
            // The grid runs 5% past each side of the box. With grid=2, x takes lo-0.05s, lo+0.5s
            // and hi+0.05s.
            const double x = lo.x - 0.05 * size.x + 1.1 * size.x * i / grid,
                         y = lo.y - 0.05 * size.y + 1.1 * size.y * j / grid;
            out.push_back({vector3<double>(x, y, hi.z + reach), vector3<double>(0, 0, -2.0 * reach)});
            const vector3<double> target(x, y, centre.z);
            out.push_back({target - angled, angled * 2.0});
        }
    // A fixed seed gives the same slants on every run.
    fnd::RandomSource r(5);
    int k = 0;
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t), ++k) {
        if (k % stride != 0) continue;
        const triangle& tr = h.triangles[t];
        const vector3<double>& a = h.vertices[tr.a].position;
        const vector3<double>& b = h.vertices[tr.b].position;
        const vector3<double> mid = (a + b) / 2.0;
        // The x and y slopes run from -1 to 0.99 in steps of 0.01, and z is always -1.
        const vector3<double> slant(double(r.next() % 200) / 100.0 - 1.0, double(r.next() % 200) / 100.0 - 1.0, -1.0);
        out.push_back({a + vector3<double>(0, 0, reach), vector3<double>(0, 0, -reach)});
        out.push_back({mid - slant * reach, slant * reach});
        // A short line that starts on the corner itself.
        out.push_back({a, slant});
    }
    // Passing by, and along the axis planes through the centre.
    out.push_back({hi + vector3<double>(size.x, 0, reach), vector3<double>(0, 0, -1)});
    out.push_back({lo - vector3<double>(reach, 0, 0), vector3<double>(0, 1, 0)});
    out.push_back({centre + vector3<double>(0, 0, reach), vector3<double>(0, 0, -1)});
    out.push_back({centre - vector3<double>(reach, 0, 0), vector3<double>(1, 0, 0)});
    // The direction is below 1e-10 on every axis, so the former walk returns with steps -1 and
    // only the triangle answers are compared.
    out.push_back({centre - vector3<double>(0, reach, 0), vector3<double>(0, 1e-12, 0)});
    return out;
}

class OctreeWalk : public testsupport::ModelTest {};

TEST_F(OctreeWalk, AnswersAsTheFormerWalk) {
    struct Case {
        const char* name;
        void (*make)(head3& h);
        // stride thins the lines through triangles to every stride-th one in list order.
        int grid, stride;  // lines on a grid, lines through every stride-th triangle
        bool bounded;  // some walks end at their bound
    };
    const Case cases[] = {
        {"full template head",
         [](head3& h) { ASSERT_TRUE(testsupport::readTemplateHead(h, 122)); }, 120, 23, false},
        {"cube along the mid-planes",
         [](head3& h) { testmesh::addShape(h, testmesh::subdividedCubeShape(8, 10.0)); }, 64, 23, false},
        // A head thrown apart: long triangles, and walks that end at their
        // bound.
        {"head thrown apart", testmesh::addHeadThrownApart, 30, 23, false},
        // Triangles across a ball: walks that end at their bound.
        {"triangles across a ball",
         [](head3& h) {
             Index<area> a = h.areas.add();
             fnd::RandomSource r(9);
             // Uniform in [-1,1]. Points are pushed onto the unit sphere, with a floor of 1e-6 on
             // the length to avoid dividing by zero.
             auto u = [&r] { return -1.0 + 2.0 * (r.next() / double(fnd::kRandomMax)); };
             std::vector<int> v;
             for (int k = 0; k < 3000; ++k) {
                 const vector3<double> p(u(), u(), u());
                 v.push_back(testmesh::addVertex(h, p * (1.0 / std::max(p.length(), 1e-6))));
             }
             // Corners are drawn at random, so they can repeat and make zero-area triangles.
             for (int k = 0; k < 60000; ++k)
                 testmesh::addTriangle(h, a, v[r.next() % v.size()], v[r.next() % v.size()], v[r.next() % v.size()]);
         },
         6, 2000, true},
    };
    services.app.state().pictureEditor = 0;
    services.document.state().templateId = 122;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetModelState();
        head3 h;
        c.make(h);
        h.set_actual();
        // Every comparison below assumes the fill succeeded.
        ASSERT_EQ(h.octree().fill(), 1);
        // Three states of the tree: as filled; after triangles were taken
        // out and new ones put in (listed apart from the fill's); and with
        // vertices moved since, which the queries read as they are now.
        for (int state = 0; state < 3; ++state) {
            SCOPED_TRACE(state);
            // The states build on each other, so state 2 still carries these edits. Every 11th
            // triangle is taken out. Of those, the first, fourth and so on are put back, the
            // second, fifth and so on are replaced by a reversed-winding copy, and the rest stay
            // out.
            if (state == 1) {
                std::vector<int> gone;
                int k = 0;
                for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t), ++k)
                    if (k % 11 == 0) gone.push_back(t);
                Index<area> a = h.areas.first();
                for (size_t g = 0; g < gone.size(); ++g) {
                    // The corners are copied before the reversed copy is added.
                    const triangle tr = h.triangles[gone[g]];
                    remove_triangle_from_octtree(gone[g]);
                    if (g % 3 == 0) add_triangle_to_octtree(gone[g]);
                    if (g % 3 == 1) add_triangle_to_octtree(testmesh::addTriangle(h, a, tr.a, tr.c, tr.b));
                }
                ASSERT_GT(h.octree().edits(), 0);
            }
            if (state == 2) {
                int k = 0;
                for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v), ++k)
                    if (k % 5 == 0) h.vertices[v].position = h.vertices[v].position * 1.01;
            }
            octtree& tree = h.octree();
            FormerWalk former(tree);
            int found = 0, lines = 0, bounded = 0;
            for (const Line& l : linesOver(h, c.grid, c.stride)) {
                ++lines;
                const FormerWalk::Answer want = former.first(l.P, l.d);
                // The outputs are preset to 7 so that any value getfirst fails to write breaks the
                // bit comparison.
                vector3<double> b(7, 7, 7), hit(7, 7, 7);
                const int got = tree.getfirst(l.P, l.d, &b, &hit);
                ASSERT_EQ(got, want.tri) << "line " << lines;
                // Step counts are compared only where the former walk ran.
                if (want.steps != -1) {
                    ASSERT_EQ(tree.lastWalkSteps(), want.steps) << "line " << lines;
                }
                // Counts walks that passed the bound, as step counts above kMaxWalkSteps show.
                bounded += want.steps > octtree::kMaxWalkSteps;
                if (got == -1) continue;
                ++found;
                ASSERT_TRUE(sameBits(b, want.bary)) << "line " << lines;
                ASSERT_TRUE(sameBits(hit, want.hit)) << "line " << lines;
            }
            // Both hits and misses are compared.
            EXPECT_GT(found, lines / 8);
            EXPECT_LT(found, lines);
            if (c.bounded) {
                EXPECT_GT(bounded, 0);
            }
        }
    }
}

}  // namespace
