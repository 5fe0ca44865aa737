// The editor controller and the work-area width without a window: what the controls read from
// the selection, command dispatch by name, the "[[" completion, document updates, export names,
// the highlight switch and the width handles' arithmetic on a hand-driven clock.

#include "editor/surface/editor_controller.h"
#include "editor/surface/work_area_width.h"
#include "model/document/queries.h"
#include "model/format/document_json.h"
#include "model/text/utf.h"
#include "tests/support/document_builders.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace kiv;
using kiv::test::textBlock;

namespace {

// "plain " + bold "strong" / a level-2 heading / a warning callout / a paragraph.
Document sample() {
    // The builder's content is replaced to get two segments: "plain " covers [0, 6) and the bold
    // "strong" covers [6, 12). Selection offsets in the tests count on this.
    Block first = textBlock("p", "paragraph", "");
    first.content = {TextSegment{u"plain ", {}}, TextSegment{u"strong", {Mark{"bold", {}}}}};
    return createDocument(
        std::vector<Block>{first, textBlock("h", "heading", "Title", {{u"level", 2}}),
                           textBlock("c", "callout", "Careful", {{u"variant", u"warning"}}),
                           textBlock("q", "paragraph", "last words")},
        "Note #1 / june");
}

}  // namespace

// Qt Test runs the private slots on one object, so each test builds its own controller through
// open() or by hand, and cleanup() drops it. The clock is shared and keeps its time between tests;
// tests only rely on how far they advance it. It is declared before m_ctl so that it is destroyed
// after the controller and the editor built on it.
class EditorControllerTest : public QObject {
    Q_OBJECT

    ManualScheduler m_time{1'700'000'000'000};
    std::unique_ptr<EditorController> m_ctl;

    // Needs a controller that already has an editor, from useEditor() or componentComplete().
    EditorAssembly& parts() { return *m_ctl->parts(); }
    // Replaces the controller as well as the editor, so signal spies have to be attached after
    // this call. Tests that watch the opening itself do these steps by hand.
    void open(Document doc = sample()) {
        m_ctl = std::make_unique<EditorController>();
        m_ctl->useEditor(std::make_shared<EditorAssembly>(std::move(doc), m_time, m_time));
    }
    // The last field marks a collapsed selection and must agree with the two ends. The selection
    // is set directly on the editor, so the completion sees a caret move that is not typing.
    void select(const std::string& a, double ao, const std::string& h, double ho) {
        parts().editor.updateSelection(Selection{{a, ao}, {h, ho}, a == h && ao == ho});
    }
    // Sends one input event per UTF-16 unit, as single key presses would. Each letter therefore
    // makes its own document update and, inside a completion, its own search. A character outside
    // the basic plane would be split over two events.
    void type(const QString& text) {
        for (QChar c : text)
            parts().content.beforeInput("insertText", std::u16string(1, c.unicode()));
    }
    // The kiv:: prefix is needed because inside the class the plain name finds this member first.
    QString blockText(std::size_t i) {
        return QString::fromStdU16String(kiv::blockText(m_ctl->document().blocks[i]));
    }

private Q_SLOTS:
    // Qt Test calls this after each test function and after each data row, so no selection or
    // history carries over.
    void cleanup() { m_ctl.reset(); }

    void stateFollowsTheSelection_data() {
        QTest::addColumn<QString>("anchorBlock");
        QTest::addColumn<double>("anchor");
        QTest::addColumn<QString>("headBlock");
        QTest::addColumn<double>("head");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<QString>("blockType");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("callout");
        QTest::addColumn<bool>("spans");
        QTest::newRow("caret in plain text")
            << "p" << 2.0 << "p" << 2.0 << QStringList{} << "paragraph" << 0 << "" << false;
        // [7, 10) lies wholly inside the bold segment, which starts at 6.
        QTest::newRow("range inside bold")
            << "p" << 7.0 << "p" << 10.0 << QStringList{"bold"} << "paragraph" << 0 << "" << false;
        QTest::newRow("caret in heading")
            << "h" << 1.0 << "h" << 1.0 << QStringList{} << "heading" << 2 << "" << false;
        QTest::newRow("caret in callout")
            << "c" << 3.0 << "c" << 3.0 << QStringList{} << "callout" << 0 << "warning" << false;
        // Type and level come from the heading, where the range starts. The callout variant stays
        // empty although the range ends in a callout.
        QTest::newRow("range over two blocks")
            << "h" << 2.0 << "c" << 2.0 << QStringList{} << "heading" << 2 << "" << true;
    }

