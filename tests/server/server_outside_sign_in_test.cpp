// Sign-in through an outside OAuth 2 provider without OpenID Connect (a small fake on a free
// loopback port, github-like: a numeric id, the profile at a user-info address): the whole flow,
// separate users, and every failure ending at the application with an error and one log line.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "server/auth/crypto.h"
#include "tests/support/server_in_process.h"

namespace kiv::server::test {
namespace {

// Runs the server in-process against a small provider living in the same test program, and plays
// the browser with plain HTTP calls. toCallback() asks the server to start, takes the redirect to
// the provider and returns the callback address without requesting it, so a test can alter, delay
// or replay that address before callback() sends it. The final redirect carries tokens or an error
// in its fragment, and a log sink gathers the lines starting with "auth:" for the tests to count.
// Derived fixtures change the options or the provider through hooks that run before the server
// restarts.
constexpr const char* kApp = "http://localhost:5173/";

struct FakeUser {
    int id;
    std::string login;
    std::string email;
    bool emailVerified = false;
};

// Consents at once for `nextUser`, or denies when `deny` is set; checks PKCE and the client.
class FakeOAuth2Provider {
public:
    // The three handlers pass one person along: /authorize stores a grant under a new code, /token
    // trades that code for an access token, and /user looks the token up. The constructor returns
    // only once the listener runs, so `port` is final and requests can be sent at once.
    FakeOAuth2Provider() {
        m_server.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            // The parameters arrive decoded, so the state has to be encoded again before it goes
            // into a new query. The fixed "?" relies on the redirect address having no query of
            // its own.
            std::string target = req.get_param_value("redirect_uri") + "?state=" +
                                 httplib::detail::encode_query_param(req.get_param_value("state"));
            // A denial returns before a code is made, so no grant is left behind. The state still
            // travels back with the error.
            if (deny) {
                res.set_redirect(target + "&error=access_denied", 302);
                return;
            }
            const std::string code = "code-" + std::to_string(++m_codes);
            // The person is copied at consent time, so changing `nextUser` later does not affect a
            // code already handed out.
            m_grants[code] = {req.get_param_value("code_challenge"),
                              req.get_param_value("redirect_uri"), nextUser};
            // A set, so repeated sign-ins with one method leave a single element and a test can
            // compare the whole set with {"S256"}.
            challengeMethods.insert(req.get_param_value("code_challenge_method"));
            res.set_redirect(target + "&code=" + code, 302);
        });
        m_server.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            auto it = m_grants.find(req.get_param_value("code"));
            // The end() test must come first, because the later terms dereference `it`. The last
            // term is the PKCE check: the hash of the verifier sent now must equal the challenge
            // stored at consent. A mismatch answers 400 and leaves the grant in place.
            const bool ok =
                it != m_grants.end() && req.get_param_value("client_id") == "kiv" &&
                req.get_param_value("client_secret") == "fake-secret" &&
                req.get_param_value("grant_type") == "authorization_code" &&
                req.get_param_value("redirect_uri") == it->second.redirectUri &&
                crypto::base64UrlEncode(crypto::sha256(req.get_param_value("code_verifier"))) ==
                    it->second.challenge;
            if (!ok) {
                res.status = 400;
                res.set_content(R"({"error":"invalid_grant"})", "application/json");
                return;
            }
            // A copy, because the erase below destroys the grant while the answer still needs the
            // person.
            const FakeUser user = it->second.user;
            m_grants.erase(it);  // a code works once
            res.set_content(R"({"access_token":"at-)" + std::to_string(user.id) +
                                R"(","token_type":"bearer","scope":"read:user"})",
                            "application/json");
            // The token is derived from the id, for example "at-1001", so a second sign-in of the
            // same person replaces the entry with the newer profile.
            m_tokens["at-" + std::to_string(user.id)] = user;
        });
        m_server.Get("/user", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const std::string auth = req.get_header_value("Authorization");
            // Skips the 7 characters of "Bearer ". The min() keeps the position inside a short or
            // missing header, since substr() throws when it starts past the end; the result is
            // then an empty token, and the prefix test below answers 401.
            auto it = m_tokens.find(auth.substr(std::min<std::size_t>(auth.size(), 7)));
            if (auth.rfind("Bearer ", 0) != 0 || it == m_tokens.end()) {
                res.status = 401;
                return;
            }
            // The id is written as a bare JSON number and `name` is null, so a display name can
            // only come from another field; the fixture points `nameField` at `login` for that.
            res.set_content(R"({"id":)" + std::to_string(it->second.id) + R"(,"login":")" +
                                it->second.login + R"(","name":null,"email":")" + it->second.email +
                                R"(","email_verified":)" +
                                (it->second.emailVerified ? "true" : "false") + "}",
                            "application/json");
        });
        port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    ~FakeOAuth2Provider() { stop(); }
    // May be called twice: by a test that takes the provider down, and again by the destructor.
    // The joinable() check skips the second join, which would otherwise throw.
    void stop() {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }

    int port = 0;
    // The email is unverified by default, so plain sign-ins in these tests also cover a person
    // without a verified address.
    FakeUser nextUser{1001, "ann", "ann@example.org"};
    bool deny = false;
    std::set<std::string> challengeMethods;

