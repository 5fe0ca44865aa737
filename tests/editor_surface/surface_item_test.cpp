// The editable surface in a real window: key, mouse and input-method events in, document out.

#include "editor/core/params.h"
#include "editor/surface/editor_surface_item.h"
#include "model/document/queries.h"
#include "model/format/welcome.h"
#include "model/text/utf.h"
#include "model_builders.h"
#include "theme/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickWindow>
#include <QtTest/QtTest>

#include <memory>

using namespace kiv;
using kiv::test::textBlock;

namespace {

QString qtext(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

}  // namespace

class SurfaceItemTest : public QObject {
    Q_OBJECT

private:
    ManualScheduler m_time{1'700'000'000'000.0};
    std::unique_ptr<QQuickWindow> m_window;
    EditorSurface* m_surface = nullptr;
    std::shared_ptr<SurfaceEditor> m_parts;

    void open(std::vector<Block> blocks) {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(700, 500);
        m_surface = new EditorSurface(m_window->contentItem());
        m_surface->setSize(QSizeF(700, 500));
        m_parts = std::make_shared<SurfaceEditor>(createDocument(std::move(blocks), "doc"), m_time,
                                                  m_time);
        m_surface->setEditor(m_parts);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_surface->forceActiveFocus();
        m_surface->ensureLaidOut();
        m_time.advance(1000);  // entering animations end
    }
    Editor& editor() { return m_parts->editor; }
    QPoint caretPoint(int block, int offset) {
        const QRectF r = m_surface->caretRectAt(block, offset);
        return QPoint(qRound(r.center().x()), qRound(r.center().y()));
    }
    void clickAt(int block, int offset) {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, caretPoint(block, offset));
    }
    void typeText(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(m_window.get(), *c);
    }
    void mouse(QEvent::Type type, QPoint p, ulong timestamp) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, m_window->mapToGlobal(p), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        event.setTimestamp(timestamp);
        QCoreApplication::sendEvent(m_window.get(), &event);
    }
    QString text(int block) { return m_surface->blockText(block); }
    std::size_t highlightCount(std::size_t block) {
        std::size_t n = 0;
        for (const Annotation& a : editor().doc().blocks[block].annotations)
            n += a.type == "highlight";
        return n;
    }

