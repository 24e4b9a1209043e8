// The real program on a scene of database logics, with its embedded server on a database folder
// of the test's own; it writes its database log in its current folder, the same one.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/program.h"
#include "engine/create.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/store.h"
#include "save/write.h"
#include "support.h"

namespace e2e {

inline std::string FileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A vert of the store whose text is `text`.
inline int32_t TextVert(int32_t obj, float x, const std::string& text) {
    const int32_t v = NewVert(obj, x, 0, nullptr);
    std::memset(store.verts.ctfn[v].bytes, 0, kVertTextBytes);
    std::memcpy(store.verts.ctfn[v].bytes, text.data(), std::min<size_t>(text.size(), kVertTextBytes));
    return v;
}

// A logic of the pre-pass (edge 1, no trigger) unless it is a DBQRY or a REG.
inline int32_t DatabaseLogic(int32_t type, int32_t l1, int32_t l2 = -1, int32_t l3 = -1, float value = 0,
                             bool enabled = true) {
    const int32_t i = NewLogic(0, 60, nullptr);
    LogicColumns& c = store.logics;
    c.type[i] = static_cast<uint8_t>(type);
    c.l1[i] = l1, c.l2[i] = l2, c.l3[i] = l3, c.l4[i] = -1;
    c.edge[i] = type == OP_DBQRY || type == OP_REG ? 0 : 1;
    c.enabled[i] = enabled ? 1 : 0;
    c.rec[i].tu = value;
    return i;
}

class DatabaseProgramTest : public StoreTest {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
        if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        StoreTest::SetUp();
        work_ = NewTempFolder("db");
        ASSERT_FALSE(work_.empty());
        std::filesystem::create_directories(work_ / "run");
    }
    void TearDown() override {
        EndProgram(program_, SIGKILL, 5000);
        if (!work_.empty()) std::filesystem::remove_all(work_);
    }
    // The server's folder layout under `base` (the database folder); its messages file need not
    // be a real one.
    static void MakeServerFolder(const std::filesystem::path& base) {
        std::filesystem::create_directories(base / "mysql" / "data" / "mysql");
        std::filesystem::create_directories(base / "mysql" / "share" / "english");
        std::ofstream(base / "mysql" / "share" / "english" / "errmsg.sys").put('\0');
    }

    // Saves the store's scene and starts the program on it in the test's folder, with its
    // databases in `databases` (the test's folder when empty).
    void StartOn(const std::string& name, std::filesystem::path databases = {}) {
        if (databases.empty()) databases = work_;
        const std::string scene = (work_ / (name + ".raz")).string();
        ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
        program_ = Start({scene}, {"XDG_RUNTIME_DIR=" + (work_ / "run").string(), "REVARUZ_DATABASE_FOLDER=" + databases.string()},
                         work_.string());
        window_ = WaitForProgram(program_, name + " - Rev Aruz", kStartMs);
        ASSERT_NE(window_, 0u) << ErrorOutput(program_);
    }
    std::string Log() const { return FileText(work_ / "vazu.log"); }
    // The log without the lines of the queries that run in every frame.
    std::string Events() const {
        std::istringstream in(Log());
        std::string line, out;
        while (std::getline(in, line))
            if (line.find("DBQRZ/Store(") == std::string::npos) out += line + "\n";
        return out;
    }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

    std::filesystem::path work_;
    Child program_;
    uint32_t window_ = 0;
};

}  // namespace e2e
