// One application instance for the two-process renewal test: adopts the shared session, waits for
// "go" on its input, asks for a valid access token, and prints how many renewals it sent.
//   kiv_service_refresh_helper AUTH_BASE SETTINGS_FILE SECRETS_DIR LOCK_FILE

#include "file_secret_store.h"
#include "service/auth/session_manager.h"
#include "service/http/network_transport.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>

namespace {

using namespace kiv::service;

class CountingTransport final : public Transport {
public:
    explicit CountingTransport(Transport& inner) : m_inner(inner) {}
    QCoro::Task<Response> send(Request request) override {
        if (request.url.endsWith(QLatin1String("/auth/refresh"))) ++refreshes;
        co_return co_await m_inner.send(std::move(request));
    }
    int refreshes = 0;

private:
    Transport& m_inner;
};

QCoro::Task<> run(QStringList args, int* exitCode) {
    NetworkTransport network;
    CountingTransport counting(network);
    testing::FileSecretStore secrets(args[2]);
    SettingsKeyValueStore values(args[1]);
    AuthSessionStore store(secrets, values);
    Environment env;
    env.authBaseUrl = args[0];
    SessionManager manager(SessionManager::Deps{store, values, counting,
                                                SystemScheduler::instance(),
                                                SystemRandom::instance(), env, args[3]});
    co_await manager.start({});
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);  // the parent releases both instances at once
    std::optional<QString> token;
    try {
        token = co_await manager.getValidAccessToken();
    } catch (const std::exception& e) {
        std::cout << "error " << e.what() << std::endl;
    }
    std::cout << "refreshes=" << counting.refreshes
              << " token=" << token.value_or(QString()).toStdString() << std::endl;
    *exitCode = token ? 0 : 1;
    QCoreApplication::exit(*exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4) return 2;
    int exitCode = 1;
    auto task = run(args, &exitCode);
    return app.exec();
}
