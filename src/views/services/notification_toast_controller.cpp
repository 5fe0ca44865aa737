/*
 * Mirrors the provider's latest notification into three strings that the toast binds to. follow()
 * copies them on each provider change, and markRead() and dismiss() only forward the shown id,
 * leaving the strings for the next change to update.
 */
#include "views/services/notification_toast_controller.h"

#include "service/clients/notifications_provider.h"

namespace kiv::views {

NotificationToastController::NotificationToastController(service::NotificationsProvider* provider,
                                                         QObject* parent)
    : QObject(parent) {
    setProvider(provider);
}

void NotificationToastController::setProvider(service::NotificationsProvider* provider) {
    // Ends the old subscription, so a replaced provider can no longer drive the toast; on the
    // first call the handle is empty and this does nothing.
    disconnect(m_watch);
    m_provider = provider;
    if (m_provider) {
        m_watch = connect(m_provider, &service::NotificationsProvider::notificationsChanged, this,
                          &NotificationToastController::follow);
    }
    // A new provider may already hold a notification and would send no signal for it; with null
    // this empties the toast.
    follow();
}

void NotificationToastController::follow() {
    const auto latest = m_provider ? m_provider->latest() : std::nullopt;
    const QString id = latest ? latest->value(QStringLiteral("id")).toString() : QString();
    const QString title = latest ? latest->value(QStringLiteral("title")).toString() : QString();
    const QString body = latest ? latest->value(QStringLiteral("body")).toString() : QString();
    // Provider changes that leave the shown notification alone end here, without waking QML
    // bindings.
    if (id == m_id && title == m_title && body == m_body) return;
    m_id = id;
    m_title = title;
    m_body = body;
    Q_EMIT changed();
}

void NotificationToastController::markRead() {
    if (m_provider && shown()) m_provider->markRead(m_id);
}

void NotificationToastController::dismiss() {
    if (m_provider && shown()) m_provider->dismiss(m_id);
}

}  // namespace kiv::views
