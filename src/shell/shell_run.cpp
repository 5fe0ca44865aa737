/*
 * Runs the application from command line to exit status. runShell() answers help and version
 * first, builds the description on a separate thread, sets identity, style and renderer, and then
 * creates the application object. After that it wires the local service, the view services and the
 * QML engine, and openMainWindow() loads the window. Either the event loop or the self-check
 * follows. Much of the order is fixed: what comes before QGuiApplication has to be set by then,
 * and locals are destroyed in reverse, so an object is declared after those it uses.
 */
#include "shell/shell_run.h"

#include "shell/desktop_marker.h"
#include "shell/local_service.h"
#include "shell/render_choice.h"
#include "theme/theme.h"
#include "views/services/app_services.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <exception>
#include <memory>

// Statically linked QML plugins register through these macros, which must stand outside any
// namespace.
Q_IMPORT_QML_PLUGIN(Kiv_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Kiv_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Kiv_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Kiv_StatsPlugin)

namespace kiv {
namespace {

constexpr auto kMainWindowUrl = "qrc:/Kiv/Shell/MainWindow.qml";

// Names the store does not have are skipped, so the icon can hold fewer images or none. The colon
// turns the path of a qrc URL into a file name Qt can open: "qrc:/a.png" becomes ":/a.png".
QIcon markIcon(const ResourceStore& store) {
    QIcon icon;
    for (const char* name : {"favicon-32.png", "apple-touch-icon.png", "brand/kiv-mark.svg"}) {
        if (const ResourceEntry* entry = store.find(QString::fromLatin1(name)))
            icon.addFile(QLatin1Char(':') + entry->url.path());
    }
    return icon;
}

// Lets the window show and lay out its first page, then reports what could not be found.
int runSelfCheck(QQuickWindow& window, const ResourceStore& resources, const QStringList& warnings,
                 const ShellOptions& options) {
    // The timer fires once the event loop runs, so the loop starts, handles what is waiting and
    // ends with 0.
    QTimer::singleShot(0, &window, [] { QCoreApplication::exit(0); });
    QGuiApplication::exec();
    // Copied after the loop and not before: the caller's list is still being filled while the loop
    // runs, and those warnings count too.
    QStringList problems = warnings;
    for (const ResourceEntry& entry : resources.entries()) {
        if (!QFile::exists(QLatin1Char(':') + entry.url.path()))
            problems << QStringLiteral("resource missing: %1").arg(entry.path);
    }
    if (!window.isVisible()) problems << QStringLiteral("the main window is not shown");
    if (!problems.isEmpty()) {
        std::fprintf(options.errorStream, "kiv-desktop: self-check failed:\n  %s\n",
                     qPrintable(problems.join(QStringLiteral("\n  "))));
        std::fflush(options.errorStream);
        return 1;
    }
    std::fputs(
        "kiv-desktop: self-check passed: the views, their QML modules and the resources "
        "load\n",
        options.outputStream);
    std::fflush(options.outputStream);
    return 0;
}

}  // namespace

DescriptionResult buildDescriptionOnThread(const DescriptionBuilder& builder,
                                           std::size_t stackSize) {
    DescriptionResult result;
    // The lambda uses the locals by reference, which holds because wait() below keeps this
    // function from returning first. Exceptions are turned into text inside it, since one that
    // left the thread function would end the program.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            if (!builder) throw std::runtime_error("no description builder");
            result.description = builder();
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
        } catch (...) {
            result.error = QStringLiteral("unknown failure");
        }
    }));
    thread->setObjectName(QStringLiteral("kiv-description"));
    // Takes effect only when set before start().
    thread->setStackSize(static_cast<uint>(stackSize));
    thread->start();
    thread->wait();
    // No description and no error means the lambda never ran, for example because the thread could
    // not be created; callers thus find one of the two filled in.
    if (!result.description && result.error.isEmpty())
        result.error = QStringLiteral("the description thread did not run");
    return result;
}

ShellArguments parseShellArguments(const QStringList& args) {
    ShellArguments result;
    // A first pass looks for help and version alone, so they win wherever they stand: "--bogus
    // --help" gives Help and not an error. If both are given, the earlier one counts.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return {ShellAction::Help, {}};
        if (arg == QLatin1String("--version")) return {ShellAction::Version, {}};
    }
    // The first argument that is not known ends the parse, even after a valid --self-check.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--self-check")) {
            result.action = ShellAction::SelfCheck;
        } else {
            return {ShellAction::Error,
                    (arg.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option: %1")
                                                      : QStringLiteral("unexpected argument: %1"))
                        .arg(arg)};
        }
    }
    return result;
}

