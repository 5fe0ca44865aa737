#pragma once

// The services every route handler may use, handed to each family's route registration.
//
// Route registration convention (one function per family, called once while the server starts,
// before it listens):
//
//   // server/ai/routes.h
//   namespace kiv::server {
//   void registerAiRoutes(httplib::Server& server, AppContext& context, const std::string& prefix);
//   }
//   // server/stats/routes.h
//   namespace kiv::server {
//   void registerStatsRoutes(httplib::Server& server, AppContext& context, const std::string&
//   prefix);
//   }
//
// `prefix` is prepended to every path: "" on a family's own listener, and the production path
// ("/stats" for statistics, "" for AI) when all families share one port. Handlers:
//   - authenticate with `context.requireUser(req)` (throws ApiError 401) and scope every query
//     to that user id: another user's rows are never read, changed or confirmed to exist (404);
//   - parse bodies with parseJsonObjectBody and the field readers of server/http/json_io.h and
//     answer with sendJson; throw ApiError for failures (the server renders {message, error,
//     details} with its status; any other exception becomes a 500 without internals);
//   - leave SQL to the stores (bound parameters only: Database::prepare + Statement::bind).
// The registration may subscribe to `context.noteEvents()` (note saved/deleted) to keep indexes
// current, and create notifications with `context.notifications().create(...)`.
//
// Notes and the user's lists are read through their owners' stores (`noteStore()`,
// `catalogStore()`), never their tables; a family that keeps tables of its own gives them a
// store on `db()` and a numbered migration in server/db/database.cpp.

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "server/auth/auth_service.h"
#include "server/core/note_events.h"
#include "server/core/server_options.h"
#include "server/db/database.h"

namespace kiv::server {

class CatalogStore;
class NoteStore;
class NotesService;
class NotificationService;

class AppContext {
public:
    AppContext(const ServerOptions& options, Database& db, const Clock& clock, AuthService& auth,
               NotesService& notes, NoteStore& noteStore, CatalogStore& catalogStore,
               NotificationService& notifications, NoteEvents& noteEvents)
        : m_options(options),
          m_db(db),
          m_clock(clock),
          m_auth(auth),
          m_notes(notes),
          m_noteStore(noteStore),
          m_catalogStore(catalogStore),
          m_notifications(notifications),
          m_noteEvents(noteEvents) {}

    [[nodiscard]] const ServerOptions& options() const { return m_options; }
    [[nodiscard]] Database& db() { return m_db; }
    /// Milliseconds since the epoch from the server's (injectable) clock.
    [[nodiscard]] std::int64_t nowMs() const { return m_clock.nowMs(); }
    [[nodiscard]] const Clock& clock() const { return m_clock; }

    /// The user id of the request's verified bearer token, or nullopt.
    [[nodiscard]] std::optional<std::string> userOf(const httplib::Request& req) const;
    /// The user id of the request's verified bearer token; throws ApiError 401 without one.
    [[nodiscard]] std::string requireUser(const httplib::Request& req) const;
    /// The verified bearer token's claims (user, session, expiry); throws ApiError 401 without.
    [[nodiscard]] AccessClaims requireClaims(const httplib::Request& req) const;

    [[nodiscard]] AuthService& auth() { return m_auth; }
    [[nodiscard]] NotesService& notes() { return m_notes; }
    [[nodiscard]] NoteStore& noteStore() { return m_noteStore; }
    [[nodiscard]] CatalogStore& catalogStore() { return m_catalogStore; }
    [[nodiscard]] NotificationService& notifications() { return m_notifications; }
    [[nodiscard]] NoteEvents& noteEvents() { return m_noteEvents; }

private:
    [[nodiscard]] std::optional<AccessClaims> claimsOf(const httplib::Request& req) const;

    const ServerOptions& m_options;
    Database& m_db;
    const Clock& m_clock;
    AuthService& m_auth;
    NotesService& m_notes;
    NoteStore& m_noteStore;
    CatalogStore& m_catalogStore;
    NotificationService& m_notifications;
    NoteEvents& m_noteEvents;
};

}  // namespace kiv::server
