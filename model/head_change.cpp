#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "foundation/build_watch.h"
#include "model/head.h"
#include "model/octree.h"

namespace {

uint64_t lastChangeCount = 0;

// What heads gave up when they were replaced (an octree no edit touched
// since its fill, vertex normals), each with the stamp of what it was made
// from, oldest first: a later head of the same shape, a built-in template
// read again after another, takes it instead of building it anew. A few
// are kept; the oldest goes first.
struct KeptBuild {
    std::unique_ptr<octtree, head3::octtreeDeleter> octree;
    std::vector<vector3<double>> normals;
    head3::BuildStamp stamp;
};
constexpr std::size_t kKeptBuilds = 3;

struct KeptBuilds {
    std::vector<KeptBuild> octrees, normals;
};

KeptBuilds& kept() {
    static KeptBuilds k;
    return k;
}

void keep(std::vector<KeptBuild>& list, KeptBuild&& b) {
    if (list.size() >= kKeptBuilds) list.erase(list.begin());
    list.push_back(std::move(b));
}

}  // namespace

void forgetKeptBuilds() { kept() = KeptBuilds(); }

uint64_t head3::nextChangeCount() { return ++lastChangeCount; }

void head3::Changed() { geometryCount_ = changeCount_ = nextChangeCount(); }

void head3::TextureChanged() { changeCount_ = nextChangeCount(); }

TextureImage::TextureImage() : changeCount_(++lastChangeCount) {}

void TextureImage::Changed() { changeCount_ = ++lastChangeCount; }

void headChanged() {
    if (actual_head3) actual_head3->Changed();
}

namespace {

// Two words at a time through a 64 x 64 -> 128 bit multiply folded to 64
// bits: every bit of both words reaches every bit of the result, for a
// third of the cost of a full mix per word (the hashes of a large head are
// taken at every load). Only compared within a run, never stored.
struct PairFingerprint {
    static constexpr uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull;
    uint64_t h = 0x9E3779B97F4A7C15ull;
    uint64_t held = 0;
    bool holding = false;
    static uint64_t fold(uint64_t a, uint64_t b) {
        const unsigned __int128 m = (unsigned __int128)a * b;
        return uint64_t(m) ^ uint64_t(m >> 64);
    }
    void add(uint64_t v) {
        if (!holding) {
            held = v;
            holding = true;
            return;
        }
        // Both factors carry the state: none of the words alone can zero it.
        h = fold(h ^ held ^ k0, h ^ v ^ k1);
        holding = false;
    }
    void add(double d) {
        uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        add(v);
    }
    void add(const vector3<double>& p) { add(p.x), add(p.y), add(p.z); }
    // The words added, their number included, in one value.
    uint64_t done(uint64_t words) const {
        uint64_t x = fold(h ^ (holding ? held : 0) ^ k1, words ^ k0);
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        return x ^ (x >> 33);
    }
};

// The shape words of a head (vertex slots, positions and fans, triangle
// slots and corners), with the texture coordinates and groups when asked.
struct HeadWords {
    PairFingerprint f;
    uint64_t n = 0;
    void add(uint64_t v) { f.add(v), ++n; }
    void add(double d) { f.add(d), ++n; }
    void add(const vector3<double>& p) { f.add(p), n += 3; }
    uint64_t done() const { return f.done(n); }
};

}  // namespace

// What the octree, the normals and the display lists are made from.
uint64_t head3::fingerprint(bool withTexture) const {
    HeadWords f;
    for (int v = vertices.first(); v != -1; v = vertices.nextOf(v)) {
        const vertex& x = vertices[v];
        f.add(uint64_t(v));
        f.add(x.position);
        for (int k = x.triangles.first(); k != -1; k = x.triangles.nextOf(k)) f.add(uint64_t(int(x.triangles[k])));
    }
    for (int t = triangles.first(); t != -1; t = triangles.nextOf(t)) {
        const triangle& tr = triangles[t];
        f.add(uint64_t(t));
        for (int k = 0; k < 3; ++k) {
            f.add(uint64_t(int(tr.corner(k))));
            if (withTexture) f.add(tr.texture[k].x), f.add(tr.texture[k].y);
        }
        if (withTexture) f.add(uint64_t(tr.group));
    }
    return f.done();
}

