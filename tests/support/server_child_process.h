#pragma once

// The service and window tests' server: the kiv-server binary as a child process on free loopback
// ports in a fresh data folder for one test, stopped with it. The server tests run the server
// inside the test instead (server_in_process.h).

#include "service/core/environment.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace kiv::service::testing {

/// The kiv-server binary: $KIV_SERVER_BIN when set, else the build's bin folder.
inline QString serverBinary() {
    const QString fromEnv = qEnvironmentVariable("KIV_SERVER_BIN");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QStringLiteral(KIV_BIN_DIR "/kiv-server");
}

class ServerProcess {
public:
    /// Starts the server; answers false (with `error`) when it did not come up.
    bool start() {
        if (!QFileInfo::exists(serverBinary())) {
            error = "not built";
            return false;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(serverBinary(),
                         {"--data-dir", m_data.path(), "--host", "127.0.0.1", "--local-sign-in",
                          "--api-port", "0", "--auth-port", "0", "--ai-port", "0", "--stats-port",
                          "0", "--notifications-port", "0"});
        m_process->setReadChannel(QProcess::StandardError);
        static const QRegularExpression line(R"(listening on 127\.0\.0\.1:(\d+) \(([a-z,]+)\))");
        QByteArray log;
        while (ports.size() < 5 && m_process->waitForReadyRead(15000)) {
            log += m_process->readAllStandardError();
            for (auto it = line.globalMatch(QString::fromUtf8(log)); it.hasNext();) {
                const auto m = it.next();
                for (const QString& family : m.captured(2).split(','))
                    ports[family] = m.captured(1).toInt();
            }
        }
        if (ports.size() < 5) {
            error = QString::fromUtf8(log);
            return false;
        }
        return true;
    }

    ~ServerProcess() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000)) m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    [[nodiscard]] QString base(const QString& family) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(ports.at(family));
    }

    [[nodiscard]] Environment environment() const {
        Environment env;
        env.apiBaseUrl = base("api");
        env.authBaseUrl = base("auth");
        env.aiBaseUrl = base("ai");
        env.statsBaseUrl = base("stats");
        env.notificationsBaseUrl = base("notifications");
        return env;
    }

    /// The server's data directory (its database is "kiv.db" there).
    [[nodiscard]] QString dataDir() const { return m_data.path(); }

    std::map<QString, int> ports;
    QString error;

private:
    QTemporaryDir m_data;
    std::unique_ptr<QProcess> m_process;
};

}  // namespace kiv::service::testing