private:
    struct Grant {
        std::string challenge;
        std::string redirectUri;
        FakeUser user;
    };
    httplib::Server m_server;
    std::thread m_thread;
    // Guards the maps and the code counter, because the HTTP library may run handlers on several
    // worker threads. Tests set the public fields between requests.
    std::mutex m_mutex;
    int m_codes = 0;
    std::map<std::string, Grant> m_grants;
    std::map<std::string, FakeUser> m_tokens;
};

// A provider that answers every request a byte per second, forever: a valid start of an answer
// that never ends, as from an overloaded or hostile provider.
class TricklingProvider {
public:
    TricklingProvider() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and bind() lets the kernel pick a free one; getsockname() then
        // writes the chosen port back into `addr`.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 8);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length);
        port = ntohs(addr.sin_port);
        // Started last, because serve() uses the listening socket at once. Connections made before
        // its first poll wait in the listen queue.
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: raise the flag, wait for the thread, then close the listener, so the
    // thread never polls a closed descriptor. The 50 ms poll in serve() keeps the wait short.
    ~TricklingProvider() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    int port = 0;

private:
    // One thread serves all connections: each turn waits up to 50 ms for a new one, and once a
    // second each open one gets a single byte. Requests are never read, so the answer is the same
    // for any path or method.
    void serve() {
        // The framing is consistent: one "{" and 99999 spaces make the announced 100000 bytes. The
        // header alone is 75 bytes, so at a byte per second it takes over a minute to arrive.
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{" +
            std::string(99999, ' ');
        std::vector<std::pair<int, std::size_t>> clients;  // socket, bytes sent
        auto last = std::chrono::steady_clock::now();
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            // The timeout bounds how long a raised `m_stop` goes unnoticed. A failed accept()
            // stores -1, which the sending and closing loops skip.
            if (::poll(&p, 1, 50) > 0)
                clients.emplace_back(::accept(m_listener, nullptr, nullptr), 0);
            // Goes back to polling instead of sleeping out the second, so new connections and a
            // stop are still handled promptly between two bytes.
            if (std::chrono::steady_clock::now() - last < std::chrono::seconds(1)) continue;
            last = std::chrono::steady_clock::now();
            // Bound by reference, so `++sent` advances the position kept in the vector.
            // MSG_NOSIGNAL turns a write to a client that has hung up into an error return; a
            // SIGPIPE would end the whole test program.
            for (auto& [fd, sent] : clients)
                if (fd >= 0 && sent < answer.size() &&
                    ::send(fd, answer.data() + sent, 1, MSG_NOSIGNAL) == 1)
                    ++sent;
        }
        for (auto& [fd, sent] : clients)
            if (fd >= 0) ::close(fd);
    }

