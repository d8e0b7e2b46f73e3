/*
 * Holds the program's heads and the state they share: startModelPools starts the element pools and
 * resetModelState returns every global setting to its start value. A head3 owns chains of
 * vertices, triangles, edit points, feature points and lines, colours, areas and regions;
 * set_actual points each element type's current-chain pointer at them, and the destructor clears
 * those still pointing there. Reading runs read, read_text, read_version2, then readLists, which
 * reads each element list and turns the file's numbers into slots, then readTables and the checks
 * referencesHold, valuesHold and tablesHold. Only a head passing all of them hands on its tables
 * and recomputes its edit points; any other is cleared. head3::write emits header, counts, element
 * lists and tables in the order the reader expects, and head2 does the same for photo and overlay
 * points and lines.
 */
#include "model/head.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "seams/app.h"
#include "seams/dialogs.h"
#include "foundation/pools.h"
#include "foundation/utility.h"
#include "model/featuretables.h"
#include "model/model_io.h"
#include "model/morph.h"

namespace {

// Points the current-chain pointer of T at c, or back to the default chain
// when it pointed at c and c is going away.
template <class T>
void release(fnd::chain<T>& c) {
    // Only a pointer at this very chain is cleared; one set by another head stays.
    if (Index<T>::actual == &c) Index<T>::actual = nullptr;
}

// Membership of a head's chain, for checking the references of a file.
template <class T>
class members {
public:
    // in_ grows to the largest slot plus one, marking each slot of the chain: slots 0 and 3 give
    // {1, 0, 0, 1}, so has(2) and has(4) are false and hasOrNone(-1) is true.
    explicit members(const fnd::chain<T>& c) {
        for (int k = c.first(); k != -1; k = c.nextOf(k)) {
            if (k >= static_cast<int>(in_.size())) in_.resize(k + 1, 0);
            in_[k] = 1;
        }
    }
    // Negative and out-of-range numbers are not members, so has never reads past in_.
    bool has(int i) const { return i >= 0 && i < static_cast<int>(in_.size()) && in_[i]; }
    bool hasOrNone(int i) const { return i == -1 || has(i); }

private:
    std::vector<char> in_;
};

template <class X>
bool allIn(const fnd::chain<Index<X>>& c, const members<X>& m) {
    // An empty chain passes.
    for (int k = c.first(); k != -1; k = c.nextOf(k))
        if (!m.has(c[k])) return false;
    return true;
}

}  // namespace

// ---- model-wide state ----

generalpoint3& working_generalpoint3() {
    // Created on first call and shared by every head; set_actual and postset point its edit point
    // at the current head's reserved slots.
    static generalpoint3 p;
    return p;
}
generalpoint3& auxiliar_generalpoint3() {
    static generalpoint3 p;
    return p;
}

fnd::chain<Index<triangle>>& gatheredTriangles() {
    static fnd::chain<Index<triangle>> c(0, 10, 1.125);
    return c;
}

void startModelPools() {
    using namespace fnd;
    (void)NamedClass;
    // Each (void) call below constructs a function-local static at its place in this sequence,
    // after the pools started before it.
    start_pool<vector3<double>>();
    start_pool<featurecolor>();
    (void)default_default_featurecolor();
    start_pool<vertex>();
    start_pool<Index<vertex>>();
    start_pool<triangle>();
    start_pool<Index<triangle>>();
    start_list_pool<triangle>();
    (void)gatheredTriangles();
    start_pool<extrapoint>();
    start_pool<Index<extrapoint>>();
    start_list_pool<extrapoint>();
    start_pool<generalpoint2>();
    start_pool<Index<generalpoint2>>();
    (void)working_generalpoint3();
    (void)auxiliar_generalpoint3();
    start_pool<featurepoint2>();
    start_pool<Index<featurepoint2>>();
    start_pool<featurepoint3>();
    start_pool<Index<featurepoint3>>();
    start_pool<linepoint2>();
    start_pool<Index<linepoint2>>();
    start_pool<linepoint3>();
    start_pool<Index<linepoint3>>();
    start_list_pool<linepoint3>();
    start_pool<featureline2>();
    start_pool<Index<featureline2>>();
    start_pool<featureline3>();
    start_pool<Index<featureline3>>();
    start_pool<area>();
    start_pool<Index<area>>();
    start_pool<region>();
    start_pool<Index<region>>();
}

