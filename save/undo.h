// The undo and redo history: a linear line of up to kUndoSteps scene snapshots, one saved before
// every edit, and the modified mark of the window title.
//
// Slot i holds the scene as it was before the (i+1)-th edit of the current line; the scene stands
// at position `undopos` + 1. A full-scene snapshot of a large scene is about 70 MB, so the history
// keeps each one compressed (LZO1X-1, mostly zero vert texts shrink a hundredfold and more) with
// its length and a checksum, and holds at most `budget` bytes, dropping the oldest steps first.
// GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t kUndoSteps = 256;
constexpr int64_t kUndoBudget = int64_t{1} << 30;  // default memory cap of the history

struct UndoState {
    uint8_t* undosnaps[kUndoSteps] = {};  // compressed snapshot per slot, null when empty
    int32_t undosizes[kUndoSteps] = {};   // size of the snapshot before compression
    int32_t packedsizes[kUndoSteps] = {}; // size of the compressed block
    uint32_t checksums[kUndoSteps] = {};  // of the compressed block
    bool unchanged[kUndoSteps] = {};      // the edit after slot i changed nothing: positions i
                                          // and i + 1 hold the same scene
    int32_t undopos = -1;    // slot that Undo restores next; -1 when nothing can be undone
    int32_t undocount = 0;   // slots in use
    int32_t undosaved = 0;   // undopos + 1 when the scene was last saved, cleared or opened; -1:
                             // that position is no longer in the history
    int64_t budget = kUndoBudget;  // bytes of compressed snapshots the history may hold
    int64_t held = 0;              // bytes held now
    std::string title;       // the window title, rebuilt whenever the position or the mark changes
    bool lzoready = false;
    void* wrkmem = nullptr;  // the compressor's work memory
    uint8_t* scratch = nullptr;  // where a step is made and unpacked, kept for the next one
    size_t scratchsize = 0;
};

extern UndoState undo;

// Saves the scene before an edit. False when no snapshot could be made (the error box is shown):
// the history then has no step for this edit, and holds no redo steps, which the edit makes stale.
bool PushUndo();
// The same inside the caller's pause; `was` is what that PausePhysics returned.
bool PushUndoPaused(int32_t was);
// The step of an edit that may still be refused, made before it begins. Keep puts it in the
// history as PushUndo does; a step that is not kept is dropped, and the history, its redo steps
// and the modified mark stay as they were: a refused edit leaves no trace in them. An edit that
// keeps its step although it changed nothing (a refused merge) says so: the scene then counts as
// modified only when it was before.
struct HeldUndo {
    HeldUndo();
    explicit HeldUndo(int32_t was);  // inside the caller's pause, as PushUndoPaused
    ~HeldUndo();
    HeldUndo(const HeldUndo&) = delete;
    HeldUndo& operator=(const HeldUndo&) = delete;
    bool Keep(bool changed = true);  // as PushUndo's result; once only
    void Compress();  // the snapshot just made in the scratch block

    uint8_t* data = nullptr;  // the compressed snapshot, null when none could be made
    int32_t size = 0;         // before compression
    int32_t packedsize = 0;
    uint32_t checksum = 0;
};
// Restores slot `undopos` (saving the current scene first when it has no slot). Returns 1; 0 when
// it was refused (nothing to undo, or a step that cannot be saved or restored), the scene then
// unchanged; the shell beeps.
int32_t Undo();
// Restores slot `undopos` + 2. Returns 1, or 0 as for Undo.
int32_t Redo();
// Frees every step: a scene was opened, closed or replaced.
void ClearUndo();
// The scene was saved at its current position.
void MarkUndoSaved();
// "<file title or <New scene>><* when modified> - Rev Aruz", from `scenepath` and the mark.
std::string SceneTitleText();
// Whether the scene differs from the one last saved, cleared or opened: some step between its
// position and the saved one changed the scene.
bool SceneModified();
// Drops the oldest steps until the history holds at most `budget` bytes (at least the newest step
// stays).
void SetUndoBudget(int64_t bytes);