// What a textured list reads besides the shape.
uint64_t head3::textureFingerprint() const {
    HeadWords f;
    for (int t = triangles.first(); t != -1; t = triangles.nextOf(t)) {
        const triangle& tr = triangles[t];
        f.add(uint64_t(t));
        for (int k = 0; k < 3; ++k) f.add(tr.texture[k].x), f.add(tr.texture[k].y);
        f.add(uint64_t(tr.group));
    }
    return f.done();
}

namespace {

// Builds with assertions: the fingerprint of what was built at count, taken
// the first time a build asks for that count.
void remember(uint64_t count, uint64_t& at, uint64_t& print, const std::function<uint64_t()>& take) {
#ifndef NDEBUG
    if (at != count) {
        print = take();
        at = count;
    }
#else
    (void)count, (void)at, (void)print, (void)take;
#endif
}

bool unchanged(uint64_t built, uint64_t count, uint64_t at, uint64_t print, const std::function<uint64_t()>& take,
               const char* what) {
    if (built != count) return false;
#ifndef NDEBUG
    if (at == count && take() != print) {
        std::fprintf(stderr, "%s: the head changed, but its change count did not\n", what);
        std::abort();
    }
#else
    (void)at, (void)print, (void)take, (void)what;
#endif
    return true;
}

}  // namespace

uint64_t head3::builtAt() const {
    remember(changeCount_, fingerprintAt_, fingerprint_, [this] { return fingerprint(true); });
    return changeCount_;
}

bool head3::unchangedSince(uint64_t built, const char* what) const {
    return unchanged(built, changeCount_, fingerprintAt_, fingerprint_, [this] { return fingerprint(true); }, what);
}

uint64_t head3::geometryBuiltAt() const {
    remember(geometryCount_, shapeFingerprintAt_, shapeFingerprint_, [this] { return fingerprint(false); });
    return geometryCount_;
}

bool head3::geometryUnchangedSince(uint64_t built, const char* what) const {
    return unchanged(built, geometryCount_, shapeFingerprintAt_, shapeFingerprint_,
                     [this] { return fingerprint(false); }, what);
}

head3::BuildStamp head3::shapeStampNow() const {
    // Builds with assertions check later uses against what this was.
    builtAt();
    geometryBuiltAt();
    if (shapeHashAt_ != geometryCount_) {
        shapeHash_ = fingerprint(false);
        shapeHashAt_ = geometryCount_;
    }
    return {changeCount_, geometryCount_, shapeHash_, 0};
}

head3::BuildStamp head3::stampNow() const {
    BuildStamp s = shapeStampNow();
    // The texture coordinates move with every texture build: their hash is
    // taken only for the builds that read them.
    if (textureHashAt_ != changeCount_) {
        textureHash_ = textureFingerprint();
        textureHashAt_ = changeCount_;
    }
    s.texture = textureHash_;
    return s;
}

bool head3::sameGeometry(const BuildStamp& b, const char* what) const {
    if (b.count == 0) return false;
    if (geometryUnchangedSince(b.geometryCount, what)) return true;
    return shapeStampNow().shape == b.shape;
}

bool head3::sameGeometryAndTexture(const BuildStamp& b, const char* what) const {
    if (b.count == 0) return false;
    if (unchangedSince(b.count, what)) return true;
    const BuildStamp now = stampNow();
    return now.shape == b.shape && now.texture == b.texture;
}

