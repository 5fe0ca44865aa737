// kiv-doc replay end to end: the script runs through the real tool.

#include "model/json/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

namespace {

// A status of -1 means the tool did not exit normally, which keeps a crash apart from exit code 1.
struct ReplayRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the tool once in a temporary directory and collects its exit code and both output streams.
// An empty doc leaves out --doc.
ReplayRun replay(const std::string& script, const std::string& doc = "") {
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("kiv-replay-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         std::to_string(reinterpret_cast<std::uintptr_t>(&script)));
    std::filesystem::create_directories(dir);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(dir / "script.jsonl") << script;
    std::string cmd =
        std::string(KIV_BIN_DIR) + "/kiv-doc replay " + (dir / "script.jsonl").string();
    if (!doc.empty()) {
        std::ofstream(dir / "doc.json") << doc;
        cmd += " --doc " + (dir / "doc.json").string();
    }
    // Separate files let a test check that one stream stayed empty. The space before 2> keeps the
    // 2 from becoming part of the out path.
    cmd += " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    ReplayRun r;
    const int raw = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir / "out");
    r.err = slurp(dir / "err");
    // Must come after both slurp calls, since the output files go with the directory.
    std::filesystem::remove_all(dir);
    return r;
}

// Version 7 and 4 + 10 characters are the base for the numbers expected below.
const char* kDoc = R"({"id":"d","version":7,"blocks":[
 {"id":"p","type":"paragraph","attrs":{},"content":[{"text":"word","marks":[]}],"children":[],"annotations":[]},
 {"id":"q","type":"paragraph","attrs":{},"content":[{"text":"0123456789","marks":[]}],"children":[],"annotations":[]}],
 "crossBlockAnnotations":[]})";

// The anchor names its block by index and the head by id; both mean the end of "word". The blank
// line is skipped. One undo takes back both spaces, and the stroke then marks part of the second
// block.
TEST(KivDocReplay, RunsTheScriptAndPrintsTheState) {
    const ReplayRun r = replay(
        "{\"select\":{\"anchor\":[0,4],\"head\":[\"p\",4]}}\n"
        "{\"input\":\"insertText\",\"data\":\" \"}\n"
        "\n"
        "{\"input\":\"insertText\",\"data\":\" \"}\n"
        "{\"key\":\"z\",\"code\":\"KeyZ\",\"ctrl\":true}\n"
        "{\"highlightTool\":true,\"color\":\"blue\"}\n"
        "{\"stroke\":{\"from\":[1,2],\"to\":[1,9]}}\n",
        kDoc);
    ASSERT_EQ(r.status, 0) << r.err;
    const kiv::json::Value v = kiv::json::parse(r.out);
    EXPECT_EQ(*v.get(u"version"), kiv::json::Value(12));
    EXPECT_EQ(
        kiv::json::stringify(*v.get(u"document")->get(u"blocks")->asArray()[0].get(u"content")),
        "[{\"text\":\"word\",\"marks\":[]}]");
    // The undone spaces do not count: "word" and the ten digits give 14 characters.
    EXPECT_EQ(kiv::json::stringify(*v.get(u"stats")),
              "{\"words\":2,\"chars\":14,\"blocks\":2,\"highlights\":1}");
    // The stroke is a new edit after the undo, so there is nothing left to redo.
    EXPECT_EQ(*v.get(u"canRedo"), kiv::json::Value(false));
    EXPECT_EQ(v.get(u"decorations")->asArray().size(), 1u);
    EXPECT_TRUE(r.err.empty());
}

TEST(KivDocReplay, MalformedLinesStopWithTheLineNumber) {
    struct Case {
        const char* script;
        const char* message;
    };
    for (const Case& c :
         {Case{"{\"undo\":true}\n[1]\n", "line 2: "},
          Case{"{\"fly\":1}\n", "line 1: unknown event"},
          Case{"{\"select\":{\"anchor\":[5,0],\"head\":[0,0]}}\n", "line 1: block index 5"},
          Case{"{\"key\":\"a\",\"meta\":\"yes\"}\n", "line 1: \"meta\" must be a boolean"},
          Case{"{\"paste\":\n", "line 1: "}}) {
        const ReplayRun r = replay(c.script, kDoc);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_TRUE(r.out.empty()) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
