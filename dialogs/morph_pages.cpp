/*
 * Implements the cores of the two morph pages. ModelPageCore keeps a start snapshot taken at Open
 * and one undo snapshot. It moves vertices along stored offsets, runs region steps, and rebuilds
 * the texture from the start copy for the applied positions, keeping paint added since the last
 * rebuild. It tracks what the document's head already carries (geometry age and weight, texture
 * age, bare texels) so nothing is applied twice, and it can finish the age map later in slices.
 * AgePageCore restarts from the load positions and applies region and colour steps for each
 * slider.
 */
#include "dialogs/morph_pages.h"

#include <algorithm>
#include <utility>
#include <memory>

#include "dialogs/age_map.h"
#include "dialogs/region_morph.h"
#include "picture/winbmp.h"
#include "views/texture_upload.h"

namespace morph {

// Each vertex moves by steps/6 of its age80 offset. For example, steps -3 moves it back by half
// the offset. Zero steps return without marking the head changed.
void MoveByAge(head3& h, int steps) {
    if (steps == 0) return;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        vertex& x = h.vertices[v];
        x.position += x.age80 * double(steps) / 6.0;
    }
    h.Changed();
}

// Works like MoveByAge, but over each vertex's age30 offset.
void MoveByWeight(head3& h, int steps) {
    if (steps == 0) return;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        vertex& x = h.vertices[v];
        x.position += x.age30 * double(steps) / 6.0;
    }
    h.Changed();
}

void GeometryMoved(head3& h) {
    // Called after vertices move: the head is made current, its bounds and feature points are
    // recomputed, and its octree is told of the move.
    h.set_actual();
    h.SetMinMax(false);
    h.UpdateFeaturePoints();
    h.OctreeMoved();
}

namespace {
void runSteps(head3& h, const RegionRunner& regions, std::span<const RegionStep> steps, int delta) {
    // A page's runner, such as the hidden engine window, takes precedence; without one the steps
    // run on the head directly.
    if (regions)
        regions(steps, delta);
    else
        RunRegionSteps(h, steps, delta);
}
}  // namespace

// ---- model page ----

void ModelPageCore::remember(const head3& h) {
    // The const texture() is used so that reading never gives the start snapshot its own copy of
    // shared texels.
    const TextureImage* start = std::as_const(start_).texture();
    // Records how the head's texture relates to the start copy, for keepPaint: no texture, the
    // start texels themselves (same change count and texels, so nothing is copied), or a kept
    // copy.
    produced_.clear();
    if (!h.texture) {
        producedKind_ = Produced::kNone;
    } else if (start && start->changeCount() == h.texture->changeCount() && start->rgb == h.texture->rgb) {
        producedKind_ = Produced::kStart;
    } else {
        producedKind_ = Produced::kCopy;
        produced_ = h.texture->rgb;
    }
}

void ModelPageCore::rememberRebuilt(const head3& h) {
    // After a rebuild only the change count and the positions are kept, because the texels can be
    // produced again from the start copy.
    produced_.clear();
    producedKind_ = Produced::kRebuilt;
    producedCount_ = h.texture->changeCount();
    std::copy(applied_, applied_ + kSliderCount, producedApplied_);
}

bool ModelPageCore::produce(TextureImage& t, const int applied[kSliderCount], const CWinBmp& ageMap,
                            TextureReduction* reduction) const {
    // Returns false without a start texture. The age position becomes an emboss amount relative to
    // the age the start texture carries.
    const TextureImage* start = start_.texture();
    if (!start) return false;
    const int emboss = AgeToEmboss(applied[kAge], start_.carried.textureAge);
    // Uncoloured, the start copy is aged straight into t.
    if (!ethnicity_ || (applied[kAsian] <= kModelMiddle && applied[kAfrican] <= kModelMiddle)) {
        // The start copy's sums are taken once for each picture it holds.
        if (startSumsCount_ != start->changeCount()) startSums_ = {};
        const bool made = ModTexture(*start, t, ageMap, emboss, reduction, &startSums_);
        // Storing 0 when the sums stayed unknown makes the next call clear them and take them
        // again.
        startSumsCount_ = startSums_.known ? start->changeCount() : 0;
        return made;
    }
    // With an ethnic position above the middle, the start copy is copied into t, ModColor applies
    // the two positions around the face mean, and t is then aged in place.
    t = *start;  // in the block t has, when it is large enough
    ModColor(t, applied[kAsian], applied[kAfrican], mean_);
    return ModTexture(t, ageMap, emboss, reduction);
}

