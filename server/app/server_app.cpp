/*
 * Builds the whole server from its options and runs it. The constructor prepares the data
 * directory, the signing secret, the database, the stores and services and then the listeners with
 * their routes, each step using what the earlier ones made; it opens no port. A request passes the
 * handlers set in configure(): the checks on its headers, then its route, then the exception or
 * error handler if it failed, and last the logger. start() binds the ports and runs one accept
 * thread per listener; stop() ends the streams and joins those threads, and the destructor calls
 * it.
 */
#include "server/app/server_app.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "server/app/instance_events.h"
#include "server/app/task_queue.h"
#include "server/auth/crypto.h"
#include "server/http/json_io.h"
#include "server/http/routing.h"

#include "server/ai/routes.h"
#include "server/auth/auth_routes.h"
#include "server/catalog/catalog_routes.h"
#include "server/notes/notes_routes.h"
#include "server/notifications/notification_routes.h"
#include "server/stats/routes.h"

namespace kiv::server {

namespace {

// Connections per listener served at once; each open connection (an event stream or an idle
// keep-alive client) holds one thread.
constexpr std::size_t kMaxConnectionThreads = 4096;
// Counts random bytes when a secret is made and characters when one is read: a generated secret is
// 32 bytes written as 64 hex digits, so it passes the length check on the next start.
constexpr std::size_t kSecretBytes = 32;

// Set by the pre-routing handler and read by the logger, which run on the same thread for one
// request. The flag tells the logger whether the time belongs to the request it is logging.
thread_local std::chrono::steady_clock::time_point t_requestStart;
thread_local bool t_requestStarted = false;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 give where char is signed.
std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Methods whose body the library reads before the route runs; any other method's body is left
// for the connection to drop.
bool expectsBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// May run more than once for one answer, as when pre-routing has closed it and a refusal closes it
// again: set_header adds a line rather than replacing one, hence the test. The header tells the
// client; closeAfterResponse() does the closing.
void closeConnection(httplib::Response& res) {
    if (!res.has_header("Connection")) res.set_header("Connection", "close");
    ConnectionServer::closeAfterResponse();
}

// Call it directly after the system call that failed, since errno is read only here.
[[noreturn]] void failErrno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Creates each missing directory on the way: "/a//b" makes "/a" and then "/a/b", the empty part
// being skipped. A relative path starts at the working directory.
void makeDirs(const std::string& path) {
    std::string partial;
    std::stringstream ss(path);
    std::string part;
    if (!path.empty() && path.front() == '/') partial = "/";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        partial += part;
        // An existing directory is accepted, so a second start passes through here unchanged.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            failErrno("cannot create " + partial);
        partial += "/";
    }
    // Only the last directory has its mode forced. mkdir leaves an existing one as it was, and the
    // database and the secret are kept in this one by default.
    if (::chmod(path.c_str(), 0700) != 0) failErrno("cannot set mode 0700 on " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Strips only the end, so a line break added by an editor does not change the secret and with it
// the validity of the tokens already signed.
std::string trimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The signing secret: from the named file, or generated once into the data dir with mode 0600.
// Whoever reads the secret can sign tokens for any user, so a named file must be as private as
// the one made here.
std::string loadSecret(const ServerOptions& options) {
    if (options.secretFile) {
        std::string secret = readPrivateFile(*options.secretFile, "the secret file");
        if (secret.size() < kSecretBytes) {
            throw std::runtime_error("the secret file " + *options.secretFile +
                                     " must hold at least 32 bytes");
        }
        return secret;
    }
    const std::string path = options.dataDir + "/secret.key";
    // O_EXCL makes creation the test for a first start: of two servers starting together only one
    // creates the file, and the other gets EEXIST and takes the reading path below.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The hex text itself is the secret, not the bytes it stands for, so later starts that
        // read the file sign with the same string.
        std::string secret = crypto::toHex(crypto::randomBytes(kSecretBytes));
        const bool ok =
            ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
            ::fsync(fd) == 0;
        ::close(fd);
        // A short write or a failed sync removes the file; left in place, it would be found by the
        // next start as an existing but damaged secret.
        if (!ok) {
            ::unlink(path.c_str());
            throw std::runtime_error("cannot write " + path);
        }
        return secret;
    }
    if (errno != EEXIST) failErrno("cannot create " + path);
    ::chmod(path.c_str(), 0600);
    // The mode is tightened before this read, as the file may have been copied or restored with a
    // wider one.
    std::string secret = trimLineEnd(readFile(path));
    if (secret.size() < kSecretBytes)
        throw std::runtime_error(path + " is damaged (too short); remove it to make a new one");
    return secret;
}

// Tries the account database, then USER, then a fixed word, so the result is never empty.
std::string osUserName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name)
        return pw->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return "local";
}

