// The notes workspace over the composition root, an in-memory notes service and a fake clock:
// autosave timing, the shortcut, queued saves, the address, deleting, and the cases where the
// literal flow would lose text.

#include "harness.h"
#include "model/document/queries.h"
#include "service/clients/notes.h"
#include "views/services/notes_workspace_controller.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>

namespace kiv::views {
namespace {

using testing::docWith;
using testing::Harness;
using testing::settle;

// The block texts of the document joined with '|', so the paragraphs "раз" and "два" read as
// "раз|два" and an empty block still leaves its separator. The title is not part of the result;
// tests that care about it read the server's record or the workspace instead.
QString textOf(const kiv::Document& doc) {
    QStringList parts;
    for (const kiv::Block* b : kiv::flattenBlocks(doc))
        parts << QString::fromStdU16String(kiv::blockText(*b));
    return parts.join('|');
}

// Every test starts signed in but without a view, so it can prepare the server first and then call
// openView(). Time moves only when a test calls h.advance(); settle() lets outstanding work finish
// without counting on any delay.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override { h.signIn(); }

    /// Opens the notes view: the controller and its workspace.
    NotesWorkspace& openView() {
        // Also used to open the view a second time. The returned reference belongs to this
        // controller and dangles after closeView() or another openView(), which is why tests that
        // reopen go through ws() or a new reference.
        controller = std::make_unique<NotesWorkspaceController>();
        controller->setServices(h.services.get());
        settle();
        return *controller->workspace();
    }
    // Destroying the controller is what leaving the view means here, and it sends a pending save.
    // settle() then lets that request reach the server before the test looks at it.
    void closeView() {
        controller.reset();
        settle();
    }
    NotesWorkspace& ws() { return *controller->workspace(); }
    // Replaces the whole document of the active note instead of appending to it, so each call has
    // to repeat the paragraphs that should stay.
    void type(const QStringList& paragraphs) {
        ws().updateDocument(docWith(ws().activeNoteId(), paragraphs));
    }
    // What the service holds for a note, read back through the same record parser the client uses,
    // so the tests compare text and not the stored format. at() throws for an unknown id, so a
    // note that was never saved fails the test instead of reading as empty.
    QString serverText(const QString& id) {
        const auto& n = h.server.notes.at(id);
        return textOf(
            service::noteFromRecord(
                QJsonObject{{"id", id}, {"title", n.title}, {"content", n.content}}, h.clock)
                .document);
    }
    // Counts the save requests that reached the server, including those it is still holding
    // without an answer.
    int puts() const { return h.server.count("PUT", "/notes/"); }

