// The whole run procedure in process: it opens the described window and the run ends with
// status 0 when that window is closed.
#include "shell/shell_run.h"
#include "shell/render_choice.h"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

namespace kiv {
namespace {

TEST(RunShellTest, ClosingTheMainWindowEndsTheRun) {
    QString title;
    QString label;
    QSGRendererInterface::GraphicsApi api = QSGRendererInterface::Unknown;
    ShellOptions options;
    // The hook writes to locals of the test by reference, which holds because runShell returns
    // only after the run has ended.
    options.onWindowOpened = [&](QQuickWindow& window) {
        title = window.title();
        label = window.objectName();
        // Closed once a frame is drawn, when the renderer in use is known.
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [&window, &api] {
                api = window.rendererInterface()->graphicsApi();
                // The close waits for the next turn of the event loop, so the window is not closed
                // from inside the handler of its own frame signal. With the window as context, the
                // timer is dropped if the window goes first.
                QTimer::singleShot(0, &window, [&window] { window.close(); });
            },
            Qt::SingleShotConnection);
    };
    int argc = 1;
    // The name is a writable array and argv ends in a null pointer, as main would receive them.
    char name[] = "kiv-desktop";
    char* argv[] = {name, nullptr};

    EXPECT_EQ(runShell(argc, argv, options), 0);
    EXPECT_EQ(title, QStringLiteral("Kiv Desktop"));
    EXPECT_EQ(label, QStringLiteral("main"));
    // The window is drawn the way this machine calls for.
    EXPECT_EQ(api == QSGRendererInterface::Software,
              chooseRenderer(readRenderEnvironment()) == Renderer::Raster);
}

TEST(RendererChoiceTest, RasterOnlyWithoutAGraphicsDeviceUnlessTheUserNamedABackend) {
    struct Case {
        const char* what;
        // The flags are, in order: the user named a backend, OpenGL is forced to the CPU, devices
        // can be looked for, a device was found.
        RenderEnvironment environment;
        Renderer expected;
    };
    // A backend named by the user wins over everything else. After that, OpenGL on the CPU means
    // Raster even with a device present. A missing device counts only if the search was possible:
    // {false, false, true, false} gives Raster, but {false, false, false, false} stays
    // Accelerated.
    const Case cases[] = {
        {"a device", {false, false, true, true}, Renderer::Accelerated},
        {"no device", {false, false, true, false}, Renderer::Raster},
        {"OpenGL forced to the CPU", {false, true, true, true}, Renderer::Raster},
        {"the user named a backend", {true, false, true, false}, Renderer::Accelerated},
        {"the user named a backend, OpenGL on the CPU",
         {true, true, true, true},
         Renderer::Accelerated},
        {"devices cannot be looked for", {false, false, false, false}, Renderer::Accelerated},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseRenderer(c.environment), c.expected) << c.what;
}

TEST(ShellArgumentsTest, ReadsTheEntrysOwnOptions) {
    const struct {
        QStringList args;
        ShellAction action;
        // Empty for every action but Error, where the text repeats the offending argument: one
        // with leading dashes is an unknown option, a bare word such as notes.json an unexpected
        // argument.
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
        // The joined arguments tell which row failed; the first row has none and so shows an empty
        // label.
        EXPECT_EQ(parsed.action, c.action) << c.args.join(u' ').toStdString();
        EXPECT_EQ(parsed.message, c.message) << c.args.join(u' ').toStdString();
    }
}

}  // namespace
}  // namespace kiv
