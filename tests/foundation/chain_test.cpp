/*
 * Tests a chain container whose elements sit in numbered slots of a pool, either shared by every
 * commonchain of one element type or private to a chain and its copies. Free slots form a linked
 * free list inside the pool, and the chains link their own slots forwards and backwards. The tests
 * check the pool's growth rule, that freed slots are reused last in first out, and that stored
 * slots can be requested and bad ones refused. They also cover copy, move and nesting, and a long
 * random run against a plain reference model. Every test starts and ends with emptied pools, so
 * expected slot numbers do not depend on earlier tests.
 */
#include "foundation/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/pools.h"

using fnd::chain;
using fnd::commonchain;
using fnd::commonchainindex;
using fnd::Index;

namespace {

// The name defaults to a non-empty string, so a slot reset to Elem{} can be told apart from one
// that was only overwritten.
struct Elem {
    int v = 0;
    std::string name = "default";
    bool operator==(const Elem& o) const { return v == o.v && name == o.name; }
};

// Minimal element for the pool of the chains nested in Owner.
struct Leaf {
    int v = 0;
};

// An element that owns a chain of its own, as a feature line owns its points.
struct Owner {
    int v = 0;
    // The chain head is stored inside the Owner's slot, while its elements live in the separate
    // Leaf pool.
    commonchain<Leaf> leaves;
};

// Half-open range [from, to); empty when from >= to.
std::vector<int> range(int from, int to) {
    std::vector<int> r;
    for (int k = from; k < to; ++k) r.push_back(k);
    return r;
}

// Collects slot numbers rather than values, following next links from first() until -1.
template <class T>
std::vector<int> order(const chain<T>& c) {
    std::vector<int> out;
    for (int k = c.first(); k != -1; k = c.nextOf(k)) out.push_back(k);
    return out;
}

// Follows prev links from last() and reverses, so comparing with order() shows both link
// directions agree.
template <class T>
std::vector<int> backwards(const chain<T>& c) {
    std::vector<int> out;
    for (int k = c.last(); k != -1; k = c.prevOf(k)) out.push_back(k);
    std::reverse(out.begin(), out.end());
    return out;
}

// The common pools are shared per element type across tests, so without the resets a first add
// would not return slot 0.
class Chains : public testing::Test {
protected:
    void SetUp() override { fnd::resetPools(); }
    void TearDown() override { fnd::resetPools(); }
};

}  // namespace

TEST_F(Chains, FirstAddGivesElevenSlots) {
    commonchain<Elem> c;
    auto& pool = commonchain<Elem>::commonbas();
    EXPECT_EQ(pool.size(), 0);
    EXPECT_EQ(c.add(), 0);
    EXPECT_EQ(pool.size(), 11);
    EXPECT_EQ(pool.empties(), range(1, 11));
}

// Ten adds take slots 0..9; removing 3 and then 7 pushes each at the head, so the free list reads
// 7, 3, 10.
TEST_F(Chains, FreedSlotsAreReusedLastInFirstOut) {
    commonchain<Elem> c;
    for (int k = 0; k < 10; ++k) c.add();
    EXPECT_TRUE(c.remove_index(3));
    EXPECT_TRUE(c.remove_index(7));
    EXPECT_EQ(c.add(), 7);
    EXPECT_EQ(c.add(), 3);
    EXPECT_EQ(c.add(), 10) << "then fresh slots in increasing order";
    EXPECT_EQ(commonchain<Elem>::commonbas().size(), 11);
    // The pool is now full, and 12 slots are needed, which grows it to trunc(12 * 1.125) + 10 =
    // 23.
    EXPECT_EQ(c.add(), 11);
    EXPECT_EQ(commonchain<Elem>::commonbas().size(), 23) << "trunc(12 * 1.125) + 10";
}

TEST_F(Chains, AddDataAtStoredSlotGrowsPool) {
    commonchain<Elem> c;
    c.add();
    c.add();
    c.remove_index(0);  // free list: 0, 2..10
    Elem x{42, "x"};
    // Slot 25 lies beyond the 11 slots, so the pool grows to hold 26: trunc(26 * 1.125) + 10 = 39.
    // The new slots 11..38 are appended to the free list in order, and 25 is then unlinked from
    // the middle.
    EXPECT_EQ(c.add_data(x, 25), 25);
    auto& pool = commonchain<Elem>::commonbas();
    EXPECT_EQ(pool.size(), 39);
    EXPECT_EQ(c[25], x);
    std::vector<int> want = {0};
    for (int k : range(2, 25)) want.push_back(k);
    for (int k : range(26, 39)) want.push_back(k);
    EXPECT_EQ(pool.empties(), want);
    // A stored slot is appended at the end of the chain whatever its number.
    EXPECT_EQ(order(c), (std::vector<int>{1, 25}));
}

