/*
 * Finds a server on the window's loopback addresses or starts one, and follows it until the
 * outcome is known. localServiceLayout() turns the addresses into ports, QtServiceProcess runs the
 * program and NetworkHealthProbe asks for its health. LocalService joins them as a state machine:
 * ensure() probes once, starts the server when nothing answers, and poll() repeats the probe until
 * success or the deadline. Answers arrive later through callbacks, so each one carries the attempt
 * number it belongs to and a shared alive flag, and is dropped when either no longer holds.
 */
#include "shell/local_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <sys/prctl.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <set>

namespace kiv {

namespace {

// Caps the stderr kept in memory, however much a long-running server writes.
constexpr qsizetype kErrorTailBytes = 2048;

// QUrl::host() gives an IPv6 address without its brackets, hence "::1" and not "[::1]".
bool isLoopbackHost(const QString& host) {
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("::1");
}

// The loopback port of one family's base address, or -1 when it is not a local http address.
int loopbackPort(const QString& base) {
    const QUrl url(base);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !isLoopbackHost(url.host()))
        return -1;
    return url.port(80);
}

}  // namespace

bool LocalServiceLayout::singlePort() const {
    return apiPort == authPort && apiPort == aiPort && apiPort == statsPort &&
           apiPort == notificationsPort;
}

QUrl LocalServiceLayout::healthUrl() const {
    // The API port stands for the whole server. The host is the one serverArguments() makes the
    // server listen on, whichever loopback name the address used.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/healthz").arg(apiPort));
}

QStringList LocalServiceLayout::serverArguments(const QString& dataDir) const {
    // The desktop signs its person in as the account running it: the local sign-in is ours.
    QStringList args{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--local-sign-in")};
    if (singlePort()) {
        args << QStringLiteral("--port") << QString::number(apiPort);
    } else {
        args << QStringLiteral("--api-port") << QString::number(apiPort)
             << QStringLiteral("--auth-port") << QString::number(authPort)
             << QStringLiteral("--ai-port") << QString::number(aiPort)
             << QStringLiteral("--stats-port") << QString::number(statsPort)
             << QStringLiteral("--notifications-port") << QString::number(notificationsPort);
    }
    args << QStringLiteral("--data-dir") << dataDir << QStringLiteral("--quiet");
    return args;
}

std::optional<LocalServiceLayout> localServiceLayout(const service::Environment& env) {
    const std::array<int, 5> ports{
        loopbackPort(service::apiUrl(QString(), env)),
        loopbackPort(service::authUrl(QString(), env)),
        loopbackPort(service::aiUrl(QString(), env)),
        loopbackPort(service::statsUrl(QString(), env)),
        loopbackPort(service::notificationsUrl(QString(), env)),
    };
    for (int port : ports) {
        // Besides out-of-range ports this catches the -1 of loopbackPort(), so a single family on
        // another host rules out a local server.
        if (port <= 0 || port > 65535) return std::nullopt;
    }
    // kiv-server serves either every family on one port or each on its own.
    const std::set<int> distinct(ports.begin(), ports.end());
    // Ports 8080 five times give a set of 1 and five different ports a set of 5, and both pass.
    // 8080, 8080, 8081, 8082, 8083 give 4 and are refused, as the server has no arguments for a
    // partly shared layout.
    if (distinct.size() != 1 && distinct.size() != ports.size()) return std::nullopt;
    // The values are matched by position, so the array above must keep the field order of
    // LocalServiceLayout: api, auth, ai, stats, notifications.
    return LocalServiceLayout{ports[0], ports[1], ports[2], ports[3], ports[4]};
}

// ---- QtServiceProcess --------------------------------------------------------------------

QtServiceProcess::QtServiceProcess(QObject* parent) : ServiceProcess(parent) {
    // Nothing here reads stdout, so it is discarded and does not pile up in QProcess's buffer;
    // stderr is kept for error messages.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // The modifier runs in the child between fork and exec, where only async-signal-safe calls are
    // allowed; keep it to bare system calls. The setting survives the exec.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
        m_errorTail += m_process.readAllStandardError();
        // Keeps the end, where the reason for an exit usually stands: of 3000 bytes the first 952
        // are dropped.
        if (m_errorTail.size() > kErrorTailBytes) m_errorTail = m_errorTail.right(kErrorTailBytes);
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess emits no finished() for a program that failed to start, so this is the one
        // report of it. A crash does reach finished() and is reported there, which avoids telling
        // it twice.
        if (error == QProcess::FailedToStart) Q_EMIT failedToStart(m_process.errorString());
    });
    connect(&m_process, &QProcess::finished, this, [this](int status, QProcess::ExitStatus how) {
        if (m_stopping) return;
        // Picks up stderr that arrived with the exit and was not yet announced by readyRead.
        m_errorTail += m_process.readAllStandardError();
        // The exit code of a crashed process means nothing, so -1 marks the crash for
        // LocalService::onExited().
        const int reported = how == QProcess::CrashExit ? -1 : status;
        Q_EMIT exited(reported,
                      QString::fromLocal8Bit(m_errorTail.right(kErrorTailBytes)).trimmed());
    });
}

