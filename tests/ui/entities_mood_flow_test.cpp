// The entity picker and the mood entry in the real window against a real kiv-server: an entity
// created from the picker is in the note's stored content and in the service's catalogue; a mood
// with a new activity is stored with its value, label and activity.

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "app_window.h"
#include "shell/app_description.h"
#include "shell/shell_run.h"
#include "tests/support/server_child_process.h"
#endif

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kiv {

using service::testing::ServerProcess;
using testing::findItem;
using testing::waitFor;

// Drives the real main window with simulated mouse and key events against a running kiv-server,
// then reads the stored result back over HTTP instead of trusting what the window shows. One
// server and one settings store serve the whole run, while init builds new services and a new
// engine and signs in before each test, and cleanup removes them together with the session.
// Sign-in, page building and saving finish through the event loop, so a step that depends on one
// of them polls with waitFor or a QTRY macro before going on.
class EntitiesMoodFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerProcess> server;
    // Holds session.ini, the journal folder and the refresh lock. It is declared before the
    // objects that use those paths, so the folder is removed only after they are destroyed.
    QTemporaryDir dir;
    // Lent to AppServices by address, like secrets, values and browser. Members are destroyed in
    // reverse order, so these must stay declared above services to outlive it.
    service::NetworkTransport network;
    service::MemorySecretStore secrets;
    std::unique_ptr<service::SettingsKeyValueStore> values;
    testing::ScriptedBrowser browser;
    std::unique_ptr<views::AppServices> services;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Set by openSignedIn and cleared in cleanup. The helpers below dereference it unchecked, so
    // they work only between those two calls.
    QQuickWindow* window = nullptr;

    // Searches the tree anew on each call, so a polling test sees items that appear or vanish
    // meanwhile. Null means absent or hidden, which is how the tests recognise a closed dialog.
    QQuickItem* item(const char* name) {
        return findItem(window->contentItem(), QString::fromLatin1(name));
    }
    /// The first visible editor button whose tooltip is `tooltip`.
    static QQuickItem* buttonWithTooltip(QQuickItem* item, const QString& tooltip) {
        // A hidden item hides its children too, so the whole branch can be skipped.
        if (!item || !item->isVisible()) return nullptr;
        // An item without a tooltip property yields an empty string here and so cannot match a
        // non-empty tooltip.
        if (item->property("tooltip").toString() == tooltip) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = buttonWithTooltip(child, tooltip)) return found;
        return nullptr;
    }
    QList<QQuickItem*> items(const char* name) {
        QList<QQuickItem*> out;
        testing::findItems(window->contentItem(), QString::fromLatin1(name), out);
        return out;
    }
    // Sends the click to the middle of the item in scene coordinates, as a user would, so whatever
    // lies on top there receives it. A null target is recorded as a failure instead of being
    // dereferenced.
    void click(QQuickItem* target) {
        QVERIFY(target);
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }
    /// Clicks `name` until `shown` appears: the page may still be settling in after sign-in.
    void openBy(const char* name, const char* shown) {
        // The condition is checked before each click, so an item that already shows is not clicked
        // away again. Five attempts of 3 seconds give the page about 15 seconds.
        for (int attempt = 0; attempt < 5 && !item(shown); ++attempt) {
            click(item(name));
            waitFor([&] { return item(shown) != nullptr; }, 3000);
        }
        QVERIFY2(item(shown), shown);
    }
    void typeText(const char* text) {
        // Sends one key click per byte, so the text has to be ASCII. The keys go to whatever has
        // the focus, which is why callers wait for hasActiveFocus first.
        for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
    }
    // Reads the access token at each call and spins the event loop until the reply arrives. A
    // failed request gives null, which later turns into empty objects and arrays, so a polling
    // caller simply tries again.
    QJsonValue get(const QString& family, const QString& path) {
        return testing::getJson(server->base(family) + path,
                                services->store().accessToken().value_or("").toUtf8());
    }
    /// The content envelope of note `id` as the service stores it.
    QJsonObject storedContent(const QString& id) {
        // The content field is a string that itself holds JSON, hence the second parse. A missing
        // note or unreadable content ends as an empty object.
        const QString content = get("api", "/notes/" + id).toObject().value("content").toString();
        return QJsonDocument::fromJson(content.toUtf8()).object();
    }
    void snapshot(const char* name) {
        // Pictures are written only when the variable names a folder. They are not compared with
        // anything, so they cannot fail a test.
        const QString folder = qEnvironmentVariable("KIV_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            window->grabWindow().save(folder + '/' + QString::fromLatin1(name) + ".png");
    }

    void openSignedIn() {
        views::AppServicesConfig config;
        config.transport = &network;
        config.secrets = &secrets;
        config.values = values.get();
        config.browser = &browser;
        config.environment = server->environment();
        config.journalFolder = dir.path() + "/journal";
        config.lockFilePath = dir.path() + "/refresh.lock";
        config.followPlatform = false;
        services = std::make_unique<views::AppServices>(std::move(config));
        engine = std::make_unique<QQmlApplicationEngine>();
        // The services are attached to the engine before openMainWindow gets it, and begin comes
        // between the two.
        views::AppServices::attach(*engine, *services);
        services->begin();
        QString error;
        window = openMainWindow(*engine, buildAppDescription(), &error);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY2(waitFor([&] { return item("provider-local") != nullptr; }), "no provider button");
        // This click starts the redirect sign-in. The scripted browser then requests the start
        // address, follows the Location header and posts the fragment back, all on this thread's
        // event loop, so the wait below has to keep that loop running.
        click(item("provider-local"));
        QVERIFY2(
            waitFor([&] { return services->state() == views::AppServices::State::Application; }),
            qPrintable(browser.failure));
        // The Application state alone does not prove that the editor is on screen, and the tests
        // click in it straight away.
        QVERIFY(waitFor([&] { return item("editorSurface") != nullptr; }));
    }

private Q_SLOTS:
    void initTestCase() {
        // Qt Quick Controls takes its style when it is first loaded, so this has to come before
        // any engine loads QML.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // The window goes away after each test. Without this, closing the last one would ask the
        // application to quit in the middle of the run.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        server = std::make_unique<ServerProcess>();
        // A skip in initTestCase skips the whole class, so a machine that cannot run the server
        // reports skipped tests, not failed ones.
        if (!server->start()) QSKIP(qPrintable("kiv-server did not start: " + server->error));
        values = std::make_unique<service::SettingsKeyValueStore>(dir.path() + "/session.ini");
    }

    void init() { openSignedIn(); }

    void cleanup() {
        // The engine goes before the services that its QML uses, and the services go before the
        // stores and transport they were lent.
        engine.reset();
        services.reset();
        window = nullptr;
        // Both halves of the session are dropped once the services can no longer write them back.
        // Otherwise the next openSignedIn could restore the session and wait in vain for the
        // provider button.
        secrets.values.clear();
        values->remove(QString::fromLatin1(service::kUserKey));
    }

    void entityCreatedFromThePickerIsInTheNoteAndTheCatalogue() {
        openBy("entitiesButton", "entityQuery");
        QTRY_VERIFY(item("entityQuery")->hasActiveFocus());
        typeText("Garden Kiv");
        QVERIFY(waitFor([&] { return item("entityCreateTitle") != nullptr; }));
        QCOMPARE(item("entityCreateTitle")->property("text").toString(),
                 QStringLiteral("Создать «Garden Kiv»"));
        QCOMPARE(item("entitySubmit")->property("text").toString(),
                 QStringLiteral("Создать и добавить"));
        snapshot("entity-picker");
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY2(waitFor([&] {
                     return item("entityPicker") == nullptr && item("entityQuery") == nullptr;
                 }),
                 "the picker stayed open");

        // The draft carries an entity, so it is saved.
        QVERIFY2(waitFor([&] { return !services->navigation()->noteId().isEmpty(); }),
                 "the note was not saved");
        const QString id = services->navigation()->noteId();
        // Having a note id does not yet mean that the entity can be read from the service, so the
        // stored content is polled.
        QVERIFY(waitFor([&] {
            const QJsonArray linked = storedContent(id).value("entities").toArray();
            return !linked.isEmpty() &&
                   linked.at(0).toObject().value("name").toString() == "Garden Kiv";
        }));
        // The catalogue is a separate resource from the note and is polled on its own.
        QVERIFY(waitFor([&] {
            for (const QJsonValue& e :
                 get("api", "/entities").toObject().value("entities").toArray())
                if (e.toObject().value("name").toString() == "Garden Kiv") return true;
            return false;
        }));

        // Found again by a lower-case query: offered as an existing one, nothing to create.
        QQuickItem* editor = item("editorSurface");
        editor->forceActiveFocus();
        // A fresh note is needed because an entity already linked to the open note is not
        // suggested again.
        click(buttonWithTooltip(window->contentItem(), "Новая заметка"));
        openBy("entitiesButton", "entityQuery");
        QTRY_VERIFY(item("entityQuery")->hasActiveFocus());
        typeText("garden kiv");
        QTRY_VERIFY(item("entitySuggestion") != nullptr);
        QCOMPARE(item("entitySubmit")->property("text").toString(),
                 QStringLiteral("Добавить в заметку"));
        QVERIFY(item("entityCreateTitle") == nullptr);
    }

    void moodWithANewActivityIsStoredWithTheNote() {
        openBy("moodTrigger", "moodSlider");
        QCOMPARE(item("moodPointTitle")->property("text").toString(), QStringLiteral("Ровно"));
        item("moodSlider")->forceActiveFocus();
        // Each key press moves the slider by one, so 12 presses lead from 50 to 38. The title is
        // the same at both ends, while the label stored for 38 is "bad", as checked below.
        for (int i = 0; i < 12; ++i) QTest::keyClick(window, Qt::Key_Left);  // 50 -> 38
        QTRY_COMPARE(item("moodSlider")->property("value").toInt(), 38);
        QCOMPARE(item("moodPointTitle")->property("text").toString(), QStringLiteral("Ровно"));
        snapshot("mood-state");
        click(item("moodNext"));
        // The chips may arrive after the step is shown. Waiting for the list keeps the custom
        // activity from being typed into a page that is still filling.
        QVERIFY(waitFor([&] { return items("moodActivity").size() >= 12; }));
        QQuickItem* field = item("moodCustomField");
        QVERIFY(field);
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        typeText("Swimming");
        QTest::keyClick(window, Qt::Key_Return);
        // The chips are looked up afresh on each poll. The new one has to exist and be checked,
        // since only selected activities go into the mood.
        QVERIFY2(waitFor([&] {
                     for (QQuickItem* chip : items("moodActivity"))
                         if (chip->property("text").toString() == "Swimming" &&
                             chip->property("checked").toBool())
                             return true;
                     return false;
                 }),
                 "the new activity was not selected");
        snapshot("mood-current");
        click(item("moodSave"));
        QVERIFY(waitFor(
            [&] { return item("moodDialog") == nullptr && item("moodSlider") == nullptr; }));
        QCOMPARE(item("moodTrigger")->property("accessibleLabel").toString(),
                 QStringLiteral("Настроение: Ровно"));

        QVERIFY2(waitFor([&] { return !services->navigation()->noteId().isEmpty(); }),
                 "the note was not saved");
        const QString id = services->navigation()->noteId();
        // Declared outside the lambda so that the object which ended the wait is the one compared
        // below.
        QJsonObject mood;
        QVERIFY(waitFor([&] {
            mood = storedContent(id).value("mood").toObject();
            return !mood.isEmpty();
        }));
        QCOMPARE(mood.value("value").toInt(), 38);
        QCOMPARE(mood.value("label").toString(), QStringLiteral("bad"));
        const QJsonArray current = mood.value("currentActivities").toArray();
        QCOMPARE(current.size(), 1);
        QCOMPARE(current.at(0).toObject().value("label").toString(), QStringLiteral("Swimming"));
        QCOMPARE(current.at(0).toObject().value("source").toString(), QStringLiteral("custom"));
        bool known = false;
        const QJsonValue body = get("api", "/mood-activities");
        // Accepts either a bare array or an object with an "activities" array, so the check does
        // not depend on which form the service answers with.
        const QJsonArray list =
            body.isArray() ? body.toArray() : body.toObject().value("activities").toArray();
        for (const QJsonValue& a : list) known |= a.toObject().value("label") == "Swimming";
        QVERIFY(known);
    }
};

}  // namespace kiv

QTEST_MAIN(kiv::EntitiesMoodFlowTest)
#include "entities_mood_flow_test.moc"