// 501 slots are needed here: trunc(501 * 1.125) + 10 = 563 + 10 = 573.
TEST_F(Chains, StoredIndex500GrowsTo573) {
    commonchain<Elem> c;
    fnd::fileTB f;
    unsigned char dummy = 0;
    // A one-byte buffer stays readable throughout, so f.good() shows that an accepted slot leaves
    // the file state alone.
    f.open(&dummy, 1);
    EXPECT_EQ(c.insert_stored(f, 500), 500);
    EXPECT_TRUE(f.good());
    auto& pool = commonchain<Elem>::commonbas();
    EXPECT_EQ(pool.size(), 573);
    std::vector<int> want = range(0, 500);
    for (int k : range(501, 573)) want.push_back(k);
    EXPECT_EQ(pool.empties(), want);
    EXPECT_EQ(c[499], Elem{}) << "new slots hold default elements";
}

// Reserving room changes no slot, size or free list, only whether the
// storage moves as the pool grows: it does not within the reserved room, also
// when the pool grows by small steps far below it (the room is not given back).
TEST_F(Chains, AReservedPoolHandsOutWhatAnUnreservedOneDoes) {
    struct Case {
        const char* name;
        int reserve;
        std::vector<int> inserts;  // stored slots, -2 a fresh one
        int adds;                  // then this many add()
    };
    const Case cases[] = {
        {"stored slots across the room", 400, {300, 5, 17, -2, 120, 9, -2}, 200},
        {"small steps far below a large room", 5000, {-2, 45, -2}, 40},
        {"one slot at a time up to the room", 600, {}, 520},
        {"a stored slot just inside the room", 700, {590}, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each run builds the same chain of 30 with slots 4, 17 and 9 freed, and reserves room
        // only when asked. It returns what was handed out, so the two runs must agree exactly.
        auto run = [&k](bool reserve) {
            fnd::resetPools();
            commonchain<Elem> c;
            auto& pool = commonchain<Elem>::commonbas();
            for (int n = 0; n < 30; ++n) c.add();
            for (int n : {4, 17, 9}) c.remove_index(n);
            if (reserve) pool.reserve(k.reserve);
            // The address is taken after the reserve, so any later move of the storage is seen.
            const Elem* storage = &c[0];
            const int room = pool.capacity();
            std::vector<int> slots;
            // With -1 as the element, insert_before appends at the end.
            for (int i : k.inserts) slots.push_back(c.insert_before_whichindex(i, -1));
            for (int n = 0; n < k.adds; ++n) slots.push_back(c.add());
            if (reserve) {
                EXPECT_EQ(&c[0], storage) << "no move within the reserved room";
                EXPECT_EQ(pool.capacity(), room);
            }
            EXPECT_GE(pool.capacity(), pool.size());
            return std::make_tuple(slots, pool.size(), pool.empties(), order(c));
        };
        EXPECT_EQ(run(true), run(false));
    }
}

TEST_F(Chains, BadStoredSlotsAreRefused) {
    commonchain<Elem> c;
    c.add();
    c.add();
    auto& pool = commonchain<Elem>::commonbas();
    std::vector<int> before = pool.empties();
    // The values cover -1 and -3 (negative but not the fresh-slot marker -2), slot 1 which is
    // taken, and two values past maxStoredSlot. Each call is refused with -1, and insert_stored
    // also fails the file.
    for (int bad : {-1, -3, 1, fnd::maxStoredSlot + 1, INT32_MAX}) {
        unsigned char dummy = 0;
        fnd::fileTB f;
        f.open(&dummy, 1);
        EXPECT_EQ(c.insert_stored(f, bad), -1) << bad;
        EXPECT_FALSE(f.good()) << bad;
        EXPECT_EQ(c.insert_before_whichindex(bad, -1), -1);
        EXPECT_EQ(c.insert_after_whichindex(bad, -1), -1);
        EXPECT_EQ(c.add_data(Elem{1, "a"}, bad), -1);
    }
    // No refused request grew the pool, not even the huge ones, and the free list is unchanged.
    EXPECT_EQ(pool.size(), 11);
    EXPECT_EQ(pool.empties(), before);
    EXPECT_EQ(order(c), (std::vector<int>{0, 1}));
    EXPECT_EQ(c.count(), 2);
}

TEST_F(Chains, InsertAtBothEndsAndAroundElements) {
    commonchain<Elem> c;
    int a = c.add(), b = c.add(), d = c.add();
    // With -2 a fresh slot is used; after -1 means at the front, and before -1 at the back.
    int front = c.insert_after_whichindex(-2, -1);
    int back = c.insert_before_whichindex(-2, -1);
    EXPECT_EQ(order(c), (std::vector<int>{front, a, b, d, back}));
    int mid1 = c.insert_before_whichindex(-2, b);
    int mid2 = c.insert_after_whichindex(-2, b);
    int tail = c.insert_after_whichindex(-2, back);
    int head = c.insert_before_whichindex(-2, front);
    std::vector<int> want = {head, front, a, mid1, b, mid2, d, back, tail};
    EXPECT_EQ(order(c), want);
    EXPECT_EQ(backwards(c), want);
    EXPECT_EQ(c.count(), 9);
    EXPECT_EQ(c.first(), head);
    EXPECT_EQ(c.last(), tail);
}

// commonchainindex holds Index<Elem> values that compare as plain ints.
TEST_F(Chains, AssignmentCopiesInOrderIntoNewSlots) {
    commonchainindex<Elem> src, dst;
    for (int v : {5, 9, 2, 7, 1}) src.add_data(Index<Elem>(v));
    dst.add_data(Index<Elem>(100));
    // Assignment gives dst's old slot back and copies src's values in src's order into fresh
    // slots.
    dst = src;
    std::vector<int> vals;
    for (int k = dst.first(); k != -1; k = dst.nextOf(k)) vals.push_back(dst[k]);
    EXPECT_EQ(vals, (std::vector<int>{5, 9, 2, 7, 1}));
    EXPECT_EQ(dst.count(), 5);
    std::vector<int> s = order(src), d = order(dst);
    // None of dst's slots is one of src's, so the two chains share no storage.
    for (int k : d) EXPECT_EQ(std::count(s.begin(), s.end(), k), 0) << "new slots";
    auto& same = dst;
    dst = same;
    EXPECT_EQ(order(dst), d) << "self-assignment changes nothing";
}

TEST_F(Chains, AssignmentFromSamePoolAcrossGrowth) {
    commonchain<Elem> src;
    for (int k = 0; k < 11; ++k) src.add_data(Elem{k, "e" + std::to_string(k)});
    ASSERT_EQ(commonchain<Elem>::commonbas().size(), 11);
    commonchain<Elem> dst;
    dst = src;  // every copy needs a new slot: the pool grows under the source
    int k = 0;
    // The copies are checked in order against values rebuilt independently of src, so an element
    // read after the storage moved would show up here.
    for (int s = dst.first(); s != -1; s = dst.nextOf(s), ++k) EXPECT_EQ(dst[s], (Elem{k, "e" + std::to_string(k)}));
    EXPECT_EQ(k, 11);
}

TEST_F(Chains, AddDataOfAnElementOfTheSamePool) {
    commonchain<Elem> c;
    for (int k = 0; k < 11; ++k) c.add_data(Elem{k, std::string(40, 'a' + k)});
    // The pool is full: the next slot reallocates the storage that x is in.
    const Elem& x = c[3];
    // The copy equals the 'd' string although x referred into storage that the add reallocates.
    int s = c.add_data(x);
    EXPECT_EQ(c[s], (Elem{3, std::string(40, 'd')}));
    // An equal element already sits at slot 5, so its slot is returned and nothing is added; the
    // count rises only by the one add above.
    EXPECT_EQ(c.add_data_ifnew(c[5]), 5);
    EXPECT_EQ(c.count(), 12);
}

TEST_F(Chains, FreedSlotValues) {
    commonchain<Elem> c;
    int s = c.add_data(Elem{7, "seven"});
    c.remove_index(s);
    // tag(s) reads a slot directly, free or not.
    EXPECT_EQ(commonchain<Elem>::commonbas().tag(s).value, Elem{}) << "composed types are reset";
    commonchainindex<Elem> ic;
    int t = ic.add_data(Index<Elem>(33));
    ic.remove_index(t);
    EXPECT_EQ(commonchainindex<Elem>::commonbas().tag(t).value, 33) << "index types keep their number";
    // The freed slot still holds 33, yet it is not found as an element, and the emptied chain has
    // no first element to remove.
    EXPECT_FALSE(ic.remove_data(Index<Elem>(33)));
    EXPECT_FALSE(ic.remove_first_index());
}

TEST_F(Chains, IndexLookupsAndRemoval) {
    commonchainindex<Elem> c;
    // The values go into slots 0..3, with 4 held twice.
    for (int v : {4, 8, 4, 6}) c.add_data(Index<Elem>(v));
    // Lookups return the first slot in chain order that holds the value.
    EXPECT_EQ(c.index_of_data(Index<Elem>(4)), 0);
    EXPECT_EQ(c.index_of_data(Index<Elem>(5)), -1);
    EXPECT_EQ(c.add_data_ifnew(Index<Elem>(6)), 3);
    EXPECT_EQ(c.add_data_ifnew(Index<Elem>(9)), 4);
    // Only the first 4 (slot 0) is removed, so the next lookup finds the second one at slot 2.
    EXPECT_TRUE(c.remove_data(Index<Elem>(4)));
    EXPECT_EQ(order(c), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(c.index_of_data(Index<Elem>(4)), 2);
}

TEST_F(Chains, DestroyingACommonchainFreesItsSlots) {
    {
        commonchain<Elem> c;
        for (int k = 0; k < 5; ++k) c.add();
    }
    auto& pool = commonchain<Elem>::commonbas();
    EXPECT_EQ(pool.size(), 11);
    // Each slot pushed at the head in turn reverses 0..4 ahead of the never-used 5..10.
    EXPECT_EQ(pool.empties(), (std::vector<int>{4, 3, 2, 1, 0, 5, 6, 7, 8, 9, 10}))
        << "removed first to last, each pushed at the head";
    commonchain<Elem> again;
    EXPECT_EQ(again.add(), 4);
}

TEST_F(Chains, IndexWalksThroughTheCurrentChain) {
    commonchain<Elem> c;
    int a = c.add_data(Elem{1, "a"});
    int b = c.add_data(Elem{2, "b"});
    // Before actual is set, current() is stat2().
    EXPECT_EQ(&Index<Elem>::current(), &Index<Elem>::stat2());
    // actual is static, so it is cleared at the end; otherwise it would point at c after c is
    // destroyed.
    Index<Elem>::actual = &c;
    Index<Elem> i = c.first();
    EXPECT_EQ(i.data().name, "a");
    EXPECT_EQ(i.next(), b);
    EXPECT_EQ(i.next().next(), -1);
    EXPECT_EQ(Index<Elem>(b).previous(), a);
    // xnext on -1 gives -1 rather than walking from it.
    EXPECT_EQ(Index<Elem>(-1).xnext(), -1);
    Index<Elem> added;
    // add_to appends a slot to c and the Index takes that slot's number.
    added.add_to(c);
    EXPECT_EQ(added, c.last());
    int walked = 0;
    for (Index<Elem> k = c.first(); k != -1; k = k.next()) ++walked;
    EXPECT_EQ(walked, 3);
    Index<Elem>::actual = nullptr;
}

TEST_F(Chains, NestedChainsKeepTheirSlotsWhenThePoolGrows) {
    commonchain<Owner> owners;
    int o = owners.add();
    std::vector<int> leafSlots;
    for (int k = 0; k < 4; ++k) leafSlots.push_back(owners[o].leaves.add_data(Leaf{k}));
    auto leafFree = commonchain<Leaf>::commonbas().empties();
    // Each growth of the Owner pool moves the Owners, with their chain heads, to new storage.
    for (int k = 0; k < 200; ++k) owners.add();  // several reallocations
    // The leaves keep their slots and order, so moving an Owner neither copies nor frees its
    // leaves.
    EXPECT_EQ(order(owners[o].leaves), leafSlots);
    EXPECT_EQ(commonchain<Leaf>::commonbas().empties(), leafFree) << "nothing copied, nothing freed";
    EXPECT_EQ(owners[o].leaves[leafSlots[2]].v, 2);

    // Freeing the owner returns its leaves, first to last.
    owners.remove_index(o);
    // The freed Owner slot is reset, so its chain head is empty.
    EXPECT_EQ(owners[o].leaves.count(), 0);
    auto freeNow = commonchain<Leaf>::commonbas().empties();
    // Only the first four free-list entries are checked: these are the leaves, returned first to
    // last and each pushed at the head.
    EXPECT_EQ(std::vector<int>(freeNow.begin(), freeNow.begin() + 4), (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(Chains, CopiedOwnerGetsItsOwnLeaves) {
    commonchain<Owner> owners;
    int o = owners.add();
    owners[o].leaves.add_data(Leaf{1});
    owners[o].leaves.add_data(Leaf{2});
    // Copying an Owner copies its leaves into fresh leaf slots with the same values.
    int p = owners.add_data(owners[o]);
    EXPECT_EQ(owners[p].leaves.count(), 2);
    EXPECT_NE(owners[p].leaves.first(), owners[o].leaves.first());
    EXPECT_EQ(owners[p].leaves[owners[p].leaves.last()].v, 2);
}

TEST_F(Chains, PrivatePool) {
    // A private pool of exactly 4 slots, all in the chain in order, with no free slot and no
    // slack.
    chain<Elem> c(4);
    EXPECT_EQ(order(c), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(c.pool()->size(), 4);
    EXPECT_EQ(c.pool()->empties(), std::vector<int>{});
    EXPECT_EQ(c.add(), 4);
    // 5 slots are needed, so the pool grows to 15.
    EXPECT_EQ(c.pool()->size(), 15) << "trunc(5 * 1.125) + 10";
    chain<Elem> copy(c);
    // A copied chain shares the private pool rather than building its own.
    EXPECT_EQ(copy.pool(), c.pool());
    EXPECT_EQ(copy.count(), 5);
    c.reset();
    EXPECT_EQ(c.pool(), nullptr);
    // After reset, only the copy still uses the pool.
    EXPECT_EQ(copy.pool()->usage(), 1);
    chain<Elem> empty(0);
    EXPECT_EQ(empty.add(), 0);
    // Starting from a zero-slot private pool, the first add gives the same 11 slots as the common
    // pool.
    EXPECT_EQ(empty.pool()->size(), 11);
}

TEST_F(Chains, MoveKeepsSlots) {
    commonchain<Elem> a;
    a.add();
    a.add();
    auto slots = order(a);
    commonchain<Elem> b(std::move(a));
    EXPECT_EQ(order(b), slots);
    // The moved-from chain is left empty, and its next add takes the head of the common free list,
    // slot 2.
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.add(), 2) << "a moved-from chain stays usable";
    commonchain<Elem> c;
    c.add();
    c = std::move(b);
    // Move assignment takes b's slots as they are.
    EXPECT_EQ(order(c), slots);
}

TEST_F(Chains, StartPoolBuildsAnEmptyPool) {
    fnd::start_pool<Owner>();
    EXPECT_EQ(commonchain<Owner>::commonbas().size(), 0);
    EXPECT_EQ(Index<Owner>::stat2().count(), 0);
    EXPECT_EQ(Index<Owner>::active, -1);
}

namespace {

// An independent model of one pool and its chains: a plain free list and
// plain element orders.
struct RefPool {
    // Mirrors pool.size(); capacity is not modelled.
    int size = 0;
    // The front is the head of the free list, which is where the next slot is handed out.
    std::list<int> freeList;
    std::vector<int> value;  // expected value per slot

    // Same rule as the pool: nothing happens unless n exceeds size, then size becomes trunc(n *
    // 1.125) + 10 and the new slots are appended in increasing order. For example, n = 12 gives
    // 23.
    void grow(int n) {
        if (n <= size) return;
        int ns = static_cast<int>(n * 1.125) + 10;
        for (int k = size; k < ns; ++k) freeList.push_back(k);
        value.resize(ns, 0);
        size = ns;
    }
    // When nothing is free, grows by the one slot needed and then takes the head.
    int fresh() {
        if (freeList.empty()) grow(size + 1);
        int k = freeList.front();
        freeList.pop_front();
        return k;
    }
    // Refuses a slot out of range before growing, so huge requests never grow the model. It grows
    // to cover i and then refuses only if i is taken.
    int given(int i) {
        if (i < 0 || i > fnd::maxStoredSlot) return -1;
        grow(i + 1);
        auto it = std::find(freeList.begin(), freeList.end(), i);
        if (it == freeList.end()) return -1;
        freeList.erase(it);
        return i;
    }
    // Freed slots hold 0 and go to the head, which gives last-in-first-out reuse.
    void put(int i) {
        value[i] = 0;
        freeList.push_front(i);
    }
};

}  // namespace

template <class T>
bool sameFreeList(const fnd::basechain<T>& pool, const std::list<int>& want) {
    auto it = want.begin();
    for (int k = pool.emptiesFirst(); k != -1; k = pool.tag(k).next, ++it)
        if (it == want.end() || *it != k) return false;
    return it == want.end();
}

TEST_F(Chains, RandomizedAgainstReferenceModel) {
    struct Val {
        int v = 0;
        bool operator==(const Val& o) const { return v == o.v; }
    };
    constexpr int kChains = 3;
    std::vector<commonchain<Val>> chains(kChains);
    std::vector<std::list<int>> ref(kChains);
    RefPool rp;
    auto& pool = commonchain<Val>::commonbas();
    // Fixed seed, so a failing step number reproduces.
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int nextValue = 1;

    auto randomElement = [&](int c) -> int {
        if (ref[c].empty()) return -1;
        auto it = ref[c].begin();
        std::advance(it, pick(static_cast<int>(ref[c].size())));
        return *it;
    };
    // Mostly slots of the present pool (free or taken), sometimes beyond it
    // while the pool is small, sometimes out of range.
    auto storedSlot = [&]() -> int {
        switch (pick(20)) {
            case 0: return -1 - pick(5);
            case 1: return fnd::maxStoredSlot + 1 + pick(3);
            // While the pool is small, up to 100 slots past its end are drawn, to exercise growth
            // at a stored slot.
            case 2: return rp.size < 300 ? pick(rp.size + 100) : pick(rp.size);
            // With an empty pool, pick(1) gives slot 0.
            default: return pick(rp.size > 0 ? rp.size : 1);
        }
    };
    auto total = [&]() {
        std::size_t n = 0;
        for (auto& r : ref) n += r.size();
        return n;
    };

    for (int step = 0; step < 100000; ++step) {
        int c = pick(kChains);
        // Above 250 elements, only ops 55..96 are drawn, and all of them remove, so the pool stays
        // small.
        int op = total() > 250 ? 55 + pick(42) : pick(100);  // keep the pool small
        // Ops that hand out no slot leave both at -2 and still pass the check.
        int got = -2, want = -2;
        if (op < 20) {  // add
            got = chains[c].add();
            want = rp.fresh();
            ref[c].push_back(want);
        } else if (op < 35) {  // add_data at a stored slot (or fresh)
            int i = pick(4) == 0 ? -2 : storedSlot();
            int v = nextValue++;
            got = chains[c].add_data(Val{v}, i);
            // rp.given returns -1 for a refused slot; the chain must refuse it too, and neither
            // side changes.
            want = i == -2 ? rp.fresh() : rp.given(i);
            if (want != -1) {
                ref[c].push_back(want);
                rp.value[want] = v;
            }
        } else if (op < 55) {  // insert before / after an element
            bool before = op < 45;
            int j = pick(3) == 0 ? -1 : randomElement(c);
            int i = pick(3) == 0 ? storedSlot() : -2;
            got = before ? chains[c].insert_before_whichindex(i, j) : chains[c].insert_after_whichindex(i, j);
            want = i == -2 ? rp.fresh() : rp.given(i);
            if (want != -1) {
                // An end-of-chain j puts before at the back and after at the front; otherwise
                // after steps past j.
                auto pos = j == -1 ? (before ? ref[c].end() : ref[c].begin())
                                   : std::find(ref[c].begin(), ref[c].end(), j);
                if (j != -1 && !before) ++pos;
                ref[c].insert(pos, want);
            }
        } else if (op < 88) {  // remove an element
            int e = randomElement(c);
            if (e != -1) {
                EXPECT_TRUE(chains[c].remove_index(e));
                ref[c].remove(e);
                rp.put(e);
            }
        } else if (op < 97) {  // remove the first
            bool had = !ref[c].empty();
            EXPECT_EQ(chains[c].remove_first_index(), had);
            if (had) {
                rp.put(ref[c].front());
                ref[c].pop_front();
            }
        } else {  // copy another chain over this one
            int o = pick(kChains);
            if (o != c) {
                chains[c] = chains[o];
                // The model frees the target's slots first to last and then takes one fresh slot
                // per source element, as in the assignment test above.
                for (int e : ref[c]) rp.put(e);
                ref[c].clear();
                for (int e : ref[o]) {
                    int s = rp.fresh();
                    rp.value[s] = rp.value[e];
                    ref[c].push_back(s);
                }
            }
        }
        // Every step checks the slot handed out, the size, the whole free list, its count and
        // tail, and the chain just touched.
        ASSERT_EQ(got, want) << "step " << step << " op " << op;
        ASSERT_EQ(pool.size(), rp.size) << "step " << step;
        ASSERT_TRUE(sameFreeList(pool, rp.freeList)) << "step " << step;
        ASSERT_EQ(pool.freeCount(), static_cast<int>(rp.freeList.size())) << "step " << step;
        ASSERT_EQ(pool.emptiesLast(), rp.freeList.empty() ? -1 : rp.freeList.back());
        ASSERT_EQ(order(chains[c]), std::vector<int>(ref[c].begin(), ref[c].end())) << "step " << step;
        ASSERT_EQ(chains[c].count(), static_cast<int>(ref[c].size()));
        // Every 97th step checks the costlier things: each chain's prev links and values, and that
        // free slots hold 0.
        if (step % 97 == 0) {
            for (int k = 0; k < kChains; ++k) {
                ASSERT_EQ(backwards(chains[k]), std::vector<int>(ref[k].begin(), ref[k].end()));
                for (int e : ref[k]) ASSERT_EQ(chains[k][e].v, rp.value[e]);
            }
            for (int e : rp.freeList) ASSERT_EQ(pool.tag(e).value.v, 0) << "freed slots hold the null value";
        }
    }
    EXPECT_GT(rp.size, 300) << "the run reached a pool of some size";
}

namespace {

// Everything a chain operation can leave in the Owner pool and in the pool of
// the owners' leaves: sizes, free lists from both ends, each slot's links,
// use and value (the empty element for a free slot), the owners' leaves, and
// the two chains forwards and backwards.
std::string poolState(const chain<Owner>& a, const chain<Owner>& b) {
    std::string o;
    // The fold appends each argument as a number followed by a space.
    auto put = [&o](auto... xs) { ((o += std::to_string(xs) + " "), ...); };
    const auto& pool = commonchain<Owner>::commonbas();
    put(pool.size(), pool.emptiesFirst(), pool.emptiesLast());
    for (int k : pool.empties()) put(k);
    o += "\n";
    for (int k = 0; k < pool.size(); ++k) {
        const auto& t = pool.tag(k);
        // used is cast to int so that std::to_string accepts it.
        put(k, t.next, t.prev, int(t.used), t.value.v);
        for (int l : order(t.value.leaves)) put(l, t.value.leaves[l].v);
        o += "\n";
    }
    const auto& leaves = commonchain<Leaf>::commonbas();
    put(leaves.size(), leaves.emptiesLast());
    for (int k : leaves.empties()) put(k);
    o += "\n";
    for (const chain<Owner>* c : {&a, &b}) {
        put(c->count(), c->first(), c->last());
        for (int k : order(*c)) put(k);
        for (int k : backwards(*c)) put(k);
        o += "\n";
    }
    return o;
}

// Two chains of owners on the common pool, built and thinned by a seeded
// sequence, so that the free list is out of order and interleaved.
void fill(commonchain<Owner>& a, commonchain<Owner>& b, unsigned seed) {
    std::mt19937 rng(seed);
    for (int k = 0; k < 40; ++k) {
        // About two thirds of the owners go to a.
        commonchain<Owner>& c = rng() % 3 ? a : b;
        Index<Owner> s = c.add();
        c[s].v = 100 + k;
        // The bound rng() % 4 is drawn again at each check; both ways use the same seed, so both
        // get the same leaves.
        for (int l = 0; l < int(rng() % 4); ++l) c[s].leaves[c[s].leaves.add()].v = 1000 * k + l;
    }
    // Fifteen random removals leave an interleaved, unsorted free list.
    for (int k = 0; k < 15; ++k) {
        commonchain<Owner>& c = rng() % 2 ? a : b;
        std::vector<int> slots = order(c);
        if (!slots.empty()) c.remove_index(slots[rng() % slots.size()]);
    }
}

}  // namespace

// Emptying a chain and moving an element into a free slot in one step leave
// the pools as the steps they stand for (kept here as they were): removing
// the first element until none is left; inserting at the free slot before
// the element's successor, moving the value over and removing the element.
TEST_F(Chains, EmptyingAndMovingToAFreeSlotAsTheirSteps) {
    struct Case {
        const char* name;
        unsigned seed;
        bool empty;     // empties chain a, else moves elements of a
        bool atFront;   // the moved elements: a's first ones, else its last
    } cases[] = {{"empty", 1, true, false},           {"empty after others", 7, true, false},
                 {"move the first ones", 2, false, true}, {"move the last ones", 3, false, false},
                 {"move, other seed", 11, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got[2];
        // Way 0 uses the single call and way 1 the steps it stands for; their full pool states
        // must match.
        for (int way = 0; way < 2; ++way) {
            fnd::resetPools();
            commonchain<Owner> a, b;
            fill(a, b, c.seed);
            auto& pool = commonchain<Owner>::commonbas();
            if (c.empty) {
                if (way == 0)
                    a.remove_all();
                else
                    while (a.remove_first_index()) {
                    }
                EXPECT_EQ(a.count(), 0);
            } else {
                std::vector<int> from = order(a);
                if (!c.atFront) std::reverse(from.begin(), from.end());
                // At most six elements are moved.
                from.resize(std::min<std::size_t>(from.size(), 6));
                // This snapshot goes stale as the moves take slots, hence the isFree check below.
                std::vector<int> free = pool.empties();
                for (std::size_t k = 0; k < from.size(); ++k) {
                    // Free slots from the middle of the list, one of them the
                    // last, and the slot the previous move left.
                    const int to = k == 0 ? pool.emptiesLast() : k == 3 ? pool.emptiesFirst() : free[(5 * k) % free.size()];
                    if (!pool.isFree(to)) continue;
                    if (way == 0) {
                        EXPECT_TRUE(a.move_to_free_slot(from[k], to));
                    } else {
                        // Inserting at to before the successor puts the new slot where from[k] is;
                        // when from[k] is last, the successor is -1 and the slot is appended.
                        Index<Owner> s = a.insert_before_whichindex(to, a.nextOf(from[k]));
                        ASSERT_EQ(s, to);
                        a[s] = std::move(a[from[k]]);
                        a.remove_index(from[k]);
                    }
                }
                // A slot in use, or an element not in use, is refused.
                if (way == 0) {
                    // The first and last elements are both in use, so there is no free target.
                    EXPECT_FALSE(a.move_to_free_slot(a.first(), a.last()));
                    // emptiesFirst is not in use, so there is nothing to move.
                    EXPECT_FALSE(a.move_to_free_slot(pool.emptiesFirst(), pool.emptiesLast()));
                }
            }
            got[way] = poolState(a, b);
            // The free count kept by the pool must match the length of the list.
            EXPECT_EQ(pool.freeCount(), static_cast<int>(pool.empties().size()));
        }
        EXPECT_EQ(got[0], got[1]);
    }
}

// A chain that outlives the emptying of its pool (tests reset the pools
// under heads still held) lets go of its elements without touching the pool.
TEST_F(Chains, EmptyingAChainOverAnEmptiedPoolTouchesNothing) {
    commonchain<Owner> c;
    for (int k = 0; k < 5; ++k) c.add();
    // reinit empties the pool while c still holds its five slots.
    commonchain<Owner>::commonbas().reinit();
    c.remove_all();
    EXPECT_EQ(c.count(), 0);
    EXPECT_EQ(c.first(), -1);
    // The pool stays at size 0 with no free slots, so nothing was pushed back onto it.
    EXPECT_EQ(commonchain<Owner>::commonbas().size(), 0);
    EXPECT_TRUE(commonchain<Owner>::commonbas().empties().empty());
}
