// The desktop shell in process: the run procedure's description thread and its failure
// status, the main window as described, the desktop marker, the menu and the edit commands.
#include "local_service_fakes.h"
#include "shell/app_description.h"
#include "shell/desktop_marker.h"
#include "shell/edit_commands.h"
#include "shell/shell_run.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace kiv {
namespace {

// Captures what the run procedure writes to its error stream.
struct CapturedStream {
    // buffer and size must stay declared before file: members are initialised in order, and
    // open_memstream stores through both addresses. Declared after it, their own initialisers
    // would overwrite what the stream had set.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    ~CapturedStream() {
        // The stream has to be closed before its buffer is freed, because closing still writes to
        // it. The buffer is allocated by the stream but belongs to the caller.
        if (file) std::fclose(file);
        std::free(buffer);
    }
    QString text() {
        // buffer and size are only brought up to date by a flush or a close, so reading them
        // without this could miss the latest output.
        std::fflush(file);
        return QString::fromUtf8(buffer, static_cast<qsizetype>(size));
    }
};

// Qt's largest window size: a window without a maximum reports it.
constexpr int kUnbounded = (1 << 24) - 1;

// Searches the visual tree, which also holds the items a Loader created.
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
    // Depth first, with the item itself before its children, so the first match in child order
    // wins when a name occurs twice. The result is null when nothing matches.
    if (item->objectName() == objectName) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, objectName)) return found;
    }
    return nullptr;
}

QQuickItem* findItem(QQuickWindow* window, const char* objectName) {
    return findItem(window->contentItem(), QString::fromLatin1(objectName));
}

}  // namespace