    // Declared before the controller so that it is destroyed after it: the controller works on the
    // harness's services until its own destruction.
    Harness h;
    std::unique_ptr<NotesWorkspaceController> controller;
};

TEST_F(WorkspaceTest, FreshStartShowsAnEmptyDraftThatIsSavedOnlyOnceItHasText) {
    h.storeNote("note-aaaa0001", "Один", "2026-01-01T00:00:01.000Z");
    h.storeNote("note-aaaa0002", "Два", "2026-01-02T00:00:01.000Z");
    h.storeNote("note-aaaa0003", "Три", "2026-01-03T00:00:01.000Z");
    NotesWorkspace& w = openView();
    ASSERT_EQ(w.pageState(), NotesWorkspace::PageState::ShowNote);
    EXPECT_TRUE(w.activeIsDraft());
    EXPECT_EQ(w.notes()->rowCount(), 3);
    // Far longer than the autosave delay, so a save of the untouched draft would have shown up by
    // now.
    h.advance(5000);
    EXPECT_EQ(puts(), 0);

    // 600 ms after the last keystroke, not before; the editor is not rebuilt by the save.
    const QString key = w.editorInstanceKey();
    // Taken before the first save, because that save is expected to add exactly one entry.
    const int entries = h.services->navigation()->historyLength();
    w.updateTitle("Новая");
    h.advance(300);
    w.updateTitle("Новая мысль");
    // The second title restarts the delay. This point is 899 ms after the first change but only
    // 599 ms after the last; a timer that ran from the first change would already have fired at
    // 600.
    h.advance(599);
    EXPECT_EQ(puts(), 0);
    h.advance(1);
    ASSERT_EQ(puts(), 1);
    EXPECT_EQ(h.server.notes.at(w.activeNoteId()).title, "Новая мысль");
    EXPECT_FALSE(w.activeIsDraft());
    EXPECT_FALSE(w.isDirty());
    EXPECT_EQ(w.saveStatus(), NotesWorkspace::SaveStatus::Saved);
    EXPECT_EQ(w.editorInstanceKey(), key);
    // The saved draft enters the address as a new history entry.
    EXPECT_EQ(h.services->navigation()->noteId(), w.activeNoteId());
    EXPECT_EQ(h.services->navigation()->historyLength(), entries + 1);
}

TEST_F(WorkspaceTest, SaveShortcutSendsAtOnce) {
    NotesWorkspace& w = openView();
    type({"Срочно"});
    EXPECT_EQ(w.saveStatus(), NotesWorkspace::SaveStatus::Dirty);
    EXPECT_TRUE(controller->handleSaveShortcut());
    // The clock does not move here, so the request can only come from the shortcut and not from
    // the autosave timer.
    settle();
    EXPECT_EQ(puts(), 1);
    EXPECT_EQ(serverText(w.activeNoteId()), "Срочно");
    h.advance(600);
    EXPECT_EQ(puts(), 1);  // nothing left to save
}

// A draft whose text is not in its title or first block still has content.
class DraftContentTest : public WorkspaceTest, public ::testing::WithParamInterface<int> {};

TEST_P(DraftContentTest, DraftWithContentAnywhereIsSaved) {
    NotesWorkspace& w = openView();
    // Each case puts the text in one place only, so a check that looked at just the title or just
    // the first block would miss some of them.
    switch (GetParam()) {
        case 0:
            type({"", "", "третий абзац"});
            break;
        case 1:
            type({"", "второй"});
            break;
        case 2:
            // Spaces around real text do not matter, whereas the title of spaces alone in
            // EmptyDraftIsNeverSaved does not count as content.
            w.updateTitle("  Заголовок ");
            break;
        case 3:
            type({"первый"});
            break;
    }
    h.advance(600);
    EXPECT_EQ(puts(), 1);
}
INSTANTIATE_TEST_SUITE_P(Places, DraftContentTest, ::testing::Values(0, 1, 2, 3));

TEST_F(WorkspaceTest, EmptyDraftIsNeverSaved) {
    NotesWorkspace& w = openView();
    type({"", ""});
    w.updateTitle("   ");
    // Covers both routes to a save: the timer, given more than three full delays, and closing the
    // view, which otherwise sends whatever is pending.
    h.advance(2000);
    closeView();
    EXPECT_EQ(puts(), 0);
}

TEST_F(WorkspaceTest, SaveAskedForWhileOneRunsIsQueuedAndSentWithTheReturnedVersion) {
    NotesWorkspace& w = openView();
    h.server.holdSaves = true;
    type({"раз"});
    h.advance(600);
    ASSERT_EQ(h.server.heldSaves(), 1);
    EXPECT_TRUE(w.saving());
    // From here two more saves are asked for while the first is unanswered: one by the timer, one
    // by the shortcut. They must merge into a single follow-up that carries the newest text, "раз
    // два три".
    type({"раз два"});
    h.advance(600);
    type({"раз два три"});
    ASSERT_TRUE(controller->handleSaveShortcut());
    settle();
    EXPECT_EQ(puts(), 1);  // one save at a time; the newest text waits as the one follow-up
    // Holding ends before the release, so the follow-up that the first answer triggers is answered
    // straight away instead of being held as well.
    h.server.holdSaves = false;
    h.server.releaseSave();
    settle();
    ASSERT_EQ(puts(), 2);
    // The last request seen is the follow-up. It has to carry version 1, which the first save
    // produced; the server then moves to version 2. Sending the version known when the text was
    // typed would look like a conflict.
    EXPECT_EQ(h.server.seen.back().body.value("version").toDouble(), 1.0);
    EXPECT_EQ(serverText(w.activeNoteId()), "раз два три");
    EXPECT_EQ(h.server.notes.at(w.activeNoteId()).version, 2.0);
    EXPECT_FALSE(w.isDirty());
    EXPECT_FALSE(w.saving());
}

// Every way of leaving the note sends its pending save at once.
class TeardownTest : public WorkspaceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TeardownTest, PendingSaveGoesOutAtOnce) {
    NotesWorkspace& w = openView();
    type({"первое слово"});
    h.advance(600);
    // Remembered now because opening another note changes the active id before the final check.
    const QString id = w.activeNoteId();
    type({"первое слово", "последнее слово"});
    h.advance(100);  // younger than the autosave delay
    // Held as a std::string so that the comparisons below compare the characters and not the
    // pointers.
    const std::string how = GetParam();
    if (how == "leave view") {
        h.services->navigation()->setView("stats");
        // Navigation only changes the address; the fixture owns the controller, so the test has to
        // destroy it itself.
        closeView();
    } else if (how == "close window") {
        h.server.holdSaves = true;
        // The first request is refused because a save is outstanding. readyToClose reports when
        // the window may go, and a repeated request is then accepted.
        EXPECT_FALSE(h.services->requestClose());
        EXPECT_TRUE(h.services->closing());
        bool ready = false;
        // Connected before settle() so that a signal sent too early would be caught by the check
        // below.
        QObject::connect(h.services.get(), &AppServices::readyToClose, [&] { ready = true; });
        settle();
        EXPECT_FALSE(ready);  // waits for the answer
        EXPECT_EQ(h.server.heldSaves(), 1);
        h.server.releaseSave();
        settle();
        EXPECT_TRUE(ready);
        EXPECT_TRUE(h.services->requestClose());
    } else if (how == "sign out") {
        h.services->signOut();
        settle();
        EXPECT_EQ(h.services->state(), AppServices::State::SignIn);
    } else if (how == "open another") {
        h.storeNote("note-other001", "Другая", "2026-01-05T00:00:00.000Z");
        controller->handleSelectNote("note-other001");
        settle();
        EXPECT_EQ(w.activeNoteId(), "note-other001");
    }
    // Only 100 ms have passed since the last change, so the autosave timer cannot have sent the
    // second paragraph; the way of leaving did.
    EXPECT_EQ(serverText(id), "первое слово|последнее слово");
}
INSTANTIATE_TEST_SUITE_P(Ways, TeardownTest,
                         ::testing::Values("leave view", "close window", "sign out",
                                           "open another"));

TEST_F(WorkspaceTest, SignInScreenAfterSignOutListsTheProvidersAgain) {
    auto* providers = h.services->providers();
    settle();
    // The starting point: one provider is listed while signed in, and the same one has to be
    // listed again after the cache was emptied.
    ASSERT_EQ(providers->providers().size(), 1);
    h.services->signOut();
    settle();
    ASSERT_EQ(h.services->state(), AppServices::State::SignIn);
    // Signing out empties the cache; the sign-in screen must not be left with no way back in.
    EXPECT_EQ(providers->providers().size(), 1);
    EXPECT_EQ(providers->error(), "");
}

TEST_F(WorkspaceTest, ClosingGivesUpAfterAFewSecondsAndTheJournalKeepsTheText) {
    NotesWorkspace& w = openView();
    h.server.holdSaves = true;
    type({"не дойдёт"});
    const QString id = w.activeNoteId();
    bool ready = false;
    QObject::connect(h.services.get(), &AppServices::readyToClose, [&] { ready = true; });
    EXPECT_FALSE(h.services->requestClose());
    // Stops one millisecond short of the limit and then adds it, which pins the wait exactly. The
    // server never answers, so only the timeout can let the window close.
    h.advance(AppServices::kFlushWaitMs - 1);
    EXPECT_FALSE(ready);
    h.advance(1);
    EXPECT_TRUE(ready);
    const auto entry = h.services->journal().read("u1", id);
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->content.contains("не дойдёт"));
}

