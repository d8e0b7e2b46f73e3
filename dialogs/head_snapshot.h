#pragma once
// One saved state of the head for the morph pages' Revert and Undo: the
// texture, every vertex position and every triangle's texture coordinates,
// kept by slot (arrays sized by the largest slot + 1, so heads
// with gaps in their slots fit), with the pages' slider positions and what
// the head carried.

#include <memory>
#include <vector>

#include "document/morph_state.h"
#include "model/head.h"

class HeadSnapshot {
public:
    // Copies the head's state (the head becomes the current one). The
    // texture is shared with `like`'s copy where that holds the same texels
    // under the same count (no second copy of the same picture).
    // Without `texture`, the texture is left out (its owner makes it again).
    void Store(head3& h, const HeadSnapshot* like = nullptr, bool texture = true);
    // The texture copy given afterwards.
    void SetTexture(TextureImage t) { texture_ = std::make_shared<TextureImage>(std::move(t)); }
    // Writes the copy back into the head: the texture, the positions of the
    // vertices and the texture coordinates of the triangles that exist both
    // then and now (an edit since may have removed or added some). Corners
    // are left as the head has them (writing back a corner that an edit
    // changed would break the vertex's triangle links). Ends with
    // head3::UpdateFeaturePoints. False (nothing written) before a Store.
    bool Load(head3& h) const;
    bool stored() const { return stored_; }
    // The texture copy (null when the head had none). The copy to change is
    // made the snapshot's own first while its texels are shared.
    TextureImage* texture();
    const TextureImage* texture() const { return stored_ ? texture_.get() : nullptr; }
    // The copy's texels without a copy (null without a texture): they stay
    // as they are, as the snapshot changes only a copy of its own.
    std::shared_ptr<const std::vector<unsigned char>> SharedTexels() const;

    // Kept with the copy by its owner.
    int sliders[morph::kSliderCount] = {0, 0, 0, 0};
    morph::CarriedMorph carried;

private:
    struct Corners {
        vector2<double> texture[3];
    };
    bool stored_ = false;
    std::vector<vector3<double>> positions_;
    std::vector<char> vertexHeld_;
    std::vector<Corners> triangles_;
    std::vector<char> triangleHeld_;
    // Shared with SharedTexels' holders and with snapshots of the same
    // picture; written only while it is the snapshot's alone.
    std::shared_ptr<TextureImage> texture_;
};
