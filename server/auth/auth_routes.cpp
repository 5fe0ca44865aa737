/*
 * Registers the sign-in, token renewal, sign-out and profile endpoints on an HTTP server. The
 * handlers check the request, pass the work to AuthService or to the outside sign-in, and shape
 * the answer; refusals leave as ApiError exceptions. A sign-in through an outside provider takes
 * two requests, start and then callback, while the local one issues its tokens at once in start.
 * The handlers keep references to the context and the deps, so both must outlive the serving of
 * requests.
 */
#include "server/auth/auth_routes.h"
#include "server/auth/auth_service.h"
#include "server/auth/outside_sign_in.h"
#include "server/http/guards.h"
#include "server/http/json_io.h"
#include "server/http/routing.h"

namespace kiv::server {

namespace {

// Sign-in starts and refreshes of unknown tokens count per client address (the one a trusted
// proxy names); renewals of a known token family count per family, so that one client's noise
// cannot lock everybody behind the same address out of renewing.
void checkRate(RateLimiter& limiter, const std::string& key, httplib::Response& res) {
    // A value from acquire() is the wait in seconds and refuses the request; an empty one lets it
    // through. The header is put on the response before the throw because the exception is given
    // only the status, code and text.
    if (auto retryAfter = limiter.acquire(key)) {
        res.set_header("Retry-After", std::to_string(*retryAfter));
        throw ApiError(
            429, "rate_limited",
            "Слишком много попыток входа; повторите через " + std::to_string(*retryAfter) + " с");
    }
}

// The access token's lifetime goes out as the seconds left, as worked out in
// AuthService::pairFor(), not as a point in time.
json::Value tokensJson(const TokenPair& tokens, const UserRecord& user) {
    json::Object o;
    o.set(u"accessToken", json::Value(utf16(tokens.accessToken)));
    o.set(u"refreshToken", json::Value(utf16(tokens.refreshToken)));
    o.set(u"expiresIn", json::Value(tokens.expiresIn));
    o.set(u"user", user.toJson());
    return json::Value(std::move(o));
}

json::Value userEnvelope(const UserRecord& user) {
    json::Object o;
    o.set(u"user", user.toJson());
    return json::Value(std::move(o));
}

void sendSignIn(httplib::Response& res, const SignInAnswer& answer) {
    res.set_header("Cache-Control", "no-store");
    // The callback's address holds the provider's code: it must not travel on as a referrer.
    res.set_header("Referrer-Policy", "no-referrer");
    // The headers are a multimap, so emplace() gives each cookie a Set-Cookie header of its own
    // instead of replacing the one before.
    for (const std::string& cookie : answer.cookies) res.headers.emplace("Set-Cookie", cookie);
    if (answer.status == 302) {
        res.set_redirect(answer.location, 302);
    } else {
        res.status = answer.status;
        res.set_content(answer.page, "text/html; charset=utf-8");
    }
}

std::string refreshTokenOf(const httplib::Request& req) {
    const json::Object body = parseJsonObjectBody(req);
    return utf8(requireString(body, u"refreshToken", "refreshToken"));
}

}  // namespace

void registerAuthRoutes(httplib::Server& server, AppContext& context, const AuthRouteDeps& deps,
                        const std::string& prefix) {
    server.Get(prefix + "/auth/providers",
               [&deps](const httplib::Request& req, httplib::Response& res) {
                   // With no provider on offer the answer is still 200, with an empty list.
                   json::Array providers;
                   // Offered only to a request that could use it.
                   if (deps.localProviderEnabled && isDirectLocalRequest(req)) {
                       json::Object local;
                       local.set(u"id", json::Value(u"local"));
                       local.set(u"name", json::Value(u"Этот компьютер"));
                       providers.push_back(json::Value(std::move(local)));
                   }
                   if (deps.outside) {
                       for (const OutsideProvider& p : deps.outside->config().providers) {
                           json::Object o;
                           o.set(u"id", json::Value(utf16(p.id)));
                           // A provider without a display name is listed under its id.
                           o.set(u"name", json::Value(utf16(p.displayName.value_or(p.id))));
                           providers.push_back(json::Value(std::move(o)));
                       }
                   }
                   json::Object body;
                   body.set(u"providers", json::Value(std::move(providers)));
                   sendJson(res, 200, json::Value(std::move(body)));
               });

    server.Get(prefix + R"(/auth/([^/]+)/start)", [&context, &deps](const httplib::Request& req,
                                                                    httplib::Response& res) {
        const std::string provider = req.matches[1];
        // Outside providers are looked up first, so one configured with the id "local" would win
        // over the built-in local sign-in. A non-null result also proves that deps.outside is set,
        // which the later uses in this handler rely on.
        const OutsideProvider* outside =
            deps.outside ? deps.outside->config().find(provider) : nullptr;
        // The local sign-in hands out the server account's tokens to whoever asks: only a program
        // of this machine talking to it directly may, never a request relayed by a proxy.
        if (!outside &&
            (provider != "local" || !deps.localProviderEnabled || !isDirectLocalRequest(req)))
            throw ApiError::notFound("Неизвестный провайдер входа");
        // A missing parameter reads as an empty string, so absent and empty are refused alike.
        const std::string redirect = req.get_param_value("redirect");
        if (redirect.empty())
            throw ApiError::invalidField("redirect", "Параметр «redirect» обязателен");
        // Must pass before anything is issued, since the local branch puts the tokens into this
        // very address.
        if (!deps.origins.allowsRedirect(redirect)) {
            throw ApiError::invalidField(
                "redirect", "Параметр «redirect» должен указывать на разрешённый адрес приложения");
        }
        if (outside && !deps.outside->allowsRedirect(redirect)) {
            throw ApiError::invalidField(
                "redirect",
                "Вход через этого провайдера не может вернуться на адрес этого компьютера: сервер "
                "доступен не только с него");
        }
        // Counted after the checks, so a request with an unknown provider or a refused redirect
        // uses up none of the address's attempts. The prefixes "address " and "family " keep the
        // two kinds of key apart in the shared limiter.
        checkRate(deps.limiter, "address " + req.remote_addr, res);
        if (outside) return sendSignIn(res, deps.outside->start(*outside, redirect));
        const std::string& name = deps.localUserName;
        // For the configured name ann the subject is ann and the email ann@localhost; the account
        // follows the operator's setting, not anything in the request.
        const UserRecord user = context.auth().signIn("local", name, name + "@localhost", name);
        const TokenPair tokens = context.auth().issueTokens(user.id);
        // The redirect below carries the tokens, so the answer must not be cached, nor its address
        // passed on as a referrer.
        res.set_header("Cache-Control", "no-store");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_redirect(redirectWithTokens(redirect, tokens), 302);
    });

    // The address the operator registers with each provider as its redirect URI.
    server.Get(prefix + R"(/auth/([^/]+)/callback)", [&deps](const httplib::Request& req,
                                                             httplib::Response& res) {
        const std::string provider = req.matches[1];
        if (!deps.outside) throw ApiError::notFound("Неизвестный провайдер входа");
        std::multimap<std::string, std::string> query(req.params.begin(), req.params.end());
        // finish() gets the provider id as it stood in the path, the query parameters with repeats
        // kept, and the Cookie header, which is an empty string when the request has none.
        sendSignIn(res, deps.outside->finish(provider, query, req.get_header_value("Cookie")));
    });

    server.Post(prefix + "/auth/refresh", [&context, &deps](const httplib::Request& req,
                                                            httplib::Response& res) {
        const std::string token = refreshTokenOf(req);
        // Looked up before the limit is applied, because the key depends on it: a stored token
        // counts under its family, an empty, overlong or unknown one under the address. A refusal
        // by the limit does not use up the token, as refresh() has not run yet.
        const auto family = context.auth().refreshFamily(token);
        checkRate(deps.limiter, family ? "family " + *family : "address " + req.remote_addr, res);
        const RefreshResult result = context.auth().refresh(token);
        res.set_header("Cache-Control", "no-store");
        sendJson(res, 200, tokensJson(result.tokens, result.user));
    });

    server.Post(prefix + "/auth/logout",
                [&context](const httplib::Request& req, httplib::Response& res) {
                    // logout() reports nothing back, so an unknown token is answered with ok as
                    // well.
                    context.auth().logout(refreshTokenOf(req));
                    json::Object body;
                    body.set(u"ok", json::Value(true));
                    sendJson(res, 200, json::Value(std::move(body)));
                });

    server.Get(prefix + "/auth/me",
               [&context](const httplib::Request& req, httplib::Response& res) {
                   const std::string userId = context.requireUser(req);
                   auto user = context.auth().findUser(userId);
                   // A signed token can outlive its account, so a caller who passed requireUser()
                   // may still have no user record; that is answered as unauthorized, not as not
                   // found.
                   if (!user) throw ApiError::unauthorized("Пользователь больше не существует");
                   sendJson(res, 200, userEnvelope(*user));
               });

    server.Patch(prefix + "/auth/me/settings", [&context](const httplib::Request& req,
                                                          httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        const json::Object body = parseJsonObjectBody(req);
        const json::Value* settings = body.find(u"settings");
        if (!settings) throw ApiError::invalidField("settings", "Поле «settings» обязательно");
        // An explicit null counts as present in the check above and is refused here.
        if (!settings->isObject())
            throw ApiError::invalidField("settings", "Поле «settings» должно быть объектом");
        // The object is a patch: updateSettings() merges it into the stored settings, and the
        // answer holds the merged result.
        sendJson(res, 200, userEnvelope(context.auth().updateSettings(userId, *settings)));
    });

    // These patterns repeat the routes above, each with the method it serves; a route that is
    // added or gains a method needs its line here as well.
    refuseOtherMethods(server, prefix + "/auth/providers", {"GET"});
    refuseOtherMethods(server, prefix + R"(/auth/([^/]+)/start)", {"GET"});
    refuseOtherMethods(server, prefix + R"(/auth/([^/]+)/callback)", {"GET"});
    refuseOtherMethods(server, prefix + "/auth/refresh", {"POST"});
    refuseOtherMethods(server, prefix + "/auth/logout", {"POST"});
    refuseOtherMethods(server, prefix + "/auth/me", {"GET"});
    refuseOtherMethods(server, prefix + "/auth/me/settings", {"PATCH"});
}

}  // namespace kiv::server
