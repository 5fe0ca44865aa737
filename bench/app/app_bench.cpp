// The whole application in one process (real views, composition root, a note served from memory,
// a fake clock): a key press to the drawn frame in the note page beside the bare surface, and the
// UI thread's CPU time per autosave (the journal write and the save), on notes of 100 and 10,000
// blocks. The page should cost at most 1.3x the bare surface. Needs a display:
// run it under `xvfb-run -a`.

#include "editor/core/editor_assembly.h"
#include "key_to_frame.h"
#include "note_app.h"
#include "shell/render_choice.h"
#include "theme/theme.h"
#include "views/services/note_save_queue.h"
#include "views/services/notes_workspace.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kiv;

namespace {

/// Runs events until `ready` holds or 30 s have passed.
template <typename Ready>
bool waitFor(Ready ready) {
    QDeadlineTimer deadline(30000);
    while (!ready() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ready();
}

/// The application open on the note page, shown on a fake clock.
struct OpenApp {
    ManualScheduler clock;
    std::unique_ptr<bench::NoteApp> app;
    EditorSurface* surface = nullptr;
    QString error;

    explicit OpenApp(std::size_t blocks) {
        app = std::make_unique<bench::NoteApp>(blocks, &clock);
        if (!app->open(&error)) return;
        if (!waitFor([&] { return app->surface() != nullptr; })) {
            error = QStringLiteral("the note page did not show the note");
            return;
        }
        surface = app->surface();
        surface->forceActiveFocus();
        surface->setAnimated(false);
        bench::caretToMiddle(*surface, blocks);
        QCoreApplication::processEvents();
    }
};

void bareSurface(benchmark::State& state) {
    const auto blocks = static_cast<std::size_t>(state.range(0));
    ManualScheduler time{0};
    auto parts = std::make_shared<EditorAssembly>(bench::makeDocument(blocks), time, time);
    EditorSurface surface;
    surface.setSize(QSizeF(800, 600));
    surface.setAnimated(false);
    surface.setEditor(parts);
    bench::typeAndDraw(state, surface, *parts, time, blocks);
}

void notePage(benchmark::State& state) {
    OpenApp open(static_cast<std::size_t>(state.range(0)));
    if (!open.surface) {
        state.SkipWithError(qPrintable(open.error));
        return;
    }
    // What the event loop does after a key before the next frame: queued calls and deletions.
    bench::typeAndDraw(state, *open.surface, [] { QCoreApplication::sendPostedEvents(); });
}

/// One letter typed, then the journal write (500 ms after the change) and the save (600 ms) on
/// the fake clock with the answer's handling: the UI thread's CPU time for it, without the
/// in-memory service's own (the journal's thread writes in parallel).
void autosave(benchmark::State& state) {
    OpenApp open(static_cast<std::size_t>(state.range(0)));
    if (!open.surface) {
        state.SkipWithError(qPrintable(open.error));
        return;
    }
    const int before = open.app->server.count("PUT", QStringLiteral("/notes/"));
    bool letter = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                        letter ? QStringLiteral("a") : QString());
        QCoreApplication::sendEvent(open.surface, &press);
        QCoreApplication::sendPostedEvents();
        letter = !letter;
        const int sent = open.app->server.count("PUT", QStringLiteral("/notes/"));
        const qint64 start = bench::threadCpuNs();
        const qint64 service = open.app->transport.insideNs;
        open.clock.advance(views::NotesWorkspace::kAutosaveDelayMs);
        // The content is written out and a long answer read on other threads; waiting for them
        // costs this one nothing. The save counts until its answer has been applied.
        const auto pending = [&] {
            return open.app->server.count("PUT", QStringLiteral("/notes/")) == sent ||
                   !open.app->services->saves().idle();
        };
        for (int i = 0; i < 50 && pending(); ++i) {
            views::NoteSaveQueue::waitForContents();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const qint64 spent =
            bench::threadCpuNs() - start - (open.app->transport.insideNs - service);
        state.SetIterationTime(double(spent) / 1e9);
    }
    const int saves = open.app->server.count("PUT", QStringLiteral("/notes/")) - before;
    state.counters["saves"] = saves;
    if (saves < static_cast<int>(state.iterations()))
        state.SkipWithError("not every change was saved");
}

BENCHMARK(bareSurface)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(notePage)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(autosave)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    applyIdentity(buildAppDescription().identity);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    kiv::useRendererOfThisMachine();
    QGuiApplication app(argc, argv);
    loadThemeFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
