#include "model/octree.h"

#include <algorithm>
#include <cmath>

// The vector paths where the processor has them; the plain paths give the
// same answers bit for bit (the tests build both).
#if OCTREE_SSE2 && !defined(BRIVANTA_PLAIN_OCTREE)
#define OCTREE_SSE2 1
#include <emmintrin.h>
#else
#define OCTREE_SSE2 0
#endif

#include "model/head.h"

namespace {

const int kDepth = 4;          // levels over which triangles are split
const int kMaxHalvings = 12;   // a huge triangle is indexed whole below this

double largestExtent(const vector3<double>& lo, const vector3<double>& hi) {
    return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

// The root cube of a fill about the box of its triangles' corners: half as
// wide again as the box's largest side; false for a box flat in one axis.
bool rootCube(const vector3<double>& lo, const vector3<double>& hi, vector3<double>& min, vector3<double>& max) {
    const vector3<double> centre = (lo + hi) / 2.0;
    if (std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) < 1e-5) return false;
    const double h = 1.5 * largestExtent(lo, hi);
    min = centre - vector3<double>(h, h, h);
    max = centre + vector3<double>(h, h, h);
    return true;
}

double cellLimit(const vector3<double>& min, const vector3<double>& max) { return (max - min).length() / 4096.0; }

// As largestExtent (the first of equal extents).
template <class B>
double widest(const B& b) {
    double e = b.hi[0] - b.lo[0];
    const double y = b.hi[1] - b.lo[1], z = b.hi[2] - b.lo[2];
    if (e < y) e = y;
    if (e < z) e = z;
    return e;
}

double comp(const vector3<double>& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

inline void childBox(const vector3<double>& cmin, const vector3<double>& centre, const vector3<double>& cmax, int i,
                     int j, int k, vector3<double>& childMin, vector3<double>& childMax) {
    childMin.x = i ? centre.x : cmin.x;
    childMax.x = i ? cmax.x : centre.x;
    childMin.y = j ? centre.y : cmin.y;
    childMax.y = j ? cmax.y : centre.y;
    childMin.z = k ? centre.z : cmin.z;
    childMax.z = k ? cmax.z : centre.z;
}

}  // namespace

namespace {

// The corners as the tree sees them, from the triangle's points.
inline void enlarged(const vector3<double>& p0, const vector3<double>& p1, const vector3<double>& p2,
                     vector3<double>& a, vector3<double>& b, vector3<double>& c) {
    vector3<double> g = (p0 + p1 + p2) / 3.0;
    a = p0 + (p0 - g) * 0.1;
    b = p1 + (p1 - g) * 0.1;
    c = p2 + (p2 - g) * 0.1;
}

// getABCforOcttree on a triangle, with the vertex chain looked up once by
// the caller.
inline bool cornersOf(const triangle& tr, const fnd::chain<vertex>& vertices, vector3<double>& a, vector3<double>& b,
                      vector3<double>& c) {
    if (tr.a == -1 || tr.b == -1 || tr.c == -1) return false;
    vector3<double> p0 = vertices[tr.a].position, p1 = vertices[tr.b].position, p2 = vertices[tr.c].position;
    enlarged(p0, p1, p2, a, b, c);
    return true;
}

// The vertices' positions by slot, gathered in one pass over their records
// (a few cache lines each, met in slot order) for the triangles to read,
// rather than looked up through the triangles in scattered order.
class GatheredPositions {
public:
    GatheredPositions(const fnd::chain<vertex>& vertices, std::vector<vector3<double>>& store)
        : vertices_(vertices), store_(store) {
        const auto* pool = vertices.pool();
        slots_ = pool ? pool->size() : 0;
        store.resize(size_t(slots_));
        for (int v = 0; v < slots_; ++v) store[size_t(v)] = pool->tag(v).value.position;
    }
    const vector3<double>& operator()(int v) const {
        return unsigned(v) < unsigned(slots_) ? store_[size_t(v)] : vertices_[v].position;
    }

private:
    const fnd::chain<vertex>& vertices_;
    const std::vector<vector3<double>>& store_;
    int slots_ = 0;
};

// Each triangle of the chain in its order with its corners as the tree
// sees them: f(t, ok, a, b, c), ok false (and the corners unset) where a
// corner is missing.
template <class F>
void eachEnlarged(const fnd::chain<triangle>& tris, const GatheredPositions& position, F f) {
    const auto* pool = tris.pool();
    const int slots = pool ? pool->size() : 0;
    // The chain mostly runs in the order of its slots: the triangles'
    // records a few links on are asked for ahead.
    constexpr int kTriangleAhead = 16;
    for (int t = tris.first(); t != -1; t = tris.nextOf(t)) {
        if (t + kTriangleAhead < slots) {
            const auto& ahead = pool->tag(t + kTriangleAhead);
            __builtin_prefetch(&ahead.value.a);
            __builtin_prefetch(&ahead.next);
        }
        const triangle& tr = tris[t];
        vector3<double> a, b, c;
        const bool ok = tr.a != -1 && tr.b != -1 && tr.c != -1;
        if (ok) enlarged(position(tr.a), position(tr.b), position(tr.c), a, b, c);
        f(t, ok, a, b, c);
    }
}

}  // namespace

bool getABCforOcttree(Index<triangle> t, vector3<double>& a, vector3<double>& b, vector3<double>& c) {
    if (t == -1) return false;
    return cornersOf(t.data(), Index<vertex>::current(), a, b, c);
}

void minmax(const vector3<double>& cmin, const vector3<double>& centre, const vector3<double>& cmax, int i, int j,
            int k, vector3<double>& childMin, vector3<double>& childMax) {
    childBox(cmin, centre, cmax, i, j, k, childMin, childMax);
}

void getSections(const vector3<double>& P, const vector3<double>& d, const vector3<double>& planePoint,
                 bool valid[3], double t[3]) {
    for (int a = 0; a < 3; ++a) {
        double da = comp(d, a);
        valid[a] = std::fabs(da) > 1e-10;
        t[a] = valid[a] ? (comp(planePoint, a) - comp(P, a)) / da : 0.0;
    }
}

void head3::octtreeDeleter::operator()(octtree* t) const { delete t; }

octtree& head3::octree() {
    if (!octree_) octree_.reset(new octtree);
    // A fill begun in parts is finished before the tree answers (and before
    // a refill for what moved since it began).
    octree_->finishFill();
    if (octreeStale_) {
        octreeStale_ = false;
        if (octree_->filled()) fillOctree();
    }
    return *octree_;
}

octtree* current_octtree() {
    if (actual_head3) return &actual_head3->octree();
    return octtree::actual_octtree;
}

void add_triangle_to_octtree(Index<triangle> t) {
    if (octtree* o = current_octtree()) o->ask(t, true);
}

void remove_triangle_from_octtree(Index<triangle> t) {
    if (octtree* o = current_octtree()) o->ask(t, false);
}

int octtree_rec::Triangles::count() const { return tree_ ? tree_->cellCount(cell_) : 0; }

Index<triangle> octtree_rec::Triangles::operator[](int n) const {
    const octtree_rec& c = tree_->cells_[size_t(cell_)];
    const std::vector<int>* added = size_t(cell_) < tree_->added_.size() ? &tree_->added_[size_t(cell_)] : nullptr;
    const int extra = added ? int(added->size()) : 0;
    if (n < extra) return (*added)[size_t(extra - 1 - n)];
    return tree_->tris_[size_t(c.begin_ + n - extra)];
}

int octtree::Cells::nextFrom(int c) const {
    if (!cells_) return -1;
    for (; size_t(c) < cells_->size(); ++c)
        if ((*cells_)[size_t(c)].self != -1) return c;
    return -1;
}

octtree::octtree() {
    cellList_.cells_ = &cells_;
    root_ = newCell(-1);
    set_actual();
}

octtree::~octtree() {
    if (actual_octtree == this) {
        actual_octtree = nullptr;
        actual_tree = -1;
        if (fnd::lindex<Index<triangle>>::actual == &triangleList_) fnd::lindex<Index<triangle>>::actual = nullptr;
    }
}

void octtree::set_actual() {
    if (root_ != -1) actual_tree = root_;
    actual_octtree = this;
    fnd::lindex<Index<triangle>>::actual = &triangleList_;
}

// Inlined: a fill makes a cell for every few triangle pieces.
[[gnu::always_inline]] inline int octtree::newCell(int parent) {
    const int c = int(cells_.size());
    octtree_rec& cell = cells_.emplace_back();
    cell.parent = parent;
    cell.self = c;
    cell.triangles.tree_ = this;
    cell.triangles.cell_ = c;
    ++cellList_.live_;
    return c;
}

int octtree::cellCount(int cell) const {
    const int extra = size_t(cell) < added_.size() ? int(added_[size_t(cell)].size()) : 0;
    return cells_[size_t(cell)].size_ + extra;
}

std::span<const int> octtree::holders(int t) const {
    if (t < 0) return {};
    if (!edited_.empty()) {
        auto e = edited_.find(t);
        if (e != edited_.end()) return e->second;
    }
    if (filling_)
        return t == currentTriangle_ ? std::span<const int>(holderCells_.data() + holderBegin_.back(),
                                                            size_t(holderCount_ - holderBegin_.back()))
                                     : std::span<const int>();
    if (size_t(t) + 1 >= holderBegin_.size()) return {};
    return std::span<const int>(holderCells_).subspan(size_t(holderBegin_[size_t(t)]),
                                                      size_t(holderBegin_[size_t(t) + 1] - holderBegin_[size_t(t)]));
}

std::vector<int>& octtree::editedHolders(int t) {
    auto e = edited_.find(t);
    if (e != edited_.end()) return e->second;
    std::span<const int> from = holders(t);
    return edited_.emplace(t, std::vector<int>(from.begin(), from.end())).first->second;
}

std::vector<int> octtree::cellsHolding(Index<triangle> t) const {
    std::span<const int> h = holders(t);
    return std::vector<int>(h.begin(), h.end());
}

// A cell without triangles and children leaves its parent (the root
// stays); returns the parent when the cell went, else -1.
int octtree::clean(int cell) {
    if (cell == -1 || cell == root_) return -1;
    octtree_rec& c = cells_[size_t(cell)];
    if (cellCount(cell) != 0) return -1;
    for (int ch : c.children)
        if (ch != -1) return -1;
    const int parent = c.parent;
    if (parent != -1)
        for (int& ch : cells_[size_t(parent)].children)
            if (ch == cell) ch = -1;
    c.self = -1;
    c.parent = -1;
    --cellList_.live_;
    return parent;
}

[[gnu::always_inline]] inline int octtree::childIn(int cell, int slot) {
    const int ch = cells_[size_t(cell)].children[slot];
    if (ch != -1) return ch;
    const int made = newCell(cell);  // may move the cells: indexed again below
    cells_[size_t(cell)].children[slot] = made;
    return made;
}

int octtree::fill() {
    if (!beginFill()) return 0;
    finishFill();
    return 1;
}

int octtree::beginFill() {
    pending_ = false;
    set_actual();
    // The whole tree goes at once; the root comes back as an empty cell.
    cells_.clear();
    cellList_.live_ = 0;
    root_ = newCell(-1);
    set_actual();
    added_.clear();
    edited_.clear();
    holderCount_ = 0;
    holderBegin_.clear();
    fillOrder_.clear();
    corners_.clear();
    edits_ = 0;
    filled_ = false;
    pathLength_ = 0;

    // The corners are worked out once, for the box and for the count pass.
    vector3<double> lo(1e10, 1e10, 1e10), hi(-1e10, -1e10, -1e10);
    double sum = 0.0;
    int count = 0, slots = 0;
    bool inSlotOrder = true;
    const GatheredPositions position(Index<vertex>::current(), positions_);
    eachEnlarged(Index<triangle>::current(), position,
                 [&](int t, bool ok, const vector3<double>& a, const vector3<double>& b, const vector3<double>& c) {
                     slots = std::max(slots, t + 1);
                     inSlotOrder = inSlotOrder && (fillOrder_.empty() || fillOrder_.back() < t);
                     fillOrder_.push_back(t);
                     Corners& k = corners_.emplace_back();
                     k.ok = ok;
                     if (!ok) return;
                     k.a = a, k.b = b, k.c = c;
                     vector3<double> tlo = fnd::min(fnd::min(a, b), c), thi = fnd::max(fnd::max(a, b), c);
                     lo = fnd::min(lo, tlo);
                     hi = fnd::max(hi, thi);
                     sum += largestExtent(tlo, thi);
                     ++count;
                 });
    if (count == 0) return 0;
    sizeThreshold_ = 3.0 * (sum / count);
    if (!rootCube(lo, hi, min_, max_)) return 0;
    minSize_ = octtree_rec::minSizeofCube = cellLimit(min_, max_);
    fillSlots_ = slots;
    fillInSlotOrder_ = inSlotOrder;
    filling_ = true;
    pending_ = true;
    nextFill_ = 0;
    return 1;
}

bool octtree::fillSome(std::chrono::steady_clock::time_point until) {
    if (!pending_) return true;
    // The descents read the cell limit that all trees share: this tree's
    // while it fills, whatever other trees set it to in between.
    const double shared = octtree_rec::minSizeofCube;
    octtree_rec::minSizeofCube = minSize_;
    const bool whole = until == std::chrono::steady_clock::time_point::max();
    // The count pass: each triangle goes down the tree, which records the
    // cells it lands in (in a row per triangle) and counts them per cell.
    size_t next = nextFill_;
    for (; next < fillOrder_.size(); ++next) {
        if (!whole && next > nextFill_ && (next - nextFill_) % 64 == 0 && std::chrono::steady_clock::now() >= until)
            break;
        const int t = fillOrder_[next];
        currentTriangle_ = t;
        fillMark_ = int(next);
        holderBegin_.push_back(holderCount_);
        const Corners& c = corners_[next];
        if (c.ok) askPiece(t, c.a, c.b, c.c, 0);
    }
    nextFill_ = next;
    if (next < fillOrder_.size()) {
        octtree_rec::minSizeofCube = shared;
        return false;
    }
    pending_ = false;
    filled_ = true;
    filling_ = false;
    currentTriangle_ = -1;
    // The fill pass: each cell's slice, the newest triangle first (every
    // entry of the triangle array is written, so it is not cleared first).
    cursor_.resize(cells_.size());
    int at = 0;
    for (size_t c = 0; c < cells_.size(); ++c) {
        cells_[c].begin_ = cursor_[c] = at;
        at += cells_[c].size_;
    }
    tris_.resize(size_t(at));
    holderBegin_.push_back(holderCount_);
    for (size_t k = fillOrder_.size(); k-- > 0;)
        for (int n = holderBegin_[k]; n < holderBegin_[k + 1]; ++n)
            tris_[size_t(cursor_[size_t(holderCells_[size_t(n)])]++)] = fillOrder_[k];
    // Where each triangle's cells begin, by triangle slot.
    rows_.swap(holderBegin_);
    holderBegin_.assign(size_t(fillSlots_) + 1, 0);
    for (size_t k = 0; k < fillOrder_.size(); ++k)
        holderBegin_[size_t(fillOrder_[k]) + 1] = rows_[k + 1] - rows_[k];
    for (size_t k = 1; k < holderBegin_.size(); ++k) holderBegin_[k] += holderBegin_[k - 1];
    // The rows go in slot order (they are so already when the triangles
    // came in slot order).
    if (!fillInSlotOrder_) {
        bySlot_.resize(size_t(holderCount_));
        for (size_t k = 0; k < fillOrder_.size(); ++k)
            std::copy(holderCells_.begin() + rows_[k], holderCells_.begin() + rows_[k + 1],
                      bySlot_.begin() + holderBegin_[size_t(fillOrder_[k])]);
        holderCells_.swap(bySlot_);
    }
    octtree_rec::minSizeofCube = shared;
    return true;
}

bool octtree::cellLimitOfFill(double* limit) {
    vector3<double> lo(1e10, 1e10, 1e10), hi(-1e10, -1e10, -1e10);
    int count = 0;
    std::vector<vector3<double>> store;
    eachEnlarged(Index<triangle>::current(), GatheredPositions(Index<vertex>::current(), store),
                 [&](int, bool ok, const vector3<double>& a, const vector3<double>& b, const vector3<double>& c) {
                     if (!ok) return;
                     lo = fnd::min(lo, fnd::min(fnd::min(a, b), c));
                     hi = fnd::max(hi, fnd::max(fnd::max(a, b), c));
                     ++count;
                 });
    vector3<double> min, max;
    if (count == 0 || !rootCube(lo, hi, min, max)) return false;
    *limit = cellLimit(min, max);
    return true;
}

void octtree::ask(Index<triangle> t, bool add) {
    if (t == -1 || root_ == -1) return;
    // An edit comes after the fill it finds begun.
    finishFill();
    if (!add) {
        if (holders(t).empty()) return;
        ++edits_;
        std::vector<int> cells;
        cells.swap(editedHolders(t));
        for (int cell : cells) {
            unlist(cell, t);
            for (int c = cell; c != -1;) c = clean(c);
        }
        return;
    }
    if (!filled_) return;
    vector3<double> a, b, c;
    if (!getABCforOcttree(t, a, b, c)) return;
    if (!filling_) ++edits_;
    askPiece(t, a, b, c, 0);
}

// Takes t off the cell's list (the rest keep their order).
void octtree::unlist(int cell, int t) {
    if (size_t(cell) < added_.size()) {
        std::vector<int>& a = added_[size_t(cell)];
        auto it = std::find(a.rbegin(), a.rend(), t);
        if (it != a.rend()) {
            a.erase(std::next(it).base());
            return;
        }
    }
    octtree_rec& c = cells_[size_t(cell)];
    int* from = tris_.data() + c.begin_;
    int* to = from + c.size_;
    int* at = std::find(from, to, t);
    if (at == to) return;
    std::copy(at + 1, to, at);
    --c.size_;
}

// Large triangles are halved at the middle of their longest edge until
// they are small enough to sink into small cells.
void octtree::askPiece(Index<triangle> t, const vector3<double>& v1, const vector3<double>& v2,
                       const vector3<double>& v3, int halvings) {
    vector3<double> lo = fnd::min(fnd::min(v1, v2), v3), hi = fnd::max(fnd::max(v1, v2), v3);
    if (largestExtent(lo, hi) > sizeThreshold_ && halvings < kMaxHalvings) {
        double l23 = (v3 - v2) * (v3 - v2), l31 = (v1 - v3) * (v1 - v3), l12 = (v2 - v1) * (v2 - v1);
        if (l23 > l31 && l23 > l12) {
            vector3<double> m = (v2 + v3) / 2.0;
            askPiece(t, v1, v2, m, halvings + 1);
            askPiece(t, v1, m, v3, halvings + 1);
        } else if (l31 > l12) {
            vector3<double> m = (v3 + v1) / 2.0;
            askPiece(t, v2, v3, m, halvings + 1);
            askPiece(t, v2, m, v1, halvings + 1);
        } else {
            vector3<double> m = (v1 + v2) / 2.0;
            askPiece(t, v3, v1, m, halvings + 1);
            askPiece(t, v3, m, v2, halvings + 1);
        }
        return;
    }
    Poly poly;
    const vector3<double>* corners[3] = {&v1, &v2, &v3};
    for (int k = 0; k < 3; ++k) {
#if OCTREE_SSE2
        // Written as a cut reads them, x and y together.
        _mm_storeu_pd(poly.p[k], _mm_set_pd(corners[k]->y, corners[k]->x));
#else
        poly.p[k][0] = corners[k]->x;
        poly.p[k][1] = corners[k]->y;
#endif
        poly.p[k][2] = corners[k]->z;
    }
    poly.n = 3;
    // The way down from the root is the same as the last triangle's as far
    // as the box lies inside the cells of that way (strictly below their
    // upper faces, so that no mid-plane above sends it elsewhere) and each
    // cell above is large enough to pass it on: the descent starts at the
    // deepest such cell.
    const double extent = 2 * largestExtent(lo, hi), smallest = 2 * octtree_rec::minSizeofCube;
    int level = pathLength_ - 1;
    for (; level > 0; --level) {
        const PathStep& at = path_[level];
        const PathStep& above = path_[level - 1];
        if (cells_[size_t(at.cell)].self == -1 || extent > above.size || above.size < smallest) continue;
        if (at.box.lo[0] <= lo.x && lo.x < at.box.hi[0] && hi.x <= at.box.hi[0] && at.box.lo[1] <= lo.y &&
            lo.y < at.box.hi[1] && hi.y <= at.box.hi[1] && at.box.lo[2] <= lo.z && lo.z < at.box.hi[2] &&
            hi.z <= at.box.hi[2])
            break;
    }
    if (level <= 0) {
        pathRecordFrom_ = 0;
        const Box root(min_, max_);
        const Box b = Box(lo, hi).within(root);
        insert<true>(root_, t, poly, b, 2 * widest(b), kDepth, root, max_.x - min_.x, true);
    } else {
        pathRecordFrom_ = level;
        // Read in place, not copied: a copy's doubles read back across the
        // halves it was copied in wait for them. The descent reads the box
        // before it writes its first step (the same step again) over it.
        const PathStep& start = path_[level];
        const Box b = Box(lo, hi).within(start.box);
        insert<true>(start.cell, t, poly, b, 2 * widest(b), kDepth, start.box, start.size, true);
    }
}

// A cell that holds a box whole counts the triangle while a fill counts
// (once per cell: a cell keeps the mark of the last triangle it counted),
// or lists it for an edit after the fill.
[[gnu::always_inline]] inline void octtree::holdWhole(int cell, int t) {
    if (filling_) {
        octtree_rec& r = cells_[size_t(cell)];
        if (r.mark_ != fillMark_) {
            r.mark_ = fillMark_;
            ++r.size_;
            addHolder(cell);
        }
    } else {
        store(cell, t);
    }
}

// The count pass writes the holders past holderCount_ itself (a push_back
// is not inlined into the descents); the array grows only now and then.
[[gnu::always_inline]] inline void octtree::addHolder(int cell) {
    if (size_t(holderCount_) == holderCells_.size()) [[unlikely]]
        growHolders();
    holderCells_[size_t(holderCount_++)] = cell;
}

void octtree::growHolders() { holderCells_.resize(std::max<size_t>(4096, 2 * holderCells_.size())); }

void octtree::store(int cell, Index<triangle> t) {
    std::span<const int> in = holders(t);
    if (std::find(in.begin(), in.end(), cell) != in.end()) return;
    if (added_.size() < cells_.size()) added_.resize(cells_.size());
    added_[size_t(cell)].push_back(t);
    editedHolders(t).push_back(cell);
}

// A triangle (or a piece of one, given as a polygon) goes to the smallest
// cell that holds its box whole; one that straddles the middle of a cell is
// cut by the child boxes while splitting is allowed, else given whole to
// every child its box overlaps.
template <bool kRecord>
void octtree::insert(int cell, int t, const Poly& poly, const Box& b, double extent, int depth, const Box& c,
                     double size, bool split) {
    // Only the first cell can cut the box: the children it goes down into
    // hold it whole, so its extent stays the same on the way down.
    const double bx0 = b.lo[0], by0 = b.lo[1], bz0 = b.lo[2], bx1 = b.hi[0], by1 = b.hi[1], bz1 = b.hi[2];
    const double smallest = 2 * octtree_rec::minSizeofCube;
    // Down through the cells that hold the box whole on one side of every
    // mid-plane (a loop: most of a triangle's way down is this). The sides
    // are bits (x the highest); the cell's box is kept in registers.
    // A triangle's own way down is kept for the next one (see askPiece).
    int record = -1;
    if constexpr (kRecord) {
        record = pathRecordFrom_;
        pathRecordFrom_ = -1;
    }
    octtree_rec* cells = cells_.data();
    int above, below;
    Box here;
    double centre[3];
    // The child on the sides the box lies, made when it is not there yet
    // (which may move the cells).
    auto childAbove = [&](int at) {
        int ch = cells[at].children[above];
        if (ch == -1) {
            ch = newCell(at);
            cells = cells_.data();
            cells[at].children[above] = ch;
        }
        return ch;
    };
#if OCTREE_SSE2
    // x and y side by side, z alone: each lane takes what the plain
    // comparisons and the picks by index take.
    __m128d lo = _mm_loadu_pd(c.lo), hi = _mm_loadu_pd(c.hi), loz = _mm_load_sd(&c.lo[2]),
            hiz = _mm_load_sd(&c.hi[2]), cxy, cz;
    const __m128d b0 = _mm_set_pd(by0, bx0), b1 = _mm_set_pd(by1, bx1), b0z = _mm_set_sd(bz0),
                  b1z = _mm_set_sd(bz1), half = _mm_set1_pd(0.5);
    // The sides of x and y as the mask gives them (x the lowest bit) in
    // the bits of a slot (x the highest).
    static constexpr int kSlotBits[4] = {0, 4, 2, 6};
    // A cell on the way down is kept (a triangle's own way) and holds the
    // box when it is too small for it or to be divided; the callers of
    // pieces have asked the first cell so already.
    auto stopsAt = [&]() __attribute__((always_inline)) {
        if (kRecord && record >= 0) {
            if (record < kPathSteps) {
                PathStep& at = path_[record];
                at.cell = cell;
                _mm_storeu_pd(at.box.lo, lo);
                _mm_store_sd(&at.box.lo[2], loz);
                _mm_storeu_pd(at.box.hi, hi);
                _mm_store_sd(&at.box.hi[2], hiz);
                at.size = size;
                pathLength_ = ++record;
            } else {
                record = -1;
            }
        }
        if (extent > size || size < smallest) {
            holdWhole(cell, t);
            return true;
        }
        return false;
    };
    if (kRecord && stopsAt()) return;
    for (;;) {
        // The middle, (lo + hi) / 2 as the plain arithmetic has it.
        cxy = _mm_mul_pd(_mm_add_pd(lo, hi), half);
        cz = _mm_mul_sd(_mm_add_sd(loz, hiz), half);
        const __m128d axy = _mm_cmpge_pd(b0, cxy), uxy = _mm_cmple_pd(b1, cxy);
        const __m128d az = _mm_cmpge_sd(b0z, cz), uz = _mm_cmple_sd(b1z, cz);
        above = kSlotBits[_mm_movemask_pd(axy)] | (_mm_movemask_pd(az) & 1);
        below = kSlotBits[_mm_movemask_pd(uxy)] | (_mm_movemask_pd(uz) & 1);
        if ((above | below) != 7) break;
        // A box on the plane itself counts as above it.
        cell = childAbove(cell);
        // Above a mid-plane the child runs from the middle up, else up to it.
        lo = _mm_or_pd(_mm_and_pd(axy, cxy), _mm_andnot_pd(axy, lo));
        hi = _mm_or_pd(_mm_and_pd(axy, hi), _mm_andnot_pd(axy, cxy));
        loz = _mm_or_pd(_mm_and_pd(az, cz), _mm_andnot_pd(az, loz));
        hiz = _mm_or_pd(_mm_and_pd(az, hiz), _mm_andnot_pd(az, cz));
        size /= 2;
        if (stopsAt()) return;
    }
    _mm_storeu_pd(here.lo, lo);
    _mm_store_sd(&here.lo[2], loz);
    _mm_storeu_pd(here.hi, hi);
    _mm_store_sd(&here.hi[2], hiz);
    _mm_storeu_pd(centre, cxy);
    _mm_store_sd(&centre[2], cz);
#else
    double lx = c.lo[0], ly = c.lo[1], lz = c.lo[2], hx = c.hi[0], hy = c.hi[1], hz = c.hi[2];
    double cx, cy, cz;
    auto stopsAt = [&]() {
        if (kRecord && record >= 0) {
            if (record < kPathSteps) {
                PathStep& at = path_[record];
                at.cell = cell;
                at.box.lo[0] = lx, at.box.lo[1] = ly, at.box.lo[2] = lz;
                at.box.hi[0] = hx, at.box.hi[1] = hy, at.box.hi[2] = hz;
                at.size = size;
                pathLength_ = ++record;
            } else {
                record = -1;
            }
        }
        if (extent > size || size < smallest) {
            holdWhole(cell, t);
            return true;
        }
        return false;
    };
    if (kRecord && stopsAt()) return;
    for (;;) {
        cx = (lx + hx) / 2.0, cy = (ly + hy) / 2.0, cz = (lz + hz) / 2.0;
        const int ax = bx0 >= cx, ay = by0 >= cy, az = bz0 >= cz;
        const int ux = bx1 <= cx, uy = by1 <= cy, uz = bz1 <= cz;
        above = ax << 2 | ay << 1 | az;
        below = ux << 2 | uy << 1 | uz;
        if ((above | below) != 7) break;
        // A box on the plane itself counts as above it.
        cell = childAbove(cell);
        // Picked by index, not by branches (the sides come in no order a
        // processor could guess).
        const double vx[3] = {lx, cx, hx}, vy[3] = {ly, cy, hy}, vz[3] = {lz, cz, hz};
        lx = vx[ax], hx = vx[1 + ax];
        ly = vy[ay], hy = vy[1 + ay];
        lz = vz[az], hz = vz[1 + az];
        size /= 2;
        if (stopsAt()) return;
    }
    here.lo[0] = lx, here.lo[1] = ly, here.lo[2] = lz, here.hi[0] = hx, here.hi[1] = hy, here.hi[2] = hz;
    centre[0] = cx, centre[1] = cy, centre[2] = cz;
#endif
    if (split && depth > 0) {
        cutInto(cell, t, poly, here, centre, above, below, depth, size);
    } else {
        spread(cell, t, poly, b, here, centre, above, below, depth, size);
    }
    // Mostly the cell has children now; only one left empty goes (the
    // children are and-ed, all -1 only when there are none: one branch that
    // hardly ever goes the other way).
    const octtree_rec& r = cells_[size_t(cell)];
    const int* ch = r.children;
    if ((ch[0] & ch[1] & ch[2] & ch[3] & ch[4] & ch[5] & ch[6] & ch[7]) == -1 && r.size_ == 0) clean(cell);
}

// A box that straddles a mid-plane where no more cuts are made goes whole
// to every child it overlaps. A rare case, kept out of insert so that the
// way down there holds fewer values.
void octtree::spread(int cell, int t, const Poly& poly, const Box& b, const Box& here, const double* centre,
                     int above, int below, int depth, double size) {
    // Per axis: 1 above the mid-plane, 0 below, -1 across.
    int side[3];
    for (int a = 0; a < 3; ++a) {
        const int up = above >> (2 - a) & 1, down = below >> (2 - a) & 1;
        side[a] = up - (1 - up) * (1 - down);
    }
    for (int k = 0; k < 8; ++k) {
        const int i = k >> 2, j = k >> 1 & 1, l = k & 1;
        if ((side[0] != -1 && side[0] != i) || (side[1] != -1 && side[1] != j) || (side[2] != -1 && side[2] != l))
            continue;
        const Box child = here.child(centre, k);
        if (!(b.lo[0] <= child.hi[0] && b.hi[0] >= child.lo[0] && b.lo[1] <= child.hi[1] &&
              b.hi[1] >= child.lo[1] && b.lo[2] <= child.hi[2] && b.hi[2] >= child.lo[2]))
            continue;
        const int ch = childIn(cell, k);
        const Box inner = b.within(child);
        const double extent = 2 * widest(inner), childSize = size / 2;
        if (extent > childSize || childSize < 2 * octtree_rec::minSizeofCube) {
            holdWhole(ch, t);
            continue;
        }
        insert<false>(ch, t, poly, inner, extent, depth, child, childSize, false);
    }
}

namespace {

// Cuts the polygon (n points) by the plane x_axis = value into the part
// below it and the part above it, as clipping it to either side would: a
// point on the plane goes to both, and both parts share the points where
// the edges cross the plane.
// points is the number of points when known at compile time (0 when not:
// then n).
// The crossing's coordinate on the axis cut is the plane's own: the lanes it
// takes, by axis (x and y side by side, z alone), so that the axis needs no
// branch (the axes cut come in no order a processor could guess).
#if OCTREE_SSE2
alignas(16) const uint64_t kPlaneLaneXY[3][2] = {{~0ull, 0}, {0, ~0ull}, {0, 0}};
alignas(16) const uint64_t kPlaneLaneZ[3][2] = {{0, 0}, {0, 0}, {~0ull, ~0ull}};
#endif

template <int points>
void splitAlong(const double (*in)[3], int count, int axis, double value, double (*below)[3], int& nbOut,
                double (*above)[3], int& naOut) {
    const int n = points ? points : count;
    int nb = 0, na = 0;
    const double* a = in[0];
    double da = value - a[axis];
    // Points are written to both sides and counted on the sides they
    // belong to (fewer branches a processor could not guess; the arrays
    // have room for the one write past the end).
#if OCTREE_SSE2
    // x and y side by side, z alone: each lane does what the plain
    // arithmetic does.
    __m128d axy = _mm_loadu_pd(a), az = _mm_load_sd(a + 2);
    const __m128d planeXY = _mm_set1_pd(value);
    const __m128d laneXY = _mm_load_pd(reinterpret_cast<const double*>(kPlaneLaneXY[axis])),
                  laneZ = _mm_load_pd(reinterpret_cast<const double*>(kPlaneLaneZ[axis]));
    for (int j = 0; j < n; ++j) {
        const double* b = in[j + 1 == n ? 0 : j + 1];
        const double db = value - b[axis];
        const __m128d bxy = _mm_loadu_pd(b), bz = _mm_load_sd(b + 2);
        _mm_storeu_pd(below[nb], axy);
        _mm_store_sd(below[nb] + 2, az);
        _mm_storeu_pd(above[na], axy);
        _mm_store_sd(above[na] + 2, az);
        nb += da >= 0;
        na += da <= 0;
        const bool crossesBelow = (da >= 0) != (db >= 0), crossesAbove = (da <= 0) != (db <= 0);
        // The crossing is worked out for every edge and kept only where the
        // edge crosses (an edge along the plane gives a point nobody counts):
        // which edges cross is no pattern a processor could guess.
        const __m128d s = _mm_set1_pd(da / (da - db));
        __m128d xy = _mm_add_pd(axy, _mm_mul_pd(_mm_sub_pd(bxy, axy), s));
        __m128d z = _mm_add_sd(az, _mm_mul_sd(_mm_sub_sd(bz, az), s));
        xy = _mm_or_pd(_mm_and_pd(laneXY, planeXY), _mm_andnot_pd(laneXY, xy));
        z = _mm_or_pd(_mm_and_pd(laneZ, planeXY), _mm_andnot_pd(laneZ, z));
        _mm_storeu_pd(below[nb], xy);
        _mm_store_sd(below[nb] + 2, z);
        _mm_storeu_pd(above[na], xy);
        _mm_store_sd(above[na] + 2, z);
        nb += crossesBelow;
        na += crossesAbove;
        axy = bxy;
        az = bz;
        da = db;
    }
#else
    for (int j = 0; j < n; ++j) {
        const double* b = in[j + 1 == n ? 0 : j + 1];
        const double db = value - b[axis];
        const double a0 = a[0], a1 = a[1], a2 = a[2];
        below[nb][0] = a0, below[nb][1] = a1, below[nb][2] = a2;
        above[na][0] = a0, above[na][1] = a1, above[na][2] = a2;
        nb += da >= 0;
        na += da <= 0;
        const bool crossesBelow = (da >= 0) != (db >= 0), crossesAbove = (da <= 0) != (db <= 0);
        // The crossing is worked out for every edge and kept only where the
        // edge crosses (an edge along the plane gives a point nobody counts):
        // which edges cross is no pattern a processor could guess.
        const double s = da / (da - db);
        double x[3];
        x[0] = a0 + (b[0] - a0) * s;
        x[1] = a1 + (b[1] - a1) * s;
        x[2] = a2 + (b[2] - a2) * s;
        x[axis] = value;
        below[nb][0] = x[0], below[nb][1] = x[1], below[nb][2] = x[2];
        above[na][0] = x[0], above[na][1] = x[1], above[na][2] = x[2];
        nb += crossesBelow;
        na += crossesAbove;
        a = b;
        da = db;
    }
#endif
    nbOut = nb;
    naOut = na;
}

}  // namespace

namespace {

// Triangles and quadrilaterals, the most of the pieces cut, with their
// edges unrolled.
void splitBy(const double (*in)[3], int n, int axis, double value, double (*below)[3], int& nb, double (*above)[3],
             int& na) {
    if (n == 3)
        splitAlong<3>(in, n, axis, value, below, nb, above, na);
    else if (n == 4)
        splitAlong<4>(in, n, axis, value, below, nb, above, na);
    else
        splitAlong<0>(in, n, axis, value, below, nb, above, na);
}

}  // namespace

void octtree::split(const Poly& in, int axis, double value, Poly (&out)[2]) {
    splitBy(in.p, in.n, axis, value, out[0].p, out[0].n, out[1].p, out[1].n);
}

// A polygon with every point strictly on one side of the plane is that
// side's part as it is (a cut would copy it point for point and leave the
// other side empty); the halves of a first cut often lie so to the next
// plane. The sides are told as the cut tells them.
void octtree::cutOrKeep(const Poly& in, int axis, double value, Poly (&scratch)[2], const Poly* (&out)[2]) {
    bool below = true, above = true;
    for (int q = 0; q < in.n; ++q) {
        const double d = value - in.p[q][axis];
        below = below && d > 0;
        above = above && d < 0;
    }
    if (below || above) {
        scratch[0].n = 0;
        out[0] = below ? &in : &scratch[0];
        out[1] = below ? &scratch[0] : &in;
        return;
    }
    split(in, axis, value, scratch);
    out[0] = &scratch[0];
    out[1] = &scratch[1];
}

// The pieces of the polygon in the children it reaches: it is cut by each
// mid-plane it straddles in turn (x, then y, then z; the polygon lies in
// this cell, so no other plane cuts it), the two halves of a cut sharing
// what came before; the children go in the order of their slots.
void octtree::cutInto(int cell, int t, const Poly& poly, const Box& here, const double* centre, int above,
                      int below, int depth, double size) {
    // The axes cut, in order, by the mask of the sides held (x the highest
    // bit; a table, as the masks come in no order a processor could guess).
    static constexpr signed char kAxes[8][4] = {{3, 0, 1, 2}, {2, 0, 1, 0}, {2, 0, 2, 0}, {1, 0, 0, 0},
                                                {2, 1, 2, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}, {0, 0, 0, 0}};
    const signed char* cut = kAxes[(above | below) & 7];
    const int cuts = cut[0];
    const int axes[3] = {cut[1], cut[2], cut[3]};
    Poly(*scratch)[2] = pieces_[depth];
    // A piece goes to the child in slot k: the sides of the axes cut are
    // set in k, the others are those of the box.
    // Each axis's three planes (the faces and the middle): a child's faces
    // are picked from them by its slot, by index rather than by branches
    // (the slots come in no order a processor could guess).
    const double planes[3][3] = {{here.lo[0], centre[0], here.hi[0]},
                                 {here.lo[1], centre[1], here.hi[1]},
                                 {here.lo[2], centre[2], here.hi[2]}};
    const double childSize = size / 2, smallest = 2 * octtree_rec::minSizeofCube;
    auto piece = [&](const Poly& from, int k) __attribute__((always_inline)) {
        const int ux = k >> 2, uy = k >> 1 & 1, uz = k & 1;
        Box child, b;
        // The piece's box, cut to the child's.
#if OCTREE_SSE2
        // x and y side by side: each lane takes what the plain comparison
        // takes, the first of equals. The boxes are written as they are
        // read after (a wide read of narrow writes waits for them).
        const __m128d clo = _mm_set_pd(planes[1][uy], planes[0][ux]),
                      chi = _mm_set_pd(planes[1][1 + uy], planes[0][1 + ux]), clz = _mm_load_sd(&planes[2][uz]),
                      chz = _mm_load_sd(&planes[2][1 + uz]);
        _mm_storeu_pd(child.lo, clo);
        _mm_storeu_pd(child.hi, chi);
        _mm_store_sd(&child.lo[2], clz);
        _mm_store_sd(&child.hi[2], chz);
        __m128d lo = _mm_loadu_pd(from.p[0]), hi = lo, loz = _mm_load_sd(&from.p[0][2]), hiz = loz;
        auto take = [&](int q) __attribute__((always_inline)) {
            const __m128d xy = _mm_loadu_pd(from.p[q]), z = _mm_load_sd(&from.p[q][2]);
            lo = _mm_min_pd(lo, xy);
            hi = _mm_max_pd(hi, xy);
            loz = _mm_min_sd(loz, z);
            hiz = _mm_max_sd(hiz, z);
        };
        // Most pieces have three or four points: those are taken without a
        // loop (the last point again in place of a missing one), as the
        // count comes in no order a processor could guess.
        const int last = from.n - 1;
        take(last < 1 ? last : 1);
        take(last < 2 ? last : 2);
        take(last < 3 ? last : 3);
        for (int q = 4; q <= last; ++q) take(q);
        _mm_storeu_pd(b.lo, _mm_max_pd(lo, clo));
        _mm_storeu_pd(b.hi, _mm_min_pd(hi, chi));
        _mm_store_sd(&b.lo[2], _mm_max_sd(loz, clz));
        _mm_store_sd(&b.hi[2], _mm_min_sd(hiz, chz));
#else
        child.lo[0] = planes[0][ux], child.hi[0] = planes[0][1 + ux];
        child.lo[1] = planes[1][uy], child.hi[1] = planes[1][1 + uy];
        child.lo[2] = planes[2][uz], child.hi[2] = planes[2][1 + uz];
        double x0 = from.p[0][0], y0 = from.p[0][1], z0 = from.p[0][2], x1 = x0, y1 = y0, z1 = z0;
        for (int q = 1; q < from.n; ++q) {
            const double x = from.p[q][0], y = from.p[q][1], z = from.p[q][2];
            x0 = x0 < x ? x0 : x;
            x1 = x1 > x ? x1 : x;
            y0 = y0 < y ? y0 : y;
            y1 = y1 > y ? y1 : y;
            z0 = z0 < z ? z0 : z;
            z1 = z1 > z ? z1 : z;
        }
        b.lo[0] = x0, b.lo[1] = y0, b.lo[2] = z0, b.hi[0] = x1, b.hi[1] = y1, b.hi[2] = z1;
        b = b.within(child);
#endif
        // A piece too wide for its child, or a child too small to divide,
        // stops there: insert would hold it there at once.
        const double extent = 2 * widest(b);
        if (extent > childSize || childSize < smallest) {
            holdWhole(childIn(cell, k), t);
            return;
        }
        insert<false>(childIn(cell, k), t, from, b, extent, depth - 1, child, childSize, true);
    };
    const int a0 = axes[0], bit0 = 4 >> a0;
    Poly(&h0)[2] = scratch[0];
    split(poly, a0, centre[a0], h0);
    // The halves of the first cut one after the other, not in a loop: the
    // pieces' way down between them leaves a loop's branch unforeseeable.
    auto half = [&](int s0) __attribute__((always_inline)) {
        if (h0[s0].n == 0) return;
        const int k0 = s0 ? above | bit0 : above & ~bit0;
        if (cuts == 1) {
            piece(h0[s0], k0);
            return;
        }
        const int a1 = axes[1], bit1 = 4 >> a1;
        const Poly* h1[2];
        cutOrKeep(h0[s0], a1, centre[a1], scratch[1], h1);
        for (int s1 = 0; s1 < 2; ++s1) {
            if (h1[s1]->n == 0) continue;
            const int k1 = s1 ? k0 | bit1 : k0 & ~bit1;
            if (cuts == 2) {
                piece(*h1[s1], k1);
                continue;
            }
            const int a2 = axes[2], bit2 = 4 >> a2;
            const Poly* h2[2];
            cutOrKeep(*h1[s1], a2, centre[a2], scratch[2], h2);
            for (int s2 = 0; s2 < 2; ++s2)
                if (h2[s2]->n != 0) piece(*h2[s2], s2 ? k1 | bit2 : k1 & ~bit2);
        }
    };
    half(0);
    half(1);
}

namespace {

// The point P + d t on the plane of a, b, c (normal n, nn = n * n) and
// its barycentric coordinates ((hb % hc) * n / nn and its turns, with
// ha = a - h and so on).
inline void coordinates(const vector3<double>& P, const vector3<double>& d, const vector3<double>& a,
                        const vector3<double>& b, const vector3<double>& c, const vector3<double>& n, double nn,
                        double t, vector3<double>& h, vector3<double>& w) {
#if OCTREE_SSE2
    // The first two coordinates side by side, each lane taking the very
    // operations of the plain arithmetic; the third alone.
    const __m128d tt = _mm_set1_pd(t);
    const __m128d hxy = _mm_add_pd(_mm_loadu_pd(&P.x), _mm_mul_pd(_mm_loadu_pd(&d.x), tt));
    const __m128d hz = _mm_add_sd(_mm_load_sd(&P.z), _mm_mul_sd(_mm_load_sd(&d.z), tt));
    const __m128d haxy = _mm_sub_pd(_mm_loadu_pd(&a.x), hxy), haz = _mm_sub_sd(_mm_load_sd(&a.z), hz);
    const __m128d hbxy = _mm_sub_pd(_mm_loadu_pd(&b.x), hxy), hbz = _mm_sub_sd(_mm_load_sd(&b.z), hz);
    const __m128d hcxy = _mm_sub_pd(_mm_loadu_pd(&c.x), hxy), hcz = _mm_sub_sd(_mm_load_sd(&c.z), hz);
    // u % v for (u, v) = (hb, hc) and (hc, ha).
    const __m128d ux = _mm_unpacklo_pd(hbxy, hcxy), uy = _mm_unpackhi_pd(hbxy, hcxy), uz = _mm_unpacklo_pd(hbz, hcz);
    const __m128d vx = _mm_unpacklo_pd(hcxy, haxy), vy = _mm_unpackhi_pd(hcxy, haxy), vz = _mm_unpacklo_pd(hcz, haz);
    const __m128d cx = _mm_sub_pd(_mm_mul_pd(uy, vz), _mm_mul_pd(uz, vy));
    const __m128d cy = _mm_sub_pd(_mm_mul_pd(uz, vx), _mm_mul_pd(ux, vz));
    const __m128d cz = _mm_sub_pd(_mm_mul_pd(ux, vy), _mm_mul_pd(uy, vx));
    const __m128d dot = _mm_add_pd(_mm_add_pd(_mm_mul_pd(cx, _mm_set1_pd(n.x)), _mm_mul_pd(cy, _mm_set1_pd(n.y))),
                                   _mm_mul_pd(cz, _mm_set1_pd(n.z)));
    double wxy[2], hv[2];
    _mm_storeu_pd(wxy, _mm_div_pd(dot, _mm_set1_pd(nn)));
    _mm_storeu_pd(hv, hxy);
    h = vector3<double>(hv[0], hv[1], _mm_cvtsd_f64(hz));
    double haxyv[2], hbxyv[2];
    _mm_storeu_pd(haxyv, haxy);
    _mm_storeu_pd(hbxyv, hbxy);
    const vector3<double> ha(haxyv[0], haxyv[1], _mm_cvtsd_f64(haz)), hb(hbxyv[0], hbxyv[1], _mm_cvtsd_f64(hbz));
    w = vector3<double>(wxy[0], wxy[1], ((ha % hb) * n) / nn);
#else
    h = P + d * t;
    const vector3<double> ha = a - h, hb = b - h, hc = c - h;
    w = vector3<double>((hb % hc) * n, (hc % ha) * n, (ha % hb) * n) / nn;
#endif
}

// Where the line P + t d meets the plane of the triangle a, b, c, and the
// barycentric coordinates of that point: what baricoord gives (the same
// normal, the same test for a line along the plane), by cross products in
// place of a matrix inverse, as picking runs this for every candidate.
bool meetTriangle(const vector3<double>& a, const vector3<double>& b, const vector3<double>& c,
                  const vector3<double>& P, const vector3<double>& d, vector3<double>* hit, double* t,
                  vector3<double>* w) {
    const vector3<double> n = (b - a) % (c - a);
    const double nn = n * n;
    if (!(nn > 0)) return false;
    const double nd = n * d;
    if (std::fabs(nd) < 1e-10 * std::sqrt(nn)) return false;
    const double tt = (n * (a - P)) / nd;
    coordinates(P, d, a, b, c, n, nn, tt, *hit, *w);
    *t = tt;
    return true;
}

// The line a walk follows, P + t d, and the axes whose mid-planes it
// crosses (not those it runs along).
struct WalkedLine {
    vector3<double> P, d;
    int crossBits = 0;  // the axes it crosses, x the lowest bit
    void set(const vector3<double>& from, const vector3<double>& along) {
        P = from;
        d = along;
        crossBits = int(std::fabs(d.x) > 1e-10) | int(std::fabs(d.y) > 1e-10) << 1 | int(std::fabs(d.z) > 1e-10) << 2;
    }
};

// The rule for a line: the smallest t + 100 x (the most negative
// coordinate's magnitude), in units of d; a hit when that triangle's
// smallest coordinate is at least -0.01.
struct LineRanking : WalkedLine {
    double best = 1e10;
    Index<triangle> bestT = -1;
    vector3<double> bestB, bestHit;

