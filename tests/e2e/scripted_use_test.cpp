// A short scripted use of the real program, the whole of it at once: a 20,000-vert pile runs
// while socket clients read and move verts, change the speed and switch options on and off, the
// view is edited (Vertex clicks, a Select click and drag, Delete), undone, recorded with F11,
// saved and closed.
//
// Every build runs it; the thread sanitizer's build of the program (scripts/test.sh) reports any
// data race between the GUI thread, the socket's thread, the physics thread and its workers on
// the error output, and the test fails on any report there.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/scenes.h"
#include "e2e/view_program.h"
#include "model/app.h"
#include "model/messages.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

using namespace e2e;

constexpr int32_t kVerts = 20000;
constexpr float kZoom = 0.5f;

// A socket client, as a user's script would be one: `revaruz-msg` once per request.
struct ClientRequest {
    uint32_t message;
    int64_t wparam, lparam;
};

class ScriptedUseTest : public ViewProgramTest {
protected:
    // Saved, so that the close asks nothing, and closed: it ends with 0 and the sanitizer said
    // nothing on its error output.
    void SaveCloseAndSeeNoRace() {
        Keys(window_, "ctrl+s");
        ASSERT_EQ(WaitForTitle(window_, "pile - Rev Aruz", 60000), true) << "the save did not end";
        const int code = CloseAndWaitExit(program_, window_);
        const std::string errors = ErrorOutput(program_);
        program_ = Child{};
        EXPECT_EQ(code, 0) << errors;
        EXPECT_EQ(errors.find("ThreadSanitizer"), std::string::npos) << errors;
    }
    // Starts the program on a running pile of `verts` verts, made as `prepare` leaves it.
    void StartPile(int32_t verts, const std::function<void()>& prepare = {}) {
        ASSERT_TRUE(BuildScene("pile", verts));
        if (prepare) prepare();
        shell.states.autostart = 1;
        shell.states.zoom = kZoom;
        shell.states.y = 300;
        const std::string scene = folder_ + "/pile.raz";
        ASSERT_EQ(SaveModelFile(scene.c_str(), 0), 1);
        ResetScene();
        const std::string run = folder_ + "/run";
        std::filesystem::create_directories(run);
        trace_ = folder_ + "/pile.texts";
        socket_ = run + "/revaruz/RevAruzParent.sock";
        // In the test's folder, where F11 makes its recording folder.
        program_ = Start({scene}, {"XDG_RUNTIME_DIR=" + run, "REVARUZ_TEXT_TRACE=" + trace_}, folder_);
        window_ = WaitForProgram(program_, "pile - Rev Aruz", kStartMs);
        ASSERT_NE(window_, 0u) << "no window: " << ErrorOutput(program_);
        ASSERT_TRUE(WaitViewSettled()) << "the view kept moving or changing its size";
        ASSERT_EQ(Ask(UM_GET_PHYSICS, 0, 0), 1) << "the pile does not run";
        ASSERT_EQ(Ask(UM_RESET_REG, 0, 0), 0);
    }

    int64_t Ask(uint32_t message, int64_t wparam, int64_t lparam) {
        int status = 0;
        const std::string out = MessageClient(socket_, "--timeout 60000 " + std::to_string(message) + " " +
                                                           std::to_string(wparam) + " " + std::to_string(lparam),
                                              &status);
        return status == 0 && !out.empty() ? std::strtoll(out.c_str(), nullptr, 10) : INT64_MIN;
    }
    int32_t ViewX(float wx) const { return left_ + width_ / 2 + static_cast<int32_t>(std::lround(wx * kZoom)); }
    int32_t ViewY(float wy) const {
        return top_ + height_ / 2 - static_cast<int32_t>(std::lround((wy - shell.states.y) * kZoom));
    }
    void ClickAt(float wx, float wy) {
        ASSERT_NO_FATAL_FAILURE(Focus());
        MoveTo(ViewX(wx), ViewY(wy));
        Xdo("click 1");
    }
    // Waits until the events sent before are handled: the pointer back at the view's middle
    // shows the view's centre in the status bar. The view is looked up again first, since the
    // recording and the window's size rules may have moved it; a sanitized program on a loaded
    // machine can take minutes.
    void WaitHandled() {
        ASSERT_TRUE(FindView()) << "the view is gone";
        MoveTo(left_ + width_ / 2, top_ + height_ / 2);
        ASSERT_EQ(WaitShown("status1", "0,300", 180000), "0,300") << "waited for the pointer at the view's middle";
    }
};