    int m_listener = -1;
    // Written by the destroying thread and read by the serving one, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Fixture with one OAuth 2 provider, "hub", backed by `m_provider`. It keeps the options it
// started with in `m_options`, so a test can copy them, swap the provider list and restart the
// server with the same log sink.
class OutsideSignInTest : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        ServerOptions o = makeOptions();
        o.logRequests = true;
        // rfind(prefix, 0) == 0 is a starts-with test. Other lines are dropped, so the tests can
        // count sign-in lines exactly; the lock is there because authLog() reads the list from the
        // test's thread.
        o.logSink = [this](const std::string& line) {
            std::lock_guard lock(m_logMutex);
            if (line.rfind("auth:", 0) == 0) m_authLog.push_back(line);
        };
        // The desktop app's loopback targets: accepted while the server is loopback-only.
        o.appOrigins.clear();
        // Runs after the origins are cleared, so an override's own origins stay in effect.
        configureOptions(o);
        const std::string base = "http://127.0.0.1:" + std::to_string(m_provider.port);
        OutsideProvider p;
        p.id = "hub";
        // This kind is given all three endpoints explicitly, unlike the Oidc provider of the
        // trickling test, which is given only an issuer and needs discovery.
        p.kind = ProviderKind::OAuth2;
        p.displayName = "Hub";
        p.authorizationEndpoint = base + "/authorize";
        p.tokenEndpoint = base + "/token";
        p.userInfoEndpoint = base + "/user";
        // The client id and secret must match the literals the fake's /token handler compares
        // with; otherwise each exchange ends in invalid_grant.
        p.clientId = "kiv";
        p.clientSecret = "fake-secret";
        p.scopes = {"read:user"};
        p.nameField = "login";
        // Runs after the defaults are filled in and before the provider is copied into the
        // options, so an override can replace any field.
        configureHub(p);
        o.providers.providers.push_back(p);
        // Saved before the move below, which leaves `o` unusable for this.
        m_options = o;
        restartServer(std::move(o));
    }

    /// The hub provider of this fixture as another id, at `fake`'s address when given.
    OutsideProvider hubAs(const std::string& id, FakeOAuth2Provider* fake = nullptr) const {
        // Copies the provider as configureHub() left it, so it is only usable after SetUp().
        // Without `fake` the endpoints stay those of `m_provider`, and the result differs from the
        // hub in its id alone.
        OutsideProvider p = m_options.providers.providers.front();
        p.id = id;
        if (fake) {
            const std::string base = "http://127.0.0.1:" + std::to_string(fake->port);
            p.authorizationEndpoint = base + "/authorize";
            p.tokenEndpoint = base + "/token";
            p.userInfoEndpoint = base + "/user";
        }
        return p;
    }

    /// Lets a fixture change the options before the server starts.
    virtual void configureOptions(ServerOptions&) {}
    /// Lets a fixture change the provider before the server starts.
    virtual void configureHub(OutsideProvider&) {}

    // Returns a copy taken under the lock, so a test can go through it while the server may still
    // be logging.
    std::vector<std::string> authLog() {
        std::lock_guard lock(m_logMutex);
        return m_authLog;
    }

    // Counts rows in the database directly instead of asking the API, so a user created during a
    // refused sign-in would show up too.
    std::int64_t userCount() {
        return m_app->context().db().read([](Database& db) {
            Statement& st = db.prepare("SELECT COUNT(*) FROM users");
            st.step();
            return st.integer(0);
        });
    }

    // Follows the browser's way from start to the provider and back to the callback; answers the
    // callback's address (what the provider sent the browser to).
    std::string toCallback(const std::string& redirect = kApp, const std::string& id = "hub",
                           FakeOAuth2Provider* fake = nullptr) {
        auto c = client(Family::Auth);
        auto start = c.Get("/auth/" + id +
                           "/start?redirect=" + httplib::detail::encode_query_param(redirect));
        // EXPECT with an early return, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(start);
        if (!start) return {};
        EXPECT_EQ(start->status, 302);
        const std::string authorize = start->get_header_value("Location");
        httplib::Client provider("127.0.0.1", (fake ? *fake : m_provider).port);
        // Only the path and query are taken from the address; the host and port come from the
        // client above. The `fake` passed in must therefore be the one behind `id`, or the consent
        // lands at the wrong provider.
        auto consent = provider.Get(authorize.substr(authorize.find("/authorize")));
        EXPECT_TRUE(consent);
        // The HTTP client does not follow redirects by default, so the callback address can be
        // read here without being used up.
        return consent ? consent->get_header_value("Location") : std::string();
    }

    // Cuts off the scheme and host, because client() already connects to the server under test.
    // The address must contain "/auth/".
    httplib::Result callback(const std::string& url) {
        auto c = client(Family::Auth);
        return c.Get(url.substr(url.find("/auth/")));
    }

    // Does the whole way: callback, tokens from the fragment, then /auth/me with those tokens to
    // learn the user's id. When /auth/me names no user, `userId` stays empty, which is why callers
    // check it before comparing ids.
    Session signInThroughHub(const std::string& id = "hub", FakeOAuth2Provider* fake = nullptr) {
        auto done = callback(toCallback(kApp, id, fake));
        EXPECT_TRUE(done);
        if (!done) return {};
        EXPECT_EQ(done->status, 302);
        auto params = fragmentParams(done->get_header_value("Location"));
        Session s{"", params["access_token"], params["refresh_token"]};
        auto me = client(Family::Auth).Get("/auth/me", s.auth());
        if (auto user = parseBody(me); user.get(u"user")) s.userId = str(*user.get(u"user"), u"id");
        return s;
    }

    FakeOAuth2Provider m_provider;
    ServerOptions m_options;
    std::mutex m_logMutex;
    std::vector<std::string> m_authLog;
};

TEST_F(OutsideSignInTest, ProvidersListNamesTheConfiguredOnes) {
    auto body = parseBody(client(Family::Auth).Get("/auth/providers"));
    const auto& list = body.get(u"providers")->asArray();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(str(list[0], u"id"), "local");
    EXPECT_EQ(str(list[1], u"id"), "hub");
    EXPECT_EQ(str(list[1], u"name"), "Hub");
}