QtServiceProcess::~QtServiceProcess() {
    stop();
}

void QtServiceProcess::start(const QString& program, const QStringList& arguments) {
    m_errorTail.clear();
    // Clears the mark of an earlier stop(); otherwise an exit of the new process would go
    // unreported.
    m_stopping = false;
    m_process.start(program, arguments);
}

void QtServiceProcess::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    // Must be set before terminate(): waitForFinished() emits finished() from inside the call, and
    // the handler would take the stop for an unexpected exit.
    m_stopping = true;
    m_process.terminate();
    // Blocks the calling thread, at worst for 3 seconds after SIGTERM and up to 3 more after the
    // kill.
    if (!m_process.waitForFinished(kStopWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopWaitMs);
    }
}

bool QtServiceProcess::running() const {
    return m_process.state() != QProcess::NotRunning;
}

// ---- NetworkHealthProbe ------------------------------------------------------------------

NetworkHealthProbe::NetworkHealthProbe(int timeoutMs)
    : m_network(std::make_unique<QNetworkAccessManager>()), m_timeoutMs(timeoutMs) {}

NetworkHealthProbe::~NetworkHealthProbe() = default;

void NetworkHealthProbe::check(const QUrl& url, std::function<void(bool)> done) {
    QNetworkRequest request(url);
    // A timeout aborts the request, which then finishes with an error, so done still gets its
    // answer: false.
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A proxy from the environment must not answer for the loopback host.
    m_network->setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = m_network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // deleteLater() waits for the event loop, so the reply can still be read on the next line.
        // With no HTTP answer, as for a refused connection, the status is 0 and the result false.
        reply->deleteLater();
        done(reply->error() == QNetworkReply::NoError && status >= 200 && status < 300);
    });
}

// ---- LocalService ------------------------------------------------------------------------

LocalService::LocalService(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config)) {
    if (m_config.process) {
        connect(m_config.process, &ServiceProcess::failedToStart, this,
                &LocalService::onFailedToStart);
        connect(m_config.process, &ServiceProcess::exited, this, &LocalService::onExited);
    }
}

// A probe may answer after this object is gone. Its callback holds its own reference to the flag,
// so it can see false there without touching a dead member.
LocalService::~LocalService() {
    *m_alive = false;
    cancelTimer();
}

// Leaves clock, probe and process null; the caller fills them in before building the service, or
// ensure() ends in Unavailable.
LocalService::Config LocalService::defaultConfig(const service::Environment& env) {
    Config config;
    config.layout = localServiceLayout(env);
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()),
                           QStringLiteral("kiv-server"));
    if (beside.isFile() && beside.isExecutable()) config.serverProgram = beside.absoluteFilePath();
    // The folder kiv-server itself picks by default, so the service started here, a user unit
    // and a server started by hand all keep the same notes.
    config.dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/kiv-server");
    return config;
}

void LocalService::ensure() {
    cancelTimer();
    // A new number makes answers still under way for an earlier attempt stale.
    const std::uint64_t attempt = ++m_attempt;
    // With a part missing the outcome is known at once, so settled is emitted before ensure()
    // returns; connect to it first.
    if (!m_config.layout || m_config.serverProgram.isEmpty() || !m_config.probe ||
        !m_config.process || !m_config.clock) {
        setState(State::Unavailable);
        Q_EMIT settled();
        return;
    }
    setState(State::Checking);
    m_config.probe->check(m_config.layout->healthUrl(), [this, attempt, alive = m_alive](bool ok) {
        // The alive flag is tested first because the other two conditions read members.
        if (!*alive || attempt != m_attempt || m_state != State::Checking) return;
        if (ok) {
            setState(State::External);
            Q_EMIT settled();
            return;
        }
        setState(State::Starting);
        // The time to answer counts from the start of the server, not from the first check.
        m_deadline = m_config.clock->nowMs() + kStartTimeoutMs;
        m_config.process->start(m_config.serverProgram,
                                m_config.layout->serverArguments(m_config.dataDir));
        // start() may report failedToStart before it returns. The state is then Failed already,
        // and a timer set here would poll for a server that does not exist.
        if (m_state == State::Starting)
            m_cancelTimer = service::later(*m_config.clock, kPollMs, [this] { poll(); });
    });
}