void computeVertexNormals(const head3& h, std::vector<vector3<double>>& out) {
    // normalvector vertex by vertex reads each triangle (a large record) and
    // two positions again for each of its corners, in the order of the
    // fans. Here each triangle is read once, in the order of its chain, for
    // the shares of its three corners; each fan then adds the shares of its
    // triangles in its own order, as normalvector does.
    int slots = 0;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) slots = std::max(slots, v + 1);
    out.assign(size_t(slots), vector3<double>());
    const auto* vertexPool = h.vertices.pool();
    const auto* trianglePool = h.triangles.pool();
    if (!vertexPool || !trianglePool) return;
    const int vertexSlots = vertexPool->size(), triangleSlots = trianglePool->size();
    struct Shares {
        int corner[3];
        vector3<double> share[3];
    };
    // Triangles not in the chain, or with a corner that names no vertex,
    // keep corner[0] == -2: a fan entry for one is worked out on its own.
    std::vector<Shares> shares(static_cast<size_t>(triangleSlots));
    for (Shares& s : shares) s.corner[0] = -2;
    auto position = [&](int v) -> const vector3<double>& { return vertexPool->tag(v).value.position; };
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        const triangle& tr = h.triangles[t];
        const int c[3] = {tr.a, tr.b, tr.c};
        bool named = true;
        for (int k = 0; k < 3; ++k)
            named = named && c[k] >= 0 && c[k] < vertexSlots && !vertexPool->isFree(c[k]);
        if (!named) continue;
        Shares& s = shares[size_t(t)];
        for (int k = 0; k < 3; ++k) s.corner[k] = c[k];
        const vector3<double>&p0 = position(c[0]), &p1 = position(c[1]), &p2 = position(c[2]);
        // A vertex that is two corners takes the first (as normalvector
        // finds it); the later one's share is never asked for.
        s.share[0] = cornerShare(p0, p1, p2);
        if (c[1] != c[0]) s.share[1] = cornerShare(p1, p2, p0);
        if (c[2] != c[0] && c[2] != c[1]) s.share[2] = cornerShare(p2, p0, p1);
    }
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        const vertex& x = h.vertices[v];
        vector3<double> sum;
        for (int k = x.triangles.first(); k != -1; k = x.triangles.nextOf(k)) {
            const int t = x.triangles[k];
            if (t == -1) continue;
            if (t >= 0 && t < triangleSlots && shares[size_t(t)].corner[0] != -2) {
                const Shares& s = shares[size_t(t)];
                const int c = s.corner[0] == v ? 0 : s.corner[1] == v ? 1 : s.corner[2] == v ? 2 : -1;
                if (c >= 0) sum += s.share[c];
                continue;
            }
            // A fan entry the triangles' pass did not cover, as normalvector
            // takes it.
            const triangle& tr = Index<triangle>(t).data();
            const int c = tr.a == v ? 0 : tr.b == v ? 1 : tr.c == v ? 2 : -1;
            if (c < 0) continue;
            sum += cornerShare(x.position, tr.corner((c + 1) % 3).data().position,
                               tr.corner((c + 2) % 3).data().position);
        }
        out[size_t(v)] = sum.normalized();
    }
}

const std::vector<vector3<double>>& head3::vertexNormals() {
    if (!sameGeometry(normalsStamp_, "vertex normals")) {
        std::vector<KeptBuild>& list = kept().normals;
        for (auto b = list.begin(); b != list.end(); ++b) {
            if (!sameGeometry(b->stamp, "vertex normals")) continue;
            normals_ = std::move(b->normals);
            normalsStamp_ = b->stamp;
            list.erase(b);
            break;
        }
    }
    if (!sameGeometry(normalsStamp_, "vertex normals")) {
        fnd::noteBuilt(fnd::Built::normalSet);
        computeVertexNormals(*this, normals_);
    }
    // The normals are made from the shape alone.
    normalsStamp_ = shapeStampNow();
    return normals_;
}

head3::Builds head3::releaseBuilds() {
    // Each goes with the stamp of what it was made from (whatever the head
    // has become since): the next head takes it only when it is that.
    Builds out;
    // A fill begun in parts goes as it is: the head that takes it finishes it.
    if (octree_ && (octree_->filled() || octree_->fillPending()) && octree_->edits() == octreeEditsAt_ &&
        octreeStamp_.count != 0) {
        out.octree = std::move(octree_);
        out.octreeStamp = octreeStamp_;
        out.octreeEdits = octreeEditsAt_;
    }
    if (normalsStamp_.count != 0) {
        out.normals = std::move(normals_);
        out.normalsStamp = normalsStamp_;
    }
    return out;
}

