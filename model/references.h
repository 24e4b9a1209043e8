// The one table of the item columns that hold vert indices, with each kind's rule: whether an
// item goes with a deleted vert, and how a kept item's references follow a renumbering. NewVert's
// insertion, the bulk deletion and the tests' one-at-a-time reference deleters run it, each with
// its own map of old to new vert indices: map.Dead(v) says that vert v goes, map(v) gives its new
// index (a "none" of -1 stays), map.Carrier(x) the same for a vert index held as a float. Beside
// the table, the grab list and the logic operands whose signature names a vert hold vert indices
// too; their users renumber them on their own.
#pragma once

#include <cstdint>

#include "model/store.h"

// A vert index held as a whole-numbered float below n, or -1.
inline int32_t CarrierIndex(float x, int32_t n) {
    if (!(x >= 0) || x >= static_cast<float>(n)) return -1;
    int32_t i = static_cast<int32_t>(x);
    return static_cast<float>(i) == x ? i : -1;
}

// f(kind, hangs, remap) for each kind that holds verts, in the order a vert's deletion cascades
// through them; hangs(i) says whether item i goes with the verts that `verts` deletes, remap(i)
// renumbers the vert references of an item that stays.
template <class Map, class F>
void ForEachVertHolder(const Map& verts, F&& f) {
    Store& s = store;
    auto pairs = [&](Kind kind, Column<uint32_t>& c) {
        f(kind, [&](auto i) { return verts.Dead(V1Of(c[i])) || verts.Dead(V2Of(c[i])); },
          [&](auto i) {
              c[i] = static_cast<uint32_t>(verts(V1Of(c[i]))) | static_cast<uint32_t>(verts(V2Of(c[i]))) << 16;
          });
    };
    auto singles = [&](Kind kind, Column<uint16_t>& V) {
        f(kind, [&](auto i) { return verts.Dead(V[i]); }, [&](auto i) { V[i] = static_cast<uint16_t>(verts(V[i])); });
    };
    pairs(KIND_ROD, s.rods.V1V2);
    pairs(KIND_STICK, s.sticks.V1V2);
    pairs(KIND_SPRING, s.springs.V1V2);
    pairs(KIND_PIN, s.pins.V1V2);
    singles(KIND_ANCHOR, s.anchors.V);
    singles(KIND_CHARGE, s.charges.V);
    singles(KIND_HEAT, s.heats.V);
    // An hslot goes with its vert and with either carrier; one held on a fixed line (V1 < 0) has
    // no carriers.
    HSlotColumns& h = s.hslots;
    f(KIND_HSLOT,
      [&](auto i) {
          return verts.Dead(h.V[i]) || (h.V1[i] >= 0 && (verts.Dead(CarrierIndex(h.V1[i], s.nof_verts)) ||
                                                         verts.Dead(CarrierIndex(h.V2[i], s.nof_verts))));
      },
      [&](auto i) {
          h.V[i] = static_cast<uint16_t>(verts(h.V[i]));
          if (h.V1[i] < 0) return;
          h.V1[i] = verts.Carrier(h.V1[i]);
          h.V2[i] = verts.Carrier(h.V2[i]);
      });
    singles(KIND_VSLOT, s.vslots.V);
    // A rocket goes with its own vert only; the vert that turns it becomes none.
    RocketColumns& r = s.rockets;
    f(KIND_ROCKET, [&](auto i) { return verts.Dead(r.V[i]); },
      [&](auto i) {
          r.V[i] = static_cast<uint16_t>(verts(r.V[i]));
          r.Vrot[i] = verts(r.Vrot[i]);
      });
}