TEST_F(OutsideSignInTest, StartSendsTheBrowserWithPkceAndTheRegisteredRedirectUri) {
    auto c = client(Family::Auth);
    auto start = c.Get("/auth/hub/start?redirect=http%3A%2F%2Flocalhost%3A5173%2F");
    ASSERT_EQ(start->status, 302);
    const std::string location = start->get_header_value("Location");
    // Built from the port the server really listens on, so the check fails if the server names any
    // other host, port or path as its callback.
    const std::string callback =
        "http://127.0.0.1:" + std::to_string(m_app->port(Family::Auth)) + "/auth/hub/callback";
    // (The HTTP client hands the Location header over percent-decoded.)
    EXPECT_NE(location.find("redirect_uri=" + callback + "&"), std::string::npos) << location;
    EXPECT_NE(location.find("code_challenge_method=S256"), std::string::npos);
    EXPECT_NE(location.find("response_type=code"), std::string::npos);
    EXPECT_EQ(start->get_header_value("Cache-Control"), "no-store");
    // A loopback target is the desktop app's listener, bound by its own path: no cookie.
    EXPECT_FALSE(start->has_header("Set-Cookie"));
    // The same redirect rules as the local provider: no open redirect.
    EXPECT_EQ(c.Get("/auth/hub/start?redirect=https%3A%2F%2Fevil.example%2F")->status, 422);
    // An unknown provider id is 404, while a known one with a forbidden redirect, as above, is
    // 422.
    EXPECT_EQ(c.Get("/auth/nobody/start?redirect=http%3A%2F%2Flocalhost%2F")->status, 404);
}

TEST_F(OutsideSignInTest, PeopleSignedInThroughTheProviderSeeOnlyTheirOwnData) {
    const Session ann = signInThroughHub();
    ASSERT_FALSE(ann.userId.empty());
    EXPECT_EQ(m_provider.challengeMethods, std::set<std::string>{"S256"});
    // Only the provider's id, login and email change; the server, its database and the provider
    // stay the same, so a new user must come from the identity alone.
    m_provider.nextUser = {1002, "ben", "ben@example.org"};
    const Session ben = signInThroughHub();
    ASSERT_FALSE(ben.userId.empty());
    EXPECT_NE(ann.userId, ben.userId);

    auto me = parseBody(client(Family::Auth).Get("/auth/me", ann.auth()));
    EXPECT_EQ(str(*me.get(u"user"), u"email"), "ann@example.org");
    EXPECT_EQ(str(*me.get(u"user"), u"name"), "ann");

    auto api = client(Family::Api);
    auto auth = client(Family::Auth);
    // Both people write everything before either reads. With writing and reading in one loop, ann
    // would be checked before ben's data existed, and a leak of his into hers would go unseen.
    for (const Session* s : {&ann, &ben}) {
        const std::string who = s == &ann ? "ann" : "ben";
        ASSERT_EQ(putNote(*s, "note-" + who, "Заметка " + who, "текст", std::nullopt)->status, 200);
        ASSERT_EQ(api.Put("/entities", s->auth(),
                          R"({"entities":[{"id":"e-)" + who + R"(","name":")" + who +
                              R"(","type":"person"}]})",
                          "application/json")
                      ->status,
                  200);
        ASSERT_EQ(auth.Patch("/auth/me/settings", s->auth(),
                             R"({"settings":{"owner":")" + who + R"("}})", "application/json")
                      ->status,
                  200);
    }
    for (const Session* s : {&ann, &ben}) {
        const std::string who = s == &ann ? "ann" : "ben";
        const std::string other = s == &ann ? "ben" : "ann";
        auto notes = parseBody(api.Get("/notes", s->auth())).get(u"notes")->asArray();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(str(notes[0], u"id"), "note-" + who);
        // Another person's note is answered as not found, not as forbidden.
        EXPECT_EQ(api.Get("/notes/note-" + other, s->auth())->status, 404);
        auto entities = parseBody(api.Get("/entities", s->auth())).get(u"entities")->asArray();
        ASSERT_EQ(entities.size(), 1u);
        EXPECT_EQ(str(entities[0], u"id"), "e-" + who);
        auto user = parseBody(auth.Get("/auth/me", s->auth()));
        EXPECT_EQ(str(*user.get(u"user")->get(u"settings"), u"owner"), who);
    }

    // Signing in again is the same person.
    m_provider.nextUser = {1001, "ann", "ann@example.org"};
    EXPECT_EQ(signInThroughHub().userId, ann.userId);
    // Successful sign-ins write no "auth:" line, which is what lets the failure tests count
    // exactly one.
    EXPECT_TRUE(authLog().empty());
}