TEST_F(WorkspaceTest, NetworkFailureKeepsTheOpenNoteAndTheNextChangeSavesIt) {
    NotesWorkspace& w = openView();
    type({"до сбоя"});
    h.advance(600);
    const QString id = w.activeNoteId();
    h.server.networkDown = true;
    type({"до сбоя", "во время сбоя"});
    h.advance(600);
    EXPECT_EQ(w.saveStatus(), NotesWorkspace::SaveStatus::Error);
    // The session is asked again (window activation) and fails: nothing is reset.
    w.refreshSession();
    h.advance(2000);
    EXPECT_EQ(w.activeNoteId(), id);
    EXPECT_EQ(w.pageState(), NotesWorkspace::PageState::ShowNote);
    EXPECT_TRUE(w.isDirty());
    h.server.networkDown = false;
    // The document is sent whole, so this save also carries the paragraph whose own save failed;
    // no separate resend is needed.
    type({"до сбоя", "во время сбоя", "после"});
    h.advance(600);
    EXPECT_EQ(serverText(id), "до сбоя|во время сбоя|после");
}

TEST_F(WorkspaceTest, UnauthorizedSaveKeepsTheNoteAndSavesItAfterSigningInAgain) {
    NotesWorkspace& w = openView();
    type({"моё"});
    h.advance(600);
    const QString id = w.activeNoteId();
    // The service refuses the token, also after the renewal step.
    h.server.failures["PUT /notes/"] = std::deque<int>(20, 401);
    type({"моё", "важное"});
    h.advance(600);
    EXPECT_EQ(w.activeNoteId(), id);
    EXPECT_EQ(w.saveStatus(), NotesWorkspace::SaveStatus::Error);
    closeView();
    EXPECT_EQ(serverText(id), "моё");
    h.server.failures.clear();
    // No controller exists at this point. The refused save must therefore have been kept by the
    // services, which outlive the view, and go out once the same account is back.
    h.signIn("u1");
    settle();
    EXPECT_EQ(serverText(id), "моё|важное");
}

TEST_F(WorkspaceTest, HeldSaveNeverGoesToAnotherAccount) {
    NotesWorkspace& w = openView();
    type({"чужое"});
    const QString id = w.activeNoteId();
    h.server.failures["PUT /notes/"] = std::deque<int>(20, 401);
    h.advance(600);
    closeView();
    h.server.failures.clear();
    // Counted after closing the view, since the refused attempts reached the server too and must
    // not be mistaken for a save sent under the second account.
    const int before = puts();
    h.signIn("u2");
    settle();
    EXPECT_EQ(puts(), before);
    EXPECT_EQ(h.server.notes.count(id), 0u);
}

