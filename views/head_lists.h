#pragma once
// The head's OpenGL display lists as the views make them, through the
// interface in use (glx::current()): list 1 of the overlay, list 1 (the
// whole head) and list 2 (the gathered triangles) of the 3D view. The view
// passes its display mode (only the lit and the textured modes draw) and
// whether the free-hand tool is open.

#include <cstdint>
#include <vector>

class head3;

namespace views {

// What TrianglesToOpenGL makes its list from besides the head's geometry
// (which the head's change count stands for): equal inputs make the same
// list.
struct HeadListInputs {
    const head3* head = nullptr;
    uint64_t changeCount = 0;
    int mode = 0;
    bool imported = false;
    std::vector<int> saved;
    double skin[3] = {0, 0, 0};
    bool operator==(const HeadListInputs&) const = default;
};
HeadListInputs WholeHeadListInputs(const head3& h, int mode);

// The overlay's list 1: every triangle in a fixed material.
void TrianglesToOpenGLBasic(head3& h);
// The 3D view's list 1: the triangles not saved by the gathering, lit in
// the skin colour or textured.
void TrianglesToOpenGL(head3& h, int mode);
// The 3D view's list 2: the gathered triangles; with the free-hand tool a
// textured one is coloured by how far it moved from its saved place.
void TrianglesToOpenGLGathered(head3& h, int mode, bool freeTool);

}  // namespace views
