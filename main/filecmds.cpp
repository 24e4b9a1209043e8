#include "main/filecmds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "editor/edit.h"
#include "editor/editcmds.h"
#include "editor/join.h"
#include "editor/selection.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "engine/pause.h"
#include "engine/reset.h"
#include "logics/input.h"
#include "main/errors.h"
#include "main/mainloop.h"
#include "main/menus.h"
#include "main/optioncmds.h"
#include "main/parent.h"
#include "main/privmsg.h"
#include "main/startup.h"
#include "main/sysreport.h"
#include "model/app.h"
#include "model/commands.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/column.h"
#include "platform/ui.h"
#include "render/print.h"
#include "render/record.h"
#include "save/bitmap.h"
#include "save/files.h"
#include "save/legacy.h"
#include "save/load.h"
#include "save/merge.h"
#include "save/read.h"
#include "save/snapshot.h"
#include "save/undo.h"
#include "save/write.h"

using namespace plat;

namespace {

// [SECTION] Small services

void Refuse() { Beep(kMbOk); }

int32_t Box(const std::string& text, uint32_t flags) { return ShowMessageBox(app.mainwindow, text, kCaption, flags); }

// The message names the whole path, however long; a reason, when there is one, goes under it.
void ErrorBox(const char* format, const std::string& path, const std::string& reason = "") {
    const int n = std::snprintf(nullptr, 0, format, path.c_str());
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, path.c_str());
    if (!reason.empty()) text += "\r\n" + reason;
    Box(text, kMbIconError);
}

void SaveFailedBox(const std::string& path, const std::string& reason) {
    ErrorBox("Unable to save file '%s'.", path, reason);
}

bool Fullscreen() { return shell.states.fullscreen != 0; }
bool NothingSelected() { return store.nof_selected < 1; }
bool ShiftHeld() { return (QueryModifiers() & kModShift) != 0; }

// How many copies the box names, the newest: more would not fit on the screen.
constexpr size_t kCopiesNamed = 5;

// A save of the file that was stopped part way (killed, a power loss) left the scene's old text in
// a copy: the user hears where, whatever the file now holds.
void TellSavedCopies(const std::string& path) {
    const std::vector<std::string> copies = SavedCopiesOf(path.c_str());
    if (copies.empty()) return;
    std::string text = "A save of '" + path + "' did not finish. The scene as it was before is kept in:";
    const size_t older = copies.size() > kCopiesNamed ? copies.size() - kCopiesNamed : 0;
    for (size_t i = older; i < copies.size(); ++i) text += "\r\n" + copies[i];
    if (older) text += "\r\nand " + std::to_string(older) + (older == 1 ? " older copy." : " older copies.");
    if (!Fullscreen()) Box(text, kMbIconWarning);
    else std::fprintf(stderr, "revaruz: %s\n", text.c_str());
}

// The history and the file name of a scene that takes the place of the open one.
void ForgetSceneFile() {
    ClearUndo();
    shell.scenepath.clear();
}

void ResumeUnlessServicing(int32_t was, int32_t restart) {
    if (!phys.servicing.load()) ResumePhysics(was, restart);
}

// The scene as it stands, kept while a file or the clipboard takes its place: a failed read must
// not leave the user with an empty scene and no history. Null for an empty scene (nothing to
// keep) or when no copy could be made; the scene must then not be replaced (Held is false).
struct KeptScene {
    uint8_t* bin = nullptr;
    int32_t size = 0;
    KeptScene() {
        if (store.nof_items > 0) bin = MakeModelBin(&size);
    }
    ~KeptScene() { FreeAligned(bin); }
    KeptScene(const KeptScene&) = delete;
    KeptScene& operator=(const KeptScene&) = delete;
    bool Held() const { return bin || store.nof_items == 0; }
    void PutBack() {
        if (!bin) return;
        ResetScene();
        ParseOwnModelBin(bin, size);
    }
};

