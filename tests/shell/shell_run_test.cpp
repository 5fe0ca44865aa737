// The whole run procedure in process: it opens the described window and the run ends with
// status 0 when that window is closed.
#include "shell/shell_run.h"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTimer>

namespace kiv {
namespace {

TEST(RunShellTest, ClosingTheMainWindowEndsTheRun) {
    QString title;
    QString label;
    ShellOptions options;
    options.onWindowOpened = [&](QQuickWindow& window) {
        title = window.title();
        label = window.objectName();
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    };
    int argc = 1;
    char name[] = "kiv-desktop";
    char* argv[] = {name, nullptr};

    EXPECT_EQ(runShell(argc, argv, options), 0);
    EXPECT_EQ(title, QStringLiteral("Kiv Desktop"));
    EXPECT_EQ(label, QStringLiteral("main"));
}

}  // namespace
}  // namespace kiv
