// What a deletion does to the references of the kinds, written once over a map from old to new
// indices, for the one deletion (engine/delete.cpp) and the one-at-a-time deleters the tests hold
// it to. A map gives -1 for a deleted item and the new index of the rest; `ndead` and `Dead` say
// which went.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/store.h"

// Calls f on every column that moves with the kind's items. Vert draw tables are rebuilt, not
// moved, and the no-collide matrix is refilled by the physics preparation.
template <class F>
void ForEachItemColumn(Kind kind, F&& f) {
    WithColumns(kind, [&](auto& columns) { ForEachColumn(columns, f); });
}

template <class C>
using ElementOf = std::remove_reference_t<decltype(std::declval<C&>()[0])>;

// Filters a list by a map: entries of deleted items go, the rest are renumbered in order.
// Returns the new length.
template <class Map>
int32_t RemapList(int32_t* items, int32_t n, const Map& map) {
    if (map.ndead == 0) return n;
    int32_t out = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (map.Dead(items[k])) continue;
        items[out++] = map(items[k]);
    }
    return out;
}

inline int32_t QueueLength(const RequestQueue& q) { return std::min(q.count.load(), kQueueCapacity); }

// The queues are only changed here with no producer running, so plain stores of the count do.
template <class Map>
void RemapQueue(RequestQueue& q, const Map& map) {
    q.count.store(RemapList(q.item, QueueLength(q), map));
}

template <class Map>
void RemapQueue(DueQueue& q, const Map& map) {
    if (map.ndead == 0) return;
    int32_t n = QueueLength(q), out = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (map.Dead(q.item[k])) continue;
        q.due[out] = q.due[k];
        q.item[out++] = map(q.item[k]);
    }
    q.count.store(out);
}

// The operands that name items of the kind: l1 where the signature gives it the kind's letter,
// and for logics also l2 and l3 where the signature says so, and l4 always.
template <class Map>
void RemapOperands(Kind kind, const Map& map) {
    LogicColumns& c = store.logics;
    const char letter = kKindLetter[kind];
    for (int32_t l = 0; l < store.nof_logics; ++l) {
        const int32_t type = c.type[l];
        if (L1Kind(type) == letter) c.l1[l] = map(c.l1[l]);
        if (kind != KIND_LOGIC) continue;
        if (L2NamesLogic(type)) c.l2[l] = map(c.l2[l]);
        if (L3NamesLogic(type)) c.l3[l] = map(c.l3[l]);
        c.l4[l] = map(c.l4[l]);
    }
}

// The verts a gesture in progress starts or ends at.
template <class Map>
void RemapDrawPathVerts(const Map& verts) {
    for (int32_t k = 0; k < 2 * editor.nof_drawpath; ++k) editor.drawpathverts[k] = verts(editor.drawpathverts[k]);
}

// The logic hover slots and the logic whose operand is being dragged out.
template <class Map>
void RemapLogicHolders(const Map& logics) {
    editor.hover_logic = logics(editor.hover_logic);
    editor.hover_l1 = logics(editor.hover_l1);
    editor.hover_l2 = logics(editor.hover_l2);
    editor.hover_l3 = logics(editor.hover_l3);
    if (editor.conndrag) editor.drawpathverts[2] = logics(editor.drawpathverts[2]);
}

// Takes every grab of a deleted vert off the grab list and renumbers the rest; returns the new
// length. A vert may be grabbed more than once; a grab left behind would hold whatever vert moves
// into its index.
template <class Map>
int32_t RemapGrabs(const Map& verts) {
    GrabColumns& g = store.grabs;
    int32_t n = store.nof_grabs, out = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (verts.Dead(g.V[k])) continue;
        g.V[out] = static_cast<uint16_t>(verts(g.V[k]));
        g.x[out] = g.x[k], g.y[out] = g.y[k], g.dx[out] = g.dx[k], g.dy[out] = g.dy[k];
        ++out;
    }
    return out;
}

// A deleted vert's own sprite texture goes with it, under the lock the drawing takes.
inline void ReleaseOwnTexture(int32_t v) {
    SpriteTexture*& texture = store.verts.spritetex[v];
    if (!texture) return;
    std::lock_guard<std::mutex> hold(render.texturelock);
    ReleaseSpriteTexture(texture);
    texture = nullptr;
}
