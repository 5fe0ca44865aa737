// The mood entry: the two mappings of the scale, the swipe between steps, and the dialog over the
// workspace (activities read on leaving the first step, custom activities, saving the mood).

#include "harness.h"
#include "views/services/mood_dialog.h"
#include "views/services/mood_scale.h"
#include "views/services/notes_workspace_controller.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSignalSpy>

namespace kiv::views {
namespace {

using testing::Harness;
using testing::settle;

// One value goes through two separate mappings. For example, 38 is stored as "bad" but shown as
// "Ровно", so one expected text can't be derived from the other.
struct ScaleCase {
    int value;
    const char* stored;
    const char* shown;
};

class MoodScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// Both mappings read the same value but change at different places. From 12 to 13 the shown title
// changes and the stored label stays; from 15 to 16 it is the other way round.
TEST_P(MoodScaleTest, StoredByBandsShownByNearestPoint) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(storedMoodLabel(c.value), QString::fromUtf8(c.stored)) << c.value;
    EXPECT_EQ(QString::fromUtf8(shownMoodPoint(c.value).title), QString::fromUtf8(c.shown))
        << c.value;
}

// The values sit in pairs around the borders. The shown title flips between 12 and 13, 37 and 38,
// 62 and 63, as it does with points 25 apart: 38 is 12 away from 50 and 13 away from 25. The
// stored label flips after 15, 40 and 85, so moving a border by one breaks a row here.
INSTANTIATE_TEST_SUITE_P(
    Scale, MoodScaleTest,
    ::testing::Values(ScaleCase{0, "awful", "Тяжело"}, ScaleCase{12, "awful", "Тяжело"},
                      ScaleCase{13, "awful", "Неровно"}, ScaleCase{15, "awful", "Неровно"},
                      ScaleCase{16, "bad", "Неровно"}, ScaleCase{37, "bad", "Неровно"},
                      ScaleCase{38, "bad", "Ровно"}, ScaleCase{40, "bad", "Ровно"},
                      ScaleCase{41, "ok", "Ровно"}, ScaleCase{60, "ok", "Ровно"},
                      ScaleCase{62, "good", "Ровно"}, ScaleCase{63, "good", "Светло"},
                      ScaleCase{85, "good", "Светло"}, ScaleCase{86, "great", "Светло"},
                      ScaleCase{88, "great", "На подъёме"}, ScaleCase{100, "great", "На подъёме"}));

// Path entries are positions relative to the press, not steps from the previous entry. The last
// one is where the finger lifts, so a case needs at least two entries for a move to happen before
// the end.
struct SwipeCase {
    const char* name;
    std::vector<std::pair<double, double>> path;  // from (0, 0)
    int direction;
    bool horizontal;  // after the first move
};

class StepSwipeTest : public ::testing::TestWithParam<SwipeCase> {};

TEST_P(StepSwipeTest, AxisAndDirection) {
    const SwipeCase& c = GetParam();
    StepSwipe swipe;
    swipe.start(100, 100);
    bool horizontal = false;
    // The last entry is left for end(). Writing the bound as i + 1 < size, not i < size - 1,
    // avoids unsigned wraparound on an empty path.
    for (std::size_t i = 0; i + 1 < c.path.size(); ++i) {
        const bool h = swipe.move(100 + c.path[i].first, 100 + c.path[i].second);
        if (i == 0) horizontal = h;
    }
    EXPECT_EQ(horizontal, c.horizontal) << c.name;
    EXPECT_EQ(swipe.end(100 + c.path.back().first, 100 + c.path.back().second), c.direction)
        << c.name;
}

// The first decided axis holds: {-24, 20} is 1.2 times the vertical, so the later {-80, 20} gives
// 0 although it is long and flat. The end is tested too: {-60, 55} is past 54 px but too steep.
// When the first move decides nothing, as with 12 px, the end position can still make it a step.
INSTANTIATE_TEST_SUITE_P(
    Swipe, StepSwipeTest,
    ::testing::Values(
        SwipeCase{"60 px left goes on", {{-20, 2}, {-60, 4}}, 1, true},
        SwipeCase{"60 px right goes back", {{20, 2}, {60, 4}}, -1, true},
        SwipeCase{"50 px is too short", {{-20, 2}, {-50, 4}}, 0, true},
        SwipeCase{"mostly vertical scrolls", {{-10, 30}, {-70, 80}}, 0, false},
        SwipeCase{"horizontal start, too steep an end", {{-20, 0}, {-60, 55}}, 0, true},
        SwipeCase{"54 px is enough", {{-20, 0}, {-54, 0}}, 1, true},
        SwipeCase{"53 px is not", {{-20, 0}, {-53, 0}}, 0, true},
        SwipeCase{"12 px decides no axis yet", {{-12, 0}, {-60, 0}}, 1, false},
        SwipeCase{"1.2 times the vertical is not horizontal", {{-24, 20}, {-80, 20}}, 0, false}));

class MoodDialogTest : public ::testing::Test {
protected:
    // The two activities differ in kind: "Спорт" is planned and "Вязание" current. The dialog's
    // steps offer different lists, so the tests can tell which of them reached which step.
    void SetUp() override {
        h.server.activities = QJsonArray{
            QJsonObject{
                {"label", "Спорт"}, {"kind", "planned"}, {"source", "custom"}, {"usageCount", 7}},
            QJsonObject{{"label", "Вязание"},
                        {"kind", "current"},
                        {"source", "custom"},
                        {"usageCount", 2}}};
        h.signIn();
        controller = std::make_unique<NotesWorkspaceController>();
        controller->setServices(h.services.get());
        settle();
    }
    NotesWorkspace& ws() { return *controller->workspace(); }
    // Turns the rows into strings, with a tick after a selected label. QStringList::contains
    // compares whole strings, so finding "Звонки" without the tick proves that the chip is offered
    // and not selected.
    QStringList options(const MoodDialogController& dialog) {
        QStringList out;
        for (const auto& row : dialog.options()->rows())
            out << row.label + (row.selected ? "✓" : "");
        return out;
    }