// The model text of the selection in the clipboard's form; null (after a beep) when none.
char* SelectionText() {
    int32_t length = 0;
    char* text = MakeModelSel(&length);
    if (!text) Refuse();
    return text;
}

// Re-reads the window's frame and size after a scene that may have changed them.
void Relayout() {
    MoveUiWindow(app.viewwindow, 0, 0, app.viewwidth, app.viewheight);
    UiRect c = ClientRectOf(app.mainwindow);
    PostUiMessage(app.mainwindow, kMsgSize, kSizeRestored, PointLParam(c.Width(), c.Height()));
}

void AutostartRule() {
    if (shell.states.autostart && (!app.shiftopen || !ShiftHeld()) && !phys.servicing.load()) ResumePhysics(1, 1);
}

// [SECTION] File menu

bool ChooseSceneName(std::string* name) {
    name->clear();
    return ChooseSaveFile("Save", "raz", kSaveSceneFilter, name) && !name->empty();
}

void SaveSceneAs(const std::string& name) {
    SetBusyCursor(1);
    std::string reason;
    int32_t ok = SaveModelFile(name.c_str(), 0, &reason);
    SetBusyCursor(0);
    if (ok) {
        shell.scenepath = name;
        MarkUndoSaved();
    } else if (!Fullscreen()) {
        SaveFailedBox(name, reason);
    } else {
        Refuse();  // no box in fullscreen, but not silence either: the title keeps its mark
    }
}

void SaveCommand() {
    std::string name;
    if (NamesFile(shell.scenepath)) {
        name = shell.scenepath;
    } else {
        if (Fullscreen()) return;
        ChooseSceneName(&name);
    }
    if (!name.empty()) SaveSceneAs(name);
}

void SaveAsCommand() {
    if (Fullscreen()) return;
    std::string name;
    if (NamesFile(shell.scenepath)) name = shell.scenepath;
    if (ChooseSaveFile("Save", "raz", kSaveSceneFilter, &name) && !name.empty()) SaveSceneAs(name);
}

void OpenCommand() {
    if (Fullscreen() || !SavePrompt()) return;
    std::string name;
    if (!ChooseOpenFile("Open", "raz", kOpenFilter, &name)) return;
    if (ShiftHeld()) app.shiftopen = 1;
    OpenSceneFile(name, 0);
}

void CloseCommand() {
    if (!SavePrompt()) return;
    SetBusyCursor(1);
    PausePhysics(1);
    ForgetSceneFile();
    SetSceneTitle();
    ResetScene();
    SetBusyCursor(0);
}

void SaveSelectionCommand() {
    if (Fullscreen()) return;
    if (NothingSelected()) return Refuse();
    std::string name, reason;
    if (!ChooseSaveFile("Save selection", "duz", kSaveModelFilter, &name) || name.empty()) return;
    if (!SaveModelFile(name.c_str(), 1, &reason)) SaveFailedBox(name, reason);
}

void InsertCommand(bool merge) {
    if (Fullscreen()) return;
    const char* title = merge ? "Insert/merge" : "Insert";
    std::string name;
    if (!ChooseOpenFile(title, "duz", kInsertFilter, &name)) return;
    HeldUndo step;
    float x = 0, y = 0;
    PlacementPoint(&x, &y);
    SetBusyCursor(1);
    bool ok = LoadModel(name.c_str(), 1, x, y, merge ? 1 : 0, 0) != 0;
    bool changed = ok;
    BitmapImport picture;
    if (!ok && !merge) {
        ok = InsertBitmap(name.c_str(), x, y, &picture) != 0;
        changed = picture.added;
    }
    SetBusyCursor(0);
    // A merge keeps its step even when refused, as one that changed nothing; a picture that
    // added nothing leaves none.
    if (merge) step.Keep(ok);
    else if (changed) step.Keep();
    if (!ok) ErrorBox(merge ? "Unable to insert/merge file '%s'." : "Unable to insert file '%s'.", name);
    else if (!picture.refusal.empty()) Box(picture.refusal, kMbIconError);
}