void resetModelState() {
    forgetKeptBuilds();
    gatheredTriangles().remove_all();
    actual_head3 = nullptr;
    actual_head2 = nullptr;
    head3Version = 3;
    readFromPHS = false;
    readingNumbers = nullptr;
    readingTapes = nullptr;
    last_fixed_vertex_index = -1;
    // Global pointers into a head are cleared before the pools reset, so none is left naming a
    // slot of an emptied pool.
    extrapoint::Container = nullptr;
    working_generalpoint3() = generalpoint3();
    auxiliar_generalpoint3() = generalpoint3();
    // The tunable settings that editing operations change for a while.
    generalpoint3::ProjCounter = 1;
    // These are the same values the declarations give.
    triangle::minimalLengthOfEdge = 0.05;
    extrapoint::bariCoordMinValue = 0.1;
    extrapoint::bariCoordMinValue_forMakeFix = 0.02;
    extrapoint::ForcedConversionMode = 0;
    featureline3::defaultSplineType = 3;
    featureline2::defaultSplineType = 3;
    fnd::resetPools();
}

// ---- head3 ----

head3::head3() : named_instance(word, true) {
    // Each new head becomes current at once, so indices of every element type and the work points
    // refer to it.
    startModelPools();
    set_actual();
    postset();
}

void head3::postset() {
    // The work points take slots 0 and 1 when they are free, so a file's
    // edit points start at 2; another head may hold them, then any free slot.
    for (int slot : {0, 1}) {
        // Gives -1 when the slot is taken; any free slot is used then.
        Index<extrapoint> e = reserved.insert_before_whichindex(slot, -1);
        if (e == -1) e = reserved.add();
        // Work slots are marked inactive, unlike a file's edit points.
        reserved[e].active = 0;
    }
    // The chain's first two entries are the two work slots just made.
    Index<extrapoint> first = reserved.first();
    working_generalpoint3().extra = first;
    auxiliar_generalpoint3().extra = reserved.nextOf(first);
}

head3::~head3() {
    // Global pointers are cleared only when this head is current.
    if (actual_head3 == this) {
        gatheredTriangles().remove_all();
        actual_head3 = nullptr;
        if (extrapoint::Container == &extrapoints) extrapoint::Container = nullptr;
    }
    // A work point naming a slot of this head's reserved chain is cleared before the chain goes,
    // so it keeps no edit point of a dead head.
    for (generalpoint3* w : {&working_generalpoint3(), &auxiliar_generalpoint3()})
        for (int k = reserved.first(); k != -1; k = reserved.nextOf(k))
            if (w->extra == k) w->extra = -1;
    release(vertices);
    release(triangles);
    release(extrapoints);
    release<featurepoint3>(featurepoints);
    release<featureline3>(featurelines);
    release(areas);
    release<region>(regions);
    // The members then go in reverse order: each chain returns its
    // elements to the pools.
}

void head3::set_actual() {
    // All element types move to this head's chains together, so indices of every type refer to one
    // head.
    Index<vertex>::actual = &vertices;
    Index<triangle>::actual = &triangles;
    Index<extrapoint>::actual = &extrapoints;
    extrapoint::Container = &extrapoints;
    Index<featurepoint3>::actual = &featurepoints;
    Index<featureline3>::actual = &featurelines;
    Index<area>::actual = &areas;
    Index<region>::actual = &regions;
    // The work points ride on this head's reserved edit points. These sit
    // on their own chain, so they are reached through the pool directly.
    actual_head3 = this;
    // A head without reserved entries leaves the work points as they were.
    Index<extrapoint> first = reserved.first();
    if (first != -1) {
        working_generalpoint3().extra = first;
        auxiliar_generalpoint3().extra = reserved.nextOf(first);
    }
}

namespace {

// An empty name adds a new element with the default name; any other name
// finds the element of that name or adds it.
template <class T>
Index<T> addNamed(commonchain_of_named_instance<T>& c, const char* name, bool used) {
    Index<T> i = (!name || !*name) ? c.add() : c.add_ifnew(name);
    // used is only ever set to 1 here; an element found already marked stays marked.
    if (used) c[i].used = 1;
    return i;
}

template <class T>
Index<T> getNamed(const commonchain_of_named_instance<T>& c, const char* name, bool onlyUsed) {
    Index<T> i = c.get(name);
    // Only -1 counts as unused, so onlyUsed returns -1 for elements never marked.
    if (i != -1 && onlyUsed && c[i].used == -1) return -1;
    return i;
}

}  // namespace

Index<featurepoint3> head3::addFeaturepoint(const char* name, bool used) {
    return addNamed(featurepoints, name, used);
}
Index<featurepoint3> head3::getFeaturepoint(const char* name, bool onlyUsed) const {
    return getNamed(featurepoints, name, onlyUsed);
}
Index<featureline3> head3::addFeatureline(const char* name, bool used) { return addNamed(featurelines, name, used); }
Index<featureline3> head3::getFeatureline(const char* name, bool onlyUsed) const {
    return getNamed(featurelines, name, onlyUsed);
}
Index<region> head3::addRegion(const char* name, bool used) { return addNamed(regions, name, used); }
Index<region> head3::getRegion(const char* name, bool onlyUsed) const { return getNamed(regions, name, onlyUsed); }