    Harness h;
    // Declared after the harness and so destroyed before it: the controller goes while the
    // services it was given still exist. Keep this order.
    std::unique_ptr<NotesWorkspaceController> controller;
};

TEST_F(MoodDialogTest, NewMoodStartsInTheMiddleAndSavesAsIs) {
    MoodDialogController dialog;
    dialog.setWorkspace(&ws());
    EXPECT_EQ(dialog.value(), 50);
    EXPECT_EQ(dialog.label(), "ok");
    EXPECT_EQ(dialog.point().value("title"), "Ровно");
    QSignalSpy close(&dialog, &MoodDialogController::closeRequested);
    // The close request and the workspace's mood are checked with no settle() between, so save()
    // must do both before it returns. An empty note is left out of the mood, not stored as an
    // empty string.
    dialog.save();
    EXPECT_EQ(close.size(), 1);
    const auto mood = ws().activeMood();
    ASSERT_TRUE(mood);
    EXPECT_EQ(mood->value("value"), 50);
    EXPECT_EQ(mood->value("label"), "ok");
    EXPECT_TRUE(mood->value("currentActivities").toArray().isEmpty());
    EXPECT_FALSE(mood->contains("currentNote"));
    EXPECT_EQ(h.server.count("GET", "/mood-activities"), 0);  // never left the first step
}

TEST_F(MoodDialogTest, ValueSetsTheStoredLabelApartFromTheShownPoint) {
    MoodDialogController dialog;
    dialog.setWorkspace(&ws());
    dialog.setValue(38);
    EXPECT_EQ(dialog.label(), "bad");
    EXPECT_EQ(dialog.point().value("title"), "Ровно");
    dialog.setValue(88);
    EXPECT_EQ(dialog.label(), "great");
    EXPECT_EQ(dialog.point().value("title"), "На подъёме");
    // Out of range input is clamped, not refused: 250 becomes 100.
    dialog.setValue(250);
    EXPECT_EQ(dialog.value(), 100);
}

TEST_F(MoodDialogTest, ActivitiesAreReadOnLeavingTheFirstStepAndOfferedWithCounts) {
    MoodDialogController dialog;
    // In Warning mode the tester logs a broken model rule and lets the test run on, unlike Fatal,
    // which aborts the program.
    QAbstractItemModelTester tester(dialog.options(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    dialog.setWorkspace(&ws());
    settle();
    EXPECT_EQ(h.server.count("GET", "/mood-activities"), 0);
    EXPECT_EQ(dialog.options()->rowCount(), 0);
    dialog.next();
    settle();
    EXPECT_EQ(h.server.count("GET", "/mood-activities"), 1);
    EXPECT_EQ(dialog.question(), "Чем занимаешься сейчас?");
    EXPECT_EQ(options(dialog).first(), "Вязание");  // the user's own, used twice
    // These are the 12 presets, the number left when the read fails, plus "Вязание" from the
    // service.
    EXPECT_EQ(options(dialog).size(), 13);
    dialog.next();
    EXPECT_TRUE(dialog.lastStep());
    // "Спорт" used 7 times is offered once, as the preset, first.
    EXPECT_EQ(options(dialog).first(), "Спорт");
    EXPECT_EQ(options(dialog).count("Спорт"), 1);
    EXPECT_EQ(options(dialog).size(), 12);

    // A chip pressed twice is not selected.
    dialog.toggle("Звонки", "preset");
    EXPECT_TRUE(options(dialog).contains("Звонки✓"));
    dialog.toggle("Звонки", "preset");
    EXPECT_TRUE(options(dialog).contains("Звонки"));
    dialog.previous();
    dialog.previous();
    EXPECT_EQ(dialog.step(), MoodDialogController::Step::State);
    // Two steps forward and two back still make one request, so the list read on the first next()
    // serves the later steps.
    EXPECT_EQ(h.server.count("GET", "/mood-activities"), 1);
}

TEST_F(MoodDialogTest, CustomActivityIsCreatedSelectedAndSavedWithTheMood) {
    MoodDialogController dialog;
    QAbstractItemModelTester tester(dialog.customChips(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    dialog.setWorkspace(&ws());
    dialog.setValue(38);
    dialog.next();
    settle();
    // The spaces around the text are dropped before it is sent and shown, as the ticked "Плавание"
    // below proves. The note is trimmed in the same way when the mood is saved.
    dialog.setAddText("  Плавание ");
    EXPECT_TRUE(dialog.canAdd());
    dialog.addCustom();
    settle();
    EXPECT_EQ(h.server.count("POST", "/mood-activities"), 1);
    EXPECT_TRUE(dialog.addText().isEmpty());
    EXPECT_TRUE(options(dialog).contains("Плавание✓"));  // joined the cached list
    dialog.setNote("  бассейн утром ");

    // A refused one keeps the text and says so.
    h.server.failures["POST /mood-activities"] = {500};
    dialog.setAddText("Сон");
    dialog.addCustom();
    settle();
    EXPECT_EQ(dialog.addError(), QString::fromUtf8(MoodDialogController::kAddFailedText));
    EXPECT_EQ(dialog.addText(), "Сон");

    dialog.save();
    // The mood first lives in the workspace's note. Moving the fake clock on lets the note's
    // delayed save reach the service, where the mood is found inside the JSON text of the content.
    h.advance(600);
    const QString id = ws().activeNoteId();
    ASSERT_EQ(h.server.notes.count(id), 1u);  // a draft with a mood is content
    const QJsonObject mood = QJsonDocument::fromJson(h.server.notes.at(id).content.toUtf8())
                                 .object()
                                 .value("mood")
                                 .toObject();
    EXPECT_EQ(mood.value("value"), 38);
    EXPECT_EQ(mood.value("label"), "bad");
    // The refused "Сон" is missing here: an activity is selected only after the service has
    // accepted it.
    EXPECT_EQ(mood.value("currentActivities").toArray(),
              (QJsonArray{QJsonObject{{"label", "Плавание"}, {"source", "custom"}}}));
    EXPECT_EQ(mood.value("currentNote"), "бассейн утром");
    // An exact time can be expected because the harness runs on a fake clock. This one is
    // 1,700,000,000 seconds after the Unix epoch.
    EXPECT_EQ(mood.value("recordedAt"), "2023-11-14T22:13:20.000Z");
}

TEST_F(MoodDialogTest, FailedActivitiesReadLeavesPresetsAndCustomChipsBelow) {
    // Several failures are queued so that a repeated read within the ten seconds below is refused
    // as well.
    h.server.failures["GET /mood-activities"] = {500, 500, 500, 500};
    MoodDialogController dialog;
    dialog.setWorkspace(&ws());
    dialog.next();
    h.advance(10'000);  // past the cache's retry
    EXPECT_EQ(options(dialog).size(), 12);
    // A label that is not among the offered options becomes a chip in the custom row. The second
    // toggle differs in case and still finds it, so labels are compared without regard to case.
    dialog.toggle("Своё дело", "custom");
    ASSERT_EQ(dialog.customChips()->rowCount(), 1);
    dialog.toggle("своё дело", "custom");  // removed from its own chip row
    EXPECT_EQ(dialog.customChips()->rowCount(), 0);
}

TEST_F(MoodDialogTest, OpeningAnotherNoteClosesWithoutSaving) {
    MoodDialogController dialog;
    dialog.setWorkspace(&ws());
    QSignalSpy close(&dialog, &MoodDialogController::closeRequested);
    dialog.setValue(90);
    controller->handleCreateNote();
    EXPECT_EQ(close.size(), 1);
    // activeMood() reads the note that is open now, so this proves that the 90 set for the earlier
    // note did not land on the new one.
    EXPECT_FALSE(ws().activeMood());
}

TEST_F(MoodDialogTest, StartsFromTheNotesMood) {
    // The mood has to be in place before setWorkspace(), since the dialog takes its starting value
    // from the workspace there. The activity has no source, yet it is still matched to the option
    // of the same label.
    ws().setMood(QJsonObject{{"value", 70},
                             {"label", "good"},
                             {"currentActivities", QJsonArray{QJsonObject{{"label", "Работа"}}}}});
    MoodDialogController dialog;
    dialog.setWorkspace(&ws());
    EXPECT_EQ(dialog.value(), 70);
    EXPECT_EQ(dialog.label(), "good");
    dialog.next();
    settle();
    EXPECT_TRUE(options(dialog).contains("Работа✓"));
}

}  // namespace
}  // namespace kiv::views