QString shellUsage() {
    return QStringLiteral(
        "Usage: kiv-desktop [--self-check] [Qt options]\n"
        "\n"
        "Kiv Desktop: a calm, fast place to write and keep a journal.\n"
        "\n"
        "  --self-check   open the window, check that the views, their QML modules and the\n"
        "                 embedded resources load, then exit\n"
        "  --help         this text\n"
        "  --version      the version\n"
        "\n"
        "Qt's standard options are accepted (-platform NAME, -display DISPLAY, ...).\n"
        "\n"
        "Exit status: 0 the window was closed or the self-check passed; 1 the window could not\n"
        "be opened or the self-check failed; 2 an unknown argument; 101 the application\n"
        "description could not be built.\n");
}

void applyIdentity(const AppIdentity& identity) {
    QCoreApplication::setApplicationName(identity.productName);
    QCoreApplication::setApplicationVersion(identity.version);
    QCoreApplication::setOrganizationName(identity.author);
    // "io.kiv.desktop" -> organisation domain "kiv.io".
    const QStringList parts = identity.identifier.split(QLatin1Char('.'));
    // An identifier without a dot leaves the domain unset.
    if (parts.size() >= 2)
        QCoreApplication::setOrganizationDomain(parts[1] + QLatin1Char('.') + parts[0]);
    QGuiApplication::setApplicationDisplayName(identity.productName);
    QGuiApplication::setDesktopFileName(identity.identifier);
}

QQuickWindow* openMainWindow(QQmlApplicationEngine& engine, const AppDescription& description,
                             QString* error, const QString& path, LocalService* localService) {
    auto fail = [&](const QString& message) -> QQuickWindow* {
        if (error) *error = message;
        return nullptr;
    };
    if (!description.resources) return fail(QStringLiteral("no resource store"));
    const WindowDescription& window = description.window;
    // An empty path means the one from the description; a given path must resolve in the store
    // just the same.
    const QString startPath = path.isEmpty() ? window.startPath : path;
    const ResourceEntry* start = description.resources->resolve(startPath);
    if (!start) return fail(QStringLiteral("asset not found: %1").arg(startPath));

    loadThemeFonts();
    // The QML engine creates the marker when a view first uses it, which can happen during load(),
    // so it is installed before.
    DesktopMarker::install(engine, startPath);
    engine.addImportPath(QStringLiteral("qrc:/"));

    // Handed to the root object while it is created, so the names must match properties of
    // MainWindow.qml. localService may be null, as in the self-check.
    QVariantMap properties{
        {QStringLiteral("objectName"), window.label},
        {QStringLiteral("title"), window.title},
        {QStringLiteral("width"), window.size.width()},
        {QStringLiteral("height"), window.size.height()},
        {QStringLiteral("minimumWidth"), window.minimumSize.width()},
        {QStringLiteral("minimumHeight"), window.minimumSize.height()},
        {QStringLiteral("startUrl"), start->url},
        {QStringLiteral("startPath"), startPath},
        {QStringLiteral("localService"), QVariant::fromValue(localService)},
    };
    // Without a maximum the properties are left out, and the window keeps its own defaults.
    if (window.maximumSize) {
        properties.insert(QStringLiteral("maximumWidth"), window.maximumSize->width());
        properties.insert(QStringLiteral("maximumHeight"), window.maximumSize->height());
    }
    engine.setInitialProperties(properties);
    // load() returns no result, so success is read from the number of root objects: 0 before and 0
    // after means that the QML failed, 0 and then 1 that it loaded.
    const qsizetype before = engine.rootObjects().size();
    engine.load(QUrl(QString::fromLatin1(kMainWindowUrl)));
    if (engine.rootObjects().size() == before)
        return fail(QStringLiteral("the main window could not be loaded"));

    // The new object is the last in the list, which also holds if the engine had loaded others
    // before.
    auto* quickWindow = qobject_cast<QQuickWindow*>(engine.rootObjects().constLast());
    if (!quickWindow) return fail(QStringLiteral("the main window is not a window"));
    // Reading and scaling the icon's images waits until the first frame is on screen.
    QObject::connect(
        quickWindow, &QQuickWindow::frameSwapped, quickWindow,
        [quickWindow, icon = markIcon(*description.resources)] { quickWindow->setIcon(icon); },
        Qt::SingleShotConnection);
    if (window.fullscreen) quickWindow->showFullScreen();
    return quickWindow;
}

