// The dashboard's controller over a scripted transport, the real cache and a fake clock: the
// period switch, loading, failure and retry, the cached periods and the selected day.
#include "fake_transport.h"
#include "stats/data/formats.h"
#include "stats/stats_controller.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUrlQuery>

namespace kiv::stats {

// The tests put a StatsController on a real QueryClient, a FakeTransport and a ManualScheduler,
// drive it through its setters and read back what a view would show. The Controller fixture
// answers requests with reports that reportFor() builds from the dates in the URL, so the expected
// figures follow from the fixture's words function. Work goes in turns: make() or a setter starts
// it, settle() runs the event loop, and clock.advance() lets retry delays and cache ages pass.
// RowsModel gets a separate test at the end. PrintTo makes QString values readable in failure
// messages; data_test.cpp holds the definition, so the two files have to be linked together.
void PrintTo(const QString& s, std::ostream* os);

namespace {

using service::testing::FakeTransport;
using service::testing::ScriptedReply;

// 2024-03-03T10:00:00Z, a Sunday.
constexpr qint64 kNow = 1709460000000;

/// A report of kiv-server's shape for [from, to] whose day i has words(i) words (a note each
/// active day); one-day ranges carry hourly points.
QByteArray reportFor(const QString& from, const QString& to, const std::function<int(int)>& words) {
    // The loop leaves i as the number of days, which quietDays and the averages divide by or
    // subtract from, so from must not be after to. With the fixture's default words, 30 days give
    // 10 active days, 20 quiet ones and 435 words: 14.5 a day, 43.5 an active day.
    QJsonArray points;
    QJsonArray heatmap;
    QJsonArray moodPoints;
    int totalWords = 0;
    int active = 0;
    int i = 0;
    for (QDate d = QDate::fromString(from, Qt::ISODate); d <= QDate::fromString(to, Qt::ISODate);
         d = d.addDays(1), ++i) {
        const int w = words(i);
        totalWords += w;
        active += w > 0 ? 1 : 0;
        const QString day = d.toString(Qt::ISODate);
        points.append(QJsonObject{{"day", day}, {"noteCount", w > 0 ? 1 : 0}, {"wordCount", w}});
        heatmap.append(QJsonObject{{"day", day},
                                   {"noteCount", w > 0 ? 1 : 0},
                                   {"wordCount", w},
                                   {"intensity", w > 0 ? 2 : 0},
                                   {"weekday", d.dayOfWeek()}});
        moodPoints.append(
            QJsonObject{{"day", day}, {"averageValue", QJsonValue::Null}, {"entryCount", 0}});
    }
    QJsonObject report{{"from", from},
                       {"to", to},
                       {"points", points},
                       {"totals", QJsonObject{{"noteCount", active},
                                              {"wordCount", totalWords},
                                              {"activeDays", active},
                                              {"quietDays", i - active}}},
                       {"averages", QJsonObject{{"notesPerDay", double(active) / i},
                                                {"wordsPerDay", double(totalWords) / i},
                                                {"wordsPerActiveDay",
                                                 active ? double(totalWords) / active : 0.0}}},
                       {"bestDayByWords", QJsonValue::Null},
                       {"bestDayByNotes", QJsonValue::Null},
                       {"topDays", QJsonArray{}},
                       {"weekdays", QJsonArray{}},
                       {"heatmap", heatmap},
                       {"mood", QJsonObject{{"entries", 0},
                                            {"averageValue", QJsonValue::Null},
                                            {"coverage", 0},
                                            {"dominantLabel", QJsonValue::Null},
                                            {"distribution", QJsonObject{}},
                                            {"points", moodPoints},
                                            {"topActivities", QJsonObject{}}}}};
    // The view picks its one-day layout by the presence of hourly data, so longer ranges leave the
    // key out. Hours 9 and 21 carry 40 and 120 words whatever words(0) says, which makes two
    // active hours and a peak at 21.
    if (from == to) {
        QJsonArray hourly;
        for (int h = 0; h < 24; ++h) {
            hourly.append(QJsonObject{{"hour", h},
                                      {"noteCount", h == 9 || h == 21 ? 1 : 0},
                                      {"wordCount", h == 9    ? 40
                                                    : h == 21 ? 120
                                                              : 0}});
        }
        report.insert("hourly", hourly);
    }
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

class Controller : public ::testing::Test {
protected:
    // The handler captures this and reads failWith and words when a request arrives, so a test can
    // change either one before make() or between two loads. A set failWith wins over the generated
    // report.
    Controller() {
        transport.setHandler([this](const service::Request& request) {
            if (failWith) return *failWith;
            const QUrlQuery q(QUrl(request.url).query());
            return ScriptedReply::json(
                200, reportFor(q.queryItemValue("from"), q.queryItemValue("to"), words));
        });
    }

    // Constructing the controller already starts the first load; settle() lets the answer arrive,
    // so callers get a controller that is Ready, or one waiting for a retry when failWith is set.
    std::unique_ptr<StatsController> make() {
        auto controller = std::make_unique<StatsController>(cache, client, clock);
        settle();
        return controller;
    }

    // One pass may run a step that posts further events, so several passes let a reply travel from
    // the transport through the cache to the controller. The fake clock stays where it is, so a
    // delayed retry needs clock.advance() as well.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    int requests() const { return static_cast<int>(transport.requests.size()); }
    // Needs at least one recorded request, because back() on an empty container is undefined.
    QString lastUrl() const { return transport.requests.back().url; }

    // Declaration order matters: members are built from top to bottom, cache holds on to clock and
    // client to transport, and destruction runs the other way round. Controllers are locals of the
    // test body, so they go before all of these.
    ManualScheduler clock{kNow};
    service::QueryClient cache{clock};
    FakeTransport transport;
    // The environment comes from a lambda called on the spot. Its base URL just gives the tests a
    // fixed prefix to compare, since FakeTransport answers in place of the network.
    StatsClient client{transport, [] {
                           service::Environment env;
                           env.statsBaseUrl = QStringLiteral("http://127.0.0.1:9");
                           return env;
                       }()};
    // Every third day is active, starting with day 0, and the count grows with the index: day 6
    // has 36 words, day 7 none. The different counts show which day a figure came from.
    std::function<int(int)> words = [](int i) { return i % 3 == 0 ? 30 + i : 0; };
    std::optional<ScriptedReply> failWith;
};

// 30 days ending on 3 March start on 3 February, since both ends count. Active days are 0, 3, up
// to 27, hence 10 of 30, and the mood tile has no entries to report.
TEST_F(Controller, LoadsTheDefaultPeriodUnderItsKey) {
    auto c = make();
    EXPECT_EQ(c->periodId(), "30");
    EXPECT_EQ(c->periodIndex(), 2);
    EXPECT_EQ(lastUrl(), "http://127.0.0.1:9/statistics?from=2024-02-03&to=2024-03-03");
    EXPECT_EQ(c->status(), StatsController::Status::Ready);
    EXPECT_EQ(c->rangeText(), "03 февр. - 03 мар.");
    // Looks the report up under the range's key, which shows that the controller loads through the
    // shared cache and not around it.
    EXPECT_TRUE(cache.getQueryData(statisticsKey({"2024-02-03", "2024-03-03"})));
    EXPECT_FALSE(c->oneDayLayout());
    EXPECT_EQ(c->layoutText(), "Периодный обзор");
    const QVariantMap days = c->summaryTiles()->get(2);
    EXPECT_EQ(days.value("label").toString(), "Дни");
    EXPECT_EQ(days.value("value").toString(), "10 из 30");
    EXPECT_EQ(c->summaryTiles()->get(3).value("caption").toString(), "нет отметок");
    EXPECT_EQ(c->insights()->count(), 4);
    // The last active day (day 27, 2024-03-01) is selected until the user picks one.
    EXPECT_EQ(c->selectedDay(), "2024-03-01");
    EXPECT_EQ(c->dayCard().value("meta").toString(), "Пятница");
    EXPECT_EQ(c->wordsChart().values.size(), 30);
    EXPECT_TRUE(c->moodChart().empty);
    // Heatmap from Saturday 3 February: five blank cells before it, five weeks in all.
    EXPECT_EQ(c->calendarWeekCount(), 5);
    // The first day is a Saturday, weekday 6, so cells 0 to 4 are blank and cell 5 holds it. Five
    // blanks and 30 days fill exactly 35 cells, or five weeks.
    EXPECT_EQ(c->calendarCells()->get(5).value("day").toString(), "2024-02-03");
    EXPECT_EQ(c->calendarCells()->get(4).value("day").toString(), "");
    EXPECT_EQ(c->calendarMeta(), "30 дней");
}

// The tile that counts days for a long period counts hours here, out of 24, and names the peak
// hour. Hour 21 has 120 words but one note, so the chart value tells which mode is in force.
TEST_F(Controller, OneDayWithHourlyDataShowsHours) {
    auto c = make();
    c->setPeriodId("1");
    settle();
    EXPECT_EQ(lastUrl(), "http://127.0.0.1:9/statistics?from=2024-03-03&to=2024-03-03");
    EXPECT_TRUE(c->oneDayLayout());
    EXPECT_EQ(c->rangeText(), "03 мар.");
    EXPECT_EQ(c->summaryTiles()->get(2).value("value").toString(), "2 из 24");
    EXPECT_EQ(c->summaryTiles()->get(2).value("caption").toString(), "пик в 21:00");
    EXPECT_EQ(c->summaryTiles()->get(0).value("caption").toString(), "за день");
    EXPECT_EQ(c->hourlyChart().values.at(21).toInt(), 120);
    c->setHourlyMode("notes");
    EXPECT_EQ(c->hourlyChart().values.at(21).toInt(), 1);
    // The last hour ends at 24:00 and does not wrap to 00:00.
    EXPECT_EQ(c->tooltip("hourly", 23).value("title").toString(), "23:00-24:00");
    EXPECT_EQ(c->tooltip("hourly", 21).value("name").toString(), "Заметки");
}

struct FailureCase {
    const char* name;
    ScriptedReply reply;
    int requestsBeforeFailing;  // the cache retries once after 1 s except for 4xx refusals
    QString text;
};

// Inherits the fixture for its transport and clock, and takes its cases from the table below.
class Failures : public Controller, public ::testing::WithParamInterface<FailureCase> {};

// failWith is set before make() so that the very first load fails. Advancing one second releases
// the cache's delayed second attempt; a 4xx answer has none waiting, so its count stays at 1.
TEST_P(Failures, ShowTheirTextAndRecoverOnRetry) {
    failWith = GetParam().reply;
    auto c = make();
    QSignalSpy status(c.get(), &StatsController::statusChanged);
    clock.advance(1000);
    settle();
    EXPECT_EQ(requests(), GetParam().requestsBeforeFailing);
    EXPECT_EQ(c->status(), StatsController::Status::Failed);
    EXPECT_EQ(c->errorText(), GetParam().text);

    // The answer has to be good again before retry() is called. Exactly one more request shows
    // that retry() starts a new load without a further delay, and success must also clear the old
    // error text.
    failWith.reset();
    c->retry();
    settle();
    EXPECT_EQ(requests(), GetParam().requestsBeforeFailing + 1);
    EXPECT_EQ(c->status(), StatsController::Status::Ready);
    EXPECT_EQ(c->errorText(), "");
}

// The 401 answer has a message of its own but shows the fixed sign-in text, while the 422 message
// is passed on as it is. An empty message on the 500 falls back to the general text, and a refused
// connection shows the transport's text.
INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Values(
        FailureCase{"unauthorised", ScriptedReply::json(401, R"({"message":"Требуется вход"})"), 1,
                    "Нужно войти заново."},
        FailureCase{
            "refused_range",
            ScriptedReply::json(422, R"({"message":"Период не может быть длиннее 366 дней"})"), 1,
            "Период не может быть длиннее 366 дней"},
        FailureCase{"server_fault_retried_once", ScriptedReply::json(500, R"({"message":""})"), 2,
                    "Не удалось загрузить статистику."},
        FailureCase{"no_connection", ScriptedReply::failure(), 2, "connection refused"}),
    [](const auto& info) { return std::string(info.param.name); });

// The week is not in the cache, so there is no report to keep on screen. The status is read
// straight after the switch, with no settle() and no clock advance, and the hourly mode must be
// back at its default by then.
TEST_F(Controller, UncachedPeriodShowsLoadingAndClearsTheChoices) {
    auto c = make();
    c->selectDay("2024-02-10");
    c->setHourlyMode("notes");
    EXPECT_EQ(c->selectedDay(), "2024-02-10");

    transport.setHandler([](const service::Request&) -> ScriptedReply {
        throw service::TransportError("held");  // never answered in this test
    });
    QSignalSpy period(c.get(), &StatsController::periodChanged);
    c->setPeriodId("7");
    EXPECT_EQ(period.count(), 1);
    EXPECT_EQ(c->from(), "2024-02-26");
    EXPECT_EQ(c->hourlyMode(), "words");
    EXPECT_EQ(c->status(), StatsController::Status::Loading);
}

// Both periods are loaded first, so before is 2. A cached switch keeps the choices: 27 February
// lies in the week and in the month, and it stays selected although it is a quiet day.
TEST_F(Controller, CachedPeriodShowsAtOnceAndKeepsTheSelectedDay) {
    auto c = make();
    c->setPeriodId("7");
    settle();
    c->selectDay("2024-02-27");
    c->setHourlyMode("notes");
    const int before = requests();

    c->setPeriodId("30");  // fetched a moment ago: cached and fresh
    EXPECT_EQ(c->status(), StatsController::Status::Ready);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(c->selectedDay(), "2024-02-27");
    EXPECT_EQ(c->hourlyMode(), "notes");

    // Back to the week a minute later: shown from the cache at once, refreshed in the background.
    clock.advance(61000);
    c->setPeriodId("7");
    EXPECT_EQ(c->status(), StatsController::Status::Ready);
    settle();
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(c->selectedDay(), "2024-02-27");
}

// 5 February lies in the month but before the week that starts on 26 February. The clock does not
// move, so both periods come from the cache and the fallback is due to the dates alone.
TEST_F(Controller, SelectedDayOutsideTheNewPeriodFallsBackToTheLastActiveDay) {
    auto c = make();
    c->setPeriodId("7");
    settle();
    c->setPeriodId("30");
    settle();
    c->selectDay("2024-02-05");
    c->setPeriodId("7");  // cached: the choice is kept but not in this week
    settle();
    // Week 26 Feb - 3 Mar, active on days 0, 3, 6 of the week.
    EXPECT_EQ(c->selectedDay(), "2024-03-03");
    EXPECT_EQ(c->dayCard().value("title").toString(), "Фокус дня");
}

// One click must send a single selectionChanged, with every index already moved when it is read.
// The loop over the cells also checks that the former day, 1 March, has lost its mark.
TEST_F(Controller, ClickingADayMovesEverySelection) {
    auto c = make();
    QSignalSpy selection(c.get(), &StatsController::selectionChanged);
    // The tester checks the model's signals while the selection changes; in Warning mode it logs
    // an inconsistency and does not stop the run.
    QAbstractItemModelTester tester(c->calendarCells(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    c->selectPoint("words", 7);  // 2024-02-10
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(c->selectedDay(), "2024-02-10");
    EXPECT_EQ(c->selectedIndex(), 7);
    EXPECT_EQ(c->moodSelectedIndex(), 7);
    int selectedCells = 0;
    for (const QVariantMap& cell : c->calendarCells()->rows()) {
        if (cell.value("selected").toBool()) {
            ++selectedCells;
            EXPECT_EQ(cell.value("day").toString(), "2024-02-10");
        }
    }
    EXPECT_EQ(selectedCells, 1);
    EXPECT_EQ(c->dayCard().value("label").toString(), "10 февр.");
    EXPECT_EQ(c->dayCard().value("badge").toString(), "тихо");
    EXPECT_EQ(c->tooltip("words", 6).value("value").toString(), "36");
    EXPECT_EQ(c->tooltip("mood", 6), QVariantMap());  // no mood that day
}

// The day card is read from the new report's own signal, before the selection is rebuilt; an
// index left over from the longer period pointed past the new points and crashed the view.
TEST_F(Controller, ShorterReportNeverShowsAStaleSelectedDay) {
    auto c = make();
    EXPECT_EQ(c->selectedIndex(), 27);
    QStringList seen;
    // The slot runs inside the signal and records what a view would read at that moment. The last
    // record has to name the single new day, where the old index 27 would lie past the end.
    QObject::connect(c.get(), &StatsController::reportChanged, c.get(), [&] {
        seen << c->selectedDay() + "|" + c->dayCard().value("label").toString();
    });
    c->setPeriodId("1");
    settle();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), "2024-03-03|03 мар.");
    EXPECT_EQ(c->selectedIndex(), 0);
}

TEST_F(Controller, EmptyReportHasNoSelectedDay) {
    words = [](int) { return 0; };
    // The reply leaves out totals, heatmap and mood altogether, so this also covers a report whose
    // sections are missing. Without points there is nothing to fall back to and the index is -1.
    transport.setHandler([](const service::Request&) {
        return ScriptedReply::json(200, R"({"from":"2024-02-03","to":"2024-03-03","points":[]})");
    });
    auto c = make();
    EXPECT_EQ(c->status(), StatsController::Status::Ready);
    EXPECT_EQ(c->selectedIndex(), -1);
    EXPECT_EQ(c->dayCard().value("emptyText").toString(), "Нет данных за период.");
    EXPECT_EQ(c->pulseLabel(), "мало данных");
    EXPECT_TRUE(c->wordsChart().empty);
    EXPECT_EQ(c->calendarWeekCount(), 0);
}

// Going from no rows to two resets the model. The second call keeps the row count and changes the
// second row, so views get one dataChanged for row 1 and no reset, which would cost them their
// state. The first role named in the constructor is Qt::UserRole.
TEST(RowsModel, ReplacesOnlyWhatChanged) {
    RowsModel model({"a"});
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRows({{{"a", 1}}, {{"a", 2}}});
    EXPECT_EQ(reset.count(), 1);
    model.setRows({{{"a", 1}}, {{"a", 3}}});
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(model.data(model.index(1), Qt::UserRole).toInt(), 3);
}

}  // namespace
}  // namespace kiv::stats
