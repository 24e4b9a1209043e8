// Deleting items: the primitives with their cascades and renumbering, the bulk deletions that
// must match them, the selection delete and the grab list.
//
// Every item carries a tag that moves with it (verts in their text, objs and the other kinds in
// their group). The property test lists every reference of the store and its neighbours as the
// tags it names, predicts from the list alone what a deletion must leave, and compares.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "editor/edit.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/delete.h"
#include "engine/kernels.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "engine/reset.h"
#include "engine/service.h"
#include "model/hooks.h"
#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/registry.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/write.h"
#include "reference_deleters.h"
#include "support.h"

namespace {

// [SECTION] Tags and the fixture

constexpr char kLetters[KIND_COUNT + 1] = "VLrsSPACHhvRO";

// A letter's position in kLetters is the number of its kind, so 'V' gives 0 and 'O' gives 12, and
// a letter outside the list gives -1. The test for the null character is needed because strchr
// also finds the terminator, which would come back as one past the last kind.
int32_t KindOfLetter(char c) {
    const char* at = std::strchr(kLetters, c);
    return c != '\0' && at ? static_cast<int32_t>(at - kLetters) : -1;
}

int32_t Count(int32_t kind) { return *SizesOf(static_cast<Kind>(kind)).count; }

// Verts and objs have no column here and get null, so TagOf and SetTag must deal with those two
// kinds before they index the result.
int32_t* GroupColumn(int32_t kind) {
    Store& s = store;
    switch (kind) {
        case KIND_LOGIC: return s.logics.group.data();
        case KIND_ROD: return s.rods.group.data();
        case KIND_STICK: return s.sticks.group.data();
        case KIND_SPRING: return s.springs.group.data();
        case KIND_PIN: return s.pins.group.data();
        case KIND_ANCHOR: return s.anchors.group.data();
        case KIND_CHARGE: return s.charges.group.data();
        case KIND_HEAT: return s.heats.group.data();
        case KIND_HSLOT: return s.hslots.group.data();
        case KIND_VSLOT: return s.vslots.group.data();
        case KIND_ROCKET: return s.rockets.group.data();
        default: return nullptr;
    }
}

// The tag of item i, -1 for none, and a value no tag has for an index past the count.
int32_t TagOf(int32_t kind, int32_t i) {
    if (i < 0) return -1;
    // An index past the count becomes a number of its own, -1000005 for index 5, so a stale index
    // shows up as a difference instead of an out-of-range read. It cannot equal -1, kOrphan or a
    // tag handed out by Random, which are positive.
    if (i >= Count(kind)) return -1000000 - i;
    if (kind == KIND_VERT) {
        int32_t tag;
        // The tag lies as raw bytes in the vert's text, which moves along with the vert. Copying
        // with memcpy reads it back without relying on the alignment or type of those bytes.
        std::memcpy(&tag, store.verts.ctfn[i].bytes, sizeof tag);
        return tag;
    }
    if (kind == KIND_OBJ) return store.objs.rec[i].group;
    return GroupColumn(kind)[i];
}

void SetTag(int32_t kind, int32_t i, int32_t tag) {
    if (kind == KIND_VERT) std::memcpy(store.verts.ctfn[i].bytes, &tag, sizeof tag);
    else if (kind == KIND_OBJ) store.objs.rec[i].group = tag;
    else GroupColumn(kind)[i] = tag;
}

// These pointers serve as names and lead to no texture. They lie 64 bytes apart, so FakeTexture(2)
// is 0x10080 and two numbers never share one. The release hook has to point at RecordRelease while
// they are in the store, because a real release would follow the pointer.
SpriteTexture* FakeTexture(int32_t n) {
    return reinterpret_cast<SpriteTexture*>(static_cast<uintptr_t>(0x10000 + 64 * n));
}

std::vector<SpriteTexture*> released;
void RecordRelease(SpriteTexture* t) { released.push_back(t); }

class DeleteTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        phys.physics.store(0);
        phys.prepared.store(1);
        // CreateOne, BuildRandomScene and some of the tests append to spriteverts by hand without
        // checking the capacity, so the column gets room for kItemLimit entries up front.
        if (render.spriteverts.capacity() < kItemLimit) render.spriteverts = render.spriteverts.Resized(kItemLimit, 0);
        released.clear();
        modelhooks.releasetexture = RecordRelease;
        RebuildQueueMarks();
        queues.nextbreakdue = queues.nextredrawdue = queues.nextlinkdue = 0;
    }
    void TearDown() override {
        render.nof_spriteverts = 0;
        modelhooks.releasetexture = nullptr;
        phys.physics.store(0);
    }
};

// Places the verts at (0,0), (1,2), (2,4) and so on and returns the first index, or -1 when n is
// 0. The verts of an obj are contiguous, so the others follow the first. Adding to an obj that
// lies below others shifts the verts of those above, and indices taken earlier go stale.
int32_t AddVerts(int32_t obj, int32_t n) {
    int32_t first = -1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t v = NewVert(obj, static_cast<float>(i), static_cast<float>(2 * i), nullptr);
        if (first < 0) first = v;
    }
    return first;
}

// Writes the list in the order given, repeats included, since several tests depend on unsorted or
// doubled entries. The summary has to be recomputed after such a direct write, or the counts kept
// beside the list would still describe the old selection.
void Select(Kind kind, std::initializer_list<int32_t> items) {
    SelectionList& sel = editor.sel[kind];
    sel.count = 0;
    for (int32_t i : items) sel.items[sel.count++] = i;
    UpdateSelectionSummary();
}

std::vector<int32_t> Selected(Kind kind) {
    const SelectionList& sel = editor.sel[kind];
    return std::vector<int32_t>(sel.items.data(), sel.items.data() + sel.count);
}

// The first opcode whose signature fits.
int32_t TypeWhere(bool (*fits)(int32_t type)) {
    // Finding an opcode by its operand signature keeps the tests independent of the opcode
    // numbers. A result of -1 means that no type fits and has to be ruled out before the value
    // goes into the narrow type column.
    for (int32_t t = 0; t < kOpcodeCount; ++t)
        if (fits(t)) return t;
    return -1;
}

// [SECTION] Every reference as tags

enum Mode : int32_t {
    kAttach,  // the owner cannot outlive the target: deleting the target deletes the owner
    kSlot,    // becomes none when the target goes
    kList,    // the entry leaves the list when the target goes
    kValue,   // not a reference; must stay as it is
};

// Owner and target are tags rather than indices, so a Ref stays equal when a deletion merely
// renumbers items and changes when it names a different one. The extra field carries data that
// must travel with the entry, such as a due frame or a grab's motion, and the default comparison
// covers it and the mode too.
struct Ref {
    int32_t ownerkind, owner;  // the item holding it, or -1 for a holder outside the store
    int32_t targetkind, target;
    int64_t extra;
    Mode mode;
    bool operator==(const Ref&) const = default;
};

using Refs = std::map<std::string, std::vector<Ref>>;

// Keeps the bit patterns of two floats, a in the upper half and b in the lower, so that the
// comparison is exact to the bit. The pair 1.0 and 0.0 becomes 0x3F80000000000000.
int64_t Bits(float a, float b) {
    return static_cast<int64_t>(std::bit_cast<uint32_t>(a)) << 32 | std::bit_cast<uint32_t>(b);
}

struct HoverSlot {
    const char* name;
    int32_t kind;
    int32_t* slot;
};

// The pointers lead into the live editor state, so one table serves References and TakeImage for
// reading and AddHolderEntry for writing. Four of the slots name logics, and one logic may stand
// in several of them.
std::vector<HoverSlot> HoverSlots() {
    EditorState& e = editor;
    return {{"hover_vert", KIND_VERT, &e.hover_vert},       {"hover_logic", KIND_LOGIC, &e.hover_logic},
            {"hover_l1", KIND_LOGIC, &e.hover_l1},          {"hover_l2", KIND_LOGIC, &e.hover_l2},
            {"hover_l3", KIND_LOGIC, &e.hover_l3},          {"hover_anchor", KIND_ANCHOR, &e.hover_anchor},
            {"hover_charge", KIND_CHARGE, &e.hover_charge}, {"hover_heat", KIND_HEAT, &e.hover_heat},
            {"hover_spring", KIND_SPRING, &e.hover_spring}, {"hover_pin", KIND_PIN, &e.hover_pin},
            {"hover_hslot", KIND_HSLOT, &e.hover_hslot},    {"hover_vslot", KIND_VSLOT, &e.hover_vslot},
            {"hover_rocket", KIND_ROCKET, &e.hover_rocket}, {"hover_rod", KIND_ROD, &e.hover_rod},
            {"hover_stick", KIND_STICK, &e.hover_stick}};
}

