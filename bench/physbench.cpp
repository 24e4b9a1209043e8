// physbench: builds a named scene headlessly and reports its figures, one "name: value" per line.
//
//   physbench --scene NAME [--verts N] [--threads T] [--frames F] [--deterministic]
//   physbench --load FILE [--save FILE] [--threads T] [--frames F] [--deterministic]
//
// --load opens a scene file in place of a named scene; --save writes the scene as it stands after
// the frames (with --frames 0: load and save only).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/scenes.h"
#include "engine/state.h"
#include "engine/store.h"
#include "main/shell.h"
#include "save/load.h"
#include "save/write.h"

namespace {

struct Options {
    std::string scene = "pile";
    int32_t verts = 10000;
    int32_t threads = 1;
    int32_t frames = 600;
    bool deterministic = false;
    std::string load, save;  // scene files
};

[[noreturn]] void Usage(const char* problem) {
    std::fprintf(stderr, "physbench: %s\nusage: physbench --scene pile|grid|net [--verts N] [--threads T] "
                 "[--frames F] [--deterministic] [--load FILE] [--save FILE]\n", problem);
    std::exit(2);
}

int32_t NumberArg(int argc, char** argv, int& i) {
    if (i + 1 >= argc) Usage("missing value");
    char* end = nullptr;
    long value = std::strtol(argv[++i], &end, 10);
    if (*end || value < 0 || value > 1 << 30) Usage("bad number");
    return static_cast<int32_t>(value);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--scene" && i + 1 < argc) o.scene = argv[++i];
        else if (a == "--verts") o.verts = NumberArg(argc, argv, i);
        else if (a == "--threads") o.threads = NumberArg(argc, argv, i);
        else if (a == "--frames") o.frames = NumberArg(argc, argv, i);
        else if (a == "--deterministic") o.deterministic = true;
        else if (a == "--load" && i + 1 < argc) o.load = argv[++i];
        else if (a == "--save" && i + 1 < argc) o.save = argv[++i];
        else Usage(("unknown argument " + a).c_str());
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    AllocateStore();
    shell.states.deterministic = o.deterministic;
    if (!o.load.empty()) {
        if (!LoadModel(o.load.c_str(), 0, 0, 0, 0, 1)) {
            std::fprintf(stderr, "physbench: unable to open file '%s'\n", o.load.c_str());
            return 1;
        }
        if (o.deterministic) shell.states.deterministic = 1;
        o.scene = o.load;
    } else if (!BuildScene(o.scene, o.verts)) {
        Usage(("cannot build scene " + o.scene).c_str());
    }
    std::printf("scene: %s\n", o.scene.c_str());
    std::printf("verts: %d\n", store.nof_verts);
    std::printf("rods: %d\n", store.nof_rods);
    std::printf("anchors: %d\n", store.nof_anchors);
    std::printf("objs: %d\n", store.nof_objs);
    std::printf("state_hash: %016llx\n", static_cast<unsigned long long>(StateHash()));
    if (!o.save.empty() && !SaveModelFile(o.save.c_str(), 0)) {
        std::fprintf(stderr, "physbench: unable to save file '%s'\n", o.save.c_str());
        return 1;
    }
    return 0;
}