    void stateFollowsTheSelection() {
        QFETCH(QString, anchorBlock);
        QFETCH(double, anchor);
        QFETCH(QString, headBlock);
        QFETCH(double, head);
        open();
        // Attached after open(), so the signals from opening are not counted.
        QSignalSpy changed(m_ctl.get(), &EditorController::stateChanged);
        select(anchorBlock.toStdString(), anchor, headBlock.toStdString(), head);
        QVERIFY(changed.count() >= 1);
        QTEST(m_ctl->activeMarks(), "marks");
        QTEST(m_ctl->blockType(), "blockType");
        QTEST(m_ctl->headingLevel(), "level");
        QTEST(m_ctl->calloutVariant(), "callout");
        QTEST(m_ctl->selectionSpansBlocks(), "spans");
    }

    void dispatchByNameWithParams() {
        open();
        QVERIFY(!m_ctl->canUndo());
        select("q", 0, "q", 0);
        // attrs is a nested map, and the level in it has to reach the block along with the type.
        QVERIFY(m_ctl->dispatch("setBlockType",
                                {{"blockType", "heading"}, {"attrs", QVariantMap{{"level", 2}}}}));
        QCOMPARE(m_ctl->blockType(), QStringLiteral("heading"));
        QCOMPARE(m_ctl->headingLevel(), 2);
        QVERIFY(m_ctl->canUndo());
        // Positions travel as {blockId, offset}; the actions handle's linkTextToNote clamps and
        // orders its ends.
        QVERIFY(m_ctl->linkTextToNote({{"noteId", "note-1"},
                                       {"noteTitle", " Plan "},
                                       {"blockId", "q"},
                                       {"from", 99},
                                       {"to", 5}}));
        const Block& q = m_ctl->document().blocks[3];
        QCOMPARE(q.content.back().marks.at(0).type, std::string("noteLink"));
        QCOMPARE(QString::fromStdU16String(q.content.back().text), QStringLiteral("words"));
        // Unknown commands and refused ones change nothing.
        QVERIFY(!m_ctl->dispatch("noSuchCommand"));
        // Equal ends leave no text to link, so the call is refused.
        QVERIFY(!m_ctl->linkTextToNote({{"noteId", "note-1"},
                                        {"noteTitle", "Plan"},
                                        {"blockId", "q"},
                                        {"from", 3},
                                        {"to", 3}}));
        // Two undos, one for the link and one for the heading, bring the paragraph back. This also
        // shows that the two refused calls left no entry in the history.
        QVERIFY(m_ctl->undo());
        QVERIFY(m_ctl->undo());
        QCOMPARE(m_ctl->blockType(), QStringLiteral("paragraph"));
        QVERIFY(m_ctl->canRedo());
    }

    // A choice acts as a toggle on type and attributes together. From "warning", choosing "tip"
    // only changes the variant; choosing "tip" again matches the current block and gives a
    // paragraph. In the same way level 2 on a level 2 heading removes it, while level 3 on the
    // resulting paragraph makes a heading.
    void choosingTheCurrentBlockAgainGivesAParagraph() {
        open();
        select("c", 1, "c", 1);
        QVERIFY(m_ctl->isCurrentBlock("callout", {{"variant", "warning"}}));
        QVERIFY(!m_ctl->isCurrentBlock("callout", {{"variant", "tip"}}));
        QVERIFY(m_ctl->chooseCallout("tip"));
        QCOMPARE(m_ctl->calloutVariant(), QStringLiteral("tip"));
        QVERIFY(m_ctl->chooseCallout("tip"));
        QCOMPARE(m_ctl->blockType(), QStringLiteral("paragraph"));
        select("h", 1, "h", 1);
        QVERIFY(m_ctl->chooseBlock("heading", {{"level", 2}}));
        QCOMPARE(m_ctl->blockType(), QStringLiteral("paragraph"));
        QVERIFY(m_ctl->chooseBlock("heading", {{"level", 3}}));
        QCOMPARE(m_ctl->headingLevel(), 3);
    }

