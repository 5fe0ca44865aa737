// kiv-doc, run as a program: each case gives the arguments and standard input, and the expected
// exit status, standard output and standard error.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/document_builders.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// The status is the exit code of the command, or -1 if it did not exit normally.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Gives an empty string when the file can't be opened, so a missing output file looks the same as
// an empty one.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class KivDoc : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run in parallel out of each other's files.
        // Tests within one process share the path, which is why TearDown deletes it.
        m_dir = fs::path(::testing::TempDir()) / ("kiv-doc-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the path is returned and the tool starts.
    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return m_dir / name;
    }

    // Runs the tool through the shell with files for the three streams.
    ToolRun run(const std::string& args, const std::string& stdinBytes = "") {
        // Standard input is always a file, empty by default, so the tool can never wait for a
        // terminal.
        const fs::path in = write("stdin", stdinBytes);
        // Changing directory first lets cases use bare file names, which the expected error
        // messages then repeat. The paths are in single quotes, but args is not, so the shell
        // splits it into separate arguments.
        const std::string command = "cd '" + m_dir.string() + "' && '" KIV_BIN_DIR "/kiv-doc' " +
                                    args + " <'" + in.string() + "' >'" + (m_dir / "out").string() +
                                    "' 2>'" + (m_dir / "err").string() + "'";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not an exit code, so it has to be decoded before it
        // can be compared with 0, 1 or 2.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(m_dir / "out"), slurp(m_dir / "err")};
    }

    fs::path m_dir;
};

// The three spaces after "Hello" show the difference between the commands: export keeps them, text
// reduces them to one. The single highlight is what the stats command counts.
const std::string kDoc =
    R"({"id":"d","version":1,"blocks":[{"id":"h","type":"heading","attrs":{"level":2},"content":[{"text":"Title","marks":[]}],"children":[],"annotations":[]},)"
    R"({"id":"p","type":"paragraph","attrs":{},"content":[{"text":"Hello   ","marks":[{"type":"bold"}]},{"text":"world","marks":[]}],"children":[],)"
    R"("annotations":[{"id":"a","type":"highlight","attrs":{},"range":{"anchor":{"blockId":"p","offset":0},"head":{"blockId":"p","offset":2}}}]}],"crossBlockAnnotations":[]})";

// The same document is given bare, inside an envelope and on standard input through "-", and each
// form must be accepted. The stats follow from its text: "Title" has 5 characters and "Hello
// world" 13, which makes 18, or 15 without the three spaces. The limit of 3 applies after
// trimming, so "  just text  " gives "jus".
TEST_F(KivDoc, SubcommandsOnGoodInput) {
    write("doc.json", kDoc);
    write("note.json", R"({"format":"kiv.document","version":1,"document":)" + kDoc + "}");
    struct Case {
        std::string args;
        std::string stdinBytes;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"validate doc.json", "", ""},
        {"validate note.json", "", ""},
        {"validate -", kDoc, ""},
        {"export --format markdown doc.json", "", "## Title\n\n**Hello   **world"},
        {"export --format=html note.json", "",
         "<h2>Title</h2>\n<p><strong>Hello   </strong>world</p>"},
        {"export --format plaintext doc.json", "", "Title\nHello   world"},
        {"export --format json doc.json", "", serializeDocument(parseDocument(kDoc))},
        {"text doc.json", "", "Title\nHello world"},
        {"text --normalize-whitespace doc.json", "", "Title Hello world"},
        {"text --limit 3 -", "  just text  ", "jus"},
        {"stats doc.json", "",
         "{\n  \"words\": 3,\n  \"chars\": 18,\n  \"charsNoSpaces\": 15,\n  \"blocks\": 2,\n  "
         "\"readingTimeMinutes\": 1,\n  "
         "\"highlights\": 1\n}"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args, c.stdinBytes);
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
    }
}

TEST_F(KivDoc, WelcomeIsAValidDocument) {
    const ToolRun welcome = run("welcome");
    // Stops the test here on failure, because parsing the output of a failed run would only throw
    // and hide the cause.
    ASSERT_EQ(welcome.status, 0);
    EXPECT_EQ(parseDocument(welcome.out).blocks.size(), 17u);
    // Feeds the tool's own output back to it, so the built-in document has to pass the same
    // validation as a user's file.
    const ToolRun check = run("validate -", welcome.out);
    EXPECT_EQ(check.status, 0) << check.err;
}

// Bad input exits with 1, writes nothing to standard output and names the file in each error line.
// A document that can't be read at all gives one line. The last file has a readable structure but
// breaks three rules, so validate reports three lines: the missing level, the repeated id "h" and
// the unknown type "widget".
TEST_F(KivDoc, BadInputFailsWithOneLineAndNoOutput) {
    write("bad-structure.json",
          R"({"id":"d","version":"1","blocks":[],"crossBlockAnnotations":[]})");
    write("malformed.json", R"({"id": )");
    write(
        "schema.json",
        R"({"id":"d","version":1,"blocks":[{"id":"h","type":"heading","attrs":{},"content":[],"children":[],)"
        R"("annotations":[]},{"id":"h","type":"widget","attrs":{},"content":[],"children":[],"annotations":[]}],"crossBlockAnnotations":[]})");
    struct Case {
        std::string args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"validate missing.json",
         "kiv-doc: missing.json: cannot read the file: No such file or directory\n"},
        {"export --format html bad-structure.json",
         "kiv-doc: bad-structure.json: Invalid document at root.version: missing or invalid "
         "'version'\n"},
        {"stats malformed.json", "kiv-doc: malformed.json: Unexpected end of JSON input\n"},
        {"validate schema.json",
         "kiv-doc: schema.json: block \"h\": missing required attribute \"level\"\n"
         "kiv-doc: schema.json: duplicate block id \"h\"\n"
         "kiv-doc: schema.json: unknown block type \"widget\" for block \"h\"\n"},
        {"text missing.json",
         "kiv-doc: missing.json: cannot read the file: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
}

// Status 2 marks a wrong command line, as opposed to 1 for bad input. None of the files named here
// exist, so the usage error has to be found before a file is opened; otherwise the result would be
// 1.
TEST_F(KivDoc, BadUsageExitsWithTwo) {
    for (const std::string args :
         {"", "frobnicate", "export doc.json", "export --format pdf doc.json",
          "text --limit x doc.json", "validate a.json b.json", "welcome extra"}) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_NE(r.err, "") << args;
    }
}

TEST_F(KivDoc, HelpAndVersionAnswerOnStandardOutput) {
    // The patterns use [\s\S]* because a dot does not match a newline, and regex_match has to
    // cover the whole output. The version number is matched by its shape only, so a new release
    // doesn't break the test.
    const struct {
        std::string args;
        std::string pattern;
    } cases[] = {{"--help", "usage: kiv-doc COMMAND[\\s\\S]*Exit status: 0[\\s\\S]*"},
                 {"-h", "usage: kiv-doc COMMAND[\\s\\S]*"},
                 {"--version", "kiv-doc [0-9]+\\.[0-9]+\\.[0-9]+\n"}};
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.pattern))) << c.args << ": " << r.out;
        EXPECT_EQ(r.err, "") << c.args;
    }
}

}  // namespace
}  // namespace kiv
