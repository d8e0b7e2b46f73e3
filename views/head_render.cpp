#include "views/head_render.h"

#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "views/gl_interface.h"
#include "fitting/kernel3d.h"
#include "foundation/geometry.h"
#include "foundation/paths.h"
#include "model/head.h"
#include "picture/picencoder.h"
#include "picture/winbmp.h"
#include "seams/app.h"
#include "seams/views.h"
#include "seams/workflow.h"
#include "views/build_counts.h"
#include "views/list_renamed.h"
#include "views/texture_upload.h"

namespace views {

namespace {

#ifndef NDEBUG
// The texels' hash, by which builds with assertions check that the texels
// did not change without their count: four words at a time in four lanes
// (a texture of 4096 is 48 MB); each word turned in before the multiply, so that no bit of it
// stays where only the top of the product sees it.
uint64_t texelHash(const TextureImage& t) {
    const size_t bytes = size_t(t.width) * size_t(t.height) * 3;
    const unsigned char* p = t.rgb.data();
    constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
    uint64_t lane[4] = {0x85EBCA77C2B2AE63ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    auto step = [](uint64_t h, uint64_t w) { return std::rotl(h ^ w, 29) * kOdd; };
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * size_t(k), 8);
            lane[k] = step(lane[k], w);
        }
    uint64_t h = bytes;
    for (; i < bytes; ++i) h = step(h, p[i]);
    for (uint64_t l : lane) {
        h = step(h, l);
        h ^= h >> 31;
    }
    return h;
}
#endif

}  // namespace

bool& wholeListsAtFirstFrame() {
    static bool on = true;
    return on;
}

HeadRenderCore::HeadRenderCore(svc::ViewEdit3D& view) : view_(view) {
    // List 2 is the gathered triangles'.
    const unsigned names[kWholeLists] = {1, 3, 4};
    for (int i = 0; i < kWholeLists; ++i) whole_[i].name = names[i];
    ClearAllViewSettings();
}

HeadRenderCore::~HeadRenderCore() {
    if (texture_ && context_) {
        offscreen::ContextGuard g(context_.get());
        if (g.ok()) glDeleteTextures(1, &texture_);
    }
}

int HeadRenderCore::displayMode() const { return view_.displayMode; }
void HeadRenderCore::setDisplayMode(int mode) { view_.displayMode = mode; }

bool HeadRenderCore::usesOwnNormal(const generalpoint3& p) const {
    return p.vtx != -1 && p.vtx.data().triangles.count() > 0;
}

void HeadRenderCore::rebuildOctree(CKernel3D& kernel, bool moveToCenter, bool atUse) {
    if (!kernel.head) return;
    if (atUse)
        kernel.head->SetMinMaxOctreeAtUse(moveToCenter);
    else
        kernel.head->SetMinMaxOctree(moveToCenter);
}

void HeadRenderCore::buildDisplayLists(CKernel3D& kernel, bool gatheredOnly, int stage) {
    setDisplayMode(stage <= svc::kStagePhoto ? svc::ViewEdit3D::kLit : svc::ViewEdit3D::kTextured);
    offscreen::ContextGuard g(context_.get());
    if (!g.ok() || !kernel.head) return;
    if (!gatheredOnly) {
        // The whole list is made again only when no kept one would come
        // out otherwise: the same inputs, and the head as the list was made
        // from (a textured list also reads the texture coordinates).
        HeadListInputs in = WholeHeadListInputs(*kernel.head, displayMode());
        in.head = nullptr;
        in.changeCount = 0;
        const head3& h = *kernel.head;
        WholeList* list = keptWhole(h, in);
        if (!list) {
            list = &wholeToReplace(in.mode);
            // Made at the first frame that draws it: most are replaced
            // before any frame does (each step asks again after it changed
            // the head, so the frame finds the head as it was asked for).
            list->arrays.reset();
            list->drawn = false;
            list->pending = &kernel;
            sceneChanged();
            list->in = std::move(in);
            list->context = context_->serial;
            // A list made from another head's vertices is made now, as it was.
            if (actual_head3 != kernel.head || !wholeListsAtFirstFrame()) {
                list->pending = nullptr;
                buildWhole(kernel, *list);
                countWholeList();
            }
        } else if (wholeShown_ != list->name) {
            sceneChanged();
        }
        list->stampFrom(h);
        list->used = ++wholeUses_;
        wholeShown_ = list->name;
    }
    // The free-hand tool's palette colours the moved triangles.
    const svc::MainFrame* frame = svc::mainFrame();
    TrianglesToOpenGLGathered(*kernel.head, displayMode(), frame && frame->freeTool);
    countGatheredList();
    // An empty list made again draws what the last empty one drew.
    const bool gathered = gatheredTriangles().first() != -1;
    if (gathered || list2Gathered_ || displayMode() != listsMode_) sceneChanged();
    list2Gathered_ = gathered;
    listsMode_ = displayMode();
}

