/*
 * Records the GL calls of one display-list build through the glx::GL interface and keeps them as
 * indexed vertex arrays when they form a list that arrays can replay. Every call checks the order
 * DeleteLists, NewList, colour and material calls, one Begin(kTriangles) block of corners, End,
 * EndList; any other order, mode or state change sets bad_, and drawable() then reports false.
 * Each corner's vertex is looked up by its exact bits in an open-addressing table, so repeated
 * corners share one entry in distinct_. draw() replays the recorded colour and materials, draws
 * the indexed triangles and restores the current coordinate and normal the list would leave.
 */
#include "views/head_arrays.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace views {

namespace {

// The values glMaterialfv reads for pname.
uint8_t materialValues(unsigned pname) {
    constexpr unsigned kColorIndexes = 0x1603;
    // A shininess call reads one float, the kColorIndexes name three, and every other name four;
    // Materialfv copies that many from params.
    return pname == glx::kShininess ? 1 : pname == kColorIndexes ? 3 : 4;
}

using Words = std::array<uint64_t, 4>;

Words wordsOf(const void* v) {
    Words w;
    std::memcpy(w.data(), v, sizeof w);
    return w;
}

// Mixes each word in by xor, multiply and shift; vertexIndex masks the result to the table size.
size_t hash(const Words& w) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t x : w) {
        h = (h ^ x) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return size_t(h);
}

}  // namespace

// A function-local static, so a caller can switch the mode through the returned reference; it
// starts on.
bool& wholeHeadFromArrays() {
    static bool on = true;
    return on;
}

// Only a single list outside an open one is accepted; the number is kept for the caller to delete,
// as buildWhole does with its own list name.
void TriangleArrays::DeleteLists(unsigned list, int range) {
    if (listOpen_ || range != 1) bad_ = true;
    deleted_.push_back(list);
}

void TriangleArrays::NewList(unsigned, unsigned mode) {
    // One list per recorder: a second NewList, or a mode other than compile, makes it undrawable.
    // The list's name is ignored.
    if (listOpen_ || ended_ || mode != glx::kCompile) bad_ = true;
    listOpen_ = true;
}

void TriangleArrays::EndList() {
    if (!listOpen_ || inBegin_) bad_ = true;
    listOpen_ = false;
    // drawable() needs ended_, so a build that never closes its list is never drawn.
    ended_ = true;
}

void TriangleArrays::Begin(unsigned mode) {
    // One block of triangles: a second would start its own triangles.
    if (!listOpen_ || inBegin_ || begun_ || mode != glx::kTriangles) bad_ = true;
    // begun_ stays set after End, so a later Begin fails.
    inBegin_ = begun_ = true;
}

void TriangleArrays::End() {
    if (!inBegin_) bad_ = true;
    inBegin_ = false;
}

// Any colour or material call outside an open list makes it undrawable.
void TriangleArrays::state(const State& s) {
    if (!listOpen_) bad_ = true;
    if (vertices_ == 0) {
        if (s.kind == State::kColor) lastColor_ = int(states_.size());
        states_.push_back(s);
        return;
    }
    // Past the first vertex only the value each vertex already has.
    auto same = [&](const State& t) { return t.kind == s.kind && t.face == s.face && t.pname == s.pname; };
    auto last = std::find_if(states_.rbegin(), states_.rend(), same);
    if (last == states_.rend() || last->count != s.count || !std::equal(s.v, s.v + s.count, last->v)) bad_ = true;
}

void TriangleArrays::Materialfv(unsigned face, unsigned pname, const float* params) {
    // With materialsInside false, materials inside the block are refused even when unchanged.
    if (inBegin_ && !materialsInside_) bad_ = true;
    State s{State::kMaterial, face, pname, materialValues(pname)};
    std::copy(params, params + s.count, s.v);
    state(s);
}

void TriangleArrays::Materialf(unsigned face, unsigned pname, float param) {
    if (inBegin_ && !materialsInside_) bad_ = true;
    State s{State::kMaterial, face, pname, 1};
    s.v[0] = param;
    state(s);
}

void TriangleArrays::Color3f(float r, float g, float b) {
    // The colour each vertex already has, as state() would find it.
    if (vertices_ > 0 && listOpen_ && lastColor_ >= 0) {
        const State& c = states_[size_t(lastColor_)];
        if (c.count == 3 && c.v[0] == r && c.v[1] == g && c.v[2] == b) return;
    }
    State s{State::kColor, 0, 0, 3};
    s.v[0] = r, s.v[1] = g, s.v[2] = b;
    state(s);
}

void TriangleArrays::TexCoord2d(double u, double v) {
    if (!listOpen_) bad_ = true;
    // A list's vertices all have their own coordinate or none has.
    if (!texSet_ && vertices_ > 0) bad_ = true;
    texSet_ = true;
    tex_[0] = float(u), tex_[1] = float(v);
}

void TriangleArrays::Normal3d(double x, double y, double z) {
    if (!listOpen_) bad_ = true;
    if (!normalSet_ && vertices_ > 0) bad_ = true;
    normalSet_ = true;
    normal_[0] = float(x), normal_[1] = float(y), normal_[2] = float(z);
}

void TriangleArrays::Vertex3d(double x, double y, double z) {
    // A vertex needs a normal before it; once bad_ is set nothing more is stored.
    if (!inBegin_ || !normalSet_) bad_ = true;
    if (bad_) return;
    const Vertex v{{texSet_ ? tex_[0] : 0.0f, texSet_ ? tex_[1] : 0.0f},
                   {normal_[0], normal_[1], normal_[2]},
                   {float(x), float(y), float(z)}};
    indices_.push_back(vertexIndex(v));
    ++vertices_;
}