private Q_SLOTS:
    void initTestCase() { loadThemeFonts(); }
    void cleanup() {
        m_surface = nullptr;
        m_window.reset();
        m_parts.reset();
    }

    void typingEnterAndBackspace() {
        open({textBlock("a", "paragraph", "hello"), textBlock("b", "paragraph", "world")});
        clickAt(0, 5);
        QCOMPARE(editor().selection(), collapsedSelection("a", 5));
        typeText(" you");
        QCOMPARE(text(0), QStringLiteral("hello you"));

        QTest::keyClick(m_window.get(), Qt::Key_Left);
        QTest::keyClick(m_window.get(), Qt::Key_Left);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QCOMPARE(m_surface->blockCount(), 3);
        QCOMPARE(text(0), QStringLiteral("hello y"));
        QCOMPARE(text(1), QStringLiteral("ou"));
        QCOMPARE(editor().selection().head.offset, 0.0);

        // Backspace at the start of a block merges it into the one before.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QCOMPARE(m_surface->blockCount(), 2);
        QCOMPARE(text(0), QStringLiteral("hello you"));
        QCOMPARE(editor().selection(), collapsedSelection("a", 7));

        // Word deletion before the caret, and undo through the platform shortcut.
        QTest::keyClick(m_window.get(), Qt::Key_End);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(text(0), QStringLiteral("hello "));
        QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text(0), QStringLiteral("hello you"));
    }

    void composition() {
        open({textBlock("a", "paragraph", "ab")});
        clickAt(0, 2);
        QInputMethodEvent preedit(QStringLiteral("ни"),
                                  {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
        QCoreApplication::sendEvent(m_surface, &preedit);
        QVERIFY(m_parts->content.composing());
        QCOMPARE(text(0), QStringLiteral("ab"));
        // Keys during the composition belong to the input method.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QCOMPARE(text(0), QStringLiteral("ab"));
        m_surface->ensureLaidOut();
        QVERIFY(m_surface->caretRectAt(0, 2).isValid());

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
        QCOMPARE(editor().selection(), (Selection{{"a", 5}, {"a", 3}, false}));
        QCOMPARE(m_surface->selectedText(), QStringLiteral("lo"));
        typeText("X");
        QCOMPARE(text(0), QStringLiteral("helX"));
        // Word jump with Shift extends by a word.
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editor().selection().head.offset, 0.0);
    }

    void tripleClickThenBold() {
        open({textBlock("a", "paragraph", "first line"), textBlock("b", "paragraph", "second")});
        // Hand-made events with their own timestamps: a double click, then a third press soon
        // after.
        const QPoint p = caretPoint(0, 3);
        const ulong t = 100000;
        mouse(QEvent::MouseButtonPress, p, t);
        mouse(QEvent::MouseButtonRelease, p, t + 20);
        mouse(QEvent::MouseButtonPress, p, t + 60);
        mouse(QEvent::MouseButtonDblClick, p, t + 60);
        mouse(QEvent::MouseButtonRelease, p, t + 80);
        QCOMPARE(m_surface->selectedText(), QStringLiteral("first"));
        mouse(QEvent::MouseButtonPress, p, t + 150);
        mouse(QEvent::MouseButtonRelease, p, t + 170);
        QCOMPARE(editor().selection(), (Selection{{"a", 0}, {"a", 10}, false}));
        QTest::keyClick(m_window.get(), Qt::Key_B, Qt::ControlModifier);
        const Block& block = editor().doc().blocks[0];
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
        QCOMPARE(m_surface->blockCount(), 1);
        QCOMPARE(text(0), QStringLiteral("aone\ntwob"));
        // Copy and cut of a selection.
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(m_window.get(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("wo"));
        QCOMPARE(text(0), QStringLiteral("aone\ntb"));
    }

    void highlightAndEraserStrokes() {
        open({textBlock("a", "paragraph", "highlight this sentence")});
        m_surface->setHighlightActive(true);
        m_surface->setHighlightColor(QStringLiteral("green"));
        QVERIFY(!m_surface->flags().testFlag(QQuickItem::ItemAcceptsInputMethod));
        QCOMPARE(m_surface->cursor().shape(), Qt::CrossCursor);
        typeText("x");  // no text input while the tool is on
        QCOMPARE(text(0), QStringLiteral("highlight this sentence"));

        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 2));
        QTest::mouseMove(m_window.get(), caretPoint(0, 6));
        QTest::mouseMove(m_window.get(), caretPoint(0, 14));
        QVERIFY(editor().getGesturePreview().has_value());
        QVERIFY(!m_surface->rangeRects("a", 2, 14).empty());
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 14));
        m_time.runPending();
        QCOMPARE(highlightCount(0), std::size_t{1});
        const Annotation& stored = editor().doc().blocks[0].annotations[0];
        QCOMPARE(stored.range.anchor.offset, 2.0);
        QCOMPARE(stored.range.head.offset, 14.0);
        QCOMPARE(qtext(stored.attrs.find(u"color")->asString()), QStringLiteral("green"));

        m_surface->setHighlightColor(QStringLiteral("eraser"));
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 4));
        QTest::mouseMove(m_window.get(), caretPoint(0, 5));
        QTest::mouseMove(m_window.get(), caretPoint(0, 6));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 6));
        m_time.runPending();
        QCOMPARE(highlightCount(0), std::size_t{2});
        std::vector<std::pair<double, double>> ranges;
        for (const Annotation& a : editor().doc().blocks[0].annotations)
            ranges.emplace_back(a.range.anchor.offset, a.range.head.offset);
        std::sort(ranges.begin(), ranges.end());
        QCOMPARE(ranges[0], std::make_pair(2.0, 4.0));
        QCOMPARE(ranges[1], std::make_pair(6.0, 14.0));

        m_surface->setHighlightActive(false);
        QVERIFY(m_surface->flags().testFlag(QQuickItem::ItemAcceptsInputMethod));
    }

    void todoCheckboxClick() {
        open({textBlock("t", "todo-item", "milk", {{u"checked", false}}),
              textBlock("p", "paragraph", "note")});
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
        b.content = {TextSegment{u"see ", {}}, link};
        open({b});
        QSignalSpy spy(m_surface, &EditorSurface::noteNavigate);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, caretPoint(0, 7) + QPoint(-3, 0));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("note-42"));
    }

    void repaintOfWhatChangedMatchesAWholeRepaint() {
        open({textBlock("a", "heading", "Title", {{u"level", 1}}),
              textBlock("b", "paragraph", "first words here"),
              textBlock("c", "callout", "careful", {{u"variant", u"tip"}}),
              textBlock("d", "paragraph", "last")});
        m_surface->setAnimated(false);
        m_surface->update();
        (void)m_window->grabWindow();
        // Typing, a split that moves the blocks below, a join, and a selection over two blocks:
        // each frame draws only the blocks that changed.
        clickAt(1, 5);
        typeText("xyz");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        (void)m_window->grabWindow();
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QTest::keyClick(m_window.get(), Qt::Key_Down, Qt::ShiftModifier);
        const QImage partial = m_window->grabWindow();
        m_surface->update();
        const QImage whole = m_window->grabWindow();
        if (partial != whole) {
            partial.save(QDir::temp().filePath(QStringLiteral("kiv-partial.png")));
            whole.save(QDir::temp().filePath(QStringLiteral("kiv-whole.png")));
            QRect diff;
            int maxDelta = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x)
                    if (partial.pixel(x, y) != whole.pixel(x, y)) {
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
        m_surface->editDocument(createWelcomeDocument());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_surface->forceActiveFocus();
        const QImage image = m_window->grabWindow();
        image.save(QDir::temp().filePath(QStringLiteral("kiv-surface-welcome.png")));
        // Paper at the corner, ink where the first heading stands.
        QCOMPARE(image.pixelColor(2, 2).name(), QStringLiteral("#fffcf8"));
        int inked = 0;
        for (int y = 30; y < 120; ++y)
            for (int x = 30; x < 400; ++x) inked += image.pixelColor(x, y).lightness() < 128;
        QVERIFY(inked > 50);
    }
};

QTEST_MAIN(SurfaceItemTest)
#include "surface_item_test.moc"