    double bound() const { return best; }
    void offer(Index<triangle> t, const vector3<double>& a, const vector3<double>& b, const vector3<double>& c) {
        // The score is at least t: a plane met at best or beyond cannot
        // win, and its coordinates are not worked out (meetTriangle's steps).
        const vector3<double> n = (b - a) % (c - a);
        const double nn = n * n;
        if (!(nn > 0)) return;
        const double nd = n * d;
        // Both tests must pass; the cheaper one first (a plane along the
        // line gives an infinite or NaN t, which the second test refuses).
        const double tt = (n * (a - P)) / nd;
        if (!(tt < best)) return;
        if (std::fabs(nd) < 1e-10 * std::sqrt(nn)) return;
        vector3<double> h, w;
        coordinates(P, d, a, b, c, n, nn, tt, h, w);
        const double score = tt - 100.0 * std::min({w.x, w.y, w.z, 0.0});
        if (score < best) {
            best = score;
            bestT = t;
            bestB = w;
            bestHit = h;
        }
    }
    bool found() const { return bestT != -1 && std::min({bestB.x, bestB.y, bestB.z}) >= -0.01; }
};

// The rule for a ray along a unit direction: hits from tMin on; a triangle
// the ray meets (every coordinate at least 0, up to rounding) beats every
// near-miss, the nearest such first; near-misses rank by t + 100 x their
// miss.
struct RayRanking : WalkedLine {
    double tMin = 0.0;
    const TriangleFilter* accept = nullptr;
    double exactT = 1e10, nearScore = 1e10;
    Index<triangle> exactTri = -1, nearTri = -1;
    vector3<double> exactB, exactHit, nearB, nearHit;