void TriangleArrays::Corner(int vertex, double nx, double ny, double nz, double x, double y, double z) {
    // Whenever the fast path's conditions fail, the checked calls run so the flags end as they
    // would without Corner. The qualified calls use this class's versions directly.
    if (vertex < 0 || bad_ || !listOpen_ || !inBegin_ || (!normalSet_ && vertices_ > 0)) {
        TriangleArrays::Normal3d(nx, ny, nz);
        TriangleArrays::Vertex3d(x, y, z);
        return;
    }
    // As Normal3d and Vertex3d leave it in a block going well.
    normalSet_ = true;
    normal_[0] = float(nx), normal_[1] = float(ny), normal_[2] = float(nz);
    const Vertex v{{texSet_ ? tex_[0] : 0.0f, texSet_ ? tex_[1] : 0.0f},
                   {normal_[0], normal_[1], normal_[2]},
                   {float(x), float(y), float(z)}};
    // Grows to at least vertex + 1, doubling otherwise: size 0 and slot 5 give 6; size 6 and slot
    // 7 give 12. New entries are 0, meaning none.
    if (size_t(vertex) >= lastOfSlot_.size()) lastOfSlot_.resize(std::max(size_t(vertex) + 1, 2 * lastOfSlot_.size()), 0);
    uint32_t& last = lastOfSlot_[size_t(vertex)];
    // The same bits are the same distinct vertex, the one the look-up finds.
    if (last == 0 || wordsOf(&distinct_[last - 1]) != wordsOf(&v)) last = vertexIndex(v) + 1;
    indices_.push_back(last - 1);
    ++vertices_;
}

void TriangleArrays::reserve(size_t corners, size_t distinct) {
    indices_.reserve(corners);
    distinct_.reserve(distinct);
    // As vertexIndex would grow it for that many.
    if (slots_.empty() && distinct > 0) slots_.assign(std::bit_ceil(std::max<size_t>(1024, 4 * (distinct + 1))), 0);
}

uint32_t TriangleArrays::vertexIndex(const Vertex& v) {
    static_assert(sizeof(Vertex) == sizeof(Words));
    const uint32_t count = uint32_t(distinct_.size());
    // Rebuilds when 2 × (count + 1) exceeds the size, keeping an empty slot so every probe ends:
    // with 1024 slots, 511 stored keeps it, 512 stored give 1026 > 1024 and 4 × 513 rounded to
    // 4096.
    if (2 * (size_t(count) + 1) > slots_.size()) {
        // Grown to keep it at most half full; the vertices go in again.
        slots_.assign(std::bit_ceil(std::max<size_t>(1024, 4 * (size_t(count) + 1))), 0);
        const size_t mask = slots_.size() - 1;
        for (uint32_t k = 0; k < count; ++k) {
            size_t s = hash(wordsOf(&distinct_[k])) & mask;
            while (slots_[s]) s = (s + 1) & mask;
            slots_[s] = k + 1;
        }
    }
    // Sizes are powers of two, so masking wraps the linear probe.
    const size_t mask = slots_.size() - 1;
    const Words w = wordsOf(&v);
    size_t s = hash(w) & mask;
    // The same bits are the same vertex.
    for (; slots_[s]; s = (s + 1) & mask)
        if (wordsOf(&distinct_[slots_[s] - 1]) == w) return slots_[s] - 1;
    // Stored as index + 1, since 0 marks an empty slot.
    slots_[s] = count + 1;
    distinct_.push_back(v);
    return count;
}

std::vector<float> TriangleArrays::vertexFloats() const {
    std::vector<float> out;
    // Eight floats per distinct vertex in t, n, p order, a coordinate of 0 included when the list
    // has none.
    out.reserve(8 * distinct_.size());
    for (const Vertex& v : distinct_) {
        out.insert(out.end(), v.t, v.t + 2);
        out.insert(out.end(), v.n, v.n + 3);
        out.insert(out.end(), v.p, v.p + 3);
    }
    return out;
}

void TriangleArrays::draw() const {
    // Only calls made before the first vertex are in states_, replayed in their order.
    for (const State& s : states_) {
        if (s.kind == State::kColor)
            glColor3f(s.v[0], s.v[1], s.v[2]);
        else if (s.count == 1)
            glMaterialf(s.face, s.pname, s.v[0]);
        else
            glMaterialfv(s.face, s.pname, s.v);
    }
    if (vertices_ > 0) {
        // Without coordinates the arrays start at the first vertex's normal with the same 32-byte
        // stride, skipping each t.
        glInterleavedArrays(texSet_ ? GL_T2F_N3F_V3F : GL_N3F_V3F, sizeof(Vertex),
                            texSet_ ? static_cast<const void*>(distinct_.data()) : distinct_.data()->n);
        // Rounded down to whole triangles: 7 corners draw 6 indices.
        glDrawElements(GL_TRIANGLES, vertices_ - vertices_ % 3, GL_UNSIGNED_INT, indices_.data());
        // glInterleavedArrays enabled the client arrays; they are turned off again.
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // What the list leaves current: its last coordinate and normal.
    if (texSet_) glTexCoord2f(tex_[0], tex_[1]);
    if (normalSet_) glNormal3f(normal_[0], normal_[1], normal_[2]);
}

}  // namespace views
