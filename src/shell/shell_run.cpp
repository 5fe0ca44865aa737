#include "shell/shell_run.h"

#include "shell/desktop_marker.h"
#include "theme/theme.h"
#include "views/services/app_services.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThread>

#include <exception>
#include <memory>

Q_IMPORT_QML_PLUGIN(Kiv_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Kiv_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Kiv_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Kiv_StatsPlugin)

namespace kiv {
namespace {

constexpr auto kMainWindowUrl = "qrc:/Kiv/Shell/MainWindow.qml";

QIcon markIcon(const ResourceStore& store) {
    QIcon icon;
    for (const char* name : {"favicon-32.png", "apple-touch-icon.png", "brand/kiv-mark.svg"}) {
        if (const ResourceEntry* entry = store.find(QString::fromLatin1(name)))
            icon.addFile(QLatin1Char(':') + entry->url.path());
    }
    return icon;
}

}  // namespace

DescriptionResult buildDescriptionOnThread(const DescriptionBuilder& builder,
                                           std::size_t stackSize) {
    DescriptionResult result;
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
    thread->setStackSize(static_cast<uint>(stackSize));
    thread->start();
    thread->wait();
    if (!result.description && result.error.isEmpty())
        result.error = QStringLiteral("the description thread did not run");
    return result;
}

void applyIdentity(const AppIdentity& identity) {
    QCoreApplication::setApplicationName(identity.productName);
    QCoreApplication::setApplicationVersion(identity.version);
    QCoreApplication::setOrganizationName(identity.author);
    // "io.kiv.desktop" -> organisation domain "kiv.io".
    const QStringList parts = identity.identifier.split(QLatin1Char('.'));
    if (parts.size() >= 2)
        QCoreApplication::setOrganizationDomain(parts[1] + QLatin1Char('.') + parts[0]);
    QGuiApplication::setApplicationDisplayName(identity.productName);
    QGuiApplication::setDesktopFileName(identity.identifier);
}

QQuickWindow* openMainWindow(QQmlApplicationEngine& engine, const AppDescription& description,
                             QString* error, const QString& path) {
    auto fail = [&](const QString& message) -> QQuickWindow* {
        if (error) *error = message;
        return nullptr;
    };
    if (!description.resources) return fail(QStringLiteral("no resource store"));
    const WindowDescription& window = description.window;
    const QString startPath = path.isEmpty() ? window.startPath : path;
    const ResourceEntry* start = description.resources->resolve(startPath);
    if (!start) return fail(QStringLiteral("asset not found: %1").arg(startPath));

    loadThemeFonts();
    DesktopMarker::install(engine, startPath);
    engine.addImportPath(QStringLiteral("qrc:/"));

    QVariantMap properties{
        {QStringLiteral("objectName"), window.label},
        {QStringLiteral("title"), window.title},
        {QStringLiteral("width"), window.size.width()},
        {QStringLiteral("height"), window.size.height()},
        {QStringLiteral("minimumWidth"), window.minimumSize.width()},
        {QStringLiteral("minimumHeight"), window.minimumSize.height()},
        {QStringLiteral("startUrl"), start->url},
        {QStringLiteral("startPath"), startPath},
    };
    if (window.maximumSize) {
        properties.insert(QStringLiteral("maximumWidth"), window.maximumSize->width());
        properties.insert(QStringLiteral("maximumHeight"), window.maximumSize->height());
    }
    engine.setInitialProperties(properties);
    const qsizetype before = engine.rootObjects().size();
    engine.load(QUrl(QString::fromLatin1(kMainWindowUrl)));
    if (engine.rootObjects().size() == before)
        return fail(QStringLiteral("the main window could not be loaded"));

    auto* quickWindow = qobject_cast<QQuickWindow*>(engine.rootObjects().constLast());
    if (!quickWindow) return fail(QStringLiteral("the main window is not a window"));
    quickWindow->setIcon(markIcon(*description.resources));
    if (window.fullscreen) quickWindow->showFullScreen();
    return quickWindow;
}

int runShell(int& argc, char** argv, const ShellOptions& options) {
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
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QGuiApplication::setWindowIcon(markIcon(*description.resources));

    // The services outlive the engine: its views hold them until the engine is gone.
    views::AppServicesConfig config;
    config.startAddress = description.window.startPath;
    views::AppServices services(std::move(config));
    QQmlApplicationEngine engine;
    views::AppServices::attach(engine, services);
    services.begin();
    QString error;
    QQuickWindow* window = openMainWindow(engine, description, &error);
    if (!window) {
        std::fprintf(options.errorStream, "kiv-desktop: cannot open the main window: %s\n",
                     qPrintable(error));
        return 1;
    }
    if (options.onWindowOpened) options.onWindowOpened(*window);

    const int status = QGuiApplication::exec();
    if (status != 0)
        std::fprintf(options.errorStream, "kiv-desktop: the event loop ended with status %d\n",
                     status);
    return status;
}

}  // namespace kiv