HeadRenderCore::WholeList* HeadRenderCore::keptWhole(const head3& h, const HeadListInputs& in) {
    const bool textured = in.mode == svc::ViewEdit3D::kTextured;
    for (WholeList& list : whole_) {
        if (list.used == 0 || list.context != context_->serial || !(list.in == in)) continue;
        if (textured ? h.sameGeometryAndTexture(list.stamp, "display list of the head")
                     : h.sameGeometry(list.stamp, "display list of the head"))
            return &list;
    }
    return nullptr;
}

HeadRenderCore::WholeList& HeadRenderCore::wholeToReplace(int mode) {
    const WholeList* otherMode = nullptr;
    for (const WholeList& l : whole_)
        if (l.used != 0 && l.context == context_->serial && l.in.mode != mode &&
            (!otherMode || l.used > otherMode->used))
            otherMode = &l;
    WholeList* out = nullptr;
    for (WholeList& l : whole_) {
        if (l.used == 0 || l.context != context_->serial) return l;
        if (&l != otherMode && (!out || l.used < out->used)) out = &l;
    }
    return *out;
}

void HeadRenderCore::buildWhole(CKernel3D& kernel, WholeList& list) {
    list.arrays.reset();
    list.drawn = false;
    if (wholeHeadFromArrays()) {
        auto arrays = std::make_unique<TriangleArrays>();
        if (kernel.head)
            arrays->reserve(3 * size_t(kernel.head->triangles.count()), size_t(kernel.head->vertices.count()));
        glx::GL* was = glx::install(arrays.get());
        TrianglesToOpenGL(*kernel.head, list.in.mode);
        glx::install(was);
        if (arrays->drawable()) {
            // The list this one replaces goes, as a compile would replace it.
            glx::GL& gl = glx::current();
            for (unsigned l : arrays->deleted()) gl.DeleteLists(l == 1 ? list.name : l, 1);
            list.arrays = std::move(arrays);
            return;
        }
    }
    std::optional<ListRenamed> renamed;
    if (list.name != 1) renamed.emplace(list.name);
    TrianglesToOpenGL(*kernel.head, list.in.mode);
}

void HeadRenderCore::buildPending(WholeList& list) {
    CKernel3D& kernel = *list.pending;
    list.pending = nullptr;
    if (!kernel.head) return;
    // Made in the display mode it was asked in (list.in.mode): a frame of
    // another mode may draw it, as it drew the list made then.
    head3* const current = actual_head3;
    if (current != kernel.head) kernel.head->set_actual();
    buildWhole(kernel, list);
    // Kept for the head it was made from: the head may have changed since
    // the list was asked for.
    list.stampFrom(*kernel.head);
    if (current && current != kernel.head) current->set_actual();
    countWholeList();
}

