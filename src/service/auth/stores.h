#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace kiv::service {

/// The application's persistent key-value storage, shared by every window and instance. A store
/// that cannot be reached reads as empty; failed writes and removals are ignored by callers.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    [[nodiscard]] virtual bool available() = 0;
    [[nodiscard]] virtual std::optional<QString> read(const QString& key) = 0;
    virtual bool write(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

/// QSettings in INI form at a fixed file, re-read before every read so that other processes'
/// writes are seen at once.
class SettingsKeyValueStore final : public KeyValueStore {
public:
    /// `path` empty: "session.ini" in the application's configuration folder.
    explicit SettingsKeyValueStore(const QString& path = {});
    ~SettingsKeyValueStore() override;
    bool available() override;
    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    [[nodiscard]] QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

/// An in-memory store (one process only).
class MemoryKeyValueStore final : public KeyValueStore {
public:
    bool available() override { return reachable; }
    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    bool reachable = true;
    QHash<QString, QString> values;
};

/// The protected credential store for the tokens. Asynchronous because the platform stores are.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    /// The stored text, or none when absent or the store cannot be reached.
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    /// Answers whether the value was stored.
    virtual QCoro::Task<bool> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> remove(const QString& key) = 0;
};

/// The platform credential store through QtKeychain (service "io.kiv.desktop"), with its insecure
/// plain-file fallback switched off: without a reachable store nothing is written anywhere.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("io.kiv.desktop"));
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<bool> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;

private:
    QString m_service;
};

/// A store held in memory for this process only.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<bool> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;
    bool reachable = true;
    QHash<QString, QString> values;
};

}  // namespace kiv::service