TEST_F(WorkspaceTest, ConflictStopsAutosaveKeepsTheTextAndKeepMineSavesOverTheServersVersion) {
    NotesWorkspace& w = openView();
    type({"исходный"});
    h.advance(600);
    const QString id = w.activeNoteId();
    // The client still works from version 1, the result of its first save, so its next save no
    // longer matches the server's 7 and is refused as a conflict.
    h.server.notes[id].version = 7;  // saved elsewhere meanwhile
    h.server.notes[id].content = "чужая правка";
    type({"мой текст"});
    h.advance(600);
    EXPECT_TRUE(w.conflict());
    EXPECT_EQ(w.saveStatus(), NotesWorkspace::SaveStatus::Error);
    const int afterConflict = puts();
    type({"мой текст", "дальше"});
    h.advance(5000);
    EXPECT_EQ(puts(), afterConflict);  // autosave stopped for this note
    // Stopping autosave does not stop editing: what is typed during the conflict stays in the
    // workspace and is what keepMine() sends.
    EXPECT_EQ(textOf(w.activeNote()->document), "мой текст|дальше");
    w.keepMine();
    settle();
    EXPECT_FALSE(w.conflict());
    EXPECT_EQ(serverText(id), "мой текст|дальше");
    // One above the server's 7, so the save was based on the server's current version and not on
    // the client's old one.
    EXPECT_EQ(h.server.notes.at(id).version, 8.0);
}

TEST_F(WorkspaceTest, ConflictCanLoadTheServersVersion) {
    NotesWorkspace& w = openView();
    type({"исходный"});
    h.advance(600);
    const QString id = w.activeNoteId();
    h.server.notes[id].version = 3;
    h.server.notes[id].content = "с другого устройства";
    type({"мой"});
    h.advance(600);
    ASSERT_TRUE(w.conflict());
    // Loading other text must change the key so that the editor is rebuilt. An ordinary save
    // leaves it alone, as the first test checks.
    const QString key = w.editorInstanceKey();
    // There is no settle() afterwards, so the server's text has to be in place by the time the
    // call returns.
    w.loadServerVersion();
    EXPECT_FALSE(w.conflict());
    EXPECT_EQ(textOf(w.activeNote()->document), "с другого устройства");
    EXPECT_NE(w.editorInstanceKey(), key);
    EXPECT_FALSE(w.isDirty());
}

TEST_F(WorkspaceTest, SaveAnswerBelongsToTheNoteItWasSentFor) {
    // Stored with version 4 so that a wrongly applied answer is visible: the draft's first save
    // returns version 1.
    h.storeNote("note-bbbb0001", "Вторая", "2026-01-01T00:00:01.000Z", 4);
    NotesWorkspace& w = openView();
    type({"первая"});
    h.server.holdSaves = true;
    h.advance(600);
    const QString first = w.activeNoteId();
    controller->handleSelectNote("note-bbbb0001");
    settle();
    ASSERT_EQ(w.activeNoteId(), "note-bbbb0001");
    // The answer for the first note arrives while the second is open. It must update the first
    // note only, without switching back or touching the open note's version or dirty state.
    h.server.releaseSave();
    settle();
    EXPECT_EQ(w.activeNoteId(), "note-bbbb0001");
    EXPECT_FALSE(w.isDirty());
    EXPECT_FALSE(w.activeIsDraft());
    EXPECT_EQ(w.activeNote()->version, 4.0);
    EXPECT_EQ(serverText(first), "первая");
    // The saved draft is listed.
    const auto rows = w.summaries();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [&](const QJsonObject& r) { return r.value("id") == first; }));
}

TEST_F(WorkspaceTest, DeleteWaitsForTheRunningSaveOfThatNote) {
    h.storeNote("note-cccc0001", "Старая", "2026-01-01T00:00:01.000Z");
    NotesWorkspace& w = openView();
    type({"удалю"});
    h.advance(600);
    const QString id = w.activeNoteId();
    h.server.holdSaves = true;
    type({"удалю", "сейчас"});
    h.advance(600);
    ASSERT_EQ(h.server.heldSaves(), 1);
    // Asked for while the save is still held. If the DELETE overtook the PUT, the late PUT could
    // store the note again, so the delete has to wait for the answer.
    controller->handleDeleteNoteFromList(id);
    settle();
    EXPECT_EQ(h.server.count("DELETE", "/notes/"), 0);
    h.server.releaseSave();
    settle();
    EXPECT_EQ(h.server.count("DELETE", "/notes/"), 1);
    EXPECT_EQ(h.server.notes.count(id), 0u);
    EXPECT_EQ(w.activeNoteId(), "note-cccc0001");  // the newest remaining note
}

