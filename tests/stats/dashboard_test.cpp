// The statistics dashboard in a window: against a real kiv-server (the note count it shows is the
// service's, and a statistics endpoint that is down shows the error card until "Повторить"), and
// against scripted reports (selection across cards, the period switch, the one-day layout).
#include "fake_transport.h"
#include "run_sync.h"
#include "stats/data/formats.h"
#include "stats/stats_controller.h"
#include "tests/support/server_child_process.h"

#include "service/http/fetch_json.h"
#include "service/http/network_transport.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrlQuery>

#include <memory>

// The tests load the dashboard's QML into a real window, find items by object name, click them and
// compare the item texts with the controller. One test runs against a server process through
// BearerTransport, which can be switched off to force a failure; the other gets its reports from
// scriptedReport(). Both use a manual clock, so retries wait for clock.advance(), and QTRY checks
// run the event loop until the screen has caught up. In each test the window is declared after the
// controller and so is destroyed first, because its items refer to the controller.
Q_IMPORT_QML_PLUGIN(Kiv_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Kiv_StatsPlugin)

namespace kiv::stats {

using service::testing::FakeTransport;
using service::testing::runSync;
using service::testing::ScriptedReply;
using service::testing::ServerProcess;

namespace {

/// Sends with the bearer token; while `down`, every call goes to a closed loopback port instead,
/// so the real network stack refuses it.
class BearerTransport final : public service::Transport {
public:
    // The request is taken by value because the coroutine changes it and needs it until the inner
    // send has finished. token and down are read for each call, so flipping down affects the next
    // request, including the cache's own second attempt.
    QCoro::Task<service::Response> send(service::Request request) override {
        service::setHeader(request.headers, "Authorization", "Bearer " + token);
        if (down) {
            QUrl url(request.url);
            // Just the port changes; host, path and query stay, so the request is the same apart
            // from where it goes.
            url.setPort(1);
            request.url = url.toString();
        }
        co_return co_await m_inner.send(std::move(request));
    }
    QByteArray token;
    bool down = false;

private:
    service::NetworkTransport m_inner;
};

// Builds the smallest document used here: one paragraph block holding a single run of text without
// marks. The result is a JSON string and not an object, because the note's content field carries
// the document as text.
QString envelope(const QString& noteId, const QString& text) {
    const QJsonObject document{
        {"id", noteId},
        {"blocks",
         QJsonArray{QJsonObject{
             {"id", "b0"},
             {"type", "paragraph"},
             {"content", QJsonArray{QJsonObject{{"text", text}, {"marks", QJsonArray{}}}}}}}},
        {"crossBlockAnnotations", QJsonArray{}}};
    return QString::fromUtf8(
        QJsonDocument(
            QJsonObject{{"format", "kiv.document"}, {"version", 1}, {"document", document}})
            .toJson());
}

// 2024-03-03T10:00:00Z.
constexpr qint64 kScriptedNow = 1709460000000;

// Builds a report with figures in each section, so every card has something to draw. Points,
// heatmap and mood follow the dates, while totals and averages are constants that fit 30 days:
// 5230 words over 30 days is 174.33, and over 24 active days 217.92.
QByteArray scriptedReport(const QString& from, const QString& to) {
    QJsonArray points, heatmap, moodPoints, hourly;
    int i = 0;
    for (QDate d = QDate::fromString(from, Qt::ISODate); d <= QDate::fromString(to, Qt::ISODate);
         d = d.addDays(1), ++i) {
        // 37 leaves 2 when divided by 5, so the first test is true for every fifth day: 6 quiet
        // days in 30, as in the totals. Day 1 gets 40 + 53 = 93 words.
        const int words = (i * 37) % 5 == 0 ? 0 : 40 + (i * 53) % 300;
        const QString day = d.toString(Qt::ISODate);
        points.append(
            QJsonObject{{"day", day}, {"noteCount", words ? 1 + i % 3 : 0}, {"wordCount", words}});
        // Words lie between 40 and 339, so the integer division gives intensities 1 to 4: 93 words
        // give 2, and 339 give 4. Quiet days get 0.
        heatmap.append(QJsonObject{{"day", day},
                                   {"noteCount", words ? 1 : 0},
                                   {"wordCount", words},
                                   {"intensity", words ? 1 + words / 90 : 0},
                                   {"weekday", d.dayOfWeek()}});
        // Every fourth day, starting with day 1, has a null average and no entries, which leaves
        // gaps in the mood line. The other values lie between 35 and 94; day 2 gets 35 + 34 = 69.
        moodPoints.append(QJsonObject{
            {"day", day},
            {"averageValue", i % 4 == 1 ? QJsonValue::Null : QJsonValue(35 + (i * 17) % 60)},
            {"entryCount", i % 4 == 1 ? 0 : 1 + i % 2}});
    }
    for (int h = 0; h < 24; ++h) {
        hourly.append(QJsonObject{{"hour", h},
                                  {"noteCount", h % 5 == 0 ? 1 : 0},
                                  {"wordCount", h % 5 == 0 ? 20 * h : 0}});
    }
    // Clamps the index to the last point, so in a one-day report point(1), point(2) and point(3)
    // all give the single day. The range must hold at least one day.
    const auto point = [&points](qsizetype i) { return points[std::min(i, points.size() - 1)]; };
    QJsonObject report{
        {"from", from},
        {"to", to},
        {"points", points},
        {"totals",
         QJsonObject{{"noteCount", 42}, {"wordCount", 5230}, {"activeDays", 24}, {"quietDays", 6}}},
        {"averages",
         QJsonObject{{"notesPerDay", 1.4}, {"wordsPerDay", 174.33}, {"wordsPerActiveDay", 217.92}}},
        {"bestDayByWords", point(1)},
        {"bestDayByNotes", point(2)},
        {"topDays", QJsonArray{point(1), point(2), point(3)}},
        {"weekdays", QJsonArray{QJsonObject{{"weekday", 1},
                                            {"wordCount", 900},
                                            {"activeDays", 3},
                                            {"dayCount", 4},
                                            {"averageWords", 225}},
                                QJsonObject{{"weekday", 2},
                                            {"wordCount", 400},
                                            {"activeDays", 2},
                                            {"dayCount", 4},
                                            {"averageWords", 100}}}},
        {"heatmap", heatmap},
        {"mood",
         QJsonObject{
             {"entries", 12},
             {"averageValue", 63.4},
             {"coverage", 40},
             {"dominantLabel", "good"},
             {"distribution",
              QJsonObject{{"awful", 1}, {"bad", 2}, {"ok", 3}, {"good", 5}, {"great", 1}}},
             {"points", moodPoints},
             {"topActivities",
              QJsonObject{
                  {"current",
                   QJsonArray{QJsonObject{{"label", "Работа"}, {"count", 6}, {"share", 50}},
                              QJsonObject{{"label", "Прогулка"}, {"count", 3}, {"share", 25}}}},
                  {"planned", QJsonArray{}}}}}}};
    if (from == to) report.insert("hourly", hourly);
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

}  // namespace

class DashboardTest : public QObject {
    Q_OBJECT

