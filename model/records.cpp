// The records of the model text format, one element each.

#include <algorithm>

#include "model/elements.h"
#include "model/model_io.h"

namespace {

// The test compares addresses, not values, so only a reference to global_no_index itself marks a
// body-only write. Another int that happens to hold the same value still gets its index line.
bool bodyOnly(const int& index) { return &index == &global_no_index; }

// Line break and index; with a tab after it for the records that have one.
void indexLine(fileTB& f, const int& index, bool tab) {
    // For a body-only write, no line break and no index are written, and the body continues on the
    // current line.
    if (bodyOnly(index)) return;
    f.newLine();
    f << index;
    if (tab) f.tab();
}

// The index is read and published in Index<T>::active before the body is read, so the element's
// operator>> can tell which slot it is filling.
template <class T>
void readIndexed(fileTB& f, int& index, T& element) {
    f >> index;
    Index<T>::active = index;
    f >> element;
}

// The x, y, z order written here is the order the get3 reader expects, and every record below
// relies on the pair matching.
fileTB& put3(fileTB& f, const vector3<double>& v) { return f << v.x << v.y << v.z; }
fileTB& get3(fileTB& f, vector3<double>& v) { return f >> v.x >> v.y >> v.z; }
fileTB& put2(fileTB& f, const vector2<double>& v) { return f << v.x << v.y; }
fileTB& get2(fileTB& f, vector2<double>& v) { return f >> v.x >> v.y; }

}  // namespace

// The count goes on a line of its own and is written through fnd::NamedClass with the given word.
void write_count_line(fileTB& f, int count, const char* word) {
    f.newLine();
    fnd::NamedClass.write_pieceof_class(f, count, word);
}

// Returns 0 when the stream has already failed. A count below 0 or above maxStoredCount (for
// example -1) puts f into the failed state and also returns 0, so every later read on f stops as
// well.
int read_count_line(fileTB& f) {
    int n = fnd::NamedClass.read_pieceof_class(f);
    if (!f.good()) return 0;
    if (n < 0 || n > maxStoredCount) {
        f.fail();
        return 0;
    }
    return n;
}

// ---- vertex: i, link, x, y, z ----

fileTB& operator<<(fileTB& f, const vertex& v) {
    // A vertex body is its mirror link followed by the three coordinates.
    f << v.mirror;
    return put3(f, v.position);
}
fileTB& operator>>(fileTB& f, vertex& v) {
    // With readFromPHS set, the file carries no link, so v.mirror keeps whatever it held and only
    // the position is read.
    if (!readFromPHS) f >> v.mirror;
    return get3(f, v.position);
}
void vertex::write(fileTB& f, const int& index) const {
    indexLine(f, index, false);
    f << *this;
}
void vertex::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// recordOf and replay carry exactly the two fields the vertex record writes. replay leaves every
// other member of v as it was.
VertexRecord recordOf(const vertex& v) { return {v.mirror, v.position}; }
void replay(vertex& v, const VertexRecord& r) {
    v.mirror = r.mirror;
    v.position = r.position;
}

// ---- triangle: i, t1, t2, tab, pa, pb, pc, tab, g, m, tab, c1, c2, c3 ----