void head3::SetMinMax(bool moveToCenter) {
    // The box starts inverted so the first point sets both corners; with no points it stays
    // inverted and extent comes out negative (-2e10).
    boxMin = {1e10, 1e10, 1e10};
    boxMax = {-1e10, -1e10, -1e10};
    auto widen = [this](const vector3<double>& p) {
        boxMin = fnd::min(boxMin, p);
        boxMax = fnd::max(boxMax, p);
    };
    for (int k = vertices.first(); k != -1; k = vertices.nextOf(k))
        if (!keepLooseVertices || vertices[k].triangles.count() > 0) widen(vertices[k].position);
    // Edit points always count.
    for (int k = extrapoints.first(); k != -1; k = extrapoints.nextOf(k)) widen(extrapoints[k].position);
    vector3<double> side = boxMax - boxMin;
    extent = std::max(side.x, std::max(side.y, side.z));
    // Only heads of version below 3 are centred, and never when loose vertices are kept.
    if (moveToCenter && !keepLooseVertices && head3Version < 3) {
        vector3<double> centre = (boxMin + boxMax) * 0.5;
        // With status 2 or more, x is left unshifted: a box from x = -1 to 3 keeps its x while y
        // and z are still centred.
        if (status >= 2) centre.x = 0.0;
        boxMin -= centre;
        // The box moves by the same amount as the points, so it needs no second scan.
        boxMax -= centre;
        SmoveTrafo move(-centre);
        traf(move);
    }
}

void head3::traf(Strafo3& t) {
    // Only the region named "whole_head" is moved; without it nothing moves, and elements outside
    // its areas stay put.
    Index<region> whole = regions.get("whole_head");
    if (whole != -1) regions[whole].traf(t);
}

void head3::clear() {
    // Changed() comes first; then the chains empty from regions down to vertices, the reverse of
    // the reading order.
    Changed();
    regions.remove_all();
    colors.remove_all();
    areas.remove_all();
    featurelines.remove_all();
    featurepoints.remove_all();
    extrapoints.remove_all();
    triangles.remove_all();
    vertices.remove_all();
}

// ---- writing ----

namespace {

template <class Row>
int tableCount(const dynarray<Row>* rows) {
    return rows ? rows->size() : 0;
}

}  // namespace

void head3::write(fileTB& f, const svc::FaceTables* tables) const {
    bool comment = f.commentMode();
    f.setMode("t");
    // The header line: version 3, mode 1 (read_text takes an odd mode as text) and permutation 0,
    // so reading applies no permutation.
    f << 3 << 1 << 0;
    // Without given tables the current document's are used; with no document the table counts are
    // 0.
    if (!tables) tables = svc::document() ? &svc::document()->tables() : nullptr;
    {
        tabGuard head(f);
        f.newLine();
        // Same order as read_version2 reads for versions above 2.
        f << status << secondFlag << offset.x << offset.y << offset.z << scale;
        f.newLine();
        write_pure_nameof_instance(f, word);
        tabGuard lists(f);
        // Eight element counts, then three table counts, as read_version2 reads them.
        write_count_line(f, vertices.count(), vertex::word);
        write_count_line(f, triangles.count(), triangle::word);
        write_count_line(f, extrapoints.count(), extrapoint::word);
        write_count_line(f, featurepoints.count(), featurepoint3::word);
        write_count_line(f, featurelines.count(), featureline3::word);
        write_count_line(f, colors.count(), featurecolor::word);
        write_count_line(f, areas.count(), area::word);
        write_count_line(f, regions.count(), region::word);
        write_count_line(f, tables ? tables->groups.size() : 0, "Group");
        write_count_line(f, tables ? tables->materials.size() : 0, "Material");
        write_count_line(f, tables ? tables->txtCoordinates.size() : 0, "TxtCoordinate");
        f.newLine();
        f.tab();
        f << "::::::";
        f.eos();
        write_elements_all(f, vertices, false);
        write_elements_all(f, triangles, false);
        write_elements_all(f, extrapoints, false);
        write_elements_all(f, featurepoints, true);
        write_elements_all(f, featurelines, true);
        write_elements_all(f, colors, true);
        write_elements_all(f, areas, false);
        write_elements_all(f, regions, false);

        // Table rows start at this depth with two tabs of their own.
        auto rowStart = [&f](int i, int tabsAfter) {
            f.newLine();
            f.tab();
            f.tab();
            f << i;
            for (int k = 0; k < tabsAfter; ++k) f.tab();
        };
        int groups = tables ? tables->groups.size() : 0;
        // The count is written again before the rows, matching the read_count_line before each
        // table in readTables.
        write_count_line(f, groups, "Group");
        for (int i = 0; i < groups; ++i) {
            const svc::GroupRow& g = tables->groups[i];
            rowStart(i, 1);
            f << g.name;
            for (double v : {g.value.x, g.value.y, g.value.z}) {
                f.tab();
                f << v;
            }
            f.eos();
        }
        int materials = tables ? tables->materials.size() : 0;
        write_count_line(f, materials, "Material");
        for (int i = 0; i < materials; ++i) {
            rowStart(i, 2);
            f << tables->materials[i].name;
            f.eos();
        }
        int coordinates = tables ? tables->txtCoordinates.size() : 0;
        write_count_line(f, coordinates, "TxtCoordinate");
        for (int i = 0; i < coordinates; ++i) {
            rowStart(i, 2);
            f << tables->txtCoordinates[i].u << tables->txtCoordinates[i].v;
            f.eos();
        }
        f.newLine();
    }
    // The comment mode from the start is restored; the text mode set above stays.
    f.setCommentMode(comment);
}