    // Cells that start beyond this cannot hold a better triangle; a
    // near-miss never ends the walk, a triangle the ray meets farther on
    // still beats it.
    double bound() const { return exactT; }
    void offer(Index<triangle> t, const vector3<double>& a, const vector3<double>& b, const vector3<double>& c) {
        vector3<double> h, w;
        double tt;
        if (!meetTriangle(a, b, c, P, d, &h, &tt, &w)) return;
        if (tt < tMin) return;
        if (accept && !(*accept)(t)) return;
        const double lo = std::min({w.x, w.y, w.z});
        // A ray through an edge or a corner meets its triangles up to
        // rounding.
        if (lo >= -1e-9) {
            if (tt < exactT) {
                exactT = tt;
                exactTri = t;
                exactB = w;
                exactHit = h;
            }
        } else if (lo >= -0.01) {
            const double score = tt - 100.0 * lo;
            if (score < nearScore) {
                nearScore = score;
                nearTri = t;
                nearB = w;
                nearHit = h;
            }
        }
    }
};

}  // namespace

bool octtree::rootSection(const vector3<double>& P, const vector3<double>& d, cubeSection& in,
                          cubeSection& out) const {
    // The crossings with the planes of the cube's faces, as getSections
    // gives them.
    const double p[3] = {P.x, P.y, P.z}, dd[3] = {d.x, d.y, d.z}, lo[3] = {min_.x, min_.y, min_.z},
                 hi[3] = {max_.x, max_.y, max_.z};
    double tin = 1e10, tout = -1e10;
    for (int a = 0; a < 3; ++a) {
        if (!(std::fabs(dd[a]) > 1e-10)) continue;
        const double t1 = (lo[a] - p[a]) / dd[a], t2 = (hi[a] - p[a]) / dd[a];
        tin = std::min(tin, t1), tout = std::max(tout, t1);
        tin = std::min(tin, t2), tout = std::max(tout, t2);
    }
    if (tin > tout) return false;
    in = cubeSection{tin, P + d * tin};
    out = cubeSection{tout, P + d * tout};
    return true;
}

Index<triangle> octtree::getfirst(const vector3<double>& P, const vector3<double>& d, vector3<double>* bary,
                                  vector3<double>* hit) const {
    if (root_ == -1 || !filled_) return -1;
    cubeSection in, out;
    if (!rootSection(P, d, in, out)) return -1;
    LineRanking r;
    r.set(P, d);
    walkRoot(in, out, r);
    if (!r.found()) return -1;
    if (bary) *bary = r.bestB;
    if (hit) *hit = r.bestHit;
    return r.bestT;
}

octtree::RayHit octtree::firstOnRay(const vector3<double>& P, const vector3<double>& u, double tMin,
                                    const TriangleFilter* accept) const {
    RayHit out;
    if (root_ == -1 || !filled_) return out;
    cubeSection in, exit;
    if (!rootSection(P, u, in, exit)) return out;
    if (exit.t < tMin) return out;
    if (in.t < tMin) in = cubeSection{tMin, P + u * tMin};
    RayRanking r;
    r.set(P, u);
    r.tMin = tMin;
    r.accept = accept;
    walkRoot(in, exit, r);
    if (r.exactTri != -1) {
        out = {r.exactTri, true, r.exactT, r.exactT, r.exactB, r.exactHit};
    } else if (r.nearTri != -1) {
        out = {r.nearTri, false, (r.nearHit - P) * u, r.nearScore, r.nearB, r.nearHit};
    }
    return out;
}

namespace {

bool unitDirection(const vector3<double>& d, vector3<double>& u) {
    const double length = d.length();
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    u = d / length;
    return true;
}

}  // namespace

Index<triangle> octtree::getfirstOnRay(const vector3<double>& P, const vector3<double>& d, double tolerance,
                                       vector3<double>* bary, vector3<double>* hit,
                                       const TriangleFilter* accept) const {
    vector3<double> u;
    if (!unitDirection(d, u)) return -1;
    const RayHit r = firstOnRay(P, u, -std::fabs(tolerance), accept);
    if (r.tri == -1) return -1;
    if (bary) *bary = r.bary;
    if (hit) *hit = r.hit;
    return r.tri;
}

Index<triangle> octtree::getnearest(const vector3<double>& P, const vector3<double>& d, vector3<double>* bary,
                                    vector3<double>* hit, const TriangleFilter* accept) const {
    vector3<double> u;
    if (!unitDirection(d, u)) return -1;
    const RayHit ahead = firstOnRay(P, u, 0.0, accept), behind = firstOnRay(P, -u, 0.0, accept);
    const RayHit* best = nullptr;
    for (const RayHit* r : {&ahead, &behind}) {
        if (r->tri == -1) continue;
        if (!best || (r->exact && !best->exact) || (r->exact == best->exact && r->score < best->score)) best = r;
    }
    if (!best) return -1;
    if (bary) *bary = best->bary;
    if (hit) *hit = best->hit;
    return best->tri;
}

octtree::RayBatch::RayBatch() : outer_(batch_) {
    // After the count wraps a stamp could match an old entry: every tree
    // clears its entries at its next walk.
    if (++batches_ == 0) {
        batches_ = 1;
        ++round_;
    }
    batch_ = batches_;
}

// An outer batch goes on: what this one read carries this one's stamp and
// is read again.
octtree::RayBatch::~RayBatch() { batch_ = outer_; }

octtree::KeptCorners* octtree::keptCorners(size_t& count) const {
    count = 0;
    if (batch_ == 0) return nullptr;
    const chain<triangle>& triangles = Index<triangle>::current();
    const size_t slots = triangles.pool() ? size_t(triangles.pool()->size()) : 0;
    // Entries read from another head's chain, or before the count wrapped,
    // are cleared.
    if (keptChain_ != &triangles || keptRound_ != round_) {
        kept_.clear();
        keptChain_ = &triangles;
        keptRound_ = round_;
    }
    if (kept_.size() < slots) kept_.resize(slots);
    count = kept_.size();
    return kept_.data();
}

void octtree::newQuery() const {
    const size_t slots = size_t(Index<triangle>::current().pool() ? Index<triangle>::current().pool()->size() : 0);
    if (testedIn_.size() < slots) testedIn_.resize(slots, 0);
    if (++query_ == 0) {
        std::fill(testedIn_.begin(), testedIn_.end(), 0);
        query_ = 1;
    }
}

template <class Ranking>
void octtree::walkRoot(const cubeSection& in, const cubeSection& out, Ranking& r) const {
    walkSteps_ = 0;
    newQuery();
    WalkReads reads;
    reads.tris = tris_.data();
    reads.added = added_.data();
    reads.addedCells = added_.size();
    reads.tested = testedIn_.data();
    reads.slots = testedIn_.size();
    reads.kept = keptCorners(reads.keptCount);
    reads.triangles = &Index<triangle>::current();
    reads.vertices = &Index<vertex>::current();
    WalkBox box;
    box.v[0] = min_.x, box.v[1] = min_.y, box.v[2] = min_.z, box.v[3] = 0.0;
    box.v[4] = max_.x, box.v[5] = max_.y, box.v[6] = max_.z, box.v[7] = 0.0;
    walk(root_, box, Section{in.p.x, in.p.y, in.p.z, in.t}, Section{out.p.x, out.p.y, out.p.z, out.t}, r, reads);
}

namespace {

// The cell's centre and the children's slots, x the highest bit. Points and
// boxes are read in pairs of lanes (x and y, then z and what follows it), each
// lane taking the very operations and comparisons of the plain arithmetic.
#if OCTREE_SSE2
// Child k's lanes: all ones where it takes the upper half of the axis.
alignas(16) const uint64_t kUpperHalf[8][4] = {
    {0, 0, 0, 0},           {0, 0, ~0ull, 0},           {0, ~0ull, 0, 0},           {0, ~0ull, ~0ull, 0},
    {~0ull, 0, 0, 0},       {~0ull, 0, ~0ull, 0},       {~0ull, ~0ull, 0, 0},       {~0ull, ~0ull, ~0ull, 0},
};

struct Centre {
    __m128d xy, z;  // z's second lane is the boxes' padding (0)
    Centre(const double* box)
        : xy(_mm_mul_pd(_mm_add_pd(_mm_load_pd(box), _mm_load_pd(box + 4)), _mm_set1_pd(0.5))),
          z(_mm_mul_pd(_mm_add_pd(_mm_load_pd(box + 2), _mm_load_pd(box + 6)), _mm_set1_pd(0.5))) {}
    static int slot(int xy, int z) { return (xy & 1) << 2 | (xy & 2) | (z & 1); }
    // The slot of the section p.
    int of(const double* p) const {
        return slot(_mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(p), xy)),
                    _mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(p + 2), z)));
    }
    // The slot of the middle of the sections p and q.
    int ofMiddle(const double* p, const double* q) const {
        const __m128d h = _mm_set1_pd(0.5);
        const __m128d mxy = _mm_mul_pd(_mm_add_pd(_mm_loadu_pd(p), _mm_loadu_pd(q)), h);
        const __m128d mz = _mm_mul_pd(_mm_add_pd(_mm_loadu_pd(p + 2), _mm_loadu_pd(q + 2)), h);
        return slot(_mm_movemask_pd(_mm_cmpge_pd(mxy, xy)), _mm_movemask_pd(_mm_cmpge_pd(mz, z)));
    }
    // Child k's box within box: the centre or the box's corner in each axis.
    void child(const double* box, int k, double* out) const {
        const __m128d mxy = _mm_load_pd(reinterpret_cast<const double*>(kUpperHalf[k]));
        const __m128d mz = _mm_load_pd(reinterpret_cast<const double*>(kUpperHalf[k] + 2));
        const __m128d loxy = _mm_load_pd(box), loz = _mm_load_pd(box + 2), hixy = _mm_load_pd(box + 4),
                      hiz = _mm_load_pd(box + 6);
        _mm_store_pd(out, _mm_or_pd(_mm_and_pd(mxy, xy), _mm_andnot_pd(mxy, loxy)));
        _mm_store_pd(out + 2, _mm_or_pd(_mm_and_pd(mz, z), _mm_andnot_pd(mz, loz)));
        _mm_store_pd(out + 4, _mm_or_pd(_mm_and_pd(mxy, hixy), _mm_andnot_pd(mxy, xy)));
        _mm_store_pd(out + 6, _mm_or_pd(_mm_and_pd(mz, hiz), _mm_andnot_pd(mz, z)));
    }
    // The ray parameters of the mid-planes, (mid - P) / d in each axis, and
    // which of them lie strictly between tIn and tOut (x the lowest bit).
    int crossings(const vector3<double>& P, const vector3<double>& d, double tIn, double tOut, double* t) const {
        const __m128d txy = _mm_div_pd(_mm_sub_pd(xy, _mm_loadu_pd(&P.x)), _mm_loadu_pd(&d.x));
        const __m128d tz = _mm_div_sd(_mm_sub_sd(z, _mm_load_sd(&P.z)), _mm_load_sd(&d.z));
        _mm_storeu_pd(t, txy);
        _mm_store_sd(t + 2, tz);
        const __m128d lo = _mm_set1_pd(tIn), hi = _mm_set1_pd(tOut);
        const int bxy = _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(txy, lo), _mm_cmplt_pd(txy, hi)));
        const int bz = _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(tz, lo), _mm_cmplt_pd(tz, hi)));
        return bxy | (bz & 1) << 2;
    }
    // The section at t.
    static void at(const vector3<double>& P, const vector3<double>& d, double t, double* out) {
        const __m128d tt = _mm_set1_pd(t);
        _mm_storeu_pd(out, _mm_add_pd(_mm_loadu_pd(&P.x), _mm_mul_pd(_mm_loadu_pd(&d.x), tt)));
        _mm_storeu_pd(out + 2, _mm_unpacklo_pd(_mm_add_sd(_mm_load_sd(&P.z), _mm_mul_sd(_mm_load_sd(&d.z), tt)), tt));
    }
};
#else
struct Centre {
    double c[3];
    Centre(const double* box) {
        for (int a = 0; a < 3; ++a) c[a] = (box[a] + box[4 + a]) / 2.0;
    }
    int of(const double* p) const { return int(p[0] >= c[0]) << 2 | int(p[1] >= c[1]) << 1 | int(p[2] >= c[2]); }
    int ofMiddle(const double* p, const double* q) const {
        const double m[3] = {(p[0] + q[0]) / 2.0, (p[1] + q[1]) / 2.0, (p[2] + q[2]) / 2.0};
        return of(m);
    }
    void child(const double* box, int k, double* out) const {
        for (int a = 0; a < 3; ++a) {
            const bool upper = k >> (2 - a) & 1;
            out[a] = upper ? c[a] : box[a];
            out[4 + a] = upper ? box[4 + a] : c[a];
        }
        out[3] = out[7] = 0.0;
    }
    int crossings(const vector3<double>& P, const vector3<double>& d, double tIn, double tOut, double* t) const {
        const double p[3] = {P.x, P.y, P.z}, dd[3] = {d.x, d.y, d.z};
        int bits = 0;
        for (int a = 0; a < 3; ++a) {
            t[a] = (c[a] - p[a]) / dd[a];
            if (t[a] > tIn && t[a] < tOut) bits |= 1 << a;
        }
        return bits;
    }
    static void at(const vector3<double>& P, const vector3<double>& d, double t, double* out) {
        out[0] = P.x + d.x * t, out[1] = P.y + d.y * t, out[2] = P.z + d.z * t, out[3] = t;
    }
};
#endif

}  // namespace

