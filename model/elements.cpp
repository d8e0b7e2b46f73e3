/*
 * Computes the geometry of the head model's elements: where fixed and rubber points lie, triangle
 * areas, centroids, normals and colours, and edit point positions from barycentric weights. A
 * transformation enters at a region and runs down through its areas and triangles to each corner
 * vertex, whose trafonum stamp lets apply skip a vertex already moved. Edit points on followed
 * triangles are then recomputed from the moved corners, each once per pass through passMark.
 * Colours go from triangle to area to the area's first region and the current head's colours.
 * Weight points build bottom-up: area::set_weights must run before region::set_weights, which
 * reads the stored area results.
 */
#include "model/elements.h"

#include "seams/app.h"
#include "model/head.h"
#include "model/topology.h"

#include <cmath>

const int global_no_index = -1;

// ---- points ----

void simplepoint::traf(Strafo3& t) {
    // headChanged runs only when apply returns true, so a vertex reached again through another
    // triangle in the same transformation does not signal twice.
    if (t.apply(position, trafonum)) headChanged();
}

const vector3<double>& generalpoint3::point() const {
    // A function-local static outlives the call, so the returned reference stays valid for a point
    // bound to neither a vertex nor an edit point.
    static const vector3<double> zero;
    // The vertex link wins when both are set; head3::referencesHold refuses files that set both.
    if (vtx != -1) return vtx.data().position;
    if (extra != -1) return extra.data().position;
    return zero;
}

vector3<double> generalpoint3::roughNormal() const {
    if (vtx != -1) return normalvector(vtx);
    if (extra != -1) {
        Index<triangle> t = extra.data().tri;
        // A rubber point takes the flat normal of its edit point's triangle, not the
        // angle-weighted vertex normal; an edit point off any triangle yields the zero vector.
        if (t != -1) return t.data()._normalvector();
    }
    return {};
}

void generalpoint3::set_extrapoint(Index<triangle> t, const vector3<double>& bary, pointConversionMode mode) {
    ::set_extrapoint(&extra, t, bary, mode);
    // Clearing vtx only after the edit point is placed leaves the point rubber and never bound to
    // both.
    vtx = -1;
}

void generalpoint3::makeExtra() {
    if (isFixed()) _makeExtra();
}

void generalpoint3::_makeExtra() {
    Index<vertex> v = vtx;
    // A vertex with no triangle has no face to hold an edit point, so the point stays fixed.
    if (v == -1 || v.data().triangles.count() == 0) return;
    const commonlistindex<triangle>& ts = v.data().triangles;
    const Index<triangle> t = ts[ts.first()];
    const triangle& tr = t.data();
    // The unit barycentric weights of v's corner: v as corner b gives (0, 1, 0).
    const vector3<double> corner(tr.a == v ? 1 : 0, tr.b == v ? 1 : 0, tr.c == v ? 1 : 0);
    // A sum other than 1 means v is not a corner of this triangle or fills two of its corners, so
    // there is no single corner weight.
    if (corner.x + corner.y + corner.z != 1) return;
    // Which element this point is, found by its address: the vertex's
    // feature point or one of its line points. Only that link moves; the
    // vertex's other points stay fixed where they are.
    Index<featurepoint3> asFeature = -1;
    Index<linepoint3> asLine = -1;
    Index<featurepoint3> fp = v.data().featurepoint;
    // static_cast shifts to the generalpoint3 base, which follows named_instance inside
    // featurepoint3, so the address comparison matches this exact object.
    if (fp != -1 && static_cast<generalpoint3*>(&fp.data()) == this) asFeature = fp;
    commonlistindex<linepoint3>& lps = v.data().linepoints;
    for (int n = lps.first(); n != -1 && asLine == -1; n = lps.nextOf(n)) {
        Index<linepoint3> lp = lps[n];
        if (static_cast<generalpoint3*>(&lp.data()) == this) asLine = lp;
    }
    Index<extrapoint> e = -1;
    ::set_extrapoint(&e, t, corner, roughConversion);
    // When no edit point could be made, the point and all its links stay as they were; links move
    // only once e exists.
    if (e == -1) return;
    if (asFeature != -1) {
        v.data().featurepoint = -1;
        e.data().featurepoint = asFeature;
    }
    if (asLine != -1) {
        v.data().linepoints.remove_data(asLine);
        e.data().linepoint = asLine;
    }
    extra = e;
    vtx = -1;
}