// Turns each index into the tag of the item it names, so that a list taken before a deletion can
// be compared with one taken after it. The lists are filled in index or queue order, which means
// Diff also notices survivors that changed places. The mode given to an entry here is what Predict
// later acts on, so a new kind of reference needs the right one.
Refs References() {
    Refs r;
    const Store& s = store;
    auto named = [](const char* what, int32_t k) { return std::string(what) + " " + kLetters[k]; };
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        // The items themselves are listed without an owner, so one that vanished, survived or
        // moved wrongly is noticed even when nothing refers to it.
        std::vector<Ref>& items = r[named("items", k)];
        for (int32_t i = 0; i < Count(k); ++i) items.push_back({-1, -1, k, TagOf(k, i), 0, kList});
    }
    std::vector<Ref>& objs = r["vert obj"];
    std::vector<Ref>& heats = r["heatidx"];
    for (int32_t v = 0; v < s.nof_verts; ++v) {
        int32_t t = TagOf(KIND_VERT, v);
        objs.push_back({KIND_VERT, t, KIND_OBJ, TagOf(KIND_OBJ, s.verts.obj[v]), 0, kAttach});
        heats.push_back({KIND_VERT, t, KIND_HEAT, TagOf(KIND_HEAT, s.verts.heatidx[v]), 0, kSlot});
    }
    auto pairs = [&](int32_t k, const Column<uint32_t>& c) {
        std::vector<Ref>& ends = r[named("ends", k)];
        for (int32_t i = 0; i < Count(k); ++i) {
            int32_t t = TagOf(k, i);
            ends.push_back({k, t, KIND_VERT, TagOf(KIND_VERT, V1Of(c[i])), 0, kAttach});
            ends.push_back({k, t, KIND_VERT, TagOf(KIND_VERT, V2Of(c[i])), 0, kAttach});
        }
    };
    pairs(KIND_ROD, s.rods.V1V2);
    pairs(KIND_STICK, s.sticks.V1V2);
    pairs(KIND_SPRING, s.springs.V1V2);
    pairs(KIND_PIN, s.pins.V1V2);
    auto singles = [&](int32_t k, const Column<uint16_t>& c) {
        std::vector<Ref>& list = r[named("V", k)];
        for (int32_t i = 0; i < Count(k); ++i) list.push_back({k, TagOf(k, i), KIND_VERT, TagOf(KIND_VERT, c[i]), 0, kAttach});
    };
    singles(KIND_ANCHOR, s.anchors.V);
    singles(KIND_CHARGE, s.charges.V);
    singles(KIND_HEAT, s.heats.V);
    singles(KIND_HSLOT, s.hslots.V);
    singles(KIND_VSLOT, s.vslots.V);
    singles(KIND_ROCKET, s.rockets.V);
    for (int32_t i = 0; i < s.nof_hslots; ++i) {
        int32_t t = TagOf(KIND_HSLOT, i);
        float v1 = s.hslots.V1[i], v2 = s.hslots.V2[i];
        // With V1 at 0 or above, V1 and V2 are vert indices stored as floats and the hslot hangs
        // on both. A negative V1 marks a fixed line and V2 is then a coordinate, recorded by its
        // bits so that renumbering it like an index would show.
        if (v1 >= 0) {
            r["hslot carriers"].push_back({KIND_HSLOT, t, KIND_VERT, TagOf(KIND_VERT, static_cast<int32_t>(v1)), 0, kAttach});
            r["hslot carriers"].push_back({KIND_HSLOT, t, KIND_VERT, TagOf(KIND_VERT, static_cast<int32_t>(v2)), 0, kAttach});
        } else {
            r["hslot line"].push_back({KIND_HSLOT, t, -1, -1, Bits(v1, v2), kValue});
        }
    }
    for (int32_t i = 0; i < s.nof_rockets; ++i)
        r["Vrot"].push_back({KIND_ROCKET, TagOf(KIND_ROCKET, i), KIND_VERT, TagOf(KIND_VERT, s.rockets.Vrot[i]), 0, kSlot});
    for (int32_t i = 0; i < s.nof_springs; ++i) {
        int32_t t = TagOf(KIND_SPRING, i), link = s.springs.spring[i];
        // A link of -1 is an ordinary empty slot, but a lower number such as -2 is not a reference
        // and must come through a deletion unchanged.
        if (link >= -1) r["spring link"].push_back({KIND_SPRING, t, KIND_SPRING, TagOf(KIND_SPRING, link), 0, kSlot});
        else r["spring link"].push_back({KIND_SPRING, t, -1, -1, link, kValue});
    }
    for (int32_t l = 0; l < s.nof_logics; ++l) {
        int32_t t = TagOf(KIND_LOGIC, l), type = s.logics.type[l];
        // Whether an operand names an item depends on the opcode. Without a target kind the number
        // is recorded as a plain value, so a deletion that renumbers it regardless of the opcode
        // makes a difference. The fourth operand names a logic under each opcode.
        auto operand = [&](const char* name, int32_t kind, int32_t value) {
            if (kind >= 0) r[name].push_back({KIND_LOGIC, t, kind, TagOf(kind, value), 0, kSlot});
            else r[name].push_back({KIND_LOGIC, t, -1, -1, value, kValue});
        };
        operand("l1", KindOfLetter(L1Kind(type)), s.logics.l1[l]);
        operand("l2", L2NamesLogic(type) ? KIND_LOGIC : -1, s.logics.l2[l]);
        operand("l3", L3NamesLogic(type) ? KIND_LOGIC : -1, s.logics.l3[l]);
        operand("l4", KIND_LOGIC, s.logics.l4[l]);
        operand("type", -1, type);
    }
    for (int32_t g = 0; g < s.nof_grabs; ++g)
        r["grabs"].push_back({-1, -1, KIND_VERT, TagOf(KIND_VERT, s.grabs.V[g]), Bits(s.grabs.dx[g], s.grabs.dy[g]), kList});
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        const RegistryMap& map = registry.reg[k];
        // The entry number goes into the extra field because an entry keeps its place when its
        // target dies: entry 3 stays entry 3 and turns to -1, and the ones after it do not move
        // up.
        for (int32_t f = 0; f < map.count; ++f) r[named("reg", k)].push_back({-1, -1, k, TagOf(k, map.entries[f]), f, kSlot});
        if (k < kSelectableKinds)
            for (int32_t i = 0; i < editor.sel[k].count; ++i)
                r[named("sel", k)].push_back({-1, -1, k, TagOf(k, editor.sel[k].items[i]), 0, kList});
        const DueQueue& q = queues.delq[k];
        for (int32_t i = 0; i < q.count; ++i) r[named("delq", k)].push_back({-1, -1, k, TagOf(k, q.item[i]), q.due[i], kList});
        // The entries of these queues are logics whatever k is, so their target kind is fixed. The
        // obj queue is left out here, and AddHolderEntry does not fill it either.
        if (k != KIND_OBJ)
            for (int32_t i = 0; i < queues.newq[k].count; ++i)
                r[named("newq", k)].push_back({-1, -1, KIND_LOGIC, TagOf(KIND_LOGIC, queues.newq[k].item[i]), 0, kList});
    }
    for (const HoverSlot& h : HoverSlots()) r[h.name].push_back({-1, -1, h.kind, TagOf(h.kind, *h.slot), 0, kSlot});
    for (int32_t i = 0; i < queues.spriteq.count; ++i)
        r["spriteq"].push_back({-1, -1, KIND_VERT, TagOf(KIND_VERT, queues.spriteq.item[i]), queues.spriteq.due[i], kList});
    for (int32_t i = 0; i < queues.smsgq.count; ++i)
        r["smsgq"].push_back({-1, -1, KIND_LOGIC, TagOf(KIND_LOGIC, queues.smsgq.item[i]), 0, kList});
    for (int32_t i = 0; i < render.nof_spriteverts; ++i)
        r["spriteverts"].push_back({-1, -1, KIND_VERT, TagOf(KIND_VERT, render.spriteverts[i]), 0, kList});
    return r;
}

std::string Describe(const Ref& x) {
    return "{owner " + std::to_string(x.ownerkind) + ":" + std::to_string(x.owner) + ", target " +
           std::to_string(x.targetkind) + ":" + std::to_string(x.target) + ", extra " + std::to_string(x.extra) + "}";
}

// Empty when both hold the same references; otherwise the first difference.
std::string Diff(const Refs& want, const Refs& got) {
    // A list such as the hslot carriers comes into being with its first entry, so one side can
    // lack a name that the other has. Going through the union of the names and treating a missing
    // list as empty makes both directions count as differences.
    std::set<std::string> names;
    for (const auto& [name, list] : want) names.insert(name);
    for (const auto& [name, list] : got) names.insert(name);
    static const std::vector<Ref> none;
    for (const std::string& name : names) {
        auto w = want.find(name), g = got.find(name);
        const std::vector<Ref>& a = w == want.end() ? none : w->second;
        const std::vector<Ref>& b = g == got.end() ? none : g->second;
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
            return name + " [" + std::to_string(i) + "]: want " + (i < a.size() ? Describe(a[i]) : "nothing") +
                   ", got " + (i < b.size() ? Describe(b[i]) : "nothing");
        }
    }
    return "";
}

using TagSets = std::array<std::set<int32_t>, KIND_COUNT>;

const std::vector<Ref>& ListOf(const Refs& refs, const std::string& name) {
    static const std::vector<Ref> none;
    auto at = refs.find(name);
    return at == refs.end() ? none : at->second;
}

// What deleting the given items takes along: an obj its verts, a vert everything attached to it.
void TakeAlong(const Refs& refs, TagSets& dead) {
    // The order matters: dead objs first add their verts, and then dead verts add what is attached
    // to them. One round is enough, since nothing is attached to the other kinds. With obj 7 dead,
    // its verts 8 and 9 join, and after them a rod that ends on 9.
    for (const Ref& x : ListOf(refs, "vert obj"))
        if (dead[KIND_OBJ].count(x.target)) dead[KIND_VERT].insert(x.owner);
    for (const auto& [name, list] : refs)
        for (const Ref& x : list)
            if (x.mode == kAttach && x.targetkind == KIND_VERT && dead[KIND_VERT].count(x.target))
                dead[x.ownerkind].insert(x.owner);
}

constexpr int32_t kOrphan = -999999;  // an owner that outlived what it hangs on

// The references a deletion of `dead` must leave.
Refs Predict(const Refs& before, const TagSets& dead) {
    Refs out;
    for (const auto& [name, list] : before) {
        std::vector<Ref>& kept = out[name];
        for (Ref x : list) {
            // What a dead item holds goes with it, whatever the target is, so the owner is looked
            // at first.
            if (x.ownerkind >= 0 && dead[x.ownerkind].count(x.owner)) continue;
            // The mode has to be tested before the target kind is used, because plain values carry
            // a kind of -1 that must not index the array of sets. A target of -1 is a slot that
            // was empty already and stays so.
            if (x.mode != kValue && x.target != -1 && dead[x.targetkind].count(x.target)) {
                if (x.mode == kList) continue;
                // No tag equals kOrphan, so a prediction that keeps an attached item without its
                // target can never match the store. After TakeAlong such an item is dead itself
                // and does not get this far.
                x.target = x.mode == kSlot ? -1 : kOrphan;
            }
            kept.push_back(x);
        }
    }
    return out;
}

// The references after a creation as they were before it: without those the new item holds or
// that list it, and with slots that now name it (a vert's heat) back to none.
Refs Without(Refs refs, int32_t kind, int32_t tag) {
    for (auto& [name, list] : refs) {
        std::erase_if(list, [&](const Ref& x) {
            return (x.ownerkind == kind && x.owner == tag) || (x.mode == kList && x.targetkind == kind && x.target == tag);
        });
        for (Ref& x : list)
            if (x.mode == kSlot && x.targetkind == kind && x.target == tag) x.target = -1;
    }
    return refs;
}

// [SECTION] Random scenes

struct Random {
    std::mt19937 rng;
    // Tags start at 1 and are not handed out twice within a run, so none equals the -1 that stands
    // for no item. The property test reads the tag of a fresh item back as nexttag - 1.
    int32_t nexttag = 1;
    explicit Random(uint32_t seed) : rng(seed) {}
    // Takes the remainder of the raw generator output, whose sequence the standard fixes for a
    // given seed, so a scene can be built a second time. With nothing to choose from the result is
    // -1, which callers such as ItemOr pass on as no item.
    int32_t Pick(int32_t n) { return n <= 0 ? -1 : static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); }
    bool Chance(int32_t percent) { return Pick(100) < percent; }
    int32_t ItemOr(int32_t kind, int32_t nonepercent) { return Chance(nonepercent) ? -1 : Pick(Count(kind)); }
};

