#pragma once

// A secret store in a folder, for tests that run several processes without a keyring. Test-only:
// the application never writes tokens to files.

#include "service/auth/stores.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace kiv::service::testing {

class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(QString dir) : m_dir(std::move(dir)) {}
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        QFile file(path(key));
        if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
        co_return QString::fromUtf8(file.readAll());
    }
    QCoro::Task<bool> write(const QString& key, const QString& value) override {
        QSaveFile file(path(key));  // atomic replace: a reader sees the old or the new record
        if (!file.open(QIODevice::WriteOnly)) co_return false;
        file.write(value.toUtf8());
        co_return file.commit();
    }
    QCoro::Task<> remove(const QString& key) override {
        QFile::remove(path(key));
        co_return;
    }

private:
    [[nodiscard]] QString path(const QString& key) const { return m_dir + QLatin1Char('/') + key; }
    QString m_dir;
};

}  // namespace kiv::service::testing
