#pragma once

// The whole service in one object: data dir, secret, database, services and the listeners of
// the five endpoint families. main() and the tests drive it the same way: construct, start(),
// stop().

#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/app/connection_server.h"
#include "server/app/task_queue.h"
#include "server/auth/auth_routes.h"
#include "server/auth/auth_service.h"
#include "server/auth/identity_store.h"
#include "server/auth/outside_sign_in.h"
#include "server/catalog/catalog_service.h"
#include "server/catalog/catalog_store.h"
#include "server/core/context.h"
#include "server/core/note_events.h"
#include "server/core/server_options.h"
#include "server/db/database.h"
#include "server/http/guards.h"
#include "server/notes/note_store.h"
#include "server/notes/notes_service.h"
#include "server/notifications/notification_hub.h"
#include "server/notifications/notification_service.h"
#include "server/notifications/notification_store.h"

namespace kiv::server {

class ServerApp {
public:
    /// Prepares the data dir (mode 0700), the signing secret (mode 0600, or read from
    /// options.secretFile) and the database with its migrations. Throws std::runtime_error with a
    /// message for the operator on failure.
    explicit ServerApp(ServerOptions options);
    ~ServerApp();
    ServerApp(const ServerApp&) = delete;
    ServerApp& operator=(const ServerApp&) = delete;

    /// Binds every listener (throws when a port cannot be bound) and starts serving.
    void start();
    /// Ends open event streams, stops the listeners and joins their threads. Idempotent.
    void stop();

    /// The bound port of a family (the shared port with --port).
    [[nodiscard]] int port(Family family) const;
    [[nodiscard]] const ServerOptions& options() const { return m_options; }
    [[nodiscard]] AppContext& context() { return *m_context; }
    [[nodiscard]] AuthService& auth() { return *m_auth; }
    [[nodiscard]] NotificationHub& hub() { return m_hub; }
    /// Connection threads alive now, over all listeners.
    [[nodiscard]] std::size_t connectionThreads() const { return m_threads->count(); }
    /// Waits until at most `limit` connection threads live, at most `timeout`; answers whether
    /// they do.
    bool waitForConnectionThreads(std::size_t limit, std::chrono::milliseconds timeout) const {
        return m_threads->waitAtMost(limit, timeout);
    }
    /// Connections open now, over all listeners.
    [[nodiscard]] std::size_t openConnections() const { return m_connections->total(); }

    /// The default data dir: $XDG_DATA_HOME/kiv-server, else ~/.local/share/kiv-server.
    [[nodiscard]] static std::string defaultDataDir();

private:
    struct Listener {
        std::vector<Family> families;
        int requestedPort = 0;
        int port = 0;
        std::shared_ptr<int> socket =
            std::make_shared<int>(-1);  ///< the listening socket, once bound
        std::unique_ptr<ConnectionServer> server;
        std::thread thread;
    };

    void configure(httplib::Server& server);
    void log(const std::string& line) const;

    ServerOptions m_options;
    const Clock* m_clock = nullptr;
    std::unique_ptr<Database> m_db;
    NoteEvents m_noteEvents;
    NotificationHub m_hub;
    std::unique_ptr<NotificationStore> m_notificationStore;
    std::unique_ptr<NotificationService> m_notifications;
    std::unique_ptr<SessionStore> m_sessionStore;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<NoteStore> m_noteStore;
    std::unique_ptr<CatalogStore> m_catalogStore;
    std::unique_ptr<NotesService> m_notes;
    std::unique_ptr<CatalogService> m_catalog;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<OriginPolicy> m_origins;
    std::unique_ptr<RateLimiter> m_limiter;
    std::unique_ptr<IdentityStore> m_identityStore;
    std::unique_ptr<OutsideSignIn> m_outside;
    std::unique_ptr<AuthRouteDeps> m_authDeps;
    std::shared_ptr<ConnectionCounter> m_connections;
    std::shared_ptr<ThreadGauge> m_threads = std::make_shared<ThreadGauge>();
    std::vector<Listener> m_listeners;
    bool m_started = false;
    bool m_stopped = false;
};

}  // namespace kiv::server
