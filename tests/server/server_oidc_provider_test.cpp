// Sign-in through a real OpenID Connect provider (oidc-provider on Node, tests/server/oidc, put in
// place by scripts/deps), driven by a scripted browser that keeps cookies and submits the
// provider's forms: start → login → consent → callback → tokens in the fragment → /auth/me. Then
// the failures a provider or an attacker can cause.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <vector>

#include "tests/support/server_in_process.h"

namespace kiv::server::test {
namespace {

// The web application: its sign-ins are bound to the browser by a cookie the browser keeps.
constexpr const char* kApp = "https://kiv.example/";
const std::string kProviderDir = std::string(KIV_SOURCE_DIR) + "/tests/server/oidc";

// The Node provider as a child process; its standard input closing ends it.
class NodeProvider {
public:
    // Starts the child and waits for its first output line, which carries the port. A failed start
    // is reported through `error` instead of an exception, so check that before using `port`.
    NodeProvider() {
        if (!std::filesystem::exists(kProviderDir + "/node_modules/oidc-provider")) {
            error = "the test provider is not installed in " + kProviderDir +
                    "/node_modules: run scripts/deps (it needs Node.js and npm)";
            // Nothing has been started yet: the pid and both descriptors are still -1, and the
            // destructor then has nothing to do.
            return;
        }
        // The close-on-exec flag keeps the original pipe ends out of the Node process; the copies
        // made by dup2 do not carry the flag and remain as its standard input and output.
        // Otherwise the child would hold the write end of its own input and would not see it
        // close.
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        // If fork fails, the pid is -1 and no writer is left on the output pipe once the parent
        // has closed its copy. The read below then meets end of file and the start counts as
        // failed. The same happens when `node` cannot be run and the child exits with 127.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const std::string script = kProviderDir + "/provider.mjs";
            ::execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        std::string text;
        char buf[256];
        // A line may arrive in pieces, so reading goes on until a newline. The 30 s limit holds
        // for each wait, not for the whole start; a timeout, an error or end of file leaves the
        // loop with whatever text has come.
        while (text.find('\n') == std::string::npos) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) break;
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        // "listening " is 10 characters long, so "listening 40123" gives port 40123. With any
        // other text the port stays 0 and the text becomes part of the error message.
        if (text.rfind("listening ", 0) == 0) port = std::atoi(text.c_str() + 10);
        if (port <= 0)
            error =
                "the test provider did not start (is Node.js installed? `node` must be on "
                "PATH): " +
                text;
    }
    // The child is asked to end in two ways, by closing its input and by SIGTERM, and is then
    // waited for so that no zombie process is left. The output pipe is closed last, so the child
    // can still write while it shuts down.
    ~NodeProvider() {
        if (m_in >= 0) ::close(m_in);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }

    std::string issuer() const { return "http://127.0.0.1:" + std::to_string(port); }
    // Changes the running provider's behaviour from outside the sign-in flow. A failed ASSERT
    // leaves only this function; the calling test goes on with its failure recorded.
    void control(const std::string& what, const std::string& body) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(20);
        auto r = c.Post("/test-control/" + what, body, "text/plain");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 204);
    }

    // Stays 0 until the child has reported the port it listens on.
    int port = 0;
    std::string error;

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

// Enough of a browser for the sign-in: follows redirects (relative ones too), keeps cookies per
// host, path by path, and submits forms.
class ScriptedBrowser {
public:
    // The result of a walk. A status of 0 means that the walk itself failed, and a test failure
    // has then been recorded.
    struct Page {
        int status = 0;
        std::string url;
        std::string body;
        std::string location;  ///< the redirect that was not followed (into the application)
    };

    Page get(const std::string& url) { return go("GET", url, {}); }

