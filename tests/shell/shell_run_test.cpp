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

TEST(ShellArgumentsTest, ReadsTheEntrysOwnOptions) {
    const struct {
        QStringList args;
        ShellAction action;
        QString message;
    } cases[] = {
        {{}, ShellAction::Run, {}},
        {{QStringLiteral("--self-check")}, ShellAction::SelfCheck, {}},
        {{QStringLiteral("--help")}, ShellAction::Help, {}},
        {{QStringLiteral("-h")}, ShellAction::Help, {}},
        {{QStringLiteral("--version")}, ShellAction::Version, {}},
        // Help and version win over anything else, even an unknown option before them.
        {{QStringLiteral("--frobnicate"), QStringLiteral("--version")}, ShellAction::Version, {}},
        {{QStringLiteral("--self-check"), QStringLiteral("--help")}, ShellAction::Help, {}},
        {{QStringLiteral("--frobnicate")},
         ShellAction::Error,
         QStringLiteral("unknown option: --frobnicate")},
        {{QStringLiteral("--self-check"), QStringLiteral("notes.json")},
         ShellAction::Error,
         QStringLiteral("unexpected argument: notes.json")},
    };
    for (const auto& c : cases) {
        const ShellArguments parsed = parseShellArguments(c.args);
        EXPECT_EQ(parsed.action, c.action) << c.args.join(u' ').toStdString();
        EXPECT_EQ(parsed.message, c.message) << c.args.join(u' ').toStdString();
    }
}

}  // namespace
}  // namespace kiv
