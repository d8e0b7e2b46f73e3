// Assembling a head after its lists were read: the back links the file does
// not store, the regions, lines and points of the feature tables with their
// mirror links, the order of region lists, weights, box and octree.

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/build_watch.h"
#include "seams/app.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "model/model_io.h"
#include "model/octree.h"
#include "model/surface.h"
#include "model/topology.h"

namespace {

template <class L>
auto values(const L& l) {
    std::vector<std::remove_cvref_t<decltype(l[0])>> out;
    for (int n = l.first(); n != -1; n = l.nextOf(n)) out.push_back(l[n]);
    return out;
}

}  // namespace

// ---- permutation of the axes ----

void head3::permutate(int px, int py, int pz) {
    int code[3] = {px, py, pz};
    for (int& c : code)
        if (c < 0 || c > 7) c = 0;
    int shift[3] = {code[0] / 2 != 0 ? code[0] / 2 - 1 : 0, code[1] / 2 == 0 ? 0 : (code[1] / 2 + 1) % 3,
                    (code[2] / 2) % 3};
    // Where each old coordinate goes, and whether negated.
    int target[3];
    for (int a = 0; a < 3; ++a) target[a] = code[a] / 2 == 0 ? a : code[a] / 2 - 1;
    bool valid = (shift[0] + shift[1] + shift[2]) % 3 == 0;
    // A permutation that sends two coordinates to one axis would flatten
    // the head: refused.
    if (target[0] == target[1] || target[1] == target[2] || target[0] == target[2]) valid = false;
    if (!valid) return;
    int parity = code[0] + code[1] + code[2] + ((shift[0] == shift[1] && shift[1] == shift[2]) ? 0 : 1);
    bool turnOver = parity % 2 == 1;
    bool moved = false;
    for (int a = 0; a < 3; ++a)
        if (target[a] != a || code[a] % 2 == 1) moved = true;
    if (moved) {
        for (int v = vertices.first(); v != -1; v = vertices.nextOf(v)) {
            vector3<double>& p = vertices[v].position;
            double old[3] = {p.x, p.y, p.z}, out[3] = {0, 0, 0};
            for (int a = 0; a < 3; ++a) out[target[a]] = code[a] % 2 ? -old[a] : old[a];
            p = {out[0], out[1], out[2]};
        }
    }
    if (turnOver) {
        // The corner data and the edit points' weights follow their corners,
        // so texture and points stay where they were on the surface.
        for (int t = triangles.first(); t != -1; t = triangles.nextOf(t)) {
            triangle& tr = triangles[t];
            std::swap(tr.b, tr.c);
            std::swap(tr.texture[1], tr.texture[2]);
            std::swap(tr.further[1], tr.further[2]);
            std::swap(tr.txtRow[1], tr.txtRow[2]);
        }
        for (int e = extrapoints.first(); e != -1; e = extrapoints.nextOf(e))
            std::swap(extrapoints[e].local.y, extrapoints[e].local.z);
    }
    if (moved || turnOver)
        for (int e = extrapoints.first(); e != -1; e = extrapoints.nextOf(e)) extrapoints[e].conversion();
}

void permutate_number(head3& h, int permutation) {
    if (permutation == 0) return;
    int d[3] = {(permutation / 100) % 10, (permutation / 10) % 10, permutation % 10};
    for (int& x : d)
        if (x > 7) x = 0;
    h.permutate(d[0], d[1], d[2]);
}

// ---- colours, weights, box ----

void head3::pre_read() {
    colors.remove_all();
    CString code;
    double r = 0, g = 0, b = 0;
    for (int n = 0; GetFeatureColorInfo(n, &code, &r, &g, &b); ++n) {
        Index<featurecolor> c = colors.add_new(code);
        colors[c].x = r;
        colors[c].y = g;
        colors[c].z = b;
    }
}

namespace {

// The regions' weights and the head's, from the areas' weights.
void weightsFromAreas(head3& h) {
    for (int r = h.regions.first(); r != -1; r = h.regions.nextOf(r)) h.regions[r].set_weights();
    vector3<double> sum;
    double total = 0.0;
    for (int a = h.areas.first(); a != -1; a = h.areas.nextOf(a)) {
        sum += h.areas[a].weightPoint * h.areas[a].weight;
        total += h.areas[a].weight;
    }
    if (total < 1e-10) {
        h.weightPoint = {};
        h.weight = 0.0;
    } else {
        h.weightPoint = sum / total;
        h.weight = total;
    }
}

}  // namespace

