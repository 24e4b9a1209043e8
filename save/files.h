// Services of the file commands and the editor: the open and save dialogs with their filter
// lists, the file title of window titles, the time stamp of recording folders, and obj colours.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// Filter lists as the dialogs take them: (label, pattern) strings, each NUL-terminated, the list
// ended by an empty string.
constexpr char kSaveSceneFilter[] = "Rev Aruz scenes (*.raz)\0*.raz\0All (*.*)\0*.raz\0";
constexpr char kOpenFilter[] =
    "Rev Aruz scenes (*.raz)\0*.raz\0Rev Aruz models (*.duz)\0*.duz\0All (*.*)\0*.raz\0";
constexpr char kInsertFilter[] =
    "Rev Aruz models (*.duz)\0*.duz\0Rev Aruz scenes (*.raz)\0*.raz\0Bitmap (*.bmp)\0*.bmp\0All (*.*)\0*.duz\0";
constexpr char kSaveModelFilter[] = "Rev Aruz models (*.duz)\0*.duz\0All (*.*)\0*.duz\0";

// What a dialog is asked to show.
struct FileDialogRequest {
    bool save = false;         // a save dialog: asks before replacing a file; else the file must exist
    std::string title;
    std::string defext;        // appended when the chosen name has no extension
    std::vector<std::pair<std::string, std::string>> filters;  // the first one selected
    std::string proposed;      // the name field's starting text
};

// The dialog back end. Without one (`show` null) the dialogs take scripted answers: each takes
// the front of `answers`, an empty answer or none meaning cancel.
struct FileDialogs {
    bool (*show)(const FileDialogRequest& request, std::string* chosen) = nullptr;
    std::deque<std::string> answers;
    std::vector<FileDialogRequest> asked;  // the requests the scripted dialogs answered (the last 64)
};

extern FileDialogs filedialogs;

// 1 when a file was chosen, its whole path in *path, however long: the system refuses what it
// cannot open; 0 on cancel or error, *path then empty. The open dialog always proposes "*." and
// the extension; the save dialog proposes *path when there is one.
int32_t ChooseOpenFile(const char* title, const char* defext, const char* filter, std::string* path);
int32_t ChooseSaveFile(const char* title, const char* defext, const char* filter, std::string* path);

// One static 1024-byte buffer each; every call overwrites the result of the one before.
struct FileNameBuffers {
    char title[1024];
    char stamp[1024];
};

extern FileNameBuffers filenames;

// The file name without folder and extension: after the last '/' or '\', before the last '.'.
const char* FileTitle(const char* path);
// The local time as "yymmdd_hhmmss.mmm".
const char* TimeStampText();
// The same form from given parts (year in full).
const char* FormatTimeStamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                            int32_t millisecond);

// Gives the obj and each of its verts the colour, with its alpha byte forced to 255.
void SetObjColour(int32_t obj, uint32_t colour);