void ModelPageCore::produceForHead(head3& h, const int applied[kSliderCount], const CWinBmp& ageMap) const {
    const TextureImage* start = start_.texture();
    // Does nothing when there is no start texture or no head texture.
    if (!start || !h.texture) return;
    // The upload then sends the reduction as it is, without reading the
    // texture again; otherwise the head's reduction stays as it was.
    TextureReduction reduction(start->width, start->height, std::move(h.reducedTexture));
    // On success the reduction is finished from the new texture; otherwise the buffer moved out of
    // the head is given back to it.
    if (produce(*h.texture, applied, ageMap, &reduction))
        h.reducedTexture = reduction.Finish(h.texture.get());
    else
        h.reducedTexture = reduction.Release();
}

bool ModelPageCore::keepPaint(const head3& h, const CWinBmp& ageMap) {
    // Detects paint made since the page last produced the head's texture by comparing against what
    // it produced. Painted texels are then passed to KeepPaintedTexels with the start copy.
    // Returns false when nothing differs.
    const TextureImage* start = std::as_const(start_).texture();
    if (!h.texture || !start) return false;
    const TextureImage& now = *h.texture;
    // What the page left, when the texture differs from it.
    TextureImage left;
    switch (producedKind_) {
        case Produced::kNone: return false;
        case Produced::kCopy:
            if (now.rgb == produced_) return false;
            // The copy is moved out because remember or rememberRebuilt sets it anew after the
            // rebuild that follows.
            left.rgb = std::move(produced_);  // remembered anew after every rebuild
            break;
        case Produced::kStart:
            if (now.rgb == start->rgb) return false;
            left.rgb = start->rgb;  // as it is before the paint goes in
            break;
        case Produced::kRebuilt:
            // The morphs, the brush and mirroring move the count with the
            // texels: the same count, nothing painted.
            if (now.changeCount() == producedCount_) return false;
            // No texels were kept for a rebuild, so they are produced again from that rebuild's
            // positions.
            produce(left, producedApplied_, ageMap);
            break;
    }
    // The undo texture is produced before the start copy takes the paint, so it is made from the
    // start as it was before the paint.
    keepUndoTexture(ageMap);
    return KeepPaintedTexels(now, left.rgb, *start_.texture());
}

void ModelPageCore::keepUndoTexture(const CWinBmp& ageMap) {
    // An undo point on a rebuilt texture stores no texels. Here they are produced once from the
    // undo positions and handed to the undo snapshot.
    if (!undoRebuilt_) return;
    TextureImage t;
    produce(t, undoApplied_, ageMap);
    undo_.SetTexture(std::move(t));
    undoRebuilt_ = false;
}

