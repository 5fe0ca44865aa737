// Starts Kiv Desktop exactly as the entry does and reports its first drawn frame: writes
// "frame" on stdout when the main window first swaps a frame, then quits. With "--bare" it
// shows an empty Qt Quick window of the same size instead, as the baseline, drawn the way any Qt
// Quick application draws by default; "--bare-raster" draws that window with the raster renderer
// Kiv Desktop itself chooses on a machine without a graphics device.
#include "shell/render_choice.h"
#include "shell/shell_run.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

void reportFirstFrame(QQuickWindow& window) {
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [] {
            std::fputs("frame\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        },
        Qt::SingleShotConnection);
}

}  // namespace

int main(int argc, char** argv) {
    const bool raster = argc > 1 && std::strcmp(argv[1], "--bare-raster") == 0;
    if (raster || (argc > 1 && std::strcmp(argv[1], "--bare") == 0)) {
        if (raster) kiv::applyRenderer(kiv::Renderer::Raster);
        QGuiApplication app(argc, argv);
        QQuickWindow window;
        window.resize(1440, 960);
        reportFirstFrame(window);
        window.show();
        return QGuiApplication::exec();
    }
    kiv::ShellOptions options;
    options.onWindowOpened = reportFirstFrame;
    return kiv::runShell(argc, argv, options);
}