// ---- reading ----

head3& head3::read(fileTB& f, bool moveToCenter) {
    // The file's version holds while this head is read, whatever the end.
    fnd::temporaryChange<int> version(head3Version, head3Version);
    // read_text gives the permutation only when the whole read succeeded, else 0.
    int permutation = read_text(f);
    if (!f.good()) return *this;
    if (permutation != 0) {
        // Each decimal digit becomes one argument, kept when 0 to 7 and taken as 0 otherwise: 215
        // gives (2, 1, 5), 289 gives (2, 0, 0).
        auto digit = [](int d) { return d >= 0 && d <= 7 ? d : 0; };
        permutate(digit(permutation / 100 % 10), digit(permutation / 10 % 10), digit(permutation % 10));
    }
    // Reached only when the read stayed good.
    post_read(moveToCenter);
    return *this;
}

int head3::read_text(fileTB& f) {
    // Every failure restores the version held before, so a bad file leaves no version of its own
    // behind.
    const int before = head3Version;
    f.setMode("t");
    // Editors may put a byte-order mark before the first line.
    f.skipByteOrderMark();
    int mode = 0, permutation = 0;
    f >> head3Version >> mode >> permutation;
    if (!f.good()) {
        head3Version = before;
        return 0;
    }
    // Mode bit 1 chooses text, its absence binary.
    f.setMode((mode & 1) ? "t" : "b");
    // Versions below 2, or any other mode bit, end the read with the file closed.
    if (head3Version < 2 || (mode & ~1) != 0) {
        f.close();
        head3Version = before;
        return 0;
    }
    read_version2(f);
    if (!f.good()) head3Version = before;
    return f.good() ? permutation : 0;
}

namespace {

// Reads one name token, keeping at most 127 characters.
void readTableName(fileTB& f, char (&name)[128]) {
    // The static buffer is shared by every call; names longer than 127 characters are cut.
    static char buffer[fnd::fileTB::tokenLimit + 1];
    f.readString(buffer, sizeof buffer);
    // strncpy does not terminate a cut string, hence the explicit terminator; a failed read gives
    // an empty name.
    std::strncpy(name, f.good() ? buffer : "", sizeof name - 1);
    name[sizeof name - 1] = '\0';
}

std::string lowered(const char* s) {
    std::string out(s);
    // Only ASCII letters are lowered.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
    // Only needle is lowered here, so haystack must come in lowered already, as the callers' names
    // do.
    return haystack.find(lowered(needle.c_str())) != std::string::npos;
}

}  // namespace

void head3::read_version2(fileTB& f) {
    f >> status;
    secondFlag = 0;
    offset = {};
    scale = 1.0;
    // Version 2 files lack these five values, so the defaults above stand.
    if (head3Version > 2) f >> secondFlag >> offset.x >> offset.y >> offset.z >> scale;

    pre_read();  // the built-in colours, replaced by the file's below
    read_pure_nameof_instance(f, word);
    // The eight element counts are read and dropped.
    for (int k = 0; k < 8; ++k) read_count_line(f);
    int counts[3] = {0, 0, 0};
    if (head3Version > 2) {
        // Table counts exist only after version 2 and bound the table rows read below.
        for (int& c : counts) c = read_count_line(f);
        fnd::NamedClass.read_class(f);
    }

    svc::progress().Step(1);
    bool listsGood = readLists(f);

    // The tables go to the document only when the whole head read well.
    svc::FaceTables fresh;
    // Tables are read only when the lists read well and the version has them.
    if (listsGood && head3Version > 2 && f.good()) {
        svc::progress().Step(3);
        readTables(f, fresh, counts);
        svc::progress().Step(4);
    }
    HeadTapes* tapes = !readFromPHS && head3Version >= 3 ? readingTapes : nullptr;
    // held means an earlier read through these tapes already passed the checks; the reference and
    // value checks are then skipped, while the tables are still checked.
    const bool held = tapes && tapes->held;
    // counts[2] bounds the triangles' texture rows; -1 for version 2 lifts that upper bound.
    if (f.good() && !held && !referencesHold(head3Version > 2 ? counts[2] : -1)) f.fail();
    if (f.good() && !((held || valuesHold()) && tablesHold(fresh))) f.fail();
    // Only a fully good read marks the tapes held.
    if (f.good() && tapes) tapes->held = true;
    if (!f.good()) {
        // A failed read leaves an empty head with status 0, and the fresh tables are dropped.
        clear();
        status = 0;
        return;
    }
    if (head3Version > 2) {
        // A given tablesTarget takes the tables in place of the document.
        if (tablesTarget)
            *tablesTarget = std::move(fresh);
        else if (svc::document())
            svc::document()->tables() = std::move(fresh);
    }
    // Edit point positions come from their triangles and weights, now that every reference is a
    // checked slot.
    for (int k = extrapoints.first(); k != -1; k = extrapoints.nextOf(k)) extrapoints[k].conversion();
    // The morphs work on the current head; a head read while another is
    // current keeps the positions of its file.
    if (actual_head3 == this && ReadingMorphs::on()) apply_reading_morphs();
}

