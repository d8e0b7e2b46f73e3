#pragma once
// Element lists of the model text format: a count line, then one record a
// line one level deeper. Records carry their pool index; reading takes them
// through a SlotMap, so a file reads beside heads that hold those slots.

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "model/elements.h"

// Counts above this are refused: a corrupt file must not make the reader
// loop. The full template head has fewer than 40,000 elements a list.
inline constexpr int maxStoredCount = 1000000;

// Coordinates (positions, texture coordinates, 2D points) beyond this are
// damage: no head or photo of the program comes near it, and a texel or
// pixel index made from one must still fit an int. Not a number fails too.
inline constexpr double maxStoredCoordinate = 1e6;
inline bool saneCoordinate(double v) { return v >= -maxStoredCoordinate && v <= maxStoredCoordinate; }
// Texture coordinates repeat a texture at most this often either way, so that
// times the largest texture is still an int.
inline constexpr double maxTextureCoordinate = 1e3;
inline bool saneTextureCoordinate(double v) { return v >= -maxTextureCoordinate && v <= maxTextureCoordinate; }

// "<count> \tof::<word> " on a new line.
void write_count_line(fileTB& f, int count, const char* word);
// Reads a count line; a negative or huge count fails the stream (result 0).
int read_count_line(fileTB& f);

// The elements of a chain: in chain order, or by ascending slot.
template <class T>
void write_elements_all(fileTB& f, const fnd::chain<T>& c, bool inChainOrder) {
    bool comment = f.commentMode();
    write_count_line(f, c.count(), T::word);
    {
        tabGuard g(f);
        if (inChainOrder) {
            for (int k = c.first(); k != -1; k = c.nextOf(k)) c[k].write(f, k);
        } else {
            std::vector<int> slots;
            for (int k = c.first(); k != -1; k = c.nextOf(k)) slots.push_back(k);
            std::sort(slots.begin(), slots.end());
            for (int k : slots) c[k].write(f, k);
        }
    }
    f.setCommentMode(comment);
}

template <class T>
void write_elements_short(fileTB& f, const fnd::chain<T>& c) {
    write_count_line(f, c.count(), T::word);
}

// A chain of indices: its count line, then one index a line.
template <class X>
void write_indices_all(fileTB& f, const fnd::chain<Index<X>>& c, bool inChainOrder) {
    write_count_line(f, c.count(), X::word);
    tabGuard g(f);
    std::vector<int> values;
    for (int k = c.first(); k != -1; k = c.nextOf(k)) values.push_back(c[k]);
    if (!inChainOrder) std::sort(values.begin(), values.end());
    for (int v : values) {
        f.newLine();
        f << v;
    }
}

template <class X>
void write_indices_short(fileTB& f, const fnd::chain<Index<X>>& c) {
    write_count_line(f, c.count(), X::word);
}

