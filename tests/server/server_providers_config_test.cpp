// The operator's providers file: private files only, every address https (http on loopback),
// and clear errors for whatever does not fit.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/app/cli.h"
#include "server/auth/provider_config.h"

namespace kiv::server::test {
namespace {

// Gives each test a fresh directory of its own, so a secret file or a mode left by one test cannot
// decide the result of another.
class ProvidersFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-providers-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Writes a file and answers its path. The temporary stream is closed at the end of its
    // statement, so the text is on disk before the caller reads it. The explicit chmod sets the
    // exact mode whatever the umask is, and resets it when a test writes the same name again.
    std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::string m_dir;
};

// The three entries differ in what they leave out. The first has no scopes and no display name,
// the second is plain OAuth 2 with its endpoints spelled out and no secret, and the third uses
// http on loopback, which is accepted, with allow lists in mixed case.
constexpr const char* kGood = R"({
  "publicUrl": "https://kiv.example/",
  "linkVerifiedEmail": true,
  "providers": [
    {"id": "google", "kind": "oidc", "issuer": "https://accounts.example/",
     "clientId": "abc", "clientSecretFile": "google.secret"},
    {"id": "github", "kind": "oauth2", "displayName": "GitHub",
     "authorizationEndpoint": "https://gh.example/login/oauth/authorize",
     "tokenEndpoint": "https://gh.example/login/oauth/access_token",
     "userInfoEndpoint": "https://api.gh.example/user",
     "clientId": "def", "scopes": ["read:user", "user:email"], "nameField": "login"},
    {"id": "dev", "kind": "oidc", "issuer": "http://127.0.0.1:9000", "clientId": "x",
     "scopes": ["email"], "allowedEmails": ["Ann@Example.org"], "allowedDomains": ["Corp.Example"],
     "allowedSubjects": ["248289761001"]}
  ]
})";

TEST_F(ProvidersFileTest, ReadsProvidersWithTheirSecrets) {
    // The secret has to exist before the providers file is read, because reading the one loads the
    // other. The line break at the end is there to show that it does not become part of the
    // secret.
    write("google.secret", "s3cret\n");
    const ProvidersConfig config = readProvidersFile(write("providers.json", kGood));
    EXPECT_EQ(config.publicUrl, "https://kiv.example");
    EXPECT_TRUE(config.linkVerifiedEmail);
    ASSERT_EQ(config.providers.size(), 3u);
    const OutsideProvider& google = config.providers[0];
    EXPECT_EQ(google.kind, ProviderKind::Oidc);
    EXPECT_EQ(google.issuer, "https://accounts.example");
    EXPECT_EQ(google.clientSecret, "s3cret");
    // An OpenID Connect entry without scopes gets these three.
    EXPECT_EQ(google.scopes, (std::vector<std::string>{"openid", "email", "profile"}));
    const OutsideProvider* github = config.find("github");
    ASSERT_TRUE(github);
    EXPECT_EQ(github->kind, ProviderKind::OAuth2);
    EXPECT_EQ(github->displayName, "GitHub");
    // A missing clientSecretFile is no error; the secret is simply empty.
    EXPECT_TRUE(github->clientSecret.empty());
    EXPECT_EQ(github->nameField, "login");
    // The subjects of a plain OAuth 2 provider are those of its user-info service.
    EXPECT_EQ(identityIssuerOf(*github), "https://api.gh.example");
    EXPECT_EQ(identityIssuerOf(google), "https://accounts.example");
    // The file names only "email" here; "openid" is put in front of it for an OpenID Connect
    // provider.
    EXPECT_EQ(config.providers[2].scopes, (std::vector<std::string>{"openid", "email"}));
    EXPECT_EQ(config.providers[2].allowedEmails, std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(config.providers[2].allowedDomains, std::vector<std::string>{"corp.example"});
    EXPECT_EQ(config.providers[2].allowedSubjects, std::vector<std::string>{"248289761001"});
    // Lists the file does not mention stay empty. A list written out as [] is refused instead, as
    // the EmptyAllowList case below shows.
    EXPECT_TRUE(google.allowedEmails.empty() && google.allowedDomains.empty());
}

TEST_F(ProvidersFileTest, RefusesFilesOthersCanRead) {
    write("google.secret", "s3cret");
    // The secret file is private at this point, so the refusal can only come from the mode of the
    // providers file.
    const std::string path = write("providers.json", kGood, 0644);
    try {
        (void)readProvidersFile(path);
        // FAIL records the failure and returns from the test, so it does not end up in the catch
        // block, which sees only what the reader threw.
        FAIL() << "a world-readable providers file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("accessible by group or others (mode 0644)"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos);
    }
    // Now the roles are swapped: the secret is readable by the group, and writing the providers
    // file again puts it back to 0600. The error must therefore name the secret file and its
    // provider.
    write("google.secret", "s3cret", 0640);
    try {
        (void)readProvidersFile(write("providers.json", kGood));
        FAIL() << "a group-readable secret file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("client secret file of \"google\""), std::string::npos)
            << e.what();
        // The message may name the file but must not quote what is in it.
        EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
    }
}

// One faulty configuration, with a fragment that the error must contain; the rest of the wording
// is free to change.
struct BadCase {
    const char* name;
    const char* json;
    const char* message;
};

// Test names show the case, not its bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class ProvidersConfigErrorTest : public ::testing::TestWithParam<BadCase> {};