void head3::readTables(fileTB& f, svc::FaceTables& tables, const int (&counts)[3]) {
    // Rows are added as they are read, so a count the file does not back
    // with rows costs nothing.
    const svc::AppState& app = svc::app().state();
    // All choices start unset; those still unset at the end fall back to row 0.
    tables.headGroup = tables.faceMaterial = tables.lipMaterial = tables.eyeSocketMaterial = -1;
    int row;
    read_count_line(f);
    for (int i = 0; i < counts[0] && f.good(); ++i) {
        svc::GroupRow gr;
        f >> row;
        readTableName(f, gr.name);
        f >> gr.value.x >> gr.value.y >> gr.value.z;
        std::string cut(gr.name);
        // The name is cut at '~', then to the keyword's length, and compared without case, which
        // makes it a prefix match: with keyword "head", "Head_top~2" cuts to "Head" and matches.
        // The last matching group wins.
        cut = cut.substr(0, cut.find('~'));
        if (cut.size() > app.headGroupKeyword.size()) cut.resize(app.headGroupKeyword.size());
        if (lowered(cut.c_str()) == lowered(app.headGroupKeyword.c_str())) tables.headGroup = i;
        tables.groups.add(gr);
    }
    read_count_line(f);
    for (int i = 0; i < counts[1] && f.good(); ++i) {
        svc::MaterialRow mr;
        f >> row;
        readTableName(f, mr.name);
        std::string name = lowered(mr.name);
        // A face keyword match always wins; the alternative keyword counts only while no face
        // material is set, so a later face match still overrides it.
        if (contains(name, app.faceKeyword))
            tables.faceMaterial = i;
        else if (tables.faceMaterial == -1 && contains(name, app.altFaceKeyword))
            tables.faceMaterial = i;
        // For lips and eye sockets the last matching material wins.
        if (contains(name, app.lipKeyword)) tables.lipMaterial = i;
        if (contains(name, app.eyeSocketKeyword)) tables.eyeSocketMaterial = i;
        // With a single group, a material naming the head group keyword becomes the face material,
        // over any keyword match before it.
        if (counts[0] == 1 && contains(name, app.headGroupKeyword)) tables.faceMaterial = i;
        tables.materials.add(mr);
    }
    read_count_line(f);
    // The texture coordinate rows of a built-in head as its first read
    // decoded them (the row numbers are not kept).
    ListTape<vector2<double>>* tape = readingTapes && counts[2] > 0 ? &readingTapes->txtCoordinates : nullptr;
    // The tape is reused only when filled, starting at the same token and holding the same row
    // count; the file then skips past the rows unparsed, failing if that place cannot be reached.
    if (tape && tape->filled && f.good() && f.indexedTokens() == tape->startToken &&
        tape->records.size() == std::size_t(counts[2])) {
        for (const vector2<double>& uv : tape->records) {
            svc::TxtCoordinateRow tr;
            tr.u = uv.x;
            tr.v = uv.y;
            tables.txtCoordinates.add(tr);
        }
        if (!f.passIndexedTo(tape->end)) f.fail();
    } else {
        const std::size_t start = f.indexedTokens();
        for (int i = 0; i < counts[2] && f.good(); ++i) {
            svc::TxtCoordinateRow tr;
            f >> row >> tr.u >> tr.v;
            tables.txtCoordinates.add(tr);
        }
        ListTape<vector2<double>> taken;
        // An empty tape is filled from the rows just read when start and end places are known, for
        // the next read of the same file.
        if (tape && !tape->filled && start != SIZE_MAX && f.good() && f.indexedPlace(taken.end)) {
            taken.startToken = start;
            for (int i = 0; i < counts[2]; ++i)
                taken.records.emplace_back(tables.txtCoordinates[i].u, tables.txtCoordinates[i].v);
            taken.filled = true;
            *tape = std::move(taken);
        }
    }
    for (int32_t* chosen : {&tables.headGroup, &tables.faceMaterial, &tables.lipMaterial, &tables.eyeSocketMaterial})
        if (*chosen == -1) *chosen = 0;
    // With a single group, lips and eye sockets use the face material.
    if (counts[0] == 1) tables.lipMaterial = tables.eyeSocketMaterial = tables.faceMaterial;
}