// The stored numbers of one list and the slots their elements took. A file
// names its elements by number and refers to them by those numbers; the
// elements go into whatever slots are free (the stored one when it is, so a
// head read into empty pools keeps its numbers), and the references are
// turned into slots once every list was read.
class SlotMap {
public:
    using Pairs = std::vector<std::pair<int, int>>;
    void add(int stored, int slot) { order_.emplace_back(stored, slot); }
    void reserve(std::size_t n) { order_.reserve(n); }
    // The pairs of a whole list at once, in file order (the map was clear).
    void adopt(Pairs&& pairs) { order_ = std::move(pairs); }
    // False when a number was stored twice.
    bool seal() {
        // Numbers that run about as far as the records (every file the
        // program writes) are looked up directly, others by a search.
        int largest = -1;
        for (const auto& p : order_) largest = std::max(largest, p.first);
        dense_.clear();
        sorted_.clear();
        if (largest < 4 * int(order_.size()) + 1024) {
            dense_.assign(std::size_t(largest + 1), kNone);
            bool twice = false;
            for (const auto& [stored, slot] : order_) {
                twice = twice || dense_[std::size_t(stored)] != kNone;
                dense_[std::size_t(stored)] = slot;
            }
            if (!twice) return true;
            dense_.clear();
        }
        sorted_ = order_;
        std::sort(sorted_.begin(), sorted_.end());
        for (std::size_t k = 1; k < sorted_.size(); ++k)
            if (sorted_[k].first == sorted_[k - 1].first) return false;
        return true;
    }
    // The slot of a stored number; -1 stays -1. False for a number no
    // record of the list had.
    // Inlined: a head's read translates every reference.
    [[gnu::always_inline]] bool translate(int& x) const {
        // Every file the program writes takes the first branch.
        if (std::size_t(unsigned(x)) < dense_.size()) {
            const int slot = dense_[std::size_t(x)];
            if (slot != kNone) {
                x = slot;
                return true;
            }
        }
        return x == -1 || translateRest(x);
    }
    template <class X>
    [[gnu::always_inline]] bool translate(Index<X>& x) const {
        return translate(x.i);
    }
    // Every entry of an index list.
    template <class X>
    bool translate(fnd::chain<Index<X>>& c) const {
        for (int k = c.first(); k != -1; k = c.nextOf(k))
            if (!translate(c[k])) return false;
        return true;
    }
    // The pairs added so far, and the stored number of the k-th.
    std::size_t count() const { return order_.size(); }
    int storedAt(std::size_t k) const { return order_[k].first; }
    void clear() {
        order_.clear();
        sorted_.clear();
        dense_.clear();
    }
    // The (stored number, slot) pairs in file order.
    Pairs take() {
        sorted_.clear();
        dense_.clear();
        return std::move(order_);
    }

private:
    // -1, numbers far apart, and those no record had.
    bool translateRest(int& x) const {
        if (x == -1) return true;
        // translate() has tried the dense table already.
        if (!dense_.empty() || sorted_.empty()) return false;
        auto at = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<int, int>(x, INT_MIN));
        if (at == sorted_.end() || at->first != x) return false;
        x = at->second;
        return true;
    }
    static constexpr int kNone = INT_MIN;
    Pairs order_, sorted_;
    std::vector<int> dense_;  // slot by stored number (kNone: none)
};

// The stored number and the slot of every record of a head or a feature set,
// list by list in file order, and those of the points of each line by the
// line's slot: what settle() needs to move the elements into the slots
// their file named once those are free.
struct StoredNumbers {
    using Pairs = SlotMap::Pairs;
    Pairs lists[8];
    std::vector<std::pair<int, Pairs>> linePoints;
};


// What the readers of the large lists decode from one record, for the
// tapes below.
struct VertexRecord {
    int mirror = -1;
    vector3<double> position;
};
struct TriangleRecord {
    int mirror = -1, quadPartner = -1, a = -1, b = -1, c = -1, group = 0, material = 0;
    int txtRow[3] = {-1, -1, -1};
};
struct AreaRecord {
    int link = -1;
    std::vector<int> triangles;  // in file order
};
// Taken from an element just read (of the present layout), and put into a
// fresh element as the reader would have.
VertexRecord recordOf(const vertex& v);
void replay(vertex& v, const VertexRecord& r);
TriangleRecord recordOf(const triangle& t);
void replay(triangle& t, const TriangleRecord& r);
AreaRecord recordOf(const area& a);
void replay(area& a, const AreaRecord& r);

// One list of a built-in head as its first read decoded it: the stored
// numbers, the records, and where the list begins and ends in the token
// index of its bytes. A later read of the same bytes takes the same slots
// in the same order from it (the pools as they then are decide which), and
// passes over the list's text.
template <class Rec>
struct ListTape {
    bool filled = false;
    std::size_t startToken = 0;  // tokens read before the first record
    fileTB::IndexedPlace end;    // the list's last token
    std::vector<int> stored;
    std::vector<Rec> records;
};

// What the assembling of a built-in head computed from its records at the
// first read, by record number (the slots differ from read to read): the
// triangle fans as they grew, with the values their ordering left in them,
// the vertex positions after the repair, and the areas' weights. A later
// read that starts from the same positions and corners gets the same.
struct AssemblyTape {
    bool filled = false;
    std::vector<vector3<double>> positions;  // the vertices' at the start, in chain order
    std::vector<int> corners;                // the triangles' corners by vertex record, in chain order
    // (vertex record, triangle record) in the order the fans grew.
    std::vector<std::pair<int, int>> fanEntries;
    std::vector<vector3<double>> repaired;  // after the repair, in chain order
    std::vector<vector3<double>> weighed;   // those the areas were weighed at
    struct AreaWeight {
        int triangles = 0;
        double weight = 0.0;
        vector3<double> weightPoint;
    };
    std::vector<AreaWeight> areaWeights;  // in chain order
};