// A person is the issuer's subject: renaming the provider's id or adding a second id for the same
// issuer keeps their user, and the same subject at another issuer is someone else.
TEST_F(OutsideSignInTest, IdentityFollowsTheIssuerNotTheProviderId) {
    const Session ann = signInThroughHub();
    ASSERT_FALSE(ann.userId.empty());
    // It starts with the same default person 1001, so only its different port, and with it the
    // endpoint addresses, tells the two subjects apart.
    FakeOAuth2Provider elsewhere;  // another issuer whose person 1001 is not ann
    ServerOptions o = m_options;
    // The first two entries keep the address of `m_provider` and differ only in id, while the
    // third points elsewhere. The id "hub" is gone after the restart, so ann can only be found
    // again through her issuer.
    o.providers.providers = {hubAs("hub-renamed"), hubAs("hub-eu"), hubAs("other", &elsewhere)};
    restartServer(std::move(o));
    EXPECT_EQ(signInThroughHub("hub-renamed").userId, ann.userId);
    EXPECT_EQ(signInThroughHub("hub-eu").userId, ann.userId);
    const Session stranger = signInThroughHub("other", &elsewhere);
    ASSERT_FALSE(stranger.userId.empty());
    EXPECT_NE(stranger.userId, ann.userId);
    EXPECT_EQ(signInThroughHub("other", &elsewhere).userId, stranger.userId);
    EXPECT_TRUE(authLog().empty());
}

// Every call to a provider has a deadline for the whole answer: one that trickles a byte per
// second (never tripping a per-read timeout) ends the sign-in as provider_unavailable in time.
TEST_F(OutsideSignInTest, ATricklingProviderIsCutOffAtTheDeadline) {
    TricklingProvider slow;
    ServerOptions o = m_options;
    // A new byte arrives each second, so the limit runs out after one or two bytes, and only a
    // deadline on the whole call can end it.
    o.providerCallDeadline = std::chrono::milliseconds(1500);
    OutsideProvider discovery;
    discovery.id = "slow-oidc";
    discovery.kind = ProviderKind::Oidc;
    discovery.issuer = slow.base();
    discovery.clientId = "kiv";
    // Only the token endpoint trickles; /authorize stays with the quick fake. Consent therefore
    // succeeds and the delay falls inside the callback, while the discovery provider is already
    // cut off at start.
    OutsideProvider token = hubAs("slow-token");
    token.tokenEndpoint = slow.base() + "/token";
    o.providers.providers = {discovery, token};
    restartServer(std::move(o));

    for (const std::string id : {"slow-oidc", "slow-token"}) {
        SCOPED_TRACE(id);
        const auto began = std::chrono::steady_clock::now();
        httplib::Result res = id == "slow-oidc"
                                  ? client(Family::Auth)
                                        .Get("/auth/slow-oidc/start?redirect=" +
                                             httplib::detail::encode_query_param(kApp))
                                  : callback(toCallback(kApp, "slow-token"));
        ASSERT_TRUE(res) << "no answer within the client's 5 s";
        // Well above the 1500 ms deadline to allow for a slow machine, and below the client's own
        // 5 s limit, so the server must have ended the call itself.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(4000));
        ASSERT_EQ(res->status, 302);
        EXPECT_EQ(fragmentParams(res->get_header_value("Location"))["error"],
                  "provider_unavailable");
    }
    const auto log = authLog();
    // One line for each provider, in the order of the loop above.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("discovery did not answer within 1500 ms"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("token endpoint did not answer within 1500 ms"), std::string::npos)
        << log[1];
}

// A server reachable from elsewhere signs in the web application: a sign-in is bound to the
// browser that began it by a one-time cookie, and loopback targets are refused.
class BrowserBindingTest : public OutsideSignInTest {
protected:
    static constexpr const char* kWebApp = "https://kiv.example/notes";

    // An https origin and public address make the server count as reachable from elsewhere, which
    // switches on the cookie and refuses loopback targets.
    void configureOptions(ServerOptions& o) override {
        o.appOrigins = {"https://kiv.example"};
        o.providers.publicUrl = "https://kiv.example";
    }

    struct Begun {
        std::string callbackUrl;
        std::string cookie;  ///< the Set-Cookie line
        std::string value;
    };