    /// A window of `size` holding the dashboard for `controller`.
    std::unique_ptr<QQuickWindow> show(StatsController* controller, QSize size = {1280, 3400}) {
        auto window = std::make_unique<QQuickWindow>();
        window->resize(size);
        QQmlComponent component(&m_engine);
        component.loadUrl(QUrl(QStringLiteral("qrc:/Kiv/Stats/StatisticsDashboard.qml")));
        if (!component.isReady()) qFatal("%s", qPrintable(component.errorString()));
        QObject* object = component.createWithInitialProperties(
            {{"controller", QVariant::fromValue(controller)}});
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) qFatal("no dashboard: %s", qPrintable(component.errorString()));
        // setParent makes the window own the item and delete it; setParentItem puts it into the
        // scene to be drawn. The two are independent, and both are needed.
        item->setParent(window.get());
        item->setParentItem(window->contentItem());
        item->setWidth(size.width() - 40);
        item->setX(20);
        item->setY(20);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) qFatal("window not exposed");
        return window;
    }

    /// The first visible item named `name` in the item tree below `from`.
    static QQuickItem* findIn(QQuickItem* from, const QString& name) {
        for (QQuickItem* child : from->childItems()) {
            if (!child->isVisible()) continue;
            if (child->objectName() == name) return child;
            if (QQuickItem* found = findIn(child, name)) return found;
        }
        return nullptr;
    }
    static QQuickItem* find(QQuickWindow* window, const QString& name) {
        return findIn(window->contentItem(), name);
    }

