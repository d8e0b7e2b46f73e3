/*
 * Implements the window-free half of a GL view: an off-screen context, a ProjectionCore that holds
 * the camera and viewport, and a projection cache keyed to the process-wide
 * generalpoint3::ProjCounter. A point stamped with the current counter value is answered from its
 * own fields. A view that takes the counter over from another raises it first, and endFrame raises
 * it after each frame in render mode. The frame helpers let a derived core copy the kept pixels
 * when frameInputs match the last frame, or else render between beginFrame and readBack and keep
 * the result with keepFrame. The base camera turned by pitch, yaw and roll gives the camera, and
 * applySection rebuilds the base from a stored camera.
 */
#include "views/gl_view_core.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/head.h"
#include "model/octree.h"
#include "views/build_counts.h"

namespace views {
namespace {

// The view that last raised or claimed the counter; null at start, after
// resetProjectionCounterOwner, and once that view is destroyed.
const GLViewCore* counterOwner = nullptr;

}  // namespace

const GLViewCore* projectionCounterOwner() { return counterOwner; }
void resetProjectionCounterOwner() { counterOwner = nullptr; }

GLViewCore::GLViewCore() {
    // The octree cast behind picks; capturing this holds because core_ is a member and dies with
    // the view. A missing head or a triangle of -1 from getfirst counts as a miss, and hit is
    // written only on a hit.
    core_.setSurfaceRayCast([this](const vector3<double>& origin, const vector3<double>& dir, SurfaceHit* hit) {
        head3* h = head();
        if (!h) return false;
        vector3<double> bary, point;
        Index<triangle> t = h->octree().getfirst(origin, dir, &bary, &point);
        if (t == -1) return false;
        hit->point = point;
        hit->triangle = t;
        hit->bary = bary;
        return true;
    });
    core_.setDefaultVisibilityMode(defaultVisibilityMode);
}

GLViewCore::~GLViewCore() {
    // With no owner left, whichever view projects next raises the counter again.
    if (counterOwner == this) counterOwner = nullptr;
    OnDestroy();
}

bool GLViewCore::OnCreate() {
    // Repeated calls keep the existing context. A context that cannot be made current is dropped,
    // so hasGL reports false.
    if (context_) return true;
    context_ = offscreen::createContext();
    if (!context_) return false;
    offscreen::ContextGuard g(context_.get());
    if (!g.ok()) {
        context_.reset();
        return false;
    }
    float c[4];
    clearColourFloats(c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

void GLViewCore::OnDestroy() { context_.reset(); }

int GLViewCore::maxViewportWidth() const {
    return context_ ? context_->maxViewportWidth() : offscreen::kDefaultMaxViewport;
}

int GLViewCore::maxViewportHeight() const {
    return context_ ? context_->maxViewportHeight() : offscreen::kDefaultMaxViewport;
}

void GLViewCore::lightFromEye(float modelAmbient) const {
    const vector3<double>& eye = core_.eye();
    glShadeModel(GL_SMOOTH);
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    // A w of 0 makes GL_LIGHT0 a directional light along the eye vector, not a point light at the
    // eye.
    const float position[4] = {float(eye.x), float(eye.y), float(eye.z), 0.0f};
    const float model[4] = {modelAmbient, modelAmbient, modelAmbient, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
}

head3* GLViewCore::head() const { return head_ ? head_ : actual_head3; }

void GLViewCore::ClearAllViewSettings() {
    baseEye = vector3<double>(0, 0, defaultEyeDistance);
    baseCenter = vector3<double>(0, 0, 0);
    baseUp = vector3<double>(0, 1, 0);
    pitch = yaw = roll = 0;
    core_.setCamera(baseEye, baseCenter, baseUp, 50.0);
    core_.restoreView(GLViewport{}, 0, 0, 1.0, 0, 0);
    for (int32_t& r : reserved) r = 0;
}

void GLViewCore::CalculateEyeFromAngles() {
    vector3<double> eye, center, up;
    ::CalculateEyeFromAngles(baseEye, baseCenter, baseUp, pitch, yaw, roll, &eye, &center, &up);
    core_.setCamera(eye, center, up, core_.fovy());
}

void GLViewCore::takeCameraAsBase() {
    pitch = yaw = roll = 0;
    baseCenter = core_.center();
    // The base eye is kept as an offset from the base centre, the form turnBack also produces, so
    // a turn rotates the eye about the centre and keeps its distance.
    baseEye = core_.eye() - core_.center();
    baseUp = core_.up();
}

namespace {

// The camera turned back by the angles: the base camera that
// CalculateEyeFromAngles turns into it.
void turnBack(const vector3<double>& eye, const vector3<double>& center, const vector3<double>& up, double pitch,
              double yaw, double roll, vector3<double>* baseEye, vector3<double>* baseCenter, vector3<double>* baseUp) {
    using fnd::RotatePointAroundVector;
    const vector3<double> Y(0, 1, 0);
    // The forward turn: yaw about world y, then pitch about x after the yaw, then roll about z
    // after both. Undoing them in reverse order, each by its negated angle, inverts it.
    const vector3<double> X1 = RotatePointAroundVector(vector3<double>(1, 0, 0), yaw, Y);
    const vector3<double> Z1 =
        RotatePointAroundVector(RotatePointAroundVector(vector3<double>(0, 0, 1), yaw, Y), pitch, X1);
    auto back = [&](const vector3<double>& v) {
        return RotatePointAroundVector(RotatePointAroundVector(RotatePointAroundVector(v, -roll, Z1), -pitch, X1), -yaw,
                                       Y);
    };
    *baseCenter = back(center);
    *baseEye = back(eye - center);
    *baseUp = back(up);
}

}  // namespace

bool GLViewCore::FitToPhoto(long w, long h, double mx, double my) { return core_.FitToPhoto(w, h, mx, my); }

bool GLViewCore::Zoom(const ZoomRect& r, bool refinement) {
    return core_.Zoom(r, maxViewportWidth(), maxViewportHeight(), refinement);
}

bool GLViewCore::Zoom(double factor, bool refinement) {
    return core_.Zoom(factor, maxViewportWidth(), maxViewportHeight(), refinement);
}

bool GLViewCore::OnSize(int cx, int cy, bool refinement) {
    // Reports true exactly once per view, for its first size message.
    bool first = firstSize_;
    firstSize_ = false;
    core_.OnSize(cx, cy, maxViewportWidth(), maxViewportHeight(), refinement);
    return first;
}

ZoomRect GLViewCore::wheelRect(bool in) const {
    // Half sizes 0.4 and 0.625 give rectangles of 0.8 and 1.25 times the client, factors whose
    // product is 1. With an 800 by 600 client, a notch in gives (80, 60) to (720, 540).
    const double k = in ? 0.4 : 0.625;
    const double cw = core_.clientWidth(), ch = core_.clientHeight();
    return ZoomRect(cw / 2 - k * cw, ch / 2 - k * ch, cw / 2 + k * cw, ch / 2 + k * ch);
}

void GLViewCore::claimProjectionCounter() {
    // A counter of -1 disables caching and is never raised here. Otherwise a view taking over
    // raises it, so every point stamped under the previous owner is stale.
    if (counterOwner == this || generalpoint3::ProjCounter == -1) return;
    ++generalpoint3::ProjCounter;
    counterOwner = this;
}

void GLViewCore::adjustProjectionData() {
    if (stamp_ == generalpoint3::ProjCounter) return;
    stamp_ = generalpoint3::ProjCounter;
    head3* h = head();
    double extent = h ? h->extent : 0.0;
    // The tolerance scales with the head: an extent of 200 gives 0.2. With no head or a
    // non-positive extent, it is 1.0.
    core_.setVisibilityTolerance(extent > 0 ? extent * kRelativeExactnessOfVisibility : 1.0);
}

bool GLViewCore::Coord3Dto2D(generalpoint3& p, int mode) {
    if (generalpoint3::ProjCounter == -1) return false;
    claimProjectionCounter();
    // A cache hit costs nothing and is not counted in projections_.
    if (p.projStamp == generalpoint3::ProjCounter) return p.projFlag != 0;
    // Mode 0 means the view's default, and a default of 0 means 2.
    int m = mode == 0 ? (defaultVisibilityMode == 0 ? 2 : defaultVisibilityMode) : mode;
    adjustProjectionData();
    vector3<double> normal;
    const vector3<double>* own = nullptr;
    // Only the normal-based mode may pass p's rough normal, and only where the derived view allows
    // it; otherwise the core gets null.
    if (m == VisibilityNormal && usesOwnNormal(p)) {
        normal = p.roughNormal();
        own = &normal;
    }
    ProjectedPoint cache;
    ++projections_;
    if (!core_.Coord3Dto2D(cache, p.point(), generalpoint3::ProjCounter, VisibilityMode(m), own)) {
        // A failed projection that still stamped the cache is stored like a success and stays
        // cached until the counter moves.
        if (cache.stamp != generalpoint3::ProjCounter) return false;  // not projectable: p unchanged
    }
    p.projX = cache.window.x;
    p.projY = cache.window.y;
    p.projStamp = cache.stamp;
    p.projFlag = cache.visible;
    return p.projFlag != 0;
}

bool GLViewCore::castRay(const vector2<double>& w, SurfaceHit* hit) {
    adjustProjectionData();
    return core_.Coord2Dto3D(w, hit);
}

bool GLViewCore::Coord2Dto3D(const vector2<double>& w, generalpoint3& out) {
    // A point bound to a vertex is never moved by a pick; a point that
    // already carries an edit point is moved to the new hit.
    if (out.vtx != -1) return false;
    // The window position is recorded before the cast, so a miss still leaves out carrying w.
    out.projX = w.x;
    out.projY = w.y;
    SurfaceHit hit;
    if (!castRay(w, &hit) || hit.triangle == -1) return false;
    out.set_extrapoint(hit.triangle, hit.bary, roughConversion);
    out.projStamp = -1;  // its window position follows from the new binding
    // Recomputes projX and projY from the new binding. The visibility is then overridden: a picked
    // point counts as visible at the current counter.
    Coord3Dto2D(out, 0);
    out.projStamp = generalpoint3::ProjCounter;
    out.projFlag = 1;
    return true;
}

bool GLViewCore::Coord2Dto3DTest(const vector2<double>& w) {
    SurfaceHit hit;
    return castRay(w, &hit);
}

bool GLViewCore::Coord3Dto2DBMP(const vector3<double>& p, vector2<double>& out) {
    adjustProjectionData();
    return core_.Coord3Dto2DBMP(p, out);
}

ViewSection GLViewCore::section() const {
    ViewSection s;
    s.eye = core_.eye();
    s.center = core_.center();
    s.up = core_.up();
    s.fieldOfView = core_.fovy();
    s.pitch = pitch;
    s.yaw = yaw;
    s.viewport = core_.viewport();
    s.zoom = core_.zoom();
    for (int k = 0; k < 4; ++k) s.reserved[k] = reserved[k];
    s.panX = core_.viewportOriginX();
    s.panY = core_.viewportOriginY();
    s.offsetX = core_.pictureOffsetX();
    s.offsetY = core_.pictureOffsetY();
    return s;
}

void GLViewCore::applySection(const ViewSection& s) {
    // The camera is set first, and roll is zero on both sides, so CalculateEyeFromAngles with the
    // restored pitch and yaw gives this camera back.
    core_.setCamera(s.eye, s.center, s.up, s.fieldOfView);
    pitch = s.pitch;
    yaw = s.yaw;
    // The roll is not kept: the camera as stored is the stored angles'
    // turn of a base camera, from which the next turn goes on.
    roll = 0;
    turnBack(s.eye, s.center, s.up, pitch, yaw, 0, &baseEye, &baseCenter, &baseUp);
    core_.restoreView(s.viewport, s.panX, s.panY, s.zoom, s.offsetX, s.offsetY);
    for (int k = 0; k < 4; ++k) reserved[k] = s.reserved[k];
}

void GLViewCore::writeOpenGL(fnd::fileTB& f) const { section().write(f); }

bool GLViewCore::readOpenGL(fnd::fileTB& f) {
    ViewSection s;
    // On a failed read, applySection is never reached, so the view keeps its settings.
    if (!s.read(f, maxViewportWidth(), maxViewportHeight())) return false;
    applySection(s);
    // The framebuffer follows the client at the next frame.
    return true;
}

void GLViewCore::clearColourFloats(float rgba[4]) const {
    uint32_t c = clearPixel();
    // Example: 0x00FF8000 gives red 1, green 128/255, about 0.502, and blue 0. Alpha is always 0,
    // whatever the top byte holds.
    rgba[0] = float((c >> 16) & 0xFF) / 255.0f;
    rgba[1] = float((c >> 8) & 0xFF) / 255.0f;
    rgba[2] = float(c & 0xFF) / 255.0f;
    rgba[3] = 0.0f;
}

void GLViewCore::fillBackground(const offscreen::PixelRows& dst) const {
    if (dst.empty()) return;
    uint32_t c = clearPixel();
    // The fill is cut to the client where its side is known; a side of 0 or less falls back to
    // dst's. A 1000-pixel dst row under a 640-pixel client gets 640 pixels.
    int w = std::min(dst.width, core_.clientWidth() > 0 ? core_.clientWidth() : dst.width);
    int h = std::min(dst.height, core_.clientHeight() > 0 ? core_.clientHeight() : dst.height);
    for (int y = 0; y < h; ++y) std::fill(dst.row(y), dst.row(y) + w, c);
}

bool GLViewCore::beginFrame(offscreen::ContextGuard& guard) {
    const GLViewport& v = core_.viewport();
    int cw = core_.clientWidth(), ch = core_.clientHeight();
    if (v.width <= 0 || v.height <= 0 || cw <= 0 || ch <= 0) return false;
    if (!guard.ok()) return false;
    // The framebuffer follows the client, while the GL viewport is the rectangle that fit and zoom
    // set.
    if (!context_->framebuffer().resize(cw, ch)) return false;
    glViewport(v.x, v.y, v.width, v.height);
    matrix44<double> projection = core_.projection(), modelview = core_.modelview();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(modelview.m);
    // The clear colour is set before clearing, so the first frame has it.
    float c[4];
    clearColourFloats(c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

bool GLViewCore::frameWanted(const offscreen::ContextGuard& guard) const {
    const GLViewport& v = core_.viewport();
    return v.width > 0 && v.height > 0 && core_.clientWidth() > 0 && core_.clientHeight() > 0 && guard.ok();
}

GLViewCore::FrameInputs GLViewCore::frameInputs(const offscreen::PixelRows& dst) const {
    // Fields not set here (photo, mode, flags) stay 0.
    FrameInputs in;
    in.context = context_ ? context_->serial : 0;
    in.scene = scene_;
    in.clientWidth = core_.clientWidth();
    in.clientHeight = core_.clientHeight();
    in.width = dst.width;
    in.height = dst.height;
    in.viewport = core_.viewport();
    const matrix44<double> projection = core_.projection(), modelview = core_.modelview();
    // The doubles are copied as raw bits, so equality is bitwise: 0.0 and -0.0 differ and force a
    // render.
    std::memcpy(in.projection, projection.m, sizeof in.projection);
    std::memcpy(in.modelview, modelview.m, sizeof in.modelview);
    const vector3<double>& eye = core_.eye();
    const double e[3] = {eye.x, eye.y, eye.z};
    std::memcpy(in.eye, e, sizeof in.eye);
    return in;
}

namespace {

// The pixels a frame writes: the client's part of dst (the read-back and
// the merged photo write no others).
int frameSide(int client, int dst) { return std::max(0, std::min(client, dst)); }

}  // namespace

bool GLViewCore::reuseFrame(const FrameInputs& in, const offscreen::PixelRows& dst) {
    if (!haveFrame_ || !(in == lastFrame_) || dst.empty()) return false;
    const int w = frameSide(in.clientWidth, in.width), h = frameSide(in.clientHeight, in.height);
    // The kept buffer must match the sides computed from in; a 640 by 480 area needs 307200
    // pixels.
    if (framePixels_.size() != size_t(w) * size_t(h)) return false;
    for (int y = 0; y < h; ++y) std::copy_n(framePixels_.data() + size_t(y) * size_t(w), w, dst.row(y));
    return true;
}

void GLViewCore::keepFrame(const FrameInputs& in, const offscreen::PixelRows& dst) {
    countRender();
    const int w = frameSide(in.clientWidth, in.width), h = frameSide(in.clientHeight, in.height);
    framePixels_.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) std::copy_n(dst.row(y), w, framePixels_.data() + size_t(y) * size_t(w));
    lastFrame_ = in;
    haveFrame_ = true;
}

void GLViewCore::endFrame() {
    // In any other render mode, the counter and every cached projection are left as they were.
    if (renderMode != kRenderMode) return;
    ++generalpoint3::ProjCounter;
    counterOwner = this;
}

void GLViewCore::frameDeferred() {
    const GLViewport& v = core_.viewport();
    // The same emptiness test as beginFrame plus a context, so the counter moves only where a
    // paint would render.
    if (!context_ || v.width <= 0 || v.height <= 0 || core_.clientWidth() <= 0 || core_.clientHeight() <= 0) return;
    endFrame();
}

bool GLViewCore::readBack(const offscreen::PixelRows& dst) {
    // Dereferences context_ unchecked; a context must exist.
    return context_->framebuffer().readInto(dst, core_.clientWidth(), core_.clientHeight());
}

}  // namespace views