TEST_F(WorkspaceTest, DeletingTheOnlyNoteCreatesADraft) {
    NotesWorkspace& w = openView();
    type({"одна"});
    h.advance(600);
    const QString id = w.activeNoteId();
    controller->handleDeleteNoteFromList(id);
    settle();
    EXPECT_TRUE(w.activeIsDraft());
    // A new id, so the draft cannot be confused with the note just deleted.
    EXPECT_NE(w.activeNoteId(), id);
}

TEST_F(WorkspaceTest, DeleteConfirmationTexts) {
    h.storeNote("note-dddd0001", "Другая", "2026-01-01T00:00:01.000Z");
    NotesWorkspace& w = openView();
    EXPECT_EQ(controller->deleteConfirmationText(w.activeNoteId()), "Удалить черновик заметки?");
    // Asked about a note that is listed but not open, which gets the plain question because it has
    // no local edits.
    EXPECT_EQ(controller->deleteConfirmationText("note-dddd0001"), "Удалить заметку безвозвратно?");
    controller->handleSelectNote("note-dddd0001");
    settle();
    ASSERT_EQ(w.activeNoteId(), "note-dddd0001");
    EXPECT_EQ(controller->deleteConfirmationText("note-dddd0001"), "Удалить заметку безвозвратно?");
    // The note counts as changed at once, without waiting for any timer, and that alone selects
    // the longer warning.
    type({"правка"});
    EXPECT_EQ(controller->deleteConfirmationText("note-dddd0001"),
              "Несохранённые изменения будут потеряны. Удалить заметку безвозвратно?");
}

TEST_F(WorkspaceTest, JournalHoldsTheUnsavedTextWithinASecondOwnerOnly) {
    NotesWorkspace& w = openView();
    h.server.holdSaves = true;
    type({"в журнал"});
    const QString id = w.activeNoteId();
    // The check one millisecond before the delay and the one right after it pin the moment at
    // which the entry is written.
    h.advance(NotesWorkspace::kJournalDelayMs - 1);
    EXPECT_FALSE(h.services->journal().read("u1", id).has_value());
    h.advance(1);
    const auto entry = h.services->journal().read("u1", id);
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->content.contains("в журнал"));
    const QString folder = h.services->journal().folder();
    // In Qt's permission flags the two low hex digits are the group and other bits, so the mask
    // leaves zero only when neither has any access.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    const QDir userDir(folder);
    for (const QFileInfo& sub : userDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        EXPECT_EQ(sub.permissions() & 0x0077, QFileDevice::Permissions());
        for (const QFileInfo& file : QDir(sub.filePath()).entryInfoList(QDir::Files)) {
            // Qt reports the rights of the owner and those of the current user separately. Both
            // are expected to be read and write, with nothing else set.
            EXPECT_EQ(file.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser);
        }
    }
    // Once the service has the text the entry goes.
    h.server.holdSaves = false;
    h.advance(NotesWorkspace::kAutosaveDelayMs);
    EXPECT_FALSE(h.services->journal().read("u1", id).has_value());
}

