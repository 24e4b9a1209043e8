// Key and click capture for logics, and clipboard text, driven through the headless back end.
#include "logics/input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/selection.h"
#include "engine/pause.h"
#include "engine/reset.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/column.h"
#include "platform/sys.h"
#include "support.h"

namespace {

using namespace plat;

// The fields run message, wparam, lparam, modifiers after the leading 1; a character travels as
// its code in wparam.
UiMessage Char(uintptr_t c, uint32_t modifiers = 0) { return {1, kMsgChar, c, 0, modifiers}; }
// The lparam argument is there for kKeyWasDown, which marks a key-down that repeats because the
// key is still held.
UiMessage KeyDown(int32_t vk, uint32_t modifiers = 0, intptr_t lparam = 0) {
    return {1, kMsgKeyDown, static_cast<uintptr_t>(vk), lparam, modifiers};
}
UiMessage Button(uint32_t message, int32_t px, int32_t py) { return {1, message, 0, PointLParam(px, py), 0}; }

// Takes codes until the first 0, which means an empty ring; this works because the capture refuses
// a zero character. The codes are consumed, so a second call gives an empty list until more input
// arrives.
std::vector<int> DrainKeys() {
    std::vector<int> codes;
    while (uint8_t c = TakeKeyCode()) codes.push_back(c);
    return codes;
}

// Gives each test empty rings, a fresh shell state and a recording main window, with the physics
// marked as running because capture depends on it. Tests of the stopped state clear physicsbusy
// themselves.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell = ShellState{};
        // An 800 by 600 view puts its centre at client pixel (400, 300); the expected world points
        // of the click tests are worked out from that.
        editor.viewwidth = 800;
        editor.viewheight = 600;
        EmptyInputRings();
        phys.physicsbusy.store(1);
        // While recording is on, messages sent to the main window are kept in calls, where
        // EditKeys and the panel test look for them.
        mainwnd.recording = true;
        mainwnd.calls.clear();
        HeadlessReset();
    }
    void TearDown() override {
        // These are globals shared with the other tests of the program, so the running flag and
        // the recording must not outlive the test.
        phys.physicsbusy.store(0);
        mainwnd.recording = false;
        mainwnd.calls.clear();
    }
    // The UM_EDITKEY sends as (wParam, lParam) pairs.
    std::vector<std::pair<uintptr_t, intptr_t>> EditKeys() const {
        // Other messages in calls, such as kMsgCommand, are passed over, so an empty result does
        // not mean that nothing was sent.
        std::vector<std::pair<uintptr_t, intptr_t>> keys;
        for (const MainMessage& m : mainwnd.calls)
            if (m.msg == UM_EDITKEY) keys.emplace_back(m.wParam, m.lParam);
        return keys;
    }
};