void LocalService::retry() {
    if (m_state != State::Failed) return;
    // A server that is still running is ended first, so that ensure() does not start a second one
    // over it.
    if (m_config.process && m_config.process->running()) m_config.process->stop();
    ensure();
}

void LocalService::stop() {
    cancelTimer();
    // Makes the answer of a probe under way stale, so it can neither start a server nor change the
    // state after the stop.
    ++m_attempt;
    // A service in state External was not started here and is left running.
    if (m_config.process && m_config.process->running() &&
        (m_state == State::Starting || m_state == State::Running || m_state == State::Failed))
        m_config.process->stop();
}

void LocalService::poll() {
    // This timer has fired; forgetting its cancel function keeps cancelTimer() from calling it for
    // a timer that is over.
    m_cancelTimer = nullptr;
    if (m_state != State::Starting) return;
    const std::uint64_t attempt = m_attempt;
    m_config.probe->check(m_config.layout->healthUrl(), [this, attempt, alive = m_alive](bool ok) {
        if (!*alive || attempt != m_attempt || m_state != State::Starting) return;
        if (ok) {
            setState(State::Running);
            Q_EMIT settled();
            return;
        }
        // The deadline is looked at after a failed probe only, so a late success still counts.
        // With the start at 0 ms, a failure at 14900 schedules one more poll and a failure at
        // 15000 or later gives up.
        if (m_config.clock->nowMs() >= m_deadline) {
            // The process reports no exited for a requested stop, so the message set below is not
            // replaced by one from onExited().
            m_config.process->stop();
            setState(State::Failed, QStringLiteral("Сервис Kiv не отвечает"),
                     QStringLiteral("kiv-server запущен, но не ответил за %1 с.")
                         .arg(kStartTimeoutMs / 1000));
            Q_EMIT settled();
            return;
        }
        // Scheduled after the answer and not at a fixed rate, so slow probes do not pile up.
        m_cancelTimer = service::later(*m_config.clock, kPollMs, [this] { poll(); });
    });
}

void LocalService::onFailedToStart(const QString& reason) {
    if (m_state != State::Starting) return;
    cancelTimer();
    setState(State::Failed, QStringLiteral("Не удалось запустить сервис Kiv"),
             QStringLiteral("%1: %2").arg(m_config.serverProgram, reason));
    Q_EMIT settled();
}

void LocalService::onExited(int status, const QString& errorTail) {
    // The last line of stderr is taken as the reason: "loading\nport in use" gives "port in use".
    // With no output the text tells a crash, status -1, from an exit with a code.
    const QString why = !errorTail.isEmpty() ? errorTail.split(QLatin1Char('\n')).constLast()
                        : status < 0
                            ? QStringLiteral("kiv-server аварийно завершился.")
                            : QStringLiteral("kiv-server завершился с кодом %1.").arg(status);
    if (m_state == State::Starting) {
        cancelTimer();
        // Another window may have started its server on the same ports a moment earlier: then
        // ours could not listen, and theirs serves this window as well.
        const std::uint64_t attempt = m_attempt;
        m_config.probe->check(
            m_config.layout->healthUrl(), [this, attempt, why, alive = m_alive](bool ok) {
                if (!*alive || attempt != m_attempt) return;
                if (ok)
                    setState(State::External);
                else
                    setState(State::Failed, QStringLiteral("Не удалось запустить сервис Kiv"), why);
                Q_EMIT settled();
            });
    } else if (m_state == State::Running) {
        // The attempt settled when the server first answered, so settled is not emitted again; the
        // window learns of this through stateChanged.
        setState(State::Failed, QStringLiteral("Сервис Kiv остановился"), why);
    }
}

void LocalService::setState(State state, const QString& message, const QString& detail) {
    // An unchanged state with a new message or detail still counts as a change, because all three
    // share one signal. They are assigned before it is emitted, so a handler sees them together.
    if (state == m_state && message == m_message && detail == m_detail) return;
    m_state = state;
    m_message = message;
    m_detail = detail;
    Q_EMIT stateChanged();
}

void LocalService::cancelTimer() {
    if (m_cancelTimer) {
        // The member is emptied before the call, so a nested cancelTimer() finds nothing to cancel
        // twice.
        auto cancel = std::move(m_cancelTimer);
        m_cancelTimer = nullptr;
        cancel();
    }
}

}  // namespace kiv