TEST_F(WorkspaceTest, JournalEntryNewerThanTheServerIsOfferedAtNextStart) {
    NotesWorkspace& w = openView();
    type({"сохранено"});
    h.advance(600);
    const QString id = w.activeNoteId();
    // The change never reaches the service (the network is gone until the process ends); only
    // the journal holds it.
    h.server.networkDown = true;
    type({"сохранено", "после сбоя"});
    h.advance(NotesWorkspace::kJournalDelayMs);
    closeView();
    // Stands for the end of the process. The controller goes first because it uses the services;
    // the fake server and the journal's stored entry outlive them, and build() then makes new
    // services over both.
    h.services.reset();
    h.server.networkDown = false;

    h.build();
    h.signIn();
    NotesWorkspace& again = openView();
    ASSERT_TRUE(again.recoveryOffered());
    EXPECT_TRUE(again.recoveryText().contains("изменена"));
    // The journal's text is only offered until this call. Restoring it makes the note active with
    // unsaved text, which the normal autosave sends 600 ms later.
    again.restoreRecovery();
    settle();
    EXPECT_EQ(again.activeNoteId(), id);
    EXPECT_EQ(textOf(again.activeNote()->document), "сохранено|после сбоя");
    h.advance(600);
    EXPECT_EQ(serverText(id), "сохранено|после сбоя");
}

TEST_F(WorkspaceTest, JournalEntryOlderThanTheServerIsDropped) {
    NotesWorkspace& w = openView();
    type({"старое"});
    h.advance(600);
    const QString id = w.activeNoteId();
    JournalEntry stale{"u1", id, "", "старое", 0.0, 1000};
    // Written by hand for a note the server already has in full, so opening the view again must
    // discard the entry and not offer it.
    h.services->journal().write(stale);
    closeView();
    openView();
    // Goes through ws() because w refers to the workspace that closeView() destroyed.
    EXPECT_FALSE(ws().recoveryOffered());
    EXPECT_FALSE(h.services->journal().read("u1", id).has_value());
}

