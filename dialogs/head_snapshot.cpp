#include "dialogs/head_snapshot.h"

#include <algorithm>
#include <memory>

namespace {

// Takes what `take` gives of each element of the chain into its slot, held
// marking the slots taken; both end at the largest slot + 1. One walk of the
// chain (its records are large and scattered): the arrays start as the last
// store left them (a head keeps its slots), and only an element beyond
// them has the chain walked for its largest slot first.
template <class Chain, class T, class Take>
void storeChain(const Chain& chain, std::vector<T>& values, std::vector<char>& held, Take take) {
    values.assign(values.size(), T());
    held.assign(values.size(), 0);
    size_t slots = 0;
    for (int i = chain.first(); i != -1; i = chain.nextOf(i)) {
        const size_t at = size_t(i);
        if (at >= values.size()) {
            size_t largest = at;
            for (int j = chain.first(); j != -1; j = chain.nextOf(j)) largest = std::max(largest, size_t(j));
            values.resize(largest + 1);
            held.resize(largest + 1, 0);
        }
        take(i, values[at]);
        held[at] = 1;
        slots = std::max(slots, at + 1);
    }
    values.resize(slots);
    held.resize(slots);
}

}  // namespace

void HeadSnapshot::Store(head3& h, const HeadSnapshot* like, bool texture) {
    h.set_actual();
    storeChain(h.vertices, positions_, vertexHeld_, [&](int v, vector3<double>& p) { p = h.vertices[v].position; });
    storeChain(h.triangles, triangles_, triangleHeld_, [&](int t, Corners& c) {
        const triangle& tr = h.triangles[t];
        for (int k = 0; k < 3; ++k) c.texture[k] = tr.texture[k];
    });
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