    // Begins a sign-in for the web application and consents at the provider.
    Begun begin() {
        auto start =
            client(Family::Auth)
                .Get("/auth/hub/start?redirect=" + httplib::detail::encode_query_param(kWebApp));
        EXPECT_TRUE(start);
        if (!start) return {};
        EXPECT_EQ(start->status, 302);
        Begun b;
        b.cookie = start->get_header_value("Set-Cookie");
        // Takes the value out in two cuts: "kiv_sign_in=abc; Max-Age=600" becomes
        // "kiv_sign_in=abc" at the first ";", then "abc" after the first "=".
        b.value = b.cookie.substr(0, b.cookie.find(';'));
        b.value = b.value.substr(b.value.find('=') + 1);
        const std::string authorize = start->get_header_value("Location");
        httplib::Client provider("127.0.0.1", m_provider.port);
        b.callbackUrl = provider.Get(authorize.substr(authorize.find("/authorize")))
                            ->get_header_value("Location");
        return b;
    }

    httplib::Result callbackWith(const std::string& url, const std::string& cookieHeader) {
        httplib::Headers headers;
        // An empty argument sends no Cookie header at all, which stands for a browser that never
        // began a sign-in.
        if (!cookieHeader.empty()) headers.emplace("Cookie", cookieHeader);
        return client(Family::Auth).Get(url.substr(url.find("/auth/")), headers);
    }
};

TEST_F(BrowserBindingTest, OnlyTheBrowserThatBeganTheSignInFinishesIt) {
    const Begun first = begin();
    // 32 bytes at 6 bits a character are 42.67 characters, so 43 without padding.
    EXPECT_EQ(first.value.size(), 43u) << first.cookie;  // 256 bits, base64url
    for (const char* attribute : {"kiv_sign_in=", "; Max-Age=600", "; Path=/auth/hub/callback",
                                  "; HttpOnly", "; SameSite=Lax", "; Secure"})
        EXPECT_NE(first.cookie.find(attribute), std::string::npos) << first.cookie;

    // A callback address used in another browser (leaked, or slipped to a victim) gives nothing,
    // and spends the state, so the right browser cannot use it afterwards either.
    auto elsewhere = callbackWith(first.callbackUrl, "");
    ASSERT_TRUE(elsewhere);
    ASSERT_EQ(elsewhere->status, 302);
    // The error still goes to the web application's address, and in the fragment, because the
    // state was recognised even though the browser was not.
    EXPECT_EQ(elsewhere->get_header_value("Location").rfind(std::string(kWebApp) + "#", 0), 0u);
    auto params = fragmentParams(elsewhere->get_header_value("Location"));
    EXPECT_EQ(params["error"], "sign_in_expired");
    EXPECT_EQ(params.count("access_token"), 0u);
    // The cookie is right this time, but the first attempt has used up the state, so there is no
    // sign-in left to redirect for and the answer is the plain 400.
    EXPECT_EQ(callbackWith(first.callbackUrl, "kiv_sign_in=" + first.value)->status, 400);

    // The cookie of another sign-in does not fit; either way the cookie is cleared.
    const Begun second = begin();
    const Begun third = begin();
    // The state of `second` meets the cookie of `third`. This spends only the state of `second`,
    // so `third` can still finish below.
    auto crossed = callbackWith(second.callbackUrl, "kiv_sign_in=" + third.value);
    EXPECT_EQ(fragmentParams(crossed->get_header_value("Location"))["error"], "sign_in_expired");
    EXPECT_NE(crossed->get_header_value("Set-Cookie").find("kiv_sign_in=; Max-Age=0"),
              std::string::npos);

    // Another cookie comes first, so the server has to find its own by name within the header.
    auto done = callbackWith(third.callbackUrl, "theme=dark; kiv_sign_in=" + third.value);
    ASSERT_EQ(done->status, 302);
    EXPECT_FALSE(fragmentParams(done->get_header_value("Location"))["access_token"].empty());
    EXPECT_NE(done->get_header_value("Set-Cookie").find("kiv_sign_in=; Max-Age=0; Path=/auth/hub/"),
              std::string::npos);
    const auto log = authLog();
    // The attempt without a cookie, the spent state and the crossed cookie give one line each; the
    // finished sign-in adds none.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("sign_in_expired (the browser brought no sign-in cookie"),
              std::string::npos)
        << log[0];
}

TEST_F(BrowserBindingTest, LoopbackTargetsAreRefusedWhileTheServerIsReachableFromElsewhere) {
    auto c = client(Family::Auth);
    auto refused = c.Get("/auth/hub/start?redirect=" + httplib::detail::encode_query_param(kApp));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    const json::Value body = parseBody(refused);
    ASSERT_TRUE(body.get(u"details")) << refused->body;
    EXPECT_EQ(str(*body.get(u"details"), u"field"), "redirect");
    EXPECT_EQ(
        c.Get("/auth/hub/start?redirect=" + httplib::detail::encode_query_param(kWebApp))->status,
        302);

    // Loopback targets need all three to hold: the first argument is true, the listed origins are
    // loopback, and the public address is empty or loopback. Each refusal below breaks just one of
    // them.
    EXPECT_TRUE(loopbackRedirectsAllowed(true, {}, ""));
    EXPECT_TRUE(loopbackRedirectsAllowed(true, {"http://localhost:5173"}, "http://127.0.0.1:8788"));
    EXPECT_FALSE(loopbackRedirectsAllowed(false, {}, ""));
    EXPECT_FALSE(loopbackRedirectsAllowed(true, {"https://kiv.example"}, ""));
    EXPECT_FALSE(loopbackRedirectsAllowed(true, {}, "https://kiv.example"));
}

struct AllowCase {
    const char* name;
    std::vector<std::string> emails, domains, subjects;
    FakeUser user;
    bool admitted;
};

// Test names show the case, not its bytes.
void PrintTo(const AllowCase& c, std::ostream* os) {
    *os << c.name;
}

class AllowListTest : public OutsideSignInTest, public ::testing::WithParamInterface<AllowCase> {
protected:
    // Called from SetUp(), when the parameter of the running case is already available, so each
    // case starts a server with its own lists.
    void configureHub(OutsideProvider& p) override {
        p.allowedEmails = GetParam().emails;
        p.allowedDomains = GetParam().domains;
        p.allowedSubjects = GetParam().subjects;
    }
};

TEST_P(AllowListTest, AdmitsOnlyListedPeople) {
    m_provider.nextUser = GetParam().user;
    // Compared as a difference, so users already in the fixture's database do not matter. An
    // admitted person must add exactly one row and a refused one none.
    const std::int64_t usersBefore = userCount();
    auto done = callback(toCallback());
    ASSERT_TRUE(done);
    ASSERT_EQ(done->status, 302);
    auto params = fragmentParams(done->get_header_value("Location"));
    if (GetParam().admitted) {
        EXPECT_FALSE(params["access_token"].empty()) << params["error"];
        EXPECT_EQ(userCount(), usersBefore + 1);
        return;
    }
    EXPECT_EQ(params["error"], "access_denied");
    // The description is percent-encoded in the fragment, so it is decoded before the search;
    // `false` leaves a plus sign as it is.
    EXPECT_NE(httplib::detail::decode_url(params["error_description"], false)
                  .find("вход в Kiv не разрешён"),
              std::string::npos)
        << params["error_description"];
    EXPECT_EQ(params.count("access_token"), 0u);
    EXPECT_EQ(userCount(), usersBefore);
    ASSERT_EQ(authLog().size(), 1u);
    EXPECT_NE(authLog()[0].find("failed: access_denied (the person is not on"), std::string::npos)
        << authLog()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllowListTest,
    ::testing::Values(
        AllowCase{"NoListAdmitsAnyone", {}, {}, {}, {7, "eve", "eve@example.net", false}, true},
        AllowCase{"ListedEmailAnyCase",
                  {"ann@example.org"},
                  {},
                  {},
                  {1001, "ann", "Ann@Example.ORG", true},
                  true},
        AllowCase{
            "ListedDomain", {}, {"example.org"}, {}, {1002, "ben", "ben@EXAMPLE.org", true}, true},
        AllowCase{"ListedSubjectWithoutVerifiedEmail",
                  {"ann@example.org"},
                  {},
                  {"1003"},
                  {1003, "cat", "cat@example.net", false},
                  true},
        AllowCase{"UnverifiedEmailOfAListedDomain",
                  {},
                  {"example.org"},
                  {},
                  {1004, "eve", "eve@example.org", false},
                  false},
        AllowCase{"UnverifiedListedEmail",
                  {"eve@example.org"},
                  {},
                  {},
                  {1004, "eve", "eve@example.org", false},
                  false},
        AllowCase{"SubdomainOfAListedDomain",
                  {},
                  {"example.org"},
                  {},
                  {1005, "eve", "eve@mail.example.org", true},
                  false},
        AllowCase{"AnotherEmail",
                  {"ann@example.org"},
                  {"example.net"},
                  {"1001"},
                  {1006, "eve", "ann@example.org.evil", true},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Declared ahead because FailureCase takes a reference to it, while the class itself derives from
// an interface templated on FailureCase.
class OutsideSignInFailureTest;

struct FailureCase {
    const char* name;
    // Runs the failing part and answers the final response.
    std::function<httplib::Result(OutsideSignInFailureTest&)> run;
    int status;
    const char* error;  ///< the fragment's error; empty for the plain 400 page
};

// Test names show the case, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// The steps in the table are plain lambdas, not members, so the protected helpers they need are
// made public here.
class OutsideSignInFailureTest : public OutsideSignInTest,
                                 public ::testing::WithParamInterface<FailureCase> {
public:
    using OutsideSignInTest::callback;
    using OutsideSignInTest::toCallback;
    FakeOAuth2Provider& provider() { return m_provider; }
    // Hands out the fixture's clock, counted in milliseconds, so a case can move time forward
    // without waiting.
    std::atomic<std::int64_t>& clock() { return now; }
    httplib::Result startAt(const std::string& path) { return client(Family::Auth).Get(path); }
};

TEST_P(OutsideSignInFailureTest, EndsAtTheApplicationWithAnErrorAndOneLogLine) {
    const httplib::Result res = GetParam().run(*this);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, GetParam().status);
    const std::string location = res->get_header_value("Location");
    // Looks at the first character: an empty string selects the branch without a redirect, for a
    // state that matches no pending sign-in and so gives no application address to return to.
    if (*GetParam().error) {
        ASSERT_EQ(location.rfind(std::string(kApp) + "#", 0), 0u) << location;
        auto params = fragmentParams(location);
        EXPECT_EQ(params["error"], GetParam().error);
        EXPECT_FALSE(params["error_description"].empty());
        EXPECT_EQ(params.count("access_token"), 0u);
    } else {
        EXPECT_TRUE(location.empty());
        EXPECT_NE(res->body.find("Вход не удалось завершить"), std::string::npos);
    }
    const auto log = authLog();
    // Exactly one, also in the cases that call back twice, because their first callback succeeds
    // and logs nothing.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("auth: sign-in through ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(" failed: "), std::string::npos) << log[0];
    // Beginnings rather than whole values: "code-" covers each code of the fake, and "at-100" the
    // tokens of persons such as 1001.
    for (const std::string secret : {"code-", "fake-secret", "state=", "at-100"})
        EXPECT_EQ(log[0].find(secret), std::string::npos) << log[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutsideSignInFailureTest,
    ::testing::Values(FailureCase{"DeniedConsent",
                                  [](OutsideSignInFailureTest& t) {
                                      t.provider().deny = true;
                                      return t.callback(t.toCallback());
                                  },
                                  302, "access_denied"},
                      FailureCase{"ExpiredAfterTenMinutes",
                                  [](OutsideSignInFailureTest& t) {
                                      const std::string url = t.toCallback();
                                      // 600000 ms are ten minutes, and the extra one puts the
                                      // clock just past the limit.
                                      t.clock() += 10 * 60 * 1000 + 1;
                                      return t.callback(url);
                                  },
                                  302, "sign_in_expired"},
                      FailureCase{"ReplayedCallback",
                                  [](OutsideSignInFailureTest& t) {
                                      const std::string url = t.toCallback();
                                      // The first use has to succeed, so the 400 that follows can
                                      // only come from the state having been spent.
                                      EXPECT_EQ(t.callback(url)->status, 302);
                                      return t.callback(url);
                                  },
                                  400, ""},
                      FailureCase{"ForgedState",
                                  [](OutsideSignInFailureTest& t) {
                                      return t.startAt(
                                          "/auth/hub/callback?code=code-1&state=forged");
                                  },
                                  400, ""},
                      FailureCase{"StateOfAnotherProvider",
                                  [](OutsideSignInFailureTest& t) {
                                      std::string url = t.toCallback();
                                      // "/auth/hub/" is 10 characters long. Only the provider in
                                      // the path changes; the state and code remain those issued
                                      // for hub.
                                      url.replace(url.find("/auth/hub/"), 10, "/auth/other/");
                                      return t.callback(url);
                                  },
                                  400, ""},
                      FailureCase{"ReplayedCodeWithAFreshState",
                                  [](OutsideSignInFailureTest& t) {
                                      const std::string first = t.toCallback();
                                      EXPECT_EQ(t.callback(first)->status, 302);
                                      const std::string second = t.toCallback();
                                      // The fake puts the code last, so cutting from "&code=" to
                                      // the end takes just that parameter. Joined to the second
                                      // address it gives a state the server accepts and a code the
                                      // provider has already erased, so the failure comes from the
                                      // token exchange.
                                      const std::string code = first.substr(first.find("&code="));
                                      return t.callback(second.substr(0, second.find("&code=")) +
                                                        code);
                                  },
                                  302, "provider_error"},
                      FailureCase{"ProviderDownAtTheCallback",
                                  [](OutsideSignInFailureTest& t) {
                                      const std::string url = t.toCallback();
                                      // Stopped after consent, so the code and state are good and
                                      // only the server's own call to the provider can fail.
                                      t.provider().stop();
                                      return t.callback(url);
                                  },
                                  302, "provider_unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::server::test