void head3::set_weights() {
    for (int a = areas.first(); a != -1; a = areas.nextOf(a)) areas[a].set_weights();
    weightsFromAreas(*this);
}

int head3::SetMinMaxOctree(bool moveToCenter) {
    SetMinMax(moveToCenter);
    vector3<double> side = boxMax - boxMin;
    if (0.75 * std::min({side.x, side.y, side.z}) < 0.00001) return 0;
    if (noTopology) return 1;
    octreeStale_ = false;  // filled here
    return fillOctree();
}

// ---- defaults from the feature tables ----

void addRegions(const char* name) {
    head3* h = actual_head3;
    if (!h) return;
    CString code, mirror, colour;
    dynarray<CString> neighbours;
    for (int n = 0; GetRegionInfo(n, &code, &mirror, &colour, nullptr, &neighbours); ++n) {
        if (name && code.View() != std::string_view(name)) continue;
        Index<region> r = h->getRegion(code, false);
        if (r == -1) continue;
        h->regions[r].mirror = h->getRegion(mirror, false);
        h->regions[r].colour = h->colors.get(colour);
        Index<featureline3> line = h->regions[r].borderLine;
        if (line != -1)
            for (int k = 0; k < neighbours.size(); ++k) add_region_to_featureline(h->getRegion(neighbours[k], false), line);
    }
}

void addFeaturelines3(const char* name) {
    head3* h = actual_head3;
    if (!h) return;
    CString code, mirror, type;
    dynarray<CString> regions;
    for (int n = 0; GetFeatureLineInfo(n, &code, &mirror, &type, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       &regions);
         ++n) {
        // Lines of the 3D view and the automatic editable lines.
        if (type.GetLength() < 3 || (type[2] != '1' && type[2] != '3')) continue;
        if (name && code.View() != std::string_view(name)) continue;
        Index<featureline3> l = h->addFeatureline(code, false);
        Index<featureline3> m = h->getFeatureline(mirror, false);
        h->featurelines[l].mirror = m;
        if (m != -1) h->featurelines[m].mirror = l;
        for (int k = 0; k < regions.size(); ++k) add_region_to_featureline(h->getRegion(regions[k], false), l);
    }
}

void addFeaturepoints3(const char* name) {
    head3* h = actual_head3;
    if (!h) return;
    CString code, mirror;
    double weight = 0;
    int kind = 0;
    dynarray<CString> regions;
    // The first point of each name in chain order, as a search by name
    // finds it: each row of the table looks up two names.
    std::unordered_map<std::string, int> byName;
    for (int k = h->featurepoints.first(); k != -1; k = h->featurepoints.nextOf(k))
        byName.emplace(h->featurepoints[k].name(), k);
    auto find = [&](const CString& s) {
        auto it = byName.find(std::string(static_cast<const char*>(s)));
        return Index<featurepoint3>(it == byName.end() ? -1 : it->second);
    };
    // The mirror each row names, by the row's point (the first row of a name).
    std::unordered_map<std::string, std::string> rowMirror;
    for (int n = 0; GetFeaturePointInfo(n, &code, &mirror, nullptr, &kind); ++n)
        if (kind > 0) rowMirror.emplace(std::string(static_cast<const char*>(code)), std::string(static_cast<const char*>(mirror)));
    for (int n = 0;; ++n) {
        regions.resize(0);
        if (!GetFeaturePointInfo(n, &code, &mirror, &weight, &kind, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &regions))
            break;
        if (kind <= 0) continue;
        if (name && code.View() != std::string_view(name)) continue;
        // As addFeaturepoint: an empty name always adds a point.
        const bool unnamed = static_cast<const char*>(code)[0] == '\0';
        Index<featurepoint3> p = unnamed ? Index<featurepoint3>(-1) : find(code);
        if (p == -1) {
            p = unnamed ? h->featurepoints.add() : h->featurepoints.add_new(code);
            byName.emplace(h->featurepoints[p].name(), int(p));
        }
        h->featurepoints[p].weight = weight;
        // Links stay mutual: a row naming a point whose own row names
        // another (some rows of the table name a point of the middle line)
        // takes nothing from that point; a point whose mirror is on the
        // middle line lies there too and is its own mirror.
        Index<featurepoint3> m = find(mirror);
        auto named = rowMirror.find(std::string(static_cast<const char*>(mirror)));
        if (m != -1 && m != p && named != rowMirror.end() && named->second != static_cast<const char*>(code)) {
            h->featurepoints[p].mirror = named->second == named->first ? p : Index<featurepoint3>(-1);
        } else {
            h->featurepoints[p].mirror = m;
            if (m != -1) h->featurepoints[m].mirror = p;
        }
        for (int k = 0; k < regions.size(); ++k) add_region_to_featurepoint(h->getRegion(regions[k], false), p);
    }
}

