// Undo and Delete while the scene runs, at each speed: rounds of a Vertex-tool click, a Select-tool
// click, Delete and Ctrl+Z through real X events into the running program on the 16,384-vert net.
// After every step the scene must hold what the undo history says: the vert count and the id
// registry after Ctrl+Z are those before the Delete, the verts the Delete took are back, and the
// frame counter `pf` on the status bar never goes back, but at an undo, which puts back the frame
// of the step it restores and no earlier one.
//
// The suite runs a few rounds a speed; bench/README.md tells how to run hundreds
// (REVARUZ_STRESS_ROUNDS, REVARUZ_STRESS_VERTS).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "e2e/view_program.h"
#include "model/app.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/msgsocket.h"

namespace {

using namespace e2e;

int32_t FromEnvironment(const char* name, int32_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// File ids far above every item's own: one to count the verts with (a set is refused for an index
// not below the count), one for the vert the Select click picked.
constexpr int64_t kCountId = 70000, kPickedId = 70001;
constexpr float kZoom = 0.25f;  // the whole net in the view

// What the side panel's headline says was picked: "Vert d, O o", "Obj o (n V)", or the counts of
// a selection of several kinds, "nV mR kA".
struct Picked {
    int32_t vert = -1;  // the one vert, or -1
    int32_t verts = 0;  // how many verts the selection holds (0: none that the headline names)
};
Picked ParseHeadline(const std::string& t) {
    Picked p;
    int32_t a = 0, b = 0;
    if (std::sscanf(t.c_str(), "Vert %d, O %d", &a, &b) == 2) p.vert = a, p.verts = 1;
    else if (std::sscanf(t.c_str(), "Obj %d (%d V)", &a, &b) == 2) p.verts = b;
    else if (char kind = 0; std::sscanf(t.c_str(), "%d%c", &a, &kind) == 2 && kind == 'V') p.verts = a;
    return p;
}

class UndoStressTest : public ViewProgramTest {
protected:
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        verts_ = FromEnvironment("REVARUZ_STRESS_VERTS", 16384);
        rounds_ = FromEnvironment("REVARUZ_STRESS_ROUNDS", 4);
        ASSERT_TRUE(BuildScene("net", verts_));
        shell.states.autostart = 1;
        shell.states.zoom = kZoom;
        ASSERT_NO_FATAL_FAILURE(StartOn("net"));
        std::string error;
        ASSERT_TRUE(conn_.Open(socket_, &error)) << error;
        ASSERT_EQ(Ask(UM_GET_PHYSICS), 1) << "the net does not run";
        // A scene file gives its items no file ids: every vert's becomes its index.
        ASSERT_EQ(Ask(UM_RESET_REG), 0);
        count_ = verts_;
        ASSERT_TRUE(CountIs(count_));
        // The ids sampled at every step: the net's corners and rows, the pile's.
        for (int64_t f = 0; f < verts_; f += 509) sample_.push_back(f);
        sample_.push_back(verts_ - 1);
        sample_.push_back(kCountId);
    }

    int64_t Ask(uint32_t message, int64_t wparam = 0, int64_t lparam = 0) {
        plat::MessageRequest r;
        r.message = message, r.wparam = wparam, r.lparam = lparam;
        int64_t result = 0;
        std::string error;
        EXPECT_TRUE(conn_.Send(r, &result, 20000, &error)) << error;
        return result;
    }
    // Whether the scene holds exactly n verts: an id can be set to index n - 1 but not to n.
    bool CountIs(int32_t n) {
        return (n == 0 || Ask(UM_SET_REG_VERT, kCountId, n - 1) == kCountId) && Ask(UM_SET_REG_VERT, kCountId, n) == INT_MIN;
    }
    bool WaitCount(int32_t n) { return WaitFor([&] { return CountIs(n); }, 30000); }
    std::vector<int64_t> Registry() {
        std::vector<int64_t> r;
        for (int64_t f : sample_) r.push_back(Ask(UM_GET_REG_VERT, f));
        return r;
    }

    int32_t ViewX(float wx) const { return left_ + width_ / 2 + static_cast<int32_t>(std::lround(wx * kZoom)); }
    int32_t ViewY(float wy) const { return top_ + height_ / 2 - static_cast<int32_t>(std::lround(wy * kZoom)); }
    bool InView(float wx, float wy) const {
        const int32_t margin = 4;
        return ViewX(wx) >= left_ + margin && ViewX(wx) < left_ + width_ - margin && ViewY(wy) >= top_ + margin &&
               ViewY(wy) < top_ + height_ - margin;
    }
    // Waits until the program has handled every event sent before: the pointer back at the
    // view's middle shows 0,0 in the status bar. The clicks never fall there.
    void WaitHandled() {
        MoveTo(left_ + width_ / 2, top_ + height_ / 2);
        ASSERT_EQ(WaitShown("status1", "0,0", 30000), "0,0") << "waited for the pointer at the view's middle";
    }
    void ClickAt(float wx, float wy) {
        ASSERT_NO_FATAL_FAILURE(Focus());
        MoveTo(ViewX(wx), ViewY(wy));
        Xdo("click 1");
    }
    // The status bar's frame counter now, which must not be below `atleast`.
    int64_t CheckFrame(int64_t atleast, const char* when) {
        const int64_t pf = ShownFrame(Shown()["status4"]);
        EXPECT_GE(pf, atleast) << "the status bar's pf went back " << when;
        return std::max(pf, atleast);
    }

    // One round; false when it could not go on.
    bool Round(int32_t round, std::mt19937& rng) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::uniform_real_distribution<float> x(-560, 560), y(600, 1500);
        const int64_t beforevertex = frame_;
        // A vert of its own where the Vertex tool clicks.
        EXPECT_EQ(Ask(UM_SET_CURMODE, ID_T_VERTEX), ID_T_VERTEX);
        ClickAt(x(rng), y(rng));
        if (!WaitCount(count_ + 1)) {
            ADD_FAILURE() << "the Vertex click made no vert";
            return false;
        }
        ++count_;
        frame_ = CheckFrame(frame_, "after the Vertex click");
        // The Select click aims at a vert of the scene where it stood a moment ago, wherever the
        // net has fallen to, and picks what lies there then, or nothing; at a point of the view
        // when that vert has left it (the net falls out of the view in a long run).
        EXPECT_EQ(Ask(UM_SET_CURMODE, ID_T_SELECT), ID_T_SELECT);
        const int64_t aim = std::uniform_int_distribution<int64_t>(0, verts_ - 1)(rng);
        float aimx = static_cast<float>(Ask(UM_GET_VERT_X, aim)) / 1000, aimy = static_cast<float>(Ask(UM_GET_VERT_Y, aim)) / 1000;
        if (!InView(aimx, aimy)) aimx = x(rng), aimy = y(rng);
        ClickAt(aimx, aimy);
        WaitHandled();
        const Picked picked = ParseHeadline(Shown()["160"]);
        if (picked.vert >= 0) {
            EXPECT_EQ(Ask(UM_SET_REG_VERT, kPickedId, picked.vert), kPickedId);
        }
        const std::vector<int64_t> before = Registry();
        const int64_t beforedelete = frame_ = CheckFrame(frame_, "after the Select click");
        // Delete takes the selection; with nothing selected it is refused, and Ctrl+Z then takes
        // the Vertex click's vert back.
        Keys(window_, "Delete");
        if (picked.verts > 0) {
            if (!WaitCount(count_ - picked.verts)) {
                ADD_FAILURE() << "Delete did not take the " << picked.verts << " verts picked";
                return false;
            }
            if (picked.vert >= 0) {
                EXPECT_EQ(Ask(UM_GET_REG_VERT, kPickedId), -1) << "the vert picked is still there";
            }
        } else {
            WaitHandled();
        }
        frame_ = CheckFrame(frame_, "after Delete");
        Keys(window_, "ctrl+z");
        if (picked.verts == 0) {
            if (!WaitCount(count_ - 1)) {
                ADD_FAILURE() << "Ctrl+Z did not take the Vertex click's vert back";
                return false;
            }
            --count_;
            // The undo put back the frame of the Vertex click's step; the status bar may show
            // the frame before the undo for up to a second yet.
            CheckFrame(beforevertex, "below the frame before the Vertex click after Ctrl+Z");
            frame_ = beforevertex;
            return !HasFailure();
        }
        ++deletes_;
        if (!WaitCount(count_)) {
            ADD_FAILURE() << "Ctrl+Z did not bring the verts Delete took back";
            return false;
        }
        EXPECT_EQ(Registry(), before) << "the registry after Ctrl+Z differs from the one before Delete";
        if (picked.vert >= 0) {
            EXPECT_EQ(Ask(UM_GET_REG_VERT, kPickedId), picked.vert);
            EXPECT_NE(Ask(UM_GET_VERT_X, kPickedId), INT_MIN) << "the vert Delete took is not back";
        }
        CheckFrame(beforedelete, "below the frame before Delete after Ctrl+Z");
        frame_ = beforedelete;
        return !HasFailure();
    }

    int32_t verts_ = 0, rounds_ = 0, count_ = 0, deletes_ = 0;
    int64_t frame_ = 0;
    std::vector<int64_t> sample_;
    plat::MessageConnection conn_;
};

TEST_F(UndoStressTest, DeleteAndUndoKeepTheSceneAtEverySpeed) {
    struct Speed {
        const char* name;
        uint32_t setter;
        int64_t speed;
    };
    const Speed speeds[] = {{"normal", UM_SET_LOWSPEED, 0}, {"slow motion", UM_SET_SLOWMOTION, 1},
                            {"high", UM_SET_HIGHSPEED, 2}};
    std::mt19937 rng(4242);
    for (const Speed& s : speeds) {
        SCOPED_TRACE(s.name);
        Ask(s.setter, 1);
        ASSERT_EQ(Ask(UM_GET_SPEED), s.speed);
        ASSERT_TRUE(CountIs(count_));
        for (int32_t r = 0; r < rounds_; ++r)
            if (!Round(r, rng)) return;
        ASSERT_EQ(Ask(UM_GET_PHYSICS), 1) << "the scene stopped";
    }
    std::printf("%d rounds a speed on %d verts, %d of them deleted and undone\n", rounds_, verts_, deletes_);
}

}  // namespace