// What each message puts into the key ring while the physics runs.
TEST_F(InputTest, CodesOfKeysCharactersAndButtons) {
    // Characters keep their byte value, keys without a character take 127 to 139, and buttons take
    // 146 to 152. Enter is captured from its key-down as 138, so its character 13 must give
    // nothing, or one press would enter twice. Control characters count only with Ctrl held, as 22
    // does for Ctrl+V.
    struct Row {
        const char* what;
        UiMessage msg;
        int code;  // 0: not captured
    } rows[] = {
        {"a", Char('a'), 97},
        {"space", Char(' '), 32},
        {"byte 255", Char(255), 255},
        {"Ctrl+V", Char(22, kModCtrl), 22},
        {"control character without Ctrl", Char(22), 0},
        {"Enter's character", Char(13), 0},
        {"zero character", Char(0, kModCtrl), 0},
        {"beyond a byte", Char(0x20AC), 0},
        {"Delete", KeyDown(kVkDelete), 127},
        {"Page Up", KeyDown(kVkPageUp), 128},
        {"Page Down", KeyDown(kVkPageDown), 129},
        {"End", KeyDown(kVkEnd), 130},
        {"Home", KeyDown(kVkHome), 131},
        {"Left", KeyDown(kVkLeft), 132},
        {"Up", KeyDown(kVkUp), 133},
        {"Right", KeyDown(kVkRight), 134},
        {"Down", KeyDown(kVkDown), 135},
        {"Backspace", KeyDown(kVkBackspace), 136},
        {"Tab", KeyDown(kVkTab), 137},
        {"Enter", KeyDown(kVkEnter), 138},
        {"Esc", KeyDown(kVkEsc), 139},
        {"key A", KeyDown('A'), 0},
        {"Insert", KeyDown(kVkInsert), 0},
        {"key up of Enter", {1, kMsgKeyUp, kVkEnter, 0, 0}, 0},
        {"left down", Button(kMsgLButtonDown, 0, 0), 146},
        {"right down", Button(kMsgRButtonDown, 0, 0), 147},
        {"middle down", Button(kMsgMButtonDown, 0, 0), 148},
        {"left double click", Button(kMsgLButtonDblClk, 0, 0), 149},
        {"left up", Button(kMsgLButtonUp, 0, 0), 150},
        {"right up", Button(kMsgRButtonUp, 0, 0), 151},
        {"middle up", Button(kMsgMButtonUp, 0, 0), 152},
        {"right double click", Button(kMsgRButtonDblClk, 0, 0), 0},
        {"middle double click", Button(kMsgMButtonDblClk, 0, 0), 0},
        {"mouse move", Button(kMsgMouseMove, 0, 0), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Emptied for every row, so that a code left by one message cannot pass for the result of
        // the next.
        EmptyInputRings();
        FilterLogicInput(1, row.msg);
        std::vector<int> want;
        if (row.code) want.push_back(row.code);
        EXPECT_EQ(DrainKeys(), want);
        // A click enters both rings with the same code, while a key must leave the click ring
        // empty, hence the expected 0. Uncaptured mouse messages expect 0 either way.
        bool click = ClickCodeOf(row.msg.message) != 0;
        EXPECT_EQ(TakeClickCode(), click ? row.code : 0);
    }
}

TEST_F(InputTest, KeysReachTheLogicsInTheOrderTyped) {
    for (const char* p = "ab"; *p; ++p) FilterLogicInput(1, Char(static_cast<unsigned char>(*p)));
    FilterLogicInput(1, KeyDown(kVkEnter));
    FilterLogicInput(1, Button(kMsgLButtonDown, 400, 300));
    // Clicks share the key ring with typed keys, so one drain shows their relative order: a, b,
    // Enter, then the left button.
    EXPECT_EQ(DrainKeys(), (std::vector<int>{97, 98, 138, 146}));
    EXPECT_EQ(TakeKeyCode(), 0);  // empty stays empty
}

TEST_F(InputTest, NothingIsCapturedWhileThePhysicsIsStopped) {
    phys.physicsbusy.store(0);
    FilterLogicInput(1, Char('a'));
    FilterLogicInput(1, KeyDown(kVkLeft));
    FilterLogicInput(1, Button(kMsgLButtonDown, 10, 10));
    // The heads are checked rather than the taken codes: a head still at 0 proves that nothing was
    // written at all.
    EXPECT_EQ(logicinput.keyhead.load(), 0u);
    EXPECT_EQ(logicinput.clickhead.load(), 0u);
    // The editor gets its keys instead.
    EXPECT_EQ(EditKeys(), (std::vector<std::pair<uintptr_t, intptr_t>>{{kVkLeft, 0}}));
}

// Which editor keys become UM_EDITKEY, by run state and the single-key shortcut option.
TEST_F(InputTest, EditorKeysFollowTheRunStateAndTheShortcutOption) {
    struct Row {
        const char* what;
        int busy, kbshorts1;
        bool forwarded;
    } rows[] = {
        {"stopped", 0, 0, true},
        {"running, shortcuts on", 1, 1, true},
        {"running, shortcuts off", 1, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row needs fresh calls, rings and shell state. SetUp also sets physicsbusy to 1 and
        // resets the shortcut option, so the row's own values must be stored after it.
        SetUp();
        phys.physicsbusy.store(row.busy);
        shell.states.kbshorts1 = row.kbshorts1;
        FilterLogicInput(1, KeyDown(kVkEnter));
        FilterLogicInput(1, {1, kMsgSysKeyDown, kVkAlt, 0, 0});
        std::vector<std::pair<uintptr_t, intptr_t>> want;
        if (row.forwarded) want.emplace_back(kVkEnter, 0);
        want.emplace_back(kVkAlt, 0);  // Alt goes to the editor in every case
        EXPECT_EQ(EditKeys(), want);
        // Capture follows the run state alone: with shortcuts on, one Enter reaches both the
        // editor and the ring. Alt never adds a code, so 138 stands by itself.
        EXPECT_EQ(DrainKeys(), row.busy ? std::vector<int>{138} : std::vector<int>{});
    }
}

TEST_F(InputTest, EditorKeyFlagsAndTheFirstCtrlPress) {
    phys.physicsbusy.store(0);
    // The flag is the lParam of UM_EDITKEY. It is 1 for Shift with Tab and for Ctrl with Page Down
    // or an arrow; Ctrl with Tab and Shift with Up leave it 0. Ctrl itself is sent on its first
    // press, but not on the repeat that carries kKeyWasDown.
    struct Row {
        UiMessage msg;
        bool sent;
        intptr_t flag;
    } rows[] = {
        {KeyDown(kVkBackspace), true, 0}, {KeyDown(kVkEsc), true, 0},
        {KeyDown(kVkHome), true, 0},      {KeyDown('Q'), true, 0},
        {KeyDown('W'), true, 0},          {KeyDown('E'), false, 0},
        {KeyDown(kVkTab), true, 0},       {KeyDown(kVkTab, kModShift), true, 1},
        {KeyDown(kVkTab, kModCtrl), true, 0},
        {KeyDown(kVkPageUp), true, 0},    {KeyDown(kVkPageDown, kModCtrl), true, 1},
        {KeyDown(kVkLeft, kModCtrl), true, 1}, {KeyDown(kVkUp, kModShift), true, 0},
        {KeyDown(kVkRight, kModCtrl), true, 1}, {KeyDown(kVkDown, kModCtrl), true, 1},
        {KeyDown(kVkCtrl), true, 0},      {KeyDown(kVkCtrl, kModCtrl, kKeyWasDown), false, 0},
        {KeyDown(kVkEnd), false, 0},      {KeyDown(kVkDelete), false, 0},
        {{1, kMsgSysKeyDown, 'X', 0, 0}, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.msg.wparam);
        // EditKeys returns everything recorded so far, so the sends of earlier rows have to go
        // first.
        mainwnd.calls.clear();
        FilterLogicInput(1, row.msg);
        std::vector<std::pair<uintptr_t, intptr_t>> want;
        if (row.sent) want.emplace_back(row.msg.wparam, row.flag);
        EXPECT_EQ(EditKeys(), want);
    }
}

TEST_F(InputTest, AnOpenPanelEditorTakesEnterEscAndInsertButNotTheTyping) {
    // The physics is still marked as running here, so it is the open panel editor, not the run
    // state, that keeps typed keys out of the ring.
    shell.paneledit = 1;
    FilterLogicInput(1, Char('x'));
    FilterLogicInput(1, KeyDown(kVkLeft));
    FilterLogicInput(1, KeyDown(kVkEnter));
    FilterLogicInput(1, KeyDown(kVkEsc));
    FilterLogicInput(1, KeyDown(kVkInsert));
    FilterLogicInput(1, {1, kMsgSysKeyDown, kVkAlt, 0, 0});
    FilterLogicInput(1, Button(kMsgLButtonDown, 400, 300));
    std::vector<uintptr_t> commands;
    for (const MainMessage& m : mainwnd.calls) {
        EXPECT_EQ(m.msg, kMsgCommand);  // no editor keys, not even Alt
        commands.push_back(m.wParam);
    }
    // Enter, Esc and Insert arrive as commands 1, 2 and 45 in the order pressed; the character x
    // and the Left key send nothing.
    EXPECT_EQ(commands, (std::vector<uintptr_t>{1, 2, 45}));
    // Typed keys stay out of the ring; the click goes into both rings.
    EXPECT_EQ(DrainKeys(), std::vector<int>{146});
    EXPECT_EQ(TakeClickCode(), 146);
}

TEST_F(InputTest, AFullRingDropsLaterCodes) {
    // The ring holds 63 codes. The letters cycle through the alphabet, so a code's value tells its
    // place: the last one, i = 62, is 'A' + 10, which is K.
    for (int i = 0; i < 63; ++i) FilterLogicInput(1, Char('A' + i % 26));
    FilterLogicInput(1, Char('!'));  // the 64th: dropped
    EXPECT_EQ(TakeKeyCode(), 'A');
    FilterLogicInput(1, Char('?'));  // one read made room for one more
    FilterLogicInput(1, Char('#'));  // full again
    std::vector<int> rest = DrainKeys();
    // One of the 63 codes was read and one added, so 63 remain: index 0 holds the second code
    // sent, index 61 the 63rd, and index 62 the question mark.
    ASSERT_EQ(rest.size(), 63u);
    EXPECT_EQ(rest.front(), 'B');
    EXPECT_EQ(rest[61], 'A' + 62 % 26);
    EXPECT_EQ(rest.back(), '?');

    // Each click's x is its own number, so the stored point tells which click was the last to
    // enter: pixel 62 gives 62 - 400 = -338.
    for (int i = 0; i < 64; ++i) FilterLogicInput(1, Button(kMsgLButtonDown, i, 0));
    int clicks = 0;
    while (TakeClickCode()) ++clicks;
    EXPECT_EQ(clicks, 63);
    EXPECT_FLOAT_EQ(LastClickX(), 62 - 400.0f);  // the 63rd click; the 64th never entered
}

TEST_F(InputTest, ClicksStoreTheWorldPointUnderTheCursor) {
    // With the view centred on (100, -50) at zoom 2, x is 100 + (px - 400) / 2 and y is -50 + (300
    // - py) / 2, as pixels count downwards and world y upwards. Pixel (-10, 700) gives 100 - 205 =
    // -105 and -50 - 200 = -250.
    shell.states.x = 100;
    shell.states.y = -50;
    shell.states.zoom = 2;
    struct Row {
        int px, py;
        float x, y;
    } rows[] = {
        {400, 300, 100, -50},      // the view centre
        {400, 290, 100, -45},      // 10 pixels above it at zoom 2
        {410, 300, 105, -50},
        {-10, 700, -105, -250},    // client coordinates are signed
        {0, 0, -100, 100},
    };
    for (const Row& row : rows) {
        // Folds both coordinates into one number for the failure message: (410, 300) shows as
        // 4100300.
        SCOPED_TRACE(row.px * 10000 + row.py);
        FilterLogicInput(1, Button(kMsgRButtonUp, row.px, row.py));
        EXPECT_EQ(TakeClickCode(), 151);
        EXPECT_FLOAT_EQ(LastClickX(), row.x);
        EXPECT_FLOAT_EQ(LastClickY(), row.y);
    }
    shell.states.zoom = 0;  // no world point: the view centre stands in
    // Pixel (10, 10) is far from the centre, so the expected (100, -50) can only come from the
    // zero-zoom case.
    FilterLogicInput(1, Button(kMsgLButtonDown, 10, 10));
    EXPECT_EQ(TakeClickCode(), 146);
    EXPECT_FLOAT_EQ(LastClickX(), 100);
    EXPECT_FLOAT_EQ(LastClickY(), -50);
}

TEST_F(InputTest, ClearingMovesTheTailToTheHead) {
    FilterLogicInput(1, Char('a'));
    FilterLogicInput(1, Button(kMsgLButtonDown, 400, 300));
    // This discards the typed character and the click's copy in the key ring, but the click ring
    // keeps its own copy, which the next take still finds.
    ClearKeyRing();
    EXPECT_EQ(TakeKeyCode(), 0);
    EXPECT_EQ(TakeClickCode(), 146);
    ClearClickRing();
    EXPECT_EQ(TakeClickCode(), 0);
    // A cleared ring must go on accepting codes, and the new one must come out first.
    FilterLogicInput(1, Char('b'));
    EXPECT_EQ(TakeKeyCode(), 'b');
}

class InputResetTest : public StoreTest {};

// ResetScene works on the whole scene, so this test uses the store fixture and has to set and
// clear physicsbusy itself.
TEST_F(InputResetTest, SceneResetAndARestartedRunEmptyTheRings) {
    phys.physicsbusy.store(1);
    // Leaves two codes in the key ring, 97 and 146, and one in the click ring.
    auto fill = [] {
        FilterLogicInput(1, Char('a'));
        FilterLogicInput(1, Button(kMsgLButtonDown, 1, 1));
    };
    fill();
    ResetScene();
    // Head and tail must both be back at 0. Equal counters would also mean an empty ring, but a
    // reset starts the counting again.
    EXPECT_EQ(logicinput.keyhead.load() + logicinput.keytail.load(), 0u);
    EXPECT_EQ(logicinput.clickhead.load() + logicinput.clicktail.load(), 0u);

    fill();
    // The second argument makes the difference: 0 continues the run with its pending input, 1
    // starts it over with empty rings.
    ResumePhysics(1, 0);  // an edit's resume keeps them
    EXPECT_EQ(TakeKeyCode(), 'a');
    PausePhysics(1);
    fill();
    ResumePhysics(1, 1);  // a restarted run empties them
    EXPECT_EQ(TakeKeyCode(), 0);
    EXPECT_EQ(TakeClickCode(), 0);
    // A head of 0 shows that the restart reset the counters instead of moving the tail up to the
    // head.
    EXPECT_EQ(logicinput.clickhead.load(), 0u);
    PausePhysics(1);
    phys.physicsbusy.store(0);
}

// The GUI thread keeps typing while two physics threads take codes: every code is taken exactly
// once, none twice, none lost.
TEST_F(InputTest, TwoReadersTakeEveryCodeOnce) {
    constexpr int kCodes = 20000;
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    // Each reader appends only to its own list, so the lists need no lock; only the shared count
    // is atomic.
    std::vector<int> seen[2];
    auto reader = [&](int r) {
        while (!stop.load()) {
            if (uint8_t c = TakeKeyCode()) {
                seen[r].push_back(c);
                taken.fetch_add(1);
            }
        }
    };
    std::thread a(reader, 0), b(reader, 1);
    std::vector<int> sent(256, 0);
    for (int i = 0; i < kCodes; ++i) {
        // Codes run from 32 to 255, leaving out 0, which would read as an empty ring, and the
        // control characters, which are refused without Ctrl. As 20000 = 89 * 224 + 64, codes 32
        // to 95 are sent 90 times and the rest 89 times.
        int code = 32 + i % 224;
        // Wait for room, so that nothing is dropped.
        while (logicinput.keyhead.load() - logicinput.keytail.load() >= 63) std::this_thread::yield();
        // Only this thread adds codes, so the room found by the wait cannot vanish before the
        // call; the readers can only make more.
        FilterLogicInput(1, Char(static_cast<uintptr_t>(code)));
        ++sent[code];
    }
    // The wait is limited to ten seconds, so a lost code ends as a failed comparison instead of a
    // hang.
    uint32_t start = NowMs();
    while (taken.load() < kCodes && NowMs() - start < 10000) std::this_thread::yield();
    stop.store(true);
    // Both readers must have finished before their lists are read below, as a vector may not be
    // read while another thread appends to it.
    a.join();
    b.join();
    std::vector<int> got(256, 0);
    for (auto& list : seen)
        for (int c : list) ++got[c];
    // Compares the counts per code: a code taken twice raises its count and a lost one lowers it.
    // The order is not checked, since two readers may interleave freely.
    EXPECT_EQ(got, sent);
}

// ---------------------------------------------------------------------------------------------
// Clipboard
// ---------------------------------------------------------------------------------------------

std::string Take(char* text) {
    // A null result becomes a marker string, so that having no text can be told from having an
    // empty text. The characters are copied out before the block is freed.
    std::string s = text ? std::string(text) : std::string("<none>");
    FreeClipboardText(text);
    return s;
}

TEST_F(InputTest, ClipboardWithoutTextGivesNothing) {
    EXPECT_EQ(Take(GetClipboardText()), "<none>");  // empty
    HeadlessSetClipboard(false, "");               // a picture, say
    EXPECT_EQ(Take(GetClipboardText()), "<none>");
    // Text of length zero is still text, so the result is an empty string and not null.
    HeadlessSetClipboard(true, "");
    EXPECT_EQ(Take(GetClipboardText()), "");
}

TEST_F(InputTest, ClipboardTextIsCopiedAsBytesUpToItsFirstNul) {
    std::string bytes = "caf\xE9 \x80 5";
    // The length is given explicitly because the literal begins with a NUL; without it the string
    // would be empty and the tail would never reach the clipboard.
    HeadlessSetClipboard(true, bytes + std::string("\0tail", 5));
    char* text = GetClipboardText();
    ASSERT_NE(text, nullptr);
    // The copy has to start on a 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(text) % 32, 0u);
    EXPECT_EQ(std::string(text), bytes);
    FreeClipboardText(text);

    SetClipboardText("x\xFFy");
    EXPECT_EQ(Take(GetClipboardText()), "x\xFFy");  // seen at once, before the GUI applied it
    EXPECT_EQ(headless.clipboard, bytes + std::string("\0tail", 5));
    // The pump does the GUI thread's part: until it runs, the new text is visible to
    // GetClipboardText but has not replaced the clipboard's contents.
    HeadlessPump();
    EXPECT_EQ(headless.clipboard, "x\xFFy");
    EXPECT_EQ(Take(GetClipboardText()), "x\xFFy");
}

TEST_F(InputTest, ClipboardCopyThatCannotBeAllocatedGivesNothing) {
    HeadlessSetClipboard(true, "abc");
    // A budget of 0 makes the copy's allocation fail. It goes back to -1 straight after the call,
    // so that no later allocation is affected.
    allocationbudget.store(0);
    char* text = GetClipboardText();
    allocationbudget.store(-1);
    EXPECT_EQ(text, nullptr);
}

// A physics thread copies and pastes while the GUI thread is busy elsewhere and does not pump:
// nothing it does waits for the GUI thread.
TEST_F(InputTest, ClipboardFromAPhysicsThreadDoesNotWaitForTheGuiThread) {
    HeadlessSetClipboard(true, "from elsewhere");
    std::string before, after;
    // The three calls run with no pump in between, so one that waited for the GUI thread would
    // never return.
    Thread physics([&] {
        before = Take(GetClipboardText());
        SetClipboardText("from a logic");
        after = Take(GetClipboardText());
    });
    // An assertion, because before and after belong to the other thread until it has been joined;
    // on a timeout they must not be read.
    ASSERT_TRUE(physics.JoinFor(10000));
    EXPECT_EQ(before, "from elsewhere");
    EXPECT_EQ(after, "from a logic");
    EXPECT_EQ(headless.clipboard, "from elsewhere");  // the GUI thread has not looked yet
    HeadlessPump();
    EXPECT_EQ(headless.clipboard, "from a logic");
    // A later copy in another program replaces the mirror.
    HeadlessSetClipboard(true, "newer");
    EXPECT_EQ(Take(GetClipboardText()), "newer");
}

// ---------------------------------------------------------------------------------------------
// Posted messages and the key state
// ---------------------------------------------------------------------------------------------

TEST_F(InputTest, PostedMessagesKeepTheirOrderAndTheirOwnText) {
    std::string longtext(2000, 'n');
    // The NUL sits at 1500, yet the expected text is kPostedTextBytes - 1 letters long, so the cut
    // to the queue's text size comes no later than the NUL.
    longtext[1500] = 0;
    EXPECT_TRUE(PostMainMessage(7, 1, -1, longtext.data(), longtext.size(), false));
    char shorttext[] = {'a', 'b', 'c'};  // no NUL: the length bounds it
    EXPECT_TRUE(PostMainMessage(8, 2, 0, shorttext, sizeof shorttext, false));
    EXPECT_TRUE(PostMainMessage(9, 3, 0, nullptr, 0, false));
    // Three messages are already waiting, so counting from 3 fills the queue exactly and makes
    // each wparam equal its position, which the check of the last message uses.
    for (int i = 3; i < kPostedCapacity; ++i) EXPECT_TRUE(PostMainMessage(10, i, 0, nullptr, 0, false));
    EXPECT_FALSE(PostMainMessage(11, 0, 0, nullptr, 0, false));  // full
    EXPECT_EQ(ui.posted.dropped.load(), 1u);
    // Overwrites the caller's buffer before delivery: if the queue had kept only a pointer, the
    // first message would now read as a run of m.
    longtext.assign(2000, 'm');  // the queue holds copies
    HeadlessPump();
    ASSERT_EQ(headless.delivered.size(), static_cast<size_t>(kPostedCapacity));
    const PostedMessage* m = headless.delivered.data();
    EXPECT_EQ(m[0].message, 7u);
    EXPECT_EQ(m[0].lparam, -1);
    EXPECT_EQ(std::string(m[0].text), std::string(kPostedTextBytes - 1, 'n'));
    EXPECT_EQ(std::string(m[1].text), "abc");
    EXPECT_TRUE(m[1].hastext);
    EXPECT_FALSE(m[2].hastext);
    EXPECT_EQ(m[kPostedCapacity - 1].wparam, static_cast<uintptr_t>(kPostedCapacity - 1));
    // Coalescing looks only at messages still waiting.
    EXPECT_TRUE(PostMainMessage(7, 0, 0, nullptr, 0, true));
    // The last argument asks for coalescing. The pump has emptied the queue, so the first 7
    // enters; the second finds it waiting and is refused, while 8 has no waiting twin.
    EXPECT_FALSE(PostMainMessage(7, 0, 0, nullptr, 0, true));
    EXPECT_TRUE(PostMainMessage(8, 0, 0, nullptr, 0, true));
}

TEST_F(InputTest, KeyStateBits) {
    SetKeyDown(0, true);
    SetKeyDown(255, true);
    // Valid keys are 0 to 255. Setting 256 or -1 must have no effect, and reading them gives
    // false.
    SetKeyDown(256, true);
    SetKeyDown(-1, true);
    EXPECT_TRUE(KeyDownNow(0));
    EXPECT_TRUE(KeyDownNow(255));
    EXPECT_FALSE(KeyDownNow(254));
    EXPECT_FALSE(KeyDownNow(256));
    EXPECT_FALSE(KeyDownNow(-1));
    SetKeyDown(255, false);
    EXPECT_FALSE(KeyDownNow(255));
    // Releasing one key must leave the others down; only ClearKeysDown releases them together.
    EXPECT_TRUE(KeyDownNow(0));
    ClearKeysDown();
    EXPECT_FALSE(KeyDownNow(0));
}

}  // namespace
