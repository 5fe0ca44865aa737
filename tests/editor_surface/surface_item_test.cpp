// The editable surface in a real window: key, mouse and input-method events in, document out.

#include "editor/core/params.h"
#include "editor/surface/editor_surface_item.h"
#include "editor/surface/surface_helpers.h"
#include "model/document/queries.h"
#include "model/format/welcome.h"
#include "model/text/utf.h"
#include "tests/support/document_builders.h"
#include "theme/theme.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickWindow>
#include <QRawFont>
#include <QStyleHints>
#include <QtTest/QtTest>

#include <cmath>
#include <memory>
#include <optional>

using namespace kiv;
using kiv::test::textBlock;

namespace {

// The document keeps its strings as std::u16string; converted to QString they can be compared with
// Qt literals.
QString qtext(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

}  // namespace

// These tests put an EditorSurface straight into a window, without QML. Most of them call open(),
// send events, and compare the document, the surface's geometry or grabbed pixels. Key and mouse
// events go to the window, which routes them by focus and position; input-method events go to the
// surface itself. Editor time is m_time, so blinking and transitions move only when a test
// advances it. m_time is declared first so that it is destroyed last, after the window and the
// editor that use it.
class SurfaceItemTest : public QObject {
    Q_OBJECT

private:
    ManualScheduler m_time{1'700'000'000'000};
    std::unique_ptr<QQuickWindow> m_window;
    // A child of the window's content item, so it is deleted together with the window.
    EditorSurface* m_surface = nullptr;
    // Shared with the surface, which lets the tests read the document and the composition state.
    // Empty in a test that does not call open(), and editor() must not be used there.
    std::shared_ptr<EditorAssembly> m_parts;

    // Shows a window filled by one surface and gives that surface an editor holding `blocks`. It
    // may be called again within a test: the new window then replaces the old one, which takes its
    // surface with it.
    void open(std::vector<Block> blocks, QSize size = QSize(700, 500)) {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        m_surface = new EditorSurface(m_window->contentItem());
        // The surface starts at the window's origin and has its size, so its own coordinates serve
        // as window coordinates without mapping.
        m_surface->setSize(QSizeF(size));
        m_parts = std::make_shared<EditorAssembly>(createDocument(std::move(blocks), "doc"), m_time,
                                                   m_time);
        m_surface->setEditor(m_parts);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Key events reach the surface only while it has the focus.
        m_surface->forceActiveFocus();
        m_surface->ensureLaidOut();
        m_time.advance(1000);  // entering animations end
    }
    Editor& editor() { return m_parts->editor; }
    // The middle of the caret, rounded to whole pixels. A click there lands on the boundary
    // between two characters and so puts the caret back at the same offset.
    QPoint caretPoint(int block, int offset) {
        const QRectF r = m_surface->caretRectAt(block, offset);
        return QPoint(qRound(r.center().x()), qRound(r.center().y()));
    }
    void clickAt(int block, int offset) {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, caretPoint(block, offset));
    }
    // Takes plain ASCII only: each char becomes one key click.
    void typeText(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(m_window.get(), *c);
    }
    // Sends a mouse event with a timestamp chosen by the caller, so the gap between clicks does
    // not depend on how fast the test runs. `buttons` tells what is still held after the event,
    // hence nothing on a release.
    void mouse(QEvent::Type type, QPoint p, ulong timestamp) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, m_window->mapToGlobal(p), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        event.setTimestamp(timestamp);
        QCoreApplication::sendEvent(m_window.get(), &event);
    }
    QString text(int block) { return m_surface->blockText(block); }
    // Counts stored highlights only, not a stroke still being drawn. `block` must be a valid
    // index.
    std::size_t highlightCount(std::size_t block) {
        std::size_t n = 0;
        for (const Annotation& a : editor().doc().blocks[block].annotations)
            n += a.type == "highlight";
        return n;
    }