// [SECTION] Recording

struct RecordingSettings {
    int32_t framerate = 0, speed = 0;  // as they were when a recording changed them
};

RecordingSettings recsaved;

// The speed and frame rate a recording chose go back to the user's, unless the user chose others
// meanwhile (each such command clears the mark).
void RestoreRecordingSettings() {
    if (!options.recsettingssaved) return;
    if (const SpeedRow* row = SpeedOf(recsaved.speed)) SpeedCommand(*row, false);
    if (const FrameRateRow* row = FrameRateOf(recsaved.framerate)) RunCommand(row->command, 0);
    options.recsettingssaved = 0;
}

void SetRecordIcon(int32_t icon) {
    if (app.statusbar) SetStatusIcon(app.statusbar, icon);
}

struct RecordingClose {
    bool pending = false;  // a close waits for the conversion to end
};

RecordingClose recclose;

// Why a recording or its conversion stopped: the file and the system's reason, in a box (out of
// fullscreen, where it would not be seen).
void RecordingBox(const std::string& text, int error) {
    if (Fullscreen() && IsUiWindow(app.mainwindow)) SendUiMessage(app.mainwindow, UM_SET_FULLSCREEN, 0, 0);
    Box(text + "\r\n" + SystemErrorText(error), kMbIconError);
}

void StartRecording() {
    if (!IsLockstep()) {
        // Frames at 30 a second, five physics frames each: the recording plays back at speed.
        recsaved.framerate = loop.framerate;
        recsaved.speed = shell.states.speed;
        RunCommand(ID_M_WINDOW_FPS30, 0);
        SpeedCommand(*SpeedOfCommand(ID_M_SIMUL_LOCKSTEP5X), false);
        options.recsettingssaved = 1;
    } else {
        options.recsettingssaved = 0;
    }
    std::string name = std::string("Zori_") + TimeStampText();
    std::error_code error;
    if (!std::filesystem::create_directory(name, error)) {
        // No recording: the user's settings come back at once rather than being lost to the next.
        RestoreRecordingSettings();
        if (error) RecordingBox("Unable to create the recording folder '" + name + "'.", error.value());
        else Refuse();
        return;
    }
    record.recordfailure = RecordFailure{};
    record.recordingname = name + "/frame";
    record.recbmp.store(record.rectobmp.load());
    record.recframe.store(1);
    SetRecordIcon(app.icon_recording);
}

void StopRecording(int32_t frame) {
    record.recframe.store(-frame);
    if (record.recbmp.load()) {
        SetRecordIcon(app.icon_off);
        record.recframe.store(0);
        UpdateView(1, -1);
    } else {
        SetRecordIcon(app.icon_converting);
        if (!StartConversion()) {
            ShowErrorBox("main/ID_M_FILE_RECORD", "Unable to start ConvertLzos thread (errno=" + std::to_string(errno) + ")");
            // The frame files stay; the recorder goes back to idle instead of converting for ever.
            record.recframe.store(0);
            SetRecordIcon(app.icon_off);
        }
    }
    RestoreRecordingSettings();
    // Told after the frame that failed has left the drawing, which stopped the recording from
    // inside a frame.
    if (!record.recordfailure.file.empty()) PostUiMessage(app.mainwindow, UM_RECORDSTOPPED, 0, 0);
}

void RecordSwitch() {
    int32_t frame = record.recframe.load();
    if (frame < 0) record.recframe.store(frame - 1);  // tells the conversion to stop
    else if (frame == 0) StartRecording();
    else StopRecording(frame);
    SetMenuCheck(ID_M_FILE, ID_M_FILE_RECORD, record.recframe.load() > 0);
}

// [SECTION] Edit menu: history and clipboard

void CopyCommand() {
    if (NothingSelected()) return Refuse();
    CopySelectionToClipboard("main/ID_M_EDIT_COPY");
}

void CutCommand() {
    if (NothingSelected()) return Refuse();
    if (CopySelectionToClipboard("main/ID_M_EDIT_CUT")) DeleteCommand();
}

