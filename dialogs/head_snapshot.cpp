#include "dialogs/head_snapshot.h"

#include <algorithm>
#include <memory>

void HeadSnapshot::Store(head3& h, const HeadSnapshot* like, bool texture) {
    h.set_actual();
    // One walk of each chain (its records are large and scattered): the
    // arrays are sized by the pool's slots, which hold every slot of the
    // chain, then cut to the largest slot + 1.
    auto slots = [](const auto& chain) { return chain.pool() ? size_t(std::max(chain.pool()->size(), 0)) : size_t(0); };
    positions_.assign(slots(h.vertices), vector3<double>());
    vertexHeld_.assign(positions_.size(), 0);
    size_t vSlots = 0, tSlots = 0;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        positions_[size_t(v)] = h.vertices[v].position;
        vertexHeld_[size_t(v)] = 1;
        vSlots = std::max(vSlots, size_t(v) + 1);
    }
    positions_.resize(vSlots);
    vertexHeld_.resize(vSlots);
    triangles_.assign(slots(h.triangles), Corners());
    triangleHeld_.assign(triangles_.size(), 0);
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        const triangle& tr = h.triangles[t];
        Corners& c = triangles_[size_t(t)];
        for (int k = 0; k < 3; ++k) c.texture[k] = tr.texture[k];
        triangleHeld_[size_t(t)] = 1;
        tSlots = std::max(tSlots, size_t(t) + 1);
    }
    triangles_.resize(tSlots);
    triangleHeld_.resize(tSlots);
    const TextureImage* t = texture ? h.texture.get() : nullptr;
    const TextureImage* same = like && like->stored_ ? like->texture_.get() : nullptr;
    if (!t)
        texture_.reset();
    else if (same && same->changeCount() == t->changeCount() && same->width == t->width &&
             same->height == t->height && same->rgb == t->rgb)
        texture_ = like->texture_;
    else if (texture_ && texture_.use_count() == 1 && texture_->rgb.size() == t->rgb.size())
        *texture_ = *t;  // in the block it had
    else
        texture_ = std::make_shared<TextureImage>(*t);
    stored_ = true;
}

TextureImage* HeadSnapshot::texture() {
    if (!stored_ || !texture_) return nullptr;
    if (texture_.use_count() > 1) texture_ = std::make_shared<TextureImage>(*texture_);
    return texture_.get();
}

std::shared_ptr<const std::vector<unsigned char>> HeadSnapshot::SharedTexels() const {
    if (!stored_ || !texture_) return nullptr;
    return std::shared_ptr<const std::vector<unsigned char>>(texture_, &texture_->rgb);
}

bool HeadSnapshot::Load(head3& h) const {
    if (!stored_) return false;
    h.set_actual();
    if (const TextureImage* t = texture_.get()) {
        if (h.texture && h.texture->width == t->width && h.texture->height == t->height &&
            h.texture->rgb.size() == t->rgb.size())
            *h.texture = *t;  // in the same block, with the stored texels' count
        else
            h.texture = std::make_unique<TextureImage>(*t);
    }
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
        if (size_t(v) < vertexHeld_.size() && vertexHeld_[size_t(v)]) h.vertices[v].position = positions_[size_t(v)];
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        if (size_t(t) >= triangleHeld_.size() || !triangleHeld_[size_t(t)]) continue;
        triangle& tr = h.triangles[t];
        const Corners& c = triangles_[size_t(t)];
        for (int k = 0; k < 3; ++k) tr.texture[k] = c.texture[k];
    }
    h.Changed();
    h.UpdateFeaturePoints();
    return true;
}
