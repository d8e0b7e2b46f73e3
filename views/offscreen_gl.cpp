/*
 * Sets up off-screen OpenGL through EGL: one display for the process on Mesa's surfaceless
 * platform, a factory that makes compatibility-profile contexts on it, a guard that makes a
 * context current for one scope, and one framebuffer object per context whose pixels are read back
 * as top-down 0x00RRGGBB rows. The framebuffer-object entry points are loaded once into a static
 * table, and the factory refuses to make a context unless all of them resolved, so Framebuffer
 * calls them without null checks. createContext goes through the installed factory, or the EGL one
 * when none is installed, and prints at most one failure line per factory. Every Framebuffer call
 * needs its owner context current; Framebuffer's destructor gets that through a ContextGuard, and
 * EglContext's destructor frees the framebuffer before it destroys the context.
 */
#include "views/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace offscreen {
namespace {

// Framebuffer-object entry points (OpenGL 3.0 / ARB_framebuffer_object),
// reached through EGL as GL 1.1's headers do not declare them.
constexpr GLenum kFramebuffer = 0x8D40, kRenderbuffer = 0x8D41, kColourAttachment0 = 0x8CE0,
                 kDepthStencilAttachment = 0x821A, kDepth24Stencil8 = 0x88F0, kFramebufferComplete = 0x8CD5,
                 kMaxRenderbufferSize = 0x84E8, kRGBA8 = 0x8058;

// Function pointers for the FBO calls, each null until loaded and null for good if EGL does not
// know the name.
struct FboCalls {
    void (*GenFramebuffers)(GLsizei, GLuint*) = nullptr;
    void (*DeleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void (*BindFramebuffer)(GLenum, GLuint) = nullptr;
    void (*GenRenderbuffers)(GLsizei, GLuint*) = nullptr;
    void (*DeleteRenderbuffers)(GLsizei, const GLuint*) = nullptr;
    void (*BindRenderbuffer)(GLenum, GLuint) = nullptr;
    void (*RenderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
    void (*FramebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
    GLenum (*CheckFramebufferStatus)(GLenum) = nullptr;

    // True only when all nine pointers resolved; eglContextFactory checks this before it returns a
    // context.
    bool complete() const {
        return GenFramebuffers && DeleteFramebuffers && BindFramebuffer && GenRenderbuffers && DeleteRenderbuffers &&
               BindRenderbuffer && RenderbufferStorage && FramebufferRenderbuffer && CheckFramebufferStatus;
    }
};

template <class F>
void load(F& f, const char* name) {
    // eglGetProcAddress returns a generic function pointer; it is cast to the exact type of the
    // member it fills.
    f = reinterpret_cast<F>(eglGetProcAddress(name));
}

const FboCalls& fbo() {
    // A function-local static, so the table is filled once, on the first call, and every later
    // call returns the same table.
    static const FboCalls calls = [] {
        FboCalls c;
        load(c.GenFramebuffers, "glGenFramebuffers");
        load(c.DeleteFramebuffers, "glDeleteFramebuffers");
        load(c.BindFramebuffer, "glBindFramebuffer");
        load(c.GenRenderbuffers, "glGenRenderbuffers");
        load(c.DeleteRenderbuffers, "glDeleteRenderbuffers");
        load(c.BindRenderbuffer, "glBindRenderbuffer");
        load(c.RenderbufferStorage, "glRenderbufferStorage");
        load(c.FramebufferRenderbuffer, "glFramebufferRenderbuffer");
        load(c.CheckFramebufferStatus, "glCheckFramebufferStatus");
        return c;
    }();
    return calls;
}

// The process's display: made on first use, kept to the end.
struct Display {
    // Stays EGL_NO_DISPLAY on any failure, and `error` then holds the reason that the factory
    // reports.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLint error = EGL_SUCCESS;
};

const Display& display() {
    // Built once; a failure is stored in the static and is not retried for the rest of the
    // process.
    static const Display d = [] {
        Display out;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            out.error = EGL_BAD_DISPLAY;
            return out;
        }
        // Asks for the surfaceless platform by name, so no window-system connection is needed.
        EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy == EGL_NO_DISPLAY) {
            out.error = eglGetError();
            // A failed call can leave no error set; EGL_BAD_DISPLAY stands in, so the caller's
            // message names something other than success.
            if (out.error == EGL_SUCCESS) out.error = EGL_BAD_DISPLAY;
            return out;
        }
        EGLint major = 0, minor = 0;
        // Desktop OpenGL, not OpenGL ES, is the API bound for the contexts made later.
        if (!eglInitialize(dpy, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
            out.error = eglGetError();
            return out;
        }
        out.display = dpy;
        return out;
    }();
    return d;
}

class EglContext final : public Context {
public:
    // Owns one EGL context and destroys it in its destructor; the limits are read once here and
    // cached.
    EglContext(EGLDisplay d, EGLContext c) : display_(d), context_(c) {
        // The guard makes the new context current for the queries below and restores whatever
        // context was current before.
        ContextGuard g(this);
        // Prefilled defaults cover a query that fails; a result of zero or less also falls back,
        // e.g. dims {0, 0} gives both limits kDefaultMaxViewport.
        GLint dims[2] = {kDefaultMaxViewport, kDefaultMaxViewport};
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        GLint rb = kDefaultMaxViewport;
        glGetIntegerv(kMaxRenderbufferSize, &rb);
        maxW_ = dims[0] > 0 ? dims[0] : kDefaultMaxViewport;
        maxH_ = dims[1] > 0 ? dims[1] : kDefaultMaxViewport;
        maxRb_ = rb > 0 ? rb : kDefaultMaxViewport;
    }
    ~EglContext() override {
        // This must come before eglDestroyContext: the framebuffer's destructor makes this context
        // current to delete its GL objects.
        framebuffer_.reset();  // frees its objects under a guard of this context
        // The context is made not current first, so the thread does not keep it current after it
        // is destroyed.
        if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    bool makeCurrent() override {
        // Already current: no EGL call is made.
        if (eglGetCurrentContext() == context_) return true;
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    bool isCurrent() const override { return eglGetCurrentContext() == context_; }
    int maxViewportWidth() const override { return maxW_; }
    int maxViewportHeight() const override { return maxH_; }
    int maxRenderbufferSize() const override { return maxRb_; }

private:
    EGLDisplay display_;
    EGLContext context_;
    int maxW_ = kDefaultMaxViewport, maxH_ = kDefaultMaxViewport, maxRb_ = kDefaultMaxViewport;
};

// Null means eglContextFactory is used; messageShown limits the stderr line to one per installed
// factory.
ContextFactory installedFactory = nullptr;
bool messageShown = false;

}  // namespace

// Codes not listed come back as hex with at least four digits, e.g. 0x12 gives "0x0012".
std::string eglErrorName(int code) {
    switch (code) {
        case EGL_SUCCESS: return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "0x%04X", unsigned(code));
            return text;
        }
    }
}

std::unique_ptr<Context> eglContextFactory(std::string* error) {
    const Display& d = display();
    // The display's stored error is passed on, so every later call fails with the same name.
    if (d.display == EGL_NO_DISPLAY) {
        if (error) *error = eglErrorName(d.error);
        return nullptr;
    }
    // No configuration is needed without a surface; Mesa offers that, others
    // take the first configuration that renders OpenGL.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // The extension string is a space-separated list, matched here by substring.
    const char* extensions = eglQueryString(d.display, EGL_EXTENSIONS);
    if (!extensions || (!std::strstr(extensions, "EGL_KHR_no_config_context") &&
                        !std::strstr(extensions, "EGL_MESA_configless_context"))) {
        // A surface-type mask of 0 asks for no kind of surface, so only the OpenGL bit filters,
        // and only the first match is taken.
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(d.display, wanted, &config, 1, &count) || count < 1) {
            // A zero count is reported as EGL_BAD_CONFIG; otherwise the EGL error of the failed
            // call is reported.
            if (error) *error = eglErrorName(count < 1 ? EGL_BAD_CONFIG : eglGetError());
            return nullptr;
        }
    }
    // eglBindAPI applies only to the calling thread, and display() may have bound it on another
    // thread, so it is bound again here.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    // With the no-config extensions, config stays EGL_NO_CONFIG_KHR and the context is made
    // without a configuration.
    EGLContext c = eglCreateContext(d.display, config, EGL_NO_CONTEXT, attributes);
    if (c == EGL_NO_CONTEXT) {
        if (error) *error = eglErrorName(eglGetError());
        return nullptr;
    }
    // No context is handed out unless the FBO entry points exist; the context just made is
    // destroyed and EGL_BAD_ACCESS is reported.
    if (!fbo().complete()) {
        eglDestroyContext(d.display, c);
        if (error) *error = eglErrorName(EGL_BAD_ACCESS);
        return nullptr;
    }
    return std::make_unique<EglContext>(d.display, c);
}

ContextFactory setContextFactory(ContextFactory factory) {
    ContextFactory old = installedFactory;
    installedFactory = factory;
    // Clearing the flag lets the new factory's first failure be printed.
    messageShown = false;
    return old;
}

std::unique_ptr<Context> createContext() {
    std::string error;
    // With no installed factory, the EGL one is called.
    std::unique_ptr<Context> c = (installedFactory ? installedFactory : eglContextFactory)(&error);
    if (!c && !messageShown) {
        messageShown = true;
        // A factory that fails without filling in error gets EGL_NOT_INITIALIZED in the message.
        std::fprintf(stderr, "Off-screen OpenGL unavailable: %s\n", error.empty() ? "EGL_NOT_INITIALIZED" : error.c_str());
    }
    return c;
}

ContextGuard::ContextGuard(Context* c) {
    // A null context leaves ok_ false and restores nothing.
    if (!c) return;
    EGLContext previous = eglGetCurrentContext();
    // Already current: ok, and nothing to restore afterwards.
    if (c->isCurrent()) {
        ok_ = true;
        return;
    }
    // Another view's context is put back at the end; with none current this
    // one stays current, which spares the next guard the switch.
    if (previous != EGL_NO_CONTEXT) {
        // The display is saved together with the context, because eglMakeCurrent needs both to put
        // it back.
        previousDisplay_ = eglGetCurrentDisplay();
        previousContext_ = previous;
        restore_ = true;
    }
    // Even when this fails, restore_ is set, so the destructor still puts back the context that
    // was current before.
    ok_ = c->makeCurrent();
}

ContextGuard::~ContextGuard() {
    // With no context current before, nothing is restored, so c stays current after the guard
    // ends.
    if (restore_)
        eglMakeCurrent(static_cast<EGLDisplay>(previousDisplay_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                       static_cast<EGLContext>(previousContext_));
}

// ---- framebuffer ----

Framebuffer::~Framebuffer() {
    // Nothing was ever allocated, so there is no need to make the owner current.
    if (fbo_ == 0 && colour_ == 0 && depth_ == 0) return;
    ContextGuard g(&owner_);
    // If the owner cannot be made current, the GL names are not deleted.
    if (g.ok()) release();
}

// Deletes in whatever context is current, so callers must have the owner current; zero sizes make
// the next resize build new storage.
void Framebuffer::release() {
    const FboCalls& f = fbo();
    if (fbo_) f.DeleteFramebuffers(1, &fbo_);
    if (colour_) f.DeleteRenderbuffers(1, &colour_);
    if (depth_) f.DeleteRenderbuffers(1, &depth_);
    fbo_ = colour_ = depth_ = 0;
    width_ = height_ = 0;
}

bool Framebuffer::resize(int w, int h) {
    // A size of zero or less returns false and leaves the current buffers and size as they are.
    if (w <= 0 || h <= 0) return false;
    int cap = owner_.maxRenderbufferSize();
    // e.g. with a cap of 8192, a request for 10000 x 600 becomes 8192 x 600; that clamped size is
    // stored, so asking for 10000 x 600 again takes the same-size path.
    w = std::min(w, cap);
    h = std::min(h, cap);
    // Same size: only binds, so the drawing that follows still goes into this framebuffer.
    if (fbo_ && w == width_ && h == height_) {
        bind();
        return true;
    }
    const FboCalls& f = fbo();
    // Old names are freed before new ones are made; release also zeroes width_ and height_ until
    // this call succeeds.
    release();
    f.GenFramebuffers(1, &fbo_);
    f.GenRenderbuffers(1, &colour_);
    f.GenRenderbuffers(1, &depth_);
    f.BindRenderbuffer(kRenderbuffer, colour_);
    f.RenderbufferStorage(kRenderbuffer, kRGBA8, w, h);
    f.BindRenderbuffer(kRenderbuffer, depth_);
    f.RenderbufferStorage(kRenderbuffer, kDepth24Stencil8, w, h);
    f.BindRenderbuffer(kRenderbuffer, 0);
    // The new framebuffer stays bound on success, so drawing goes into it.
    f.BindFramebuffer(kFramebuffer, fbo_);
    f.FramebufferRenderbuffer(kFramebuffer, kColourAttachment0, kRenderbuffer, colour_);
    f.FramebufferRenderbuffer(kFramebuffer, kDepthStencilAttachment, kRenderbuffer, depth_);
    // On an incomplete framebuffer, the default framebuffer is bound again and all three objects
    // are freed, so complete() then returns false.
    if (f.CheckFramebufferStatus(kFramebuffer) != kFramebufferComplete) {
        f.BindFramebuffer(kFramebuffer, 0);
        release();
        return false;
    }
    width_ = w;
    height_ = h;
    return true;
}

// With fbo_ zero, this binds the default framebuffer.
void Framebuffer::bind() const { fbo().BindFramebuffer(kFramebuffer, fbo_); }

bool Framebuffer::readInto(const PixelRows& dst, int w, int h, int* writtenW, int* writtenH) {
    // The outputs are zeroed first, so every false return reports nothing written.
    if (writtenW) *writtenW = 0;
    if (writtenH) *writtenH = 0;
    if (!fbo_ || dst.empty() || w <= 0 || h <= 0) return false;
    // Only what the framebuffer holds, and only what the destination takes:
    // client row y (top down) is GL row h - 1 - y.
    int rw = std::min({w, width_, dst.width});
    // gy0 is the lowest GL row whose client row fits in dst; gy1 is the highest row the
    // framebuffer holds. e.g. h 600, dst.height 500, height_ 550: gy0 100, gy1 549, rh 450; GL
    // rows 100..549 land in client rows 499..50, and rows 0..49 are left untouched.
    int n = std::min(h, dst.height);
    int gy0 = h - n, gy1 = std::min(h, height_) - 1;
    // No overlap between what was drawn, what is held and what dst takes.
    if (rw <= 0 || gy1 < gy0) return false;
    int rh = gy1 - gy0 + 1;
    // One uint32_t per RGBA pixel; the buffer is kept between calls and resized as needed.
    readBuffer_.resize(size_t(rw) * size_t(rh));
    // Pack alignment 4 with 4-byte pixels and a row length of 0 give tightly packed rows, so row k
    // starts at k * rw.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // RGBA is how the colour buffer holds its bytes: Mesa copies them
    // as they are, where BGRA took it through its generic conversion.
    glReadPixels(0, gy0, rw, rh, GL_RGBA, GL_UNSIGNED_BYTE, readBuffer_.data());
    // RGBA bytes are the little-endian word 0xAABBGGRR; the rows take 0x00RRGGBB.
    for (int k = 0; k < rh; ++k) {
        const uint32_t* src = readBuffer_.data() + size_t(k) * size_t(rw);
        // dst.row applies the stride, which may be negative.
        uint32_t* out = dst.row(h - 1 - (gy0 + k));
        for (int x = 0; x < rw; ++x) {
            const uint32_t p = src[x];
            // Swaps red and blue and drops alpha, e.g. 0xFF332211 (R 0x11, G 0x22, B 0x33) becomes
            // 0x00112233.
            out[x] = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
        }
    }
    // These can be smaller than dst when the framebuffer or h limited the copy.
    if (writtenW) *writtenW = rw;
    if (writtenH) *writtenH = rh;
    return true;
}

}  // namespace offscreen