void order_regions(commonchainindex<region>& regions) {
    if (regions.count() < 2) return;
    std::vector<int> v;
    for (int n = regions.first(); n != -1; n = regions.nextOf(n)) v.push_back(regions[n]);
    std::stable_sort(v.begin(), v.end(), [](int x, int y) {
        return Index<region>(x).data().areas.count() < Index<region>(y).data().areas.count();
    });
    int k = 0;
    for (int n = regions.first(); n != -1; n = regions.nextOf(n)) regions[n] = v[k++];
}

void connect_triangles_of_area(Index<area> a) {
    if (a == -1) return;
    commonchainindex<triangle>& l = a.data().triangles;
    for (int n = l.first(); n != -1;) {
        int next = l.nextOf(n);
        Index<triangle> t = l[n];
        triangle& tr = t.data();
        if (tr.areaOf != -1 && tr.areaOf != a && tr.areaNode != -1) {
            // A triangle belongs to one area: a second listing is dropped.
            l.remove_index(n);
        } else if (tr.areaOf == a && tr.areaNode != -1 && tr.areaNode != n) {
            l.remove_index(n);
        } else {
            tr.areaOf = a;
            tr.areaNode = n;
        }
        n = next;
    }
}

// ---- after reading ----

void head3::post2_read() {
    CString code;
    for (int n = 0; GetRegionInfo(n, &code); ++n) addRegion(code, false);
    addRegions(nullptr);
    addFeaturelines3(nullptr);
    addFeaturepoints3(nullptr);
}

void head3::prepost_read() {
    if (noTopology) return;
    Index<area> a = areas.add();
    Index<region> r = regions.add_new("whole_head");
    regions[r].used = 1;
    regions[r].colour = colors.get("color_of_skin");
    regions[r].areas.add_data(a);
    for (int t = triangles.first(); t != -1; t = triangles.nextOf(t)) areas[a].triangles.add_data(t);
}

namespace {

// The slot of each record of a chain (its place in the chain), and the
// record of each slot (-1: none).
template <class T>
void recordsOf(const fnd::chain<T>& c, std::vector<int>& slotOf, std::vector<int>& recordOf) {
    recordOf.assign(std::size_t(c.pool() ? c.pool()->size() : 0), -1);
    slotOf.reserve(slotOf.size() + std::size_t(c.count()));
    for (int k = c.first(); k != -1; k = c.nextOf(k)) {
        recordOf[std::size_t(k)] = int(slotOf.size());
        slotOf.push_back(k);
    }
}

std::vector<vector3<double>> positionsOf(const head3& h) {
    std::vector<vector3<double>> out;
    out.reserve(std::size_t(h.vertices.count()));
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) out.push_back(h.vertices[v].position);
    return out;
}

// Bit for bit, so that a replay starts from the very numbers.
bool samePositions(const head3& h, const std::vector<vector3<double>>& p) {
    if (std::size_t(h.vertices.count()) != p.size()) return false;
    std::size_t k = 0;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v), ++k)
        if (std::memcmp(&h.vertices[v].position, &p[k], sizeof p[k]) != 0) return false;
    return true;
}

// The fan entries in the order add_triangle_to_vertices made them (each
// corner once per triangle), with the values the fans hold now; false when
// a fan holds other entries than those.
bool fanEntriesOf(const head3& h, const std::vector<int>& vertexRecord, const std::vector<int>& triangleRecord,
                  std::vector<std::pair<int, int>>& entries) {
    entries.clear();
    std::vector<int> cursor(vertexRecord.size(), -2);  // -2: the fan's first node next
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        const triangle& tr = h.triangles[t];
        for (int k = 0; k < 3; ++k) {
            const int v = tr.corner(k);
            if (v == -1 || (k > 0 && tr.corner(0) == v) || (k > 1 && tr.corner(1) == v)) continue;
            if (v < 0 || std::size_t(v) >= vertexRecord.size() || vertexRecord[std::size_t(v)] == -1) return false;
            const commonlistindex<triangle>& fan = h.vertices[v].triangles;
            int& node = cursor[std::size_t(v)];
            node = node == -2 ? int(fan.first()) : node == -1 ? -1 : fan.nextOf(node);
            if (node == -1) return false;
            const int value = fan[node];
            if (value < 0 || std::size_t(value) >= triangleRecord.size() || triangleRecord[std::size_t(value)] == -1)
                return false;
            entries.emplace_back(vertexRecord[std::size_t(v)], triangleRecord[std::size_t(value)]);
        }
    }
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        const int node = cursor[std::size_t(v)];
        const commonlistindex<triangle>& fan = h.vertices[v].triangles;
        if (node == -2 ? fan.count() != 0 : node == -1 || fan.nextOf(node) != -1) return false;
    }
    return true;
}