// A clipboard text or picture larger than memory holds; `bytes` 0 when not known.
void ClipboardMemoryBox(const char* context, size_t bytes) {
    std::string text = std::string(context) + ":\r\n\r\nUnable to allocate clipboard memory";
    if (bytes > 0) text += " (" + std::to_string(bytes) + " bytes)";
    ShowErrorBox(text);
}

// The clipboard's text for a paste, or null: none there, or, after the box that says so, one that
// memory could not hold (`refused` then set, and the paste ends).
char* PastedText(const char* context, bool* refused) {
    bool nomemory = false;
    char* text = CopyClipboardText(nullptr, &nomemory);
    *refused = !text && nomemory;
    if (*refused) ClipboardMemoryBox(context, 0);
    return text;
}

// A scene text replaces the scene; the scene and its history stay when the text cannot be read.
void PasteScene(char* text) {
    if (!SavePrompt()) return;
    SetBusyCursor(1);
    const int32_t was = PausePhysics(1);
    KeptScene kept;
    // Without a copy of the scene (memory short: the box said so) it stays, unreplaced.
    bool ok = kept.Held();
    if (ok) {
        ResetScene();
        ok = ParseModel(text, 0, 0, 0, 0) != 0;
        if (!ok) ok = ParseModelLegacy(text, 0, 0, 0) != 0;
    }
    if (ok) {
        ForgetSceneFile();
        shell.scenepath = kClipboardScene;
    } else {
        // The scene the user had comes back as it was, running or not.
        kept.PutBack();
        ResumeUnlessServicing(was, 1);
        if (!Fullscreen()) Box("Unable to parse clipboard data.", kMbIconError);
    }
    SetSceneTitle();
    SetBusyCursor(0);
}

// The readers refuse a text before they change anything: a refused paste leaves no undo step.
void PasteModel(char* text) {
    HeldUndo step;
    float x = 0, y = 0;
    PlacementPoint(&x, &y);
    if (ParseModel(text, 1, x, y, 0) || ParseModelLegacy(text, 1, x, y)) step.Keep();
    else Refuse();
}

// Returns whether the clipboard held a picture (one that memory could not hold after its box).
bool PastePicture(const char* context, float x, float y, bool undo) {
    int32_t width = 0, height = 0;
    bool nomemory = false;
    uint8_t* pixels = GetClipboardBitmap(&width, &height, &nomemory);
    if (!pixels && nomemory) ClipboardMemoryBox(context, 0);
    if (!pixels) return nomemory;
    SetBusyCursor(1);
    std::optional<HeldUndo> step;
    if (undo) step.emplace();
    int32_t was = PausePhysics(0);
    std::string refusal;
    if (BitmapToModel(width, height, pixels, x, y, &refusal) && step) step->Keep();
    ResumeUnlessServicing(was, 0);
    SetBusyCursor(0);
    FreeAligned(pixels);
    if (!refusal.empty() && !Fullscreen()) Box(refusal, kMbIconError);
    return true;
}

void PasteCommand() {
    bool refused = false;
    char* text = PastedText("main/ID_M_EDIT_PASTE", &refused);
    if (refused) return;
    int32_t kind = text ? ModelTextKind(text) : 0;
    if (kind == 1) {
        int32_t answer = kIdYes;
        if (!Fullscreen()) {
            answer = Box("Load clipboard data as a new scene?\r\n\r\nClick 'Yes' to replace the current scene.\r\n"
                         "Click 'No' to import as a model at the current cursor position.",
                         kMbYesNoCancel);
        } else if (store.nof_items > 0 && SceneModified()) {
            // Fullscreen shows no prompt, and replacing would lose the changes for good.
            answer = kIdCancel;
            Refuse();
        }
        if (answer == kIdYes) PasteScene(text);
        else if (answer == kIdNo) PasteModel(text);
    } else if (kind == 2) {
        PasteModel(text);
    } else {
        float x = 0, y = 0;
        PlacementPoint(&x, &y);
        if (!PastePicture("main/ID_M_EDIT_PASTE", x, y, true)) Refuse();
    }
    FreeClipboardText(text);
}