// One row of the session table: how the session request is answered and which page must follow.
struct SessionCase {
    const char* name;
    int status;  // 0: answer, else the failing status
    bool storage;
    NotesWorkspace::PageState page;
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the struct's raw bytes.
void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionStateTest : public WorkspaceTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionStateTest, PageStateFollowsTheStorageSession) {
    const SessionCase c = GetParam();
    h.server.storageConnected = c.storage;
    // Two failures use up the first request and its one retry, so the error becomes visible. The
    // next request, made by handleRetryServerError(), is answered normally and leads to the note.
    if (c.status) h.server.failures["GET /auth/session"] = {c.status, c.status};
    NotesWorkspace& w = openView();
    h.advance(1000);  // the cache's one retry
    EXPECT_EQ(w.pageState(), c.page);
    // Only the 503 row gets here. The 403 row fails too, but a refusal leads to the storage page
    // even though its storage flag is set.
    if (c.page == NotesWorkspace::PageState::ShowServerError) {
        EXPECT_EQ(w.serverError().value("statusCode").toInt(), c.status);
        EXPECT_EQ(w.serverError().value("source").toString(), "session");
        controller->handleRetryServerError();
        h.advance(10);
        EXPECT_EQ(w.pageState(), NotesWorkspace::PageState::ShowNote);
    }
}
INSTANTIATE_TEST_SUITE_P(
    States, SessionStateTest,
    ::testing::Values(SessionCase{"connected", 0, true, NotesWorkspace::PageState::ShowNote},
                      SessionCase{"disconnected", 0, false, NotesWorkspace::PageState::ShowStorage},
                      SessionCase{"server error", 503, true,
                                  NotesWorkspace::PageState::ShowServerError},
                      SessionCase{"refused", 403, true, NotesWorkspace::PageState::ShowStorage}),
    [](const auto& info) {
        std::string n = info.param.name;
        // GoogleTest allows only letters, digits and underscores in these names, so "server error"
        // becomes "server_error".
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST_F(WorkspaceTest, NoteListFailureWhileANoteIsOpenKeepsTheNote) {
    NotesWorkspace& w = openView();
    type({"открыта"});
    h.advance(600);
    // Fails the list request and its retry, and the 1000 ms below give the retry time to run. The
    // failure must show neither as an error page nor as a failed save.
    h.server.failures["GET /notes"] = {503, 503};
    w.refreshNotes();
    h.advance(1000);
    EXPECT_EQ(w.pageState(), NotesWorkspace::PageState::ShowNote);
    EXPECT_EQ(w.saveStatus(), NotesWorkspace::SaveStatus::Saved);
}

TEST_F(WorkspaceTest, AddressNamesTheNoteAndHistoryReopensIt) {
    h.storeNote("note-eeee0001", "Первая", "2026-01-01T00:00:01.000Z");
    h.storeNote("note-eeee0002", "Вторая", "2026-01-02T00:00:01.000Z");
    NotesWorkspace& w = openView();
    controller->handleSelectNote("note-eeee0001");
    settle();
    controller->handleSelectNote("note-eeee0002");
    settle();
    EXPECT_EQ(w.activeNoteId(), "note-eeee0002");
    // The two selections made two history entries, so one step back leads from note-eeee0002 to
    // note-eeee0001.
    h.services->navigation()->back();
    settle();
    EXPECT_EQ(w.activeNoteId(), "note-eeee0001");
    // A trip to the statistics keeps the note in the address; coming back opens it again.
    h.services->navigation()->setView("stats");
    closeView();
    EXPECT_EQ(h.services->navigation()->noteId(), "note-eeee0001");
    h.services->navigation()->setView("editor");
    openView();
    // This is a new workspace with no memory of the old one; it can only have learned the note
    // from the address.
    EXPECT_EQ(ws().activeNoteId(), "note-eeee0001");
}

// Starting on an address that names a note opens that note without a draft built and thrown
// away first; a note that cannot be opened leaves the user on a fresh draft.
TEST(WorkspaceStartTest, TheAddressesNoteIsTheFirstActiveNoteAndADraftFollowsAFailedOpen) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "missing");
        // Built here and not taken from the fixture because the starting address is a constructor
        // argument, and each round needs fresh services.
        Harness h(QStringLiteral("/?noteId=note-abab0001"));
        h.signIn();
        h.storeNote("note-abab0002", "Другая", "2026-01-02T00:00:01.000Z");
        if (stored) h.storeNote("note-abab0001", "Названная", "2026-01-01T00:00:01.000Z");
        // Holds the session answer so that the workspace cannot activate anything before the
        // listener below is connected; an earlier change would go unrecorded.
        h.server.holdRoutes = {QStringLiteral("GET /auth/session")};
        NotesWorkspaceController controller;
        controller.setServices(h.services.get());
        NotesWorkspace& w = *controller.workspace();
        QStringList actives;
        QObject::connect(&w, &NotesWorkspace::activeChanged, &w, [&] {
            actives << (w.activeIsDraft() ? QStringLiteral("draft") : w.activeNoteId());
        });
        h.server.holdRoutes.clear();
        // Despite its name this also lets the held session request go, and only then does the
        // workspace choose its first note.
        h.server.releaseSave();
        settle();
        // The whole list is compared, so a draft built first and then replaced would fail the
        // stored round with "draft" ahead of the id. In the missing round the draft is the only
        // activation.
        EXPECT_EQ(actives, stored ? QStringList{"note-abab0001"} : QStringList{"draft"});
        EXPECT_EQ(w.pageState(), NotesWorkspace::PageState::ShowNote);
    }
}

TEST_F(WorkspaceTest, SearchNotesListsTheDraftAndMatchesTitles) {
    h.storeNote("note-ffff0001", "Про книги", "2026-01-01T00:00:01.000Z");
    h.storeNote("note-ffff0002", "Про кино", "2026-01-02T00:00:01.000Z");
    NotesWorkspace& w = openView();
    // Two stored notes and the open draft, which is listed although it was never saved.
    EXPECT_EQ(w.searchNotes("").size(), 3);
    // The query is trimmed and compared without regard to case: "кни" is found in "Про книги" but
    // not in "Про кино".
    const QVariantList found = w.searchNotes("  КНИ ");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].toMap().value("id").toString(), "note-ffff0001");
}

}  // namespace
}  // namespace kiv::views