TEST_F(ScriptedUseTest, APileWithSocketClientsEditingUndoAndARecordingShowsNoRace) {
    ASSERT_NO_FATAL_FAILURE(StartPile(kVerts));
    // Four clients for as long as the editing lasts: reads of positions and velocities, moves,
    // changes of speed (each a pause and a new step scale for the physics thread), and the
    // options the frame reads, each set as its option box or menu item sets it: rigid precision
    // (with its extra passes), sleep colours, auto sleep, link lines, friction.
    std::atomic<bool> editing{true};
    std::atomic<int32_t> answered{0};
    const std::vector<std::vector<ClientRequest>> scripts = {
        {{UM_GET_VERT_X, 17, 0}, {UM_GET_VERT_VY, 4000, 0}, {UM_GET_VERT_Y, 12345, 0}, {UM_GET_SPEED, 0, 0}},
        {{UM_SET_VERT_VX, 300, 5000}, {UM_SET_VERT_Y, 301, 400000}, {UM_GET_VERT_VX, 300, 0}, {UM_GET_PHYSICS, 0, 0}},
        {{UM_SET_HIGHSPEED, 1, 0}, {UM_GET_VERT_X, 9000, 0}, {UM_SET_LOWSPEED, 1, 0}, {UM_SET_SLOWMOTION, 1, 0},
         {UM_SET_LOWSPEED, 1, 0}},
        // Rigid precision is on for one request only: its frames are long.
        {{kWmApp + 510, 1, 0}, {kWmApp + 510, 0, 0}, {kWmApp + 541, 1, 0}, {kWmApp + 540, 1, 0}, {kWmApp + 533, 1, 0},
         {kWmApp + 505, 0, 0}, {kWmApp + 541, 0, 0}, {kWmApp + 540, 0, 0}, {kWmApp + 533, 0, 0}, {kWmApp + 505, 1, 0}},
    };
    std::vector<std::thread> clients;
    for (const std::vector<ClientRequest>& script : scripts)
        clients.emplace_back([&, script] {
            for (size_t k = 0; editing.load() || k < 2 * script.size(); ++k) {
                const ClientRequest& r = script[k % script.size()];
                if (Ask(r.message, r.wparam, r.lparam) != INT64_MIN) answered.fetch_add(1);
            }
        });

    // A recording while the editing goes on.
    Keys(window_, "F11");
    ASSERT_TRUE(WaitFor([&] { return !RecordingIn(folder_).empty(); }, 60000)) << "no recording folder";
    const std::filesystem::path recording = RecordingIn(folder_);
    // The recording may give the window its own size: the view is found again where it stands.
    ASSERT_TRUE(WaitViewSettled()) << "the view kept moving or changing its size";

    const std::pair<float, float> clicks[] = {{-300, 900}, {250, 1100}, {0, 1300}};
    for (const auto& [x, y] : clicks) {
        EXPECT_EQ(Ask(UM_SET_CURMODE, ID_T_VERTEX, 0), ID_T_VERTEX);
        ClickAt(x, y);
        WaitHandled();
    }
    // A vert of the pile picked where it stands, dragged, and deleted.
    EXPECT_EQ(Ask(UM_SET_CURMODE, ID_T_SELECT, 0), ID_T_SELECT);
    const float px = static_cast<float>(Ask(UM_GET_VERT_X, 5000, 0)) / 1000;
    const float py = static_cast<float>(Ask(UM_GET_VERT_Y, 5000, 0)) / 1000;
    ClickAt(px, py);
    Xdo("mousedown 1");
    MoveTo(ViewX(px + 40), ViewY(py + 60));
    Xdo("mouseup 1");
    WaitHandled();
    Keys(window_, "Delete");
    WaitHandled();
    for (int32_t undo = 0; undo < 3; ++undo) {
        Keys(window_, "ctrl+z");
        WaitHandled();
    }
    ASSERT_TRUE(WaitFor([&] { return FilesEndingIn(recording, ".lzo").size() >= 3; }, 60000)) << "no frames recorded";
    Keys(window_, "F11");
    editing.store(false);
    for (std::thread& c : clients) c.join();
    EXPECT_GE(answered.load(), 20) << "the socket clients got few answers";
    ASSERT_TRUE(WaitFor([&] { return FilesEndingIn(recording, ".lzo").empty(); }, 120000))
        << "the frames were not converted";
    EXPECT_FALSE(FilesEndingIn(recording, ".jpg").empty());

    // Saved, so that the close asks nothing, and closed: the scene is reset under the physics.
    ASSERT_NO_FATAL_FAILURE(SaveCloseAndSeeNoRace());
}

// Verts showing a text, with the sleep colours and auto sleep on, in a pile that runs while a
// client switches the metaballs on and off: each switch makes every vert's sprite again on the GUI
// thread, while the physics colours the verts that fall asleep and wake.
TEST_F(ScriptedUseTest, SpritesMadeAgainWhileTheSleepColoursChangeShowNoRace) {
    ASSERT_NO_FATAL_FAILURE(StartPile(3000, [] {
        for (int32_t v = 0; v < store.nof_verts; ++v) {
            std::memset(store.verts.ctfn[v].bytes, 0, sizeof store.verts.ctfn[v].bytes);
            store.verts.ctfn[v].bytes[0] = 1;
            store.verts.ctfn[v].bytes[1] = 2;
        }
        shell.states.coloursleep = 1;
        shell.states.autosleep = 1;
    }));
    int32_t switched = 0;
    for (int32_t k = 0; k < 40; ++k) switched += Ask(UM_SET_METABALLICS, k % 2, 0) != INT64_MIN;
    EXPECT_EQ(switched, 40) << "the switches got no answer";
    ASSERT_NO_FATAL_FAILURE(SaveCloseAndSeeNoRace());
}

}  // namespace