// How post_read assembles the fans: from the tape of a built-in head read
// before (replay), filling that tape on its first read (fill), or by the
// walk alone (no tape).
struct Assembly {
    AssemblyTape* tape = nullptr;
    std::vector<int> vertexSlot, triangleSlot, vertexRecord, triangleRecord;
    bool replay = false, fill = false;
};

// A built-in head read again: where its vertex positions and triangle
// corners are those its first read started from, the fans, the repair
// and the areas' weights come out as then (they follow the chains and
// the numbers, whatever slots the pools gave), and are taken from the
// tape. The fans grow in the same steps, so the same list slots.
Assembly startAssembly(head3& h) {
    Assembly a;
    a.tape = readingTapes && !h.keepLooseVertices ? &readingTapes->assembly : nullptr;
    if (!a.tape) return a;
    recordsOf(h.vertices, a.vertexSlot, a.vertexRecord);
    recordsOf(h.triangles, a.triangleSlot, a.triangleRecord);
    std::vector<int> corners(3 * a.triangleSlot.size());
    std::size_t at = 0;
    for (int t : a.triangleSlot)
        for (int k = 0; k < 3; ++k) {
            const int v = h.triangles[t].corner(k);
            corners[at++] = v >= 0 && std::size_t(v) < a.vertexRecord.size() ? a.vertexRecord[std::size_t(v)] : -1;
        }
    if (a.tape->filled) {
        a.replay = corners == a.tape->corners && samePositions(h, a.tape->positions);
        if (a.replay) fnd::noteBuilt(fnd::Built::assemblyReplay);
    } else {
        a.fill = true;
        a.tape->positions = positionsOf(h);
        a.tape->corners = std::move(corners);
    }
    return a;
}

void buildFans(head3& h, const Assembly& a) {
    if (a.replay) {
        for (const auto& [v, t] : a.tape->fanEntries)
            h.vertices[a.vertexSlot[std::size_t(v)]].triangles.append(Index<triangle>(a.triangleSlot[std::size_t(t)]));
        h.Changed();
    } else {
        for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) add_triangle_to_vertices(t);
    }
}

// Loose vertices go, the edit points join their triangles and the vertices
// are repaired (or their repaired positions taken from the tape).
void dropLooseAndRepair(head3& h, Assembly& a) {
    // A loose vertex that a point still names stays, so no link dangles.
    std::set<int> named;
    for (int p = h.featurepoints.first(); p != -1; p = h.featurepoints.nextOf(p)) named.insert(h.featurepoints[p].vtx);
    for (int l = h.featurelines.first(); l != -1; l = h.featurelines.nextOf(l))
        for (int q = h.featurelines[l].first(); q != -1; q = h.featurelines[l].nextOf(q))
            named.insert(h.featurelines[l][q].vtx);
    for (int v = h.vertices.first(); v != -1;) {
        int next = h.vertices.nextOf(v);
        if (h.vertices[v].triangles.count() == 0 && !named.count(v)) h.vertices.remove_index(v);
        v = next;
    }
    for (int e = h.extrapoints.first(); e != -1; e = h.extrapoints.nextOf(e)) add_extrapoint_to_triangle(e);
    if (a.replay && std::size_t(h.vertices.count()) == a.tape->repaired.size()) {
        // The fans grew with their ordered values.
        std::size_t k = 0;
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) h.vertices[v].position = a.tape->repaired[k++];
        h.Changed();
    } else {
        // The repair walks each fan, so the fans are put in order first.
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) order_trianges_of_vertex(v);
        if (a.fill) a.fill = fanEntriesOf(h, a.vertexRecord, a.triangleRecord, a.tape->fanEntries);
        repairVertices(5.0);
        if (a.fill) a.tape->repaired = positionsOf(h);
    }
}

// The feature points, lines and regions bound to the surface.
void linkMarks(head3& h) {
    for (int p = h.featurepoints.first(); p != -1; p = h.featurepoints.nextOf(p)) add_featurepoint(p);
    for (int l = h.featurelines.first(); l != -1; l = h.featurelines.nextOf(l)) {
        std::vector<int> pts;
        for (int q = h.featurelines[l].first(); q != -1; q = h.featurelines[l].nextOf(q)) pts.push_back(q);
        for (int q : pts) add_linepoint(q, l);
    }
    for (int r = h.regions.first(); r != -1; r = h.regions.nextOf(r)) {
        add_region_to_featurepoints(r);
        add_region_to_featurelines(r);
        add_region_to_areas(r);
    }
}

