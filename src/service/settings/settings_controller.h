#pragma once

#include <QObject>
#include <QVariantMap>

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/auth/auth_client.h"
#include "service/cache/query_client.h"
#endif
#include "service/settings/feature_flags.h"

namespace kiv::service {

/// Saves a settings patch optimistically: the session's user and the cached profile change at
/// once. On success both become the service's answer; on failure both go back to what the
/// service last confirmed, with the patches of other saves still under way on top (so a failed
/// save never leaves another failed save's value behind). Fails with the service's error. When
/// the session ends meanwhile nothing is changed any more.
QCoro::Task<QJsonObject> saveSettings(AuthSessionStore& store, QueryClient& cache,
                                      AuthClient& client, QJsonObject patch);

/// What the settings switches and the note page use: the effective flags of the current user,
/// the defaults, whether a save started here runs, its last error, and `setFlag`.
class FlagsController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap values READ values NOTIFY valuesChanged)
    /// The flags the views lay themselves out by, one typed property each.
    Q_PROPERTY(bool editorHeaderInSurface READ editorHeaderInSurface NOTIFY valuesChanged)
    Q_PROPERTY(bool editorFocusBlur READ editorFocusBlur NOTIFY valuesChanged)
    Q_PROPERTY(bool editorRoundedSurface READ editorRoundedSurface NOTIFY valuesChanged)
    Q_PROPERTY(QVariantMap defaults READ defaults CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    FlagsController(AuthSessionStore& store, QueryClient& cache, AuthClient& client,
                    QObject* parent = nullptr);

    [[nodiscard]] FeatureFlags flags() const;
    [[nodiscard]] QVariantMap values() const;
    [[nodiscard]] bool editorHeaderInSurface() const { return flags().editorHeaderInSurface; }
    [[nodiscard]] bool editorFocusBlur() const { return flags().editorFocusBlur; }
    [[nodiscard]] bool editorRoundedSurface() const { return flags().editorRoundedSurface; }
    [[nodiscard]] QVariantMap defaults() const;
    [[nodiscard]] bool saving() const { return m_pendingSaves > 0; }
    [[nodiscard]] QString error() const { return m_error; }

    /// Saves the patch whose `featureFlags` holds only this flag with this value. The save goes
    /// on when the controller is destroyed meanwhile; the controller is then left alone.
    QCoro::Task<> setFlagAsync(QString name, bool value);
    Q_INVOKABLE void setFlag(const QString& name, bool value);

Q_SIGNALS:
    void valuesChanged();
    void savingChanged();
    void errorChanged();

private:
    AuthSessionStore& m_store;
    QueryClient& m_cache;
    AuthClient& m_client;
    int m_pendingSaves = 0;  // saves started here and not yet answered
    QString m_error;
};

}  // namespace kiv::service
