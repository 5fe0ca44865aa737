#pragma once

// Scripted stand-ins for the launcher's process and health probe.

#include "shell/local_service.h"

#include <deque>

namespace kiv::testing {

/// Keeps every check pending until the test answers it, oldest first.
class FakeHealthProbe final : public HealthProbe {
public:
    void check(const QUrl& url, std::function<void(bool)> done) override {
        urls.push_back(url);
        pending.push_back(std::move(done));
    }
    /// Answers the oldest pending check; false when none is pending.
    bool answer(bool ok) {
        if (pending.empty()) return false;
        auto done = std::move(pending.front());
        pending.pop_front();
        done(ok);
        return true;
    }
    std::vector<QUrl> urls;
    std::deque<std::function<void(bool)>> pending;
};

/// Records starts and stops; the test makes it fail or exit.
class FakeServiceProcess final : public ServiceProcess {
public:
    void start(const QString& program, const QStringList& arguments) override {
        ++starts;
        lastProgram = program;
        lastArguments = arguments;
        if (!failToStart.isEmpty()) {
            Q_EMIT failedToStart(failToStart);
            return;
        }
        isRunning = true;
    }
    void stop() override {
        if (isRunning) ++stops;
        isRunning = false;
    }
    [[nodiscard]] bool running() const override { return isRunning; }
    void exit(int status, const QString& tail) {
        isRunning = false;
        Q_EMIT exited(status, tail);
    }
    void reset() {
        starts = stops = 0;
        isRunning = false;
        failToStart.clear();
        lastProgram.clear();
        lastArguments.clear();
    }
    int starts = 0;
    int stops = 0;
    bool isRunning = false;
    QString failToStart;
    QString lastProgram;
    QStringList lastArguments;
};

}  // namespace kiv::testing
