// kiv-server: parses the flags, starts the listeners and runs until SIGINT or SIGTERM.

#include <sys/stat.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "server/ai/chat_model_config.h"
#include "server/app/cli.h"
#include "server/app/server_app.h"

int main(int argc, char** argv) {
    using namespace kiv::server;
    ServerOptions options;
    std::string message;
    std::vector<std::string> args(argv + 1, argv + argc);
    ai::ChatModelConfig chatModel;
    if (!ai::takeChatModelFlags(args, chatModel, message)) {
        std::cerr << "kiv-server: " << message << "\n";
        return 2;
    }
    const CliAction action = parseCommandLine(args, options, message);
    switch (action) {
        case CliAction::Help:
            std::cout << message << ai::chatModelUsage();
            return 0;
        case CliAction::Version:
            std::cout << "kiv-server " << KIV_SERVER_VERSION << "\n";
            return 0;
        case CliAction::Error:
            std::cerr << "kiv-server: " << message << "\n";
            return 2;
        case CliAction::Run:
            break;
    }

    // Files we create (database, WAL, secret) are for this account only.
    ::umask(077);
    // The listener threads inherit this mask, so only the main thread receives the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        // The key file is checked (and read, once) before anything listens.
        options.chatModel = ai::makeChatModel(chatModel);
        ServerApp app(options);
        app.start();
        int received = 0;
        sigwait(&signals, &received);
        std::cerr << "kiv-server: stopping\n";
        app.stop();
    } catch (const std::exception& e) {
        std::cerr << "kiv-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
