// The note list: grouping by day, ISO week and month in local time (year boundaries, ISO week
// years, daylight saving changes), the list's own Russian names and counts, the rows a new page
// or a deleted note changes, and the panel's search, filter and next pages over the in-memory
// service with a fake clock.

#include "harness.h"
#include "views/services/note_grouping.h"
#include "views/services/note_list_controller.h"
#include "views/services/note_list_model.h"
#include "views/services/notes_workspace_controller.h"
#include "views/services/swipe_to_delete.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace kiv::views {
namespace {

using testing::Harness;
using testing::settle;

// One line per row: "M <heading>", "G <title> | <subtitle> | <summary>", "N <note index>".
QStringList describe(const std::vector<NoteGroupRow>& rows) {
    QStringList out;
    for (const NoteGroupRow& r : rows) {
        // There is no default case, so a kind added to NoteGroupRow without a case here would
        // leave no line in the output.
        switch (r.kind) {
            case NoteGroupRow::Kind::MonthHeading:
                out << "M " + r.title;
                break;
            case NoteGroupRow::Kind::Group:
                out << "G " + r.title + " | " + r.subtitle + " | " + r.summary;
                break;
            case NoteGroupRow::Kind::Note:
                // The number is the note's position in the input, not its place in the output. "N
                // 0", "N 3" under one heading therefore means that the fourth note joined the
                // first one's group.
                out << "N " + QString::number(r.note);
                break;
        }
    }
    return out;
}

struct GroupCase {
    // Used as the suffix of the generated test name, so it may hold only letters, digits and
    // underscores and must be unique among the cases.
    const char* name;
    GroupMode mode;
    const char* zone;
    std::vector<const char*> times;  // the notes' updatedAt, in the list's order
    // May be shorter than the times; the notes without an entry count as having no mood.
    std::vector<bool> moods;
    const char* now;
    QStringList expected;
};

class GroupingTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupingTest, GroupsInLocalTime) {
    const GroupCase& c = GetParam();
    const QTimeZone zone(c.zone);
    // An unknown zone id gives an invalid QTimeZone, so on a system without time zone data the
    // case stops here and doesn't go on to fail with misleading dates.
    ASSERT_TRUE(zone.isValid()) << c.zone;
    QList<QDate> dates;
    for (const char* t : c.times) dates << localDate(QString::fromLatin1(t), zone);
    std::vector<bool> moods = c.moods;
    // Pads the flags to one per note: {true} with three notes becomes {true, false, false}.
    moods.resize(c.times.size(), false);
    // Today is also taken in the case's zone. With a UTC date here, "Сегодня" and "Вчера" could be
    // off by one day around midnight.
    const QDate today =
        QDateTime::fromString(QString::fromLatin1(c.now), Qt::ISODate).toTimeZone(zone).date();
    EXPECT_EQ(describe(groupNotes(dates, moods, c.mode, today)), c.expected);
}