std::string familyName(Family f) {
    switch (f) {
        case Family::Api:
            return "api";
        case Family::Auth:
            return "auth";
        case Family::Ai:
            return "ai";
        case Family::Stats:
            return "stats";
        case Family::Notifications:
            return "notifications";
    }
    return "?";
}

// Touches neither the database nor a session: an "ok" says only that this listener answers
// requests.
void healthz(httplib::Server& server, const std::string& path) {
    server.Get(path, [](const httplib::Request&, httplib::Response& res) {
        json::Object o;
        o.set(u"status", json::Value(u"ok"));
        sendJson(res, 200, json::Value(std::move(o)));
    });
    refuseOtherMethods(server, path, {"GET"});
}

}  // namespace

std::string ServerApp::defaultDataDir() {
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask; it would make the data directory
    // depend on where the server was started.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/kiv-server";
    const char* home = std::getenv("HOME");
    std::string base = home && *home ? home : "";
    if (base.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) base = pw->pw_dir;
    }
    return base + "/.local/share/kiv-server";
}

ServerApp::ServerApp(ServerOptions options) : m_options(std::move(options)) {
    // A clock given in the options is not owned here and must outlive the server.
    m_clock = m_options.clock ? m_options.clock : &SystemClock::instance();
    if (m_options.dataDir.empty()) m_options.dataDir = defaultDataDir();
    if (m_options.localUserName.empty()) m_options.localUserName = osUserName();
    makeDirs(m_options.dataDir);
    // Must follow makeDirs(), because a first start creates the secret file inside the data
    // directory.
    const std::string secret = loadSecret(m_options);

    DatabaseConfig database;
    database.url = m_options.databaseUrl.empty() ? "sqlite:" + m_options.dataDir + "/kiv.db"
                                                 : m_options.databaseUrl;
    database.pool = m_options.databaseReaders;
    database.statementTimeout = m_options.databaseStatementTimeout;
    database.lockTimeout = m_options.databaseLockTimeout;
    database.poolWait = m_options.databasePoolWait;
    m_db = std::make_unique<Database>(database);
    // Without a named file each server generates a secret in its own data directory, and a token
    // signed by one would be rejected by the others.
    if (m_db->dialect() == Dialect::Postgres && !m_options.secretFile) {
        log("note: every kiv-server sharing this database must sign tokens with the same secret; "
            "give each the same --secret-file");
    }
    m_notificationStore = std::make_unique<SqliteNotificationStore>(*m_db);
    m_notifications = std::make_unique<NotificationService>(*m_notificationStore, *m_clock, m_hub);
    m_sessionStore = std::make_unique<SqliteSessionStore>(*m_db);
    m_auth = std::make_unique<AuthService>(*m_sessionStore, *m_clock, m_options, secret);
    m_noteStore = std::make_unique<SqliteNoteStore>(*m_db);
    m_catalogStore = std::make_unique<SqliteCatalogStore>(*m_db);
    m_notes = std::make_unique<NotesService>(*m_noteStore, *m_clock, m_noteEvents, *m_notifications,
                                             [this](const std::string& line) { log(line); });
    m_catalog = std::make_unique<CatalogService>(*m_catalogStore, *m_noteStore, *m_clock);
    // Covers sessions ended by this server; those ended by another one arrive through
    // relayInstanceEvents() below.
    m_auth->onSessionEnded([this](const std::string& userId, const std::string& sessionId) {
        m_hub.endSession(userId, sessionId);
    });
    // Only registers the callbacks. Nothing is heard until start() calls startListening().
    relayInstanceEvents(m_db->backend(), *m_notificationStore, m_hub, m_noteEvents);
    m_context =
        std::make_unique<AppContext>(m_options, *m_db, *m_clock, *m_auth, *m_notes, *m_noteStore,
                                     *m_catalogStore, *m_notifications, m_noteEvents);
    m_origins = std::make_unique<OriginPolicy>(m_options.appOrigins, m_options.host);
    m_limiter = std::make_unique<RateLimiter>(m_options.authRequestsPerMinute, *m_clock);
    const bool loopback = isLoopbackHost(hostOfHeader(m_options.host.find(':') != std::string::npos
                                                          ? "[" + m_options.host + "]"
                                                          : m_options.host));
    // A providers file replaces the providers already in the options, so it is read before the
    // check below and before m_outside is built from them.
    if (!m_options.providersFile.empty())
        m_options.providers = readProvidersFile(m_options.providersFile);
    if (!m_options.providers.providers.empty()) {
        // Providers send the browser back to a fixed address; away from loopback only the
        // operator knows the public one.
        if (m_options.providers.publicUrl.empty() && !loopback)
            throw std::runtime_error(
                "providers file: \"publicUrl\" is required when kiv-server does not listen on a "
                "loopback address");
        m_identityStore = std::make_unique<SqliteIdentityStore>(*m_db);
        m_outside = std::make_unique<OutsideSignIn>(
            m_options.providers, *m_identityStore, *m_auth, *m_clock,
            [this](const std::string& line) { log(line); },
            OutsideSignIn::Settings{m_options.providerCallDeadline,
                                    loopbackRedirectsAllowed(loopback, m_options.appOrigins,
                                                             m_options.providers.publicUrl)});
    }
    // Holds references to the origin policy and the limiter, so both must exist by now. The last
    // pointer is null when no provider is configured.
    m_authDeps = std::make_unique<AuthRouteDeps>(AuthRouteDeps{
        *m_origins, *m_limiter, m_options.localSignIn, m_options.localUserName, m_outside.get()});

    // One counter for every listener: with separate ports, a client's connections to all of them
    // count towards the same maximum.
    m_connections = std::make_shared<ConnectionCounter>(m_options.maxConnectionsPerAddress);
    auto proxies = std::make_shared<const ProxyTrust>(m_options.trustedProxies);
    auto addListener = [&](std::vector<Family> families, int port) {
        Listener l;
        l.families = std::move(families);
        l.requestedPort = port;
        ConnectionLimits limits;
        limits.headerTimeout = m_options.headerTimeout;
        // This count and the 30 seconds below are repeated in configure(), from where the library
        // announces them in its Keep-Alive header. Change them together, or clients are told
        // something the connection loop does not do.
        limits.keepAliveMaxCount = 100000;
        limits.idleTimeout = std::chrono::seconds(30);
        // The extra 64 KiB leaves room for chunk framing. With 4 MiB bodies and 16 KiB of headers
        // the limit is 4194304 + 16384 + 65536 = 4276224 bytes.
        limits.maxRequestBytes = m_options.maxBodyBytes + m_options.maxHeaderBytes + (64u << 10);
        // Twice the limit of the pre-routing check, so headers slightly too large are still parsed
        // and get a complete refusal there; only beyond the double does the connection stop
        // reading them.
        limits.maxHeaderBlockBytes = 2 * m_options.maxHeaderBytes;
        l.server = std::make_unique<ConnectionServer>(limits, m_connections, proxies);
        m_listeners.push_back(std::move(l));
    };
    if (m_options.singlePort) {
        addListener({Family::Api, Family::Auth, Family::Ai, Family::Stats, Family::Notifications},
                    *m_options.singlePort);
    } else {
        addListener({Family::Api}, m_options.apiPort);
        addListener({Family::Auth}, m_options.authPort);
        addListener({Family::Ai}, m_options.aiPort);
        addListener({Family::Stats}, m_options.statsPort);
        addListener({Family::Notifications}, m_options.notificationsPort);
    }

    // With one port for all, the API, statistics and notification routes get a prefix to keep them
    // apart. The auth and AI routes are registered with an empty prefix in both modes.
    const bool shared = m_options.singlePort.has_value();
    for (auto& l : m_listeners) {
        httplib::Server& server = *l.server;
        configure(server);
        // Setting this callback replaces the library's default, so the default options are applied
        // by hand. The descriptor is kept for start(), which needs it to raise the backlog.
        server.set_socket_options([socket = l.socket](socket_t fd) {
            httplib::default_socket_options(fd);
            *socket = fd;
        });
        healthz(server, "/healthz");
        for (Family f : l.families) {
            switch (f) {
                case Family::Auth:
                    registerAuthRoutes(server, *m_context, *m_authDeps, "");
                    break;
                case Family::Api:
                    registerNotesRoutes(server, *m_context, shared ? "/api" : "");
                    registerCatalogRoutes(server, *m_context, *m_catalog, shared ? "/api" : "");
                    break;
                case Family::Notifications:
                    registerNotificationRoutes(server, *m_context, m_hub, m_options.sseKeepAlive,
                                               shared ? "/notifications" : "");
                    break;
                case Family::Ai:
                    registerAiRoutes(server, *m_context, "");
                    break;
                case Family::Stats:
                    registerStatsRoutes(server, *m_context, shared ? "/stats" : "");
                    break;
            }
        }
    }
}