// Creates one item of the kind (an obj for KIND_OBJ) and tags it; the kind's count, or -1 when
// there was nothing to create it on.
int32_t CreateOne(Random& r, int32_t kind, int32_t* grew) {
    Store& s = store;
    int32_t i = -1;
    if (kind == KIND_OBJ) i = NewObj(grew);
    else if (kind == KIND_LOGIC) i = NewLogic(0, 0, grew);
    else if (kind == KIND_VERT) {
        if (s.nof_objs == 0) return -1;
        i = NewVert(r.Pick(s.nof_objs), static_cast<float>(r.Pick(500)), static_cast<float>(r.Pick(500)), grew);
    } else {
        if (s.nof_verts < 2) return -1;
        int32_t a = r.Pick(s.nof_verts), b = r.Pick(s.nof_verts);
        int32_t before = Count(kind);
        switch (kind) {
            case KIND_ROD: i = NewRod(a, b, grew); break;
            case KIND_STICK: i = NewStick(a, b, grew); break;
            case KIND_SPRING: i = NewSpring(a, b, grew); break;
            case KIND_PIN: i = NewPin(a, b, grew); break;
            case KIND_ANCHOR: i = NewAnchor(a, grew); break;
            case KIND_CHARGE: i = NewCharge(a, grew); break;
            case KIND_HEAT: i = NewHeat(a, grew); break;
            case KIND_HSLOT: i = NewHSlot(a, grew); break;
            case KIND_VSLOT: i = NewVSlot(a, grew); break;
            case KIND_ROCKET: i = NewRocket(a, grew); break;
        }
        // Without this exit the heat that was there before would be given a new tag, and the
        // comparison with the earlier references would fail for a creation that did not happen.
        if (Count(kind) == before) return -1;  // a vert that already had its heat
    }
    if (i < 0) return -1;
    SetTag(kind, i, r.nexttag++);
    if (kind == KIND_VERT && r.Chance(10)) {  // a sprite of its own
        store.verts.spritetex[i] = FakeTexture(TagOf(KIND_VERT, i));
        render.spriteverts[render.nof_spriteverts++] = i;
    }
    // Fields that name other items: chosen at random, "none" values included.
    if (kind == KIND_LOGIC) {
        LogicColumns& c = s.logics;
        c.type[i] = static_cast<uint8_t>(r.Pick(kOpcodeCount));
        int32_t l1kind = KindOfLetter(L1Kind(c.type[i]));
        // An operand that names no item gets a number below 50, which often equals a valid index.
        // A deletion that renumbers without looking at the opcode would then change it, and the
        // plain values in References would show it.
        c.l1[i] = l1kind >= 0 ? r.ItemOr(l1kind, 20) : r.Pick(50);
        c.l2[i] = L2NamesLogic(c.type[i]) ? r.ItemOr(KIND_LOGIC, 20) : r.Pick(50);
        c.l3[i] = L3NamesLogic(c.type[i]) ? r.ItemOr(KIND_LOGIC, 20) : r.Pick(50);
        c.l4[i] = r.ItemOr(KIND_LOGIC, 30);
    } else if (kind == KIND_HSLOT) {
        // Mode 0 keeps the line that NewHSlot set, mode 1 marks the other kind of fixed line with
        // -2, and mode 2 hangs the hslot on two verts, stored as floats.
        int32_t mode = r.Pick(3);
        if (mode == 1) s.hslots.V1[i] = -2;
        if (mode == 2) {
            s.hslots.V1[i] = static_cast<float>(r.Pick(s.nof_verts));
            s.hslots.V2[i] = static_cast<float>(r.Pick(s.nof_verts));
        }
    } else if (kind == KIND_ROCKET) {
        s.rockets.Vrot[i] = r.ItemOr(KIND_VERT, 50);
    } else if (kind == KIND_SPRING) {
        int32_t pick = r.Pick(4);
        // A quarter of the springs gets -2 and a quarter -1. The rest link to a random spring,
        // which may be the new one itself since the count already includes it.
        s.springs.spring[i] = pick == 0 ? -2 : pick == 1 ? -1 : r.Pick(s.nof_springs);
    }
    return Count(kind);
}

// Adds one entry to a holder outside the store: registry, selection, hover, queues, grabs.
void AddHolderEntry(Random& r, int32_t kind) {
    // The same item may enter a selection, a queue or the grab list several times, which the
    // deletions have to cope with. The selection is written without its summary, so the property
    // test recounts right after the call.
    int32_t n = Count(kind);
    if (n == 0) return;
    int32_t i = r.Pick(n);
    switch (r.Pick(5)) {
        case 0: SetRegistryEntry(static_cast<Kind>(kind), r.Pick(24), i); break;
        case 1:
            if (kind < kSelectableKinds && editor.sel[kind].count < 400) editor.sel[kind].items[editor.sel[kind].count++] = i;
            break;
        case 2:
            for (const HoverSlot& h : HoverSlots())
                if (h.kind == kind && r.Chance(50)) *h.slot = i;
            break;
        case 3:
            if (queues.delq[kind].count < 300) EnqueueDue(queues.delq[kind], i, 1 + r.Pick(4), r.Chance(50), false);
            if (kind == KIND_VERT && queues.spriteq.count < 300) EnqueueDue(queues.spriteq, i, 3, false, false);
            if (kind == KIND_LOGIC) {
                // Picking below KIND_OBJ keeps requesters out of the obj queue, which References
                // does not read.
                RequestQueue& q = r.Chance(20) ? queues.smsgq : queues.newq[r.Pick(KIND_OBJ)];
                if (q.count < 300) EnqueueRequester(q, i, 1);
            }
            break;
        case 4:
            if (kind == KIND_VERT && store.nof_grabs < 200) GrabVert(i);
            break;
    }
}

// A kind at random: verts and rods most often, objs seldom (an obj takes its verts along).
int32_t PickKind(Random& r) {
    static constexpr int32_t weights[KIND_COUNT] = {20, 6, 10, 6, 6, 6, 6, 6, 6, 6, 6, 6, 2};
    int32_t sum = 0;
    for (int32_t w : weights) sum += w;
    // The weights add up to 92 and the pick runs down the table. A pick of 27 loses 20 for the
    // verts and 6 for the logics, and the 1 that is left lies below 10, so the kind is a rod.
    // Picks 90 and 91 give an obj.
    int32_t pick = r.Pick(sum);
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        if (pick < weights[k]) return k;
        pick -= weights[k];
    }
    return KIND_VERT;
}

using Deleter = int32_t (*)(int32_t, int32_t*, int32_t);
// The table is indexed by kind, so its order has to follow the enum. Objs are absent because
// DeleteObj takes two arguments. The result is the count left of the kind, except for DeleteVert,
// which returns how many verts are left in the obj.
constexpr Deleter kDeleters[KIND_OBJ] = {DeleteVert, DeleteLogic, DeleteRod, DeleteStick, DeleteSpring, DeletePin,
                                         DeleteAnchor, DeleteCharge, DeleteHeat, DeleteHSlot, DeleteVSlot, DeleteRocket};

// Capacities of the kinds whose reallocation the grew flag reports.
std::vector<int32_t> DeviceCapacities() {
    // Objs are left out because a change of their capacity must not raise the flag, and the
    // property test holds the flag to exactly the kinds listed here.
    std::vector<int32_t> caps;
    for (int32_t k = 0; k < KIND_OBJ; ++k) caps.push_back(*SizesOf(static_cast<Kind>(k)).cap);
    return caps;
}

// [SECTION] The property test

class Deletions : public DeleteTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Deletions, EveryReferenceNamesTheSameItemAfterEachStep) {
    Random r(GetParam());
    constexpr int32_t kSteps = 6000;
    int32_t deletions = 0, shrinks = 0;
    for (int32_t step = 0; step < kSteps; ++step) {
        // Build up in the first half, mostly tear down in the second.
        int32_t createpercent = step < kSteps / 2 ? 75 : 20;
        Refs before = References();
        std::vector<int32_t> capsbefore = DeviceCapacities();
        // In the first half 0 to 74 creates, 75 to 94 adds a holder entry, 95 and 96 delete one
        // item and 97 to 99 delete the selection. In the second half the first two ranges end at
        // 19 and 39, which leaves 40 to 96 for single deletions.
        int32_t choice = r.Pick(100);
        bool batch = choice < 97 && r.Chance(50);  // the selection delete pauses by itself
        // The start value is neither 0 nor 1, so a batch call that leaves the flag unwritten fails
        // the check at the end of the step.
        int32_t grew = -7;
        // Batch calls do not pause by themselves, so the physics stands still for them. For the
        // others the run state is random and must be the same again after the step.
        phys.physics.store(batch ? 0 : r.Pick(2));
        phys.prepared.store(1);
        int32_t running = phys.physics.load();
        std::string what;
        if (choice < createpercent) {
            int32_t kind = PickKind(r);
            if (CreateOne(r, kind, batch ? &grew : nullptr) < 0) continue;
            int32_t tag = r.nexttag - 1;
            what = std::string("create ") + kLetters[kind];
            // A new vert goes in behind the verts of its obj and can shift those of higher objs.
            // With the new item taken out of the list, everything older must still name what it
            // named before.
            ASSERT_EQ(Diff(before, Without(References(), kind, tag)), "") << what << " step " << step;
        } else if (choice < createpercent + 20) {
            AddHolderEntry(r, r.Pick(KIND_COUNT));
            // A holder entry adds a reference on purpose, so there is nothing to compare with the
            // earlier list. The recount brings the totals in line with the selection before the
            // invariants are checked.
            RecountItems();
            ASSERT_EQ(CheckStoreInvariants(), "") << "holder step " << step;
            continue;
        } else if (choice < 97) {
            int32_t kind = PickKind(r);
            int32_t n = Count(kind);
            if (n == 0) continue;
            int32_t i = r.Pick(n);
            TagSets dead;
            dead[kind].insert(TagOf(kind, i));
            TakeAlong(before, dead);
            what = std::string("delete ") + kLetters[kind] + " " + std::to_string(i);
            int32_t* g = batch ? &grew : nullptr;
            if (kind == KIND_OBJ) {
                // The bulk and the stepwise deletion are both held to the prediction made from the
                // list, so agreement between the two is not the only evidence for either.
                int32_t result = r.Chance(50) ? DeleteObj(i, g) : DeleteObjStepwise(i, g);
                EXPECT_EQ(result, store.nof_objs) << what;
            } else if (kind == KIND_VERT) {
                // The obj has to be read before the deletion, after which i names another vert or
                // none. The obj's own index stays good, because DeleteVert leaves an emptied obj
                // in place.
                int32_t obj = store.verts.obj[i];
                int32_t result = DeleteVert(i, g, 0);
                EXPECT_EQ(result, store.objs.rec[obj].nverts) << what;
            } else {
                int32_t result = kDeleters[kind](i, g, 0);
                EXPECT_EQ(result, Count(kind)) << what;
            }
            ASSERT_EQ(Diff(Predict(before, dead), References()), "") << what << " step " << step;
            ++deletions;
        } else {
            // The selection as a whole: what is selected, and every obj that loses all its verts.
            TagSets dead;
            for (int32_t k = 0; k < kSelectableKinds; ++k)
                for (int32_t e = 0; e < editor.sel[k].count; ++e) dead[k].insert(TagOf(k, editor.sel[k].items[e]));
            std::map<int32_t, int32_t> verts, selected;
            for (const Ref& x : ListOf(before, "vert obj")) {
                ++verts[x.target];
                if (dead[KIND_VERT].count(x.owner)) ++selected[x.target];
            }
            // An obj goes when as many of its verts are selected as it has, say 3 of 3. The tags
            // sit in a set, so a vert selected twice counts once. An obj without verts has no
            // entry in the list and is therefore not taken.
            for (auto [obj, n] : selected)
                if (n == verts[obj]) dead[KIND_OBJ].insert(obj);
            TakeAlong(before, dead);
            what = "delete selection";
            if (r.Chance(50)) DeleteSelection();
            else DeleteSelectionStepwise();
            ASSERT_EQ(Diff(Predict(before, dead), References()), "") << what << " step " << step;
            for (int32_t k = 0; k < kSelectableKinds; ++k) EXPECT_EQ(editor.sel[k].count, 0);
            ++deletions;
        }
        ASSERT_EQ(CheckStoreInvariants(), "") << what << " step " << step;
        bool resized = DeviceCapacities() != capsbefore;
        // Searching backwards from position 0 tests for a prefix, so capacities that grew in a
        // creation are not counted as shrinks.
        shrinks += resized && what.rfind("delete", 0) == 0;
        if (batch) {
            ASSERT_EQ(grew, resized ? 1 : 0) << what << ": the flag reports exactly the device's kinds";
            EXPECT_EQ(phys.prepared.load(), 1) << "batch mode leaves the physics alone";
        } else {
            EXPECT_EQ(phys.physics.load(), running) << what << ": the run state comes back";
        }
    }
    // These floors keep the test from passing on a run in which nearly each step was skipped or
    // the store stayed too small to give capacity back.
    EXPECT_GT(deletions, 1000);
    EXPECT_GT(shrinks, 5) << "the shrink rule was exercised";
}

