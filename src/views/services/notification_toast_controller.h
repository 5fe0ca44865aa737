#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

namespace kiv::service {
class NotificationsProvider;
}

namespace kiv::views {

/// The notification the toast shows: the provider's newest delivered one that is not an AI
/// suggestion. "Готово" and "Закрыть" act at the service; the toast moves on only once the
/// service's answer has replaced the record, so a failed action leaves it as it was.
class NotificationToastController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application root around its notifications provider")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString notificationId READ notificationId NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)

public:
    /// `provider` may be null (signed out, or a detached root): the toast then shows nothing.
    explicit NotificationToastController(service::NotificationsProvider* provider = nullptr,
                                         QObject* parent = nullptr);

    /// Follows `provider` from now on (null: none).
    void setProvider(service::NotificationsProvider* provider);

    [[nodiscard]] bool shown() const { return !m_id.isEmpty(); }
    [[nodiscard]] QString notificationId() const { return m_id; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString body() const { return m_body; }

    /// "Готово": marks the shown notification read at the service.
    Q_INVOKABLE void markRead();
    /// "Закрыть" and Escape: dismisses the shown notification at the service.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    void follow();

    QPointer<service::NotificationsProvider> m_provider;
    QMetaObject::Connection m_watch;
    QString m_id;
    QString m_title;
    QString m_body;
};

}  // namespace kiv::views