// extra is written before vtx, and operator>> reads them in that same order.
fileTB& operator<<(fileTB& f, const generalpoint3& g) { return f << g.extra << g.vtx; }
fileTB& operator>>(fileTB& f, generalpoint3& g) { return f >> g.extra >> g.vtx; }

// ---- triangle ----

double triangle::weight() const {
    const vector3<double>& u = a.data().position;
    return ((b.data().position - u) % (c.data().position - u)).length();
}

vector3<double> triangle::weightpoint() const {
    return (a.data().position + b.data().position + c.data().position) / 3.0;
}

vector3<double> triangle::_normalvector() const {
    const vector3<double>& u = a.data().position;
    return ((b.data().position - u) % (c.data().position - u)).normalized();
}

Index<region> triangle::getRegion() const {
    if (areaOf == -1) return -1;
    const area& ar = areaOf.data();
    Index<Index<region>> first = ar.regions.first();
    // Only the area's first region counts; further regions of the same area never colour the
    // triangle.
    return first == -1 ? Index<region>(-1) : ar.regions[first];
}

vector3<double> triangle::getColor() const {
    Index<region> r = getRegion();
    if (r == -1) return default_default_featurecolor();
    Index<featurecolor> col = r.data().colour;
    // Colours are looked up in the current head's colour chain.
    if (col == -1 || !actual_head3) return default_default_featurecolor();
    return actual_head3->colors[col];
}

void triangle::traf(Strafo3& t) {
    // Corners that are -1 are skipped; a corner shared with a triangle already visited keeps its
    // position because its stamp already holds this transformation.
    for (int k = 0; k < 3; ++k)
        if (corner(k) != -1) corner(k).data().traf(t);
    // Edit points follow the surface of the face's group (every group in
    // the picture-editor mode), once per pass.
    svc::FaceDocument* doc = svc::document();
    bool follow = svc::app().state().pictureEditor || (doc && group == doc->tables().headGroup);
    if (!follow) return;
    // Runs after the corners moved, so each conversion reads the new corner positions.
    for (int k = extrapoints.first(); k != -1; k = extrapoints.nextOf(k)) {
        Index<extrapoint> ei = extrapoints[k];
        if (ei == -1) continue;
        extrapoint& e = ei.data();
        // An edit point reached again in the same pass, through another triangle, area or region,
        // keeps the position already recomputed; one without a triangle is left alone.
        if (e.tri == -1 || e.passMark == t.serial) continue;
        e.conversion();
        e.passMark = t.serial;
    }
}

// ---- vertex ----

vector3<double> vertex::color() const {
    vector3<double> sum;
    int n = 0;
    // ++n sits in the loop step, so n counts every triangle and the colour sum is divided by that
    // count.
    for (int k = triangles.first(); k != -1; k = triangles.nextOf(k), ++n) sum += triangles[k].data().getColor();
    return n ? sum / static_cast<double>(n) : sum;
}

// ---- area ----

Index<featurecolor> area::getColor() const {
    Index<Index<region>> first = regions.first();
    if (first == -1) return -1;
    return regions[first].data().colour;
}

void area::traf(Strafo3& t) {
    for (int k = triangles.first(); k != -1; k = triangles.nextOf(k)) triangles[k].data().traf(t);
}

void region::traf(Strafo3& t) {
    // Areas shared by several regions are reached once per region; the vertex stamps and passMark
    // keep them from moving twice.
    for (int k = areas.first(); k != -1; k = areas.nextOf(k)) areas[k].data().traf(t);
}

const featurecolor& default_default_featurecolor() {
    // Built once on first call, with the same values as featurecolor's default constructor.
    static const featurecolor c(0.34, 0.26, 0.25);
    return c;
}

int triangle::metszes(vector3<double> p, vector3<double> d, vector3<double>* hit, double* t,
                      vector3<double>* bary) const {
    return fnd::baricoord(a.data().position, b.data().position, c.data().position, p, d, hit, t, bary);
}

// ---- edit points ----

void extrapoint::set(Index<triangle> t, const vector3<double>& l, pointConversionMode m) {
    tri = t;
    local = l;
    mode = m;
    // The position is recomputed at once, so it matches the new triangle, weights and mode on
    // return.
    conversion();
}