int runShell(int& argc, char** argv, const ShellOptions& options) {
    // Answered before the application object exists: they need no display.
    QStringList rawArgs;
    for (int i = 1; i < argc; ++i) rawArgs << QString::fromLocal8Bit(argv[i]);
    // Errors are ignored in this pass because Qt's options are still in the list: "-platform
    // offscreen" would be reported as unknown here, but is gone by the second parse.
    const ShellArguments early = parseShellArguments(rawArgs);
    if (early.action == ShellAction::Help || early.action == ShellAction::Version) {
        const QString text =
            early.action == ShellAction::Help
                ? shellUsage()
                : QStringLiteral("kiv-desktop %1\n").arg(QStringLiteral(KIV_VERSION));
        std::fputs(qPrintable(text), options.outputStream);
        std::fflush(options.outputStream);
        return 0;
    }

    // Done before any window or engine exists, so a failure needs nothing but a message and its
    // own exit status.
    DescriptionResult built = buildDescriptionOnThread(options.builder);
    if (!built.description) {
        std::fprintf(options.errorStream,
                     "kiv-desktop: cannot build the application description: %s\n",
                     qPrintable(built.error));
        std::fflush(options.errorStream);
        return kDescriptionFailureStatus;
    }
    const AppDescription& description = *built.description;

    applyIdentity(description.identity);
    // The style has to be chosen before QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Has to come before the first window, because the graphics API cannot be changed once a
    // window is in use.
    useRendererOfThisMachine();
    // Qt keeps the reference to argc and the argv pointer, so both must live as long as app; this
    // is why runShell() takes argc by reference.
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QGuiApplication::setWindowIcon(markIcon(*description.resources));

    // Qt has taken its own options out of argv by now; what is left is ours.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const ShellArguments parsed = parseShellArguments(args);
    if (parsed.action == ShellAction::Error) {
        std::fprintf(options.errorStream, "kiv-desktop: %s\nTry 'kiv-desktop --help'.\n",
                     qPrintable(parsed.message));
        std::fflush(options.errorStream);
        return kUsageStatus;
    }
    const bool selfCheck = parsed.action == ShellAction::SelfCheck;

    // The local service is looked for (and started when missing) before the views talk to it;
    // the self-check talks to no service at all.
    NetworkHealthProbe probe;
    QtServiceProcess process;
    // Declared after probe and process, and so destroyed before them: it holds plain pointers to
    // both.
    std::unique_ptr<LocalService> localService;
    // Left null for the self-check or when the options turn it off; the code below tests the
    // pointer instead of repeating this condition.
    if (!selfCheck && options.startLocalService) {
        LocalService::Config local = LocalService::defaultConfig(service::Environment::current());
        local.clock = &service::SystemScheduler::instance();
        local.probe = &probe;
        local.process = &process;
        localService = std::make_unique<LocalService>(std::move(local));
    }

    // The services outlive the engine: its views hold them until the engine is gone.
    views::AppServicesConfig config;
    config.startAddress = description.window.startPath;
    views::AppServices services(std::move(config));
    QQmlApplicationEngine engine;
    views::AppServices::attach(engine, services);
    QStringList warnings;
    // Connected before the window is loaded, so warnings from loading are recorded for the
    // self-check.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&](const QList<QQmlError>& list) {
        for (const QQmlError& warning : list) warnings << warning.toString();
    });
    if (localService) {
        // settled comes again after each retry(), but the services may begin once only, so the
        // lambda keeps a flag of its own. A failed outcome lets them begin too.
        QObject::connect(localService.get(), &LocalService::settled, &services,
                         [&services, begun = false]() mutable {
                             if (begun) return;
                             begun = true;
                             services.begin();
                         });
        // Called after the connect because settled may be emitted inside ensure(), when no local
        // service is possible.
        localService->ensure();
    } else if (!selfCheck) {
        // With no local service to wait for, the services begin at once.
        services.begin();
    }
    QString error;
    QQuickWindow* window =
        openMainWindow(engine, description, &error, QString(), localService.get());
    if (!window) {
        std::fprintf(options.errorStream, "kiv-desktop: cannot open the main window: %s\n",
                     qPrintable(error));
        // A server already started does not outlive this return: the destructor of process stops
        // it.
        return 1;
    }
    // Runs before the event loop and before the self-check, so the callback sees the window in
    // both modes.
    if (options.onWindowOpened) options.onWindowOpened(*window);
    if (selfCheck) return runSelfCheck(*window, *description.resources, warnings, options);

    const int status = QGuiApplication::exec();
    // Done while the services and the engine still exist; a service found running is not touched.
    if (localService) localService->stop();
    if (status != 0)
        std::fprintf(options.errorStream, "kiv-desktop: the event loop ended with status %d\n",
                     status);
    return status;
}

}  // namespace kiv