// The tapes of a built-in head's three large lists, and of the texture
// coordinate rows of its tables.
struct HeadTapes {
    ListTape<VertexRecord> vertices;
    ListTape<TriangleRecord> triangles;
    ListTape<AreaRecord> areas;
    ListTape<vector2<double>> txtCoordinates;
    AssemblyTape assembly;
    // A read of these bytes found every reference naming an element of the
    // head and every number finite: a later read, which gets the same
    // elements in other slots, does too.
    bool held = false;
};


// The slot of record r, stored as number i: i itself when prefer(i) allows
// it, the slot is free and the pool need not grow far for it; else a free
// slot; -1 when none is left.
template <class T, class Prefer>
Index<T> take_record_slot(fnd::chain<T>& c, int i, int r, Prefer& prefer) {
    // A number far beyond what was read so far would make the pool hold
    // that many slots for a handful of records.
    const fnd::basechain<T>& pool = *c.pool();
    bool keep = i >= 0 && (i < pool.size() || i <= 2LL * r + 64) && prefer(i);
    Index<T> s = keep && (i >= pool.size() || pool.isFree(i)) ? c.insert_before_whichindex(i, -1) : Index<T>(-1);
    if (s == -1) s = c.add();
    return s;
}

// Reads n records "index body". A record keeps its stored number as slot
// when prefer(number) allows it, the slot is free and the pool need not grow
// far for it; else it takes a free slot. -2 takes a free slot and can't be
// referred to. A number stored twice or below -2 fails the stream.
// check(element, slot) may refuse the record read.
template <class T, class Prefer, class Check>
void read_records(fileTB& f, fnd::chain<T>& c, int n, SlotMap& map, Prefer prefer, Check check) {
    map.clear();
    // Each record takes at least a byte.
    if (n < 0 || static_cast<std::size_t>(n) > f.remaining()) {
        f.fail();
        return;
    }
    for (int r = 0; r < n && f.good(); ++r) {
        int i = -1;
        f >> i;
        if (!f.good()) return;
        if (i < -2) {
            f.fail();
            return;
        }
        Index<T> s = take_record_slot(c, i, r, prefer);
        if (s == -1) {
            f.fail();
            return;
        }
        if (i >= 0) map.add(i, s);
        Index<T>::active = s;
        f >> c[s];
        if (f.good() && !check(c[s], int(s))) f.fail();
    }
    if (f.good() && !map.seal()) f.fail();
}

// Whether the pool's free list holds at least n slots.
template <class Pool>
bool holdsFree(const Pool& pool, std::size_t n) {
    return std::size_t(pool.freeCount()) >= n;
}

// Room in the pool for `need` slots, unless it has that room already or
// (where the records to come fit its slots) its free list holds the n slots
// they take off it: then its storage stays where it is. Only the room
// changes, never a slot.
template <class Pool>
void reserveUnlessFree(Pool& pool, long long need, std::size_t n, bool fitsItsSlots = true) {
    need = std::min<long long>(need, INT_MAX);
    if (need <= pool.size() || fnd::detail::grownPoolSize(int(need), pool.factor(), pool.step()) <= pool.capacity())
        return;
    if (fitsItsSlots && holdsFree(pool, n)) return;
    pool.reserve(int(need));
}

// Room in the pool for a built-in head's n records read while it holds
// `need` slots at most. A pool that holds fewer than n slots gets a head of
// this size for the first time (or since its slots were dropped): the camera
// step reads the head again over itself while it still holds its slots, when
// the pool grows by another n, so room for that too spares moving the whole
// pool then. Only the room changes, never a slot.
// highest (when known) is the largest number the records are stored as:
// each record takes one slot off the free list, so a pool whose free list
// holds n slots and that holds every stored number does not grow at all (the
// camera step's first read over the head that a read beside another left).
template <class T>
void reserveForTheReadAgain(fnd::basechain<T>& pool, long long need, int n, int highest = INT_MAX) {
    need = std::min<long long>(need, INT_MAX);
    if (pool.size() < n)
        need = std::min<long long>(fnd::detail::grownPoolSize(int(need), pool.factor(), pool.step()) + 0LL + n, INT_MAX);
    reserveUnlessFree(pool, need, std::size_t(n), highest < pool.size());
}