    // A missing item gives an empty string, so a comparison inside QTRY_COMPARE can go on waiting
    // for an item that has not been created yet.
    static QString textOf(QQuickItem* item) {
        return item ? item->property("text").toString() : QString();
    }

    // Clicks the centre of the item in scene coordinates, which are the window's own. A failed
    // QVERIFY marks the test as failed but returns from this helper, not from the test that called
    // it.
    static void click(QQuickWindow* window, QQuickItem* item) {
        QVERIFY(item);
        QVERIFY(item->isVisible());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    /// Signs in at the server's local provider and answers the access token.
    static QByteArray signIn(const ServerProcess& server) {
        service::NetworkTransport http;
        service::Request start;
        start.url = server.base("auth") + "/auth/local/start?redirect=" +
                    QUrl::toPercentEncoding("http://127.0.0.1:9/back");
        const service::Response redirect = runSync(http.send(start));
        const QUrl target(
            QString::fromUtf8(service::headerValue(redirect.headers, "Location").value_or("")));
        return QUrlQuery(target.fragment()).queryItemValue("access_token").toUtf8();
    }

    // Writes a note under an id chosen by the test and waits for the answer. The transport must
    // have its token by then, since it adds the authorization header.
    static void putNote(BearerTransport& transport, const ServerProcess& server, const QString& id,
                        const QString& text) {
        service::Request request = service::jsonRequest(
            "PUT", server.base("api") + "/notes/" + id,
            QJsonObject{{"title", "Заметка"}, {"content", envelope(id, text)}});
        runSync(service::fetchJson(std::move(request), {&transport, {}}));
    }

    QQmlEngine m_engine;

public:
    // The QML modules are compiled in as resources, so the engine has to look for imports under
    // the resource root.
    DashboardTest() { m_engine.addImportPath(QStringLiteral("qrc:/")); }

private Q_SLOTS:
    // A machine without a working server skips this test. Otherwise it writes three notes, reads
    // the statistics directly for comparison, and then lets the dashboard fail once and recover.
    void noteCountIsTheServicesAndADownEndpointRecoversOnRetry() {
        ServerProcess server;
        if (!server.start()) QSKIP(qPrintable("kiv-server did not start: " + server.error));
        BearerTransport transport;
        transport.token = signIn(server);
        QVERIFY(!transport.token.isEmpty());
        putNote(transport, server, "note-0000000a",
                "Утро было тихим и ясным, я долго гулял у реки");
        putNote(transport, server, "note-0000000b", "Вечером записал три мысли о работе");
        putNote(transport, server, "note-0000000c", "Коротко");

        // Starts at the real time because the server stamps the notes with it, and the 30 days end
        // on the clock's current day.
        ManualScheduler clock(QDateTime::currentMSecsSinceEpoch());
        service::QueryClient cache(clock);
        // Reading through the client leaves the cache empty. The controller therefore has nothing
        // to show when the endpoint goes down and must report the failure.
        StatsClient client(transport, server.environment());
        const StatisticsReport expected =
            runSync(client.statistics(periodRange("30", clock.nowMs())));
        QCOMPARE(expected.totals.noteCount, 3);

        transport.down = true;
        StatsController controller(cache, client, clock);
        auto window = show(&controller);
        // A refused connection is tried once more after a second, then fails.
        QTRY_VERIFY(clock.pendingCount() > 0);
        clock.advance(1000);
        QTRY_COMPARE(controller.status(), StatsController::Status::Failed);
        QTRY_VERIFY(find(window.get(), "errorCard"));
        QVERIFY(!textOf(find(window.get(), "errorText")).isEmpty());
        QCOMPARE(textOf(find(window.get(), "errorText")), controller.errorText());

        transport.down = false;
        // The endpoint must be up again before the click, or the retry would be refused as well.
        click(window.get(), find(window.get(), "retryButton"));
        QTRY_COMPARE(controller.status(), StatsController::Status::Ready);
        QTRY_VERIFY(find(window.get(), "periodBody"));
        QVERIFY(!find(window.get(), "errorCard"));
        QQuickItem* notes = find(window.get(), "summary-Заметки");
        QVERIFY(notes);
        // The search starts at the notes tile so that an item called value in another tile is not
        // picked up.
        QTRY_COMPARE(textOf(findIn(notes, "value")), formatNumber(expected.totals.noteCount));
        saveShot(window.get(), "dashboard-server.png");
    }

    // One report generator serves both ranges, so the switch to one day needs no second handler.
    // The steps build on each other: calendar click, chart click, then the change of layout.
    void clickingACalendarDayMovesTheSelectionEverywhere() {
        FakeTransport transport;
        transport.setHandler([](const service::Request& request) {
            const QUrlQuery q(QUrl(request.url).query());
            return ScriptedReply::json(
                200, scriptedReport(q.queryItemValue("from"), q.queryItemValue("to")));
        });
        service::Environment env;
        env.statsBaseUrl = "http://127.0.0.1:9";
        ManualScheduler clock(kScriptedNow);
        service::QueryClient cache(clock);
        StatsClient client(transport, env);
        StatsController controller(cache, client, clock);
        auto window = show(&controller);
        QTRY_VERIFY(find(window.get(), "periodBody"));
        QCOMPARE(textOf(find(window.get(), "rangeText")), "03 февр. - 03 мар.");
        saveShot(window.get(), "dashboard-30.png");

        // 14 February is 11 days after the range's first day, so the charts must all mark index
        // 11.
        click(window.get(), find(window.get(), "day-2024-02-14"));
        QCOMPARE(controller.selectedDay(), "2024-02-14");
        QTRY_COMPARE(textOf(find(window.get(), "dayLabel")), "14 февр.");
        for (const char* chart : {"wordsChart", "notesChart"}) {
            QCOMPARE(find(window.get(), chart)->property("selectedIndex").toInt(), 11);
        }
        QCOMPARE(find(window.get(), "moodChart")->property("selectedIndex").toInt(), 11);

        // A click on the words chart selects the day under the pointer.
        QQuickItem* plot = findIn(find(window.get(), "wordsChart"), "plot");
        QVERIFY(plot);
        // One pixel inside the right edge still belongs to the last of the 30 days, 3 March.
        // Taking the full width would put the click outside the plot.
        const QPointF lastDay = plot->mapToScene(QPointF(plot->width() - 1, plot->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, lastDay.toPoint());
        QCOMPARE(controller.selectedDay(), "2024-03-03");

        // The one-day period shows hours and no calendar.
        click(window.get(), find(window.get(), "period-1"));
        QTRY_VERIFY(find(window.get(), "oneDayBody"));
        QVERIFY(find(window.get(), "hourlyChart"));
        QVERIFY(!find(window.get(), "calendar"));
        QCOMPARE(textOf(find(window.get(), "rangeText")), "03 мар.");
        click(window.get(), find(window.get(), "mode-notes"));
        QCOMPARE(controller.hourlyMode(), "notes");
        saveShot(window.get(), "dashboard-1.png");
    }

private:
    // Does nothing unless KIV_SHOT_DIR is set, so ordinary runs write no images. The tests call it
    // after their checks have seen the finished state.
    static void saveShot(QQuickWindow* window, const QString& name) {
        const QString dir = qEnvironmentVariable("KIV_SHOT_DIR");
        if (dir.isEmpty()) return;
        window->grabWindow().save(dir + "/" + name);
    }
};

}  // namespace kiv::stats

// Supplies main() with an application object and runs the private slots as tests. The moc file is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(kiv::stats::DashboardTest)
#include "dashboard_test.moc"