private Q_SLOTS:
    void initTestCase() { loadThemeFonts(); }
    // The window goes first and deletes the surface, then the test's share of the editor is
    // released. m_surface is cleared beforehand, because it would point at a deleted item.
    void cleanup() {
        m_surface = nullptr;
        m_window.reset();
        m_parts.reset();
    }

    void typingEnterAndBackspace() {
        open({textBlock("a", "paragraph", "hello"), textBlock("b", "paragraph", "world")});
        // Offset 5 is the end of "hello".
        clickAt(0, 5);
        QCOMPARE(editor().selection(), collapsedSelection("a", 5));
        typeText(" you");
        QCOMPARE(text(0), QStringLiteral("hello you"));

        QTest::keyClick(m_window.get(), Qt::Key_Left);
        QTest::keyClick(m_window.get(), Qt::Key_Left);
        // The caret is at 9 - 2 = 7, so Enter leaves "hello y" and moves "ou" to a new block, with
        // the caret at its start.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QCOMPARE(m_surface->blockCount(), 3);
        QCOMPARE(text(0), QStringLiteral("hello y"));
        QCOMPARE(text(1), QStringLiteral("ou"));
        QCOMPARE(editor().selection().head.offset, 0.0);

        // Backspace at the start of a block merges it into the one before.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QCOMPARE(m_surface->blockCount(), 2);
        QCOMPARE(text(0), QStringLiteral("hello you"));
        // Offset 7 is the seam: the length of "hello y", where the two parts were joined.
        QCOMPARE(editor().selection(), collapsedSelection("a", 7));

        // Word deletion before the caret, and undo through the platform shortcut.
        QTest::keyClick(m_window.get(), Qt::Key_End);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace, Qt::ControlModifier);
        // The space before the deleted word stays.
        QCOMPARE(text(0), QStringLiteral("hello "));
        QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
        // One undo brings back the whole word, not a letter at a time.
        QCOMPARE(text(0), QStringLiteral("hello you"));
    }

    void composition() {
        open({textBlock("a", "paragraph", "ab")});
        clickAt(0, 2);
        // The attribute puts the input method's cursor after the second composed letter; its
        // length of 1 makes that cursor visible.
        QInputMethodEvent preedit(QStringLiteral("ни"),
                                  {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
        // Sent to the surface directly, since an input method addresses the focused object and not
        // the window.
        QCoreApplication::sendEvent(m_surface, &preedit);
        QVERIFY(m_parts->content.composing());
        // Composed text is shown but is not part of the document until it is committed.
        QCOMPARE(text(0), QStringLiteral("ab"));
        // Keys during the composition belong to the input method.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QCOMPARE(text(0), QStringLiteral("ab"));
        m_surface->ensureLaidOut();
        // The caret must have a place during the composition too: the input method's window is
        // positioned by it.
        QVERIFY(m_surface->caretRectAt(0, 2).isValid());

        // The event has a commit string and no preedit text, which ends the composition. The three
        // letters "ник" replace the two composed ones, so the caret lands at 2 + 3 = 5.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("ник"));
        QCoreApplication::sendEvent(m_surface, &commit);
        QVERIFY(!m_parts->content.composing());
        QCOMPARE(text(0), QStringLiteral("abник"));
        QCOMPARE(editor().selection(), collapsedSelection("a", 5));
    }

    void shiftArrowThenTyping() {
        open({textBlock("a", "paragraph", "hello")});
        clickAt(0, 5);
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ShiftModifier);
        // The anchor stays at 5 where the click was, and the head moves to 3. The order tells the
        // direction of the selection.
        QCOMPARE(editor().selection(), (Selection{{"a", 5}, {"a", 3}, false}));
        QCOMPARE(m_surface->selectedText(), QStringLiteral("lo"));
        typeText("X");
        QCOMPARE(text(0), QStringLiteral("helX"));
        // Word jump with Shift extends by a word.
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        // "helX" is a single word, so one jump to the left goes to the start of the block.
        QCOMPARE(editor().selection().head.offset, 0.0);
    }

    void tripleClickThenBold() {
        open({textBlock("a", "paragraph", "first line"), textBlock("b", "paragraph", "second")});
        // Hand-made events with their own timestamps: a double click, then a third press soon
        // after.
        const QPoint p = caretPoint(0, 3);
        // An arbitrary start; only the distances between the timestamps count.
        const ulong t = 100000;
        mouse(QEvent::MouseButtonPress, p, t);
        mouse(QEvent::MouseButtonRelease, p, t + 20);
        // The second click comes as a press followed by a double-click event with the same time,
        // which is the sequence Qt delivers.
        mouse(QEvent::MouseButtonPress, p, t + 60);
        mouse(QEvent::MouseButtonDblClick, p, t + 60);
        mouse(QEvent::MouseButtonRelease, p, t + 80);
        QCOMPARE(m_surface->selectedText(), QStringLiteral("first"));
        // 90 ms after the double click, close enough to count as the third click. The selection
        // grows from the word to the whole block, offsets 0 to 10.
        mouse(QEvent::MouseButtonPress, p, t + 150);
        mouse(QEvent::MouseButtonRelease, p, t + 170);
        QCOMPARE(editor().selection(), (Selection{{"a", 0}, {"a", 10}, false}));
        QTest::keyClick(m_window.get(), Qt::Key_B, Qt::ControlModifier);
        const Block& block = editor().doc().blocks[0];
        // Bold over the complete text leaves one segment with one mark, with no empty or split
        // pieces.
        QCOMPARE(block.content.size(), std::size_t{1});
        QCOMPARE(block.content[0].marks.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(block.content[0].marks[0].type), QStringLiteral("bold"));
        QCOMPARE(editor().doc().blocks[1].content[0].marks.size(), std::size_t{0});
    }

    void pasteOfTwoLinesStaysInOneBlock() {
        open({textBlock("a", "paragraph", "ab")});
        clickAt(0, 1);
        QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
        QTest::keyClick(m_window.get(), Qt::Key_V, Qt::ControlModifier);
        // The line break is kept as a character inside the paragraph instead of splitting it.
        QCOMPARE(m_surface->blockCount(), 1);
        QCOMPARE(text(0), QStringLiteral("aone\ntwob"));
        // Copy and cut of a selection.
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ShiftModifier);
        // After the paste the caret is at 1 + 7 = 8, right before "b", so two steps to the left
        // select "wo".
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(m_window.get(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("wo"));
        QCOMPARE(text(0), QStringLiteral("aone\ntb"));
    }

    void highlightAndEraserStrokes() {
        open({textBlock("a", "paragraph", "highlight this sentence")});
        // While the tool is on, the surface takes strokes instead of text: it stops accepting
        // input methods, and the cursor turns into a cross.
        m_surface->setHighlightActive(true);
        m_surface->setHighlightColor(QStringLiteral("green"));
        QVERIFY(!m_surface->flags().testFlag(QQuickItem::ItemAcceptsInputMethod));
        QCOMPARE(m_surface->cursor().shape(), Qt::CrossCursor);
        typeText("x");  // no text input while the tool is on
        QCOMPARE(text(0), QStringLiteral("highlight this sentence"));

        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 2));
        // An intermediate move, so the stroke is built from several events as in a real drag.
        QTest::mouseMove(m_window.get(), caretPoint(0, 6));
        QTest::mouseMove(m_window.get(), caretPoint(0, 14));
        // During the drag the stroke exists as a preview, which the editor keeps apart from the
        // stored annotations.
        QVERIFY(editor().getGesturePreview().has_value());
        QVERIFY(!m_surface->rangeRects("a", 2, 14).empty());
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 14));
        // Lets work that is due on the clock run before the document is read.
        m_time.runPending();
        QCOMPARE(highlightCount(0), std::size_t{1});
        const Annotation& stored = editor().doc().blocks[0].annotations[0];
        QCOMPARE(stored.range.anchor.offset, 2.0);
        QCOMPARE(stored.range.head.offset, 14.0);
        QCOMPARE(qtext(stored.attrs.find(u"color")->asString()), QStringLiteral("green"));

        // The eraser is chosen through the colour setter, as one more value beside the real
        // colours.
        m_surface->setHighlightColor(QStringLiteral("eraser"));
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 4));
        QTest::mouseMove(m_window.get(), caretPoint(0, 5));
        QTest::mouseMove(m_window.get(), caretPoint(0, 6));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 6));
        m_time.runPending();
        // Erasing 4 to 6 out of the highlight 2 to 14 cuts it in two: 2 to 4 and 6 to 14.
        QCOMPARE(highlightCount(0), std::size_t{2});
        std::vector<std::pair<double, double>> ranges;
        for (const Annotation& a : editor().doc().blocks[0].annotations)
            ranges.emplace_back(a.range.anchor.offset, a.range.head.offset);
        // Sorted, because the test makes no demand on the order in which the two pieces are
        // stored.
        std::sort(ranges.begin(), ranges.end());
        QCOMPARE(ranges[0], std::make_pair(2.0, 4.0));
        QCOMPARE(ranges[1], std::make_pair(6.0, 14.0));

        m_surface->setHighlightActive(false);
        QVERIFY(m_surface->flags().testFlag(QQuickItem::ItemAcceptsInputMethod));
    }

    void todoCheckboxClick() {
        open({textBlock("t", "todo-item", "milk", {{u"checked", false}}),
              textBlock("p", "paragraph", "note")});
        // Puts the caret into the paragraph first, so the last check can show that clicking the
        // checkbox leaves it there.
        clickAt(1, 2);
        const QRectF box = m_surface->checkboxRect(0);
        QVERIFY(box.isValid());
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, box.center().toPoint());
        QCOMPARE(editor().doc().blocks[0].attrs.find(u"checked")->asBool(), true);
        QCOMPARE(editor().selection(), collapsedSelection("p", 2));
    }

    void noteLinkClickNavigates() {
        Block b = textBlock("a", "paragraph", "");
        TextSegment link{u"target", {}};
        link.marks.push_back(
            Mark{"noteLink", json::Value(json::Object{{u"noteId", json::Value(u"note-42")}})});
        // The link covers offsets 4 to 10.
        b.content = {TextSegment{u"see ", {}}, link};
        open({b});
        QSignalSpy spy(m_surface, &EditorSurface::noteNavigate);
        // Three pixels left of the caret at offset 7, which puts the pointer on a letter of the
        // link and not on the boundary between two.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 7) + QPoint(-3, 0));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("note-42"));
    }

    // Builds up a picture through several partial repaints, then asks for a full one of the same
    // state and compares them pixel by pixel. A block that changed but was not redrawn, or was
    // drawn in its old place, shows up as a difference.
    void repaintOfWhatChangedMatchesAWholeRepaint() {
        open({textBlock("a", "heading", "Title", {{u"level", 1}}),
              textBlock("b", "paragraph", "first words here"),
              textBlock("c", "callout", "careful", {{u"variant", u"tip"}}),
              textBlock("d", "paragraph", "last")});
        // With animations on, the two pictures could catch different moments of the same
        // transition.
        m_surface->setAnimated(false);
        // Starts from a completely drawn frame, on which the partial ones then build.
        m_surface->update();
        (void)m_window->grabWindow();
        // Typing, a split that moves the blocks below, a join, and a selection over two blocks:
        // each frame draws only the blocks that changed.
        clickAt(1, 5);
        typeText("xyz");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        (void)m_window->grabWindow();
        // Backspace joins the two halves again, so the blocks below move back up. No frame is
        // grabbed between this and the selection, so the next one has to cover both changes.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QTest::keyClick(m_window.get(), Qt::Key_Down, Qt::ShiftModifier);
        const QImage partial = m_window->grabWindow();
        // Asks for the whole surface to be painted again, with nothing changed in the document in
        // between.
        m_surface->update();
        const QImage whole = m_window->grabWindow();
        // Diagnosis for a failure only: it saves both pictures and reports where they differ. The
        // comparison at the end decides the test.
        if (partial != whole) {
            partial.save(QDir::temp().filePath(QStringLiteral("kiv-partial.png")));
            whole.save(QDir::temp().filePath(QStringLiteral("kiv-whole.png")));
            QRect diff;
            // Largest difference in grey levels. A small value hints at edge smoothing, a large
            // one at content that is missing or misplaced.
            int maxDelta = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x)
                    if (partial.pixel(x, y) != whole.pixel(x, y)) {
                        // Grows the smallest rectangle around all differing pixels. united() with
                        // the initial null rectangle gives just the new pixel.
                        diff = diff.united(QRect(x, y, 1, 1));
                        maxDelta = std::max(maxDelta, std::abs(qGray(partial.pixel(x, y)) -
                                                               qGray(whole.pixel(x, y))));
                    }
            qWarning() << "differs in" << diff << "by up to" << maxDelta << partial.format()
                       << whole.format();
        }
        QCOMPARE(partial, whole);
    }

    void welcomeDocumentIsDrawnOnPaper() {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(900, 700);
        m_surface = new EditorSurface(m_window->contentItem());
        m_surface->setSize(QSizeF(900, 700));
        m_surface->setAnimated(false);
        // Goes through editDocument() instead of open(): the surface sets up its own editor,
        // m_parts stays empty and m_time has no part in this test.
        m_surface->editDocument(createWelcomeDocument());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_surface->forceActiveFocus();
        const QImage image = m_window->grabWindow();
        image.save(QDir::temp().filePath(QStringLiteral("kiv-surface-welcome.png")));
        // Paper at the corner, ink where the first heading stands.
        QCOMPARE(image.pixelColor(2, 2).name(), QStringLiteral("#fffcf8"));
        // Counts the dark pixels in a strip of 370 by 90. The limit of 50 is low on purpose, so
        // that the exact shape of the letters does not matter.
        int inked = 0;
        for (int y = 30; y < 120; ++y)
            for (int x = 30; x < 400; ++x) inked += image.pixelColor(x, y).lightness() < 128;
        QVERIFY(inked > 50);
    }

    void lineBreaksKeepTheirLines_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("lineStarts");  // offsets where a line begins
        QTest::addColumn<double>("lineHeight");
        // "one" and the break fill offsets 0 to 3, so the second line begins at 4. The lines are
        // 16 * 1.85 = 29.6 px apart.
        QTest::newRow("paragraph") << "paragraph"
                                   << "one\ntwo" << QList<int>{0, 4} << 16 * 1.85;
        // The breaks stand at offsets 1 and 4, so the lines begin at 0, 2 and 5, and are 14 * 1.85
        // = 25.9 px apart.
        QTest::newRow("code") << "code"
                              << "a\nbb\nccc" << QList<int>{0, 2, 5} << 14 * 1.85;
    }
    void lineBreaksKeepTheirLines() {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QList<int>, lineStarts);
        QFETCH(double, lineHeight);
        open({textBlock("a", type.toStdString(), text.toStdString())});
        QCOMPARE(m_surface->lineCount(0), static_cast<int>(lineStarts.size()));
        // Each offset's caret stands on its line, lines one line height apart; the first offset
        // of every line at the left edge, the offset before a break at the end of its line.
        const QRectF first = m_surface->caretRectAt(0, 0);
        int line = 0;
        double lastX = -1;
        // Runs up to and including text.size(), because the caret can also stand after the last
        // character.
        for (int offset = 0; offset <= text.size(); ++offset) {
            if (line + 1 < lineStarts.size() && offset == lineStarts[line + 1]) ++line;
            const QRectF caret = m_surface->caretRectAt(0, offset);
            QVERIFY2(qAbs(caret.top() - (first.top() + line * lineHeight)) < 0.5,
                     qPrintable(QStringLiteral("offset %1").arg(offset)));
            // At the start of a line the caret has to be at the left edge. At other offsets it
            // must be to the right of the one before, which also rules out the caret before a
            // break being drawn on the next line.
            if (offset == lineStarts[line])
                QCOMPARE(caret.left(), first.left());
            else
                QVERIFY(caret.left() > lastX);
            lastX = caret.left();
        }
        // The caret moves between the lines with the arrow keys, keeping its column.
        clickAt(0, 1);
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        // Down from offset 1 keeps column 1: offset 5 in the paragraph, 3 in the code block.
        QCOMPARE(editor().selection().head.offset, static_cast<double>(lineStarts[1] + 1));
    }

    void longCodeLineScrollsSideways() {
        // 200 letters are much wider than the 700 px surface. The first line, "short", has five
        // letters and a break, so the long line covers offsets 6 to 206.
        const std::string longLine(200, 'x');
        open({textBlock("c", "code", "short\n" + longLine), textBlock("p", "paragraph", "after")});
        // The long line is not wrapped: it still counts as one.
        QCOMPARE(m_surface->lineCount(0), 2);
        clickAt(0, 2);
        // Goes to the same column of the long line, from which End jumps to its last offset.
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QTest::keyClick(m_window.get(), Qt::Key_End);
        QCOMPARE(editor().selection().head.offset, 6.0 + 200);
        // The end of the long line is brought inside the block, which clips what is left of it.
        const QRectF caret = m_surface->caretRectAt(0, 206);
        // The block has scrolled far enough to show the caret at the end of the line, at least 32
        // px short of the surface's right side.
        QVERIFY(caret.right() <= m_surface->width() - 32);
        QVERIFY(caret.left() > m_surface->width() / 2);
        // The start of the same line is now left of the surface's edge, hence the negative
        // position.
        QVERIFY(m_surface->caretRectAt(0, 6).left() < 0);
        QTest::keyClick(m_window.get(), Qt::Key_Home);
        // Home scrolls all the way back: the start of the long line is under the start of the
        // short one again.
        QCOMPARE(m_surface->caretRectAt(0, 6).left(), m_surface->caretRectAt(0, 0).left());
    }

    void headingFaceIsTheSemiBoldOne() {
        // The installed Sora files carry non-standard weight values: asked by weight, the
        // font database picks ExtraBold; the heading asks for the face by its style name.
        const QFont font = surface_detail::displayFont(theme::editorH1Px);
        // Without the family the font database would silently substitute another one, and the
        // style name would say nothing about the request.
        if (QFontInfo(font).family() != QStringLiteral("Sora")) QSKIP("Sora is not installed");
        // QFontInfo describes the font that was actually matched, while QFont itself would only
        // repeat the request.
        QCOMPARE(QFontInfo(font).styleName(), QStringLiteral("SemiBold"));
        // The raw font is the physical face behind the request, so it confirms the result at a
        // second level.
        const QRawFont raw = QRawFont::fromFont(font);
        QCOMPARE(raw.styleName(), QStringLiteral("SemiBold"));
    }

    void caretIsAccentAndBlinks() {
        open({textBlock("a", "paragraph", "hello world")});
        m_surface->setAnimated(false);
        clickAt(0, 5);
        // The full period of a blink, shown and hidden together. Platforms report zero or less
        // when the caret does not blink, and the test needs a real period.
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        QVERIFY(flash > 0);
        // Grabs a new frame and reads the pixel at the caret's left edge, half way up. It looks at
        // offset 5 each time, so the caret has to be there for the colour to mean anything.
        const auto caretPixel = [&] {
            const QRectF r = m_surface->caretRectAt(0, 5);
            const QImage image = m_window->grabWindow();
            return image.pixelColor(qRound(r.left()), qRound(r.center().y()));
        };
        const QColor accent = theme::accent.toQColor();
        const QColor paper = theme::paper.toQColor();
        QCOMPARE(caretPixel(), accent);
        QCOMPARE(m_surface->caretRectAt(0, 5).width(), surface_detail::kCaretWidth);
        // One millisecond past half a period. With a period of 1000 ms the checks fall at 501
        // (hidden), 1001 (shown) and 1501 (hidden).
        m_time.advance(std::llround(flash / 2.0 + 1));
        QCOMPARE(caretPixel(), paper);
        m_time.advance(std::llround(flash / 2.0));
        QCOMPARE(caretPixel(), accent);
        // Typing shows it at once and keeps it steady.
        m_time.advance(std::llround(flash / 2.0));
        QCOMPARE(caretPixel(), paper);
        typeText("!");
        // Typing moved the caret to 6. The click brings it back to offset 5, where caretPixel()
        // looks.
        clickAt(0, 5);
        QCOMPARE(caretPixel(), accent);
        // A range selection hides it.
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ShiftModifier);
        // Left selects one letter, the first Right makes the selection empty again, and the second
        // extends it from 5 to 6. The watched pixel is then at the edge of a real selection.
        QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(caretPixel() != accent);
    }

    // The counterpart of the test with animations off: the row's colour is followed through its
    // transition on the manual clock, on the way in and on the way out.
    void hoverLooksComeInOverTheSoftTransition() {
        open({textBlock("t", "todo-item", "milk", {{u"checked", false}})});
        const QRectF box = m_surface->checkboxRect(0);
        // 60 px from the right side, clear of the short text, so the pixel shows nothing but the
        // row's background.
        const QPoint inRow(qRound(m_surface->width() - 60), qRound(box.center().y()));
        // Parks the pointer outside the row, so the move that follows counts as entering it.
        QTest::mouseMove(m_window.get(), QPoint(2, 2));
        const QColor paper = theme::paper.toQColor();
        const QColor s2 = theme::surface2.toQColor();
        const auto redAt = [&] {
            // Reads the red channel alone, which is enough to place a colour between the two ends
            // of the transition.
            QCoreApplication::processEvents();  // the next frame of a look on its way
            return m_window->grabWindow().pixelColor(inRow).red();
        };
        // The finished look: surface2 at 45 % over paper. The check below makes sure that the two
        // ends differ, otherwise "in between" could not be tested.
        const int full = qRound(paper.red() * 0.55 + s2.red() * 0.45);
        QVERIFY(full < paper.red());
        QTest::mouseMove(m_window.get(), inRow);
        QCOMPARE(redAt(), paper.red());  // the clock has not moved yet
        m_time.advance(60);
        const int early = redAt();
        // Strictly between the ends after 60 ms, so the fill neither jumps to its final colour nor
        // waits.
        QVERIFY2(early < paper.red() && early > full, qPrintable(QString::number(early)));
        // 60 + 160 = 220 ms in total, by which time the transition has to be over.
        m_time.advance(160);
        // One level of tolerance for rounding when the colours are mixed. On the way out the
        // colour has to be exactly paper again.
        QVERIFY(qAbs(redAt() - full) <= 1);
        // Leaving takes it out the same way.
        QTest::mouseMove(m_window.get(), QPoint(2, 2));
        m_time.advance(60);
        const int leaving = redAt();
        QVERIFY2(leaving > full && leaving < paper.red(), qPrintable(QString::number(leaving)));
        m_time.advance(160);
        QCOMPARE(redAt(), paper.red());
    }

    void checkboxTakesTheKeyboardFocusWithARing() {
        open({textBlock("t", "todo-item", "milk", {{u"checked", false}}),
              textBlock("u", "todo-item", "bread", {{u"checked", false}})});
        // The caret goes into the second item, so that the first Tab can be seen to start from the
        // top of the document and not from the caret.
        clickAt(1, 2);
        // Looks 3 px left of the box, where a ring around it would pass. The differences of the
        // three channels are added up, and a sum below 40 counts as accent, which leaves room for
        // smoothed edges.
        const auto ringAt = [&](int index) {
            const QRectF box = m_surface->checkboxRect(index);
            const QColor c =
                m_window->grabWindow().pixelColor(qRound(box.left() - 3), qRound(box.center().y()));
            const QColor a = theme::accent.toQColor();
            return qAbs(c.red() - a.red()) + qAbs(c.green() - a.green()) +
                       qAbs(c.blue() - a.blue()) <
                   40;
        };
        QVERIFY(!ringAt(0));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QCOMPARE(m_surface->focusedCheckbox(), std::string("t"));
        QVERIFY(ringAt(0));
        QVERIFY(!ringAt(1));
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QCOMPARE(m_surface->focusedCheckbox(), std::string("u"));
        QVERIFY(ringAt(1));
        // Shift+Tab arrives from the platform as Key_Backtab with the Shift modifier.
        QTest::keyClick(m_window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(m_surface->focusedCheckbox(), std::string("t"));
        // Space toggles it as a click would; the text has the keyboard again, caret unmoved.
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QCOMPARE(editor().doc().blocks[0].attrs.find(u"checked")->asBool(), true);
        // An empty id means that no checkbox has the focus.
        QCOMPARE(m_surface->focusedCheckbox(), std::string());
        QCOMPARE(editor().selection(), collapsedSelection("u", 2));
        QVERIFY(!ringAt(0));
        // Typing while a checkbox has the focus goes to the text.
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        typeText("x");
        QCOMPARE(m_surface->focusedCheckbox(), std::string());
        // The caret had stayed at offset 2 while the checkbox had the focus, so the letter goes
        // between "br" and "ead".
        QCOMPARE(text(1), QStringLiteral("brxead"));
    }

    void todoRowShowsTheHoverFill() {
        open({textBlock("t", "todo-item", "milk", {{u"checked", false}}),
              textBlock("u", "todo-item", "bread", {{u"checked", false}})});
        // The fill appears at full strength in the first frame, so no clock has to be advanced
        // here.
        m_surface->setAnimated(false);
        const QRectF box = m_surface->checkboxRect(1);
        const QPoint inRow(qRound(m_surface->width() - 60), qRound(box.center().y()));
        // A starting point off the rows: the first picture must show bare paper.
        QTest::mouseMove(m_window.get(), QPoint(2, 2));
        QCOMPARE(m_window->grabWindow().pixelColor(inRow), theme::paper.toQColor());
        QTest::mouseMove(m_window.get(), inRow);
        const QColor hover = m_window->grabWindow().pixelColor(inRow);
        // surface-2 at 45 % over paper.
        const QColor s2 = theme::surface2.toQColor();
        const QColor paper = theme::paper.toQColor();
        // For each channel 55 % of paper plus 45 % of surface2, within one level for rounding.
        QVERIFY(qAbs(hover.red() - qRound(paper.red() * 0.55 + s2.red() * 0.45)) <= 1);
        QVERIFY(qAbs(hover.blue() - qRound(paper.blue() * 0.55 + s2.blue() * 0.45)) <= 1);
        // The other row and the checkbox of this one stay as they were until the pointer is
        // over the box, whose border then turns accent.
        QCOMPARE(m_window->grabWindow().pixelColor(inRow.x(),
                                                   qRound(m_surface->checkboxRect(0).center().y())),
                 paper);
        QTest::mouseMove(m_window.get(), box.center().toPoint());
        // The box's left edge at half height, where its border is drawn.
        const QColor border =
            m_window->grabWindow().pixelColor(qRound(box.left()), qRound(box.center().y()));
        QCOMPARE(border, theme::accent.toQColor());
    }

    void pillsKeepRoomAroundTheirText() {
        Block b = textBlock("a", "paragraph", "");
        TextSegment code{u"x", {}};
        code.marks.push_back(Mark{"code", std::nullopt});
        b.content = {TextSegment{u"a", {}}, code, TextSegment{u"b", {}}};
        // The second paragraph has the same letters without the code mark and serves as the
        // yardstick.
        open({b, textBlock("p", "paragraph", "axb")});
        // Against the same letters without the pill: 6 px more before and after the code.
        const double plainA =
            m_surface->caretRectAt(1, 1).left() - m_surface->caretRectAt(1, 0).left();
        // Distance from before "a" to before the code. The caret at offset 1 stands behind the
        // pill's left padding, so this is the width of "a" plus that padding.
        const double withRoom =
            m_surface->caretRectAt(0, 1).left() - m_surface->caretRectAt(0, 0).left();
        QVERIFY(qAbs(withRoom - plainA - surface_detail::kPillPadH) < 0.5);
        // Inline code has its own size, a fraction of the 16 px text, so the letter must be
        // measured in that font and not in the paragraph's.
        const QFontMetricsF mono(surface_detail::monoFont(16 * theme::editorInlineCodeEm));
        // From offset 1 to 2 is the letter plus the padding on the right. Together the two checks
        // show that each side has room of its own.
        const double codeWidth =
            m_surface->caretRectAt(0, 2).left() - m_surface->caretRectAt(0, 1).left();
        QVERIFY(qAbs(codeWidth - mono.horizontalAdvance(QLatin1Char('x')) -
                     surface_detail::kPillPadH) < 0.5);
    }

    void accessibleTextGivesPositions() {
        open({textBlock("a", "paragraph", "hello"), textBlock("b", "paragraph", "world")});
        clickAt(1, 2);
        // The interface belongs to Qt's accessibility cache, so the test does not delete it.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_surface);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        // The blocks are read as one text, with a break between them that counts as a character: 5
        // + 1 + 5 = 11.
        QCOMPARE(text->characterCount(), 11);
        QCOMPARE(text->text(0, 11), QStringLiteral("hello\nworld"));
        // Block "b" begins at 6, so offset 2 in it is position 8.
        QCOMPARE(text->cursorPosition(), 8);
        QCOMPARE(text->selectionCount(), 0);
        // Character extents are screen rectangles over the drawn glyphs.
        const QRect w = text->characterRect(6);
        const QRectF caret = m_surface->caretRectAt(1, 0);
        // Position 6 is the "w" of "world". Its rectangle starts where the caret at the start of
        // that block stands, in screen coordinates.
        QCOMPARE(w.topLeft(), m_surface->mapToGlobal(caret.topLeft()).toPoint());
        QVERIFY(w.width() > 4);
        // A point right of the middle still belongs to the letter under it. Rounding to the
        // nearest caret position would give 7.
        QCOMPARE(text->offsetAtPoint(w.center() + QPoint(w.width() / 4, 0)), 6);
        int wordStart = -1, wordEnd = -1;
        QCOMPARE(text->textAtOffset(8, QAccessible::WordBoundary, &wordStart, &wordEnd),
                 QStringLiteral("world"));
        // The end is exclusive: "world" covers 6 to 11.
        QCOMPARE(std::make_pair(wordStart, wordEnd), std::make_pair(6, 11));
        // The first argument is the index of the selection, the other two are its start and end.
        text->setSelection(0, 1, 4);
        QCOMPARE(editor().selection(), (Selection{{"a", 1}, {"a", 4}, false}));
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(std::make_pair(start, end), std::make_pair(1, 4));
        text->setCursorPosition(9);
        // The way back from position to block: 9 - 6 = 3 in block "b".
        QCOMPARE(editor().selection(), collapsedSelection("b", 3));
    }

    void checkboxFocusIsReadAsAToggleButton() {
        open({textBlock("t", "todo-item", "milk", {{u"checked", true}}),
              textBlock("u", "todo-item", "bread", {{u"checked", false}}),
              textBlock("p", "paragraph", "note")});
        // The caret is in the paragraph, so no checkbox is focused at first.
        clickAt(2, 1);
        QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(m_surface);
        QVERIFY(surface);
        QCOMPARE(surface->focusChild(), nullptr);
        // Assistive technology finds the checkboxes as the surface's children, in document
        // order, and the one Tab moved the keyboard to as its focused child.
        QCOMPARE(surface->childCount(), 2);
        // What assistive technology should read for a checkbox. The name says what pressing it
        // would do and so depends on the state; the description is the text of the item.
        struct Row {
            const char* name;
            const char* description;
            bool checked;
        };
        const Row rows[] = {{"Вернуть пункт", "milk", true}, {"Закрыть пункт", "bread", false}};
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
            QAccessibleInterface* box = surface->focusChild();
            QVERIFY(box && box->isValid());
            // The same object has to come from both calls, not just an equal one, since a pointer
            // comparison is made here.
            QCOMPARE(box, surface->child(i));
            QCOMPARE(surface->indexOfChild(box), i);
            QCOMPARE(box->parent(), surface);
            QCOMPARE(box->role(), QAccessible::Button);
            QCOMPARE(box->text(QAccessible::Name), QString::fromUtf8(rows[i].name));
            QCOMPARE(box->text(QAccessible::Description), QString::fromUtf8(rows[i].description));
            QVERIFY(box->state().checkable);
            QVERIFY(box->state().focused);
            // The state's members are bit fields, which QCOMPARE cannot bind to; the cast makes a
            // plain bool.
            QCOMPARE(bool(box->state().checked), rows[i].checked);
            QVERIFY(box->rect().contains(
                m_surface->mapToGlobal(m_surface->checkboxRect(i).center()).toPoint()));
            // Narrower than 24 px, so the rectangle is that of the box and not of the whole row.
            QVERIFY(box->rect().width() < 24);
        }
        // The second Tab moved the keyboard on, so the first checkbox must no longer report the
        // focus.
        QVERIFY(!surface->child(0)->state().focused);
        // Its action toggles the item, as a press does.
        QAccessibleInterface* bread = surface->child(1);
        // Called on the interface itself, with no key or mouse event involved.
        bread->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(editor().doc().blocks[1].attrs.find(u"checked")->asBool(), true);
        // The same interface object now gives the other name, so the name is worked out when asked
        // for and not kept from before the toggle.
        QCOMPARE(bread->text(QAccessible::Name), QStringLiteral("Вернуть пункт"));
        // Back in the text, no checkbox is focused; a deleted item's checkbox is gone.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCOMPARE(surface->focusChild(), nullptr);
        // The caret goes to the start of "bread", where the two Backspaces take the item away. The
        // check accepts either sign of that: the interface held since before reports itself
        // invalid, or the surface has fewer than two children.
        clickAt(1, 0);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QVERIFY(!bread->isValid() || surface->childCount() < 2);
    }

    /// With KIV_SCREENSHOT_DIR set, keeps pictures of the document look for a person to check:
    /// the welcome document, the callout variants, a code block with a long line and a todo
    /// list with the pointer over a row and with a checkbox focused from the keyboard.
    void documentLookPictures() {
        const QString folder = qEnvironmentVariable("KIV_SCREENSHOT_DIR");
        // In an ordinary run the variable is unset and the test is skipped, so no files are
        // written.
        if (folder.isEmpty()) QSKIP("KIV_SCREENSHOT_DIR not set");
        // Opens a window for one picture and saves it as `name`.png in the folder. An empty list
        // of blocks stands for the welcome document, which goes in through editDocument(). The
        // window stays open afterwards, so more pictures of the same scene can be taken.
        const auto shoot = [&](const char* name, std::vector<Block> blocks, QSize size,
                               std::optional<QPoint> pointer = std::nullopt) {
            if (blocks.empty()) {
                m_window = std::make_unique<QQuickWindow>();
                m_window->resize(size);
                m_surface = new EditorSurface(m_window->contentItem());
                m_surface->setSize(QSizeF(size));
                m_surface->editDocument(createWelcomeDocument());
                m_window->show();
                QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
                m_surface->forceActiveFocus();
            } else {
                open(std::move(blocks), size);
            }
            // Turned off before the pointer moves, so that a hover look is complete in the
            // picture.
            m_surface->setAnimated(false);
            if (pointer) QTest::mouseMove(m_window.get(), *pointer);
            m_surface->update();
            m_window->grabWindow().save(folder + '/' + QString::fromLatin1(name) + ".png");
        };
        shoot("welcome", {}, QSize(900, 1150));
        std::vector<Block> callouts;
        // One callout for each variant, with the variant's name in the id, which keeps the ids
        // distinct, and at the start of the text.
        for (const char* v : {"info", "warning", "error", "tip", "note"})
            callouts.push_back(textBlock(std::string("c") + v, "callout",
                                         std::string(v) + ": a callout with its own colours",
                                         {{u"variant", json::Value(u16(v))}}));
        shoot("callouts", std::move(callouts), QSize(700, 560));
        shoot("code",
              {textBlock("p", "paragraph", "Before the code,\nand a second line."),
               textBlock("c", "code",
                         "int main() {\n    return compute(\"a very long argument that "
                         "runs past the right edge of the block\", 42, true);\n}"),
               textBlock("q", "paragraph", "After the code.")},
              QSize(700, 420));
        shoot("todo",
              {textBlock("t1", "todo-item", "buy milk", {{u"checked", false}}),
               textBlock("t2", "todo-item", "call the plumber", {{u"checked", true}}),
               textBlock("t3", "todo-item", "water the plants", {{u"checked", false}})},
              QSize(600, 260), std::nullopt);
        // The pointer position depends on the layout, which exists only after shoot() has opened
        // the window. That is why the row is hovered here, and why the picture is saved again
        // under the same name, replacing the first one.
        const QRectF row = m_surface->caretRectAt(2, 3);
        QTest::mouseMove(m_window.get(), row.center().toPoint());
        m_surface->update();
        m_window->grabWindow().save(folder + "/todo.png");
        // The keyboard on the first checkbox: its focus ring.
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        m_window->grabWindow().save(folder + "/todo-focus.png");
    }
};

// Supplies a main() with a GUI application, which windows, clipboard and accessibility need.
QTEST_MAIN(SurfaceItemTest)
#include "surface_item_test.moc"