fileTB& operator<<(fileTB& f, const triangle& t) {
    // Tabs separate four groups: links, corners, group and material, and the three txtRow values.
    f << t.mirror << t.quadPartner;
    f.tab();
    f << t.a << t.b << t.c;
    f.tab();
    f << t.group << t.material;
    f.tab();
    return f << t.txtRow[0] << t.txtRow[1] << t.txtRow[2];
}
fileTB& operator>>(fileTB& f, triangle& t) {
    // With readFromPHS set, only the three corners are read. The links, group, material and txtRow
    // keep their current values.
    if (readFromPHS) return f >> t.a >> t.b >> t.c;
    // Below version 3 the quad partner, group, material and txtRow are not read at all and keep
    // their current values.
    if (head3Version < 3) {
        // Older layout: one link and three values that are not kept.
        double dropped;
        return f >> t.mirror >> t.a >> t.b >> t.c >> dropped >> dropped >> dropped;
    }
    f >> t.mirror >> t.quadPartner >> t.a >> t.b >> t.c >> t.group >> t.material;
    return f >> t.txtRow[0] >> t.txtRow[1] >> t.txtRow[2];
}
// The record holds every field that operator<< writes, so replaying it restores the written state
// of the triangle.
TriangleRecord recordOf(const triangle& t) {
    return {t.mirror, t.quadPartner, t.a, t.b, t.c, t.group, t.material, {t.txtRow[0], t.txtRow[1], t.txtRow[2]}};
}
void replay(triangle& t, const TriangleRecord& r) {
    t.mirror = r.mirror;
    t.quadPartner = r.quadPartner;
    t.a = r.a;
    t.b = r.b;
    t.c = r.c;
    t.group = r.group;
    t.material = r.material;
    for (int k = 0; k < 3; ++k) t.txtRow[k] = r.txtRow[k];
}
void triangle::write(fileTB& f, const int& index) const {
    // Vertex and triangle records put their body directly after the index, with no tab.
    indexLine(f, index, false);
    f << *this;
}
void triangle::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// ---- edit point: i, tab, e, tab, t, tab, b1, b2, b3, tab, s ----

fileTB& operator<<(fileTB& f, const extrapoint& e) {
    // The reader at operator>> takes the same order: mirror, tri, the three local coordinates,
    // then mode.
    f << e.mirror;
    f.tab();
    f << e.tri;
    f.tab();
    put3(f, e.local);
    f.tab();
    return f << e.mode;
}
fileTB& operator>>(fileTB& f, extrapoint& e) {
    f >> e.mirror >> e.tri;
    get3(f, e.local);
    return f >> e.mode;
}
void extrapoint::write(fileTB& f, const int& index) const {
    indexLine(f, index, true);
    f << *this;
}
void extrapoint::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// ---- feature point: i, tab, name; (deeper) k, tab, mirror, tab, e, vtx, w ----

fileTB& operator<<(fileTB& f, const featurepoint3& p) {
    // The generalpoint3 base part sits between mirror and weight. The reader below must take it in
    // that same place, or every later value shifts.
    p.write_nameof_instance(f, featurepoint3::word);
    tabGuard g(f);
    f.newLine();
    f << p.used;
    f.tab();
    f << p.mirror;
    f.tab();
    return f << static_cast<const generalpoint3&>(p) << p.weight;
}
fileTB& operator>>(fileTB& f, featurepoint3& p) {
    p.read_nameof_instance(f, featurepoint3::word);
    f >> p.used >> p.mirror >> static_cast<generalpoint3&>(p);
    return f >> p.weight;
}
void featurepoint3::write(fileTB& f, const int& index) const {
    indexLine(f, index, true);
    f << *this;
}
void featurepoint3::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// ---- line point: i, tab, e, vtx, tab, w1, w2, tab, kind ----

fileTB& operator<<(fileTB& f, const linepoint3& p) {
    f << static_cast<const generalpoint3&>(p);
    f.tab();
    f << p.weight1 << p.weight2;
    f.tab();
    return f << p.kind;
}
fileTB& operator>>(fileTB& f, linepoint3& p) {
    f >> static_cast<generalpoint3&>(p);
    return f >> p.weight1 >> p.weight2 >> p.kind;
}
void linepoint3::write(fileTB& f, const int& index) const {
    indexLine(f, index, true);
    f << *this;
}
void linepoint3::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// ---- feature line: i, tab, name; a, mirror, f1, f2, n, b, px, py, pz;
//      short count of its line points; the line-point list ----