void head3::adoptBuilds(Builds&& old) {
    // Kept for this head or a later one, used only where a build would come
    // out the same (the stamps' hashes are compared there).
    if (old.octree && old.octreeEdits == 0) {
        // A tree no head holds is no longer the one rays go to.
        if (octtree::actual_octtree == old.octree.get()) {
            octtree::actual_octtree = nullptr;
            octtree::actual_tree = -1;
        }
        keep(kept().octrees, {std::move(old.octree), {}, old.octreeStamp});
    }
    if (old.normalsStamp.count != 0) keep(kept().normals, {nullptr, std::move(old.normals), old.normalsStamp});
}

int head3::fillOctree(bool inParts) {
    // A fill begun in parts counts as made: it makes the tree of the head
    // as it was when it began.
    auto made = [](const octtree& t) { return t.filled() || t.fillPending(); };
    if (!octree_ || !made(*octree_)) {
        // A kept tree, when this fill would make the same one.
        std::vector<KeptBuild>& list = kept().octrees;
        for (auto b = list.begin(); b != list.end(); ++b) {
            if (b->octree->edits() != 0 || !sameGeometry(b->stamp, "octree")) continue;
            octree_ = std::move(b->octree);
            octreeStamp_ = b->stamp;
            octreeEditsAt_ = 0;
            list.erase(b);
            break;
        }
    }
    if (!octree_) octree_.reset(new octtree);
    octtree& tree = *octree_;
    if (made(tree) && tree.edits() == octreeEditsAt_ && sameGeometry(octreeStamp_, "octree")) {
        if (!inParts) tree.finishFill();
        // A fill sets the cell limit that all trees share.
        octtree_rec::minSizeofCube = tree.minimalCellSize();
        octreeStamp_ = shapeStampNow();
        return 1;
    }
    head3* was = actual_head3;
    set_actual();
    fnd::noteBuilt(fnd::Built::octreeFill);
    const int filled = inParts ? tree.beginFill() : tree.fill();
    if (was && was != this) was->set_actual();
    octreeStamp_ = shapeStampNow();
    octreeEditsAt_ = tree.edits();
    return filled;
}

int head3::fillOctreeAtUse() {
    // Left are only refills of this head's own filled tree that no edit
    // touched: what fillOctree would do otherwise (take a kept tree, keep
    // this one, a first fill) is done now.
    if (!octree_ || !octree_->filled() || octree_->edits() != octreeEditsAt_ || sameGeometry(octreeStamp_, "octree")) {
        octreeStale_ = false;
        // A first fill is begun in parts: FillLeftOctree or the first use
        // finishes it.
        return fillOctree(true);
    }
    // The cell limit is the shape's alone: the one worked out for this
    // shape before is taken again (a step asks for the refill often).
    head3* was = actual_head3;
    set_actual();
    double limit = atUseLimit_;
    bool fills = atUseLimitAt_ != 0 && geometryUnchangedSince(atUseLimitAt_, "octree cell limit");
    if (!fills) {
        fills = octtree::cellLimitOfFill(&limit);
        atUseLimit_ = limit;
        atUseLimitAt_ = fills ? geometryBuiltAt() : 0;
    }
    if (was && was != this) was->set_actual();
    if (!fills) {
        // The fill would empty the tree: that is made now.
        octreeStale_ = false;
        return fillOctree();
    }
    // What the fill leaves beyond the tree, shared by all trees, is as it
    // would be; the tree itself fills at its first use (head3::octree()).
    octtree_rec::minSizeofCube = limit;
    octree_->set_actual();
    octreeStale_ = true;
    octreeLeftToUse_ = true;
    return 1;
}

bool head3::FillLeftOctree(std::chrono::steady_clock::time_point until) {
    // The refill left to the tree's use is begun now (as octree() would).
    bool worked = octreeLeftToUse_ && octreeStale_;
    if (worked) {
        octreeStale_ = false;
        fillOctree(true);
    }
    octreeLeftToUse_ = false;
    if (octree_ && octree_->fillPending()) {
        octree_->fillSome(until);
        worked = true;
    }
    return worked;
}

int head3::SetMinMaxOctreeAtUse(bool moveToCenter) {
    // SetMinMaxOctree's box and checks.
    SetMinMax(moveToCenter);
    const vector3<double> side = boxMax - boxMin;
    if (0.75 * std::min({side.x, side.y, side.z}) < 0.00001) return 0;
    if (noTopology) return 1;
    return fillOctreeAtUse();
}