// Qt Test runs the private slots one after another, initTestCase first. A slot whose name ends in
// _data fills a table, and the slot of the same name without the suffix then runs once for each
// row.
class ShellWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        applyIdentity(buildAppDescription().identity);
        // The style must be chosen before any QML that uses Qt Quick Controls is loaded; after
        // that a change has no effect.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    void descriptionIsBuiltOnItsOwnThreadWithAnEightMebibyteStack() {
        QThread* builderThread = nullptr;
        uint stack = 0;
        const DescriptionResult result = buildDescriptionOnThread([&] {
            builderThread = QThread::currentThread();
            // Read inside the builder, while its thread is certain to exist. After the call only
            // the pointer value is compared and the thread object is not touched.
            stack = builderThread->stackSize();
            return buildAppDescription();
        });
        QVERIFY(result.description.has_value());
        QVERIFY(builderThread != QThread::currentThread());
        QCOMPARE(stack, uint(8 * 1024 * 1024));
    }

    // The failure number selects the builder in the test below: 0 throws a std::exception, 1
    // throws something else, 2 leaves no builder at all.
    void failingDescriptionExitsWith101_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("exception") << 0 << QStringLiteral("no resources");
        QTest::newRow("unknown throw") << 1 << QStringLiteral("unknown failure");
        QTest::newRow("no builder") << 2 << QStringLiteral("no description builder");
    }

    void failingDescriptionExitsWith101() {
        QFETCH(int, failure);
        QFETCH(QString, message);
        CapturedStream err;
        ShellOptions options;
        options.errorStream = err.file;
        if (failure == 0)
            options.builder = []() -> AppDescription { throw std::runtime_error("no resources"); };
        // An int carries no what() text, so the shell has to report its generic "unknown failure".
        if (failure == 1) options.builder = []() -> AppDescription { throw 42; };
        if (failure == 2) options.builder = nullptr;
        bool opened = false;
        options.onWindowOpened = [&](QQuickWindow&) { opened = true; };
        int argc = 1;
        char name[] = "kiv-desktop";
        char* argv[] = {name, nullptr};

        QCOMPARE(runShell(argc, argv, options), 101);
        // The failure must end the run before a window is opened, so the hook may not have been
        // called.
        QVERIFY(!opened);
        // The output must hold both the fixed lead-in and the reason from the row.
        const QString text = err.text();
        QVERIFY2(text.contains(QStringLiteral("cannot build the application description")),
                 qPrintable(text));
        QVERIFY2(text.contains(message), qPrintable(text));
    }

    void identityIsTheProducts() {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Kiv Desktop"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("0.1.0"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Kiv Editor"));
        QCOMPARE(QCoreApplication::organizationDomain(), QStringLiteral("kiv.io"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("io.kiv.desktop"));
    }

    // /statistics opens the statistics view with or without a trailing slash. A path without a
    // view of its own, such as /brand/, opens the editor instead of failing.
    void mainWindowFollowsTheDescription_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("view");
        QTest::newRow("notes") << QStringLiteral("/") << QStringLiteral("editor");
        QTest::newRow("statistics") << QStringLiteral("/statistics") << QStringLiteral("stats");
        QTest::newRow("statistics, trailing slash")
            << QStringLiteral("/statistics/") << QStringLiteral("stats");
        QTest::newRow("unknown path") << QStringLiteral("/brand/") << QStringLiteral("editor");
    }

    void mainWindowFollowsTheDescription() {
        QFETCH(QString, path);
        QFETCH(QString, view);
        // Compared as a difference, so a window that already exists does not upset the check that
        // opening adds exactly one.
        const qsizetype windowsBefore = QGuiApplication::topLevelWindows().size();
        QQmlApplicationEngine engine;
        QString error;
        QQuickWindow* window = openMainWindow(engine, buildAppDescription(), &error, path);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QCOMPARE(QGuiApplication::topLevelWindows().size(), windowsBefore + 1);
        QCOMPARE(window->objectName(), QStringLiteral("main"));
        QCOMPARE(window->title(), QStringLiteral("Kiv Desktop"));
        QCOMPARE(window->size(), QSize(1440, 960));
        QCOMPARE(window->minimumSize(), QSize(1100, 760));
        QCOMPARE(window->maximumSize(), QSize(kUnbounded, kUnbounded));
        QVERIFY(window->visibility() != QWindow::FullScreen);
        QTRY_VERIFY(!window->icon().isNull());  // set once the first frame is on screen

        // The views learn the runtime and the path they were opened on.
        QVERIFY(findItem(window, "loadingCard"));
        QQuickItem* appRoot = findItem(window, "appRoot");
        QVERIFY(appRoot);
        QCOMPARE(appRoot->property("runtime").toString(), QStringLiteral("desktop"));
        QCOMPARE(appRoot->property("view").toString(), view);
    }

    void aServiceThatCannotStartIsShownInTheWindow() {
        // The clock, probe and process are handed over as plain pointers, so they are declared
        // before the service: locals are destroyed in reverse order, and the service must go
        // first.
        ManualScheduler clock;
        testing::FakeHealthProbe probe;
        testing::FakeServiceProcess process;
        process.failToStart = QStringLiteral("Permission denied");
        LocalService::Config config;
        config.layout = LocalServiceLayout{8787, 8788, 8789, 8793, 8794};
        config.serverProgram = QStringLiteral("/usr/bin/kiv-server");
        config.clock = &clock;
        config.probe = &probe;
        config.process = &process;
        LocalService local(config);
        // Declared after the service so that the engine is destroyed before it, and the QML never
        // outlives the object it shows.
        QQmlApplicationEngine engine;
        QQuickWindow* window = openMainWindow(engine, buildAppDescription(), nullptr, {}, &local);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem* alert = findItem(window, "serviceAlert");
        QVERIFY(alert);
        QVERIFY(!alert->isVisible());

        // ensure() begins with a health check that the fake leaves open until the test answers it.
        // Answering false makes the service try to start its program, which the fake refuses, and
        // the alert shows at once with no real waiting. The detail line joins the program path and
        // the refusal text.
        local.ensure();
        QVERIFY(probe.answer(false));
        QVERIFY(alert->isVisible());
        QCOMPARE(findItem(window, "serviceAlertMessage")->property("text").toString(),
                 QStringLiteral("Не удалось запустить сервис Kiv"));
        QCOMPARE(findItem(window, "serviceAlertDetail")->property("text").toString(),
                 QStringLiteral("/usr/bin/kiv-server: Permission denied"));

        // "Повторить" asks again instead of leaving the window stuck.
        QQuickItem* retry = findItem(window, "serviceAlertRetry");
        QCOMPARE(retry->property("text").toString(), QStringLiteral("Повторить"));
        // mouseClick takes window coordinates, so the centre of the button is mapped from its own
        // coordinates to the scene first.
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
        // The new health check has not been answered, so the service stays in Checking and the
        // alert is hidden meanwhile.
        QCOMPARE(local.state(), LocalService::State::Checking);
        QVERIFY(!alert->isVisible());
    }

    void menuHasTheStandardSubmenus() {
        QQmlApplicationEngine engine;
        QQuickWindow* window = openMainWindow(engine, buildAppDescription());
        QVERIFY(window);
        auto* menuBar = window->property("menuBar").value<QObject*>();
        QVERIFY(menuBar);
        // Reads the list property by name, without needing the C++ type of the menu bar. An
        // invalid reference counts 0 entries, so a missing property fails the comparison below
        // rather than crashing.
        QQmlListReference menus(menuBar, "menus");
        QStringList titles;
        for (qsizetype i = 0; i < menus.count(); ++i)
            titles << menus.at(i)->property("title").toString();
        QCOMPARE(titles, (QStringList{"Kiv Desktop", "File", "Edit", "View", "Window", "Help"}));
    }

    // A bare engine is used instead of openMainWindow, so the marker shows the values it has when
    // no shell has set it: runtime "browser" and path "/".
    void markerSaysBrowserOutsideTheShell() {
        QQmlEngine engine;
        // Lets the engine find the Kiv.Shell module in the compiled-in resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml\nimport Kiv.Shell\nQtObject { property string runtime: Desktop.runtime;"
            " property string path: Desktop.path }",
            QUrl());
        // create() hands ownership to the caller, hence the unique_ptr.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("runtime").toString(), QStringLiteral("browser"));
        QCOMPARE(object->property("path").toString(), QStringLiteral("/"));
    }

    void editCommandsActOnTheFocusedText() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
      import QtQuick
      Window {
        width: 300; height: 200; visible: true
        property alias text: edit.text
        property bool undone: false
        TextEdit { id: edit; objectName: "edit"; width: 200; height: 40; text: "hello"; focus: true }
        Item {
          objectName: "custom"; y: 60; width: 100; height: 40
          Keys.onPressed: (event) => { if (event.matches(StandardKey.Undo)) parent.Window.window.undone = true }
        }
      })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        // The cast gives null both for a failed creation and for a root of another type, so the
        // check below catches either. The window belongs to object and must not be deleted
        // separately.
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        // Active focus depends on the window being active, so the test waits for that before it
        // asks for the command target.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));

        EditCommands commands;
        commands.setWindow(window);
        QVERIFY(commands.target());
        QCOMPARE(commands.target()->objectName(), QStringLiteral("edit"));
        QVERIFY(!commands.perform(QStringLiteral("print")));

        // Step by step: "hello" is selected and cut, leaving the text empty and the word on the
        // clipboard. Two pastes give "hellohello", and one undo takes back only the second,
        // leaving "hello". This replaces the contents of the clipboard.
        QVERIFY(commands.perform(QStringLiteral("selectAll")));
        QVERIFY(commands.perform(QStringLiteral("cut")));
        QCOMPARE(window->property("text").toString(), QString());
        QVERIFY(commands.perform(QStringLiteral("paste")));
        QVERIFY(commands.perform(QStringLiteral("paste")));
        QCOMPARE(window->property("text").toString(), QStringLiteral("hellohello"));
        QVERIFY(commands.perform(QStringLiteral("undo")));
        QCOMPARE(window->property("text").toString(), QStringLiteral("hello"));

        // An item without edit methods gets the platform's key sequence.
        auto* custom = findItem(window, "custom");
        custom->forceActiveFocus();
        // The target follows the focus without another setWindow call.
        QCOMPARE(commands.target(), custom);
        QVERIFY(commands.perform(QStringLiteral("undo")));
        // The item sets this flag only for a key event that matches StandardKey.Undo, so it proves
        // that the keys arrived.
        QVERIFY(window->property("undone").toBool());
    }
};

}  // namespace kiv

// Supplies main() with the application object the tests need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(kiv::ShellWindowTest)
#include "shell_window_test.moc"
