/*
 * Drives sign-in, token refresh, logout, settings, rate limits and the secret file check against a
 * server running inside the test process. A sign-in yields a pair of tokens, and refresh() trades
 * the refresh token for the next pair, so the order of those calls decides whether an old token is
 * repeated, reused or revoked. Time is the fixture's millisecond clock `now`, which the tests move
 * forward instead of sleeping. Several refusals share status 401, so the message is compared where
 * the reason matters.
 */
#include "tests/support/server_in_process.h"

#include "server/auth/crypto.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace kiv::server::test {
namespace {

using AuthTest = ServerFixture;

// The token is pasted into the JSON unescaped, so callers must pass text without quotes or
// backslashes.
httplib::Result refresh(httplib::Client& c, const std::string& token) {
    return c.Post("/auth/refresh", "{\"refreshToken\":\"" + token + "\"}", "application/json");
}

TEST_F(AuthTest, LocalSignInRedirectsWithTokensAndKeepsOtherFragmentParameters) {
    auto providers = parseBody(client(Family::Auth).Get("/auth/providers"));
    ASSERT_TRUE(providers.get(u"providers"));
    EXPECT_EQ(str(providers.get(u"providers")->asArray().at(0), u"id"), "local");

    auto c = client(Family::Auth);
    // The redirect has its own & and #, so it must be percent-encoded to arrive as one parameter.
    auto r = c.Get("/auth/local/start?redirect=" +
                   httplib::detail::encode_query_param(
                       "http://127.0.0.1:5173/app?x=1#tab=notes&access_token=old"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 302);
    const std::string location = r->get_header_value("Location");
    // The stale access_token=old is gone from the fragment, while the query and tab=notes stay in
    // front of the new tokens.
    EXPECT_EQ(location.rfind("http://127.0.0.1:5173/app?x=1#tab=notes&access_token=", 0), 0u)
        << location;
    auto params = fragmentParams(location);
    EXPECT_EQ(params["expires_in"], "900");
    EXPECT_FALSE(params["refresh_token"].empty());

    // The access token from the fragment is used for a real request, which proves more than its
    // presence would.
    Session s{"", params["access_token"], params["refresh_token"]};
    auto me = parseBody(c.Get("/auth/me", s.auth()));
    const json::Value& user = *me.get(u"user");
    EXPECT_EQ(str(user, u"email"), "alice@localhost");
    EXPECT_TRUE(user.get(u"settings")->isObject());
    // Signing in again finds the same user.
    EXPECT_EQ(signIn().userId, str(user, u"id"));
}

TEST_F(AuthTest, RedirectOutsideLoopbackAndAppOriginsIsRefused) {
    struct Case {
        std::string redirect;
        int status;
    };
    const Case cases[] = {
        {"https://evil.example/", 422},
        {"http://localhost.evil.example/", 422},
        {"http://127.0.0.1.attacker.example/cb", 422},
        {"http://127.attacker.example/cb", 422},
        {"http://user@localhost/", 422},
        {"http://127.0.0.1@evil.example/", 422},
        {"http://localhost:1@evil.example/", 422},
        {"http://0x7f.0.0.1/", 422},
        {"javascript:alert(1)", 422},
        {"//localhost/", 422},
        {"", 422},
        {"https://kiv.example/welcome", 302},
        {"http://[::1]:9000/", 302},
        {"http://localhost/", 302},
        {"http://127.0.0.2:5173/cb", 302},
    };
    auto c = client(Family::Auth);
    for (const auto& k : cases) {
        auto r =
            c.Get("/auth/local/start?redirect=" + httplib::detail::encode_query_param(k.redirect));
        ASSERT_TRUE(r) << k.redirect;
        EXPECT_EQ(r->status, k.status) << k.redirect;
        if (k.status == 422) {
            EXPECT_FALSE(r->has_header("Location")) << "no tokens leave for " << k.redirect;
            const json::Value body = parseBody(r);
            const json::Value* details = body.get(u"details");
            ASSERT_TRUE(details && details->isObject()) << k.redirect << ": " << r->body;
            EXPECT_EQ(str(*details, u"field"), "redirect");
        }
    }
    // This redirect is an accepted one, so the 404 comes from the provider and not from the
    // redirect check.
    EXPECT_EQ(c.Get("/auth/google/start?redirect=http%3A%2F%2Flocalhost%2F")->status, 404);
}

TEST_F(AuthTest, RefreshRotatesAndReuseRevokesTheWholeFamily) {
    Session s = signIn();
    auto c = client(Family::Auth);
    auto first = refresh(c, s.refreshToken);
    ASSERT_EQ(first->status, 200);
    auto pair1 = parseBody(first);
    const std::string rt1 = str(pair1, u"refreshToken");
    EXPECT_NE(rt1, s.refreshToken);
    EXPECT_EQ(num(pair1, u"expiresIn"), 900);
    EXPECT_EQ(str(*pair1.get(u"user"), u"id"), s.userId);

    auto second = parseBody(refresh(c, rt1));
    const std::string rt2 = str(second, u"refreshToken");
    ASSERT_FALSE(rt2.empty());

    // The original token is two rotations old: reuse. The family dies, the newest token too.
    now += 1000;
    // Only one second has passed, so age is not what makes this a reuse: rt1, the successor of
    // this token, has already been traded for rt2.
    auto reuse = refresh(c, s.refreshToken);
    EXPECT_EQ(reuse->status, 401);
    EXPECT_EQ(str(parseBody(reuse), u"message"),
              "Токен обновления уже использован; сеанс завершён");
    auto revoked = refresh(c, rt2);
    EXPECT_EQ(revoked->status, 401);
    // rt2 was never presented before; it falls only because it belongs to the family, hence a
    // message other than the one for reuse.
    EXPECT_EQ(str(parseBody(revoked), u"message"), "Токен обновления отозван");
    EXPECT_EQ(refresh(c, "not-a-token")->status, 401);

    // A token of a fresh sign-in that lay unused past its 30 days.
    Session late = signIn();
    // The LL is needed: 31 days are 2,678,400,000 ms, more than a 32-bit int can hold.
    now += 31LL * 24 * 3600 * 1000;
    auto expired = refresh(c, late.refreshToken);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(str(parseBody(expired), u"message"), "Срок действия токена обновления истёк");
}

TEST_F(AuthTest, TokensNoRuleNeedsArePurgedWhileReuseDetectionKeepsWorking) {
    // Counts the table's rows that match an SQL condition; "1" matches every row. The database is
    // read directly because the HTTP answers do not show what a purge removed.
    auto rows = [this](const std::string& where) {
        return m_app->context().db().read([&](Database& db) {
            Statement& st = db.prepare("SELECT count(*) FROM refresh_tokens WHERE " + where);
            st.step();
            return st.integer(0);
        });
    };
    constexpr std::int64_t kMinute = 60000;
    constexpr std::int64_t kDay = 24 * 60 * kMinute;
    auto c = client(Family::Auth);
    Session s = signIn();
    const std::string rt1 = str(parseBody(refresh(c, s.refreshToken)), u"refreshToken");
    const std::string rt2 = str(parseBody(refresh(c, rt1)), u"refreshToken");
    Session other = signIn();
    ASSERT_EQ(c.Post("/auth/logout", "{\"refreshToken\":\"" + other.refreshToken + "\"}",
                     "application/json")
                  ->status,
              200);
    // Three rows of the first family (the sign-in token, rt1, rt2) and the logged-out one.
    ASSERT_EQ(rows("1"), 4);

    // Past the grace period: the logged-out family is gone, used tokens stay (a reuse must be
    // recognised) but their sealed successors are dropped, except the one just used.
    now += 2 * kMinute;
    const std::string rt3 = str(parseBody(refresh(c, rt2)), u"refreshToken");
    ASSERT_FALSE(rt3.empty());
    // Four again, but not the same four: rt3 was added and the logged-out token's row went.
    EXPECT_EQ(rows("1"), 4);
    EXPECT_EQ(rows("revoked_at_ms IS NOT NULL"), 0);
    // The one left belongs to rt2, whose successor rt3 was issued a moment ago.
    EXPECT_EQ(rows("successor_sealed IS NOT NULL"), 1);

    // Once expired, used tokens of a live family are gone as well; an expired one presented is
    // still refused (as expired the first time, as unknown after the purge).
    now += 29 * kDay;
    // rt3 is 29 days old here, so it can still be traded. Two days later everything up to rt3 has
    // outlived its 30 days, while rt4 is two days old.
    const std::string rt4 = str(parseBody(refresh(c, rt3)), u"refreshToken");
    now += 2 * kDay;
    // This refused request also runs the purge, after it has looked the token up. The row count
    // and the second try below therefore have to follow it.
    EXPECT_EQ(str(parseBody(refresh(c, rt2)), u"message"), "Срок действия токена обновления истёк");
    EXPECT_EQ(rows("1"), 1) << "only the family's newest token is left";
    EXPECT_EQ(str(parseBody(refresh(c, rt2)), u"message"), "Токен обновления недействителен");

    // Reuse detection in the live family still sees a used token after purges ran.
    const std::string rt5 = str(parseBody(refresh(c, rt4)), u"refreshToken");
    now += 2 * kMinute;
    (void)signIn();  // a purge
    // The used rt4, its successor rt5 and the token of the new sign-in.
    EXPECT_EQ(rows("1"), 3);
    // rt5 has not been used, so within the grace period rt4 would get the same pair again; the two
    // minutes added above make it a reuse.
    auto reuse = refresh(c, rt4);
    EXPECT_EQ(reuse->status, 401);
    EXPECT_EQ(str(parseBody(reuse), u"message"),
              "Токен обновления уже использован; сеанс завершён");
    EXPECT_EQ(str(parseBody(refresh(c, rt5)), u"message"), "Токен обновления отозван");
}

TEST_F(AuthTest, ImmediatelyPreviousTokenWithinGraceAnswersTheSamePair) {
    Session s = signIn();
    auto c = client(Family::Auth);
    auto first = parseBody(refresh(c, s.refreshToken));
    now += 59000;
    // A client that lost the first answer can ask again: 59 s after the trade it gets the pair
    // already issued, not a third one.
    auto again = parseBody(refresh(c, s.refreshToken));
    EXPECT_EQ(str(again, u"refreshToken"), str(first, u"refreshToken"));
    EXPECT_EQ(str(again, u"accessToken"), str(first, u"accessToken"));
    // The repeated access token keeps its first expiry, so 841 s of its 900 are left.
    EXPECT_EQ(num(again, u"expiresIn"), 900 - 59);

    // Past the grace period the same presentation is a reuse and revokes the family.
    now += 2000;
    // Now 61 s after the trade. This call must come before the next one, since the successor would
    // still be good if the reuse had not revoked it.
    EXPECT_EQ(refresh(c, s.refreshToken)->status, 401);
    EXPECT_EQ(refresh(c, str(first, u"refreshToken"))->status, 401);
}

TEST_F(AuthTest, GraceEndsOnceTheSuccessorWasUsed) {
    Session s = signIn();
    auto c = client(Family::Auth);
    auto first = parseBody(refresh(c, s.refreshToken));
    auto second = parseBody(refresh(c, str(first, u"refreshToken")));
    // The clock has not been moved, so the grace period is cut short purely by the successor's
    // use.
    EXPECT_EQ(refresh(c, s.refreshToken)->status, 401);
    EXPECT_EQ(refresh(c, str(second, u"refreshToken"))->status, 401);
}

TEST_F(AuthTest, LogoutRevokesTheRefreshToken) {
    Session s = signIn();
    auto c = client(Family::Auth);
    auto r =
        c.Post("/auth/logout", "{\"refreshToken\":\"" + s.refreshToken + "\"}", "application/json");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(refresh(c, s.refreshToken)->status, 401);
}

TEST_F(AuthTest, AccessTokensAreCheckedStrictly) {
    Session s = signIn();
    const std::string token = s.accessToken;
    const auto dot1 = token.find('.');
    const auto dot2 = token.rfind('.');
    // A token is header.payload.signature; the part between the dots is taken so that the
    // forgeries below can recombine real pieces.
    const std::string payload = token.substr(dot1 + 1, dot2 - dot1 - 1);
    const std::string noneHeader = crypto::base64UrlEncode(R"({"alg":"none","typ":"JWT"})");
    const std::string hs512Header = crypto::base64UrlEncode(R"({"alg":"HS512","typ":"JWT"})");
    std::string forgedPayload;
    ASSERT_TRUE(crypto::base64UrlDecode(payload, forgedPayload));
    // The user id must occur in the decoded payload: if find() missed it, replace() would throw
    // std::out_of_range.
    forgedPayload.replace(forgedPayload.find(s.userId), s.userId.size(), "user-0000000000000000");

    struct Case {
        std::string name;
        std::string token;
    };
    // Each row breaks one thing. "alg none" keeps the last dot with an empty signature after it,
    // "changed subject" puts the genuine signature behind an altered payload, and "truncated"
    // loses both the last dot and the signature.
    const Case cases[] = {
        {"alg none", noneHeader + "." + payload + "."},
        {"other alg, same signature", hs512Header + "." + payload + token.substr(dot2)},
        {"changed subject",
         token.substr(0, dot1 + 1) + crypto::base64UrlEncode(forgedPayload) + token.substr(dot2)},
        {"truncated", token.substr(0, dot2)},
        {"garbage", "abc"},
    };
    auto c = client(Family::Auth);
    for (const auto& k : cases) {
        EXPECT_EQ(c.Get("/auth/me", {{"Authorization", "Bearer " + k.token}})->status, 401)
            << k.name;
    }
    EXPECT_EQ(c.Get("/auth/me")->status, 401);
    // The untouched token still works, so the refusals above are due to the forgeries and not to a
    // dead session.
    EXPECT_EQ(c.Get("/auth/me", s.auth())->status, 200);
    // Exactly the 900 s lifetime: the token is already refused at the moment it expires, not just
    // after it.
    now += 15 * 60 * 1000;
    EXPECT_EQ(c.Get("/auth/me", s.auth())->status, 401) << "expired";
}

TEST_F(AuthTest, SettingsPatchIsDeepMerged) {
    Session s = signIn();
    auto c = client(Family::Auth);
    auto patch = [&](const std::string& body) {
        return c.Patch("/auth/me/settings", s.auth(), body, "application/json");
    };
    ASSERT_EQ(
        patch(
            R"({"settings":{"featureFlags":{"editorFocusBlur":true,"editorRoundedSurface":false},"x":[1]}})")
            ->status,
        200);
    // Only one flag is named, so the other must survive the merge. A null is stored as a value and
    // does not delete the key.
    auto r = patch(R"({"settings":{"featureFlags":{"editorFocusBlur":false},"x":null}})");
    ASSERT_EQ(r->status, 200);
    // Copied, not referenced: the parsed body is a temporary that is gone after this statement.
    const json::Value user = *parseBody(r).get(u"user");
    EXPECT_EQ(
        json::stringify(*user.get(u"settings")),
        R"({"featureFlags":{"editorFocusBlur":false,"editorRoundedSurface":false},"x":null})");
    EXPECT_EQ(str(user, u"id"), s.userId);

    // JSON of the wrong shape gives 422, JSON cut short gives 400, and a sound body without a
    // token gives 401.
    EXPECT_EQ(patch(R"({"settings":[1]})")->status, 422);
    EXPECT_EQ(patch(R"({"settings":)")->status, 400);
    EXPECT_EQ(c.Patch("/auth/me/settings", R"({"settings":{}})", "application/json")->status, 401);
}

TEST_F(AuthTest, SignInAndRefreshAreRateLimited) {
    auto options = makeOptions();
    options.authRequestsPerMinute = 3;
    restartServer(options);
    auto c = client(Family::Auth);
    // Refused refreshes use up the allowance too: three unknown tokens are enough to block the
    // fourth call.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(refresh(c, "x")->status, 401);
    auto limited = refresh(c, "x");
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(limited->get_header_value("Retry-After"), "60");
    EXPECT_EQ(str(parseBody(limited), u"message"),
              "Слишком много попыток входа; повторите через 60 с");
    now += 30000;
    // Sign-in draws on the same allowance as refresh. Half the minute has passed, so 30 s of the
    // wait remain.
    auto start = c.Get("/auth/local/start?redirect=http%3A%2F%2Flocalhost%2F");
    EXPECT_EQ(start->get_header_value("Retry-After"), "30");
    EXPECT_EQ(str(parseBody(start), u"message"),
              "Слишком много попыток входа; повторите через 30 с");
    // 30000 + 30001 ms is just past the full minute, and the token is judged on its merits again.
    now += 30001;
    EXPECT_EQ(refresh(c, "x")->status, 401);
}

TEST_F(AuthTest, SecretFileOthersCanReachIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;        // 0: a directory instead of a file
        const char* error;  // empty: the server starts
    };
    const Case cases[] = {
        {"private", 0600, ""},
        {"group readable", 0640, "accessible by group or others (mode 0640)"},
        {"world readable", 0644, "accessible by group or others (mode 0644)"},
        {"others only", 0604, "accessible by group or others (mode 0604)"},
        {"a directory", 0, "is not a regular file"},
    };
    const std::string secret(64, 'k');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address difference is the row's index, which gives each case its own path. It works
        // only because c is a reference into the array.
        const std::string path = tempDir() + "/secret-" + std::to_string(&c - cases);
        if (c.mode == 0) {
            std::filesystem::create_directory(path);
        } else {
            // The temporary stream closes at the end of this statement, so the secret is on file
            // before the mode changes and the server reads it.
            std::ofstream(path) << secret << "\n";
            ::chmod(path.c_str(), c.mode);
        }
        ServerOptions options = makeOptions();
        options.secretFile = path;
        try {
            // Constructing is enough, as the file is checked there; start() is not needed.
            ServerApp app(options);
            EXPECT_STREQ(c.error, "") << "the server started with the secret file";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            // Catches a case that should have started: its empty error text would be found in any
            // message, so the next check alone would pass.
            EXPECT_NE(std::string(c.error), "") << message;
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_EQ(message.find(secret), std::string::npos) << "the secret is never shown";
            // The chmod hint is expected only for files, as a mode change would not cure a
            // directory.
            if (c.mode != 0) {
                EXPECT_NE(message.find("chmod 600"), std::string::npos) << message;
            }
        }
    }
}

}  // namespace
}  // namespace kiv::server::test
