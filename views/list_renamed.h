/*
 * A glx::GL that, while it lives, is installed as the current GL and forwards each call it
 * overrides to the GL that was current when it was made. The only change is in DeleteLists and
 * NewList, where list 1 is renamed to the given name, so a build that makes list 1 makes that name
 * instead. The destructor installs again what install returned, so the object must be destroyed
 * after the build it wraps.
 */
#pragma once
// The GL calls of a head list build (the kernel makes list 1) passed on
// with list 1 made under another name, while it lives.

#include "views/gl_interface.h"

namespace views {

class ListRenamed : public glx::GL {
public:
    // to_ is taken from glx::current() in the initializer, before install runs in the body, so the
    // forwarded calls reach the earlier GL and not this object again.
    explicit ListRenamed(unsigned name) : to_(glx::current()), name_(name) { was_ = glx::install(this); }
    ~ListRenamed() override { glx::install(was_); }
    ListRenamed(const ListRenamed&) = delete;
    ListRenamed& operator=(const ListRenamed&) = delete;
    // Only the start of the range is renamed: with name 40, DeleteLists(1, 2) becomes
    // DeleteLists(40, 2).
    void DeleteLists(unsigned list, int range) override { to_.DeleteLists(rename(list), range); }
    void NewList(unsigned list, unsigned mode) override { to_.NewList(rename(list), mode); }
    void EndList() override { to_.EndList(); }
    void Begin(unsigned mode) override { to_.Begin(mode); }
    void End() override { to_.End(); }
    void Materialfv(unsigned face, unsigned pname, const float* params) override {
        to_.Materialfv(face, pname, params);
    }
    void Materialf(unsigned face, unsigned pname, float param) override { to_.Materialf(face, pname, param); }
    void Color3f(float r, float g, float b) override { to_.Color3f(r, g, b); }
    void TexCoord2d(double u, double v) override { to_.TexCoord2d(u, v); }
    void Normal3d(double x, double y, double z) override { to_.Normal3d(x, y, z); }
    void Vertex3d(double x, double y, double z) override { to_.Vertex3d(x, y, z); }
    void Corner(int vertex, double nx, double ny, double nz, double x, double y, double z) override {
        to_.Corner(vertex, nx, ny, nz, x, y, z);
    }
    void TexImage2D(unsigned target, long level, long internalFormat, long width, long height, long border,
                    unsigned format, unsigned type, const void* pixels) override {
        to_.TexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    }

private:
    // Other numbers pass unchanged: with name 40, NewList(1) becomes NewList(40) while NewList(2)
    // stays 2.
    unsigned rename(unsigned list) const { return list == 1 ? name_ : list; }
    glx::GL& to_;
    GL* was_ = nullptr;
    unsigned name_;
};

}  // namespace views
