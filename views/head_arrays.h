#pragma once
// A display list of independent triangles kept as vertex arrays: Mesa
// compiles a list vertex by vertex, which costs more than the frames that
// call it. The calls of one list build are taken in; when they are one
// glBegin(GL_TRIANGLES) block whose colour and material stay as first set,
// the list is drawn from interleaved float arrays with the same vertices in
// the same order and leaves the same current state; anything else is told
// by drawable() false and the caller makes the real list.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "views/gl_interface.h"

namespace views {

class TriangleArrays : public glx::GL {
public:
    // materialsInside: whether material calls between glBegin and glEnd may
    // be taken in (Mesa shades a list's per-vertex materials the same as
    // those set before the draw).
    explicit TriangleArrays(bool materialsInside = true) : materialsInside_(materialsInside) {}

    void DeleteLists(unsigned list, int range) override;
    void NewList(unsigned list, unsigned mode) override;
    void EndList() override;
    void Begin(unsigned mode) override;
    void End() override;
    void Materialfv(unsigned face, unsigned pname, const float* params) override;
    void Materialf(unsigned face, unsigned pname, float param) override;
    void Color3f(float r, float g, float b) override;
    void TexCoord2d(double u, double v) override;
    void Normal3d(double x, double y, double z) override;
    void Vertex3d(double x, double y, double z) override;
    // As Normal3d and Vertex3d; the slot's last vertex, when it is this
    // one again, is taken without a look-up.
    void Corner(int vertex, double nx, double ny, double nz, double x, double y, double z) override;
    void TexImage2D(unsigned, long, long, long, long, long, unsigned, unsigned, const void*) override { bad_ = true; }

    // Room for a list of about this many corners among about this many
    // distinct vertices, made before the calls come (what is taken in is
    // the same without it).
    void reserve(size_t corners, size_t distinct);

    // One whole list was taken in and the arrays draw what it draws.
    bool drawable() const { return !bad_ && ended_; }
    // The lists whose deletion the build asked for (in their order).
    const std::vector<unsigned>& deleted() const { return deleted_; }
    int vertexCount() const { return vertices_; }
    // The distinct vertices among them.
    int distinctVertices() const { return int(distinct_.size()); }
    bool textured() const { return texSet_; }
    // What is drawn: the distinct vertices' floats (as T2F_N3F_V3F) and
    // each corner's index into them.
    std::vector<float> vertexFloats() const;
    const std::vector<uint32_t>& indices() const { return indices_; }

    // The list's frame part in the current context: its colour and
    // materials, the triangles, and the current colour, normal and texture
    // coordinate it leaves. Client array state is left off.
    void draw() const;

private:
    struct State {
        enum Kind : uint8_t { kColor, kMaterial } kind;
        unsigned face = 0, pname = 0;
        uint8_t count = 0;
        float v[4] = {0, 0, 0, 0};
    };
    void state(const State& s);

    bool materialsInside_;
    bool bad_ = false, listOpen_ = false, inBegin_ = false, begun_ = false, ended_ = false;
    std::vector<unsigned> deleted_;
    // The colour and material calls in their order; later ones must repeat
    // the last value of theirs.
    std::vector<State> states_;
    int lastColor_ = -1;  // the colour call among them, -1 none
    bool texSet_ = false, normalSet_ = false;
    float tex_[2] = {0, 0}, normal_[3] = {0, 0, 0};
    int vertices_ = 0;
    // Each distinct vertex once (as T2F_N3F_V3F; the coordinate 0 and not
    // drawn when the list has none) and the triangles' corners as indices
    // into them: the frame transforms a vertex once, not once per corner.
    struct Vertex {
        float t[2], n[3], p[3];
    };
    std::vector<Vertex> distinct_;
    std::vector<uint32_t> indices_;
    // Open addressing over the distinct vertices (index + 1, 0 empty).
    std::vector<uint32_t> slots_;
    uint32_t vertexIndex(const Vertex& v);
    // By the head's vertex slot, the distinct vertex its last corner was
    // (index + 1, 0 none): a vertex's corners mostly repeat its last one.
    std::vector<uint32_t> lastOfSlot_;
};

// Whether the 3D view draws the whole head from arrays (the default) or
// from a list compiled in GL, for tests that compare the two.
bool& wholeHeadFromArrays();

}  // namespace views