fileTB& operator<<(fileTB& f, const featureline3& l) {
    l.write_nameof_instance(f, featureline3::word);
    tabGuard g(f);
    f.newLine();
    f << l.used << l.mirror << l.closing << l.closedSpline << l.side << l.splineType;
    put3(f, l.weightPoint);
    const fnd::chain<linepoint3>& points = l;
    write_elements_short(f, points);
    write_elements_all(f, points, true);
    return f;
}
fileTB& operator>>(fileTB& f, featureline3& l) {
    // The line's own number is captured before its line points are read. It is put back at the
    // end, so Index<featureline3>::active still names this line afterwards.
    Index<featureline3> self = Index<featureline3>::active;
    l.read_nameof_instance(f, featureline3::word);
    f >> l.used >> l.mirror >> l.closing >> l.closedSpline >> l.side >> l.splineType;
    get3(f, l.weightPoint);
    // The count line is consumed but its value is not used. read_elements_all reads the list
    // itself, and only a failure the count sets on f carries forward.
    read_count_line(f);
    fnd::chain<linepoint3>& points = l;
    SlotMap map;
    read_elements_all(f, points, map);
    // Only a successful read records the line's slot map under the line's number, so a failed read
    // leaves no pairs behind.
    if (readingNumbers && f.good()) readingNumbers->linePoints.emplace_back(int(self), map.take());
    // The line-point record carries no line link, so every point read here is linked back to this
    // line by walking the chain from first() to -1.
    for (int k = points.first(); k != -1; k = points.nextOf(k)) points[k].line = self;
    Index<featureline3>::active = self;
    return f;
}
void featureline3::write(fileTB& f, const int& index) const {
    indexLine(f, index, true);
    f << *this;
}
// The same steps as readIndexed, written out for featureline3.
void featureline3::read(fileTB& f, int& index) {
    f >> index;
    Index<featureline3>::active = index;
    f >> *this;
}

// ---- colour: i, name (no tab); (deeper) r, g, b ----

fileTB& operator<<(fileTB& f, const featurecolor& c) {
    // A colour is the only named record whose index line has no tab (indexLine gets false).
    c.write_nameof_instance(f, featurecolor::word);
    tabGuard g(f);
    f.newLine();
    // c itself is passed where a vector3<double> is expected, so its three components are the
    // colour values.
    return put3(f, c);
}
fileTB& operator>>(fileTB& f, featurecolor& c) {
    c.read_nameof_instance(f, featurecolor::word);
    return get3(f, c);
}
void featurecolor::write(fileTB& f, const int& index) const {
    indexLine(f, index, false);
    f << *this;
}
void featurecolor::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// ---- area: i, tab, th::BasicArea; parent; short count; triangle list ----

fileTB& operator<<(fileTB& f, const area& a) {
    // An area is headed by write_class and read back by read_class, unlike the named records that
    // use write_nameof_instance.
    a.write_class(f, area::word);
    tabGuard g(f);
    f.newLine();
    f << a.link;
    // A short count line comes first, then the full triangle list. The reader at operator>> reads
    // past the count line.
    write_indices_short(f, a.triangles);
    write_indices_all(f, a.triangles, false);
    return f;
}
fileTB& operator>>(fileTB& f, area& a) {
    a.read_class(f);
    f >> a.link;
    read_count_line(f);
    read_indices_all(f, a.triangles);
    return f;
}
AreaRecord recordOf(const area& a) {
    AreaRecord r;
    r.link = a.link;
    // The chain is walked in its own order. replay empties the list and adds the indices back in
    // that same order, so triangle order survives the round trip.
    for (int k = a.triangles.first(); k != -1; k = a.triangles.nextOf(k)) r.triangles.push_back(a.triangles[k]);
    return r;
}
// The class word the reader leaves in the shared buffer is read over by the
// next count line.
void replay(area& a, const AreaRecord& r) {
    a.link = r.link;
    // Clearing the list first keeps replay from appending to the triangles already there.
    a.triangles.remove_all();
    for (int t : r.triangles) a.triangles.add_data(Index<triangle>(t));
}
void area::write(fileTB& f, const int& index) const {
    indexLine(f, index, true);
    f << *this;
}
void area::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// ---- region: i, tab, name; s, tab, mirror, tab, colour, tab, line;
//      frame; three short counts; the three index lists ----