INSTANTIATE_TEST_SUITE_P(Seeds, Deletions, ::testing::Values(11u, 12u, 13u, 14u));

// [SECTION] Bulk deletions against the one-at-a-time ones

// Every column up to its count, every count and capacity, and every holder beside the store.
using Image = std::vector<std::pair<std::string, std::string>>;

template <class T>
void Put(Image& im, const std::string& name, const T* data, int32_t n) {
    im.emplace_back(name, std::string(reinterpret_cast<const char*>(data), sizeof(T) * static_cast<size_t>(std::max(n, 0))));
}

template <class T>
void Put(Image& im, const std::string& name, const Column<T>& c, int32_t n) { Put(im, name, c.data(), n); }

// Works on raw indices instead of tags, so two images are equal only when each item ended up in
// the same place. The capacities are part of it, which obliges a bulk deletion to shrink by the
// same steps as the deletions made one at a time. Columns are taken up to their count, as what
// lies behind it is left over from earlier items.
Image TakeImage() {
    Image im;
    const Store& s = store;
    for (int32_t k = 0; k <= kGrabList; ++k) {
        KindSizes z = SizesOf(static_cast<Kind>(k));
        int32_t sizes[2] = {*z.count, *z.cap};
        Put(im, "sizes " + std::to_string(k), sizes, 2);
    }
    int32_t n = s.nof_verts;
    const VertColumns& v = s.verts;
    Put(im, "vert rec", v.rec, n), Put(im, "vert obj", v.obj, n), Put(im, "nrods", v.nrods, n);
    Put(im, "heatidx", v.heatidx, n), Put(im, "ctfn", v.ctfn, n), Put(im, "spritetex", v.spritetex, n);
    Put(im, "awake0", v.awake[0], n), Put(im, "awake1", v.awake[1], n);
    Put(im, "depthorder", v.depthorder, n), Put(im, "drawpos", v.drawpos, n);
    const LogicColumns& l = s.logics;
    n = s.nof_logics;
    Put(im, "logic rec", l.rec, n), Put(im, "enabled", l.enabled, n), Put(im, "edge", l.edge, n);
    Put(im, "type", l.type, n), Put(im, "l1", l.l1, n), Put(im, "l2", l.l2, n), Put(im, "l3", l.l3, n);
    Put(im, "l4", l.l4, n), Put(im, "logic group", l.group, n);
    Put(im, "rods", s.rods.V1V2, s.nof_rods), Put(im, "rod len", s.rods.len, s.nof_rods);
    Put(im, "rod group", s.rods.group, s.nof_rods);
    n = s.nof_sticks;
    Put(im, "sticks", s.sticks.V1V2, n), Put(im, "stick len", s.sticks.len, n), Put(im, "strength", s.sticks.strength, n);
    Put(im, "explosiveness", s.sticks.explosiveness, n), Put(im, "stick group", s.sticks.group, n);
    n = s.nof_springs;
    const SpringColumns& sp = s.springs;
    Put(im, "springs", sp.V1V2, n), Put(im, "spring len", sp.len, n), Put(im, "k", sp.k, n), Put(im, "d", sp.d, n);
    Put(im, "link", sp.spring, n), Put(im, "k1", sp.k1, n), Put(im, "k2", sp.k2, n), Put(im, "spring group", sp.group, n);
    Put(im, "pins", s.pins.V1V2, s.nof_pins), Put(im, "pin group", s.pins.group, s.nof_pins);
    n = s.nof_anchors;
    Put(im, "anchor V", s.anchors.V, n), Put(im, "anchor x", s.anchors.x, n), Put(im, "anchor y", s.anchors.y, n);
    Put(im, "anchor group", s.anchors.group, n);
    n = s.nof_charges;
    Put(im, "charge V", s.charges.V, n), Put(im, "charge", s.charges.charge, n), Put(im, "charge group", s.charges.group, n);
    n = s.nof_heats;
    Put(im, "heat V", s.heats.V, n), Put(im, "heat", s.heats.heat, n), Put(im, "heat group", s.heats.group, n);
    n = s.nof_hslots;
    Put(im, "hslot V", s.hslots.V, n), Put(im, "hslot V1", s.hslots.V1, n), Put(im, "hslot V2", s.hslots.V2, n);
    Put(im, "hslot group", s.hslots.group, n);
    n = s.nof_vslots;
    Put(im, "vslot V", s.vslots.V, n), Put(im, "vslot x", s.vslots.x, n), Put(im, "vslot group", s.vslots.group, n);
    n = s.nof_rockets;
    const RocketColumns& rk = s.rockets;
    Put(im, "rocket V", rk.V, n), Put(im, "Vrot", rk.Vrot, n), Put(im, "angle", rk.angle, n);
    Put(im, "force", rk.force, n), Put(im, "rocket group", rk.group, n);
    n = s.nof_grabs;
    Put(im, "grab V", s.grabs.V, n), Put(im, "grab x", s.grabs.x, n), Put(im, "grab y", s.grabs.y, n);
    Put(im, "grab dx", s.grabs.dx, n), Put(im, "grab dy", s.grabs.dy, n);
    Put(im, "objs", s.objs.rec, s.nof_objs);
    int32_t summary[4] = {s.nof_items, s.nof_selected, editor.selobj, editor.selgroup};
    Put(im, "summary", summary, 4);
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        std::string name = std::string(1, kLetters[k]);
        if (k < kSelectableKinds) {
            Put(im, "sel " + name, editor.sel[k].items, editor.sel[k].count);
            Put(im, "selflags " + name, editor.selflags[k], Count(k));
        }
        const RegistryMap& map = registry.reg[k];
        int32_t sizes[2] = {map.count, map.cap};
        Put(im, "reg sizes " + name, sizes, 2);
        Put(im, "reg " + name, map.entries, map.count);
        const DueQueue& q = queues.delq[k];
        Put(im, "delq " + name, q.item, q.count), Put(im, "delq due " + name, q.due, q.count);
        Put(im, "marks " + name, q.marks, q.nof_marks);
        Put(im, "newq " + name, queues.newq[k].item, queues.newq[k].count);
    }
    for (const HoverSlot& h : HoverSlots()) Put(im, h.name, h.slot, 1);
    Put(im, "spriteq", queues.spriteq.item, queues.spriteq.count);
    Put(im, "spriteq due", queues.spriteq.due, queues.spriteq.count);
    Put(im, "smsgq", queues.smsgq.item, queues.smsgq.count);
    Put(im, "spriteverts", render.spriteverts, render.nof_spriteverts);
    Put(im, "line indices", render.lineindices, 2 * (s.nof_rods + s.nof_sticks));
    // The two ways of deleting may release textures in a different order, so a sorted copy is
    // compared. A texture released twice or not at all still shows.
    std::vector<SpriteTexture*> gone = released;
    std::sort(gone.begin(), gone.end());
    Put(im, "released", gone.data(), static_cast<int32_t>(gone.size()));
    return im;
}

std::string ImageDiff(const Image& a, const Image& b) {
    if (a.size() != b.size()) return "different layouts";
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return a[i].first;
    return "";
}

// A scene with every kind, objs of all sizes (some empty, with the stale `firstvert` that later
// insertions leave them), holders of every kind, and a selection of about `percent` of the items,
// with whole objs among it and repeated entries.
void BuildRandomScene(uint32_t seed, int32_t nverts, int32_t percent) {
    // The reset and a generator started from the seed make the scene depend on the arguments
    // alone. The bulk tests rely on that: they build a scene, delete one way, build it again and
    // delete the other way.
    ResetScene();
    released.clear();
    Random r(seed);
    int32_t grew;
    int32_t nobjs = std::max(3, nverts / 40);
    for (int32_t o = 0; o < nobjs; ++o) {
        int32_t obj = NewObj(&grew);
        SetTag(KIND_OBJ, obj, r.nexttag++);
        if (r.Chance(15)) continue;  // left empty
        // For 400 verts there are 10 objs and this gives 1 to 80 verts for each, about 40 on
        // average. The inner loop also stops at the requested total, so later objs may stay empty.
        int32_t n = 1 + r.Pick(2 * nverts / nobjs);
        for (int32_t i = 0; i < n && store.nof_verts < nverts; ++i) {
            int32_t v = NewVert(obj, static_cast<float>(r.Pick(900)), static_cast<float>(r.Pick(900)), &grew);
            SetTag(KIND_VERT, v, r.nexttag++);
            if (r.Chance(5)) {
                store.verts.spritetex[v] = FakeTexture(TagOf(KIND_VERT, v));
                render.spriteverts[render.nof_spriteverts++] = v;
            }
            // The depth takes one of four values from 0 to 0.75, so many verts tie and the order
            // among equal depths becomes part of the comparison.
            store.verts.rec[v].z = static_cast<float>(r.Pick(4)) * 0.25f;
        }
    }
    for (int32_t i = 0; i < 20; ++i) CreateOne(r, KIND_VERT, &grew);  // insertions below other objs
    for (int32_t i = 0; i < 2; ++i) SetTag(KIND_OBJ, NewObj(&grew), r.nexttag++);  // empty ones on top
    int32_t items = std::max(40, store.nof_verts);
    for (int32_t i = 0; i < items; ++i) CreateOne(r, KIND_ROD, &grew);
    for (int32_t k = KIND_LOGIC; k < KIND_OBJ; ++k)
        for (int32_t i = 0; i < items / 8; ++i) CreateOne(r, k, &grew);
    for (int32_t i = 0; i < items / 4; ++i) AddHolderEntry(r, r.Pick(KIND_COUNT));
    // The holder entries above may have selected items, which are dropped here so that the
    // selection follows the requested percentage.
    for (int32_t k = 0; k < kSelectableKinds; ++k) editor.sel[k].count = 0;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        SelectionList& sel = editor.sel[k];
        for (int32_t i = 0; i < Count(k); ++i)
            if (r.Chance(percent)) sel.items[sel.count++] = i;
        if (sel.count > 1 && r.Chance(30)) {
            int32_t again = sel.items[r.Pick(sel.count)];
            sel.items[sel.count++] = again;
        }
        std::shuffle(sel.items.data(), sel.items.data() + sel.count, r.rng);
    }
    SelectionList& verts = editor.sel[KIND_VERT];
    for (int32_t o = 0; o < store.nof_objs; ++o) {
        const ObjRecord& rec = store.objs.rec[o];
        // An empty obj may hold a stale first vert, so its count is tested before the range is
        // used. Verts that were already chosen are added a second time, which gives the deletions
        // further repeats.
        if (rec.nverts == 0 || !r.Chance(25)) continue;
        for (int32_t v = rec.firstvert; v < rec.firstvert + rec.nverts; ++v) verts.items[verts.count++] = v;
    }
    // The creations above passed a flag and so ran in batch mode, which leaves the refresh to the
    // caller. It has to come before the invariants are checked.
    RefreshAfterBatch(1, true, true);
    UpdateSelectionSummary();
    // The fatal assertion needs a function returning void, and it leaves just this helper: the
    // calling test goes on after a failure here.
    ASSERT_EQ(CheckStoreInvariants(), "");
}

struct BulkCase {
    const char* name;
    uint32_t seed;
    int32_t verts;
    int32_t percent;
};

const BulkCase kBulkCases[] = {
    {"small", 1, 60, 30},  {"sparse", 2, 400, 5},   {"dense", 3, 400, 70},
    {"half", 4, 900, 50},  {"everything", 5, 200, 100},
    {"shrinking", 6, 3700, 70},  // verts from 4096 down two steps, rods and the rest with them
};

class BulkDeletion : public DeleteTest, public ::testing::WithParamInterface<BulkCase> {};

// The deletions made one at a time give the reference image, and the bulk one must reproduce it on
// a scene built anew from the same seed. Both run states are tried, since the deletion pauses the
// physics by itself and has to bring back the state it found.
TEST_P(BulkDeletion, SelectionDeleteMatchesTheOneAtATimeDeletes) {
    const BulkCase& c = GetParam();
    for (int32_t running = 0; running < 2; ++running) {
        BuildRandomScene(c.seed, c.verts, c.percent);
        Image start = TakeImage();
        phys.physics.store(running);
        DeleteSelectionStepwise();
        Image stepwise = TakeImage();
        ASSERT_EQ(CheckStoreInvariants(), "");
        EXPECT_EQ(phys.physics.load(), running);

        BuildRandomScene(c.seed, c.verts, c.percent);
        ASSERT_EQ(ImageDiff(start, TakeImage()), "") << "the scene builds the same twice";
        phys.physics.store(running);
        DeleteSelection();
        EXPECT_EQ(ImageDiff(stepwise, TakeImage()), "");
        EXPECT_EQ(phys.physics.load(), running);
        // Guards against a selection so small that neither way deleted anything and two untouched
        // scenes compared equal.
        EXPECT_NE(ImageDiff(start, stepwise), "");
    }
}

TEST_P(BulkDeletion, ObjDeleteMatchesTheOneAtATimeDeletes) {
    const BulkCase& c = GetParam();
    BuildRandomScene(c.seed, c.verts, c.percent);
    int32_t nobjs = store.nof_objs;
    // The first, the last and the middle obj, to which the loops below add the first empty one and
    // the highest one with verts. They cover verts at both ends of the column, nothing to delete,
    // and objs above that must be renumbered. The list may name an obj twice.
    std::vector<int32_t> choices = {0, nobjs - 1, nobjs / 2};
    for (int32_t o = 0; o < nobjs; ++o)
        if (store.objs.rec[o].nverts == 0) {
            choices.push_back(o);  // an empty one
            break;
        }
    for (int32_t o = nobjs - 1; o >= 0; --o)
        if (store.objs.rec[o].nverts > 0) {
            choices.push_back(o);  // the one whose verts are the last, below empty ones
            break;
        }
    for (int32_t o : choices) {
        for (int32_t batch = 0; batch < 2; ++batch) {
            // Outside batch mode neither flag is handed over, so both stay at -1 and still compare
            // equal below.
            int32_t grewstep = -1, grewbulk = -1;
            BuildRandomScene(c.seed, c.verts, c.percent);
            EXPECT_EQ(DeleteObjStepwise(o, batch ? &grewstep : nullptr), nobjs - 1);
            Image stepwise = TakeImage();
            BuildRandomScene(c.seed, c.verts, c.percent);
            EXPECT_EQ(DeleteObj(o, batch ? &grewbulk : nullptr), nobjs - 1);
            EXPECT_EQ(ImageDiff(stepwise, TakeImage()), "") << "obj " << o << (batch ? " batch" : "");
            EXPECT_EQ(grewbulk, grewstep);
            ASSERT_EQ(CheckStoreInvariants(), "");
        }
    }
}

// The deletion queues in the order a service pass walks them.
constexpr Kind kServiceOrder[] = {KIND_OBJ, KIND_VERT, KIND_LOGIC, KIND_ROD, KIND_STICK, KIND_ANCHOR, KIND_CHARGE,
                                  KIND_HEAT, KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_SPRING, KIND_PIN};

// Writes past the enqueue functions, so that repeats and indices that name nothing enter the queue
// as they are. The entry is filled in before the count is raised, and there is no check of the
// capacity: callers have to leave room.
void PushDeletion(DueQueue& q, int32_t item, uint32_t due) {
    int32_t n = q.count.load();
    q.item[n] = item;
    q.due[n] = due;
    q.count.store(n + 1);
}

// Deletion requests of every kind beside the scene's own: due at the next service (a logic's),
// due at earlier break batches, due at this frame and not yet due; repeats, items that go with
// others, every vert of a few objs, and entries that name nothing.
void QueueDeletions(uint32_t seed, uint32_t pf) {
    Random r(seed * 7 + 1);
    // With pf at 200 these are 0 for the next service, 190 for a batch gone by, 200 for this frame
    // and 205 for one still to come. The last kind must stay in the queue.
    const uint32_t dues[] = {0, pf - 10, pf, pf + 5};
    for (Kind k : kServiceOrder) {
        DueQueue& q = queues.delq[k];
        int32_t n = Count(k);
        int32_t want = k == KIND_VERT ? n / 3 : k == KIND_OBJ ? 3 : n / 6;
        // Stopping four short of the capacity leaves room for the three entries pushed after the
        // loop.
        for (int32_t i = 0; i < want && q.count.load() < kQueueCapacity - 4; ++i)
            PushDeletion(q, r.Pick(n), dues[r.Pick(4)]);
        if (n > 0) PushDeletion(q, q.item[0], 0);  // one named twice
        // An index three past the count and one of -3 name no item, and the service has to drop
        // them without touching the store.
        PushDeletion(q, n + 3, 0);
        PushDeletion(q, -3, pf);
    }
    // Queues the verts of each fifth obj completely and due by now, so these objs are emptied
    // during the pass and have to go as well. The due frame alternates between 0 and pf from one
    // to the next.
    for (int32_t o = 0; o < store.nof_objs; o += 5) {
        const ObjRecord& rec = store.objs.rec[o];
        for (int32_t v = rec.firstvert; v < rec.firstvert + rec.nverts && queues.delq[KIND_VERT].count.load() < kQueueCapacity; ++v)
            PushDeletion(queues.delq[KIND_VERT], v, o % 2 ? 0 : pf);
    }
}

// The deletions of a service pass made one at a time with the primitives, as the queues name
// them: each queue's first due entry, until none is left, an emptied obj deleted after its last
// vert. A deletion takes every entry of its item off the queue, later ones too, so the walk
// starts again from the first entry. Returns the reallocation flag.
int32_t DeleteDueOneAtATime(uint32_t pf) {
    int32_t grew = 0;
    for (Kind kind : kServiceOrder) {
        DueQueue& q = queues.delq[kind];
        for (int32_t pos = 0; pos < q.count.load();) {
            const int32_t item = q.item[pos];
            // A due frame of 0 means at once and is tested first. An entry later than pf is
            // stepped over and remains queued.
            if (q.due[pos] != 0 && q.due[pos] > pf) {
                ++pos;
                continue;
            }
            // The entry is taken out by moving the later ones down, 3 of them for 5 entries at
            // position 1. The position stays where it is, because the next entry now stands there.
            if (item < 0 || item >= Count(kind)) {
                const int32_t n = q.count.load();
                std::memmove(&q.item[pos], &q.item[pos + 1], sizeof(int32_t) * static_cast<size_t>(n - pos - 1));
                std::memmove(&q.due[pos], &q.due[pos + 1], sizeof(uint32_t) * static_cast<size_t>(n - pos - 1));
                q.count.store(n - 1);
                continue;
            }
            int32_t g = 0;
            if (kind == KIND_OBJ) {
                DeleteObjStepwise(item, &g);
            } else if (kind == KIND_VERT) {
                // Read before the deletion, after which the index names another vert. When
                // DeleteVert reports 0 verts left, this is the obj to delete.
                const int32_t obj = store.verts.obj[item];
                if (DeleteVert(item, &g, 0) == 0) {
                    // The second deletion needs a flag of its own, since a deleter writes 0 or 1
                    // over what was there and a reallocation reported for the vert would be lost.
                    int32_t h = 0;
                    DeleteObjStepwise(obj, &h);
                    g |= h;
                }
            } else {
                kDeleters[kind](item, &g, 0);
            }
            pos = 0;
            grew |= g;
        }
    }
    return grew;
}

std::string SavedScene() {
    int32_t n = 0;
    // The text is copied into a string before FreeModelText gives it back. A null result becomes
    // an empty string instead of being read.
    char* t = MakeModel(&n);
    std::string text = t ? std::string(t) : std::string();
    FreeModelText(t);
    return text;
}

TEST_P(BulkDeletion, TheServiceDeletesWhatIsDueAsTheOneAtATimeDeletes) {
    const BulkCase& c = GetParam();
    const uint32_t pf = 200;
    shell.states.soundon = 0;
    auto saved = service.sendmessage;
    service.sendmessage = nullptr;  // the scene's message requests are refused both times
    // Both runs need the same start, so the queues and the frame numbers are set again along with
    // the scene. Setting nextdue to pf makes the service find work at this frame.
    auto build = [&] {
        BuildRandomScene(c.seed, c.verts, c.percent);
        // Burning explosive sticks down is the service's own step, not a deletion.
        std::fill(store.sticks.explosiveness.data(), store.sticks.explosiveness.data() + store.nof_sticks, 0.0f);
        phys.pf.store(pf);
        QueueDeletions(c.seed, pf);
        phys.nextdue.store(pf);
    };
    build();
    const Image start = TakeImage();
    const int32_t selected = store.nof_selected;
    phys.servicing.store(1);
    // The reference run makes the due deletions by hand and then refreshes, as a batch leaves that
    // to its caller. The selection summary is recomputed when the number of selected items
    // changed.
    const int32_t grew = DeleteDueOneAtATime(pf);
    phys.servicing.store(0);
    RefreshAfterBatch(grew, true, true);
    if (store.nof_selected != selected) UpdateSelectionSummary();
    // With the due deletions already gone from the queues, this call has just the other work of a
    // pass left to do. The second run hands the same queues to the service untouched, and both
    // must end in the same image, text and next due frame.
    ServicePhysicsRequests();  // the rest of the pass: creations, redraws, messages, the next due frame
    ASSERT_EQ(CheckStoreInvariants(), "");
    const Image stepwise = TakeImage();
    const std::string steptext = SavedScene();
    const uint32_t stepdue = phys.nextdue.load();
    EXPECT_NE(ImageDiff(start, stepwise), "");

    build();
    ASSERT_EQ(ImageDiff(start, TakeImage()), "") << "the scene builds the same twice";
    ServicePhysicsRequests();
    ASSERT_EQ(CheckStoreInvariants(), "");
    EXPECT_EQ(ImageDiff(stepwise, TakeImage()), "");
    // Comparing inside the expectation keeps a failure from printing two complete scene texts.
    EXPECT_TRUE(SavedScene() == steptext) << "the saved scene texts differ";
    EXPECT_EQ(phys.nextdue.load(), stepdue);
    // The hook lives in the global service and is put back for the tests that follow.
    service.sendmessage = saved;
}