vector3<double> extrapoint::cleanedWeights(vector3<double> local) {
    // The negated test also sends a NaN sum to the corner-a weights.
    const double sum = local.x + local.y + local.z;
    if (!(sum >= 1e-10)) return {1, 0, 0};
    local /= sum;
    double* w[3] = {&local.x, &local.y, &local.z};
    for (double* wk : w) {
        double old = *wk;
        // Zeroing a weight w leaves the others summing to 1 - w, so dividing by 1 - w restores the
        // sum 1: (0.05, 0.45, 0.5) becomes (0, 0.4737, 0.5263), and (-0.2, 0.6, 0.6) becomes (0,
        // 0.5, 0.5). Each later weight is tested after the earlier rescale.
        if (old < bariCoordMinValue && 1.0 - old > 0.0) {
            *wk = 0.0;
            local /= (1.0 - old);
        }
    }
    return local;
}

void extrapoint::conversion() {
    double sum = local.x + local.y + local.z;
    // Without a triangle, or with weights summing near zero, the edit point falls back to weights
    // (1, 0, 0) at the origin.
    if (tri == -1 || sum < 1e-10) {
        local = {1, 0, 0};
        position = {};
        return;
    }
    // A forced mode overwrites the stored one, so the edit point keeps it after the force is
    // lifted.
    if (ForcedConversionMode != 0) mode = ForcedConversionMode;
    if (mode == 0) mode = roughConversion;
    // The cleaned weights replace the stored ones, so weights dropped here are gone for later
    // conversions.
    local = cleanedWeights(local);
    position = mode == sophisticatedConversion ? sophisticatedPoint() : roughPoint();
}

vector3<double> extrapoint::roughPoint() const {
    const triangle& t = tri.data();
    return local.x * t.a.data().position + local.y * t.b.data().position + local.z * t.c.data().position;
}

namespace {

// The corner across the edge p-q from this triangle: in a triangle of p
// other than self that holds q, the corner that is neither p, q nor w.
Index<vertex> opposite(Index<vertex> p, Index<vertex> q, Index<vertex> w, Index<triangle> self) {
    // Only p's fan is searched; the first triangle other than self that also holds q decides, so
    // on an edge shared by more than two triangles the rest are ignored. A border edge gives -1.
    const commonlistindex<triangle>& fan = p.data().triangles;
    for (int k = fan.first(); k != -1; k = fan.nextOf(k)) {
        Index<triangle> ti = fan[k];
        if (ti == self || ti == -1) continue;
        const triangle& t = ti.data();
        if (t.a != q && t.b != q && t.c != q) continue;
        for (int c = 0; c < 3; ++c) {
            Index<vertex> o = t.corner(c);
            // Skipping w too keeps a second triangle with self's three corners from answering with
            // self's own corner.
            if (o != p && o != q && o != w) return o;
        }
    }
    return -1;
}

}  // namespace

vector3<double> extrapoint::sophisticatedPoint() const {
    const triangle& t = tri.data();
    const vector3<double>& U = t.a.data().position;
    const vector3<double>& V = t.b.data().position;
    const vector3<double>& W = t.c.data().position;
    double u = local.x, v = local.y, w = local.z;
    const double one = 0.9999999999;
    // A weight all but 1 gives that corner exactly, with no neighbour needed.
    if (u > one) return U;
    if (v > one) return V;
    if (w > one) return W;
    Index<vertex> oUV = opposite(t.a, t.b, t.c, tri);
    Index<vertex> oUW = opposite(t.a, t.c, t.b, tri);
    Index<vertex> oVW = opposite(t.b, t.c, t.a, tri);
    vector3<double> P = u * U + v * V + w * W;
    // A border edge, or two edges sharing one opposite corner, falls back to the flat point P.
    if (oUV == -1 || oUW == -1 || oVW == -1 || oUV == oUW || oUV == oVW || oUW == oVW) return P;
    // A pair of weights summing to zero puts P on an edge, where the edge points below would
    // divide by zero.
    if (v + w <= 0.0 || u + w <= 0.0 || u + v <= 0.0) return P;
    const vector3<double>& OUV = oUV.data().position;
    const vector3<double>& OUW = oUW.data().position;
    const vector3<double>& OVW = oVW.data().position;
    // EU is where the line from corner U through P meets edge V-W, since P = u U + (1 - u) EU; EV
    // and EW likewise.
    vector3<double> EU = (v * V + w * W) / (v + w);
    vector3<double> EV = (u * U + w * W) / (u + w);
    vector3<double> EW = (u * U + v * V) / (u + v);
    double dU = (P - EU).length(), dV = (P - EV).length(), dW = (P - EW).length();
    double DUV = (OUV - EW).length(), DVW = (OVW - EU).length(), DUW = (OUW - EV).length();
    if (DUV < 1e-12 || DVW < 1e-12 || DUW < 1e-12) return P;  // a neighbour folded onto the edge
    // Each Q starts at an edge point and steps on past it, away from a neighbour's opposite
    // corner, by a length scaled from P's distance to that edge point; the result is the mean of
    // the three.
    vector3<double> QW = ((dW + DUW) * EW - dW * OUV) / DUW;
    vector3<double> QV = ((dV + DVW) * EV - dV * OUW) / DVW;
    vector3<double> QU = ((dU + DUV) * EU - dU * OVW) / DUV;
    return (QU + QV + QW) / 3.0;
}