// The accept threads use members of this object, so they must be joined before those are
// destroyed.
ServerApp::~ServerApp() {
    stop();
}

// Turning request logging off silences everything that comes through here, internal errors
// included. Request threads call this, so a sink must accept calls from several threads at once.
void ServerApp::log(const std::string& line) const {
    if (!m_options.logRequests) return;
    if (m_options.logSink)
        m_options.logSink(line);
    else
        std::cerr << (line + "\n") << std::flush;
}

void ServerApp::configure(httplib::Server& server) {
    // The library owns the returned queue and deletes it when listening ends.
    server.new_task_queue = [this] {
        return new ElasticTaskQueue(kMaxConnectionThreads, m_options.idleThreadTimeout, m_threads);
    };
    // Events on a stream are small writes; without this they could be held back to be joined with
    // later ones.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(30);
    // Also bounds chunked bodies, whose size is unknown until they are read and which the header
    // checks therefore let through.
    server.set_payload_max_length(m_options.maxBodyBytes);

    // A body is refused from its headers alone: the client learns at once, and a body it may
    // still send is dropped with the connection instead of being waited for.
    auto refuseBodyFromHeaders = [this](const httplib::Request& req, httplib::Response& res) {
        // Returns true so that each check can send its refusal and leave in one statement; false
        // at the end means nothing was answered.
        auto refuse = [&](int status, const std::string& code, const std::string& message) {
            sendError(res, status, code, message);
            closeConnection(res);
            return true;
        };
        // Comes first: when a framing line was skipped, the Content-Length and Transfer-Encoding
        // examined below may not be all that the client sent.
        if (ConnectionServer::framingUnclear())
            return refuse(400, "bad_request", "Некорректные заголовки запроса");
        const std::string expect = lowerAscii(req.get_header_value("Expect"));
        // The has_header test separates a missing header, which is fine, from an empty one, which
        // is refused; both read as "".
        if (req.has_header("Expect") && expect != "100-continue") {
            return refuse(417, "expectation_failed",
                          "Ожидание из заголовка «Expect» не поддерживается");
        }
        if (req.has_header("Transfer-Encoding")) {
            // Only a single plain "chunked" passes; "gzip, chunked" is refused. A Content-Length
            // beside it is refused too, since the two could put the end of the body at different
            // places.
            if (lowerAscii(req.get_header_value("Transfer-Encoding")) != "chunked" ||
                req.has_header("Content-Length") ||
                req.get_header_value_count("Transfer-Encoding") != 1) {
                return refuse(400, "bad_request", "Некорректный заголовок «Transfer-Encoding»");
            }
        }
        if (req.has_header("Content-Length")) {
            const auto length = declaredContentLength(req);
            if (!length)
                return refuse(400, "bad_request", "Некорректный заголовок «Content-Length»");
            // A body of exactly the maximum is accepted.
            if (*length > m_options.maxBodyBytes) {
                return refuse(413, "payload_too_large",
                              "Тело запроса слишком велико (не более " +
                                  std::to_string(m_options.maxBodyBytes >> 20) + " МБ)");
            }
        }
        return false;
    };
    server.set_expect_100_continue_handler(
        [refuseBodyFromHeaders](const httplib::Request& req, httplib::Response& res) {
            // 100 lets the client send its body; otherwise the status already set by the refusal
            // is returned and the body is not asked for.
            return refuseBodyFromHeaders(req, res) ? res.status : 100;
        });

    server.set_pre_routing_handler(
        [this, refuseBodyFromHeaders](const httplib::Request& req, httplib::Response& res) {
            // The headers have been read by now, so the logged duration leaves out the time the
            // client took to send them.
            t_requestStart = std::chrono::steady_clock::now();
            t_requestStarted = true;
            // A body that will not be read to its end ends the connection after the answer (the
            // connection drops the unread rest of a short one by itself); say so in the answer.
            // Chunked bodies and framing the library could not read always end it.
            const auto length = declaredContentLength(req);
            const bool alwaysCloses =
                req.has_header("Transfer-Encoding") || ConnectionServer::framingUnclear();
            // True when the body, if left unread, cannot simply be dropped: a declared length
            // above 65536 bytes, an unreadable length, or one of the cases above.
            const bool bodyLeftLong =
                alwaysCloses || (req.has_header("Content-Length") &&
                                 (!length || *length > ConnectionServer::kDrainLimit));
            // A GET declaring 100000 bytes closes here, because nobody will read them. A POST
            // declaring the same stays open, since the library reads its body before the route
            // runs.
            if (alwaysCloses || (bodyLeftLong && !expectsBody(req.method))) closeConnection(res);
            // For answers given before the body is read: here even a POST with a long body must
            // close, unlike on the normal path.
            const auto early = [&] {
                if (bodyLeftLong) closeConnection(res);
                return httplib::Server::HandlerResponse::Handled;
            };
            std::size_t headerBytes = 0;
            // The 4 stands for the ": " and the line end of each header, so "Host: a" counts as 9
            // bytes.
            for (const auto& [k, v] : req.headers) headerBytes += k.size() + v.size() + 4;
            if (headerBytes > m_options.maxHeaderBytes) {
                sendError(res, 431, "headers_too_large", "Заголовки запроса слишком велики");
                return early();
            }
            // A web page whose own domain name has been pointed at this address still sends that
            // name in Host, so it is stopped here before any route.
            if (!m_origins->allowsHost(req.get_header_value("Host"))) {
                sendError(res, 403, "host_not_allowed",
                          "Этот сервер не обслуживает узел из заголовка «Host»");
                return early();
            }
            const std::string origin = req.get_header_value("Origin");
            // An origin that is not allowed is not refused here; it gets no headers, and the
            // browser then keeps the answer from the page. Setting them before the later checks
            // lets an allowed page read those refusals too.
            if (!origin.empty() && m_origins->allowsOrigin(origin)) {
                // The origin is echoed because browsers reject "*" together with credentials. Vary
                // keeps a cache from giving one origin's answer to another.
                res.set_header("Access-Control-Allow-Origin", origin);
                res.set_header("Access-Control-Allow-Credentials", "true");
                res.set_header("Vary", "Origin");
                // A preflight is answered for any path, existing or not, and never reaches a
                // route.
                if (req.method == "OPTIONS") {
                    res.set_header("Access-Control-Allow-Methods",
                                   "GET, POST, PUT, PATCH, DELETE, OPTIONS");
                    res.set_header("Access-Control-Allow-Headers",
                                   "Authorization, Content-Type, Accept");
                    res.set_header("Access-Control-Max-Age", "600");
                    res.status = 204;
                    return early();
                }
            }
            // early() is not needed, because every refusal in there has already closed the
            // connection.
            if (refuseBodyFromHeaders(req, res)) return httplib::Server::HandlerResponse::Handled;
            // Ids and search texts come from the decoded path and query; bytes that are not UTF-8
            // would be stored or matched as U+FFFD, so a record could never be reached again.
            bool validText = !invalidUtf8At(req.path);
            for (const auto& [key, value] : req.params)
                validText = validText && !invalidUtf8At(key) && !invalidUtf8At(value);
            if (!validText) {
                sendError(res, 400, "invalid_utf8",
                          "Адрес запроса содержит байты, которые не являются текстом в UTF-8");
                return early();
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

    server.set_exception_handler(
        [this](const httplib::Request&, httplib::Response& res, const std::exception_ptr& ep) {
            // Only an ApiError passes its own text to the client. The other exceptions may name
            // tables or files, so their text goes to the log and the client gets a fixed message.
            try {
                std::rethrow_exception(ep);
            } catch (const ApiError& e) {
                sendError(res, e.status(), e.code(), e.what(), e.details());
            } catch (const DatabaseUnavailable& e) {
                log(std::string("database unavailable: ") + e.what());
                res.set_header("Retry-After", "5");
                sendError(res, 503, "database_unavailable",
                          "База данных временно недоступна, повторите запрос позже");
            } catch (const std::exception& e) {
                log(std::string("internal error: ") + e.what());
                sendError(res, 500, "internal", "Внутренняя ошибка сервера");
            } catch (...) {
                sendError(res, 500, "internal", "Внутренняя ошибка сервера");
            }
        });

    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // Must precede the other checks: the library has set 400 here, which the switch below
            // would report as a malformed request.
            if (ConnectionServer::headerBlockTooLarge()) {
                sendError(res, 431, "headers_too_large", "Заголовки запроса слишком велики");
                closeConnection(res);
                return httplib::Server::HandlerResponse::Handled;
            }
            // A body means that a handler has already explained the failure, for example a route's
            // own 404, and it is left as it is.
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            // The library's own refusals (a malformed head, a body it could not read to its end,
            // an address too long) leave the stream at an unknown place: the connection ends.
            if (res.status == 400 || res.status == 413 || res.status == 414) closeConnection(res);
            switch (res.status) {
                case 404:
                    sendError(res, 404, "not_found", "Не найдено");
                    break;
                case 405:
                    sendError(res, 405, "method_not_allowed", "Метод запроса не разрешён");
                    break;
                case 413:
                    sendError(res, 413, "payload_too_large", "Тело запроса слишком велико");
                    break;
                case 414:
                    sendError(res, 414, "uri_too_long", "Адрес запроса слишком длинный");
                    break;
                case 400:
                    sendError(res, 400, "bad_request", "Некорректный запрос");
                    break;
                default:
                    sendError(res, res.status, "error", "Не удалось выполнить запрос");
                    break;
            }
            return httplib::Server::HandlerResponse::Handled;
        }));

    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        // log() would drop the line as well; leaving here saves building it for each request.
        if (!m_options.logRequests) return;
        double ms = 0;
        if (t_requestStarted) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           t_requestStart)
                     .count();
            // Cleared for the next request on this thread: if its head is malformed it never
            // reaches pre-routing, and it is then logged with 0.0ms instead of the time since an
            // older request.
            t_requestStarted = false;
        }
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.1fms", ms);
        // The path only: queries can carry redirect addresses and search texts. The path is
        // decoded, so its control characters are escaped: "%0a" must not start a forged line.
        // The client's address last: the peer, or the client a trusted proxy names.
        log(escapeForLog(req.method) + " " + escapeForLog(req.path) + " " +
            std::to_string(res.status) + " " + duration + " " + escapeForLog(req.remote_addr));
    });
}

