/*
 * Builds and draws the head-over-photo view offscreen. InitializeModelForOpenGL keeps up to three
 * head display lists and reuses one whose head geometry still matches. For a new head it runs the
 * kernel's triangle output through a Recording installed as the current GL, so the GL list is only
 * made when DrawScene first draws the head, in makeKeptList. DrawScene reuses the kept frame when
 * its inputs match; otherwise it calls the shown list and list 2, then reads the pixels back or
 * blends them with the scaled photo. FitInView2 resets the camera and fit, and the section read
 * and write save and restore them.
 */
#include "views/overlay_render.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "views/gl_interface.h"
#include "fitting/kernel3d.h"
#include "model/head.h"
#include "views/build_counts.h"
#include "views/head_lists.h"
#include "views/list_renamed.h"

namespace views {

// GL calls kept in their order with their arguments, to be made later.
class OverlayRenderCore::Recording : public glx::GL {
public:
    // Sized from the triangle count: each triangle gives three corners, and each corner takes one
    // op, one vertex index and six doubles. So 100 triangles reserve 316 ops and indexes and 1800
    // doubles; a negative count reserves as for zero.
    explicit Recording(int triangles) {
        // A head's list: per triangle three corners (the material calls
        // repeat the first triangle's and are kept once).
        const size_t n = size_t(std::max(triangles, 0));
        ops_.reserve(3 * n + 16);
        u_.reserve(3 * n + 16);
        f_.reserve(16);
        d_.reserve(18 * n);
    }
    void DeleteLists(unsigned list, int range) override { add(kDeleteLists, {list, unsigned(range)}); }
    void NewList(unsigned list, unsigned mode) override {
        add(kNewList, {list, mode});
        // A new or ended list starts with no material known, so the first material call in each
        // list is always kept.
        clearMaterials();
    }
    void EndList() override {
        add(kEndList, {});
        clearMaterials();
    }
    void Begin(unsigned mode) override { add(kBegin, {mode}); }
    void End() override { add(kEnd, {}); }
    void Materialfv(unsigned face, unsigned pname, const float* params) override {
        // Only as many floats are stored as glMaterialfv reads for pname, the same count that
        // replay advances by, which keeps f_ in step with ops_.
        const size_t n = materialValues(pname);
        if (repeats(face, pname, params, n)) return;
        add(kMaterialfv, {face, pname});
        f_.insert(f_.end(), params, params + n);
    }
    void Materialf(unsigned face, unsigned pname, float param) override {
        if (repeats(face, pname, &param, 1)) return;
        add(kMaterialf, {face, pname});
        f_.push_back(param);
    }
    void Color3f(float r, float g, float b) override {
        add(kColor3f, {});
        f_.insert(f_.end(), {r, g, b});
        // A colour may be tied to the material.
        clearMaterials();
    }
    void TexCoord2d(double u, double v) override {
        add(kTexCoord2d, {});
        d_.insert(d_.end(), {u, v});
    }
    void Normal3d(double x, double y, double z) override {
        add(kNormal3d, {});
        d_.insert(d_.end(), {x, y, z});
    }
    void Vertex3d(double x, double y, double z) override {
        add(kVertex3d, {});
        d_.insert(d_.end(), {x, y, z});
    }
    void Corner(int vertex, double nx, double ny, double nz, double x, double y, double z) override {
        // One op covers a whole corner: the vertex index goes in u_, and the normal then the
        // position (six doubles) go in d_, the order replay reads them back in.
        ops_.push_back(kCorner);
        u_.push_back(unsigned(vertex));
        d_.insert(d_.end(), {nx, ny, nz, x, y, z});
    }
    // An upload reads pixels that may be gone later: not kept.
    void TexImage2D(unsigned, long, long, long, long, long, unsigned, unsigned, const void*) override {
        whole_ = false;
    }
    // False when a call could not be kept.
    bool whole() const { return whole_; }

