/*
 * Makes the head's display lists through whichever glx::GL is installed, so the same calls reach
 * OpenGL or a recorder such as TriangleArrays. Each builder deletes and opens its list, emits a
 * single triangles block whose corners carry the head's per-vertex normals and the current vertex
 * positions, and closes it. List 1 of the 3D view leaves out the triangles that have a saved
 * position, and list 2 draws the gathered ones in gathering order. WholeHeadListInputs gathers
 * what besides geometry decides list 1, so a caller can keep an equal list.
 */
#include "views/head_lists.h"

#include <vector>

#include "views/gl_interface.h"
#include "model/gather.h"
#include "model/head.h"
#include "seams/app.h"
#include "seams/views.h"

namespace views {

namespace {

// Delete then compile with range 1, the order and range TriangleArrays accepts.
void beginList(glx::GL& gl, unsigned id) {
    gl.DeleteLists(id, 1);
    gl.NewList(id, glx::kCompile);
}

// The vertex normals of one build (each vertex's normal once, not once per
// corner).
using Normals = std::vector<vector3<double>>;

// The vertices the corners read (as Index<vertex>::data() finds them), taken
// once per build.
using Vertices = chain<vertex>;

// The vertex index picks both the normal and the position and is passed as Corner's slot, letting
// a recorder reuse that vertex's last corner.
void corner(glx::GL& gl, const Normals& normals, const Vertices& vertices, Index<vertex> v) {
    const vector3<double>& n = normals[size_t(int(v))];
    const vector3<double>& p = vertices[int(v)].position;
    gl.Corner(int(v), n.x, n.y, n.z, p.x, p.y, p.z);
}

// A head without the skin colour is drawn in the default colour.
const vector3<double>& skinColour(const head3& h) {
    // A missing colour comes back as -1 and falls to the default colour.
    Index<featurecolor> c = h.colors.get("color_of_skin");
    return c != -1 ? static_cast<const vector3<double>&>(h.colors[c])
                   : static_cast<const vector3<double>&>(default_default_featurecolor());
}

// Called before every triangle, so after the first corner these calls must repeat the same values
// inside the block.
void skinMaterial(glx::GL& gl, const head3& h) {
    const vector3<double>& rgb = skinColour(h);
    const float colour[4] = {float(rgb.x), float(rgb.y), float(rgb.z), 1.0f};
    const float black[4] = {0, 0, 0, 1.0f};
    gl.Materialfv(glx::kFront, glx::kAmbient, colour);
    gl.Materialfv(glx::kFront, glx::kDiffuse, colour);
    gl.Materialfv(glx::kFront, glx::kSpecular, black);
}

void litTriangle(glx::GL& gl, const head3& h, const Normals& normals, const Vertices& vertices, const triangle& t) {
    skinMaterial(gl, h);
    for (int k = 0; k < 3; ++k) corner(gl, normals, vertices, t.corner(k));
}

void texturedTriangle(glx::GL& gl, const Normals& normals, const Vertices& vertices, const triangle& t,
                      bool blackTexel) {
    for (int k = 0; k < 3; ++k) {
        // All three corners then sample the coordinate (0, 0).
        if (blackTexel)
            gl.TexCoord2d(0, 0);
        else
            gl.TexCoord2d(t.texture[k].x, t.texture[k].y);
        corner(gl, normals, vertices, t.corner(k));
    }
}

// The saved-position index of every triangle slot (-1 when none): the
// gathered triangles in order against the head's saved ones.
std::vector<int> savedIndices(const head3& h) {
    // Indexed by triangle, valued by position in the saved list: gathered [7, -1, 3] with three
    // saved gives out[7] = 0 and out[3] = 2, others -1. A negative entry still uses up its
    // position, and the walk stops after h.saved.size() entries.
    std::vector<int> out;
    fnd::chain<Index<triangle>>& g = gatheredTriangles();
    int k = 0;
    for (int n = g.first(); n != -1 && k < h.saved.size(); n = g.nextOf(n), ++k) {
        int t = g[n];
        if (t < 0) continue;
        if (size_t(t) >= out.size()) out.resize(size_t(t) + 1, -1);
        out[size_t(t)] = k;
    }
    return out;
}

}  // namespace

HeadListInputs WholeHeadListInputs(const head3& h, int mode) {
    HeadListInputs in;
    in.head = &h;
    in.changeCount = h.changeCount();
    in.mode = mode;
    // Other modes draw nothing, so only head, count and mode decide them.
    if (in.mode != svc::ViewEdit3D::kLit && in.mode != svc::ViewEdit3D::kTextured) return in;
    in.saved = savedIndices(h);
    if (in.mode == svc::ViewEdit3D::kTextured) {
        // A textured list reads only the import flag; a lit one reads the skin colour, so a
        // changed colour makes the inputs unequal.
        in.imported = svc::app().state().headImport != 0;
    } else {
        const vector3<double>& rgb = skinColour(h);
        in.skin[0] = rgb.x, in.skin[1] = rgb.y, in.skin[2] = rgb.z;
    }
    return in;
}

void TrianglesToOpenGLBasic(head3& h) {
    glx::GL& gl = glx::current();
    beginList(gl, 1);
    gl.Begin(glx::kTriangles);
    const float ambient[4] = {0.2125f, 0.1275f, 0.054f, 1.0f};
    const float diffuse[4] = {0.714f, 0.4284f, 0.18144f, 1.0f};
    const float specular[4] = {0.393548f, 0.271906f, 0.166721f, 1.0f};
    const Normals& normals = h.vertexNormals();
    const Vertices& vertices = Index<vertex>::current();
    // The four material calls repeat inside the block before every triangle with unchanged values.
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        gl.Materialfv(glx::kFront, glx::kAmbient, ambient);
        gl.Materialfv(glx::kFront, glx::kDiffuse, diffuse);
        gl.Materialfv(glx::kFront, glx::kSpecular, specular);
        gl.Materialf(glx::kFront, glx::kShininess, 25.6f);
        for (int k = 0; k < 3; ++k) corner(gl, normals, vertices, h.triangles[t].corner(k));
    }
    gl.End();
    gl.EndList();
}

