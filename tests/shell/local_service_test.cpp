// The launcher of the local kiv-server: which addresses it serves, when it starts a server,
// what it tells the window when that fails, and (with the real programs) the process itself.
#include "shell/local_service.h"
#include "local_service_fakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <optional>

namespace kiv {
namespace {

using testing::FakeHealthProbe;
using testing::FakeServiceProcess;

// The five addresses are passed in the order in which LocalServiceLayout lists its ports: api,
// auth, ai, stats, notifications. The sixth field of Environment stays empty in all cases here.
service::Environment environment(const QString& api, const QString& auth, const QString& ai,
                                 const QString& stats, const QString& notifications) {
    return service::Environment{api, auth, ai, stats, notifications, std::nullopt};
}

// A row without ports means localServiceLayout must refuse the whole environment, even when just
// one address is unsuitable. The rule on ports is all equal or all different: with auth set to
// port 8787 while api keeps its default 8787, two families collide but the other three differ, so
// neither layout fits and the result is nullopt.
TEST(LocalServiceLayoutTest, ServesOnlyLoopbackHttpInTheServersTwoLayouts) {
    const QString one = QStringLiteral("http://127.0.0.1:9000");
    const struct {
        const char* name;
        service::Environment env;
        std::optional<std::array<int, 5>> ports;
    } cases[] = {
        {"the build's defaults", environment({}, {}, {}, {}, {}),
         std::array{8787, 8788, 8789, 8793, 8794}},
        {"one shared port",
         environment(one + "/api", one, one, one + "/stats", one + "/notifications"),
         std::array{9000, 9000, 9000, 9000, 9000}},
        {"localhost, own ports",
         environment("http://localhost:1001", "http://localhost:1002", "http://localhost:1003",
                     "http://localhost:1004", "http://localhost:1005"),
         std::array{1001, 1002, 1003, 1004, 1005}},
        {"a remote service",
         environment("https://kiv.example/api", "https://kiv.example", "https://kiv.example",
                     "https://kiv.example/stats", "https://kiv.example/notifications"),
         std::nullopt},
        {"https on loopback", environment("https://127.0.0.1:9000", {}, {}, {}, {}), std::nullopt},
        {"one family elsewhere", environment({}, "https://auth.kiv.example", {}, {}, {}),
         std::nullopt},
        {"two families share a port", environment({}, "http://127.0.0.1:8787", {}, {}, {}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto layout = localServiceLayout(c.env);
        // Compares presence before the values, because both optionals are dereferenced below. When
        // both are empty the row has already passed and the loop moves on.
        ASSERT_EQ(layout.has_value(), c.ports.has_value()) << c.name;
        if (!layout) continue;
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ((std::array{layout->apiPort, layout->authPort, layout->aiPort, layout->statsPort,
                              layout->notificationsPort}),
                  *c.ports)
            << c.name;
    }
}

// Joining the list into one string pins the order and spelling of the flags as well as their
// presence. Five different ports give one flag per family, while five equal ports collapse into a
// single --port 9000.
TEST(LocalServiceLayoutTest, ServerArgumentsKeepItOnLoopback) {
    const LocalServiceLayout own{8787, 8788, 8789, 8793, 8794};
    EXPECT_EQ(
        own.serverArguments(QStringLiteral("/d")).join(u' '),
        QStringLiteral(
            "--host 127.0.0.1 --local-sign-in --api-port 8787 --auth-port 8788 --ai-port 8789 "
            "--stats-port 8793 --notifications-port 8794 --data-dir /d --quiet"));
    // The health check goes to the api port, so that family's answer stands for the whole server.
    EXPECT_EQ(own.healthUrl(), QUrl(QStringLiteral("http://127.0.0.1:8787/healthz")));
    const LocalServiceLayout shared{9000, 9000, 9000, 9000, 9000};
    EXPECT_EQ(shared.serverArguments(QStringLiteral("/d")).join(u' '),
              QStringLiteral("--host 127.0.0.1 --local-sign-in --port 9000 --data-dir /d --quiet"));
}

// Drives a LocalService by hand through a manual clock and the two fakes, with no event loop. The
// service keeps working with the addresses of these members, so it must not outlive the fixture;
// the tests hold it in a local variable, which is gone before the members are.
class LocalServiceTest : public ::testing::Test {
protected:
    LocalService::Config config() {
        LocalService::Config c;
        c.layout = LocalServiceLayout{8787, 8788, 8789, 8793, 8794};
        c.serverProgram = QStringLiteral("/opt/kiv/bin/kiv-server");
        c.dataDir = QStringLiteral("/home/u/.local/share/kiv-server");
        c.clock = &clock;
        c.probe = &probe;
        c.process = &process;
        return c;
    }
    std::unique_ptr<LocalService> make(LocalService::Config c) {
        auto service = std::make_unique<LocalService>(std::move(c));
        // Connected before anyone can call ensure(), since the launcher may settle inside that
        // call, as it does when it has no layout or no program. A later connection would miss the
        // signal.
        QObject::connect(service.get(), &LocalService::settled, [this] { ++settled; });
        return service;
    }
    // Brings a fresh launcher to the point where its server was started.
    std::unique_ptr<LocalService> started() {
        // The path is ensure(), one health check, a negative answer, then the process start.
        // EXPECT is used instead of ASSERT because a fatal assertion needs a function that returns
        // void.
        auto service = make(config());
        service->ensure();
        EXPECT_TRUE(probe.answer(false));
        EXPECT_EQ(service->state(), LocalService::State::Starting);
        EXPECT_EQ(process.starts, 1);
        return service;
    }

    ManualScheduler clock;
    FakeHealthProbe probe;
    FakeServiceProcess process;
    int settled = 0;
};

// Round 0 removes the layout and round 1 the program path. Either gap ends in Unavailable, which
// is not counted as a failure, and it is reached without a health check or a process start.
TEST_F(LocalServiceTest, NothingToDoWithoutALocalAddressOrAServerBesideTheProgram) {
    for (int missing = 0; missing < 2; ++missing) {
        LocalService::Config c = config();
        if (missing == 0) c.layout.reset();
        if (missing == 1) c.serverProgram.clear();
        auto service = make(c);
        service->ensure();
        EXPECT_EQ(service->state(), LocalService::State::Unavailable) << missing;
        EXPECT_FALSE(service->failed());
    }
    // One signal per round, summed over both services.
    EXPECT_EQ(settled, 2);
    EXPECT_TRUE(probe.urls.empty());
    EXPECT_EQ(process.starts, 0);
}

TEST_F(LocalServiceTest, AServiceThatAlreadyAnswersIsUsedAndLeftAlone) {
    auto service = make(config());
    service->ensure();
    // ensure() only sends the check here; nothing is settled until the probe answers.
    EXPECT_EQ(service->state(), LocalService::State::Checking);
    EXPECT_EQ(settled, 0);
    ASSERT_TRUE(probe.answer(true));
    EXPECT_EQ(service->state(), LocalService::State::External);
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(probe.urls.front(), QUrl(QStringLiteral("http://127.0.0.1:8787/healthz")));
    service->stop();
    EXPECT_EQ(process.starts, 0);
    EXPECT_EQ(process.stops, 0);
}

TEST_F(LocalServiceTest, StartsItsServerWhenNoneAnswersAndStopsItAtTheEnd) {
    auto service = started();
    EXPECT_EQ(process.lastProgram, QStringLiteral("/opt/kiv/bin/kiv-server"));
    EXPECT_TRUE(process.lastArguments.contains(QStringLiteral("/home/u/.local/share/kiv-server")));
    EXPECT_EQ(process.lastArguments.mid(0, 2), (QStringList{"--host", "127.0.0.1"}));

    // Asked every 200 ms until it answers.
    EXPECT_TRUE(probe.pending.empty());
    // The first check after a start waits for one full poll interval, so the clock has to move
    // before there is anything to answer. A negative answer schedules the next check, which is why
    // the two steps repeat.
    clock.advance(LocalService::kPollMs);
    ASSERT_TRUE(probe.answer(false));
    clock.advance(LocalService::kPollMs);
    ASSERT_TRUE(probe.answer(true));
    EXPECT_EQ(service->state(), LocalService::State::Running);
    EXPECT_EQ(settled, 1);
    // Reaching Running must also cancel the start timeout; a timer left behind could later report
    // a healthy server as unresponsive.
    EXPECT_EQ(clock.pendingCount(), 0u);

    service->stop();
    // The fake counts a stop only while it is running, so 1 means the launcher stopped a live
    // server.
    EXPECT_EQ(process.stops, 1);
    EXPECT_FALSE(process.isRunning);
}

// One way for a start to end. The action runs after the server was started and receives the fakes
// as parameters, so the table's lambdas need no captures. Message and detail are empty when the
// outcome is not a failure.
struct FailureCase {
    const char* name;
    std::function<void(FakeServiceProcess&, FakeHealthProbe&, ManualScheduler&)> happen;
    LocalService::State state;
    QString message;
    QString detail;
};

TEST_F(LocalServiceTest, AFailedStartIsSaidPlainlyNotRetriedForever) {
    const FailureCase cases[] = {
        {"the program cannot run",
         [](FakeServiceProcess& p, FakeHealthProbe&, ManualScheduler&) {
             // The fake has already accepted the start, so this plays a failure that is reported
             // afterwards. Emitting the signal does not touch the flag, which is therefore cleared
             // by hand.
             p.isRunning = false;
             Q_EMIT p.failedToStart(QStringLiteral("Permission denied"));
         },
         LocalService::State::Failed, QStringLiteral("Не удалось запустить сервис Kiv"),
         QStringLiteral("/opt/kiv/bin/kiv-server: Permission denied")},
        {"the server ends at once",
         [](FakeServiceProcess& p, FakeHealthProbe& probe, ManualScheduler&) {
             // An exit while starting is not yet a verdict: the launcher sends one more health
             // check at once, without waiting for the clock, and the answer decides. Of the two
             // output lines, the last one becomes the detail.
             p.exit(1, QStringLiteral("kiv-server: opening the database\n"
                                      "kiv-server: bind 127.0.0.1:8788: Address already in use"));
             probe.answer(false);
         },
         LocalService::State::Failed, QStringLiteral("Не удалось запустить сервис Kiv"),
         QStringLiteral("kiv-server: bind 127.0.0.1:8788: Address already in use")},
        {"the server crashes silently",
         [](FakeServiceProcess& p, FakeHealthProbe& probe, ManualScheduler&) {
             // With no output to quote, the detail falls back to a fixed sentence.
             p.exit(-1, {});
             probe.answer(false);
         },
         LocalService::State::Failed, QStringLiteral("Не удалось запустить сервис Kiv"),
         QStringLiteral("kiv-server аварийно завершился.")},
        {"another window's server won the ports",
         [](FakeServiceProcess& p, FakeHealthProbe& probe, ManualScheduler&) {
             // Same kind of exit as in the bind failure above, but the extra check succeeds: some
             // other server holds the address and works, so the launcher uses it and shows no
             // error.
             p.exit(1, QStringLiteral("kiv-server: bind: Address already in use"));
             probe.answer(true);
         },
         LocalService::State::External,
         {},
         {}},
        {"the server never answers",
         [](FakeServiceProcess&, FakeHealthProbe& probe, ManualScheduler& clock) {
             // Each round lets one poll fall due and answers it negatively until the start limit
             // has passed. With 200 ms polls and the 15 s named in the detail, that is 75 rounds.
             for (qint64 t = 0; t < LocalService::kStartTimeoutMs; t += LocalService::kPollMs) {
                 clock.advance(LocalService::kPollMs);
                 probe.answer(false);
             }
         },
         LocalService::State::Failed, QStringLiteral("Сервис Kiv не отвечает"),
         QStringLiteral("kiv-server запущен, но не ответил за 15 с.")},
    };
    for (const auto& c : cases) {
        // The fakes are shared by all rows. Without the reset, started() would see a second start
        // in the second row and fail its check for exactly one.
        settled = 0;
        process.reset();
        auto service = started();
        c.happen(process, probe, clock);
        EXPECT_EQ(service->state(), c.state) << c.name;
        EXPECT_EQ(service->message(), c.message) << c.name;
        EXPECT_EQ(service->detail(), c.detail) << c.name;
        EXPECT_EQ(settled, 1) << c.name;
        // In the row where the server never answers, nothing in the script ends the process, so
        // this holds only if the launcher stopped it on timeout.
        EXPECT_FALSE(process.isRunning) << c.name;
        // Nothing keeps polling behind the message.
        EXPECT_EQ(clock.pendingCount(), 0u) << c.name;
        // The probe and the clock are not reset between rows, so a leftover check would also be
        // answered in place of the next row's first one.
        EXPECT_TRUE(probe.pending.empty()) << c.name;
    }
}

TEST_F(LocalServiceTest, AServerThatStopsLaterIsReportedAndCanBeStartedAgain) {
    auto service = started();
    clock.advance(LocalService::kPollMs);
    probe.answer(true);
    ASSERT_EQ(service->state(), LocalService::State::Running);

    // Once the server has been Running, an exit leads straight to Failed with no further health
    // check, unlike an exit during the start, and the message says it stopped rather than that it
    // could not start.
    process.exit(1, QStringLiteral("kiv-server: database disk image is malformed"));
    EXPECT_EQ(service->state(), LocalService::State::Failed);
    EXPECT_EQ(service->message(), QStringLiteral("Сервис Kiv остановился"));
    EXPECT_EQ(service->detail(), QStringLiteral("kiv-server: database disk image is malformed"));

    // A retry begins again with a health check instead of starting the process directly, so a
    // server that appeared meanwhile would be found. The count reaches 2 because the fake was not
    // reset.
    service->retry();
    EXPECT_EQ(service->state(), LocalService::State::Checking);
    probe.answer(false);
    EXPECT_EQ(process.starts, 2);
    clock.advance(LocalService::kPollMs);
    probe.answer(true);
    EXPECT_EQ(service->state(), LocalService::State::Running);
    EXPECT_FALSE(service->failed());
}

// ---- with the real programs ---------------------------------------------------------------

QCoreApplication& application() {
    // QCoreApplication keeps referring to argc and argv for its whole life, so they are static
    // like the object itself. The first call creates it and later calls return the same one, as a
    // process may have just one.
    static int argc = 1;
    static char name[] = "local_service_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done` holds, at most `ms` (a guard, not a wait).
bool runUntil(const std::function<bool()>& done, int ms = 20000) {
    // Checks the condition every 10 ms while events are processed. The final call to done() tells
    // success from a timeout, since both simply quit the loop.
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    guard.start(ms);
    tick.start(10);
    // A condition that already holds, for example after a signal emitted during start(), returns
    // without entering the loop.
    if (!done()) loop.exec();
    return done();
}

// Port 0 lets the system choose an unused port. The listener closes on return, which frees the
// number for the server to bind.
int freePort() {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

TEST(QtServiceProcessTest, ReportsAProgramThatCannotRunOrEndsOnItsOwn) {
    application();
    const struct {
        const char* name;
        QString program;
        QStringList args;
        bool failsToStart;
        int status;
        QString tail;
    } cases[] = {
        {"missing program", QStringLiteral("/nonexistent/kiv-server"), {}, true, 0, {}},
        {"ends with an error",
         QStringLiteral("/bin/sh"),
         {QStringLiteral("-c"),
          QStringLiteral("echo starting >&2; echo 'kiv-server: no way' >&2; exit 3")},
         false,
         3,
         QStringLiteral("starting\nkiv-server: no way")},
    };
    for (const auto& c : cases) {
        QtServiceProcess process;
        // Optionals separate a signal that never came from one that carried status 0 or empty
        // text.
        std::optional<QString> failure;
        std::optional<std::pair<int, QString>> exit;
        // Both signals are connected before start(), so one emitted during that call is not lost.
        QObject::connect(&process, &ServiceProcess::failedToStart,
                         [&](const QString& reason) { failure = reason; });
        QObject::connect(&process, &ServiceProcess::exited, [&](int status, const QString& tail) {
            exit = {status, tail};
        });
        process.start(c.program, c.args);
        ASSERT_TRUE(runUntil([&] { return failure || exit; })) << c.name;
        EXPECT_EQ(failure.has_value(), c.failsToStart) << c.name;
        // A program that never started has no exit to compare, so the status and tail in that row
        // are not read.
        if (exit) {
            EXPECT_EQ(exit->first, c.status) << c.name;
            // Both lines were written to stderr, and the tail arrives without the newline that the
            // last echo adds.
            EXPECT_EQ(exit->second, c.tail) << c.name;
        }
        EXPECT_FALSE(process.running()) << c.name;
    }
}

TEST(LocalServiceRealServerTest, StartsKivServerOnFreeLoopbackPortsAndStopsIt) {
    application();
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const LocalServiceLayout layout{freePort(), freePort(), freePort(), freePort(), freePort()};
    // The probe and the process are declared before the service that points to them, so they are
    // destroyed after it.
    NetworkHealthProbe probe;
    QtServiceProcess process;
    LocalService::Config config;
    config.layout = layout;
    config.serverProgram = QStringLiteral(KIV_BIN_DIR "/kiv-server");
    config.dataDir = data.path() + QStringLiteral("/kiv-server");
    config.clock = &service::SystemScheduler::instance();
    config.probe = &probe;
    config.process = &process;
    LocalService service(config);
    service.ensure();
    // Waits for any final state rather than for Running, so a failed start ends the wait early and
    // its detail is printed below. The 20 s guard is longer than the launcher's own 15 s limit,
    // which leaves it time to report a timeout itself.
    ASSERT_TRUE(runUntil([&] {
        return service.state() != LocalService::State::Checking &&
               service.state() != LocalService::State::Starting;
    }));
    ASSERT_EQ(service.state(), LocalService::State::Running) << service.detail().toStdString();
    EXPECT_TRUE(QFileInfo(config.dataDir + QStringLiteral("/kiv.db")).exists());

    // A second window finds the first one's server and starts nothing.
    FakeServiceProcess second;
    // Only the process is replaced. The layout and the probe stay the same, so the second launcher
    // asks the address where the first server is answering.
    config.process = &second;
    LocalService other(config);
    other.ensure();
    // Starting also ends this wait, so a launcher that wrongly began a server would be caught by
    // the state check that follows.
    ASSERT_TRUE(runUntil([&] { return other.state() != LocalService::State::Checking; }));
    EXPECT_EQ(other.state(), LocalService::State::External);
    EXPECT_EQ(second.starts, 0);

    service.stop();
    // No event loop runs between these two lines, so stop() has to have ended the process by the
    // time it returns.
    EXPECT_FALSE(process.running());
    std::optional<bool> answered;
    // Asks the address once more to show that the server itself is gone, not just the process
    // object's record of it.
    probe.check(layout.healthUrl(), [&](bool ok) { answered = ok; });
    ASSERT_TRUE(runUntil([&] { return answered.has_value(); }));
    EXPECT_FALSE(*answered);
}

}  // namespace
}  // namespace kiv