    void documentUpdatesArriveAtOnce() {
        m_ctl = std::make_unique<EditorController>();
        // Attached before useEditor(), because the update sent on opening is the first one
        // counted.
        QSignalSpy updates(m_ctl.get(), &EditorController::documentUpdated);
        m_ctl->useEditor(std::make_shared<EditorAssembly>(sample(), m_time, m_time));
        QCOMPARE(updates.count(), 1);  // the document as opened
        select("q", 4, "q", 4);
        // Two letters give two updates, which with the opening one makes three.
        type("ab");
        // One update per change, delivered before the call returns: nothing waits for the loop.
        QCOMPARE(updates.count(), 3);
        const auto last = updates.last().at(0).value<EditorDocument>();
        QCOMPARE(last.version(), m_ctl->document().version);
        // Offset 4 is just after "last", so the letters go in before the space.
        QVERIFY(last.toJson().contains(QStringLiteral("lastab words")));
    }

    void aNewInstanceKeyBuildsAFreshEditor() {
        m_ctl = std::make_unique<EditorController>();
        // classBegin() and componentComplete() are the calls QML makes around setting an object's
        // first properties. The document is set between them, and the editor is there once the
        // second returns.
        m_ctl->classBegin();
        m_ctl->setInitialDocument(QString::fromStdString(serializeDocument(sample())));
        m_ctl->componentComplete();
        QCOMPARE(m_ctl->document().blocks.size(), std::size_t{4});
        m_ctl->dispatch("setBlockType",
                        {{"blockType", "heading"}, {"attrs", QVariantMap{{"level", 1}}}});
        QVERIFY(m_ctl->canUndo());
        // The page feeding its saved copy back does not reset the history.
        m_ctl->setInitialDocument(QString::fromStdString(serializeDocument(sample())));
        QVERIFY(m_ctl->canUndo());
        // A new key discards the editor and its history and builds again from the initial
        // document, so the heading made above is a paragraph again.
        m_ctl->setInstanceKey("note-2");
        QVERIFY(!m_ctl->canUndo());
        QCOMPARE(m_ctl->blockType(), QStringLiteral("paragraph"));
    }

    void aBrokenDocumentIsNeverGivenBack() {
        m_ctl = std::make_unique<EditorController>();
        // Attached before loading, so an update sent while opening the broken document would be
        // caught as well as one from the typing.
        QSignalSpy updates(m_ctl.get(), &EditorController::documentUpdated);
        m_ctl->classBegin();
        // Valid JSON that is not a valid document, so the failure comes from reading the document
        // and not from parsing.
        m_ctl->setInitialDocument(QStringLiteral("{\"id\": 5}"));
        m_ctl->componentComplete();
        QVERIFY(!m_ctl->loadError().isEmpty());
        parts().content.beforeInput("insertText", u"x");
        // Saving what the editor shows would overwrite the stored note with an empty one.
        QCOMPARE(updates.count(), 0);
    }