// Beside a picture editor the vertices of material 2 go to the origin and
// every triangle is of group and material 0.
void flattenForPictureEditor(head3& h) {
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        const commonlistindex<triangle>& l = h.vertices[v].triangles;
        if (l.count() > 0 && h.triangles[l[l.first()]].material == 2) h.vertices[v].position = {};
    }
    for (int t = h.triangles.first(); t != -1; t = h.triangles.nextOf(t)) {
        h.triangles[t].group = 0;
        h.triangles[t].material = 0;
    }
}

// The regions put in order, the areas' triangles connected, the triangles
// of no area dropped and the fans put in order again.
void settleAreas(head3& h) {
    for (int p = h.featurepoints.first(); p != -1; p = h.featurepoints.nextOf(p)) order_regions(h.featurepoints[p].regions);
    for (int l = h.featurelines.first(); l != -1; l = h.featurelines.nextOf(l)) order_regions(h.featurelines[l].regions);
    for (int a = h.areas.first(); a != -1; a = h.areas.nextOf(a)) {
        connect_triangles_of_area(a);
        order_regions(h.areas[a].regions);
    }
    std::vector<int> touched;  // corners of the triangles that went
    for (int t = h.triangles.first(); t != -1;) {
        int next = h.triangles.nextOf(t);
        if (h.triangles[t].areaOf == -1) {
            for (int k = 0; k < 3; ++k) touched.push_back(h.triangles[t].corner(k));
            remove_triangle(t);
        }
        t = next;
    }
    // Refinement, elimination and gathering walk the fans in order: put in
    // order above, unless loose vertices were kept, but for the fans that
    // lost a triangle since.
    if (h.keepLooseVertices) {
        for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) order_trianges_of_vertex(v);
    } else {
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (int v : touched)
            if (v >= 0 && v < h.vertices.pool()->size() && !h.vertices.pool()->isFree(v)) order_trianges_of_vertex(v);
    }
}

// The areas' weights follow from their triangles and the positions (from
// the tape where it holds them for these).
void weighAreas(head3& h, const Assembly& a) {
    const AssemblyTape* tape = a.tape;
    bool weightsTaped = a.replay && tape->areaWeights.size() == std::size_t(h.areas.count()) &&
                        samePositions(h, tape->weighed);
    if (weightsTaped) {
        std::size_t k = 0;
        for (int r = h.areas.first(); r != -1 && weightsTaped; r = h.areas.nextOf(r), ++k)
            weightsTaped = h.areas[r].triangles.count() == tape->areaWeights[k].triangles;
    }
    if (weightsTaped) {
        std::size_t k = 0;
        for (int r = h.areas.first(); r != -1; r = h.areas.nextOf(r), ++k) {
            h.areas[r].weight = tape->areaWeights[k].weight;
            h.areas[r].weightPoint = tape->areaWeights[k].weightPoint;
        }
        weightsFromAreas(h);
    } else {
        h.set_weights();
    }
    if (a.fill) {
        a.tape->weighed = positionsOf(h);
        a.tape->areaWeights.clear();
        for (int r = h.areas.first(); r != -1; r = h.areas.nextOf(r))
            a.tape->areaWeights.push_back({h.areas[r].triangles.count(), h.areas[r].weight, h.areas[r].weightPoint});
        a.tape->filled = true;
    }
}

}  // namespace

bool head3::post_read(bool moveToCenter) {
    for (int e = reserved.first(); e != -1; e = reserved.nextOf(e)) {
        reserved[e].tri = -1;
        reserved[e].active = 0;
    }
    if (noTopology) {
        SetMinMax(moveToCenter);
        Changed();
        return true;
    }
    Assembly assembly = startAssembly(*this);
    buildFans(*this, assembly);
    if (!keepLooseVertices) dropLooseAndRepair(*this, assembly);
    SetMinMax(moveToCenter);
    linkMarks(*this);
    post2_read();
    if (svc::app().state().pictureEditor) flattenForPictureEditor(*this);
    settleAreas(*this);
    weighAreas(*this, assembly);
    // What was put in order, repaired or dropped above changed the head
    // (the octree may have been filled on the way, for lines laid on it).
    Changed();
    return true;
}