fileTB& operator<<(fileTB& f, const region& r) {
    r.write_nameof_instance(f, region::word);
    tabGuard g(f);
    f.newLine();
    // The first line holds used, mirror, colour and border line, separated by tabs. The frame of
    // origin and three axes follows on the next line.
    f << r.used;
    f.tab();
    f << r.mirror;
    f.tab();
    f << r.colour;
    f.tab();
    f << r.borderLine;
    f.newLine();
    put3(f, r.origin);
    f.tab();
    put3(f, r.axisX);
    f.tab();
    put3(f, r.axisY);
    f.tab();
    put3(f, r.axisZ);
    // All three count lines come before all three lists, in the order areas, lines, points. The
    // reader consumes three counts and then the lists in that same order.
    write_indices_short(f, r.areas);
    write_indices_short(f, r.lines);
    write_indices_short(f, r.points);
    write_indices_all(f, r.areas, false);
    write_indices_all(f, r.lines, false);
    write_indices_all(f, r.points, false);
    return f;
}
fileTB& operator>>(fileTB& f, region& r) {
    r.read_nameof_instance(f, region::word);
    f >> r.used >> r.mirror >> r.colour >> r.borderLine;
    get3(f, r.origin);
    get3(f, r.axisX);
    get3(f, r.axisY);
    get3(f, r.axisZ);
    read_count_line(f);
    read_count_line(f);
    read_count_line(f);
    read_indices_all(f, r.areas);
    read_indices_all(f, r.lines);
    read_indices_all(f, r.points);
    return f;
}
void region::write(fileTB& f, const int& index) const {
    indexLine(f, index, true);
    f << *this;
}
void region::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// ---- 2D: feature point i, tab, name; (deeper) x, y, w ----

fileTB& operator<<(fileTB& f, const featurepoint2& p) {
    // A 2D feature point is its name, then x and y on the next line, then the weight.
    p.write_nameof_instance(f, featurepoint2::word);
    tabGuard g(f);
    f.newLine();
    put2(f, p.position);
    return f << p.weight;
}
fileTB& operator>>(fileTB& f, featurepoint2& p) {
    p.read_nameof_instance(f, featurepoint2::word);
    get2(f, p.position);
    return f >> p.weight;
}
void featurepoint2::write(fileTB& f, const int& index) const {
    indexLine(f, index, true);
    f << *this;
}
void featurepoint2::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// ---- 2D line point: i, tab, x, y, w, kind ----

fileTB& operator<<(fileTB& f, const linepoint2& p) {
    // A 2D line point has no tabs inside its body, unlike linepoint3.
    put2(f, p.position);
    return f << p.weight << p.kind;
}
fileTB& operator>>(fileTB& f, linepoint2& p) {
    get2(f, p.position);
    return f >> p.weight >> p.kind;
}
void linepoint2::write(fileTB& f, const int& index) const {
    indexLine(f, index, true);
    f << *this;
}
void linepoint2::read(fileTB& f, int& index) { readIndexed(f, index, *this); }

// ---- 2D line: i, tab, name; a, f1, f2, n, b; short count; line points ----

fileTB& operator<<(fileTB& f, const featureline2& l) {
    l.write_nameof_instance(f, featureline2::word);
    tabGuard g(f);
    f.newLine();
    // The reader at operator>> takes a, closing, closedSpline, n and splineType in this same
    // order.
    f << l.a << l.closing << l.closedSpline << l.n << l.splineType;
    const fnd::chain<linepoint2>& points = l;
    write_elements_short(f, points);
    write_elements_all(f, points, true);
    return f;
}
fileTB& operator>>(fileTB& f, featureline2& l) {
    // The line's number is kept as a plain int and restored after the nested reads. Unlike
    // featureline3, the points of a 2D line get no back-link here.
    const int self = Index<featureline2>::active;
    l.read_nameof_instance(f, featureline2::word);
    f >> l.a >> l.closing >> l.closedSpline >> l.n >> l.splineType;
    read_count_line(f);
    fnd::chain<linepoint2>& points = l;
    SlotMap map;
    read_elements_all(f, points, map);
    // As for 3D lines, the slot map is stored only when readingNumbers is set and the whole list
    // was read without failure.
    if (readingNumbers && f.good()) readingNumbers->linePoints.emplace_back(self, map.take());
    Index<featureline2>::active = self;
    return f;
}
void featureline2::write(fileTB& f, const int& index) const {
    indexLine(f, index, true);
    f << *this;
}
void featureline2::read(fileTB& f, int& index) { readIndexed(f, index, *this); }