// Groups stand in the order in which their first note appears, not by date: the October note
// listed last stays last, after March. A later note still joins an existing group, as note 3 does
// in days_today_and_yesterday. A week belongs to the month of its Monday, and its range names the
// years only when it crosses from one into the next. Month headings appear in week mode alone, and
// day groups carry no summary.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupingTest,
    ::testing::Values(
        // ISO week 1 of 2026 starts on Monday 29 December 2025: one week across the years, under
        // December's heading; the week before it shares that heading.
        GroupCase{
            "week_across_new_year",
            GroupMode::Week,
            "UTC",
            {"2026-01-04T10:00:00.000Z", "2025-12-30T10:00:00.000Z", "2025-12-28T10:00:00.000Z"},
            {true},
            "2026-01-05T10:00:00Z",
            {"M Декабрь 2025",
             "G Неделя 1 | 29 дек. 2025 - 4 янв. 2026 | 2 заметки · 1 с настроением", "N 0", "N 1",
             "G Неделя 52 | 22-28 дек. | 1 заметка", "N 2"}},
        // 1 January 2027 is a Friday of ISO week 53 of 2026.
        GroupCase{"iso_week_year",
                  GroupMode::Week,
                  "UTC",
                  {"2027-01-01T10:00:00.000Z", "2026-12-28T10:00:00.000Z"},
                  {},
                  "2027-01-02T10:00:00Z",
                  {"M Декабрь 2026", "G Неделя 53 | 28 дек. 2026 - 3 янв. 2027 | 2 заметки", "N 0",
                   "N 1"}},
        // Two weeks of April share one heading; the week from 28 April to 4 May is April's.
        GroupCase{
            "weeks_share_month_heading",
            GroupMode::Week,
            "UTC",
            {"2025-05-06T10:00:00.000Z", "2025-05-02T10:00:00.000Z", "2025-04-22T10:00:00.000Z"},
            {},
            "2025-05-07T10:00:00Z",
            {"M Май 2025", "G Неделя 19 | 5-11 мая | 1 заметка", "N 0", "M Апрель 2025",
             "G Неделя 18 | 28 апр. - 4 мая | 1 заметка", "N 1",
             "G Неделя 17 | 21-27 апр. | 1 заметка", "N 2"}},
        // Berlin moves to summer time at 01:00 UTC on 29 March 2026: 23:30 UTC the day before is
        // already Sunday there, and so is 22:30 UTC before the autumn change on 25 October.
        GroupCase{"days_across_dst_change",
                  GroupMode::Day,
                  "Europe/Berlin",
                  {"2026-03-29T01:30:00.000Z", "2026-03-28T23:30:00.000Z",
                   "2026-03-28T22:30:00.000Z", "2026-10-24T22:30:00.000Z"},
                  {},
                  "2026-03-30T10:00:00Z",
                  {"G Вчера |  | ", "N 0", "N 1", "G Суббота, 28 мар. |  | ", "N 2",
                   "G Воскресенье, 25 окт. |  | ", "N 3"}},
        // The same notes by week in Berlin: Sunday 29 March closes week 13; the UTC date
        // (Saturday) would have said the same week, but 30 March 00:30 local starts week 14.
        GroupCase{"weeks_across_dst_change",
                  GroupMode::Week,
                  "Europe/Berlin",
                  {"2026-03-29T22:30:00.000Z", "2026-03-29T21:30:00.000Z"},
                  {},
                  "2026-03-31T10:00:00Z",
                  {"M Март 2026", "G Неделя 14 | 30 мар. - 5 апр. | 1 заметка", "N 0",
                   "G Неделя 13 | 23-29 мар. | 1 заметка", "N 1"}},
        GroupCase{"days_today_and_yesterday",
                  GroupMode::Day,
                  "UTC",
                  {"2026-03-04T08:00:00.000Z", "2026-03-03T08:00:00.000Z",
                   "2026-03-02T08:00:00.000Z", "2026-03-04T07:00:00.000Z"},
                  {},
                  "2026-03-04T12:00:00Z",
                  {"G Сегодня |  | ", "N 0", "N 3", "G Вчера |  | ", "N 1",
                   "G Понедельник, 2 мар. |  | ", "N 2"}},
        GroupCase{
            "months_across_new_year",
            GroupMode::Month,
            "UTC",
            {"2026-01-02T10:00:00.000Z", "2025-12-31T23:00:00.000Z", "2025-12-01T00:00:00.000Z"},
            {false, true, true},
            "2026-01-02T12:00:00Z",
            {"G Январь 2026 |  | 1 заметка", "N 0",
             "G Декабрь 2025 |  | 2 заметки · 2 с настроением", "N 1", "N 2"}},
        // Moscow is 3 hours ahead: the last evening of December in UTC is already January.
        GroupCase{"month_in_local_time",
                  GroupMode::Month,
                  "Europe/Moscow",
                  {"2025-12-31T22:00:00.000Z"},
                  {},
                  "2026-01-02T12:00:00Z",
                  {"G Январь 2026 |  | 1 заметка", "N 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupingNames, ShortMonthsAreTheListsOwn) {
    // The forms are mixed on purpose of reading after a day number: "мая", "июня" and "июля" are
    // whole words in the genitive, the rest are shortened with a full stop.
    const QStringList expected{"янв.", "февр.", "мар.",  "апр.", "мая",   "июня",
                               "июля", "авг.",  "сент.", "окт.", "нояб.", "дек."};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(shortMonthName(m), expected[m - 1]) << m;
    // Months count from 1, so 0 is out of range and gives an empty string, not a neighbouring
    // month.
    EXPECT_EQ(shortMonthName(0), QString());
    EXPECT_EQ(monthTitle(QDate(2025, 3, 1)), QStringLiteral("Март 2025"));
    EXPECT_EQ(dayTitle(QDate(2025, 3, 3)), QStringLiteral("Понедельник, 3 мар."));
    // The second argument is today. A card of the same day shows the time alone, and one day later
    // the date is put in front of it.
    EXPECT_EQ(cardTime(QDateTime(QDate(2026, 5, 3), QTime(9, 5)), QDate(2026, 5, 3)),
              QStringLiteral("09:05"));
    EXPECT_EQ(cardTime(QDateTime(QDate(2026, 5, 3), QTime(9, 5)), QDate(2026, 5, 4)),
              QStringLiteral("3 мая, 09:05"));
}

// The last digit picks the form, except that 11 to 14 take the plural of five: 21 is "заметка" and
// 22 "заметки", but 111 and 112 are "заметок". The hundreds are there to catch a check that looks
// at the whole number and not at its last two digits.
TEST(GroupingNames, SummaryCountsFollowRussianPlurals) {
    const std::vector<std::pair<int, const char*>> cases{
        {1, "1 заметка"},     {2, "2 заметки"},    {3, "3 заметки"},     {5, "5 заметок"},
        {11, "11 заметок"},   {12, "12 заметок"},  {14, "14 заметок"},   {21, "21 заметка"},
        {22, "22 заметки"},   {25, "25 заметок"},  {101, "101 заметка"}, {111, "111 заметок"},
        {112, "112 заметок"}, {122, "122 заметки"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(notesSummary(n, 0), QString::fromUtf8(text)) << n;
    // The mood part is added when its count is above zero; the cases above pass 0 and get none.
    EXPECT_EQ(notesSummary(3, 1), QStringLiteral("3 заметки · 1 с настроением"));
}

// --- the model ---------------------------------------------------------------------------------

QJsonObject summary(const QString& id, const QString& at, const QString& title = {}) {
    // An empty title is replaced by the id, so this helper can't build an untitled note. The card
    // test below writes those objects out by hand.
    return {{"id", id}, {"title", title.isEmpty() ? id : title}, {"updatedAt", at}};
}

// setNotes() takes the whole list each time and has to find the difference itself. Views keep
// their scroll position and delegates only if it reports narrow inserts and removals, so the test
// counts the signals as well as the rows.
TEST(NoteListModelTest, NewPageAppendsAndADeleteRemovesOnlyItsRow) {
    NoteListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QTimeZone utc = QTimeZone::utc();
    const qint64 now = QDateTime(QDate(2026, 3, 4), QTime(12, 0), utc).toMSecsSinceEpoch();
    QList<QJsonObject> page1{summary("a", "2026-03-04T10:00:00.000Z"),
                             summary("b", "2026-03-03T10:00:00.000Z")};
    model.setNotes(page1, GroupMode::Day, now, utc);
    ASSERT_EQ(model.rowCount(), 4);  // Сегодня, a, Вчера, b

    // The spies start after the first fill, so they record the later updates alone.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The next page: one note more for yesterday, one for an older day.
    QList<QJsonObject> page2 = page1;
    page2 << summary("c", "2026-03-03T08:00:00.000Z") << summary("d", "2026-03-01T08:00:00.000Z");
    model.setNotes(page2, GroupMode::Day, now, utc);
    EXPECT_EQ(model.rowCount(), 7);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. The old rows 0 to 3 stay,
    // and "c", the heading of 1 March and "d" arrive together as 4 to 6.
    EXPECT_EQ(inserted[0][1].toInt(), 4);
    EXPECT_EQ(inserted[0][2].toInt(), 6);
    // Yesterday's group has gained a note, but a day heading shows no count, so its row has
    // nothing to update.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.index(5).data(NoteListModel::TitleRole).toString(),
              QStringLiteral("Воскресенье, 1 мар."));

    // Deleting "c" removes its row and nothing else.
    QList<QJsonObject> page3 = page2;
    // Index 2 is the position of "c" in the list of notes. In the model it is row 4, since two
    // headings and two notes come before it.
    page3.removeAt(2);
    model.setNotes(page3, GroupMode::Day, now, utc);
    EXPECT_EQ(model.rowCount(), 6);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 4);
    EXPECT_EQ(removed[0][2].toInt(), 4);
    EXPECT_EQ(model.index(4).data(NoteListModel::TitleRole).toString(),
              QStringLiteral("Воскресенье, 1 мар."));
    EXPECT_EQ(model.index(5).data(NoteListModel::NoteIdRole).toString(), QStringLiteral("d"));

    // Another mode regroups in place: every row may change, none is lost.
    model.setNotes(page3, GroupMode::Month, now, utc);
    // One month heading and the three notes that are left.
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.index(0).data(NoteListModel::SummaryRole).toString(),
              QStringLiteral("3 заметки"));

    // The next day the same notes stay, but today's card tells its date now.
    EXPECT_EQ(model.index(1).data(NoteListModel::TimeRole).toString(), QStringLiteral("10:00"));
    // The regrouping above may have reported changes of its own; they are dropped so that the next
    // count covers the change of day alone.
    changed.clear();
    model.setNotes(page3, GroupMode::Month, now + 24 * 3600 * 1000, utc);
    EXPECT_EQ(model.rowCount(), 4);
    ASSERT_EQ(changed.count(), 1);
    // The model may report a wider range than needed, so the test asks only that the range
    // includes row 1, today's card. The other two cards already showed their dates and read the
    // same as before.
    EXPECT_LE(changed[0][0].toModelIndex().row(), 1);
    EXPECT_GE(changed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(model.index(1).data(NoteListModel::TimeRole).toString(),
              QStringLiteral("4 мар., 10:00"));
}

TEST(NoteListModelTest, CardShowsTitleOrPreviewOrUntitled) {
    NoteListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QTimeZone utc = QTimeZone::utc();
    const qint64 now = QDateTime(QDate(2026, 3, 4), QTime(12, 0), utc).toMSecsSinceEpoch();
    QJsonObject titled = summary("a", "2026-03-04T10:07:00.000Z", "Заголовок");
    titled.insert("preview", "Текст");
    // A title of spaces counts as empty, so the preview moves up into the title. PreviewRole is
    // then empty, or the card would show the same text twice.
    QJsonObject previewOnly{{"id", "b"},
                            {"title", "  "},
                            {"preview", "Только текст"},
                            {"updatedAt", "2026-03-02T10:07:00.000Z"},
                            {"mood", QJsonObject{{"value", 38}}}};
    QJsonObject blank{{"id", "c"}, {"title", ""}, {"updatedAt", "2026-03-02T09:00:00.000Z"}};
    // 4 March 2026 is a Wednesday and 2 March the Monday of the same week, so the three notes
    // share one group. The month heading and the group take rows 0 and 1, and the cards start at
    // row 2.
    model.setNotes({titled, previewOnly, blank}, GroupMode::Week, now, utc);
    // Март 2026 | Неделя 10 | a | b | c
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.index(2).data(NoteListModel::TitleRole).toString(),
              QStringLiteral("Заголовок"));
    EXPECT_EQ(model.index(2).data(NoteListModel::PreviewRole).toString(), QStringLiteral("Текст"));
    EXPECT_EQ(model.index(2).data(NoteListModel::TimeRole).toString(), QStringLiteral("10:07"));
    EXPECT_EQ(model.index(3).data(NoteListModel::TitleRole).toString(),
              QStringLiteral("Только текст"));
    EXPECT_EQ(model.index(3).data(NoteListModel::PreviewRole).toString(), QString());
    EXPECT_EQ(model.index(3).data(NoteListModel::TimeRole).toString(),
              QStringLiteral("2 мар., 10:07"));
    EXPECT_EQ(model.index(3).data(NoteListModel::MoodValueRole).toDouble(), 38.0);
    EXPECT_EQ(model.index(4).data(NoteListModel::TitleRole).toString(),
              QStringLiteral("Без названия"));
    // The mood is counted from the note's own mood object; "b" is the one note that has it.
    EXPECT_EQ(model.index(1).data(NoteListModel::SummaryRole).toString(),
              QStringLiteral("3 заметки · 1 с настроением"));
}

// --- swipe to delete ---------------------------------------------------------------------------

struct SwipeCase {
    // Free text here, since it is printed in failure messages and is not part of a test name.
    const char* name;
    bool open;                                    // the button was open at the press
    std::vector<std::pair<double, double>> path;  // finger positions after the press at (0, 0)
    bool dragging;                                // the card follows the finger at the end
    // Measured leftwards from the closed position and kept between 0 and 76, the width at which
    // the card rests when open.
    double offset;                                // ... this far, before the release
    bool openAfter;
    // True after any drag in the cases below, even one that moves nothing, so that letting go of
    // the card is not taken for a click on it.
    bool swallowClick;
};

class SwipeToDeleteTest : public ::testing::TestWithParam<SwipeCase> {};

TEST_P(SwipeToDeleteTest, FollowsTheFingerAndSettlesOpenOrClosed) {
    const SwipeCase& c = GetParam();
    SwipeToDelete swipe;
    swipe.press(200, 300, c.open);
    bool dragging = false;
    // The whole path is fed to move(), its last point included, and the release then happens at
    // that same point. A case therefore needs at least one point.
    for (const auto& [dx, dy] : c.path) dragging = swipe.move(200 + dx, 300 + dy);
    EXPECT_EQ(dragging, c.dragging) << c.name;
    EXPECT_DOUBLE_EQ(swipe.offset(), c.offset) << c.name;
    const auto& last = c.path.back();
    const SwipeToDelete::Outcome outcome = swipe.release(200 + last.first, 300 + last.second);
    EXPECT_EQ(outcome.open, c.openAfter) << c.name;
    EXPECT_EQ(outcome.swallowClick, c.swallowClick) << c.name;
    // After the release the card rests fully open or fully closed, wherever the finger had left
    // it.
    EXPECT_DOUBLE_EQ(swipe.offset(), c.openAfter ? 76 : 0) << c.name;
}

// The resting state depends on the final offset, not on the distance moved: at 34 px the card
// opens, at 33 it closes. An open card starts from 76, so 30 px to the right leaves 46 and it
// stays open, while 50 leaves 26 and it closes. The axis needs more than 1.35 times the vertical:
// 27 over 20 is no drag, 28 over 20 is. A rightward drag on a closed card stays at 0 but still
// swallows the click.
INSTANTIATE_TEST_SUITE_P(
    Swipe, SwipeToDeleteTest,
    ::testing::Values(
        SwipeCase{"30 px snaps back", false, {{-10, 0}, {-30, 0}}, true, 30, false, true},
        SwipeCase{"40 px stays open", false, {{-10, 0}, {-40, 0}}, true, 40, true, true},
        SwipeCase{"34 px stays open", false, {{-34, 0}}, true, 34, true, true},
        SwipeCase{"33 px snaps back", false, {{-33, 0}}, true, 33, false, true},
        SwipeCase{
            "60 px is clamped to the button", false, {{-60, -5}, {-120, -5}}, true, 76, true, true},
        SwipeCase{"8 px is still a tap", false, {{-8, 0}}, false, 0, false, false},
        SwipeCase{"mostly vertical scrolls", false, {{-10, 20}, {-40, 60}}, false, 0, false, false},
        SwipeCase{"just under the ratio", false, {{-27, 20}}, false, 0, false, false},
        SwipeCase{"just over the ratio", false, {{-28, 20}}, true, 28, false, true},
        SwipeCase{"rightwards on a closed card", false, {{30, 0}}, true, 0, false, true},
        SwipeCase{"an open card swiped right 30 px stays open",
                  true,
                  {{10, 0}, {30, 0}},
                  true,
                  46,
                  true,
                  true},
        SwipeCase{"an open card swiped right 50 px closes", true, {{50, 0}}, true, 26, false, true},
        SwipeCase{"a tap leaves an open card open", true, {{2, 1}}, false, 76, true, false}));

TEST(SwipeToDelete, CancelKeepsTheStateOfThePress) {
    SwipeToDelete swipe;
    swipe.press(0, 0, true);
    // The || stops at the first move that starts a drag, so the cancel always comes in the middle
    // of one.
    ASSERT_TRUE(swipe.move(-60, 0) || swipe.move(60, 0));
    swipe.cancel();
    EXPECT_FALSE(swipe.tracking());
    // The offset goes back to that of an open card because the press said it was open; the
    // position of the finger at the cancel does not count.
    EXPECT_DOUBLE_EQ(swipe.offset(), 76);
    EXPECT_FALSE(swipe.move(0, 0)) << "nothing is tracked after a cancel";
}

// --- the panel's controller over the in-memory service ------------------------------------------

class NoteListControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes the service answer the list in pages, so 25 notes arrive as 10, 10 and 5.
        h.server.pageByLimit = true;
        h.signIn();
    }
    // Notes have to be stored before this call, since the first page is read within its settle().
    // The model tester is attached before the list gets its controller, so it also watches the
    // first fill.
    void openView() {
        controller = std::make_unique<NotesWorkspaceController>();
        controller->setServices(h.services.get());
        list = std::make_unique<NoteListController>();
        tester = std::make_unique<QAbstractItemModelTester>(
            list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        list->setController(controller.get());
        settle();
    }
    QStringList shownIds() const {
        QStringList ids;
        NoteListModel* m = list->model();
        for (int i = 0; i < m->rowCount(); ++i) {
            const QString id = m->index(i).data(NoteListModel::NoteIdRole).toString();
            // Headings share the model with the cards and have no note id, which is how they are
            // left out.
            if (!id.isEmpty()) ids << id;
        }
        return ids;
    }
    // Counts the list reads that carry a search term; the plain reads made on opening or paging
    // are not included.
    int searches() const {
        int n = 0;
        for (const auto& s : h.server.seen)
            n += s.method == "GET" && s.path == "/notes" && s.query.contains("search=") ? 1 : 0;
        return n;
    }

    // Members are destroyed from the last to the first: the tester before the list that owns its
    // model, the list before the controller it was given, and the harness with the services at the
    // end.
    Harness h;
    std::unique_ptr<NotesWorkspaceController> controller;
    std::unique_ptr<NoteListController> list;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(NoteListControllerTest, SearchWaitsForAQuarterSecondAfterTheLastKey) {
    h.storeNote("note-00000001", "Кофе утром", "2026-01-03T00:00:01.000Z");
    h.storeNote("note-00000002", "Прогулка", "2026-01-02T00:00:01.000Z");
    h.storeNote("note-00000003", "Кофе вечером", "2026-01-01T00:00:01.000Z");
    openView();
    EXPECT_EQ(shownIds().size(), 3);

    list->setSearchText("к");
    h.advance(200);
    // The second text arrives 200 ms after the first and starts the wait again. At the check after
    // 249 ms more, 449 ms have passed since the first key and still nothing has been sent; the
    // last millisecond sends one request. The spaces are trimmed, so the settled search is "кофе".
    list->setSearchText(" кофе ");
    // The typed text is ahead of the asked one: nothing shown, loading.
    EXPECT_TRUE(list->loading());
    EXPECT_TRUE(shownIds().isEmpty());
    EXPECT_TRUE(list->showSkeleton());  // the draft's title does not hold "кофе"
    h.advance(249);
    EXPECT_EQ(searches(), 0);
    EXPECT_TRUE(list->loading());
    h.advance(1);
    EXPECT_EQ(searches(), 1);
    EXPECT_FALSE(list->loading());
    EXPECT_EQ(shownIds(), (QStringList{"note-00000001", "note-00000003"}));
    EXPECT_EQ(list->settledSearch(), QStringLiteral("кофе"));

    list->setSearchText("щщщ");
    h.advance(250);
    EXPECT_TRUE(shownIds().isEmpty());
    EXPECT_EQ(list->emptyText(), QStringLiteral("Ничего не найдено."));

    // Clearing the search shows the whole list at once.
    list->setSearchText("");
    EXPECT_EQ(shownIds().size(), 3);
    EXPECT_EQ(list->emptyText(), QString());
}

TEST_F(NoteListControllerTest, SearchWithAnEntityFilterKeepsOnlyNotesWithThatEntity) {
    const QJsonObject anna{{"id", "entity-1"}, {"name", "Анна"}, {"type", "person"}};
    const QJsonObject book{{"id", "entity-2"}, {"name", "Книга"}, {"type", "book"}};
    h.storeNote("note-00000001", "Кофе с Анной", "2026-01-03T00:00:01.000Z");
    h.server.notes["note-00000001"].entities = QJsonArray{anna};
    h.storeNote("note-00000002", "Кофе один", "2026-01-02T00:00:01.000Z");
    h.server.notes["note-00000002"].entities = QJsonArray{book};
    h.storeNote("note-00000003", "Прогулка с Анной", "2026-01-01T00:00:01.000Z");
    // This entity has no id, and its name differs in case and has spaces around it. The filter
    // still matches it, so without an id the name, cleaned up, and the type have to be enough.
    h.server.notes["note-00000003"].entities =
        QJsonArray{QJsonObject{{"name", " анна "}, {"type", "person"}}};
    openView();

    controller->handleToggleEntityFilter(anna.toVariantMap());
    // The filter takes effect with neither settle() nor advance(), unlike the search text, which
    // waits.
    EXPECT_EQ(shownIds(), (QStringList{"note-00000001", "note-00000003"}));
    list->setSearchText("кофе");
    h.advance(250);
    // Both conditions have to hold: the second note has the word but another entity, the third has
    // the entity but not the word.
    EXPECT_EQ(shownIds(), (QStringList{"note-00000001"}));
    // The chip toggles the filter off again.
    controller->handleToggleEntityFilter(anna.toVariantMap());
    EXPECT_EQ(shownIds(), (QStringList{"note-00000001", "note-00000002"}));

    list->setSearchText("");
    controller->handleToggleEntityFilter(QVariantMap{{"name", "Никто"}, {"type", "person"}});
    EXPECT_TRUE(shownIds().isEmpty());
    EXPECT_EQ(list->emptyText(), QString());  // the draft is still shown
    EXPECT_EQ(
        list->draftHint(),
        QStringLiteral("Чтобы этот черновик попал в текущий фильтр, привяжите сущность «Никто»."));
}

TEST_F(NoteListControllerTest, NextPagesArriveOneByOneUntilTheListEnds) {
    // The number is padded to eight digits in the id and to two in the minute, so ids are of equal
    // length and every note has its own time, which keeps the page order definite.
    for (int i = 0; i < 25; ++i)
        h.storeNote(QStringLiteral("note-%1").arg(i, 8, 10, QLatin1Char('0')),
                    QStringLiteral("Заметка %1").arg(i),
                    QStringLiteral("2026-01-01T00:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0')));
    openView();
    EXPECT_EQ(shownIds().size(), 10);
    EXPECT_TRUE(list->hasMore());
    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
    // Holding the route keeps the page request open, so the state between asking and receiving can
    // be looked at.
    h.server.holdRoutes = {"GET /notes"};
    list->fetchMore();
    EXPECT_TRUE(list->loadingMore());
    EXPECT_FALSE(list->loading());  // a next page is not the list loading
    list->fetchMore();              // a second ask while one page loads does nothing
    settle();
    // The counter covers held requests of any kind, here a GET. One and not two shows that the
    // second fetchMore() sent nothing.
    EXPECT_EQ(h.server.heldSaves(), 1);
    h.server.holdRoutes.clear();
    h.server.releaseSave();
    settle();
    EXPECT_FALSE(list->loadingMore());
    EXPECT_EQ(shownIds().size(), 20);
    list->fetchMore();
    settle();
    EXPECT_EQ(shownIds().size(), 25);
    EXPECT_FALSE(list->hasMore());
    list->fetchMore();
    settle();
    // Reads under "/notes/" are subtracted so that those of the list remain: the first page and
    // the two that followed. The last fetchMore() adds none, because hasMore() was already false.
    EXPECT_EQ(h.server.count("GET", "/notes") - h.server.count("GET", "/notes/"), 3);
    // The pages reach the list through the workspace's list, whose rows are replaced whole;
    // the panel's rows still only grow.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(NoteListControllerTest, DeletingFromTheMenuRemovesTheNoteWithoutAQuestion) {
    h.storeNote("note-00000001", "Один", "2026-01-02T00:00:01.000Z");
    h.storeNote("note-00000002", "Два", "2026-01-01T00:00:01.000Z");
    openView();
    // The call alone, once settled, is enough: the note is gone from the service and from the
    // panel with no confirming call in between.
    controller->handleDeleteNoteFromSidebar("note-00000002");
    settle();
    EXPECT_EQ(h.server.notes.count("note-00000002"), 0u);
    EXPECT_EQ(shownIds(), (QStringList{"note-00000001"}));
}

TEST_F(NoteListControllerTest, ClosingTheDrawerBringsBackItsContentLayer) {
    openView();
    controller->openEntitiesPanel();
    EXPECT_TRUE(controller->leftDrawerOpen());
    EXPECT_EQ(controller->leftDrawerView(), QStringLiteral("entities"));
    controller->setSidebarMode("settings");
    // Closing resets the sidebar mode from "settings" to "content" but leaves the chosen tab
    // alone, which is why the drawer opens on "entities" again.
    controller->closeLeftDrawer();
    EXPECT_EQ(controller->sidebarMode(), QStringLiteral("content"));
    controller->openLeftDrawer();
    EXPECT_EQ(controller->leftDrawerView(), QStringLiteral("entities"));  // tab unchanged
    controller->openNotesPanel();
    EXPECT_EQ(controller->leftDrawerView(), QStringLiteral("notes"));
}

TEST_F(NoteListControllerTest, SwipeOpensOneCardAtATimeOnlyInTouchLayout) {
    h.storeNote("note-00000001", "Один", "2026-01-02T00:00:01.000Z");
    h.storeNote("note-00000002", "Два", "2026-01-01T00:00:01.000Z");
    openView();
    // A whole gesture: press, a move halfway, a move to the end and a release there. A negative dx
    // goes left, the way that uncovers the button.
    const auto swipe = [&](const QString& id, double dx) {
        list->swipePress(id, 300, 100);
        list->swipeMove(300 + dx / 2, 100);
        list->swipeMove(300 + dx, 100);
        list->swipeRelease(300 + dx, 100);
    };
    swipe("note-00000001", -60);
    EXPECT_EQ(list->swipeOpen(), "") << "pointer layout has the context menu instead";

    h.devices = {false, true};
    // Changing the harness's devices is not enough by itself; refresh() makes the layout read them
    // again. The assert keeps the touch checks below from running in pointer layout.
    h.services->layout()->refresh();
    ASSERT_TRUE(h.services->layout()->touchLayout());
    QSignalSpy changed(list.get(), &NoteListController::swipeChanged);
    list->swipePress("note-00000001", 300, 100);
    EXPECT_TRUE(list->swipeMove(280, 102));
    EXPECT_EQ(list->swipeDragId(), "note-00000001");
    EXPECT_DOUBLE_EQ(list->swipeOffset(), 20);
    // The last move stood at 20 px, too little to open the card. The release at 260 is 40 px from
    // the press, so the position given on release counts as well.
    list->swipeRelease(260, 102);
    EXPECT_EQ(list->swipeOpen(), "note-00000001");
    EXPECT_EQ(list->swipeDragId(), "");
    EXPECT_GE(changed.count(), 2);

    // The click that ends the drag is not a click; the next one on the open card only closes it.
    const QString before = controller->workspace()->activeNoteId();
    // The drag left one click to swallow, and this call uses it up, so the card stays open. The
    // second call is a real click: it closes the card and still does not select the note.
    list->activateCard("note-00000001");
    EXPECT_EQ(list->swipeOpen(), "note-00000001");
    list->activateCard("note-00000001");
    EXPECT_EQ(list->swipeOpen(), "");
    settle();
    EXPECT_EQ(controller->workspace()->activeNoteId(), before);

    swipe("note-00000001", -40);
    swipe("note-00000002", -40);
    EXPECT_EQ(list->swipeOpen(), "note-00000002") << "opening another closes the first";

    // Every change of what the list shows closes it.
    list->setGroupMode(NoteListController::GroupMode::Week);
    EXPECT_EQ(list->swipeOpen(), "");
    swipe("note-00000002", -40);
    // Typing closes the card at once, before the search has waited out its delay.
    list->setSearchText("Д");
    EXPECT_EQ(list->swipeOpen(), "");
    // Brings the full list back without a wait, so the second card is there to be swiped again.
    list->setSearchText("");
    swipe("note-00000002", -40);
    // Picks whichever note is not active, so that the selection is a real change whatever the
    // earlier steps left open.
    controller->handleSelectNote(controller->workspace()->activeNoteId() == "note-00000001"
                                     ? "note-00000002"
                                     : "note-00000001");
    settle();
    EXPECT_EQ(list->swipeOpen(), "") << "another active note";
    swipe("note-00000002", -40);
    // Back to the harness's default devices, which give the pointer layout. The open card must
    // close on the change itself, without any further gesture.
    h.devices = {};
    h.services->layout()->refresh();
    EXPECT_EQ(list->swipeOpen(), "") << "the layout stopped being touch";
}

}  // namespace
}  // namespace kiv::views