bool head3::readLists(fileTB& f) {
    auto numbers = std::make_unique<StoredNumbers>();
    // Numbers read are logged into numbers for this call; readingNumbers returns to its old value
    // on return.
    fnd::temporaryChange<StoredNumbers*> logging(readingNumbers, numbers.get());
    // One map per list, from the file's numbers to the slots the elements took.
    SlotMap vs, ts, es, ps, ls, cs, as, rs;
    // The tapes hold the records of the present layout.
    HeadTapes* tapes = !readFromPHS && head3Version >= 3 ? readingTapes : nullptr;
    read_elements_taped(f, vertices, vs, tapes ? &tapes->vertices : nullptr);
    svc::progress().Step(2);
    read_elements_taped(f, triangles, ts, tapes ? &tapes->triangles : nullptr);
    // Returning false keeps a file element out of slots 0 and 1; for any other slot a reserved
    // work point sitting there is moved away first so the file element can take it.
    read_elements_all(f, extrapoints, es, [this](int i) {
        // The work points' slots stay theirs; a file that names them gets
        // others.
        if (i == 0 || i == 1) return false;
        moveReservedFrom(i);
        return true;
    });
    read_elements_all(f, featurepoints, ps);
    read_elements_all(f, featurelines, ls);
    read_elements_all(f, colors, cs);
    if (tapes && tapes->areas.filled) {
        // A read again takes the areas' triangle lists and the fans from
        // the tapes, while the present head holds its own: room for them at
        // once instead of growth step by step (no slot changes).
        std::size_t listed = 0;
        for (const AreaRecord& r : tapes->areas.records) listed += r.triangles.size();
        // Each entry takes a slot off the pool's free list: one with free
        // slots enough does not grow (the camera step's read over a head
        // that a read beside another left).
        auto& areaLists = fnd::commonchain<Index<triangle>>::commonbas();
        reserveUnlessFree(areaLists, areaLists.size() + static_cast<long long>(listed), listed);
        auto& fans = fnd::commonlist<Index<triangle>>::commonbas();
        const std::size_t fanned = tapes->assembly.fanEntries.size();
        reserveUnlessFree(fans, fans.size() + static_cast<long long>(fanned), fanned);
    }
    read_elements_taped(f, areas, as, tapes ? &tapes->areas : nullptr);
    read_elements_all(f, regions, rs);
    if (!f.good()) return false;
    // The stored references become slots; one to an element the file does
    // not hold fails the read.
    bool held = true;
    // The && chain stops translating once a reference fails; point translates both links of a
    // point.
    auto point = [&](generalpoint3& g) { held = held && es.translate(g.extra) && vs.translate(g.vtx); };
    // Each loop stops at its first failure, and later loops are skipped.
    for (int k = vertices.first(); k != -1 && held; k = vertices.nextOf(k)) held = vs.translate(vertices[k].mirror);
    for (int k = triangles.first(); k != -1 && held; k = triangles.nextOf(k)) {
        triangle& t = triangles[k];
        held = ts.translate(t.mirror) && ts.translate(t.quadPartner) && vs.translate(t.a) && vs.translate(t.b) &&
               vs.translate(t.c);
    }
    for (int k = extrapoints.first(); k != -1 && held; k = extrapoints.nextOf(k))
        held = es.translate(extrapoints[k].mirror) && ts.translate(extrapoints[k].tri);
    for (int k = featurepoints.first(); k != -1 && held; k = featurepoints.nextOf(k)) {
        held = ps.translate(featurepoints[k].mirror);
        point(featurepoints[k]);
    }
    for (int k = featurelines.first(); k != -1 && held; k = featurelines.nextOf(k)) {
        featureline3& l = featurelines[k];
        held = ls.translate(l.mirror);
        for (int j = l.first(); j != -1 && held; j = l.nextOf(j)) point(l[j]);
    }
    for (int k = areas.first(); k != -1 && held; k = areas.nextOf(k))
        held = as.translate(areas[k].link) && ts.translate(areas[k].triangles);
    for (int k = regions.first(); k != -1 && held; k = regions.nextOf(k)) {
        region& r = regions[k];
        held = rs.translate(r.mirror) && cs.translate(r.colour) && ls.translate(r.borderLine) &&
               as.translate(r.areas) && ls.translate(r.lines) && ps.translate(r.points);
    }
    if (!held) f.fail();
    if (!f.good()) return false;
    SlotMap* maps[8] = {&vs, &ts, &es, &ps, &ls, &cs, &as, &rs};
    // Maps are kept in list order, vertices to regions; stored_ changes only on success.
    for (int k = 0; k < 8; ++k) numbers->lists[k] = maps[k]->take();
    stored_ = std::move(numbers);
    return true;
}