    // Submits the page's form whose action contains `actionPart`, with `fields` over its inputs.
    Page submit(const Page& page, const std::string& actionPart,
                const std::map<std::string, std::string>& fields = {}) {
        // A form's content is matched up to the nearest closing tag, across line breaks. Inputs
        // count only if they have a name followed by a value attribute, so hidden fields are
        // picked up, while an input without a value has to be supplied through `fields`.
        static const std::regex formRe(R"re(<form[^>]*action="([^"]+)"[^>]*>([\s\S]*?)</form>)re");
        static const std::regex inputRe(R"re(<input[^>]*name="([^"]+)"[^>]*value="([^"]*)")re");
        for (std::sregex_iterator f(page.body.begin(), page.body.end(), formRe), end; f != end;
             ++f) {
            const std::string action = (*f)[1];
            if (action.find(actionPart) == std::string::npos) continue;
            std::map<std::string, std::string> values;
            // Needs a variable of its own: the regex iterator below keeps pointing into this
            // string while it runs.
            const std::string inner = (*f)[2];
            for (std::sregex_iterator i(inner.begin(), inner.end(), inputRe); i != end; ++i)
                values[(*i)[1]] = (*i)[2];
            // Applied after the page's inputs, so these values win, and names the form did not
            // give are added.
            for (const auto& [k, v] : fields) values[k] = v;
            // Fields go out in the map's key order. For example, login "ann" and password
            // "ann-pass" become "login=ann&password=ann-pass". Values are percent-encoded, names
            // are sent as they are.
            std::string body;
            for (const auto& [k, v] : values)
                body +=
                    (body.empty() ? "" : "&") + k + "=" + httplib::detail::encode_query_param(v);
            return go("POST", resolve(page.url, action), body);
        }
        // The failure is recorded but does not stop the test; the empty page makes later checks
        // fail as well.
        ADD_FAILURE() << "no form with action " << actionPart << " in " << page.body;
        return {};
    }

    /// Redirects into this prefix end the walk (they belong to the application).
    std::string stopAt = kApp;

private:
    struct Cookie {
        std::string path;
        std::string value;
    };

    static std::string originOf(const std::string& url) {
        return url.substr(0, url.find('/', url.find("://") + 3));
    }
    // A target without a scheme is appended to the origin of the base, so it must start with a
    // slash. The path of the base plays no part.
    static std::string resolve(const std::string& base, const std::string& target) {
        if (target.find("://") != std::string::npos) return target;
        return originOf(base) + target;
    }

    // Makes one request per turn and follows redirects itself, since httplib does not follow them
    // unless told to. That way cookies are stored and chosen anew at each hop, and the walk can
    // halt before a given address. The parameters are taken by value because each redirect
    // rewrites them.
    Page go(std::string method, std::string url, std::string body) {
        for (int hop = 0; hop < 20; ++hop) {
            const std::string origin = originOf(url);
            std::string path = url.substr(origin.size());
            // The URL of a bare origin has no path, but a request needs one.
            if (path.empty()) path = "/";
            httplib::Client c(origin);
            c.set_read_timeout(20);
            httplib::Headers headers;
            std::string cookies;
            // Cookie paths are compared with the path alone, without the query.
            const std::string pathOnly = path.substr(0, path.find('?'));
            for (const auto& [key, cookie] : m_jar[origin]) {
                // A cookie is sent when its path is a prefix of the requested one: a cookie for
                // "/auth" goes along to "/auth/me" but not to "/login".
                if (pathOnly.rfind(cookie.path, 0) != 0) continue;
                cookies += (cookies.empty() ? "" : "; ") + key.second + "=" + cookie.value;
            }
            if (!cookies.empty()) headers.emplace("Cookie", cookies);
            auto res = method == "POST"
                           ? c.Post(path, headers, body, "application/x-www-form-urlencoded")
                           : c.Get(path, headers);
            if (!res) {
                ADD_FAILURE() << "no answer from " << url;
                return {};
            }
            // Has to happen before the redirect is looked at, because sign-in pages also set
            // cookies on redirect responses.
            remember(origin, *res);
            // The URL is kept so that submit() can resolve a relative form action against it.
            Page page{res->status, url, res->body, {}};
            if (res->status < 300 || res->status > 399) return page;
            const std::string next = resolve(url, res->get_header_value("Location"));
            // Only redirect targets are compared with stopAt, not the URL the walk began with. The
            // page returned is the redirect itself, so its status is the 3xx one; that is why the
            // failure table expects 302 for errors handed to the application.
            if (next.rfind(stopAt, 0) == 0) {
                page.location = next;
                return page;
            }
            // Whatever the 3xx status was, the next request is a GET without a body, so a form is
            // not posted a second time.
            method = "GET";
            body.clear();
            url = next;
        }
        ADD_FAILURE() << "too many redirects";
        return {};
    }

    // For "sid=abc; path=/auth; httponly" this stores the value "abc" under the path "/auth" and
    // the name "sid". Without a semicolon the value runs to the end of the line, and without a
    // path attribute the cookie holds for "/". The response may carry several such headers.
    void remember(const std::string& origin, const httplib::Response& res) {
        for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
            const std::string& line = it->second;
            const auto eq = line.find('=');
            const auto semi = line.find(';');
            const std::string name = line.substr(0, eq);
            const std::string value = line.substr(eq + 1, semi - eq - 1);
            std::string path = "/";
            static const std::regex pathRe(R"re(;\s*path=([^;]+))re", std::regex::icase);
            std::smatch m;
            if (std::regex_search(line, m, pathRe)) path = m[1];
            // Servers delete a cookie by sending it empty or with an expiry at the start of 1970.
            // The entry is found by path and name, so the deletion has to name the same path as
            // the cookie it removes.
            const bool expired =
                value.empty() || line.find("expires=Thu, 01 Jan 1970") != std::string::npos;
            if (expired)
                m_jar[origin].erase({path, name});
            else
                m_jar[origin][{path, name}] = Cookie{path, value};
        }
    }

    // Cookies by origin, then by path and name. The origin includes the port, which keeps the
    // provider's cookies apart from those of kiv-server, as both run on 127.0.0.1. Each
    // ScriptedBrowser has its own jar, so a new object acts as a different browser.
    std::map<std::string, std::map<std::pair<std::string, std::string>, Cookie>> m_jar;
};

// A loopback port nothing listens on: bound for a moment, then closed.
int closedPort() {
    // The address is zero-initialised, so bind() gets port 0 and the system picks a free one;
    // getsockname() then writes the chosen port into `addr`, in network byte order.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Fixture that joins the two servers: the Node process is started once per test suite, as its
// start is slow, while kiv-server is restarted with OIDC settings for each test. Derived fixtures
// inherit this, so each suite gets a provider process of its own.
class OidcProviderTest : public ServerFixture {
protected:
    static void SetUpTestSuite() { s_provider = new NodeProvider(); }
    static void TearDownTestSuite() {
        delete s_provider;
        s_provider = nullptr;
    }

    void SetUp() override {
        ServerFixture::SetUp();
        // A provider that failed to start is reported here, once for every test. A fatal failure
        // in SetUp keeps GoogleTest from running the test body.
        ASSERT_TRUE(s_provider->error.empty()) << s_provider->error;
        ServerOptions o = makeOptions();
        o.clock = nullptr;  // the provider's tokens carry the real time
        o.logRequests = true;
        // The sink may be called from the server's threads, hence the lock. Lines that do not
        // start with "auth:" are dropped, so the tests can count sign-in messages exactly.
        o.logSink = [this](const std::string& line) {
            std::lock_guard lock(m_logMutex);
            if (line.rfind("auth:", 0) == 0) m_authLog.push_back(line);
        };
        OutsideProvider p;
        p.id = "test-oidc";
        p.kind = ProviderKind::Oidc;
        p.issuer = s_provider->issuer();
        p.clientId = "kiv";
        p.clientSecret = "kiv-secret";
        p.scopes = {"openid", "email", "profile"};
        o.providers.providers.push_back(p);
        // A provider nobody answers for: a port that was free a moment ago.
        OutsideProvider gone = p;
        // A copy of the working provider under another id and issuer, so that the unreachable
        // address is the only thing that can make a sign-in through it fail.
        gone.id = "gone";
        gone.issuer = "http://127.0.0.1:" + std::to_string(closedPort());
        o.providers.providers.push_back(gone);
        restartServer(std::move(o));
        // The provider must know the callback address, and that contains the server's port. It can
        // therefore be registered only after the restart, and again for each test.
        s_provider->control("client",
                            "http://127.0.0.1:" + std::to_string(m_app->port(Family::Auth)) +
                                "/auth/test-oidc/callback");
        // The provider outlives the single test, so a test that ended before switching this off
        // would otherwise spoil the next one.
        s_provider->control("tamper", "off");
    }

    std::string startUrl(const std::string& provider = "test-oidc") {
        return "http://127.0.0.1:" + std::to_string(m_app->port(Family::Auth)) + "/auth/" +
               provider + "/start?redirect=" + httplib::detail::encode_query_param(kApp);
    }

    // Walks to the provider's login form (the browser stops there).
    ScriptedBrowser::Page toLogin(ScriptedBrowser& browser) {
        // EXPECT rather than ASSERT, as a function that returns a value cannot use the fatal form.
        // After a failure the page is still handed back.
        auto page = browser.get(startUrl());
        EXPECT_EQ(page.status, 200) << page.body;
        EXPECT_NE(page.body.find("Sign in"), std::string::npos) << page.body;
        return page;
    }

    // Logs in and consents; answers the last page (the redirect into the application).
    ScriptedBrowser::Page signIn(ScriptedBrowser& browser, const std::string& login,
                                 const std::string& password) {
        // This overload hides the fixture's own signIn() inside this class. It needs a browser
        // that the provider does not know yet: with a provider session already in the jar, the
        // login form would not come up.
        auto consent =
            browser.submit(toLogin(browser), "/login", {{"login", login}, {"password", password}});
        return browser.submit(consent, "/confirm");
    }

    // Stops the browser at kiv-server's callback, so the test holds the code.
    static void stopAtCallback(ScriptedBrowser& browser, int authPort) {
        // The provider's last redirect is then returned in `location` instead of being requested.
        // It holds both the code and the state, which a test can change or send from elsewhere.
        browser.stopAt =
            "http://127.0.0.1:" + std::to_string(authPort) + "/auth/test-oidc/callback";
    }

    std::vector<std::string> authLog() {
        // Answers a copy, so the caller can look through it while the server may still be logging.
        std::lock_guard lock(m_logMutex);
        return m_authLog;
    }

    std::map<std::string, std::string> fragmentOf(const ScriptedBrowser::Page& page) {
        // Tokens and errors alike reach the application behind the "#" of its address. A page that
        // did not end there is reported together with its body, which usually tells more than the
        // missing address.
        EXPECT_EQ(page.location.rfind(std::string(kApp) + "#", 0), 0u)
            << page.location << " " << page.body;
        return fragmentParams(page.location);
    }

    static NodeProvider* s_provider;
    std::mutex m_logMutex;
    std::vector<std::string> m_authLog;
};

NodeProvider* OidcProviderTest::s_provider = nullptr;

TEST_F(OidcProviderTest, EachAccountSignsInAsItsOwnUser) {
    std::string annId;
    for (const auto& [login, email] :
         {std::pair{"ann", "ann@example.org"}, std::pair{"ben", "ben@example.org"}}) {
        // A new browser for each account, so that the second sign-in does not continue the first
        // one's session at the provider.
        ScriptedBrowser browser;
        auto params = fragmentOf(signIn(browser, login, std::string(login) + "-pass"));
        ASSERT_FALSE(params["access_token"].empty());
        EXPECT_FALSE(params["refresh_token"].empty());
        auto me = client(Family::Auth)
                      .Get("/auth/me", {{"Authorization", "Bearer " + params["access_token"]}});
        ASSERT_EQ(me->status, 200);
        const json::Value user = *parseBody(me).get(u"user");
        EXPECT_EQ(str(user, u"email"), email);
        // The first account leaves its id here, and the second must get a different one.
        if (annId.empty())
            annId = str(user, u"id");
        else
            EXPECT_NE(str(user, u"id"), annId);
    }
    // A successful sign-in writes no "auth:" line. The index is used only when the check fails,
    // and then the log has an entry.
    EXPECT_TRUE(authLog().empty()) << authLog()[0];
}

TEST_F(OidcProviderTest, WrongPasswordStaysAtTheProvider) {
    ScriptedBrowser browser;
    auto page =
        browser.submit(toLogin(browser), "/login", {{"login", "ann"}, {"password", "nope"}});
    EXPECT_NE(page.body.find("Wrong login or password"), std::string::npos);
    // No location means that the browser was not sent into the application.
    EXPECT_TRUE(page.location.empty());
}

// Declared early because the table's functions take the fixture, while the fixture in turn is
// parameterised with the table's row type.
class OidcFailureTest;

// One row of the failure table: `run` brings the failure about and returns the last page, and the
// other fields say what that page must look like.
struct OidcFailure {
    const char* name;
    std::function<ScriptedBrowser::Page(OidcFailureTest&)> run;
    int status;
    const char* error;  ///< empty: the plain 400 page
};

// Test names show the case, not its bytes.
void PrintTo(const OidcFailure& c, std::ostream* os) {
    *os << c.name;
}

// The table's lambdas are not members of the fixture, so the protected helpers they call are made
// public here, and the two accessors give them the port and the provider.
class OidcFailureTest : public OidcProviderTest, public ::testing::WithParamInterface<OidcFailure> {
public:
    using OidcProviderTest::signIn;
    using OidcProviderTest::startUrl;
    using OidcProviderTest::stopAtCallback;
    using OidcProviderTest::toLogin;
    int authPort() { return m_app->port(Family::Auth); }
    NodeProvider& provider() { return *s_provider; }
};

TEST_P(OidcFailureTest, EndsWithAnErrorAndOneLogLine) {
    const ScriptedBrowser::Page page = GetParam().run(*this);
    EXPECT_EQ(page.status, GetParam().status) << page.body;
    // An empty error text selects the plain page: there the browser stays on kiv-server and gets
    // an explanation instead of a redirect.
    if (*GetParam().error) {
        auto params = fragmentOf(page);
        EXPECT_EQ(params["error"], GetParam().error);
        EXPECT_FALSE(params["error_description"].empty());
        // Uses count() because operator[] would add the key to the map.
        EXPECT_EQ(params.count("access_token"), 0u);
    } else {
        EXPECT_TRUE(page.location.empty()) << page.location;
        EXPECT_NE(page.body.find("Вход не удалось завершить"), std::string::npos) << page.body;
    }
    const auto log = authLog();
    // Exactly one line for the whole run. In a case with a successful sign-in before the failing
    // one, the successful part must therefore stay silent.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" failed: "), std::string::npos) << log[0];
    // The log line may describe the failure but must contain neither the client secret nor the
    // authorization code.
    EXPECT_EQ(log[0].find("kiv-secret"), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("code="), std::string::npos) << log[0];
}

// Each row becomes a test of its own. The last argument takes the row's name as the suffix of the
// test name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, OidcFailureTest,
    ::testing::Values(
        OidcFailure{"WrongState",
                    [](OidcFailureTest& t) {
                        ScriptedBrowser browser;
                        OidcFailureTest::stopAtCallback(browser, t.authPort());
                        const std::string callback = t.signIn(browser, "ann", "ann-pass").location;
                        const std::regex state("state=[^&]+");
                        // Only the state is changed, the code stays genuine: "code=abc&state=xyz"
                        // becomes "code=abc&state=forged". An unknown state must lead to the plain
                        // 400 page, not to a redirect.
                        return ScriptedBrowser().get(
                            std::regex_replace(callback, state, "state=forged"));
                    },
                    400, ""},
        OidcFailure{"ReplayedCode",
                    [](OidcFailureTest& t) {
                        ScriptedBrowser browser;
                        OidcFailureTest::stopAtCallback(browser, t.authPort());
                        const std::string first = t.signIn(browser, "ann", "ann-pass").location;
                        // With the stop address set back to the application, the held callback is
                        // now really requested and its redirect into the application ends the
                        // walk. That spends the code.
                        browser.stopAt = kApp;
                        EXPECT_FALSE(
                            fragmentParams(browser.get(first).location)["access_token"].empty());
                        // A fresh sign-in's state with the spent code.
                        OidcFailureTest::stopAtCallback(browser, t.authPort());
                        // No form is submitted here: the browser still has its session at the
                        // provider, so the walk runs straight through to a second callback with a
                        // new code and a new state.
                        const std::string second = browser.get(t.startUrl()).location;
                        const std::regex code("code=[^&]+");
                        std::smatch spent;
                        std::regex_search(first, spent, code);
                        browser.stopAt = kApp;
                        // The match includes the "code=" part, so it replaces the whole parameter.
                        // State and browser cookie are valid, which leaves the spent code as the
                        // only reason to fail, and it is the provider that refuses it.
                        return browser.get(std::regex_replace(second, code, spent.str()));
                    },
                    302, "provider_error"},
        OidcFailure{"CallbackInAnotherBrowser",
                    [](OidcFailureTest& t) {
                        ScriptedBrowser browser;
                        OidcFailureTest::stopAtCallback(browser, t.authPort());
                        const std::string callback = t.signIn(browser, "ann", "ann-pass").location;
                        // The callback address is unchanged, but the new browser lacks the cookie
                        // set at the start of the sign-in. Unlike with a forged state, the error
                        // still goes to the application.
                        return ScriptedBrowser().get(callback);
                    },
                    302, "sign_in_expired"},
        OidcFailure{"NonceMismatch",
                    [](OidcFailureTest& t) {
                        // The browser is sent to the provider with another nonce than the one
                        // kiv-server keeps, as with a code injected from another sign-in.
                        ScriptedBrowser browser;
                        // Halts at the very first redirect, from kiv-server to the provider, so
                        // that the authorization request can be changed before it is sent.
                        browser.stopAt = "http://127.0.0.1:" + std::to_string(t.provider().port);
                        const std::string authorize = browser.get(t.startUrl()).location;
                        browser.stopAt = kApp;
                        // The same browser goes on, so its cookie and the state still fit. The
                        // mismatch shows only when the ID token comes back with "another-nonce".
                        auto login = browser.get(std::regex_replace(
                            authorize, std::regex("nonce=[^&]+"), "nonce=another-nonce"));
                        auto consent = browser.submit(login, "/login",
                                                      {{"login", "ann"}, {"password", "ann-pass"}});
                        return browser.submit(consent, "/confirm");
                    },
                    302, "invalid_id_token"},
        OidcFailure{"TamperedIdToken",
                    [](OidcFailureTest& t) {
                        // Has to be switched on before the sign-in, because the code is exchanged
                        // for the tokens during the last hops of signIn().
                        t.provider().control("tamper", "on");
                        ScriptedBrowser browser;
                        auto page = t.signIn(browser, "ann", "ann-pass");
                        t.provider().control("tamper", "off");
                        return page;
                    },
                    302, "invalid_id_token"},
        OidcFailure{"DeniedConsent",
                    [](OidcFailureTest& t) {
                        ScriptedBrowser browser;
                        auto consent = browser.submit(t.toLogin(browser), "/login",
                                                      {{"login", "ann"}, {"password", "ann-pass"}});
                        // The login itself succeeds; the refusal comes from the consent page's
                        // other form, the one whose action contains "/abort".
                        return browser.submit(consent, "/abort");
                    },
                    302, "access_denied"},
        OidcFailure{"ProviderDown",
                    [](OidcFailureTest& t) { return ScriptedBrowser().get(t.startUrl("gone")); },
                    302, "provider_unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::server::test