    // Here the search is asynchronous: the controller emits a request with an id and a query, and
    // the page answers later under the same id. Only an answer to the latest request may open the
    // menu.
    void noteLinkCompletion() {
        open();
        m_ctl->setNoteSearchEnabled(true);
        QList<std::pair<int, QString>> asked;
        connect(m_ctl.get(), &EditorController::noteSearchRequested, this,
                [&](int id, const QString& q) {
                    asked.append({id, q});
                });
        select("q", 10, "q", 10);
        // The space takes offset 10, the brackets 11 and 12 and the three letters 13 to 15, which
        // leaves the caret at 16. The queries grow letter by letter, so the first request is older
        // than the last.
        type(QStringLiteral(" [[Пла"));
        QVERIFY(!m_ctl->linkMenuOpen());  // nothing until the page answers
        QCOMPARE(asked.last().second, QStringLiteral("Пла"));
        m_ctl->answerNoteSearch(asked.first().first,
                                {QVariantMap{{"id", "stale"}, {"title", "Old"}}});
        QVERIFY(!m_ctl->linkMenuOpen());  // an answer to an older query
        m_ctl->answerNoteSearch(asked.last().first,
                                {QVariantMap{{"id", "n1"}, {"title", "План"}},
                                 QVariantMap{{"id", "n2"}, {"title", "Планы"}}});
        QVERIFY(m_ctl->linkMenuOpen());
        QCOMPARE(m_ctl->linkResults()->rowCount(), 2);
        // Moving up from row 0 of two wraps to row 1.
        m_ctl->linkMove(-1);
        QCOMPARE(m_ctl->linkSelectedIndex(), 1);
        // The selection must also show in the model's role, not just in the index property.
        QVERIFY(m_ctl->linkResults()
                    ->data(m_ctl->linkResults()->index(1), NoteLinkResults::SelectedRole)
                    .toBool());

        // A caret move that is not typing closes it.
        select("q", 3, "q", 3);
        QVERIFY(!m_ctl->linkMenuOpen());

        // Typing again reopens it; a row press confirms that row.
        select("q", 16, "q", 16);
        type(QStringLiteral("н"));
        m_ctl->answerNoteSearch(asked.last().first,
                                {QVariantMap{{"id", "n1"}, {"title", "План"}},
                                 QVariantMap{{"id", "n2"}, {"title", "Планы"}}});
        QVERIFY(m_ctl->linkMenuOpen());
        m_ctl->linkChoose(1);
        QVERIFY(!m_ctl->linkMenuOpen());
        // The chosen title replaces the brackets and the query, [11, 17), and the space before
        // them stays.
        QCOMPARE(blockText(3), QStringLiteral("last words Планы"));
        QCOMPARE(m_ctl->document().blocks[3].content.back().marks.at(0).type,
                 std::string("noteLink"));
    }

    void highlightSwitchAndMarker() {
        open();
        select("q", 0, "q", 4);
        m_ctl->toggleHighlight();  // text selected: marked once, the tool stays off
        QVERIFY(!m_ctl->highlightActive());
        QCOMPARE(m_ctl->highlights(), 1);
        // The eraser goes through the same toggle: with text selected it removes the highlight at
        // once instead of adding one.
        m_ctl->setHighlightColor("eraser");
        m_ctl->toggleHighlight();
        QCOMPARE(m_ctl->highlights(), 0);
        // With a collapsed caret there is nothing to mark, so the toggle switches the tool on and
        // off.
        select("q", 2, "q", 2);
        m_ctl->toggleHighlight();
        QVERIFY(m_ctl->highlightActive());
        m_ctl->toggleHighlight();
        QVERIFY(!m_ctl->highlightActive());
        // The marker: collapsed caret switches the tool on, a selection is marked once.
        m_ctl->chooseMarkerColor("green");
        QVERIFY(m_ctl->highlightActive());
        // Switched off first, so the check below shows that marking a selection does not turn the
        // tool on.
        m_ctl->setHighlightActive(false);
        select("q", 5, "q", 10);
        m_ctl->chooseMarkerColor("blue");
        QVERIFY(!m_ctl->highlightActive());
        QCOMPARE(m_ctl->highlights(), 1);
        QCOMPARE(m_ctl->highlightColor(), QStringLiteral("blue"));
    }