void head3::moveReservedFrom(int i) {
    // Nothing happens unless the reserved chain holds slot i.
    for (int k = reserved.first(); k != -1; k = reserved.nextOf(k)) {
        if (k != i) continue;
        // The replacement is made and the work points redirected to it before slot i is removed,
        // so none names a freed slot.
        Index<extrapoint> fresh = reserved.insert_before_whichindex(-2, k);
        reserved[fresh].active = 0;
        for (generalpoint3* w : {&working_generalpoint3(), &auxiliar_generalpoint3()})
            if (w->extra == k) w->extra = fresh;
        reserved.remove_index(k);
        return;
    }
}

namespace {

bool isFinite(double v) { return std::isfinite(v); }
bool isFinite(const vector3<double>& v) { return isFinite(v.x) && isFinite(v.y) && isFinite(v.z); }
bool isSane(const vector3<double>& v) { return saneCoordinate(v.x) && saneCoordinate(v.y) && saneCoordinate(v.z); }

}  // namespace

bool head3::valuesHold() const {
    // Vertex positions must pass saneCoordinate; the other values need only be finite, and the
    // first failure ends the check.
    if (!isFinite(offset) || !isFinite(scale)) return false;
    for (int k = vertices.first(); k != -1; k = vertices.nextOf(k))
        if (!isSane(vertices[k].position)) return false;
    for (int k = extrapoints.first(); k != -1; k = extrapoints.nextOf(k))
        if (!isFinite(extrapoints[k].local)) return false;
    for (int k = featurepoints.first(); k != -1; k = featurepoints.nextOf(k))
        if (!isFinite(featurepoints[k].weight)) return false;
    for (int k = featurelines.first(); k != -1; k = featurelines.nextOf(k)) {
        const featureline3& l = featurelines[k];
        if (!isFinite(l.weightPoint)) return false;
        for (int j = l.first(); j != -1; j = l.nextOf(j))
            if (!isFinite(l[j].weight1) || !isFinite(l[j].weight2)) return false;
    }
    for (int k = colors.first(); k != -1; k = colors.nextOf(k))
        if (!isFinite(static_cast<const vector3<double>&>(colors[k]))) return false;
    for (int k = regions.first(); k != -1; k = regions.nextOf(k)) {
        const region& r = regions[k];
        if (!isFinite(r.origin) || !isFinite(r.axisX) || !isFinite(r.axisY) || !isFinite(r.axisZ)) return false;
    }
    return true;
}

bool head3::tablesHold(const svc::FaceTables& tables) {
    for (int i = 0; i < tables.groups.size(); ++i)
        if (!isFinite(tables.groups[i].value)) return false;
    for (int i = 0; i < tables.txtCoordinates.size(); ++i)
        if (!saneTextureCoordinate(tables.txtCoordinates[i].u) || !saneTextureCoordinate(tables.txtCoordinates[i].v))
            return false;
    return true;
}

