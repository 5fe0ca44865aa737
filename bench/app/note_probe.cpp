// Kiv Desktop signed in and open on a stored note of N blocks (`--blocks N`, default 17), with the
// in-memory notes service in place of the network: the window the key-to-screen measurement
// types into (`keylat.sh`). With `--first-frame` it writes "frame" on stdout when the first frame
// showing the whole note is drawn, then quits (the start-up benchmark's launch). The service's
// copy of the note can be made beforehand: `--write-note FILE` writes it and exits, `--note-file
// FILE` serves it.
#include "note_app.h"
#include "shell/render_choice.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    std::size_t blocks = 17;
    bool firstFrame = false;
    QString writeTo;
    QString readFrom;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--blocks") == 0 && i + 1 < argc)
            blocks = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--first-frame") == 0)
            firstFrame = true;
        else if (std::strcmp(argv[i], "--write-note") == 0 && i + 1 < argc)
            writeTo = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--note-file") == 0 && i + 1 < argc)
            readFrom = QString::fromLocal8Bit(argv[++i]);
    }
    if (!writeTo.isEmpty()) {
        QFile file(writeTo);
        const QByteArray content =
            kiv::bench::NoteApp::storedContent(blocks, kiv::service::SystemScheduler::instance())
                .toUtf8();
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() ? 0 : 1;
    }
    QString content;
    if (!readFrom.isEmpty()) {
        QFile file(readFrom);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "kiv-note-probe: cannot read %s\n", qPrintable(readFrom));
            return 1;
        }
        content = QString::fromUtf8(file.readAll());
    }
    kiv::applyIdentity(kiv::buildAppDescription().identity);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    kiv::useRendererOfThisMachine();
    QGuiApplication app(argc, argv);

    kiv::bench::NoteApp note(blocks, nullptr, std::move(content));
    QString error;
    if (!note.open(&error)) {
        std::fprintf(stderr, "kiv-note-probe: %s\n", qPrintable(error));
        return 1;
    }
    if (firstFrame) {
        // Decided while the scene is synchronised (the GUI thread waits then), reported when that
        // frame is on screen.
        auto shown = std::make_shared<std::atomic<bool>>(false);
        QObject::connect(
            note.window, &QQuickWindow::beforeSynchronizing, note.window,
            [&note, shown] {
                if (note.surface()) shown->store(true);
            },
            Qt::DirectConnection);
        QObject::connect(
            note.window, &QQuickWindow::frameSwapped, note.window,
            [shown] {
                if (!shown->exchange(false)) return;
                std::fputs("frame\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            },
            Qt::DirectConnection);
    }
    return QGuiApplication::exec();
}
