// Binary scene snapshots: an in-process image of the whole scene and of the machine state around
// it, for the undo history. A snapshot never leaves the process, so it carries no magic or version.
//
// Layout: one block, 64-byte aligned, little-endian. A header of kSnapshotHeaderWords 32-bit words
// (520 bytes), then kSnapshotBlocks arrays one after the other, without padding between them,
// each exactly count x element bytes, the count being a header word.
//
// Header (word: content; "msg" = put back through that state message to the main window):
//   0-3     view x, view y, zoom, stepscale (f32)
//   4       physics run flag before the snapshot paused the physics
//   5-43    scene states (the `word` of their rows in model/states.h), each put back by its
//           UM_SET_* message in word order: gravity, friction,
//           earth, inffrict, edit, autojoin, autorod, showgrid, speed, breaks, blackholes,
//           weakgrav, hiprec, deterministic, adiabatics, showrods, showsticks, showsprings,
//           showlconns, showconstraints, showverts, showlogics, nonmetaballic (1 when metaballics
//           is 0), soundon, autosleep, coloursleep, cleartext, showtools, showoptions,
//           fullscreen, kbshorts1, kbshorts2, nozoom, noxpan, noypan, wheelpans, nowsize,
//           nohsize, showmenus (the main window has its menu)
//   44      total size in bytes
//   45-47   snapsize, linewidth, itersextra; 48 curmode (msg, after 45-47)
//   49-61   item counts: objs, verts, rods, sticks, springs, pins, anchors, hslots, vslots,
//           rockets, charges, heats, logics
//   62-73   selection counts: verts, rods, sticks, springs, pins, anchors, hslots, vslots,
//           rockets, charges, heats, logics
//   74-86   registry counts: verts, rods, sticks, springs, pins, anchors, hslots, vslots,
//           rockets, charges, heats, objs, logics
//   87 nextdue, 88 pf, 89-93 statpf, stattime, statnext, pps, cpp, 94 ms the run timer ran
//   (the time pf was reached in, restored with it),
//   95 viewmoved, 96 viewzoomed, 97-99 tpc, cpc, rpc, 100 stopreq, 101 physicsbehind,
//   102 celloverflow, 103 linkschanged
//   104-129 queue counts: spriteq; delq objs, verts, logics, rods, sticks, anchors, charges,
//           heats, hslots, vslots, rockets, springs, pins; newq verts, logics, rods, sticks,
//           anchors, charges, heats, hslots, vslots, rockets, springs, pins
//
// Blocks (field: element bytes, count word):
//   spriteq item, due: 4, 4 (104); delq items: 4 (105-117); newq items: 4 (118-129);
//   delq dues: 4 (105-117)
//   obj record: 20 (49)
//   vert record 32 (spare word zeroed), obj 2, nrods 4, heatidx 4, ctfn 1024, awake 1 + 1 (50)
//   rod V1V2, len, group: 4 each (51)
//   stick V1V2, len, strength, explosiveness, group: 4 each (52)
//   spring V1V2, len, k, d, spring, k1, k2, group: 4 each (53)
//   pin V1V2, group: 4 each (54)
//   anchor V 2, x 4, y 4, group 4 (55); hslot V 2, V1 4, V2 4, group 4 (56)
//   vslot V 2, x 4, group 4 (57); rocket V 2, Vrot, angle, force, group 4 each (58)
//   charge V 2, charge 4, group 4 (59); heat V 2, heat 4, group 4 (60)
//   logic record 32 (spare word zeroed; val1, val2 zeroed for DBQRY: the connection handle is
//   never stored), enabled 1, edge 4, type 1, l1, l2, l3, l4, group 4 each (61)
//   selection lists (i32 indices in selection order), in the order of words 62-73
//   registry maps (i32 index per file id), in the order of words 74-86
// Per item: vert 1068, logic 58, obj 20, rod 12, stick 20, spring 32, pin 8, anchor 14,
// hslot 14, vslot 10, rocket 18, charge 10, heat 10 bytes; 8 per due-queue entry, 4 per
// creation-queue entry, selection entry and registry entry.
//
// Not stored: grabs, nocollide, the sprite textures, the draw order, the queued marks, smsgq, the
// window size, the capacities and growth steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t kSnapshotHeaderWords = 130;
constexpr int32_t kSnapshotHeaderBytes = kSnapshotHeaderWords * 4;
constexpr int32_t kSnapshotBlocks = 122;
constexpr int32_t kSnapshotSizeWord = 44;
constexpr int32_t kSnapshotRunTimeWord = 94;

// A new snapshot of the scene, to be released with plat::FreeAligned; its size goes to *size.
// Null when memory is short (an error box is shown; *size is not stored).
uint8_t* MakeModelBin(int32_t* size);
// The same into a block the caller keeps between snapshots (*block null and *capacity 0 at
// first): reallocated only when the snapshot does not fit, so that repeated snapshots of a large
// scene do not fault in fresh pages each time. False as MakeModelBin's null; the block is then
// freed.
bool MakeModelBinIn(uint8_t** block, size_t* capacity, int32_t* size);
// The same inside the caller's own pause, which found the physics running or not (`was`, what
// PausePhysics returned): a command that pauses for its change takes its step in that one pause,
// and a frame held by a long query is waited for once, not once for the step and again after it.
bool MakeModelBinPaused(uint8_t** block, size_t* capacity, int32_t* size, int32_t was);

// Whether `bin` of `size` bytes is a snapshot that ParseModelBin can put back: the header's counts
// within their limits, the size matching them, every reference inside its kind. It refuses only
// what no scene the readers, the editor or the logics leave can give. Changes nothing; when
// refused, why goes to *reason when given.
bool CheckModelBin(const uint8_t* bin, int64_t size, std::string* reason = nullptr);

// Puts a snapshot back into a scene that ResetScene has just emptied. Refuses, before any change
// and with a box that says why, a snapshot that CheckModelBin refuses. False also when the
// columns cannot grow to its counts; the scene is then left empty.
bool ParseModelBin(const uint8_t* bin, int32_t size);
// The same for a snapshot this process made a moment ago of the scene it held, taken back
// whatever CheckModelBin says of it: the scene ran on those very columns, and refusing it would
// leave the user with nothing. Only its size is checked.
bool ParseOwnModelBin(const uint8_t* bin, int32_t size);

// The size of a snapshot of the current scene.
int64_t ModelBinSize();