void HeadRenderCore::drawWhole() {
    WholeList& list = *std::find_if(std::begin(whole_), std::end(whole_),
                                    [&](const WholeList& l) { return l.name == wholeShown_; });
    if (list.pending && list.context == context_->serial) buildPending(list);
    list.pending = nullptr;
    if (list.arrays && list.context == context_->serial) {
        if (!list.drawn) {
            // A step draws the head once: the arrays cost less than a list.
            list.arrays->draw();
            list.drawn = true;
            return;
        }
        // Drawn again (the head is turned): a list draws faster, made now
        // from the arrays.
        glNewList(list.name, GL_COMPILE);
        list.arrays->draw();
        glEndList();
        list.arrays.reset();
    }
    glCallList(wholeShown_);
}

void HeadRenderCore::InitializeModelForOpenGL(CKernel3D& kernel, bool octree, bool gatheredOnly, int stage,
                                              bool octreeAtUse) {
    rebuildOctree(kernel, octree, octreeAtUse);
    buildDisplayLists(kernel, gatheredOnly, stage);
}

bool HeadRenderCore::UploadTexture(CKernel3D& kernel) {
    offscreen::ContextGuard g(context_.get());
    if (!g.ok() || !kernel.head || !kernel.head->texture) return false;
    const TextureImage& t = *kernel.head->texture;
    if (t.width <= 0 || t.height <= 0 || t.rgb.size() < size_t(t.width) * size_t(t.height) * 3) return false;
    // The upload reads the current head's texture and leaves its reduction
    // there: with that head the kernel's, the same texels and the reduction
    // the last upload left, the name holds what an upload would give.
    auto reduction = [] {
        return actual_head3 && actual_head3->reducedTexture ? actual_head3->reducedTexture->changeCount() : 0;
    };
    Upload now{context_->serial, t.changeCount(), reduction()};
    if (texture_ && actual_head3 == kernel.head && now == uploaded_) {
#ifndef NDEBUG
        if (texelHash(t) != uploadedHash_) {
            std::fprintf(stderr, "texture upload: the texels changed, but their change count did not\n");
            std::abort();
        }
#endif
        return true;
    }
    if (texture_) glDeleteTextures(1, &texture_);
    sceneChanged();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    pmTexImage2D(GL_TEXTURE_2D, 0, 3, t.width, t.height, 0, GL_RGB, GL_UNSIGNED_BYTE, t.rgb.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    countUpload();
    uploaded_ = now;
    uploaded_.reduction = reduction();
    // Another head's texels went up (the current head's, by pmTexImage2D):
    // the next upload is made.
    if (actual_head3 != kernel.head) uploaded_.texture = 0;
#ifndef NDEBUG
    uploadedHash_ = texelHash(t);
#endif
    return true;
}

void HeadRenderCore::PrepareTexturedFrames() {
    if (!context_ || preparedContext_ == context_->serial) return;
    preparedContext_ = context_->serial;
    offscreen::ContextGuard g(context_.get());
    if (!g.ok()) return;
    offscreen::Framebuffer& fb = context_->framebuffer();
    if (fb.complete())
        fb.bind();
    else if (!fb.resize(std::max(1, core_.clientWidth()), std::max(1, core_.clientHeight())))
        return;
    // What the frames take as left by the last one.
    float colour[4], normal[4], coordinate[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coordinate);
    GLint polygon[2] = {GL_FILL, GL_FILL}, unpack = 4;
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    // A texture as UploadTexture makes one (the programs depend on its
    // format, filters and a power-of-two size, not on its texels).
    const unsigned char texel[3] = {255, 255, 255};
    GLuint probe = 0;
    glGenTextures(1, &probe);
    glBindTexture(GL_TEXTURE_2D, probe);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glViewport(0, 0, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setupScene(12.8f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, probe);
    glPolygonMode(GL_FRONT, GL_FILL);
    // The calls a textured whole list is made of.
    TriangleArrays arrays;
    arrays.NewList(1, glx::kCompile);
    arrays.Begin(glx::kTriangles);
    arrays.Color3f(1, 1, 1);
    const double corners[3][2] = {{-1, -1}, {1, -1}, {-1, 1}};
    for (const auto& c : corners) {
        arrays.TexCoord2d(0.5 * (c[0] + 1), 0.5 * (c[1] + 1));
        arrays.Normal3d(0, 0, 1);
        arrays.Vertex3d(c[0], c[1], 0);
    }
    arrays.End();
    arrays.EndList();
    if (arrays.drawable()) arrays.draw();
    glFinish();
    glDeleteTextures(1, &probe);
    if (texture_) glBindTexture(GL_TEXTURE_2D, texture_);
    glPolygonMode(GL_FRONT, GLenum(polygon[0]));
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glColor4fv(colour);
    glNormal3fv(normal);
    glTexCoord4fv(coordinate);
}

void HeadRenderCore::setupScene(float shininess) {
    lightFromEye(0.5f);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, half);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
    const int mode = displayMode();
    if (mode == svc::ViewEdit3D::kTexturedHead || mode == svc::ViewEdit3D::kTextured) {
        glEnable(GL_TEXTURE_2D);
        if (texture_) glBindTexture(GL_TEXTURE_2D, texture_);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

bool HeadRenderCore::DrawScene(const offscreen::PixelRows& dst, const CWinBmp* photo) {
    if (!context_) {
        fillBackground(dst);
        return false;
    }
    offscreen::ContextGuard g(context_.get());
    if (!frameWanted(g)) return false;
    const int mode = displayMode();
    FrameInputs in = frameInputs(dst);
    in.mode = mode;
    const bool havePhoto =
        mode == svc::ViewEdit3D::kTextured && scaled_.prepare(photo, core_.clientWidth(), core_.clientHeight());
    in.photo = havePhoto ? scaled_.generation() : 0;
    if (reuseFrame(in, dst)) {
        endFrame();
        return true;
    }
    // The camera opens as wide as its field of view says (50 degrees until
    // the camera search hands its own over): a fixed 50 would show the head
    // at another size than the photo behind it.
    if (!beginFrame(g)) return false;
    setupScene(12.8f);
    glPushMatrix();
    if (mode == svc::ViewEdit3D::kLit || mode == svc::ViewEdit3D::kFilled || mode == svc::ViewEdit3D::kTexturedHead ||
        mode == svc::ViewEdit3D::kTextured)
        glPolygonMode(GL_FRONT, GL_FILL);
    else if (mode == svc::ViewEdit3D::kWireframe)
        glPolygonMode(GL_FRONT, GL_LINE);
    drawWhole();
    glCallList(2);
    glPopMatrix();
    glFinish();
    readBack(dst);
    if (havePhoto) refreshMerged(dst);
    keepFrame(in, dst);
    endFrame();
    return true;
}

void HeadRenderCore::refreshMerged(const offscreen::PixelRows& dst) {
    const int cw = core_.clientWidth(), ch = core_.clientHeight();
    const int x0 = scaled_.x0(), y0 = scaled_.y0(), sw = scaled_.width(), sh = scaled_.height();
    const int w = std::min({cw, dst.width, x0 + sw}), h = std::min({ch, dst.height, y0 + sh});
    // The clear colour, and only it, shows the photo where the photo lies.
    const CWinBmp& photo = scaled_.bitmap();
    for (int n = std::max(0, y0); n < h; ++n) {
        uint32_t* out = dst.row(n);
        // The photo's row as 0xAARRGGBB words (scaled_.pixel without alpha).
        const uint32_t* from = reinterpret_cast<const uint32_t*>(photo.GetLine(n - y0));
        for (int i = std::max(0, x0); i < w; ++i) {
            const uint32_t p = from[i - x0] & 0xFFFFFFu;
            out[i] = out[i] == 0xFFFFFFu ? p : out[i];
        }
    }
}

bool HeadRenderCore::MakeWinBmp(CWinBmp& bmp, CKernel3D& kernel, int stage) {
    const int bw = bmp.GetWidth(), bh = bmp.GetHeight();
    const GLViewport& v = core_.viewport();
    if (!context_ || bw <= 0 || bh <= 0 || bmp.GetBitsPerPixel() != 32 || v.width <= 0 || v.height <= 0)
        return false;
    std::vector<uint32_t> pixels(size_t(bw) * size_t(bh));
    {
        offscreen::ContextGuard g(context_.get());
        if (!g.ok()) return false;
        // Its own lighting stays in the context.
        sceneChanged();
        offscreen::Framebuffer target(*context_);
        if (!target.resize(bw, bh) || target.width() != bw || target.height() != bh) {
            context_->framebuffer().bind();
            return false;
        }
        glViewport(v.x, v.y, v.width, v.height);
        offscreenScale = double(bh) / v.height;
        matrix44<double> projection = core_.projection(), modelview = core_.modelview();
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(projection.m);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(modelview.m);
        glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        setupScene(25.6f);
        const int mode = displayMode();
        if (mode == svc::ViewEdit3D::kLit || mode == svc::ViewEdit3D::kFilled)
            glPolygonMode(GL_FRONT, GL_FILL);
        else if (mode == svc::ViewEdit3D::kWireframe)
            glPolygonMode(GL_FRONT, GL_LINE);
        glPushMatrix();
        drawWhole();
        glCallList(2);
        glPopMatrix();
        glFinish();
        offscreen::PixelRows rows{pixels.data(), bw, bh, bw};
        bool read = target.readInto(rows, bw, bh);
        context_->framebuffer().bind();
        if (!read) return false;
    }
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            uint32_t p = pixels[size_t(y) * size_t(bw) + size_t(x)];
            bmp.SetPixel(x, y, CPixel32(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0));
        }
    // The off-screen picture used the view's own context, whose lists it
    // left as they were: they are made again only when the stage asks for
    // another display mode than they were made in (the head has not
    // changed, so neither has its octree).
    const int mode = stage <= svc::kStagePhoto ? svc::ViewEdit3D::kLit : svc::ViewEdit3D::kTextured;
    if (mode != listsMode_)
        buildDisplayLists(kernel, false, stage);
    else
        setDisplayMode(mode);
    return true;
}

bool HeadRenderCore::MakePhoto(const std::string& path, CKernel3D& kernel, int stage) {
    const int cw = core_.clientWidth(), ch = core_.clientHeight();
    if (cw <= 0 || ch <= 0 || path.empty()) return false;
    CWinBmp bmp;
    bmp.Create(cw - cw % 4 + 4, ch - ch % 4 + 4, 32, false);
    if (!MakeWinBmp(bmp, kernel, stage)) return false;
    // Written beside the target and renamed, so a failure leaves no partial file.
    const std::string target = brv::PosixPath(path);
    const std::string scratch = target + ".part";
    try {
        CBmpEncoder().MakeFileFromBmp(scratch.c_str(), &bmp);
    } catch (...) {
        std::remove(scratch.c_str());
        return false;
    }
    std::error_code e;
    std::filesystem::rename(scratch, target, e);
    if (e) {
        std::remove(scratch.c_str());
        return false;
    }
    return true;
}

vector3<double> HeadRenderCore::Vector2Dto3D(int dx, int dy, int freeToolDepth) const {
    using fnd::RotatePointAroundVector;
    const double z = core_.zoom();
    vector3<double> v(std::trunc(-dx / z / 8), std::trunc(dy / z / 8), freeToolDepth);
    const vector3<double> Y(0, 1, 0);
    v = RotatePointAroundVector(v, yaw, Y);
    vector3<double> X1 = RotatePointAroundVector(vector3<double>(1, 0, 0), yaw, Y);
    v = RotatePointAroundVector(v, pitch, X1);
    vector3<double> Z1 = RotatePointAroundVector(RotatePointAroundVector(vector3<double>(0, 0, 1), yaw, Y), pitch, X1);
    return RotatePointAroundVector(v, roll, Z1);
}


}  // namespace views