bool head3::referencesHold(int txtCount) const {
    const members<vertex> vs(vertices);
    const members<triangle> ts(triangles);
    const members<extrapoint> es(extrapoints);
    const members<featurepoint3> ps(featurepoints);
    const members<featureline3> ls(featurelines);
    const members<featurecolor> cs(colors);
    const members<area> as(areas);
    const members<region> rs(regions);

    // Mirror links are two-sided (a vertex on the middle plane names itself).
    for (int k = vertices.first(); k != -1; k = vertices.nextOf(k)) {
        const Index<vertex> m = vertices[k].mirror;
        // A mirror outside this head fails before vertices[m] is read.
        if (!vs.hasOrNone(m) || (m != -1 && vertices[m].mirror != k)) return false;
    }
    for (int k = triangles.first(); k != -1; k = triangles.nextOf(k)) {
        const triangle& t = triangles[k];
        // Every corner must be a vertex of this head; -1 is not accepted.
        if (!vs.has(t.a) || !vs.has(t.b) || !vs.has(t.c)) return false;
        if (!ts.hasOrNone(t.mirror) || !ts.hasOrNone(t.quadPartner)) return false;
        if (t.mirror != -1 && triangles[t.mirror].mirror != k) return false;
        // group and material must be non-negative; a texture row may be -1, and must be below
        // txtCount when that is known: with 4 rows, 3 passes and 4 fails.
        if (t.group < 0 || t.material < 0) return false;
        for (int row : t.txtRow)
            if (row < -1 || (txtCount >= 0 && row >= txtCount)) return false;
    }
    auto pointHolds = [&](const generalpoint3& g) {
        // A point names an edit point, a vertex or neither, never both.
        return es.hasOrNone(g.extra) && vs.hasOrNone(g.vtx) && !(g.extra != -1 && g.vtx != -1);
    };
    for (int k = extrapoints.first(); k != -1; k = extrapoints.nextOf(k)) {
        const extrapoint& e = extrapoints[k];
        // Edit point triangles and mirrors need only be members or -1.
        if (!ts.hasOrNone(e.tri) || !es.hasOrNone(e.mirror)) return false;
    }
    // A vertex or an edit point carries one feature point.
    std::set<int> carriers, riders;
    for (int k = featurepoints.first(); k != -1; k = featurepoints.nextOf(k)) {
        const featurepoint3& p = featurepoints[k];
        if (!ps.hasOrNone(p.mirror) || !pointHolds(p)) return false;
        // Line points are not counted here, so several may share a vertex or edit point.
        if (p.vtx != -1 && !carriers.insert(p.vtx).second) return false;
        if (p.extra != -1 && !riders.insert(p.extra).second) return false;
    }
    for (int k = featurelines.first(); k != -1; k = featurelines.nextOf(k)) {
        const featureline3& l = featurelines[k];
        if (!ls.hasOrNone(l.mirror)) return false;
        for (int j = l.first(); j != -1; j = l.nextOf(j))
            if (!pointHolds(l[j])) return false;
    }
    for (int k = areas.first(); k != -1; k = areas.nextOf(k)) {
        const area& a = areas[k];
        // Every triangle listed by an area must be in this head.
        if (!as.hasOrNone(a.link) || !allIn(a.triangles, ts)) return false;
    }
    for (int k = regions.first(); k != -1; k = regions.nextOf(k)) {
        const region& r = regions[k];
        if (!rs.hasOrNone(r.mirror) || !cs.hasOrNone(r.colour) || !ls.hasOrNone(r.borderLine)) return false;
        if (!allIn(r.areas, as) || !allIn(r.lines, ls) || !allIn(r.points, ps)) return false;
    }
    return true;
}

// ---- head2 ----

head2::head2() : named_instance(word, true) {
    startModelPools();
    set_actual();
}

head2::~head2() {
    // The current pointer is cleared only when this head is current.
    if (actual_head2 == this) actual_head2 = nullptr;
    release<featurepoint2>(overlayPoints);
    release<featureline2>(overlayLines);
}

void head2::set_actual() {
    Index<featurepoint2>::actual = &overlayPoints;
    Index<featureline2>::actual = &overlayLines;
    actual_head2 = this;
}

void head2::write(fileTB& f) const {
    bool comment = f.commentMode();
    f.newLine();
    // valid, a tab and the four parameters, in the order read_version2 reads them.
    f << valid;
    f.tab();
    f << params[0] << params[1] << params[2] << params[3];
    f.newLine();
    write_pure_nameof_instance(f, word);
    {
        tabGuard g(f);
        write_count_line(f, photoPoints.count(), featurepoint2::word);
        write_count_line(f, overlayPoints.count(), featurepoint2::word);
        write_count_line(f, photoLines.count(), featureline2::word);
        write_count_line(f, overlayLines.count(), featureline2::word);
        write_elements_all(f, photoPoints, true);
        write_elements_all(f, overlayPoints, true);
        write_elements_all(f, photoLines, true);
        write_elements_all(f, overlayLines, true);
    }
    f.setCommentMode(comment);
}

void head2::read_version2(fileTB& f) {
    f >> valid >> params[0] >> params[1] >> params[2] >> params[3];
    read_pure_nameof_instance(f, word);
    // The four announced counts are kept; the lists are read whatever they say.
    for (int& n : announced) n = read_count_line(f);
    auto numbers = std::make_unique<StoredNumbers>();
    fnd::temporaryChange<StoredNumbers*> logging(readingNumbers, numbers.get());
    SlotMap maps[4];
    read_elements_all(f, photoPoints, maps[0]);
    read_elements_all(f, overlayPoints, maps[1]);
    read_elements_all(f, photoLines, maps[2]);
    read_elements_all(f, overlayLines, maps[3]);
    // A failed read marks the head invalid and keeps the stored numbers of any earlier read.
    if (!f.good()) {
        valid = 0;
        return;
    }
    for (int k = 0; k < 4; ++k) numbers->lists[k] = maps[k].take();
    stored_ = std::move(numbers);
}
