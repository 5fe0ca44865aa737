#pragma once

// The service a desktop user gets without the packaged one: when nothing answers at the local
// address the window talks to and a kiv-server program is installed beside kiv-desktop, the
// window starts it for the user (loopback only, data in the user's data folder) and stops it
// when the window closes.

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers the clock brings in
#include "service/core/clock.h"
#include "service/core/environment.h"
#endif

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kiv {

/// The loopback ports the window's addresses name: one per endpoint family, or one shared
/// port (the server's single-port layout).
struct LocalServiceLayout {
    int apiPort = 0;
    int authPort = 0;
    int aiPort = 0;
    int statsPort = 0;
    int notificationsPort = 0;

    [[nodiscard]] bool singlePort() const;
    /// Where a running server answers "GET /healthz".
    [[nodiscard]] QUrl healthUrl() const;
    /// kiv-server's arguments for this layout: loopback host, the ports, `dataDir`, no request log.
    [[nodiscard]] QStringList serverArguments(const QString& dataDir) const;
};

/// The layout when every family's address in `env` is plain http on a loopback host with an
/// explicit or default port, and the families either share one port or use five different ones;
/// nullopt otherwise (a service elsewhere is never started here).
[[nodiscard]] std::optional<LocalServiceLayout> localServiceLayout(const service::Environment& env);

/// The server process, behind an interface so the launcher can be tested with a script.
class ServiceProcess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Starts `program` with `arguments`. Reports `failedToStart` (not found, not executable) or,
    /// later, `exited`.
    virtual void start(const QString& program, const QStringList& arguments) = 0;
    /// Asks the process to stop (SIGTERM) and waits a short while, then kills it. No `exited`
    /// is reported for a stop asked for.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool running() const = 0;

Q_SIGNALS:
    void failedToStart(const QString& reason);
    /// The process ended on its own; `errorTail` is the end of what it wrote on stderr.
    void exited(int status, const QString& errorTail);
};

/// The real process (QProcess). The child gets SIGTERM when the window's process dies, so a
/// crash leaves no server behind.
class QtServiceProcess final : public ServiceProcess {
    Q_OBJECT
public:
    explicit QtServiceProcess(QObject* parent = nullptr);
    ~QtServiceProcess() override;
    void start(const QString& program, const QStringList& arguments) override;
    void stop() override;
    [[nodiscard]] bool running() const override;

    /// How long `stop` waits for the process to end after SIGTERM.
    static constexpr int kStopWaitMs = 3000;

private:
    QProcess m_process;
    QByteArray m_errorTail;
    bool m_stopping = false;
};

/// Asks "GET /healthz" whether a service answers.
class HealthProbe {
public:
    virtual ~HealthProbe() = default;
    /// Calls `done` once with whether `url` answered 2xx.
    virtual void check(const QUrl& url, std::function<void(bool)> done) = 0;
};

/// The probe over the network, each request given up after `timeoutMs`.
class NetworkHealthProbe final : public HealthProbe {
public:
    explicit NetworkHealthProbe(int timeoutMs = 1000);
    ~NetworkHealthProbe() override;
    void check(const QUrl& url, std::function<void(bool)> done) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
    int m_timeoutMs;
};

/// Finds or starts the local service and reports what became of it to the window.
class LocalService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the shell")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY stateChanged)
public:
    enum class State {
        Idle,
        Checking,     // asking whether a service answers
        Starting,     // our server started, waiting for its first answer
        Running,      // our server answers
        External,     // another service answers (the packaged one, a user unit, scripts/run)
        Unavailable,  // not a local address, or no kiv-server beside the program: nothing to do
        Failed,
    };
    Q_ENUM(State)

    struct Config {
        std::optional<LocalServiceLayout> layout;
        QString serverProgram;  // absolute path of kiv-server
        QString dataDir;
        Scheduler* clock = nullptr;
        HealthProbe* probe = nullptr;
        ServiceProcess* process = nullptr;
    };

    /// How often a starting server is asked, and how long it gets to answer.
    static constexpr qint64 kPollMs = 200;
    static constexpr qint64 kStartTimeoutMs = 15000;

    explicit LocalService(Config config, QObject* parent = nullptr);
    ~LocalService() override;

    /// The configuration for kiv-desktop: the build's addresses, kiv-server beside the running
    /// program (empty when there is none), data in $XDG_DATA_HOME/kiv-server.
    [[nodiscard]] static Config defaultConfig(const service::Environment& env);

    /// Checks for a service and starts ours when none answers. Emits `settled` once the outcome
    /// is known (Running, External, Unavailable or Failed).
    void ensure();
    /// Tries again after a failure.
    Q_INVOKABLE void retry();
    /// Stops the server we started (nothing else); called when the window closes.
    void stop();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool failed() const { return m_state == State::Failed; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] QString detail() const { return m_detail; }

Q_SIGNALS:
    void stateChanged();
    void settled();

private:
    void setState(State state, const QString& message = {}, const QString& detail = {});
    void poll();
    void onFailedToStart(const QString& reason);
    void onExited(int status, const QString& errorTail);
    void cancelTimer();

    Config m_config;
    State m_state = State::Idle;
    QString m_message;
    QString m_detail;
    qint64 m_deadline = 0;
    std::function<void()> m_cancelTimer;
    std::uint64_t m_attempt = 0;  // answers of an earlier attempt are ignored
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv
