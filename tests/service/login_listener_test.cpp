/*
 * Runs the loopback sign-in listener over real HTTP requests and a hand-driven clock, and the
 * keychain store against the platform's own. The listener gives out an address with a random path,
 * serves a page there, and completes its wait with the first fragment posted to that path or with
 * nothing at the timeout; after either it stops listening. The wait is begun before the requests,
 * so a test can check that it is still open in between.
 */
#include "service/auth/login_listener.h"
#include "run_sync.h"
#include "service/auth/stores.h"
#include "service/http/api_error.h"
#include "service/http/network_transport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace kiv::service {
namespace {

using testing::Pending;
using testing::runSync;

class FixedRandom final : public Random {
public:
    // Fixed bytes make the path the same on every run; its length is still checked in full.
    QByteArray bytes(int count) override { return QByteArray(count, '\x5a'); }
};

struct Exchange {
    int status;
    QByteArray body;
};

// Sends one request and waits for the whole answer. Status 0 stands for no HTTP answer at all,
// which is how a closed port shows up.
Exchange exchange(NetworkTransport& transport, const QByteArray& method, const QString& url,
                  std::optional<QByteArray> body = std::nullopt) {
    Request request;
    request.method = method;
    request.url = url;
    request.body = std::move(body);
    if (request.body)
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
    try {
        const Response response = runSync(transport.send(request));
        return {response.status, runSync(response.readAll())};
    } catch (const TransportError&) {
        return {0, {}};
    }
}

TEST(LoginRedirectListener, ServesThePageThenTakesOneFragment) {
    ManualScheduler clock;
    FixedRandom random;
    NetworkTransport transport;
    LoginRedirectListener listener(clock, random);
    const QUrl redirect = listener.start();
    ASSERT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.path().size(), QString("/kiv-signin/").size() + 32);
    Pending<std::optional<QString>> fragment(listener.waitForFragment());

    QUrl wrongPath = redirect;
    wrongPath.setPath("/kiv-signin/guess");
    // A POST to the wrong path is refused even though its body looks like a real fragment, and the
    // wait stays open for the right one.
    EXPECT_EQ(exchange(transport, "POST", wrongPath.toString(), "access_token=evil").status, 404);
    EXPECT_FALSE(fragment.done());

    const Exchange page = exchange(transport, "GET", redirect.toString());
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("location.hash"));
    EXPECT_TRUE(page.body.contains("history.replaceState"));

    EXPECT_EQ(exchange(transport, "POST", redirect.toString(), "access_token=A&b=1").status, 204);
    EXPECT_EQ(fragment.get(), "access_token=A&b=1");
    EXPECT_FALSE(listener.listening());
    // The port is closed after the first fragment, so a second one gets no connection and cannot
    // replace it.
    EXPECT_EQ(exchange(transport, "POST", redirect.toString(), "access_token=B").status, 0);
}

TEST(LoginRedirectListener, GivesUpAfterItsTimeout) {
    ManualScheduler clock;
    FixedRandom random;
    LoginRedirectListener listener(clock, random);
    ASSERT_FALSE(listener.start(1000).isEmpty());
    Pending<std::optional<QString>> fragment(listener.waitForFragment());
    // One millisecond short of the 1000 given to start() the wait is still open; the next one ends
    // it.
    clock.advance(999);
    EXPECT_FALSE(fragment.done());
    clock.advance(1);
    EXPECT_EQ(fragment.get(), std::nullopt);
    EXPECT_FALSE(listener.listening());
}

TEST(KeychainSecretStore, RoundTripInThePlatformStore) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "no D-Bus session: the keychain runs under scripts/test";
    }
    KeychainSecretStore store(QStringLiteral("io.kiv.desktop.tests"));
    // The process id keeps test runs that go on at the same time from touching each other's entry.
    const QString key =
        QStringLiteral("kiv.auth.tokens.%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(runSync(store.write(key, R"({"accessToken":"a"})")));
    EXPECT_EQ(runSync(store.read(key)), R"({"accessToken":"a"})");
    // Removing the entry is both checked and needed as cleanup, since the platform's store
    // outlasts the test.
    runSync(store.remove(key));
    EXPECT_EQ(runSync(store.read(key)), std::nullopt);
}

}  // namespace
}  // namespace kiv::service
