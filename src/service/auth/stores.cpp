/*
 * Keeps text values under string keys in an INI file, the platform keychain or memory. The
 * INI-backed store syncs with its file around reads and writes, so processes sharing that file see
 * each other's values. The keychain-backed store runs one job per call and suspends until it
 * finishes, while the in-memory variants answer from a hash behind a public flag.
 */
#include "service/auth/stores.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace kiv::service {

SettingsKeyValueStore::SettingsKeyValueStore(const QString& path) {
    QString file = path;
    if (file.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir().mkpath(dir);
        file = dir + QStringLiteral("/session.ini");
    }
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

// Defined here because unique_ptr needs the complete QSettings type to delete it, and the header
// only forward-declares it.
SettingsKeyValueStore::~SettingsKeyValueStore() = default;

QString SettingsKeyValueStore::fileName() const {
    return m_settings->fileName();
}

bool SettingsKeyValueStore::available() {
    m_settings->sync();
    return m_settings->status() == QSettings::NoError && m_settings->isWritable();
}

std::optional<QString> SettingsKeyValueStore::read(const QString& key) {
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) return std::nullopt;
    const QVariant value = m_settings->value(key);
    // An absent key gives an invalid QVariant and so none; a stored empty text is valid and comes
    // back as an empty string.
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

bool SettingsKeyValueStore::write(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    // setValue alone may leave the change in memory for a while; syncing now puts it in the file
    // and lets the status below cover this write.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

void SettingsKeyValueStore::remove(const QString& key) {
    m_settings->remove(key);
    m_settings->sync();
}

std::optional<QString> MemoryKeyValueStore::read(const QString& key) {
    if (!reachable || !values.contains(key)) return std::nullopt;
    return values.value(key);
}

bool MemoryKeyValueStore::write(const QString& key, const QString& value) {
    // Values written earlier stay in the hash while the flag is off and can be read again once it
    // is back on.
    if (!reachable) return false;
    values.insert(key, value);
    return true;
}

void MemoryKeyValueStore::remove(const QString& key) {
    if (reachable) values.remove(key);
}

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString& key) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // The job deletes itself after finished through the event loop, so its result must be read
    // here, before any further suspension.
    if (job->error() != QKeychain::NoError) co_return std::nullopt;
    co_return job->textData();
}

// Both parameters are references, so they are copied into the job before the co_await; the
// caller's strings may be gone after it.
QCoro::Task<bool> KeychainSecretStore::write(const QString& key, const QString& value) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError;
}

QCoro::Task<> KeychainSecretStore::remove(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(const QString& key) {
    if (!reachable || !values.contains(key)) co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<bool> MemorySecretStore::write(const QString& key, const QString& value) {
    if (!reachable) co_return false;
    values.insert(key, value);
    co_return true;
}

QCoro::Task<> MemorySecretStore::remove(const QString& key) {
    if (reachable) values.remove(key);
    co_return;
}

}  // namespace kiv::service