template <class Ranking>
void octtree::walk(Index<octtree_rec> first, const WalkBox& firstBox, const Section& entry, const Section& out,
                   Ranking& r, const WalkReads& reads) const {
    // The one child of a segment within one octant, and a cell's last child
    // met, are walked on by this loop rather than by a call: nothing follows
    // them in their cell.
    int cell = first;
    WalkBox box = firstBox;
    Section in = entry;
    for (;;) {
        if (++walkSteps_ > kMaxWalkSteps) return;
        const octtree_rec& c = cells_[size_t(cell)];
        // Newest first: the triangles added since the fill, then the slice.
        const std::vector<int>* added = size_t(cell) < reads.addedCells ? &reads.added[size_t(cell)] : nullptr;
        const int extra = added ? int(added->size()) : 0, total = extra + c.size_;
        if (total > 0) {
            const int* slice = reads.tris + c.begin_;
            uint32_t* tested = reads.tested;
            const size_t slots = reads.slots;
            KeptCorners* kept = reads.kept;
            const size_t keptCount = reads.keptCount;
            // Each listed triangle is a step; a walk that stays within its
            // bound here takes them all at once.
            const bool within = walkSteps_ + total <= kMaxWalkSteps;
            if (within) walkSteps_ += total;
            // False once the walk is past its bound.
            auto take = [&](int t) {
                if (!within && ++walkSteps_ > kMaxWalkSteps) return false;
                // A triangle this query tested in an earlier cell is passed
                // over (it still counts as a step).
                if (size_t(t) < slots) {
                    if (tested[t] == query_) return true;
                    tested[t] = query_;
                }
                if (size_t(t) < keptCount) {
                    KeptCorners& k = kept[t];
                    if (k.batch != batch_) {
                        const triangle& tr = (*reads.triangles)[t];
                        k.batch = batch_;
                        k.ok = tr.a != -1 && tr.b != -1 && tr.c != -1;
                        if (k.ok) {
                            k.a = (*reads.vertices)[tr.a].position;
                            k.b = (*reads.vertices)[tr.b].position;
                            k.c = (*reads.vertices)[tr.c].position;
                        }
                    }
                    if (k.ok) r.offer(t, k.a, k.b, k.c);
                    return true;
                }
                const triangle& tr = (*reads.triangles)[t];
                if (tr.a == -1 || tr.b == -1 || tr.c == -1) return true;
                r.offer(t, (*reads.vertices)[tr.a].position, (*reads.vertices)[tr.b].position,
                        (*reads.vertices)[tr.c].position);
                return true;
            };
            for (int n = extra; n-- > 0;)
                if (!take((*added)[size_t(n)])) return;
            for (int n = 0; n < c.size_; ++n)
                if (!take(slice[n])) return;
        }
        // A segment shorter than 1e-10 ends the walk here (a length that far
        // above it needs no root).
        const double lx = out.x - in.x, ly = out.y - in.y, lz = out.z - in.z;
        if (!(std::fabs(lx) > 2e-10 || std::fabs(ly) > 2e-10 || std::fabs(lz) > 2e-10) &&
            std::sqrt(lx * lx + ly * ly + lz * lz) < 1e-10)
            return;
        const vector3<double>& P = r.P;
        const vector3<double>& d = r.d;
        const Centre centre(box.v);
        const int oi = centre.of(&in.x), oo = centre.of(&out.x);
        if (oi == oo) {
            if (c.children[oi] == -1) return;
            cell = c.children[oi];
            centre.child(box.v, oi, box.v);
            continue;
        }
        // The crossings with the mid-planes strictly between the entry and
        // the exit, in order of t (the entry comes first and the exit last,
        // as the entry's t is not above the exit's; crossings at equal t are
        // the same point).
        // (An axis the ray runs along is left out whatever its t.)
        double ts[3], tAxis[3];
        const int between = centre.crossings(P, d, in.t, out.t, tAxis) & r.crossBits;
        int m = 0;
        for (int a = 0; a < 3; ++a)
            if (between >> a & 1) ts[m++] = tAxis[a];
        if (m > 1) {
            if (ts[1] < ts[0]) std::swap(ts[0], ts[1]);
            if (m > 2) {
                if (ts[2] < ts[1]) std::swap(ts[1], ts[2]);
                if (ts[1] < ts[0]) std::swap(ts[0], ts[1]);
            }
        }
        Section pts[5];
        int n = 0;
        pts[n++] = in;
        for (int k = 0; k < m; ++k) Centre::at(P, d, ts[k], &pts[n++].x);
        pts[n++] = out;
        // The children met, found first so that their cells are fetched
        // together.
        int slot[4];
        for (int k = 0; k + 1 < n; ++k) {
            slot[k] = centre.ofMiddle(&pts[k].x, &pts[k + 1].x);
            const int ch = c.children[slot[k]];
            if (ch != -1) __builtin_prefetch(&cells_[size_t(ch)]);
        }
        const int last = n - 2;
        for (int k = 0; k < last; ++k) {
            if (!(pts[k].t < r.bound())) return;
            const int ch = c.children[slot[k]];
            if (ch == -1) continue;
            WalkBox inner;
            centre.child(box.v, slot[k], inner.v);
            walk(ch, inner, pts[k], pts[k + 1], r, reads);
        }
        if (!(pts[last].t < r.bound()) || c.children[slot[last]] == -1) return;
        in = pts[last];
        cell = c.children[slot[last]];
        centre.child(box.v, slot[last], box.v);
    }
}