    // The calls made through the GL in use, list 1 under name.
    void make(unsigned name) const {
        // The renaming lives until make returns, so it covers the whole replay; list 1 is made
        // under its own name and needs none.
        std::optional<ListRenamed> renamed;
        if (name != 1) renamed.emplace(name);
        replay(glx::current());
    }

private:
    void replay(glx::GL& gl) const {
        // Walks ops_ once with one cursor per argument array. Each case advances exactly the
        // cursors its recording call filled, so one mismatch would shift every later call's
        // arguments.
        size_t u = 0, f = 0, d = 0;
        for (uint8_t op : ops_) switch (op) {
                case kDeleteLists: gl.DeleteLists(u_[u], int(u_[u + 1])), u += 2; break;
                case kNewList: gl.NewList(u_[u], u_[u + 1]), u += 2; break;
                case kEndList: gl.EndList(); break;
                case kBegin: gl.Begin(u_[u++]); break;
                case kEnd: gl.End(); break;
                case kMaterialfv:
                    gl.Materialfv(u_[u], u_[u + 1], f_.data() + f);
                    f += materialValues(u_[u + 1]);
                    u += 2;
                    break;
                case kMaterialf: gl.Materialf(u_[u], u_[u + 1], f_[f++]), u += 2; break;
                case kColor3f: gl.Color3f(f_[f], f_[f + 1], f_[f + 2]), f += 3; break;
                case kTexCoord2d: gl.TexCoord2d(d_[d], d_[d + 1]), d += 2; break;
                case kNormal3d: gl.Normal3d(d_[d], d_[d + 1], d_[d + 2]), d += 3; break;
                case kVertex3d: gl.Vertex3d(d_[d], d_[d + 1], d_[d + 2]), d += 3; break;
                case kCorner:
                    gl.Corner(int(u_[u++]), d_[d], d_[d + 1], d_[d + 2], d_[d + 3], d_[d + 4], d_[d + 5]);
                    d += 6;
                    break;
            }
    }

