/*
 * Runs the open and save dialogs, cuts titles and time stamps into shared static buffers, and
 * recolours an obj in the store. Both choosers go through one routine that builds a request, hands
 * it to the installed back end or the scripted answers, and repeats until the name has no
 * wildcard. Title and stamp results point into `filenames`, so a caller must copy one before
 * asking for the next of its kind.
 */
#include "save/files.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "model/store.h"

FileDialogs filedialogs;
FileNameBuffers filenames;

namespace {

// Each `+ 1` steps over a string's NUL, so the empty string that ends the list stops the loop. A
// null filter gives no pairs.
std::vector<std::pair<std::string, std::string>> FilterPairs(const char* filter) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (filter && *filter) {
        std::string label = filter;
        filter += label.size() + 1;
        std::string pattern = filter;
        filter += pattern.size() + 1;
        pairs.emplace_back(label, pattern);
    }
    return pairs;
}

// A name typed without an extension gets the default one.
std::string WithExtension(std::string path, const std::string& defext) {
    // The dot is sought only after the last slash, so a dotted folder does not count: "/a.b/scene"
    // with "raz" becomes "/a.b/scene.raz".
    size_t name = path.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    if (!defext.empty() && path.find('.', name) == std::string::npos) path += "." + defext;
    return path;
}

// Whether the file name (after the last slash) holds a pattern's wildcard.
bool HasWildcards(const std::string& path) {
    const size_t slash = path.rfind('/');
    return path.find_first_of("*?", slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

// Without a back end, `chosen` must arrive empty: when no answers are left it stays untouched,
// which reads as cancel and also ends the caller's retry loop.
bool ShowDialog(const FileDialogRequest& request, std::string* chosen) {
    if (filedialogs.show) return filedialogs.show(request, chosen);
    if (!filedialogs.answers.empty()) {
        *chosen = filedialogs.answers.front();
        filedialogs.answers.pop_front();
    }
    if (filedialogs.asked.size() >= 64) filedialogs.asked.erase(filedialogs.asked.begin());
    filedialogs.asked.push_back(request);
    return !chosen->empty();
}

int32_t Choose(bool save, const char* title, const char* defext, const char* filter, std::string* path) {
    if (!path) return 0;
    FileDialogRequest request;
    request.save = save;
    request.title = title ? title : "";
    request.defext = defext ? defext : "";
    request.filters = FilterPairs(filter);
    // Reads *path before it is cleared below; an empty save name falls back to the pattern.
    request.proposed = save && !path->empty() ? *path : "*." + request.defext;
    std::string chosen;
    bool ok = false;
    // The dialog accepts its proposed pattern as a name (a Return before the user looks): a name
    // with wildcards is never a file to write or read, so the dialog comes again.
    do {
        chosen.clear();
        ok = ShowDialog(request, &chosen);
    } while (ok && HasWildcards(chosen));
    path->clear();
    if (!ok || chosen.empty()) return 0;
    *path = WithExtension(chosen, request.defext);
    return 1;
}

}  // namespace

int32_t ChooseOpenFile(const char* title, const char* defext, const char* filter, std::string* path) {
    return Choose(false, title, defext, filter, path);
}

int32_t ChooseSaveFile(const char* title, const char* defext, const char* filter, std::string* path) {
    return Choose(true, title, defext, filter, path);
}

const char* FileTitle(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // Searching from `name` keeps dots in folders out of it; "a/model.v2.raz" gives "model.v2".
    // Longer titles are cut to 1023 bytes.
    const char* dot = std::strrchr(name, '.');
    size_t n = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (n >= sizeof filenames.title) n = sizeof filenames.title - 1;
    std::memcpy(filenames.title, name, n);
    filenames.title[n] = 0;
    return filenames.title;
}

const char* FormatTimeStamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                            int32_t millisecond) {
    // 2024, 3, 7, 9, 5, 2, 41 gives "240307_090502.041".
    std::snprintf(filenames.stamp, sizeof filenames.stamp, "%02d%02d%02d_%02d%02d%02d.%03d", year % 100, month, day,
                  hour, minute, second, millisecond);
    return filenames.stamp;
}

const char* TimeStampText() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    return FormatTimeStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec, static_cast<int32_t>(now.tv_nsec / 1000000));
}

void SetObjColour(int32_t obj, uint32_t colour) {
    if (obj < 0 || obj >= store.nof_objs) return;
    colour |= 0xFF000000u;
    ObjRecord& o = store.objs.rec[obj];
    o.colour = colour;
    if (o.nverts <= 0 || o.firstvert < 0) return;
    // An obj's verts stand together from `firstvert`, so one range covers them; the clamp keeps it
    // inside the verts in use.
    int32_t end = o.firstvert + o.nverts;
    if (end > store.nof_verts) end = store.nof_verts;
    for (int32_t v = o.firstvert; v < end; ++v) store.verts.rec[v].colour = colour;
}