    // A run of other characters becomes one dash, so " / " gives "-". Dashes at the ends are
    // dropped, while those already inside the name are kept. In "заметка 7" only the digit is
    // left, and a name with nothing left falls back to "note".
    void exportFileNames_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces and symbols") << "Note #1 / june"
                                            << "Note-1-june";
        QTest::newRow("only symbols") << "#/?"
                                      << "note";
        QTest::newRow("trimmed, dashes kept inside") << "  --a_b--c-- "
                                                     << "a_b--c";
        QTest::newRow("letters outside a-z") << "заметка 7"
                                             << "7";
        QTest::newRow("empty") << ""
                               << "note";
    }

    void exportFileNames() {
        QFETCH(QString, id);
        // A static function, so no controller is opened here.
        QTEST(EditorController::exportBaseName(id), "expected");
    }

    void exportWritesTheChosenFile() {
        open();
        // The base name comes from the sample document's id, and the format chooses the extension.
        QCOMPARE(m_ctl->exportFileName("json"), QStringLiteral("Note-1-june.json"));
        QCOMPARE(m_ctl->exportFileName("markdown"), QStringLiteral("Note-1-june.md"));
        QTemporaryDir dir;
        const QUrl md = QUrl::fromLocalFile(dir.filePath("out.md"));
        // An empty string means success; otherwise the result is the reason for the failure.
        QCOMPARE(m_ctl->saveExport("markdown", md), QString());
        QFile file(md.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("## Title"));
        // A folder that does not exist gives its reason and writes nothing.
        QVERIFY(!m_ctl->saveExport("json", QUrl::fromLocalFile(dir.filePath("missing/out.json")))
                     .isEmpty());
    }

    // The track limits the width from above and 520 from below, and the lower limit wins: with a
    // track of 400 a stored 700 still shows as 520. A track of 0 sets no upper limit, leaving only
    // the rounding of 900.4 to 900. A stored 0 means no width and is not raised to the minimum.
    void widthClamp_data() {
        QTest::addColumn<double>("track");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("shown");
        QTest::newRow("wider than the track") << 1200.0 << 2000.0 << 1200.0;
        QTest::newRow("narrower than the minimum") << 1200.0 << 300.0 << 520.0;
        QTest::newRow("track narrower than the minimum") << 400.0 << 700.0 << 520.0;
        QTest::newRow("track unknown") << 0.0 << 900.4 << 900.0;
        QTest::newRow("no stored width") << 1200.0 << 0.0 << 0.0;
    }

    void widthClamp() {
        QFETCH(double, track);
        QFETCH(double, stored);
        WorkAreaWidth w;
        w.setTrackWidth(track);
        w.setContentWidthPx(stored);
        QTEST(w.width(), "shown");
    }

    void widthDragAndKeys() {
        WorkAreaWidth w;
        // The commit after a key press waits on this clock, so the test decides when it fires.
        w.setScheduler(&m_time);
        w.setResizable(true);
        w.setTrackWidth(1400);
        w.setContentWidthPx(700);
        QSignalSpy live(&w, &WorkAreaWidth::contentWidthChange);
        QSignalSpy commit(&w, &WorkAreaWidth::contentWidthCommit);
        w.beginDrag("right", 300);
        w.dragTo(350);
        // The width changes by twice the pointer's travel: from 300 to 400 is 100, so 700 becomes
        // 900.
        w.dragTo(400);
        QCOMPARE(live.last().at(0).toInt(), 900);
        // Moves report live widths only; the commit waits for endDrag().
        QCOMPARE(commit.count(), 0);
        w.endDrag();
        QCOMPARE(commit.takeFirst().at(0).toInt(), 900);
        w.beginDrag("right", 300);
        // Both pulls go far past the limits, so the width stops at the minimum of 520 and then at
        // the track's 1400.
        w.dragTo(-2000);
        QCOMPARE(w.width(), 520.0);
        w.dragTo(5000);
        QCOMPARE(w.width(), 1400.0);
        w.endDrag();
        QCOMPARE(commit.takeFirst().at(0).toInt(), 1400);

        // Keys: ArrowLeft on the left handle widens; a held key commits once after it stops.
        w.setContentWidthPx(0);  // the page stores and hands back a width of its own
        // 700 was also the last value set from outside, so the 0 before it makes this a change
        // again.
        w.setContentWidthPx(700);
        live.clear();
        for (int i = 0; i < 5; ++i) QVERIFY(w.arrowKey("left", Qt::Key_Left));
        QCOMPARE(live.count(), 5);
        // Five steps of 24 take 700 to 820.
        QCOMPARE(live.last().at(0).toInt(), 820);
        // The commit is due 400 ms after the last press: nothing at 399, exactly one at 400,
        // although five keys were pressed.
        m_time.advance(399);
        QCOMPARE(commit.count(), 0);
        m_time.advance(1);
        QCOMPARE(commit.count(), 1);
        QCOMPARE(commit.takeFirst().at(0).toInt(), 820);
        QVERIFY(w.arrowKey("right", Qt::Key_Left));
        // The same key on the right handle narrows by one step, 820 - 24 = 796.
        QCOMPARE(w.width(), 796.0);
        // Up is not a width key; false tells the caller it was not used.
        QVERIFY(!w.arrowKey("right", Qt::Key_Up));
    }
};

// Runs with a core application only, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(EditorControllerTest)
#include "editor_controller_test.moc"
