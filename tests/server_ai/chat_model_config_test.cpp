// Start-up checks of the language-model flags: what starts, what is refused and how it is said.

#include "server/ai/chat_model_config.h"
#include "server/ai/openai_chat_model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv::server::ai {
namespace {

// Written to the key files and then searched for in error messages, so both uses must share this
// one constant.
constexpr const char* kSecret = "sk-secret-0123456789";

// Owns a fresh directory for one test and deletes it with its contents on leaving the scope, also
// when a fatal assertion returns early.
class TempDir {
public:
    TempDir() {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char pattern[] = "/tmp/kiv-aikey-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) m_path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// One set of flags and its outcome. An empty error text selects the path where start-up must
// succeed, and expectModel is read on that path only. keyMode matters only together with keyText,
// so rows without a key file carry 0.
struct ConfigCase {
    const char* name;
    const char* endpoint;
    const char* model;
    std::optional<std::string> keyText;  ///< written to the key file; nullopt: no --ai-key-file
    mode_t keyMode;
    const char*
        error;  ///< part of the start-up error; "" when the model starts (or none is configured)
    bool expectModel;
};

class ChatModelConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ChatModelConfigTest, StartsOrRefusesWithAClearError) {
    const ConfigCase& c = GetParam();
    TempDir dir;
    ChatModelConfig config;
    config.endpoint = c.endpoint;
    config.model = c.model;
    if (c.keyText) {
        config.keyFile = dir.path() + "/ai.key";
        // The temporary stream is closed at the end of this statement, so the key is on disk
        // before the file is read. Writing also has to come before chmod: with mode 0400 an
        // ordinary user could no longer open the file for writing.
        std::ofstream(config.keyFile, std::ios::binary) << *c.keyText;
        ASSERT_EQ(::chmod(config.keyFile.c_str(), c.keyMode), 0);
    } else if (std::string(c.name) == "missing_key_file") {
        // A missing keyText already means that no key file is configured, so this row is told
        // apart by its name. Renaming it would leave keyFile empty, and the case would no longer
        // test an absent file.
        config.keyFile = dir.path() + "/absent.key";
    }
    if (c.error[0] == '\0') {
        const std::shared_ptr<ChatModel> model = makeChatModel(config);
        // A null model is a valid result: with neither endpoint nor model set, start-up goes on
        // without one.
        EXPECT_EQ(model != nullptr, c.expectModel);
        if (model) {
            EXPECT_EQ(model->modelName(), c.model);
        }
        return;
    }
    try {
        (void)makeChatModel(config);
        // FAIL records the failure and returns, so the handler below does not see it. An exception
        // of a type other than runtime_error is not caught here and makes the test fail.
        FAIL() << "started";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(c.error), std::string::npos) << message;
        // Checked for every refused row, including those where the key was read and then rejected,
        // such as the two-line key.
        EXPECT_EQ(message.find(kSecret), std::string::npos) << "the key is echoed: " << message;
    }
}

// Modes 0600 and 0400 pass, while a read bit for the group (0640) or for others (0644) is refused
// with the octal mode in the message. White space at the end of a key is tolerated, but a file
// with nothing else counts as empty. In the two-line key the break lies in the middle, so trimming
// does not remove it and the value is refused for its control characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatModelConfigTest,
    ::testing::Values(
        ConfigCase{"no_endpoint_no_model", "", "", std::nullopt, 0, "", false},
        ConfigCase{"http_without_key", "http://127.0.0.1:9/v1", "m", std::nullopt, 0, "", true},
        ConfigCase{"https_with_private_key", "https://api.example.com/v1", "m",
                   std::string(kSecret) + " \n", 0600, "", true},
        ConfigCase{"owner_read_only_key", "https://api.example.com", "m", std::string(kSecret),
                   0400, "", true},
        ConfigCase{"model_without_endpoint", "", "m", std::nullopt, 0, "need --ai-endpoint", false},
        ConfigCase{"endpoint_without_model", "http://127.0.0.1:9", "", std::nullopt, 0,
                   "--ai-model", false},
        ConfigCase{"other_scheme", "ftp://example.com", "m", std::nullopt, 0, "http:// or https://",
                   false},
        ConfigCase{"user_info_in_url", "https://user:pw@example.com/v1", "m", std::nullopt, 0,
                   "user info", false},
        ConfigCase{"no_host", "https:///v1", "m", std::nullopt, 0, "no host", false},
        ConfigCase{"key_readable_by_others", "https://example.com", "m", std::string(kSecret), 0644,
                   "accessible by group or others (mode 0644)", false},
        ConfigCase{"key_readable_by_group", "https://example.com", "m", std::string(kSecret), 0640,
                   "mode 0640", false},
        ConfigCase{"missing_key_file", "https://example.com", "m", std::nullopt, 0,
                   "cannot read the AI key file", false},
        ConfigCase{"empty_key", "https://example.com", "m", std::string(" \n"), 0600, "is empty",
                   false},
        ConfigCase{"two_line_key", "https://example.com", "m",
                   std::string(kSecret) + "\nX-Extra: 1", 0600, "control characters", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The file ends in five characters of mixed white space, including a Windows line end, and the
// result must equal the bare key. Trimming a single newline would not be enough.
TEST(ApiKeyFileTest, TrailingWhiteSpaceIsTrimmed) {
    TempDir dir;
    const std::string path = dir.path() + "/ai.key";
    std::ofstream(path, std::ios::binary) << kSecret << "\r\n\t \n";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(readApiKeyFile(path), kSecret);
}

struct UrlCase {
    const char* url;
    const char* origin;  ///< "" when refused
    const char* basePath;
};

// The origin keeps scheme, host and port. The base path loses its trailing slash, so "/v1/"
// becomes "/v1" and a lone "/" becomes empty. A query, a fragment, a missing scheme or a space in
// the host is refused.
TEST(EndpointUrlTest, SplitsOriginAndBasePath) {
    const std::vector<UrlCase> cases{
        {"https://api.example.com/v1", "https://api.example.com", "/v1"},
        {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080", "/v1"},
        {"http://localhost:11434", "http://localhost:11434", ""},
        {"https://example.com/", "https://example.com", ""},
        {"https://example.com/v1?x=1", "", ""},
        {"https://example.com/v1#top", "", ""},
        {"example.com/v1", "", ""},
        {"http://exa mple.com", "", ""},
    };
    for (const UrlCase& c : cases) {
        std::string error;
        const std::optional<EndpointUrl> url = parseEndpointUrl(c.url, error);
        // A refused address must give no value and also a reason. basePath is not compared for
        // these rows.
        if (c.origin[0] == '\0') {
            EXPECT_FALSE(url.has_value()) << c.url;
            EXPECT_FALSE(error.empty()) << c.url;
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.url << ": " << error;
        EXPECT_EQ(url->origin, c.origin) << c.url;
        EXPECT_EQ(url->basePath, c.basePath) << c.url;
    }
}

// Flags are accepted both as "--name value" and as "--name=value". Of the nine arguments, the
// three that belong to others must remain in their order. "--ai-port" shares the "--ai-" prefix
// and still has to stay along with its value, so matching by prefix would break this test.
TEST(ChatModelFlagsTest, TakesOnlyItsOwnFlags) {
    std::vector<std::string> args{"--ai-port",
                                  "9000",
                                  "--ai-endpoint",
                                  "http://127.0.0.1:1/v1",
                                  "--quiet",
                                  "--ai-model=m1",
                                  "--ai-key-file",
                                  "/k",
                                  "--ai-timeout-ms=250"};
    ChatModelConfig config;
    std::string message;
    ASSERT_TRUE(takeChatModelFlags(args, config, message)) << message;
    EXPECT_EQ(args, (std::vector<std::string>{"--ai-port", "9000", "--quiet"}));
    EXPECT_EQ(config.endpoint, "http://127.0.0.1:1/v1");
    EXPECT_EQ(config.model, "m1");
    EXPECT_EQ(config.keyFile, "/k");
    EXPECT_EQ(config.timeout, std::chrono::milliseconds(250));

    // A timeout of zero, a fraction and 600001 ms are refused, and so is a flag at the end of the
    // list with no value after it.
    const std::vector<std::vector<std::string>> refused{{"--ai-timeout-ms", "0"},
                                                        {"--ai-timeout-ms=1.5"},
                                                        {"--ai-timeout-ms", "600001"},
                                                        {"--ai-model"}};
    // Iterates by copy because takeChatModelFlags edits the list it is given and the table is
    // const.
    for (std::vector<std::string> bad : refused) {
        ChatModelConfig ignored;
        std::string why;
        EXPECT_FALSE(takeChatModelFlags(bad, ignored, why)) << bad.front();
        // The message must name the flag without its value. For "--ai-timeout-ms=1.5" the "=" is
        // at position 15, so the first 15 characters are searched for. Without "=" find gives npos
        // and substr returns the whole argument. The flag is read after the call, so a refused
        // call has to leave it at the front of the list.
        EXPECT_NE(why.find(bad.front().substr(0, bad.front().find('='))), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace kiv::server::ai
