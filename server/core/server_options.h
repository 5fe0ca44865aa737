#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "server/auth/provider_config.h"

namespace kiv::server {

namespace ai {
class ChatModel;
}

/// The five endpoint families. Each has its own listener, or all share one port (--port).
enum class Family { Api, Auth, Ai, Stats, Notifications };

/// Everything the server is configured with; main() fills it from the flags, tests directly.
struct ServerOptions {
    std::string dataDir;             ///< holds kiv.db and secret.key; created with mode 0700
    std::string host = "127.0.0.1";  ///< listening address; also an accepted Host header
    std::optional<int> singlePort;   ///< all families on one port under the production paths
    int apiPort = 8787;
    int authPort = 8788;
    int aiPort = 8789;
    int statsPort = 8793;
    int notificationsPort = 8794;  ///< a port of 0 picks a free one (see ServerApp::port)
    std::optional<std::string>
        secretFile;  ///< signing secret read from this file instead of the data dir
    std::vector<std::string> appOrigins;  ///< extra redirect/CORS origins ("https://kiv.example")
    /// Outside identity providers (--providers FILE is read into `providers` at start).
    std::string providersFile;
    ProvidersConfig providers;
    /// Each call to an outside provider ends within this (connect, send, the whole answer).
    std::chrono::milliseconds providerCallDeadline{10000};
    std::shared_ptr<ai::ChatModel>
        chatModel;  ///< writes AI analyses' prose; null: local engine only

    /// The "local" provider: signs in the account running the server without a password. Off
    /// unless the operator turns it on (--local-sign-in); even then it answers only requests
    /// straight from a loopback program (see isDirectLocalRequest).
    bool localSignIn = false;
    std::string localUserName;  ///< the user the "local" provider signs in; empty: the OS account
    /// Reverse proxies (addresses or CIDR blocks) whose X-Forwarded-For / Forwarded name the
    /// client; from any other peer those headers are ignored.
    std::vector<std::string> trustedProxies;
    const Clock* clock = nullptr;  ///< null: the system clock; must outlive the server
    std::chrono::milliseconds sseKeepAlive{15000};
    int authRequestsPerMinute = 10;  ///< per client address, for sign-in starts and refreshes
    std::int64_t accessTokenTtlSeconds = std::int64_t{15} * 60;
    std::int64_t refreshTokenTtlSeconds = 30LL * 24 * 3600;
    std::int64_t refreshGraceMs = 60000;
    std::size_t maxBodyBytes = 4u << 20;
    std::size_t maxHeaderBytes = 16u << 10;
    /// A request's line and headers must arrive within this (from the connection's start for its
    /// first request, from the first byte for later ones); slower clients are disconnected.
    std::chrono::milliseconds headerTimeout{10000};
    /// Open connections one client address may hold over all listeners; more answer 503.
    std::size_t maxConnectionsPerAddress = 128;
    /// A connection thread left idle this long ends.
    std::chrono::milliseconds idleThreadTimeout{10000};
    /// The database: "sqlite:PATH" or "postgresql://…"; empty: SQLite in dataDir/kiv.db.
    std::string databaseUrl;
    /// SQLite: read connections beside the writer (reads then never wait for a write's commit; 0:
    /// reads share the writer's connection). PostgreSQL: connections in the pool (at least 1).
    std::size_t databaseReaders = 4;
    /// PostgreSQL: bounds of one statement, of a wait for a lock and of a wait for a pooled
    /// connection; past each the request answers 503 database_unavailable. 0: no bound.
    std::chrono::milliseconds databaseStatementTimeout{15000};
    std::chrono::milliseconds databaseLockTimeout{5000};
    std::chrono::milliseconds databasePoolWait{5000};
    bool logRequests = true;
    std::function<void(const std::string&)> logSink;  ///< one line per call; empty: stderr
};

}  // namespace kiv::server