// ---- normals and weight points ----

vector3<double> normalvector(Index<vertex> vi) {
    const vertex& v = vi.data();
    vector3<double> sum;
    for (int k = v.triangles.first(); k != -1; k = v.triangles.nextOf(k)) {
        Index<triangle> ti = v.triangles[k];
        if (ti == -1) continue;
        const triangle& t = ti.data();
        // c is vi's place among the corners; a listed triangle that does not hold vi as a corner
        // adds nothing.
        int c = t.a == vi ? 0 : t.b == vi ? 1 : t.c == vi ? 2 : -1;
        if (c < 0) continue;
        // Passing the other corners in turn (c + 1, then c + 2) keeps each cross product's sign
        // tied to the face's winding.
        sum += cornerShare(v.position, t.corner((c + 1) % 3).data().position, t.corner((c + 2) % 3).data().position);
    }
    return sum.normalized();
}

void featureline3::set_weights() {
    // Results stay until weightsComputed is cleared elsewhere; nothing in this method clears it.
    if (weightsComputed) return;
    vector3<double> sum;
    double total = 0.0;
    for (int k = first(); k != -1; k = nextOf(k)) {
        linepoint3& lp = (*this)[k];
        const vector3<double>& p = lp.point();
        double w = 0.0;
        // An inner point weighs its two neighbouring segments, an end point only one: points at x
        // = 0, 1 and 3 weigh 1, 3 and 2, and the centre is (0·1 + 1·3 + 3·2) / 6 = 1.5.
        if (prevOf(k) != -1) w += (p - (*this)[prevOf(k)].point()).length();
        if (nextOf(k) != -1) w += (p - (*this)[nextOf(k)].point()).length();
        lp.weight1 = w;
        sum += w * p;
        total += w;
    }
    // A single point, or points all in one place, give total 0 and the origin.
    weightPoint = total < 1e-10 ? vector3<double>() : sum / total;
    weightsComputed = 1;
}

vector3<double> featureline3::get_weightpoint() {
    if (!weightsComputed) set_weights();
    return weightPoint;
}

void area::set_weights() {
    vector3<double> sum;
    weight = 0.0;
    for (int k = triangles.first(); k != -1; k = triangles.nextOf(k)) {
        const triangle& t = triangles[k].data();
        // Weights are twice the triangle areas, so the centre is the area-weighted mean of the
        // centroids; the factor 2 cancels.
        double w = t.weight();
        weight += w;
        sum += w * t.weightpoint();
    }
    weightPoint = weight < 1e-10 ? vector3<double>() : sum / weight;
}

void region::set_weights() {
    vector3<double> sum;
    weight = 0.0;
    for (int k = areas.first(); k != -1; k = areas.nextOf(k)) {
        const area& a = areas[k].data();
        // Reads the stored results of area::set_weights, so every area must be set first.
        weight += a.weight;
        sum += a.weight * a.weightPoint;
    }
    weightPoint = weight < 1e-10 ? vector3<double>() : sum / weight;
    // The border line caches its weights, so a line already computed keeps its old result here.
    if (borderLine != -1) borderLine.data().set_weights();
}