INSTANTIATE_TEST_SUITE_P(Scenes, BulkDeletion, ::testing::ValuesIn(kBulkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// [SECTION] Cascades and renumbering, case by case

TEST_F(DeleteTest, AVertTakesItsItemsAlongAndRenumbersTheRest) {
    int32_t o = NewObj(nullptr);
    AddVerts(o, 6);
    NewRod(0, 1, nullptr);
    NewRod(2, 4, nullptr);  // takes the vert
    NewRod(4, 5, nullptr);  // next to it, so the same position is looked at again
    NewRod(3, 5, nullptr);
    NewPin(4, 0, nullptr);
    NewHeat(1, nullptr);
    int32_t heat = NewHeat(4, nullptr);
    NewHeat(5, nullptr);
    NewRocket(4, nullptr);
    int32_t kept = NewRocket(5, nullptr);
    store.rockets.Vrot[kept] = 3;
    // Vert 4 takes rods 2-4 and 4-5, the pin, its heat and its rocket along. Rods 0-1 and 3-5
    // remain, and old vert 5 becomes 4, so the second now ends at 3 and 4. The heat of old vert 5
    // moves from index 2 to 1, and the result 5 is the number of verts left in the obj.
    EXPECT_EQ(DeleteVert(4, nullptr, 0), 5);
    EXPECT_EQ(store.nof_rods, 2);
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(0, 1));
    EXPECT_EQ(store.rods.V1V2[1], PackV1V2(3, 4)) << "rod 3-5 now ends at 3 and 4";
    EXPECT_EQ(store.nof_pins, 0);
    EXPECT_EQ(store.nof_heats, 2);
    EXPECT_EQ(store.heats.V[heat], 4) << "the heat of old vert 5 moved into the gap";
    EXPECT_EQ(store.verts.heatidx[4], heat);
    EXPECT_EQ(store.nof_rockets, 1);
    EXPECT_EQ(store.rockets.V[0], 4);
    EXPECT_EQ(store.rockets.Vrot[0], 3);
    EXPECT_EQ(store.verts.nrods[2], 0u);
    EXPECT_EQ(store.verts.nrods[4], 1u);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(DeleteTest, TheOnlyVertOfAnObjLeavesTheObjInPlace) {
    NewObj(nullptr);
    int32_t o = NewObj(nullptr);
    AddVerts(0, 2);
    int32_t v = AddVerts(o, 1);
    // The result 0 tells the caller that the obj is now empty. Deleting it is a separate step,
    // which the selection delete and the service take and this primitive does not.
    EXPECT_EQ(DeleteVert(v, nullptr, 0), 0);
    EXPECT_EQ(store.nof_objs, 2);
    EXPECT_EQ(store.objs.rec[o].nverts, 0);
}

struct HSlotCase {
    const char* name;
    float V1, V2;     // before
    int32_t deleted;  // vert
    bool survives;
    float wantV1, wantV2;
};

const HSlotCase kHSlotCases[] = {
    {"carrier 9 goes", 3, 9, 9, false, 0, 0},
    {"carrier 3 goes", 3, 9, 3, false, 0, 0},
    {"carriers renumbered", 3, 9, 5, true, 3, 8},
    {"below both", 3, 9, 1, true, 2, 8},
    {"fixed y kept", -1, 9, 9, true, -1, 9},
    {"fixed x kept", -2, 3, 3, true, -2, 3},
};

TEST_F(DeleteTest, HSlotsGoWithTheirVertOrTheirCarriers) {
    // The hslot sits on vert 10 and each deleted vert lies below it, so a surviving one ends on 9.
    // With carriers 3 and 9, deleting vert 5 leaves 3 and lowers 9 to 8. In the fixed-line rows V2
    // is a coordinate that happens to equal the deleted index, and it must not change.
    for (const HSlotCase& c : kHSlotCases) {
        ResetScene();
        NewObj(nullptr);
        AddVerts(0, 12);
        int32_t h = NewHSlot(10, nullptr);
        store.hslots.V1[h] = c.V1;
        store.hslots.V2[h] = c.V2;
        DeleteVert(c.deleted, nullptr, 0);
        ASSERT_EQ(store.nof_hslots, c.survives ? 1 : 0) << c.name;
        if (!c.survives) continue;
        EXPECT_EQ(store.hslots.V[h], 9) << c.name;
        EXPECT_EQ(store.hslots.V1[h], c.wantV1) << c.name;
        EXPECT_EQ(store.hslots.V2[h], c.wantV2) << c.name;
    }
    ResetScene();
    NewObj(nullptr);
    AddVerts(0, 12);
    NewHSlot(10, nullptr);
    DeleteVert(10, nullptr, 0);
    EXPECT_EQ(store.nof_hslots, 0) << "a fixed-line hslot goes with its own vert";
}

TEST_F(DeleteTest, ARocketLosesOnlyTheVertThatTurnsIt) {
    NewObj(nullptr);
    AddVerts(0, 8);
    int32_t r = NewRocket(6, nullptr);
    store.rockets.Vrot[r] = 4;
    // Losing the vert in Vrot clears that slot to -1, while the rocket lives on with its own vert,
    // lowered from 6 to 5. Losing vert 6 would have removed the rocket.
    DeleteVert(4, nullptr, 0);
    ASSERT_EQ(store.nof_rockets, 1);
    EXPECT_EQ(store.rockets.Vrot[r], -1);
    EXPECT_EQ(store.rockets.V[r], 5);
}

TEST_F(DeleteTest, SpringLinksFollowTheirSprings) {
    NewObj(nullptr);
    AddVerts(0, 2);
    for (int32_t i = 0; i < 7; ++i) NewSpring(0, 1, nullptr);
    // The pointer is taken after the springs exist, because growth can move the column. Deleting
    // one of seven frees no capacity, so it stays usable afterwards.
    int32_t* link = store.springs.spring.data();
    link[0] = 2, link[1] = 5, link[3] = -2, link[4] = -1, link[6] = 6;
    // Spring 2 goes, so the link to it becomes -1, the link to 5 becomes 4, and the springs above
    // move down one place with their links. The last one, linked to itself as 6, ends at index 5
    // and names 5.
    EXPECT_EQ(DeleteSpring(2, nullptr, 0), 6);
    EXPECT_EQ(link[0], -1);
    EXPECT_EQ(link[1], 4);
    EXPECT_EQ(link[2], -2);
    EXPECT_EQ(link[3], -1);
    EXPECT_EQ(link[5], 5) << "a spring linked to itself stays so";
}

TEST_F(DeleteTest, DeletingAHeatClearsItsVertAndLowersTheOthers) {
    NewObj(nullptr);
    AddVerts(0, 4);
    NewHeat(2, nullptr);
    NewHeat(0, nullptr);
    NewHeat(3, nullptr);
    // Heats 0, 1 and 2 belong to verts 2, 0 and 3. Without heat 0, vert 2 has none, and the other
    // two verts name heats 0 and 1, which keeps the links between verts and heats true in both
    // directions.
    EXPECT_EQ(DeleteHeat(0, nullptr, 0), 2);
    EXPECT_EQ(store.verts.heatidx[2], -1);
    EXPECT_EQ(store.verts.heatidx[0], 0);
    EXPECT_EQ(store.verts.heatidx[3], 1);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(DeleteTest, DeletingALogicRenumbersOperandsByTheirSignatures) {
    int32_t alllogic = TypeWhere([](int32_t t) { return L1Kind(t) == 'L' && L2NamesLogic(t) && L3NamesLogic(t); });
    int32_t vertonly = TypeWhere([](int32_t t) { return L1Kind(t) == 'V' && !L2NamesLogic(t) && !L3NamesLogic(t); });
    ASSERT_GE(alllogic, 0);
    ASSERT_GE(vertonly, 0);
    NewObj(nullptr);
    AddVerts(0, 5);
    for (int32_t i = 0; i < 8; ++i) NewLogic(0, 0, nullptr);
    LogicColumns& c = store.logics;
    c.type[0] = static_cast<uint8_t>(alllogic);
    // Deleting logic 3 must turn the two 3s into -1, the 5 into 4 and the 7 into 6. The second
    // logic holds the same number in each operand, but there l1 is a vert and l2 and l3 are plain
    // numbers, so these three stay.
    c.l1[0] = 3, c.l2[0] = 3, c.l3[0] = 5, c.l4[0] = 7;
    c.type[1] = static_cast<uint8_t>(vertonly);
    c.l1[1] = 3, c.l2[1] = 3, c.l3[1] = 3, c.l4[1] = 3;  // only l4 names a logic
    // The queues follow the same rule as the operands: the entries of logic 3 leave both request
    // queues, requester 5 becomes 4, and the deletion queued for logic 6 then names 5.
    EnqueueRequester(queues.newq[KIND_ROD], 3, 1);
    EnqueueRequester(queues.newq[KIND_ROD], 5, 1);
    EnqueueRequester(queues.smsgq, 3, 1);
    EnqueueDue(queues.delq[KIND_LOGIC], 6, 1, true, true);
    editor.hover_l2 = 3;
    editor.hover_logic = 7;
    EXPECT_EQ(DeleteLogic(3, nullptr, 0), 7);
    EXPECT_EQ(c.l1[0], -1);
    EXPECT_EQ(c.l2[0], -1);
    EXPECT_EQ(c.l3[0], 4);
    EXPECT_EQ(c.l4[0], 6);
    EXPECT_EQ(c.l1[1], 3) << "a vert operand";
    EXPECT_EQ(c.l2[1], 3);
    EXPECT_EQ(c.l3[1], 3);
    EXPECT_EQ(c.l4[1], -1);
    ASSERT_EQ(queues.newq[KIND_ROD].count, 1);
    EXPECT_EQ(queues.newq[KIND_ROD].item[0], 4);
    EXPECT_EQ(queues.smsgq.count, 0);
    EXPECT_EQ(queues.delq[KIND_LOGIC].item[0], 5);
    EXPECT_EQ(editor.hover_l2, -1);
    EXPECT_EQ(editor.hover_logic, 6);
}

TEST_F(DeleteTest, SelectionTailIsDroppedWithoutASearch) {
    NewObj(nullptr);
    AddVerts(0, 2);
    for (int32_t i = 0; i < 10; ++i) NewRod(0, 1, nullptr);
    // Rod 9 is the last entry and can be cut off the end. Deleting rod 4 from the middle closes
    // the gap and lowers 8 to 7. In the last case rod 5 is not selected, but 7 still drops to 6
    // and 2 stays, although the list is not sorted.
    Select(KIND_ROD, {1, 4, 9});
    DeleteRod(9, nullptr, 1);
    EXPECT_EQ(Selected(KIND_ROD), (std::vector<int32_t>{1, 4}));
    Select(KIND_ROD, {1, 4, 8});
    DeleteRod(4, nullptr, 0);
    EXPECT_EQ(Selected(KIND_ROD), (std::vector<int32_t>{1, 7}));
    Select(KIND_ROD, {7, 2});
    DeleteRod(5, nullptr, 1);
    EXPECT_EQ(Selected(KIND_ROD), (std::vector<int32_t>{6, 2})) << "not the tail: searched";
}

TEST_F(DeleteTest, RodCountsOfSharedEndsStayRight) {
    NewObj(nullptr);
    AddVerts(0, 301);
    for (int32_t v = 1; v <= 300; ++v) NewRod(0, v, nullptr);
    NewRod(1, 2, nullptr);
    EXPECT_EQ(store.verts.nrods[0], 300u) << "past what a byte holds";
    // Vert 1 had a rod to vert 0 and one to vert 2, so vert 0 falls from 300 to 299 and old vert 2
    // from 2 to 1. Deleting vert 0 next takes the remaining 299 rods, and a count missed on the
    // way would leave some vert above zero.
    DeleteVert(1, nullptr, 0);
    EXPECT_EQ(store.verts.nrods[0], 299u);
    EXPECT_EQ(store.verts.nrods[1], 1u) << "old vert 2 keeps its rod to vert 0";
    DeleteVert(0, nullptr, 0);
    for (int32_t v = 0; v < store.nof_verts; ++v) ASSERT_EQ(store.verts.nrods[v], 0u) << v;
    EXPECT_EQ(store.nof_rods, 0);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(DeleteTest, HoldersOutsideTheStoreForgetTheVert) {
    NewObj(nullptr);
    AddVerts(0, 6);
    render.placeholder = FakeTexture(999);
    store.verts.spritetex[2] = FakeTexture(2);
    store.verts.spritetex[3] = render.placeholder;
    store.verts.spritetex[4] = FakeTexture(4);
    for (int32_t v : {4, 2, 5}) render.spriteverts[render.nof_spriteverts++] = v;
    SetRegistryEntry(KIND_VERT, 0, 2);
    SetRegistryEntry(KIND_VERT, 1, 5);
    EnqueueDue(queues.spriteq, 2, 3, false, true);
    EnqueueDue(queues.spriteq, 4, 3, false, true);
    EnqueueDue(queues.delq[KIND_VERT], 2, 1, true, true);
    GrabVert(2);
    GrabVert(5);
    GrabVert(2);
    editor.hover_vert = 2;
    NewLogic(0, 0, nullptr);
    store.logics.l1[0] = 5;  // REG names a vert
    // The first deletion releases the vert's own texture. Old vert 3 then stands at index 2 with
    // the shared placeholder, and the second deletion removes it without a release. Old verts 4
    // and 5 end as 2 and 3, which is what the sprite list, the registry, the queue, the grab and
    // the logic operand have to show.
    DeleteVert(2, nullptr, 0);
    EXPECT_EQ(released, (std::vector<SpriteTexture*>{FakeTexture(2)}));
    DeleteVert(2, nullptr, 0);
    EXPECT_EQ(released.size(), 1u) << "the shared placeholder is never released";
    EXPECT_EQ(store.verts.spritetex[2], FakeTexture(4));
    ASSERT_EQ(render.nof_spriteverts, 2);
    EXPECT_EQ(render.spriteverts[0], 2);
    EXPECT_EQ(render.spriteverts[1], 3);
    EXPECT_EQ(GetRegistryEntry(KIND_VERT, 0), -1);
    EXPECT_EQ(GetRegistryEntry(KIND_VERT, 1), 3);
    ASSERT_EQ(queues.spriteq.count, 1);
    EXPECT_EQ(queues.spriteq.item[0], 2);
    EXPECT_EQ(queues.spriteq.due[0], 1u);
    EXPECT_EQ(queues.delq[KIND_VERT].count, 0);
    ASSERT_EQ(store.nof_grabs, 1) << "every grab of the vert goes";
    EXPECT_EQ(store.grabs.V[0], 3);
    EXPECT_EQ(editor.hover_vert, -1);
    EXPECT_EQ(store.logics.l1[0], 3);
    render.placeholder = nullptr;
}

TEST_F(DeleteTest, KindsShrinkOneStepWhileMoreThanTwoStandEmpty) {
    NewObj(nullptr);
    AddVerts(0, 2);
    for (int32_t i = 0; i < 128; ++i) NewSpring(0, 1, nullptr);
    EXPECT_EQ(store.cap_springs, 128);
    std::vector<int32_t> caps;
    for (int32_t n = 128; n > 0; --n) {
        DeleteSpring(n - 1, nullptr, 0);
        // The entry at index i is the capacity with 127 - i springs left, so 128 - n - 1 looks up
        // n springs. The step is 32: with 63 springs 65 places stand empty, more than two steps,
        // and 128 falls to 96. With 64 springs exactly two steps are empty and nothing shrinks.
        caps.push_back(store.cap_springs);
    }
    EXPECT_EQ(caps[128 - 63 - 1], 96) << "at 63 springs";
    EXPECT_EQ(caps[128 - 64 - 1], 128) << "at 64 springs";
    EXPECT_EQ(caps[128 - 31 - 1], 64);
    EXPECT_EQ(caps.back(), 64) << "never below two steps";

    ResetScene();
    // Here the steps differ. The verts go from 3072 to 2048, which is two of their steps of 1024,
    // and stop there. The rods have a step of 4096, so 8192 is already their lowest capacity even
    // though deleting the verts removes each rod.
    NewObj(nullptr);
    AddVerts(0, 2049);
    for (int32_t i = 0; i < 4097; ++i) NewRod(0, 1, nullptr);
    EXPECT_EQ(store.cap_verts, 3072);
    EXPECT_EQ(store.cap_rods, 8192);
    while (store.nof_verts > 0) DeleteVert(store.nof_verts - 1, nullptr, 0);
    EXPECT_EQ(store.cap_verts, 2048);
    EXPECT_EQ(store.cap_rods, 8192) << "rods never shrink below two steps";
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(DeleteTest, BatchModeReportsOnlyReallocationsThatConcernTheDevice) {
    NewObj(nullptr);
    AddVerts(0, 2);
    for (int32_t i = 0; i < 97; ++i) NewSpring(0, 1, nullptr);
    EXPECT_EQ(store.cap_springs, 128);
    int32_t grew = -1;
    while (store.nof_springs > 64) {
        // From 97 springs down to 64 the capacity stays at 128 and each call must write 0 to the
        // flag. The next deletion crosses the limit and reports 1.
        DeleteSpring(store.nof_springs - 1, &grew, 0);
        ASSERT_EQ(grew, 0);
    }
    DeleteSpring(0, &grew, 0);
    EXPECT_EQ(grew, 1) << "63 springs: the step down";
    EXPECT_EQ(store.cap_springs, 96);
    for (int32_t i = 0; i < 600; ++i) NewObj(nullptr);
    EXPECT_EQ(store.cap_objs, 768);
    // Collects the flags of the whole loop. The flag is still 1 from the spring above, so a result
    // of 0 also shows that each call writes it afresh. Meanwhile the obj columns shrink from 768
    // to 512 without being reported.
    int32_t anygrew = 0;
    while (store.nof_objs > 2) {
        DeleteObj(store.nof_objs - 1, &grew);
        anygrew |= grew;
    }
    EXPECT_EQ(store.cap_objs, 512);
    EXPECT_EQ(anygrew, 0) << "obj columns never need the device";
    phys.physics.store(1);
    phys.prepared.store(1);
    // With a flag handed over, the run state and the prepared tables are left alone even while the
    // physics runs. The same call with null pauses and resumes by itself, which clears prepared.
    DeleteSpring(0, &grew, 0);
    EXPECT_EQ(phys.prepared.load(), 1) << "batch mode neither pauses nor resumes";
    DeleteSpring(0, nullptr, 0);
    EXPECT_EQ(phys.physics.load(), 1);
    EXPECT_EQ(phys.prepared.load(), 0) << "the resume asks for fresh tables";
}

TEST_F(DeleteTest, TheLightRefreshRewritesTheLineIndices) {
    NewObj(nullptr);
    AddVerts(0, 4);
    NewRod(0, 1, nullptr);
    NewRod(2, 3, nullptr);
    NewStick(1, 2, nullptr);
    // Rod 2-3 moves to index 0, so the first pair of line indices now belongs to it. The sticks
    // follow directly behind the rods, and with one rod left the stick's pair starts at 2 instead
    // of 4. The values are draw positions looked up per vert, not vert numbers.
    DeleteRod(0, nullptr, 0);
    const DrawPosEntry* pos = store.verts.drawpos.data();
    EXPECT_EQ(render.lineindices[0], pos[2].pos);
    EXPECT_EQ(render.lineindices[1], pos[3].pos);
    EXPECT_EQ(render.lineindices[2], pos[1].pos) << "the stick follows the one rod left";
    EXPECT_EQ(render.lineindices[3], pos[2].pos);
}

TEST_F(DeleteTest, DeletingAnObjRenumbersWhatNamesObjs) {
    int32_t objop = TypeWhere([](int32_t t) { return L1Kind(t) == 'O'; });
    ASSERT_GE(objop, 0);
    for (int32_t o = 0; o < 4; ++o) NewObj(nullptr);
    AddVerts(0, 3);
    AddVerts(1, 4);
    AddVerts(3, 2);
    NewRod(1, 4, nullptr);
    NewRod(7, 8, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        NewLogic(0, 0, nullptr);
        store.logics.type[i] = static_cast<uint8_t>(objop);
    }
    store.logics.l1[0] = 1;
    store.logics.l1[1] = 3;
    SetRegistryEntry(KIND_OBJ, 0, 3);
    EnqueueDue(queues.delq[KIND_OBJ], 1, 1, true, true);
    EnqueueDue(queues.delq[KIND_OBJ], 2, 1, true, true);
    // Obj 1 owns verts 3 to 6, so rod 1-4 dies with vert 4 and verts 7 and 8 become 3 and 4. Obj 3
    // becomes 2 with its first vert at 3. References to obj 1 turn to -1 or leave their queue, and
    // the queued deletion of the empty obj 2 now names 1.
    EXPECT_EQ(DeleteObj(1, nullptr), 3);
    EXPECT_EQ(store.nof_verts, 5);
    EXPECT_EQ(store.nof_rods, 1);
    EXPECT_EQ(store.rods.V1V2[0], PackV1V2(3, 4));
    EXPECT_EQ(store.verts.obj[3], 2);
    EXPECT_EQ(store.objs.rec[2].firstvert, 3);
    EXPECT_EQ(store.logics.l1[0], -1);
    EXPECT_EQ(store.logics.l1[1], 2);
    EXPECT_EQ(GetRegistryEntry(KIND_OBJ, 0), 2);
    ASSERT_EQ(queues.delq[KIND_OBJ].count, 1);
    EXPECT_EQ(queues.delq[KIND_OBJ].item[0], 1);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// [SECTION] The selection delete

TEST_F(DeleteTest, SelectionDeleteTakesEmptiedObjsAndNothingElse) {
    for (int32_t o = 0; o < 5; ++o) NewObj(nullptr);
    AddVerts(0, 3);  // 0..2, all selected
    AddVerts(1, 3);  // 3..5, some selected
    // obj 2 empty from the start
    AddVerts(3, 2);  // 6..7, all selected
    AddVerts(4, 2);  // 8..9, untouched
    NewRod(4, 8, nullptr);
    NewRod(5, 9, nullptr);
    int32_t vertop = TypeWhere([](int32_t t) { return L1Kind(t) == 'V'; });
    NewLogic(0, 0, nullptr);
    store.logics.type[0] = static_cast<uint8_t>(vertop);
    store.logics.l1[0] = 4;
    // The order is mixed and vert 4 stands twice, but it may count as one lost vert of obj 1 only.
    // That obj keeps old verts 3 and 5. Objs 0 and 3 lose their last verts and go, so the
    // untouched obj 4 becomes 2 and its verts 8 and 9 become 2 and 3.
    Select(KIND_VERT, {7, 0, 4, 1, 6, 2, 4});
    Select(KIND_ROD, {1});
    phys.physics.store(1);
    DeleteSelection();
    EXPECT_EQ(phys.physics.load(), 1);
    EXPECT_EQ(store.nof_objs, 3) << "objs 0 and 3 went";
    EXPECT_EQ(store.objs.rec[0].nverts, 2);
    EXPECT_EQ(store.objs.rec[1].nverts, 0) << "the obj that was empty before stays";
    EXPECT_EQ(store.objs.rec[2].nverts, 2);
    EXPECT_EQ(store.nof_verts, 4);
    EXPECT_EQ(store.nof_rods, 0) << "rod 0 went with vert 4, rod 1 was selected";
    EXPECT_EQ(store.verts.obj[2], 2);
    EXPECT_EQ(store.nof_logics, 1);
    EXPECT_EQ(store.logics.l1[0], -1);
    EXPECT_EQ(store.nof_selected, 0);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

// [SECTION] The grab list

TEST_F(DeleteTest, ReleasedGrabsGiveBackTheirVelocityOnRequest) {
    NewObj(nullptr);
    int32_t a = AddVerts(0, 2), b = a + 1;
    for (int32_t v : {a, b}) {
        PointVertex& p = store.verts.rec[v];
        // The motion of a vert is its position minus tu and tv, so each vert starts with 0.5 in x
        // and -0.2 in y. GrabVert stores this motion, and the drag below gives the vert a
        // different one of 3.
        p.tu = p.x - 0.5f;
        p.tv = p.y + 0.2f;
    }
    EXPECT_EQ(GrabVert(a), 0);
    EXPECT_EQ(GrabVert(b), 1);
    EXPECT_EQ(store.grabs.x[1], store.verts.rec[b].x);
    for (int32_t v : {a, b}) {  // dragged elsewhere
        PointVertex& p = store.verts.rec[v];
        p.x += 40, p.y += 30, p.tu = p.x - 3, p.tv = p.y - 3;
    }
    Select(KIND_VERT, {a});
    // The second argument asks for the stored motion, so a gets back 0.5 and -0.2. Just the grabs
    // of selected verts end, which is why b is still held. Its later release passes 0 and leaves
    // the 3 from the drag.
    EXPECT_EQ(ReleaseGrabs(1, 1), 0);
    const PointVertex& p = store.verts.rec[a];
    EXPECT_NEAR(p.x - p.tu, 0.5f, 1e-5);
    EXPECT_NEAR(p.y - p.tv, -0.2f, 1e-5);
    ASSERT_EQ(store.nof_grabs, 1);
    EXPECT_EQ(store.grabs.V[0], b);
    Select(KIND_VERT, {b});
    ReleaseGrabs(1, 0);
    EXPECT_EQ(store.nof_grabs, 0);
    EXPECT_EQ(store.verts.rec[b].x - store.verts.rec[b].tu, 3) << "keeps the motion of the drag";
}

TEST_F(DeleteTest, GrabListGrowsAndShrinksByItsStep) {
    NewObj(nullptr);
    AddVerts(0, 100);
    for (int32_t v = 0; v < 33; ++v) GrabVert(v);
    EXPECT_EQ(store.cap_grabs, 64);
    Select(KIND_VERT, {});
    SelectionList& sel = editor.sel[KIND_VERT];
    for (int32_t v = 0; v < 33; ++v) sel.items[sel.count++] = v;
    UpdateSelectionSummary();
    ReleaseGrabs(1, 0);
    EXPECT_EQ(store.nof_grabs, 0);
    // A step of 32 is given back when the entries fall below the capacity less two steps. For 64
    // that limit is 0 and cannot be undercut, while for 96 it is 32. Releasing 33 of 65 grabs
    // leaves exactly 32, which is not enough, and one more brings the capacity down to 64.
    EXPECT_EQ(store.cap_grabs, 64) << "a step down needs fewer than 0 entries";
    for (int32_t v = 0; v < 65; ++v) GrabVert(v);
    EXPECT_EQ(store.cap_grabs, 96);
    sel.count = 0;
    for (int32_t v = 0; v < 33; ++v) sel.items[sel.count++] = v;
    ReleaseGrabs(1, 0);
    EXPECT_EQ(store.nof_grabs, 32);
    EXPECT_EQ(store.cap_grabs, 96);
    sel.count = 1;
    sel.items[0] = 40;
    ReleaseGrabs(1, 0);
    EXPECT_EQ(store.cap_grabs, 64) << "below 32 entries";
}

TEST_F(DeleteTest, ReleaseWithoutActiveGrabsOrSelectionDoesNotPause) {
    NewObj(nullptr);
    AddVerts(0, 2);
    GrabVert(0);
    phys.physics.store(1);
    phys.prepared.store(1);
    Select(KIND_VERT, {0});
    // Neither this call with 0 as its first argument nor the next one with an empty selection
    // releases the grab. A pause and resume would have cleared prepared, so its value of 1 shows
    // that none took place.
    ReleaseGrabs(0, 1);
    Select(KIND_VERT, {});
    ReleaseGrabs(1, 1);
    EXPECT_EQ(store.nof_grabs, 1);
    EXPECT_EQ(phys.prepared.load(), 1);
    phys.physics.store(0);
    GrabVert(1);
    Select(KIND_VERT, {0, 1});
    ReleaseGrabs(1, 0);
    EXPECT_EQ(phys.physics.load(), 0) << "neither starts a stopped physics";
}

TEST_F(DeleteTest, TheGrabListStopsAtItsLimit) {
    NewObj(nullptr);
    AddVerts(0, 1);
    // One vert may be grabbed over and over, and the result is the index of the new entry. At
    // 65536 entries the list refuses with -1 and keeps its count and capacity.
    for (int32_t i = 0; i < 65536; ++i) ASSERT_EQ(GrabVert(0), i);
    EXPECT_EQ(GrabVert(0), -1);
    EXPECT_EQ(store.nof_grabs, 65536);
    EXPECT_EQ(store.cap_grabs, 65536);
}

// [SECTION] Scene reset

TEST_F(DeleteTest, ResetSceneEmptiesEverythingAndKeepsTheView) {
    BuildRandomScene(7, 600, 30);
    int32_t grew, big = NewObj(&grew);
    // Drives the vert columns well past their first step, so that the capacity of 1024 checked
    // below can come only from the reset.
    for (int32_t i = 0; i < 4500; ++i) NewVert(big, 0, 0, &grew);
    store.verts.spritetex[0] = FakeTexture(1);
    render.spriteverts[0] = 0;
    render.nof_spriteverts = 1;
    for (int32_t i = 0; i < 40; ++i) NewAnchor(0, nullptr);
    for (int32_t i = 0; i < 40; ++i) GrabVert(0);
    editor.hover_rod = 3;
    editor.hover_l3 = 0;
    editor.nof_pickcands = 4;
    editor.pickcycle = 2;
    // The group number, the palette index and the view settings below belong to the session, not
    // to the scene, and must keep these values. The counters set after them must go back to zero.
    editor.nextgroup = 77;
    editor.paletteidx = 5;
    shell.states.x = 12;
    shell.states.zoom = 3;
    phys.pf.store(500);
    phys.nextdue.store(501);
    phys.linkschanged.store(1);
    phys.runtimertotal = 900;
    physthread.statpf = 480;
    physthread.pps = 125;
    physthread.physicsbehind = 1;
    kern.counters.celloverflow = 1;
    render.fps = 40;
    phys.physics.store(1);
    // Takes a wake that may already be pending, so that the wait after the reset can succeed only
    // on the signal the reset itself gives.
    phys.wakeevent.Wait(0);
    ResetScene();
    for (int32_t k = 0; k <= kGrabList; ++k) {
        KindSizes z = SizesOf(static_cast<Kind>(k));
        EXPECT_EQ(*z.count, 0) << k;
        EXPECT_EQ(*z.cap, *z.grow) << k;
    }
    EXPECT_EQ(store.cap_verts, 1024);
    EXPECT_EQ(store.nof_items, 0);
    EXPECT_EQ(store.nof_selected, 0);
    EXPECT_EQ(editor.selobj, -1);
    for (int32_t k = 0; k < kSelectableKinds; ++k) EXPECT_EQ(editor.sel[k].count, 0);
    for (const HoverSlot& h : HoverSlots()) EXPECT_EQ(*h.slot, -1) << h.name;
    EXPECT_EQ(editor.nof_pickcands, 0);
    EXPECT_EQ(editor.pickcycle, 0);
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        EXPECT_EQ(queues.delq[k].count, 0);
        EXPECT_EQ(queues.newq[k].count, 0);
        EXPECT_EQ(registry.reg[k].count, 0);
        EXPECT_EQ(registry.reg[k].cap, kGrowReg);
    }
    EXPECT_EQ(queues.spriteq.count, 0);
    EXPECT_EQ(queues.smsgq.count, 0);
    EXPECT_EQ(render.nof_spriteverts, 0);
    EXPECT_NE(std::find(released.begin(), released.end(), FakeTexture(1)), released.end());
    EXPECT_EQ(phys.pf.load(), 0u);
    EXPECT_EQ(phys.nextdue.load(), 0u);
    EXPECT_EQ(phys.linkschanged.load(), 0);
    EXPECT_EQ(phys.runtimertotal, 0u);
    EXPECT_EQ(physthread.statpf, 0u);
    EXPECT_EQ(physthread.pps.load(), 0);
    EXPECT_EQ(physthread.physicsbehind.load(), 0);
    EXPECT_EQ(kern.counters.celloverflow.load(), 0);
    EXPECT_EQ(render.fps, 0);
    EXPECT_EQ(phys.physics.load(), 1) << "a running physics runs again";
    EXPECT_EQ(phys.prepared.load(), 0);
    EXPECT_TRUE(phys.wakeevent.Wait(0));
    EXPECT_EQ(editor.nextgroup, 77);
    EXPECT_EQ(editor.paletteidx, 5);
    EXPECT_EQ(shell.states.x, 12);
    EXPECT_EQ(shell.states.zoom, 3);
    EXPECT_EQ(CheckStoreInvariants(), "");

    phys.physics.store(0);
    ResetScene();
    EXPECT_EQ(phys.physics.load(), 0);
    EXPECT_TRUE(phys.wakeevent.Wait(0)) << "the wake comes whatever the run state";
}

TEST_F(DeleteTest, ResetSceneGrantsTheFramesOfTheLockstepSpeed) {
    // The frames granted are the speed less 10, but at least 1: speed 12 gives 2 and speed 15
    // gives 5, while 0 to 11 give a single frame.
    const int32_t cases[][2] = {{0, 1}, {1, 1}, {2, 1}, {11, 1}, {12, 2}, {15, 5}};
    for (const auto& c : cases) {
        shell.states.speed = c[0];
        ResetScene();
        EXPECT_EQ(phys.grantedframes.load(), c[1]) << "speed " << c[0];
    }
}

}  // namespace