void ServerApp::start() {
    if (m_started) return;
    // Set before anything can fail, so that stop() still cleans up after a throw. It is never
    // reset: a stopped server cannot be started again.
    m_started = true;
    m_db->backend().startListening();
    for (auto& l : m_listeners) {
        if (l.requestedPort == 0) {
            // Port 0 lets the system choose a free one; the result is kept for port() and the log.
            l.port = l.server->bind_to_any_port(m_options.host);
            if (l.port <= 0) throw std::runtime_error("cannot bind " + m_options.host);
        } else {
            if (!l.server->bind_to_port(m_options.host, l.requestedPort)) {
                throw std::runtime_error("cannot bind " + m_options.host + ":" +
                                         std::to_string(l.requestedPort) +
                                         " (is another kiv-server running?)");
            }
            l.port = l.requestedPort;
        }
        // The library listens with a backlog of 5, which drops connections when many clients
        // (say, event streams reconnecting after a restart) arrive at once; Linux lets a second
        // listen() raise it.
        if (*l.socket >= 0) ::listen(*l.socket, SOMAXCONN);
    }
    // Threads start only after every port is bound, so a port already in use fails the start
    // before any listener has accepted a client.
    for (auto& l : m_listeners) {
        httplib::Server* server = l.server.get();
        l.thread = std::thread([server] { server->listen_after_bind(); });
    }
    // stop() is only safe once the accept loop runs.
    for (auto& l : m_listeners) {
        while (!l.server->is_running()) std::this_thread::yield();
    }
    if (m_outside) {
        std::string origin = m_options.providers.publicUrl;
        if (origin.empty()) {
            const bool v6 = m_options.host.find(':') != std::string::npos;
            origin = "http://" + (v6 ? "[" + m_options.host + "]" : m_options.host) + ":" +
                     std::to_string(port(Family::Auth));
        }
        m_outside->setCallbackOrigin(origin);
    }
    for (const auto& l : m_listeners) {
        std::string names;
        for (Family f : l.families) names += (names.empty() ? "" : ",") + familyName(f);
        log("listening on " + m_options.host + ":" + std::to_string(l.port) + " (" + names + ")");
    }
}

// Does nothing before start() or on a second call, so calling it by hand and then destroying the
// object is fine.
void ServerApp::stop() {
    if (!m_started || m_stopped) return;
    m_stopped = true;
    m_db->backend().stopListening();
    // Comes before the joins: an open event stream holds a connection thread, and the listener
    // would wait for it to end.
    m_hub.shutdown();
    // All listeners are told to stop before the first join, so they wind down side by side rather
    // than one after another.
    for (auto& l : m_listeners) l.server->stop();
    for (auto& l : m_listeners) {
        if (l.thread.joinable()) l.thread.join();
    }
}

// Meaningful once start() has bound the ports, since the number is stored there. With a single
// port every family gives the same one.
int ServerApp::port(Family family) const {
    for (const auto& l : m_listeners) {
        for (Family f : l.families) {
            if (f == family) return l.port;
        }
    }
    return 0;
}

}  // namespace kiv::server