// The second argument is the directory for relative secret paths. It does not exist, which the
// MissingSecretFile case relies on: "gone" has to be reported as /nonexistent/gone.
TEST_P(ProvidersConfigErrorTest, SaysWhatIsWrong) {
    try {
        (void)parseProvidersConfig(GetParam().json, "/nonexistent");
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Indexes in the messages count from zero: in AllowedEmailWithoutAt the first address is fine and
// the second, "example.org", is reported as [1]. The names double as test names, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ProvidersConfigErrorTest,
    ::testing::Values(
        BadCase{"NotJson", "{", "not JSON"},
        BadCase{"UnknownMember", R"({"providers": [], "publicURL": "x"})",
                "unknown member \"publicURL\""},
        BadCase{"PlainHttpIssuer",
                R"({"providers": [{"id": "a", "kind": "oidc", "issuer": "http://id.example",
                    "clientId": "c"}]})",
                "\"issuer\" must be an https address"},
        BadCase{"IssuerWithUserInfo",
                R"({"providers": [{"id": "a", "kind": "oidc",
                    "issuer": "https://u:p@id.example", "clientId": "c"}]})",
                "\"issuer\" must be an https address"},
        BadCase{"RepeatedId",
                R"({"providers": [{"id": "a", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c"}, {"id": "a", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c"}]})",
                "the id \"a\" is used twice"},
        BadCase{"LocalId",
                R"({"providers": [{"id": "local", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c"}]})",
                "built-in provider"},
        BadCase{"IdWithSlash",
                R"({"providers": [{"id": "a/b", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c"}]})",
                "\"id\" must be 1 to 40"},
        BadCase{"UnknownKind", R"({"providers": [{"id": "a", "kind": "saml", "clientId": "c"}]})",
                "\"kind\" must be \"oidc\" or \"oauth2\""},
        BadCase{"OAuth2WithoutTokenEndpoint",
                R"({"providers": [{"id": "a", "kind": "oauth2", "clientId": "c",
                    "authorizationEndpoint": "https://i.example/a",
                    "userInfoEndpoint": "https://i.example/u"}]})",
                "\"tokenEndpoint\" is required"},
        BadCase{"MissingClientId",
                R"({"providers": [{"id": "a", "kind": "oidc", "issuer": "https://i.example"}]})",
                "\"clientId\" is required"},
        BadCase{"MissingSecretFile",
                R"({"providers": [{"id": "a", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c", "clientSecretFile": "gone"}]})",
                "cannot read the client secret file of \"a\" /nonexistent/gone"},
        BadCase{"EmptyAllowList",
                R"({"providers": [{"id": "a", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c", "allowedEmails": []}]})",
                "\"allowedEmails\" must name at least one entry"},
        BadCase{"AllowedEmailWithoutAt",
                R"({"providers": [{"id": "a", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c", "allowedEmails": ["ann@example.org", "example.org"]}]})",
                "\"allowedEmails\"[1] must be an e-mail address"},
        BadCase{"WildcardDomain",
                R"({"providers": [{"id": "a", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c", "allowedDomains": ["*.example.org"]}]})",
                "\"allowedDomains\"[0] must be a domain such as example.org"},
        BadCase{"DomainWithAt",
                R"({"providers": [{"id": "a", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c", "allowedDomains": ["@example.org"]}]})",
                "\"allowedDomains\"[0] must be a domain"},
        BadCase{"SubjectNotText",
                R"({"providers": [{"id": "a", "kind": "oidc", "issuer": "https://i.example",
                    "clientId": "c", "allowedSubjects": [42]}]})",
                "\"allowedSubjects\"[0] must be a text"},
        BadCase{"PublicUrlWithPath", R"({"publicUrl": "https://kiv.example/app", "providers": []})",
                "\"publicUrl\" must be an origin"}),
    [](const auto& info) { return std::string(info.param.name); });

// The endpoints an issuer's discovery document names: an https issuer's must all be https, even on
// loopback; only an http issuer on loopback (a test or a developer's provider) may name http ones.
TEST(DiscoveryEndpointTest, AnHttpsIssuersEndpointsMustBeHttps) {
    // One pair of issuer and endpoint, with whether that issuer may name that endpoint.
    struct Case {
        const char* issuer;
        const char* endpoint;
        bool accepted;
    };
    const Case cases[] = {
        {"https://id.example", "https://id.example/token", true},
        {"https://id.example", "https://other.example:8443/token", true},
        {"https://id.example", "http://id.example/token", false},
        {"https://id.example", "HTTP://id.example/token", false},
        {"https://id.example", "http://127.0.0.1:9000/token", false},
        {"https://127.0.0.1:9000", "http://127.0.0.1:9000/token", false},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/token", true},
        {"http://localhost:9000", "https://id.example/token", true},
        {"http://127.0.0.1:9000", "http://id.example/token", false},
        {"https://id.example", "https://u:p@id.example/token", false},
        {"https://id.example", "ftp://id.example/token", false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // pair tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(isAcceptableEndpointOf(c.issuer, c.endpoint), c.accepted)
            << c.issuer << " " << c.endpoint;
}

TEST(ProvidersFlagTest, CommandLineNamesTheFile) {
    ServerOptions options;
    std::string message;
    // The arguments are passed without the program name. The result says what to do next, while
    // the values land in options.
    EXPECT_EQ(parseCommandLine({"--providers", "/etc/kiv/providers.json"}, options, message),
              CliAction::Run);
    EXPECT_EQ(options.providersFile, "/etc/kiv/providers.json");
    // A flag at the end of the line with no value after it is an error, not an empty path.
    EXPECT_EQ(parseCommandLine({"--providers"}, options, message), CliAction::Error);
}

}  // namespace
}  // namespace kiv::server::test