void ModelPageCore::Open(head3& h, ModelPageDocument doc, int positions[kSliderCount],
                         std::span<const unsigned char> picture) {
    h.set_actual();
    keepUndoTexture(doc.ageMap);
    // A texture carrying an age starts from its bare copy when the document
    // has one: a younger age is then reached without the wrinkles. The
    // start copy then takes the bare texels alone (the head's are not
    // copied first).
    const auto& bare = doc.carried.bareTexture;
    // Bare texels are used only when the texture carries an age and the bare texels match the
    // head's texel count.
    const bool fromBare =
        doc.carried.textureAge != 0 && h.texture && bare && bare->size() == h.texture->rgb.size();
    // The start snapshot leaves out the head's texture when starting from bare texels, which then
    // become its only texture.
    start_.Store(h, nullptr, !fromBare);
    start_.carried = doc.carried;
    TextureImage* startTexture = nullptr;
    if (fromBare) {
        TextureImage t;
        t.width = h.texture->width;
        t.height = h.texture->height;
        t.rgb = *bare;
        start_.SetTexture(std::move(t));
        startTexture = start_.texture();
        start_.carried.textureAge = 0;
    } else {
        startTexture = start_.texture();
        // Without a bare start, the document's bare texture is dropped.
        doc.carried.bareTexture.reset();
        start_.carried.bareTexture.reset();
    }
    int emboss = AgeToEmboss(doc.age, doc.carried.textureAge);
    const bool anew = fromBare && doc.age != doc.carried.textureAge;
    // Starting anew from bare texels, the whole document age is applied instead of AgeToEmboss's
    // result. For example, age 5 over a carried 3 gives emboss 5.
    if (anew) emboss = doc.age;
    waiting_.reset();
    // What the map takes from the head is read now; its long part waits
    // unless the opening ages the texture with it.
    AgeMapPlan plan;
    // The map is built at once only when the texture is aged now, that is, with a texture and a
    // non-zero emboss. Otherwise the plan waits for MakeAgeMap or its slices.
    if (PlanAgeMap(h, doc.group, picture, plan)) {
        if (h.texture && emboss != 0)
            morph::MakeAgeMap(plan, doc.ageMap);
        else
            waiting_ = std::move(plan);
    }
    // The face-centre mean (black without a texture) is kept for the colour morphs in produce.
    mean_ = h.texture ? FaceCentreMean(*h.texture) : Colour{0, 0, 0};
    positions[kAge] = doc.age;
    positions[kWeight] = doc.weight;
    positions[kAsian] = positions[kAfrican] = kModelMiddle;
    // Only what the head does not carry yet: a head reopened, or refined
    // with its geometry kept, is not aged twice.
    const bool moves = doc.age != doc.carried.geometryAge || doc.weight != doc.carried.geometryWeight;
    // Only the difference from what the geometry carries is moved. For example, age 7 over a
    // carried 5 moves 2 steps, and equal values move nothing.
    MoveByAge(h, doc.age - doc.carried.geometryAge);
    MoveByWeight(h, doc.weight - doc.carried.geometryWeight);
    doc.carried.geometryAge = doc.age;
    doc.carried.geometryWeight = doc.weight;
    std::copy(positions, positions + kSliderCount, applied_);
    if (h.texture) {
        // From bare texels, the head's texture is first replaced by the start copy so the aging
        // starts from the bare picture.
        if (anew) *h.texture = *startTexture;
        ModTexture(*h.texture, doc.ageMap, emboss);
        doc.carried.textureAge = doc.age;
    }
    shareBare(doc, false);
    // Records the opened texture as the page's latest product, so keepPaint can tell later paint
    // apart.
    remember(h);
    if (moves) {
        GeometryMoved(h);
    } else {
        // No vertex moved: the box and the points on the surface as
        // GeometryMoved leaves them, but the head's builds (octree, normals,
        // lists) stay its own, unhashed.
        h.set_actual();
        h.SetMinMax(false);
        h.UpdateFeaturePoints();
    }
}

void ModelPageCore::shareBare(ModelPageDocument& doc, bool startChanged) {
    const TextureImage* start = std::as_const(start_).texture();
    // Acts only when the document's texture carries an age and the start copy carries none, that
    // is, when the start holds the bare texels. The document then shares them, renewed when the
    // start changed or the sizes differ.
    if (doc.carried.textureAge == 0 || start_.carried.textureAge != 0 || !start) return;
    const auto& bare = doc.carried.bareTexture;
    // The start copy's texels themselves: no second copy of the picture.
    if (startChanged || !bare || bare->size() != start->rgb.size()) doc.carried.bareTexture = start_.SharedTexels();
}

void ModelPageCore::MakeAgeMap(CWinBmp& ageMap) {
    // Finishes the whole waiting map, continuing any slices already done, and ends the wait. Does
    // nothing when no map is waiting.
    if (!waiting_) return;
    if (!work_) work_ = std::make_unique<AgeMapWork>(*waiting_);
    work_->Finish(ageMap);
    work_.reset();
    waiting_.reset();
}

void ModelPageCore::DropAgeMap() {
    work_.reset();
    waiting_.reset();
}

bool ModelPageCore::MakeAgeMapSlice(CWinBmp& ageMap) {
    if (!waiting_) return false;
    if (!work_) work_ = std::make_unique<AgeMapWork>(*waiting_);
    // A slice covers about 65536 pixels and never fewer than 8 rows. For example, width 2048 gives
    // 32 rows, and width 16384 gives 8.
    const int rows = std::max(8, (1 << 16) / std::max(waiting_->width, 1));
    // Returns true while rows remain; the last slice completes the map through MakeAgeMap.
    if (!work_->Step(rows)) return true;
    MakeAgeMap(ageMap);
    return false;
}

void ModelPageCore::rebuildTexture(head3& h, ModelPageDocument& doc) {
    // A waiting map is finished first, because producing the texture reads it.
    MakeAgeMap(doc.ageMap);
    if (!h.texture || !std::as_const(start_).texture()) return;
    // The start copy is changed (and made the page's own) only when painted.
    const bool painted = keepPaint(h, doc.ageMap);
    produceForHead(h, applied_, doc.ageMap);
    // The document's texture now carries the applied age.
    doc.carried.textureAge = applied_[kAge];
    shareBare(doc, painted);
    rememberRebuilt(h);
}

