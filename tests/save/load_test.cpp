// Recognising texts by their magic line, blanking comments, and loading files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>

#include "save/bitmap.h"
#include "save/load.h"
#include "text_fixture.h"

namespace {

// BlankComments works in place on a NUL-terminated text, so the argument is copied and given a
// NUL. The result is read back up to the first NUL, which would also show a text that was cut
// short.
std::string Blanked(std::string text) {
    std::vector<char> b(text.begin(), text.end());
    b.push_back(0);
    BlankComments(b.data());
    return std::string(b.data());
}

// Every case gets its own writable copy, because a match blanks the buffer it is given.
TEST(MagicLines, RecognisesTheFirstLineOnlyAndBlanksComments) {
    struct Case {
        const char* what;
        std::string text;
        // The second argument picks the magic: 1 looks for a scene's, 0 for a model's. That is why
        // the scene 2.3 text fails when it is tested as a model.
        int32_t (*test)(char*, int32_t);
        int32_t scene;
        int32_t expected;
    };
    // One model version can belong to several scene versions: model 1.9 passes both the 2.2 and
    // the 2.3 test, model 1.3 both 1.4 and 1.6. The failing cases hold the search to the text
    // before the first CR: a magic after it, a magic cut by it and a text with no CR are refused.
    const Case cases[] = {
        {"scene 2.3", "// Rev Aruz scene 2.3\r\n1 2\r\n", MatchMagicLine23, 1, 1},
        {"as a model", "// Rev Aruz scene 2.3\r\n", MatchMagicLine23, 0, 0},
        {"model 1.9 with 2.3", "x Rev Aruz model 1.9\r\n", MatchMagicLine23, 0, 1},
        {"model 1.9 with 2.2", "x Rev Aruz model 1.9\r\n", MatchMagicLine22, 0, 1},
        {"model 1.3 with 1.4", "Rev Aruz model 1.3\r\n", MatchMagicLine14, 0, 1},
        {"model 1.3 with 1.6", "Rev Aruz model 1.3\r\n", MatchMagicLine16, 0, 1},
        {"scene 1.8", "Rev Aruz scene 1.8\r\n", MatchMagicLine18, 1, 1},
        {"scene 1.9", "Rev Aruz scene 1.9\r\n", MatchMagicLine19, 1, 1},
        {"model 1.7", "Rev Aruz model 1.7\r\n", MatchMagicLine20, 0, 1},
        {"model 1.8", "Rev Aruz model 1.8\r\n", MatchMagicLine21, 0, 1},
        {"another version", "// Rev Aruz scene 2.2\r\n", MatchMagicLine23, 1, 0},
        {"magic on the second line", "\r\n// Rev Aruz scene 2.3\r\n", MatchMagicLine23, 1, 0},
        {"no CR", "// Rev Aruz scene 2.3\n1 2\n", MatchMagicLine23, 1, 0},
        {"magic cut by the CR", "// Rev Aruz scene 2.\r\n3", MatchMagicLine23, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> b(c.text.begin(), c.text.end());
        b.push_back(0);
        EXPECT_EQ(c.test(b.data(), c.scene), c.expected);
        if (!c.expected) {
            EXPECT_EQ(std::string(b.data()), c.text) << "a failed test leaves the text alone";
        }
    }
    std::vector<char> b = {'/', '/', ' ', 'R', 'e', 'v', ' ', 'A', 'r', 'u', 'z', ' ', 's', 'c', 'e', 'n', 'e',
                           ' ', '2', '.', '3', '\r', '\n', '1', ' ', '2', '\r', '\n', 0};
    // The magic line is 21 characters, and its CR and LF make 23, hence 23 spaces. Blanking
    // overwrites rather than removes, so the text behind it keeps its offset.
    ASSERT_EQ(MatchMagicLine23(b.data(), 1), 1);
    EXPECT_EQ(std::string(b.data()), std::string(23, ' ') + "1 2\r\n");
}

TEST(MagicLines, BlankingTable) {
    EXPECT_EQ(Blanked("a //b\r\nc\r\n"), "a      c\r\n") << "a trailing comment joins the next line";
    EXPECT_EQ(Blanked("x // end"), "x       ") << "a comment without a CR runs to the end";
    // Six characters and the first CR give seven spaces. The LF is not directly behind that CR, so
    // the second CR and the LF stay as a line end.
    EXPECT_EQ(Blanked("// one\r\r\nx"), "       \r\nx") << "only one CR, then one LF right after it";
    EXPECT_EQ(Blanked("a/b \"/\" c"), "a/b \"/\" c");
    // The two lines hold 6 and 4 characters with their line ends, so 10 spaces remain.
    EXPECT_EQ(Blanked("////\r\n//\r\n"), std::string(10, ' '));
}

// The result is 1 for a scene, 2 for a model and 0 for neither. Scene 1.5 gives 0 although 1.4 and
// 2.3 are known, so versions are matched singly and not as a range.
TEST(MagicLines, ModelTextKindLooksAtTheFirstLine) {
    EXPECT_EQ(ModelTextKind("// Rev Aruz scene 2.3 (x)\r\n"), 1);
    EXPECT_EQ(ModelTextKind("// Rev Aruz scene 1.4\r\n"), 1);
    EXPECT_EQ(ModelTextKind("// Rev Aruz model 1.3\r\n"), 2);
    EXPECT_EQ(ModelTextKind("Rev Aruz model 1.9 Rev Aruz scene 2.1\r\n"), 1) << "both on the first line: a scene";
    EXPECT_EQ(ModelTextKind("// Rev Aruz scene 1.5\r\n"), 0);
    EXPECT_EQ(ModelTextKind("hello"), 0);
    EXPECT_EQ(ModelTextKind("// Rev Aruz model 1.9"), 2) << "a text of one line without a CR";
    // A model whose vert text quotes a scene's magic is still a model: Paste must not replace
    // the open scene with it.
    EXPECT_EQ(ModelTextKind("// Rev Aruz model 1.9\r\n1 0\r\n0 0 0 0 0 0 0 \"Rev Aruz scene 2.3\"\r\n"), 2);
}

class Loading : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        // mkdtemp writes the folder's name over the six X's, so the pattern must be a writable
        // array and not a literal.
        char pattern[] = "/tmp/loadtestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + folder).c_str()); }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = folder + "/" + name;
        // Binary mode keeps the bytes as given. The unnamed stream closes at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string folder;
};

TEST_F(Loading, SavedSceneLoadsBack) {
    BuildFullScene();
    std::string path = folder + "/s.raz";
    ASSERT_EQ(SaveModelFile(path.c_str(), 0), 1);
    std::string saved = SceneText();
    ResetScene();
    editor.nextgroup = 0;
    ASSERT_EQ(LoadModel(path.c_str(), 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(FirstDifference(SceneText(), saved), "");
    // Inserted as a model it is added beside what is there.
    ASSERT_EQ(LoadModel(path.c_str(), 1, 50, 50, 0, 0), 1);
    // The first load and the insert bring eight verts each; a load that replaced the scene would
    // leave eight.
    EXPECT_EQ(store.nof_verts, 16);
    EXPECT_EQ(CheckStoreInvariants(), "");
}

TEST_F(Loading, RefusesWhatIsNoSceneFileWithoutAMessage) {
    EXPECT_EQ(LoadModel((folder + "/missing.raz").c_str(), 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(LoadModel(folder.c_str(), 0, 0, 0, 0, 1), 0) << "a folder";
    // This text is 18 bytes, one short of what is passed on to the reader. The one below, with its
    // trailing space, is 19 and fails for another reason.
    std::string eighteen = Write("a.raz", "Rev Aruz model 1.9");
    EXPECT_EQ(LoadModel(eighteen.c_str(), 1, 0, 0, 0, 0), 0);
    // 19 bytes go to the reader, which finds no CR.
    std::string nineteen = Write("b.raz", "Rev Aruz model 1.9 ");
    EXPECT_EQ(LoadModel(nineteen.c_str(), 1, 0, 0, 0, 0), 0);
    std::string model = Write("c.duz", "// Rev Aruz model 1.9\r\n0 0 0 0 0 0 0 0 0 0 0 0 0\r\n");
    EXPECT_EQ(LoadModel(model.c_str(), 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(LoadModel(model.c_str(), 1, 0, 0, 1, 0), 1) << "merging goes to its own reader";
    EXPECT_TRUE(mainwnd.errorboxes.empty());
}

TEST_F(Loading, ReadStopsAtTheFirstNul) {
    std::string text = "// Rev Aruz model 1.9\r\n1 0 0 0 0 0 0 0 0 0 0 0 0\r\n0 0 0 -1\r\n";
    // The explicit length of 8 is needed: without it the string would end at its leading NUL and
    // nothing would be appended.
    std::string path = Write("n.duz", text + std::string("\0garbage", 8));
    EXPECT_EQ(LoadModel(path.c_str(), 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(store.nof_objs, 1);
}

TEST_F(Loading, AllocationFailureIsShown) {
    std::string text = "Rev Aruz model 1.9\r\n0 0 0 0 0 0 0 0 0 0 0 0 0\r\n";
    std::string path = Write("m.duz", text);
    // A budget of 0 makes the allocation fail and -1 lifts the limit. It is lifted before the
    // ASSERT, which leaves the test on failure and would otherwise carry the limit into later
    // tests.
    plat::allocationbudget.store(0);
    EXPECT_EQ(LoadModel(path.c_str(), 1, 0, 0, 0, 0), 0);
    plat::allocationbudget.store(-1);
    ASSERT_EQ(mainwnd.errorboxes.size(), 1u);
    // The size includes the closing NUL: the text is 47 bytes, so the message names 48.
    EXPECT_EQ(mainwnd.errorboxes[0], "save/LoadModel:\r\n\r\nUnable to allocate model memory (" +
                                         std::to_string(text.size() + 1) + " bytes)");
}

// Whether `read` returned within a few seconds. One still waiting on the pipe is let go by a
// writer that comes and goes, so that the test fails instead of hanging.
bool ReturnsAtOnce(const std::string& pipe, const std::function<int32_t()>& read, int32_t* result) {
    // The async policy forces a thread of its own. A deferred call would not start until get(),
    // and wait_for would never report it ready.
    auto done = std::async(std::launch::async, read);
    const bool prompt = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!prompt) {
        // With O_NONBLOCK this open fails at once when nobody is reading the pipe. If a reader is
        // waiting, the open releases it and the close gives it end of file, so get() can return.
        int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    *result = done.get();
    return prompt;
}

TEST_F(Loading, PipesDevicesAndSocketsAreRefusedWithoutWaitingForThem) {
    const std::string pipe = folder + "/pipe.raz", link = folder + "/link.raz", sock = folder + "/sock.raz";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(symlink(pipe.c_str(), link.c_str()), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, sock.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket file; nothing has to listen on it for the path to be
    // tried.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        const char* what;
        std::string path;
    } cases[] = {{"a named pipe", pipe}, {"a link to it", link}, {"a socket", sock}, {"a device", "/dev/zero"}};
    for (const auto& c : cases) {
        const char* path = c.path.c_str();
        const std::function<int32_t()> reads[] = {
            [&] { return LoadModel(path, 0, 0, 0, 0, 1); },       // Open, and the program's argument
            [&] { return LoadModel(path, 1, 10, 10, 0, 0); },     // Insert
            [&] { return LoadModel(path, 1, 10, 10, 1, 0); },     // Insert/merge
            [&] { return InsertBitmap(path, 10, 10); },           // Insert of a picture
        };
        // Each of the four paths goes through all four reads, since pictures and merges must
        // refuse them just as a plain load does.
        for (size_t r = 0; r < std::size(reads); ++r) {
            // Starting at -1 keeps a result that was never set from passing as the expected 0.
            int32_t result = -1;
            EXPECT_TRUE(ReturnsAtOnce(pipe, reads[r], &result)) << c.what << ", read " << r << " waited for a writer";
            EXPECT_EQ(result, 0) << c.what << ", read " << r;
        }
    }
    close(listener);
    EXPECT_EQ(store.nof_items, 0);
    EXPECT_TRUE(mainwnd.errorboxes.empty());
}

}  // namespace

// The lines refer to each other by id and not by position: both verts name obj 5, and the rod
// joins verts 3 and 9, which end up as the store's two verts.
TEST_F(Loading, TheOldestFormatIsReadWhenTheCurrentReaderDoesNotKnowTheText) {
    std::string old = Write("old.raz",
                            "// Rev Aruz scene 1.4\r\n"
                            "0 0 1 0 1 1 1 0 1 0\r\n"
                            "1 2 1 0 0 0 0 0 0 0\r\n"
                            "5 ff00ff00 0 3\r\n"
                            "3 0 0 0 0 5\r\n"
                            "9 10 0 125 0 5\r\n"
                            "0 3 9 10 3\r\n");
    EXPECT_EQ(LoadModel(old.c_str(), 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(store.nof_verts, 2);
    EXPECT_EQ(store.nof_rods, 1);
    EXPECT_EQ(CheckStoreInvariants(), "");
}
