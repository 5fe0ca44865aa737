#pragma once

#include "service/settings/settings_controller.h"

#include <QObject>

namespace kiv::service {

/// One interface flag for a single switch: its effective value for the current user, its default,
/// whether a save started here runs, that save's last failure, and `setValue`.
class FlagController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool value READ value NOTIFY valueChanged)
    Q_PROPERTY(bool defaultValue READ defaultValue CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    /// `name` is one of the flags of `flagCatalog()`.
    FlagController(QString name, AuthSessionStore& store, QueryClient& cache, AuthClient& client,
                   QObject* parent = nullptr);

    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] bool value() const;
    [[nodiscard]] bool defaultValue() const;
    [[nodiscard]] bool saving() const { return m_flags.saving(); }
    [[nodiscard]] QString error() const { return m_flags.error(); }

    /// Saves the patch whose `featureFlags` holds only this flag with `value`.
    QCoro::Task<> setValueAsync(bool value);
    Q_INVOKABLE void setValue(bool value);

Q_SIGNALS:
    void valueChanged();
    void savingChanged();
    void errorChanged();

private:
    QString m_name;
    FlagsController m_flags;
};

}  // namespace kiv::service
