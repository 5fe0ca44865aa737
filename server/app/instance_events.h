#pragma once

// Several servers on one PostgreSQL database: what one of them writes, the others hear about
// through the database's notifications. A notification created or changed elsewhere reaches this
// server's open streams of its user; a note saved or deleted elsewhere reaches the listeners of
// NoteEvents::onChangedElsewhere; a sign-in session ended elsewhere ends its streams here. On
// SQLite there are no others and nothing is heard.

#include "server/core/note_events.h"
#include "server/db/database.h"
#include "server/notifications/notification_hub.h"
#include "server/notifications/notification_store.h"

namespace kiv::server {

/// Registers the listeners on `backend`; its startListening() starts hearing.
void relayInstanceEvents(Backend& backend, NotificationStore& notifications, NotificationHub& hub,
                         NoteEvents& noteEvents);

}  // namespace kiv::server
