// The writers of scene and model text (the format is in save/format.h) and the file save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One byte buffer shared by both writers, used on the GUI thread only. Its storage survives from
// one build to the next and grows geometrically in whole 4096-byte steps.
struct ModelTextBuffer {
    char* data = nullptr;
    int64_t length = 0;    // bytes written by the current build
    int64_t capacity = 0;  // a multiple of 4096
    bool failed = false;   // the current build could not grow the buffer
};

struct WriterState {
    ModelTextBuffer text;
    std::vector<int32_t> objlist;  // the objs of the selected verts, ascending
};

extern WriterState writer;

// The whole scene as scene text. Returns a new 32-byte aligned, NUL-terminated text that the
// caller frees with FreeModelText, its length (NUL included) in *length; null when it cannot be
// allocated (a message box says so and *length is not written).
char* MakeModel(int32_t* length);
// The selection as model text, the same contract. Sorts the selection lists in place. With
// `registryids` the items are written under their registered file ids when every one has one;
// without, always under their indices (what a reader in this process resolves correctly).
char* MakeModelSel(int32_t* length, bool registryids = true);
void FreeModelText(char* text);

// Writes the scene (selection 0) or the selection as a file: 1 when every byte is on disk under
// the path; 0 with the system's reason in *reason (when given) otherwise. A path that is a link
// saves to the file it names; a path that names a pipe, a device or a folder is refused. The text
// goes to a new file beside the target (its name plus kSaveTempSuffix, or a name of its own where
// that is taken), which then replaces it, so a failed or stopped save leaves any old file whole;
// the new file takes the old one's owner, group and mode. Where it could not (another user's
// file), where the old file has other links, or where the folder takes no new file, the text is
// written into the old file itself, after a whole copy of its old text, synced, named NAME plus
// kSaveCopySuffix beside it (or in the user's cache folder where the folder takes no new file);
// the copy goes once the new text is on disk. No save removes or writes through what stands at
// its names.
int32_t SaveModelFile(const char* path, int32_t selection, std::string* reason = nullptr);
constexpr char kSaveTempSuffix[] = ".saving~";
constexpr char kSaveCopySuffix[] = ".old~";

// The copies of a file's old text that saves stopped part way left (beside it, and in the cache
// folder), in the order they were made, as full paths.
std::vector<std::string> SavedCopiesOf(const char* path);

// Releases the buffer's storage at shutdown.
void ReleaseModelTextBuffer();

// The encoded vert text (without its quotes) of a 1024-byte field, written at `out`; returns the
// end. At most 3 * 1024 bytes.
char* EncodeVertText(char* out, const char* field);