// read_records with every record taken, from the tape when it holds this
// list at this place of the stream, else from the text (filling an empty
// tape when the stream follows an index).
template <class T, class Rec>
void read_records_taped(fileTB& f, fnd::chain<T>& c, int n, SlotMap& map, ListTape<Rec>* tape) {
    const auto all = [](int) { return true; };
    const bool follows = tape && n > 0 && f.good() && f.followsIndex();
    if (!follows ||
        (tape->filled && (tape->startToken != f.indexedTokens() || std::size_t(n) != tape->stored.size()))) {
        read_records(f, c, n, map, all, [](const T&, int) { return true; });
        return;
    }
    if (!tape->filled) {
        reserveForTheReadAgain(*c.pool(), c.pool()->size() + 0LL + n, n);
        ListTape<Rec> taken;
        taken.startToken = f.indexedTokens();
        taken.stored.reserve(std::size_t(n));
        taken.records.reserve(std::size_t(n));
        read_records(f, c, n, map, all, [&taken](const T& element, int) {
            taken.stored.push_back(0);  // set below
            taken.records.push_back(recordOf(element));
            return true;
        });
        // The stored numbers in file order are the map's pairs, but for the
        // records numbered -1 or -2, which the map does not hold: the list
        // is kept only when every record had its own number.
        if (!f.good() || map.count() != std::size_t(n) || !f.indexedPlace(taken.end)) return;
        for (std::size_t k = 0; k < std::size_t(n); ++k) taken.stored[k] = map.storedAt(k);
        taken.filled = true;
        *tape = std::move(taken);
        return;
    }
    // The steps of read_records, with the records known to read well.
    map.clear();
    if (static_cast<std::size_t>(n) > f.remaining()) {
        f.fail();
        return;
    }
    // Whatever slots the records take, the pool holds no more than this:
    // one growth of the storage instead of one per pool step.
    int highest = *std::max_element(tape->stored.begin(), tape->stored.end());
    reserveForTheReadAgain(*c.pool(), std::max<long long>(c.pool()->size() + 0LL + n, highest + 1LL), n,
                           highest);
    SlotMap::Pairs pairs(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        const int i = tape->stored[std::size_t(r)];
        Index<T> s = take_record_slot(c, i, r, all);
        if (s == -1) {
            pairs.resize(std::size_t(r));
            map.adopt(std::move(pairs));
            f.fail();
            return;
        }
        pairs[std::size_t(r)] = {i, int(s)};
        Index<T>::active = s;
        replay(c[s], tape->records[std::size_t(r)]);
    }
    map.adopt(std::move(pairs));
    if (!map.seal() || !f.passIndexedTo(tape->end)) f.fail();
}

// read_elements_all through a tape (null: none).
template <class T, class Rec>
void read_elements_taped(fileTB& f, fnd::chain<T>& c, SlotMap& map, ListTape<Rec>* tape) {
    int n = read_count_line(f);
    c.remove_all();
    read_records_taped(f, c, n, map, tape);
}

// Reads a list (count line, then its records) into c, emptied first.
template <class T, class Prefer>
void read_elements_all(fileTB& f, fnd::chain<T>& c, SlotMap& map, Prefer prefer) {
    int n = read_count_line(f);
    c.remove_all();
    read_records(f, c, n, map, prefer, [](const T&, int) { return true; });
}

template <class T>
void read_elements_all(fileTB& f, fnd::chain<T>& c, SlotMap& map) {
    read_elements_all(f, c, map, [](int) { return true; });
}

// A list nothing in the file refers to.
template <class T>
void read_elements_all(fileTB& f, fnd::chain<T>& c) {
    SlotMap map;
    read_elements_all(f, c, map);
}

// Reads an index list, appending each index in file order.
template <class X>
void read_indices_all(fileTB& f, fnd::chain<Index<X>>& c) {
    int n = read_count_line(f);
    c.remove_all();
    if (static_cast<std::size_t>(n) > f.remaining()) f.fail();
    for (int r = 0; r < n && f.good(); ++r) {
        int v = -1;
        f >> v;
        if (f.good()) c.add_data(Index<X>(v));
    }
}