void TrianglesToOpenGL(head3& h, int mode) {
    glx::GL& gl = glx::current();
    beginList(gl, 1);
    // Other modes compile an empty list with no triangles block.
    if (mode == svc::ViewEdit3D::kLit || mode == svc::ViewEdit3D::kTextured) {
        std::vector<int> saved = savedIndices(h);
        auto hasSaved = [&](int t) { return size_t(t) < saved.size() && saved[size_t(t)] != -1; };
        bool imported = svc::app().state().headImport != 0;
        const Normals& normals = h.vertexNormals();
        const Vertices& vertices = Index<vertex>::current();
        gl.Begin(glx::kTriangles);
        for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
            // A triangle with a saved position is drawn by list 2 instead.
            if (hasSaved(t)) continue;
            const triangle& tr = h.triangles[t];
            if (mode == svc::ViewEdit3D::kLit) {
                litTriangle(gl, h, normals, vertices, tr);
            } else {
                // Imported heads draw every triangle of a nonzero group at one texel.
                gl.Color3f(1, 1, 1);
                texturedTriangle(gl, normals, vertices, tr, imported && tr.group != 0);
            }
        }
        gl.End();
    }
    gl.EndList();
}

void TrianglesToOpenGLGathered(head3& h, int mode, bool freeTool) {
    glx::GL& gl = glx::current();
    beginList(gl, 2);
    if (mode == svc::ViewEdit3D::kLit || mode == svc::ViewEdit3D::kTextured) {
        std::vector<int> saved = savedIndices(h);
        fnd::chain<Index<triangle>>& g = gatheredTriangles();
        const Normals& normals = h.vertexNormals();
        const Vertices& vertices = Index<vertex>::current();
        gl.Begin(glx::kTriangles);
        for (int n = g.first(); n != -1; n = g.nextOf(n)) {
            Index<triangle> t = g[n];
            const triangle& tr = h.triangles[t];
            if (mode == svc::ViewEdit3D::kLit) {
                litTriangle(gl, h, normals, vertices, tr);
                continue;
            }
            float r = 1, gr = 1, b = 1;
            // Triangles beyond the saved table count as unsaved and stay white.
            int k = size_t(int(t)) < saved.size() ? saved[size_t(int(t))] : -1;
            if (freeTool && k != -1) {
                const Save_TRI& s = h.saved[k];
                // Centroid distance from the saved corners picks the colour: under 2 green, under
                // 4 yellow, otherwise red; a move of 3 gives yellow.
                vector3<double> was = (s.p[0] + s.p[1] + s.p[2]) * (1 / 3.0);
                vector3<double> now = (tr.corner(0).data().position + tr.corner(1).data().position +
                                       tr.corner(2).data().position) *
                                      (1 / 3.0);
                double d = (now - was).length();
                if (d < 2)
                    r = 0, gr = 1, b = 0;
                else if (d < 4)
                    r = 1, gr = 1, b = 0;
                else
                    r = 1, gr = 0, b = 0;
            }
            gl.Color3f(r, gr, b);
            texturedTriangle(gl, normals, vertices, tr, false);
        }
        gl.End();
    }
    gl.EndList();
}

}  // namespace views