void DuplicateCommand() {
    if (NothingSelected()) return Refuse();
    char* text = SelectionText();
    if (!text) return;
    HeldUndo step;
    float x = 0, y = 0;
    PlacementPoint(&x, &y);
    if (ParseModel(text, 1, x, y, 0)) step.Keep();
    else Refuse();
    FreeModelText(text);
}

void PasteMergeCommand() {
    bool refused = false;
    char* text = PastedText("main/ID_M_EDIT_PASTEMERGE", &refused);
    if (refused) return;
    int32_t kind = text ? ModelTextKind(text) : 0;
    if (kind == 1 || kind == 2) {
        // The step stays when the merge is refused, as one that changed nothing: the refused
        // merge leaves no modified mark.
        HeldUndo step;
        const bool ok = MergeModel(text) != 0;
        step.Keep(ok);
        if (!ok) Refuse();
    } else {
        Refuse();
    }
    FreeClipboardText(text);
}

void ClearSceneCommand() {
    SetBusyCursor(1);
    PushUndo();
    ResetScene();  // pauses and resumes the physics itself
    shell.states.autostart = 0;
    SetBusyCursor(0);
}

// [SECTION] Edit menu: the selection

// Every selected vert keeps its place with no speed. The physics goes on: each coordinate is one
// whole store that its thread reads either before or after.
void FreezeCommand() {
    const SelectionList& verts = editor.sel[KIND_VERT];
    if (verts.count < 1) return;
    PushUndo();
    for (int32_t i = 0; i < verts.count; ++i) {
        PointVertex& v = store.verts.rec[verts.items[i]];
        StoreShared(v.tu, LoadShared(v.x));
        StoreShared(v.tv, LoadShared(v.y));
    }
}

// [SECTION] Select menu

// The kinds of the deselect commands 332 .. 343, in id order.
constexpr Kind kDeselectKinds[12] = {KIND_VERT,  KIND_ROD,   KIND_STICK,  KIND_ANCHOR, KIND_PIN,    KIND_SPRING,
                                     KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_HEAT,   KIND_CHARGE, KIND_LOGIC};

void DeselectKind(int32_t id) {
    editor.sel[kDeselectKinds[id - ID_M_SELECT_DESELVERTS]].count = 0;
    UpdateSelectionSummary();
}

void ToggleSelectCommand() {
    int32_t tool = shell.states.curmode;
    RunCommand(tool == 110 || tool == 111 ? parent.lasttool : parent.lastseltool, 0);
}

// [SECTION] Help menu

void AboutCommand() { Box(VersionText() + "\r\n" + MakeSystemReport(), kMbOk); }

void LogicErrorCommand() {
    char text[kLogicErrorTextSize + 64];
    std::snprintf(text, sizeof text, "%s\r\n\r\n%s", "Last Zori Logics error message:", machine.errortext);
    Box(text, kMbOk);
}

}  // namespace

bool NamesFile(const std::string& path) { return !path.empty() && path[0] != '<'; }

void SetSceneTitle() {
    undo.title = SceneTitleText();
    SetMainWindowTitle(undo.title);
}

bool SavePrompt(bool infullscreen) {
    if ((Fullscreen() && !infullscreen) || store.nof_items < 1 || !SceneModified()) return true;
    int32_t answer = Box("The current scene is modified. Save changes?", kMbYesNoCancel);
    if (answer == kIdNo) return true;
    if (answer != kIdYes) return false;
    std::string name, reason;
    if (NamesFile(shell.scenepath)) name = shell.scenepath;
    else if (!ChooseSceneName(&name)) return false;
    SetBusyCursor(1);
    int32_t ok = SaveModelFile(name.c_str(), 0, &reason);
    SetBusyCursor(0);
    if (!ok) {
        SaveFailedBox(name, reason);
        return false;
    }
    shell.scenepath = name;
    return true;
}