void ModelPageCore::UndoPoint(head3& h, const ModelPageDocument& doc) {
    // A texture as the page rebuilt it is made again at Undo.
    undoRebuilt_ = producedKind_ == Produced::kRebuilt && h.texture && h.texture->changeCount() == producedCount_;
    if (undoRebuilt_) std::copy(producedApplied_, producedApplied_ + kSliderCount, undoApplied_);
    undo_.Store(h, &start_, !undoRebuilt_);
    std::copy(applied_, applied_ + kSliderCount, undo_.sliders);
    undo_.carried = doc.carried;
}

SliderDecision ModelPageCore::Scroll(head3& h, ModelPageDocument doc, int code, int positions[kSliderCount],
                                     bool anyCode, const RegionRunner& regions) {
    // Only the first sliderCount sliders are decided and copied; with two sliders, the ethnic
    // positions are left alone.
    const int n = sliderCount();
    SliderDecision d = DecideSlider(code, positions, applied_, n, anyCode);
    if (d.action == SliderAction::kPutBack) std::copy(applied_, applied_ + n, positions);
    if (d.action != SliderAction::kApply) return d;
    h.set_actual();
    // The undo point is taken before the new positions are applied, so it holds the previous
    // state.
    UndoPoint(h, doc);
    std::copy(positions, positions + n, applied_);
    switch (d.slider) {
        case kAge:
            MoveByAge(h, d.delta);
            // Geometry sliders also record what the head now carries, so a later Open does not
            // move it again.
            doc.age = applied_[kAge];
            doc.carried.geometryAge = applied_[kAge];
            break;
        case kWeight:
            MoveByWeight(h, d.delta);
            doc.weight = applied_[kWeight];
            doc.carried.geometryWeight = applied_[kWeight];
            break;
        case kAsian: runSteps(h, regions, kAsianSteps, d.delta); break;
        case kAfrican: runSteps(h, regions, kAfricanSteps, d.delta); break;
    }
    // The texture follows every slider, the region sliders included.
    rebuildTexture(h, doc);
    if (d.slider == kAge || d.slider == kWeight)
        GeometryMoved(h);
    else
        RefreshAfterRegions(h);
    return d;
}

bool ModelPageCore::Undo(head3& h, ModelPageDocument doc, int positions[kSliderCount]) {
    // Returns false, changing nothing, before any undo point exists.
    if (!undo_.Load(h)) return false;
    std::copy(undo_.sliders, undo_.sliders + kSliderCount, applied_);
    std::copy(applied_, applied_ + kSliderCount, positions);
    doc.age = applied_[kAge];
    doc.weight = applied_[kWeight];
    doc.carried = undo_.carried;
    // A rebuilt texture was not stored, so it is produced again from the undo positions and marked
    // as the latest rebuild.
    if (undoRebuilt_ && std::as_const(start_).texture()) {
        if (!h.texture) h.texture = std::make_unique<TextureImage>();
        produceForHead(h, undoApplied_, doc.ageMap);
        producedKind_ = Produced::kRebuilt;
        producedCount_ = h.texture->changeCount();
        std::copy(undoApplied_, undoApplied_ + kSliderCount, producedApplied_);
        GeometryMoved(h);
        return true;
    }
    remember(h);
    GeometryMoved(h);
    return true;
}

void ModelPageCore::LoadStart(head3& h, ModelPageDocument doc) {
    // Restores the start head and its carried state; the positions and applied_ are left as they
    // are.
    start_.Load(h);
    doc.carried = start_.carried;
    remember(h);
    GeometryMoved(h);
}

