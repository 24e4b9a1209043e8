// Typing into an edit box of a running scene, as a person types: the box and its key reader both
// run once every frame, as a form has them, and the box ends up holding exactly the keys typed,
// none lost and none twice. The box's text is read from the scene that Ctrl+S saves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "e2e/view_program.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "logics/textbox.h"
#include "model/opcodes.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/load.h"

namespace {

using namespace e2e;

// A logic of the given opcode that runs once every frame (edge 1, no trigger logic), enabled.
int32_t EveryFrameLogic(uint8_t type, int32_t l1, int32_t l2) {
    const int32_t l = NewLogic(0, -60, nullptr);
    store.logics.type[l] = type;
    store.logics.edge[l] = 1;
    store.logics.enabled[l] = 1;
    store.logics.l1[l] = l1;
    store.logics.l2[l] = l2;
    return l;
}

class EditBoxTypingTest : public ViewProgramTest {
protected:
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        // The scene runs as it opens, and single keys reach its logics only.
        shell.states.autostart = 1;
        shell.states.kbshorts1 = 0;
        shell.states.earth = 0;
        const int32_t obj = NewObj(nullptr);
        const int32_t vert = NewVert(obj, 0, 60, nullptr);
        // An empty edit box of twenty columns, without the focus yet.
        const char* header = "<tb:020 01n0e000 10 000000 FFFFFF 000 000 00>";
        ASSERT_EQ(std::strlen(header), static_cast<size_t>(kTextBoxHeaderLength));
        std::memset(store.verts.ctfn[vert].bytes, 0, kVertTextBytes);
        std::memcpy(store.verts.ctfn[vert].bytes, header, kTextBoxHeaderLength);
        const int32_t keys = EveryFrameLogic(OP_KPBR, -1, -1);
        const int32_t box = EveryFrameLogic(OP_EDBOX, vert, keys);
        store.logics.l2[keys] = box;  // the key reader gives the box the focus
        ASSERT_NO_FATAL_FAILURE(StartOn("form"));
        scene_ = folder_ + "/form.raz";
    }

    // Saves the scene with Ctrl+S and reads the box back from the file: its content and its caret
    // code. False when no saved file came.
    bool SavedBox(std::string* content, std::string* caret) {
        std::filesystem::remove(scene_);
        Xdo("key ctrl+s");
        if (!WaitFor([&] { return std::filesystem::exists(scene_); }, 10000)) return false;
        ResetScene();
        if (LoadModel(scene_.c_str(), 0, 0, 0, 0, 1) != 1 || store.nof_verts != 1) return false;
        const char* text = store.verts.ctfn[0].bytes;
        *content = std::string(text + kTextBoxHeaderLength);
        *caret = std::string(text + kTbCaret, 3);
        return true;
    }

    std::string scene_;
};

TEST_F(EditBoxTypingTest, TheBoxHoldsExactlyTheKeysTyped) {
    ASSERT_TRUE(WaitFor([&] { return Client("app+401") == "1\n"; }, 10000)) << "the scene did not start running";
    // Each text replaces the one before: the first character typed into the focused box starts a
    // new text, and Enter ends the edit, which the saved box shows as its caret code 1.
    for (const std::string typed : {"abcdefghij", "klmnopqrst", "xy", "qwerty uiop"}) {
        SCOPED_TRACE(typed);
        ASSERT_NO_FATAL_FAILURE(Focus());
        Xdo("type --delay 250 '" + typed + "'");
        Xdo("key Return");
        // Saved again and again until the edit shows ended, for twenty seconds at most.
        std::string content, caret;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline)
            ended = SavedBox(&content, &caret) && caret == "001";
        EXPECT_EQ(content, typed);
        ASSERT_TRUE(ended) << "the edit did not end: the box holds '" << content << "' with the caret code " << caret;
    }
}

}  // namespace