void PlacementPoint(float* x, float* y) {
    CursorWorldPoint(x, y);
    if (SnapOn(QueryModifiers())) {
        *x = SnapToTen(*x);
        *y = SnapToTen(*y);
    }
}

int32_t OpenSceneFile(const std::string& path, int32_t startup) {
    if (!startup) SetBusyCursor(1);
    const int32_t was = PausePhysics(1);
    bool ok = false;
    {
        // The history and the file name go only once the file was read.
        KeptScene kept;
        int32_t autostart = shell.states.autostart;
        if (kept.Held()) {
            ResetScene();
            shell.states.autostart = 0;
            ok = LoadModel(path.c_str(), 0, 0, 0, 0, 1) != 0;
        }
        if (ok) {
            ForgetSceneFile();
            shell.scenepath = path;
        } else {
            // The scene the user had comes back as it was, running or not.
            kept.PutBack();
            shell.states.autostart = autostart;
            ResumeUnlessServicing(was, 1);
        }
    }
    if (!ok) {
        if (startup) ShowSplash(false);
        if (!Fullscreen()) ErrorBox("Unable to open file '%s'.", path);
    }
    SetSceneTitle();
    if (ok) AutostartRule();
    if (startup) {
        StartUpEnded();
        ShowSplash(false);
        ShowUiWindow(app.mainwindow, StartShowCommand());
    }
    Relayout();
    if (!startup) SetBusyCursor(0);
    TellSavedCopies(path);
    return ok ? 1 : 0;
}

intptr_t CopySelectionToClipboard(const char* context) {
    char* text = SelectionText();
    if (!text) return 0;
    // On the clipboard at once, so that a text larger than memory holds is refused here, with
    // the clipboard as it was.
    const bool copied = PutClipboardTextNow(text);
    if (!copied) ClipboardMemoryBox(context, std::strlen(text) + 1);
    FreeModelText(text);
    return copied ? 1 : 0;
}

intptr_t PasteClipboardAt(float x, float y) {
    bool refused = false;
    char* text = PastedText("main/UM_PASTE", &refused);
    if (refused) return 0;
    int32_t kind = text ? ModelTextKind(text) : 0;
    intptr_t result = 0;
    if (kind) result = ParseModel(text, 1, x, y, 0);
    else result = PastePicture("main/UM_PASTE", x, y, false) ? 1 : 0;
    FreeClipboardText(text);
    return result;
}

void FrameConversionEnded() {
    SetRecordIcon(app.icon_off);
    UpdateView(1, -1);
    RecordFailure failed = std::exchange(record.convertfailure, RecordFailure{});
    if (!failed.file.empty()) {
        std::string text = "The conversion of the recording stopped: unable to write '" + failed.file + "'.";
        if (failed.removed > 0) text += " " + std::to_string(failed.removed) + " frames not converted were removed.";
        // A close that waits for the conversion is not held up by a box nobody may answer.
        if (recclose.pending) std::fprintf(stderr, "revaruz: %s %s\n", text.c_str(), SystemErrorText(failed.error).c_str());
        else RecordingBox(text, failed.error);
    }
    if (recclose.pending) PostUiMessage(app.mainwindow, kMsgClose, 0, 0);
}

void RecordingStopped() {
    RecordFailure failed = std::exchange(record.recordfailure, RecordFailure{});
    if (!failed.file.empty()) RecordingBox("Recording stopped: unable to write '" + failed.file + "'.", failed.error);
}

bool CloseWaitsForRecording() {
    if (recclose.pending) {
        recclose.pending = false;  // asked again, or the conversion ended: the close goes on
        return false;
    }
    if (record.recframe.load() > 0) RecordSwitch();
    recclose.pending = record.recframe.load() < 0;
    return recclose.pending;
}