void ModelPageCore::Revert(head3& h, ModelPageDocument doc, int positions[kSliderCount]) {
    // Any waiting map is finished and paint is kept before the start snapshot overwrites the head.
    MakeAgeMap(doc.ageMap);
    // Paint since the last rebuild stays, as at a slider change.
    const bool painted = keepPaint(h, doc.ageMap);
    start_.Load(h);
    doc.carried = start_.carried;
    // The start carries its opening age and weight, so moving by the difference to the middle
    // centres the geometry. For example, a start two steps above the middle moves back by two.
    MoveByAge(h, kModelMiddle - doc.carried.geometryAge);
    MoveByWeight(h, kModelMiddle - doc.carried.geometryWeight);
    doc.carried.geometryAge = doc.carried.geometryWeight = kModelMiddle;
    doc.age = doc.weight = kModelMiddle;
    for (int k = 0; k < kSliderCount; ++k) applied_[k] = positions[k] = kModelMiddle;
    if (h.texture) {
        // The texture is aged from the start copy's carried age to the middle.
        ModTexture(*h.texture, doc.ageMap, AgeToEmboss(kModelMiddle, start_.carried.textureAge));
        doc.carried.textureAge = kModelMiddle;
    }
    shareBare(doc, painted);
    remember(h);
    GeometryMoved(h);
}

// ---- age page ----

void AgePageCore::Open(head3& h, CWinBmp& ageMap, int positions[kSliderCount], std::span<const unsigned char> picture) {
    h.set_actual();
    // Every vertex goes back to its load position before the start snapshot is taken.
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
        h.vertices[v].position = h.vertices[v].loadPosition;
    h.Changed();
    GeometryMoved(h);
    start_.Store(h);
    // An 8×8 map is made first. BuildAgePageMap runs only with a texture, and built_ records
    // whether it succeeded.
    ageMap.Create(8, 8, 32, false);
    AgePageTargets(h, target_);
    built_ = h.texture && BuildAgePageMap(ageMap, h.texture->width, h.texture->height, target_, picture);
    if (h.texture) {
        // The colour mean is taken over the bounding box of the three target points.
        double x0 = target_[0].x, x1 = x0, y0 = target_[0].y, y1 = y0;
        for (int k = 1; k < 3; ++k) {
            x0 = std::min(x0, target_[k].x);
            x1 = std::max(x1, target_[k].x);
            y0 = std::min(y0, target_[k].y);
            y1 = std::max(y1, target_[k].y);
        }
        mean_ = MeanColour(*h.texture, int(x0), int(y0), int(x1), int(y1));
    }
    for (int k = 0; k < kSliderCount; ++k) applied_[k] = positions[k] = kAgePageStart;
}

SliderDecision AgePageCore::Scroll(head3& h, int code, int positions[kSliderCount], bool anyCode,
                                   const RegionRunner& regions) {
    SliderDecision d = DecideSlider(code, positions, applied_, kSliderCount, anyCode);
    if (d.action == SliderAction::kPutBack) std::copy(applied_, applied_ + kSliderCount, positions);
    if (d.action != SliderAction::kApply) return d;
    h.set_actual();
    // The undo point holds the head and the positions from before this change.
    undo_.Store(h);
    std::copy(applied_, applied_ + kSliderCount, undo_.sliders);
    switch (d.slider) {
        case kAge: runSteps(h, regions, kAgePageAgeSteps, d.delta); break;
        case kWeight: runSteps(h, regions, kAgePageWeightSteps, d.delta); break;
        case kAsian:
            runSteps(h, regions, kAsianSteps, d.delta);
            // The colour steps from the applied position to the new one, around the mean colour
            // taken at Open.
            if (h.texture) ModColorStep(*h.texture, applied_[kAsian], positions[kAsian], kAsianColour, mean_);
            break;
        case kAfrican:
            runSteps(h, regions, kAfricanSteps, d.delta);
            if (h.texture) ModColorStep(*h.texture, applied_[kAfrican], positions[kAfrican], kAfricanColour, mean_);
            break;
    }
    RefreshAfterRegions(h);
    // Positions become applied only after the morph, because the colour steps need both the old
    // and the new value.
    std::copy(positions, positions + kSliderCount, applied_);
    return d;
}

bool AgePageCore::Undo(head3& h, int positions[kSliderCount]) {
    if (!undo_.Load(h)) return false;
    std::copy(undo_.sliders, undo_.sliders + kSliderCount, applied_);
    std::copy(applied_, applied_ + kSliderCount, positions);
    GeometryMoved(h);
    return true;
}

void AgePageCore::Revert(head3& h, int positions[kSliderCount]) {
    // Loads the start head and returns every slider to kAgePageStart.
    LoadStart(h);
    for (int k = 0; k < kSliderCount; ++k) applied_[k] = positions[k] = kAgePageStart;
}

void AgePageCore::LoadStart(head3& h) {
    start_.Load(h);
    GeometryMoved(h);
}

}  // namespace morph