    enum Op : uint8_t {
        kDeleteLists,
        kNewList,
        kEndList,
        kBegin,
        kEnd,
        kMaterialfv,
        kMaterialf,
        kColor3f,
        kTexCoord2d,
        kNormal3d,
        kVertex3d,
        kCorner,
    };
    // The values glMaterialfv reads for pname.
    static size_t materialValues(unsigned pname) {
        constexpr unsigned kColorIndexes = 0x1603;
        // Shininess reads 1 value, kColorIndexes 3, and every other name 4.
        return pname == glx::kShininess ? 1 : pname == kColorIndexes ? 3 : 4;
    }
    void add(Op op, std::initializer_list<unsigned> args) {
        // Every op goes into ops_ with its unsigned arguments appended to u_; the callers append
        // float and double arguments after this.
        ops_.push_back(op);
        u_.insert(u_.end(), args);
    }
    // Whether a material call sets what the list's last call of that face
    // and name set (the same bits): in a list it changes nothing then, and
    // is not kept.
    struct Material {
        bool known = false;
        unsigned face = 0;
        float v[4] = {0, 0, 0, 0};
    };
    static constexpr unsigned kAmbientAndDiffuse = 0x1602;
    // The names glMaterial takes, 0x1200..0x1203 and 0x1600..0x1603, by slot.
    static size_t materialSlot(unsigned pname) { return (pname & 3u) | ((pname >> 8 & 4u)); }
    bool repeats(unsigned face, unsigned pname, const float* params, size_t n) {
        // Only names whose bits outside 0x403 equal 0x1200 are tracked, which are the two ranges
        // materialSlot maps. Any other material name clears all tracked state, since its effect is
        // not followed, and the call is kept.
        if ((pname & ~0x403u) != 0x1200u) {
            clearMaterials();
            return false;
        }
        // Values go into a zero-padded four-float buffer, so Materialf's single value and shorter
        // vectors compare over the same sixteen bytes as full ones.
        float v[4] = {0, 0, 0, 0};
        std::copy(params, params + std::min<size_t>(n, 4), v);
        // Slots: 0x1200..0x1203 fall in 0..3 and 0x1600..0x1603 in 4..7; for example, 0x1602 gives
        // 2 | 4 = 6.
        Material& m = materials_[materialSlot(pname)];
        // The values are compared bit for bit, so values that are equal as floats but differ in
        // bits, such as 0 and -0, count as changed.
        if (m.known && m.face == face && std::memcmp(m.v, v, sizeof v) == 0) return true;
        // What this call sets is known for its face alone from now on, and
        // the colours it sets with them no longer as one.
        if (pname == kAmbientAndDiffuse) {
            materials_[materialSlot(glx::kAmbient)].known = false;
            materials_[materialSlot(glx::kDiffuse)].known = false;
        } else if (pname == glx::kAmbient || pname == glx::kDiffuse) {
            materials_[materialSlot(kAmbientAndDiffuse)].known = false;
        }
        // The slot now holds this face and these values for the next call to compare with.
        m.known = true;
        m.face = face;
        std::memcpy(m.v, v, sizeof v);
        return false;
    }
    void clearMaterials() {
        for (Material& m : materials_) m.known = false;
    }
    // One entry per slot that materialSlot gives, eight in all.
    Material materials_[8];
    // ops_ holds one Op per call; u_, f_ and d_ hold the calls' unsigned, float and double
    // arguments back to back, in call order.
    std::vector<uint8_t> ops_;
    std::vector<unsigned> u_;
    std::vector<float> f_;
    std::vector<double> d_;
    // Cleared by TexImage2D. A recording that is not whole is thrown away, and the list is built
    // in GL directly.
    bool whole_ = true;
};

bool& overlayCallsKept() {
    // A function-local static, so tests can flip it before any view is built; it is read each time
    // InitializeModelForOpenGL makes a list.
    static bool on = true;
    return on;
}

OverlayRenderCore::OverlayRenderCore() {
    // List 2 is called after the head's.
    const unsigned names[kHeadLists] = {1, 3, 4};
    for (int i = 0; i < kHeadLists; ++i) lists_[i].name = names[i];
    ClearAllViewSettings();
}

OverlayRenderCore::~OverlayRenderCore() = default;

bool OverlayRenderCore::usesOwnNormal(const generalpoint3& p) const {
    // True only when the point carries extra data and that data names a triangle; -1 marks none in
    // both places.
    return p.extra != -1 && p.extra.data().tri != -1;
}

OverlayRenderCore::HeadList& OverlayRenderCore::listToReplace() {
    // Starts at the first list, so when all lists are made and current, ties keep the earliest;
    // for example, uses 5, 2 and 7 pick the second.
    HeadList* out = &lists_[0];
    for (HeadList& l : lists_) {
        // A list never made, or made for another context, holds nothing usable here, so it is
        // taken at once.
        if (l.used == 0 || l.context != context_->serial) return l;
        if (l.used < out->used) out = &l;
    }
    return *out;
}

void OverlayRenderCore::InitializeModelForOpenGL(CKernel3D& kernel) {
    offscreen::ContextGuard g(context_.get());
    // Nothing is recorded or built unless this view's context could be made current.
    if (!g.ok()) return;
    // A list is made again only when no kept one would come out
    // otherwise: it reads the head's geometry alone.
    if (!kernel.head) return;
    const head3& h = *kernel.head;
    HeadList* list = nullptr;
    for (HeadList& l : lists_)
        if (l.used != 0 && l.context == context_->serial && h.sameGeometry(l.stamp, "display list of the overlay")) {
            list = &l;
            break;
        }
    if (!list) {
        list = &listToReplace();
        // The list it held goes now, not when a frame makes the new one.
        if (list->used != 0 && list->context == context_->serial) glDeleteLists(list->name, 1);
        if (overlayCallsKept()) {
            // While the Recording is installed, every GL call the kernel makes lands in it; the
            // previous GL is put back straight after.
            list->calls = std::make_unique<Recording>(h.triangles.count());
            glx::GL* was = glx::install(list->calls.get());
            TrianglesToOpenGLBasic(*kernel.head);
            glx::install(was);
        }
        // Falls back to building the list in GL now, under its own name, when keeping is off or
        // the recording missed a texture upload.
        if (!list->calls || !list->calls->whole()) {
            list->calls.reset();
            ListRenamed renamed(list->name);
            TrianglesToOpenGLBasic(*kernel.head);
            countOverlayListMade();
        }
        // Both paths count the list and mark the scene changed, so the kept frame is not reused.
        countOverlayList();
        sceneChanged();
        list->context = context_->serial;
    } else if (list->name != listShown_) {
        // A reused list that differs from the one the frames call still changes what is drawn.
        sceneChanged();
    }
    // Each give refreshes the stamp and the use counter, so the list given longest ago is replaced
    // first; listShown_ tells makeKeptList and DrawScene which list to use.
    list->stamp = h.shapeStampNow();
    list->used = ++listUses_;
    listShown_ = list->name;
}

void OverlayRenderCore::makeKeptList() {
    // listShown_ only ever holds a name from lists_, starting at 1, so the search always finds a
    // list.
    HeadList& list = *std::find_if(std::begin(lists_), std::end(lists_),
                                   [&](const HeadList& l) { return l.name == listShown_; });
    // No calls means either the list was built in GL directly or an earlier frame already made its
    // calls.
    if (!list.calls) return;
    // Kept for another context (this one made anew since): that one's
    // list went with it.
    if (list.context == context_->serial) {
        list.calls->make(list.name);
        countOverlayListMade();
    }
    // The calls are dropped either way, so a list's calls are made at most once.
    list.calls.reset();
}

void OverlayRenderCore::setupScene() {
    lightFromEye(0.2f);
    glDisable(GL_TEXTURE_2D);
}

bool OverlayRenderCore::DrawScene(const offscreen::PixelRows& dst, bool drawHead, const CWinBmp* photo) {
    if (!context_) {
        fillBackground(dst);
        return false;
    }
    offscreen::ContextGuard g(context_.get());
    if (!frameWanted(g)) return false;
    FrameInputs in = frameInputs(dst);
    // Bit 0 marks the head and bit 1 the merged display, so frames that differ only in these never
    // match.
    in.flags = (drawHead ? 1 : 0) | (merged ? 2 : 0);
    // Its lists are the head's: a frame without the head is the same
    // whatever list was given since.
    if (!drawHead) in.scene = 0;
    // The photo counts only when merged and prepared. Its generation makes a changed photo a
    // different input, while 0 stands for no photo.
    const bool havePhoto = merged && scaled_.prepare(photo, core_.clientWidth(), core_.clientHeight());
    in.photo = havePhoto ? scaled_.generation() : 0;
    // On a match the kept frame's pixels stand and nothing is drawn.
    if (reuseFrame(in, dst)) {
        endFrame();
        return true;
    }
    if (!beginFrame(g)) return false;
    setupScene();
    glPushMatrix();
    glPolygonMode(GL_FRONT, GL_FILL);
    if (drawHead) {
        // The shown list may still exist only as recorded calls; they must be made before
        // glCallList, or the call would find no list of that name.
        makeKeptList();
        glCallList(listShown_);
        glCallList(2);
    }
    glPopMatrix();
    // The frame must be complete before its pixels are read back.
    glFinish();
    if (merged)
        refreshMerged(dst, havePhoto);
    else
        readBack(dst);
    // The inputs and pixels are kept so reuseFrame can compare the next frame with them.
    keepFrame(in, dst);
    endFrame();
    return true;
}

void OverlayRenderCore::refreshMerged(const offscreen::PixelRows& dst, bool havePhoto) {
    const int cw = core_.clientWidth(), ch = core_.clientHeight();
    // Only the part of the client that dst can hold is read; an empty result leaves dst untouched.
    int w = std::min(cw, dst.width), h = std::min(ch, dst.height);
    if (w <= 0 || h <= 0) return;
    rendered_.resize(size_t(w) * size_t(h));
    offscreen::PixelRows r{rendered_.data(), w, h, w};
    int rw = 0, rh = 0;
    // rw and rh report how much was actually read, and the loops below cover only that.
    context_->framebuffer().readInto(r, cw, ch, &rw, &rh);
    const int x0 = scaled_.x0(), y0 = scaled_.y0();
    // Without a photo its size is zero, so no pixel falls inside it and every rendered pixel
    // blends with white.
    const int sw = havePhoto ? scaled_.width() : 0, sh = havePhoto ? scaled_.height() : 0;
    for (int n = 0; n < rh; ++n) {
        uint32_t* out = dst.row(n);
        const uint32_t* in = r.row(n);
        // For example, y0 10 and sh 100 take rows 11 to 109, which are photo rows 1 to 99.
        const bool rowInside = n > y0 && n < y0 + sh;
        for (int i = 0; i < rw; ++i) {
            // The photo's first column and row are not shown.
            uint32_t p = rowInside && i > x0 && i < x0 + sw ? scaled_.pixel(i - x0, n - y0) : 0xFFFFFFu;
            out[i] = overlayMergedPixel(p, in[i]);
        }
    }
}

void OverlayRenderCore::FitInView2(bool refinement) {
    baseEye = vector3<double>(0, 0, defaultEyeDistance);
    baseCenter = vector3<double>(0, 0, 0);
    baseUp = vector3<double>(0, 1, 0);
    pitch = yaw = roll = 0;
    // The base pose goes to the core first. The view is then cleared and the fit reset with no
    // principal offset, keeping the fitted viewport and photo map, before Zoom recomputes the
    // viewport.
    core_.setCamera(baseEye, baseCenter, baseUp, 50.0);
    core_.restoreView(GLViewport{}, 0, 0, 1.0, 0, 0);
    core_.restoreFit(0, 0, core_.fittedViewport(), core_.photoToGL());
    Zoom(1.0, refinement);
}

OverlaySection OverlayRenderCore::overlaySection() const {
    OverlaySection s;
    s.principalX = core_.principalX();
    s.principalY = core_.principalY();
    s.fitted = core_.fittedViewport();
    s.photoToGL = core_.photoToGL();
    return s;
}

void OverlayRenderCore::writeOpenGL(fnd::fileTB& f) const {
    // The base section goes first and the overlay's after it, the order readOpenGL reads them in.
    GLViewCore::writeOpenGL(f);
    overlaySection().write(f);
}

bool OverlayRenderCore::readOpenGL(fnd::fileTB& f) {
    ViewSection base;
    OverlaySection own;
    // Both sections are read into locals before anything is applied, so a failure in either
    // returns false with the view unchanged.
    if (!base.read(f, maxViewportWidth(), maxViewportHeight())) return false;
    if (!own.read(f, maxViewportWidth(), maxViewportHeight())) return false;
    applySection(base);
    // The overlay section restores the principal offset, fitted viewport and photo map on top of
    // the applied base section.
    core_.restoreFit(own.principalX, own.principalY, own.fitted, own.photoToGL);
    return true;
}

}  // namespace views