bool FileCommand(int32_t id, intptr_t lparam, intptr_t* result) {
    (void)lparam;
    *result = 0;
    switch (id) {
        case ID_M_FILE_OPEN: OpenCommand(); return true;
        case ID_M_FILE_SAVE: SaveCommand(); return true;
        case ID_M_FILE_SAVEAS: SaveAsCommand(); return true;
        case ID_M_FILE_CLOSE: CloseCommand(); return true;
        case ID_M_FILE_SAVESEL: SaveSelectionCommand(); return true;
        case ID_M_FILE_INSERT: InsertCommand(false); return true;
        case ID_M_FILE_INSERTMERGE: InsertCommand(true); return true;
        case ID_M_FILE_EXIT: PostUiMessage(app.mainwindow, kMsgClose, 0, 0); return true;
        case ID_M_FILE_RECORD: RecordSwitch(); return true;
        case ID_M_FILE_PRINT:
            if (!Fullscreen()) PrintScene(0);
            return true;
        case ID_M_EDIT_UNDO:
            if (undo.undopos < 0 || !Undo()) Refuse();
            return true;
        case ID_M_EDIT_REDO:
            if (undo.undopos + 2 >= undo.undocount || !Redo()) Refuse();
            return true;
        case ID_M_EDIT_CUT: CutCommand(); return true;
        case ID_M_EDIT_COPY: CopyCommand(); return true;
        case ID_M_EDIT_PASTE: PasteCommand(); return true;
        case ID_M_EDIT_DELETE: DeleteCommand(); return true;
        case ID_M_EDIT_DUPLICATE: DuplicateCommand(); return true;
        case ID_M_EDIT_CLEAR: ClearSceneCommand(); return true;
        case ID_M_EDIT_PASTEMERGE: PasteMergeCommand(); return true;
        case ID_M_EDIT_REGRESET:
            PushUndo();
            SendMainMessage(UM_RESET_REG, 0, 0);
            return true;
        case ID_M_EDIT_FREEZE: FreezeCommand(); return true;
        case ID_M_EDIT_JOIN: JoinCommand(); return true;
        case ID_M_EDIT_FLIPH: FlipCommand(0); return true;
        case ID_M_EDIT_FLIPV: FlipCommand(1); return true;
        case ID_M_EDIT_RASTERIZE: RasterizeCommand(); return true;
        case ID_M_EDIT_RELAX: RelaxCommand(); return true;
        case ID_M_EDIT_GROUP: GroupCommand(); return true;
        case ID_M_EDIT_UNGROUP: UngroupCommand(); return true;
        case ID_M_EDIT_RODSTOSPRINGS: RodsToSpringsCommand(); return true;
        case ID_M_EDIT_RODSTOSTICKS: RodsToSticksCommand(); return true;
        case ID_M_EDIT_SPRINGSTORODS: SpringsToRodsCommand(); return true;
        case ID_M_EDIT_STICKSTORODS: SticksToRodsCommand(); return true;
        case ID_M_EDIT_ANCHORVERTS: AnchorVertsCommand(); return true;
        case ID_M_EDIT_CHARGEVERTS: ChargeVertsCommand(); return true;
        case ID_M_EDIT_HEATVERTS: HeatVertsCommand(); return true;
        case ID_M_EDIT_OBJECTIFY: ObjectifyCommand(); return true;
        case ID_M_SELECT_ALL: SelectAllCommand(); return true;
        case ID_M_SELECT_NONE: SelectNoneCommand(); return true;
        case ID_M_SELECT_INVERT: InvertSelectionCommand(); return true;
        case ID_M_SELECT_EXTEND: ExtendSelectionMenuCommand(); return true;
        case ID_M_SELECT_TOGGLE: ToggleSelectCommand(); return true;
        case ID_M_HELP_ABOUT: AboutCommand(); return true;
        case ID_M_HELP_LOGICERROR: LogicErrorCommand(); return true;
        default:
            if (id >= ID_M_SELECT_DESELVERTS && id <= ID_M_SELECT_DESELLOGICS) {
                DeselectKind(id);
                return true;
            }
            return false;
    }
}
