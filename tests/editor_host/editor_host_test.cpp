// The editor host in a real window, driven by real key and pointer events: the right-click
// formatting menu, the callout menu, the "[[" completion, the note-link hover card, the width
// handles and the window's Escape stack. Time for the editor and the width model is a manual
// clock.

#include "editor/surface/editor_controller.h"
#include "editor/surface/work_area_width.h"
#include "model/document/queries.h"
#include "model/format/document_json.h"
#include "model/text/utf.h"
#include "tests/support/document_builders.h"
#include "theme/theme.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

// For a QML module that is linked in statically, nothing in the C++ code names its plugin class,
// so the linker may drop it. This macro refers to the class and registers it, which lets the
// `import Kiv.Editor` lines in the scenes below resolve.
Q_IMPORT_QML_PLUGIN(Kiv_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Kiv_EditorPlugin)

using namespace kiv;
using kiv::test::textBlock;

namespace {

// The callout menu sits in the top 48 px and the host takes the 852 px under it, so surface
// positions must be mapped before they serve as window positions. The aliases make both items
// readable from C++ as properties of the root. The search is a case-sensitive prefix test: "Пла"
// keeps both titles, with "Планы" at index 1, and "zz" keeps none. The preview function answers at
// once, so no test has to wait for it.
const char* kScene = R"(
    import QtQuick
    import Kiv.Editor
    Item {
        width: 1400; height: 900
        property alias host: host
        property alias callout: callout
        property var searches: []
        CalloutMenu { id: callout; controller: host.controller; x: 8; y: 8 }
        EditorHost {
            id: host
            y: 48
            width: parent.width
            height: parent.height - 48
            enableWidthResize: true
            contentWidthPx: 700
            noteSearch: (q) => [{ id: "n1", title: "План" }, { id: "n2", title: "Планы" }]
                               .filter((n) => n.title.startsWith(q))
            notePreview: (id) => ({ id: id, title: "Fresh title", preview: "First lines of the note" })
        }
    })";

}  // namespace

// Tests that need the QML scene call open() first and then work through the pointers it fills in;
// two tests build their own objects instead and must not touch those pointers. Input goes to the
// window, results are read from the document, the controller or the items. Time-outs run on
// m_time, so a test steps to the exact millisecond, while QTRY_ checks wait in real time for what
// the event loop does. m_time is declared first so that it is destroyed last, after whatever still
// holds a reference to it.
class EditorHostTest : public QObject {
    Q_OBJECT

    ManualScheduler m_time{1'700'000'000'000};
    // The engine has to outlive the items created by it. cleanup() keeps to that order, and so
    // does the reverse order in which members are destroyed.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned here and deleted by cleanup(). The four pointers below are borrowed from what this
    // item holds; cleanup() does not reset them, so they are valid only between open() and the end
    // of the same test.
    QQuickItem* m_root = nullptr;
    QQuickItem* m_host = nullptr;
    EditorController* m_ctl = nullptr;
    EditorSurface* m_surface = nullptr;
    WorkAreaWidth* m_width = nullptr;

    // Creates the scene in a window, then replaces the editor the host made for itself with one
    // that holds `blocks` and runs on m_time. It returns with the window active, the surface
    // focused and the clock one second on. A failed check leaves the method early with some
    // pointers still null, so callers ask currentTestFailed() before going on.
    void open(std::vector<Block> blocks) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(kScene, QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1400, 900);
        m_root = qobject_cast<QQuickItem*>(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        // Keeps the QML garbage collector away from the root, which cleanup() deletes by hand.
        m_engine->setObjectOwnership(m_root, QQmlEngine::CppOwnership);
        // This sets the visual parent only. The window does not become the owner, so destroying it
        // would not delete the root.
        m_root->setParentItem(m_window->contentItem());
        m_host = m_root->property("host").value<QQuickItem*>();
        m_ctl = m_host->property("controller").value<EditorController*>();
        m_surface = m_host->property("surface").value<EditorSurface*>();
        m_width = m_host->findChild<WorkAreaWidth*>();
        QVERIFY(m_ctl && m_surface && m_width);
        // The width handles wait on the same clock as the editor from here on, which lets the
        // resize test step through the pause before a keyboard resize is committed.
        m_width->setScheduler(&m_time);
        m_surface->setAnimated(false);
        // One clock serves both time arguments of the assembly, so a single advance() moves
        // everything the editor waits for.
        m_ctl->useEditor(std::make_shared<EditorAssembly>(createDocument(std::move(blocks), "doc"),
                                                          m_time, m_time));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->requestActivate();
        // An item gets active focus only in an active window, so activation has to be complete
        // before the surface asks for the focus.
        QTRY_VERIFY(m_window->isActive());
        m_surface->forceActiveFocus();
        m_surface->ensureLaidOut();
        // Runs out whatever was scheduled while opening, so the delays measured by a test start
        // from a quiet clock.
        m_time.advance(1000);
    }
    Editor& editor() { return m_ctl->parts()->editor; }
    // Window position of the middle of the caret at a text offset. Layout is brought up to date
    // first, because an edit just before the call may have moved the text. Scene coordinates are
    // what QTest expects for a window, and the mapping adds the host's offset from the top.
    QPoint at(int block, int offset) {
        m_surface->ensureLaidOut();
        const QRectF r = m_surface->caretRectAt(block, offset);
        return m_surface->mapToScene(r.center()).toPoint();
    }
    QPoint centre(QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // The visible item under `root` whose `property` equals `value` (menu rows by label, ...).
    QQuickItem* findItem(QQuickItem* root, const char* property, const QString& value) {
        // A null root gives null, so the result of panel() can be passed on unchecked.
        if (!root) return nullptr;
        // Depth first: each child is tested before its own descendants, and the first match wins.
        for (QQuickItem* child : root->childItems()) {
            // isVisible() also takes the ancestors into account, so the rows of a closed menu do
            // not match. An item without the property reads as an empty string.
            if (child->isVisible() && child->property(property).toString() == value) return child;
            if (QQuickItem* found = findItem(child, property, value)) return found;
        }
        return nullptr;
    }
    // The item named `objectName` in the window's item tree (menus and cards are built when they
    // first open and sit on the window's overlay).
    QQuickItem* panel(const char* objectName) {
        // A std::function, because the lambda calls itself by name. Unlike findItem() it ignores
        // visibility, so it also returns a menu that exists but is closed, and null for one that
        // has not been built yet.
        const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == QLatin1String(objectName)) return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* found = find(child)) return found;
            return nullptr;
        };
        return find(m_window->contentItem());
    }
    // Each character as a key press and release carrying its text, as a keyboard layout sends it.
    void typeText(const QString& text) {
        // The key code is Key_unknown, so the receiver has to take the character from the event's
        // text; this is how Cyrillic gets in. The loop goes by UTF-16 unit, which would split a
        // character outside the basic plane in two. sendEvent() delivers at once, so the document
        // can be read right after the call.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(m_window.get(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(m_window.get(), &release);
        }
    }
    void rightClick(QPoint p) { QTest::mouseClick(m_window.get(), Qt::RightButton, {}, p); }
    void press(QQuickItem* item) {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(item));
    }
    // Indexes the top-level blocks directly: `block` must be in range, and nested blocks are not
    // counted.
    QString text(std::size_t block) {
        return QString::fromStdU16String(kiv::blockText(editor().doc().blocks[block]));
    }

private Q_SLOTS:
    // Runs once, before the first test, so the text positions of all tests are measured with the
    // same fonts.
    void initTestCase() { loadThemeFonts(); }
    void cleanup() {
        // Runs after each test, failed ones included. The root goes first, while its window and
        // engine still exist; for a test that never called open() it is null and the delete does
        // nothing.
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
    }

    void aSurfaceOutlivingItsControllerLetsGoOfTheEditor() {
        // A closing window deletes its items in any order. The controller's own editor runs on
        // the controller's scheduler, so a focused surface (its caret blink pending there) must
        // not keep that editor once the controller is gone.
        QQuickWindow window;
        window.resize(600, 400);
        auto* surface = new EditorSurface(window.contentItem());
        surface->setSize(QSizeF(600, 400));
        auto controller = std::make_unique<EditorController>();
        // The two calls a QML engine makes around setting the properties of an object. The
        // controller is built in C++ here, so the test makes them itself before it attaches the
        // surface.
        controller->classBegin();
        controller->componentComplete();
        controller->setSurface(surface);
        QVERIFY(surface->editor());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        surface->forceActiveFocus();
        // The focus is the point of the setup: without it the surface would have no caret blink
        // waiting on the controller's scheduler.
        QTRY_VERIFY(surface->hasActiveFocus());

        controller.reset();
        QCOMPARE(surface->editor(), nullptr);
        QTest::keyClick(&window, Qt::Key_A);  // ignored, not a use of the freed scheduler
        // The surface is a child of the window's content item. Deleting it takes it off that
        // parent, so the window does not delete it a second time.
        delete surface;
    }

    void theHostBuildsItsEditorFromTheDocumentItIsGiven() {
        // The page hands the open note over as a document value, as its JSON text, or not at all.
        const Document note = createDocument(
            std::vector<Block>{textBlock("b1", "paragraph", "Из заметки")}, "note-1");
        // Each pair holds the value for initialDoc and a text the first block must contain. The
        // invalid QVariant stands for a host that is given nothing and shows the welcome document.
        const std::vector<std::pair<QVariant, QString>> cases{
            {QVariant::fromValue(EditorDocument(note)), QStringLiteral("Из заметки")},
            {QString::fromStdString(serializeDocument(note)), QStringLiteral("Из заметки")},
            {QVariant(), QStringLiteral("Welcome to Kiv")},
        };
        for (const auto& [given, firstText] : cases) {
            // A fresh engine for each case. The host is declared after the engine and the
            // component, so it is destroyed before them.
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/"));
            QQmlComponent component(&engine);
            component.setData("import QtQuick\nimport Kiv.Editor\nEditorHost {}", QUrl());
            QVariantMap properties;
            // For the third case the property is left out altogether, not passed as an empty
            // value.
            if (given.isValid()) properties.insert(QStringLiteral("initialDoc"), given);
            std::unique_ptr<QObject> host(component.createWithInitialProperties(properties));
            QVERIFY2(host, qPrintable(component.errorString()));
            auto* controller = host->property("controller").value<EditorController*>();
            QVERIFY(controller && controller->parts());
            const Document& built = controller->parts()->editor.doc();
            QVERIFY(built.blocks.size() > 0);
            // The first block in flattened order is checked, with contains() rather than equality,
            // so the welcome text may go on after the expected words.
            QVERIFY2(QString::fromStdU16String(blockText(*flattenBlocks(built).front()))
                         .contains(firstText),
                     qPrintable(firstText));
        }
    }

    void rightClickHeading2MakesALevel2Heading() {
        open({textBlock("a", "paragraph", "first paragraph"),
              textBlock("b", "paragraph", "second paragraph")});
        // QVERIFY inside open() returns from open() alone. Without this line the test would go on
        // with null pointers.
        if (QTest::currentTestFailed()) return;
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at(0, 3));
        // Same paragraph as the left click before it, so the menu acts on block "a" either way.
        rightClick(at(0, 5));
        QQuickItem* menu = panel("formattingMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // Kept inside the window.
        QVERIFY(menu->mapToScene(QPointF(menu->width(), menu->height())).x() <= 1400 - 8);
        m_window->grabWindow().save(QDir::temp().filePath(QStringLiteral("kiv-host-menu.png")));
        QQuickItem* heading2 = findItem(menu, "label", "Heading 2");
        QVERIFY(heading2);
        press(heading2);
        // No QTRY_ here: the menu has to be closed by the time the click has been handled.
        QVERIFY(!menu->isVisible());
        QCOMPARE(editor().doc().blocks[0].type, std::string("heading"));
        QCOMPARE(editor().doc().blocks[0].attrs.find(u"level")->asNumber(), 2.0);
        QCOMPARE(editor().doc().blocks[1].type, std::string("paragraph"));
        // The caret stayed in the text, which keeps the focus.
        QVERIFY(m_surface->hasActiveFocus());
    }

    void selectionAcrossTwoParagraphsDisablesTheMarkRows() {
        open({textBlock("a", "paragraph", "first paragraph"),
              textBlock("b", "paragraph", "second paragraph")});
        if (QTest::currentTestFailed()) return;
        // A drag from offset 6 of the first paragraph to offset 6 of the second, made of separate
        // press, move and release events.
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at(0, 6));
        QTest::mouseMove(m_window.get(), at(1, 6));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at(1, 6));
        QVERIFY(m_ctl->selectionSpansBlocks());
        rightClick(at(0, 8));  // inside the selection: it stays
        QQuickItem* menu = panel("formattingMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        for (const char* label : {"Bold", "Italic", "Underline", "Strikethrough"}) {
            QQuickItem* row = findItem(menu, "label", label);
            // findItem() sees visible items only, so this demands rows that are shown but
            // disabled, not hidden ones.
            QVERIFY2(row && !row->isEnabled(), label);
        }
        QVERIFY(findItem(menu, "label", "Heading 2")->isEnabled());
        press(findItem(menu, "label", "Bold"));  // inert
        QVERIFY(menu->isVisible());
        press(findItem(menu, "label", "Heading 2"));
        // The selection covers both paragraphs, yet the heading is applied to the first alone; the
        // one where the drag ended stays as it was.
        QCOMPARE(editor().doc().blocks[0].type, std::string("heading"));
        QCOMPARE(editor().doc().blocks[1].type, std::string("paragraph"));
    }

    void calloutMenuTogglesTheVariant() {
        open({textBlock("a", "paragraph", "careful here")});
        if (QTest::currentTestFailed()) return;
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at(0, 3));
        auto* callout = m_root->property("callout").value<QQuickItem*>();
        auto* trigger = callout->property("trigger").value<QQuickItem*>();
        // The label without a callout. Once a variant is set, its name follows after a colon.
        QCOMPARE(callout->property("label").toString(), QStringLiteral("Блок"));
        press(trigger);
        QQuickItem* menu = panel("calloutMenu");
        QTRY_VERIFY(menu->isVisible());
        press(findItem(menu, "objectName", "callout-warning"));
        QCOMPARE(editor().doc().blocks[0].type, std::string("callout"));
        QCOMPARE(m_ctl->calloutVariant(), QStringLiteral("warning"));
        QCOMPARE(callout->property("label").toString(), QStringLiteral("Блок: Важно"));
        QVERIFY(!menu->isVisible());
        QVERIFY(m_surface->hasActiveFocus());
        press(trigger);
        QTRY_VERIFY(menu->isVisible());
        // Choosing the variant the block already has takes the callout off again and leaves a
        // plain paragraph.
        press(findItem(menu, "objectName", "callout-warning"));
        QCOMPARE(editor().doc().blocks[0].type, std::string("paragraph"));
        QCOMPARE(callout->property("label").toString(), QStringLiteral("Блок"));
    }

    void typingDoubleBracketShowsTheMenuAndEnterInsertsTheLink() {
        open({textBlock("a", "paragraph", "see ")});
        if (QTest::currentTestFailed()) return;
        // "see " has four characters, so this puts the caret at its end.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at(0, 4));
        typeText(QStringLiteral("[[Пла"));
        QCOMPARE(text(0), QStringLiteral("see [[Пла"));
        QQuickItem* menu = panel("noteLinkMenu");
        QTRY_VERIFY(menu->isVisible());
        // Under the caret.
        const QPoint caret = at(0, 9);
        QVERIFY(menu->mapToScene(QPointF(0, 0)).y() > caret.y());
        // While the menu is open, Down moves its selection from 0 to 1 and not the caret.
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QCOMPARE(m_ctl->linkSelectedIndex(), 1);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(!menu->isVisible());
        // The typed "[[Пла" is replaced by the title "Планы". Both have five characters, so the
        // caret is at 4 + 5 = 9 as before.
        QCOMPARE(text(0), QStringLiteral("see Планы"));
        QCOMPARE(editor().doc().blocks[0].content.back().marks.at(0).type, std::string("noteLink"));
        QCOMPARE(editor().selection(), collapsedSelection("a", 9));
        // Still one block: the menu used up the Enter, which would otherwise have split the
        // paragraph.
        QCOMPARE(editor().doc().blocks.size(), std::size_t{1});

        // A search that finds nothing shows no menu and Enter splits the block.
        typeText(QStringLiteral(" [[zz"));
        QVERIFY(!menu->isVisible());
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QCOMPARE(editor().doc().blocks.size(), std::size_t{2});
    }

    void hoverCardAppearsAfterTheDelayAndNotBefore() {
        Block b = textBlock("a", "paragraph", "");
        TextSegment link{u"target note", {}};
        link.marks.push_back(
            Mark{"noteLink", json::Value(json::Object{{u"noteId", json::Value(u"note-42")},
                                                      {u"noteTitle", json::Value(u"Stored")}})});
        // The link covers offsets 4 to 15. The pointer positions used below are 8, inside it, 17,
        // after it, and 2, before it.
        b.content = {TextSegment{u"see ", {}}, link, TextSegment{u" and more", {}}};
        open({b});
        if (QTest::currentTestFailed()) return;
        QQuickItem* card = panel("noteLinkPreview");
        QTest::mouseMove(m_window.get(), at(0, 8));
        QCOMPARE(m_surface->hoveredNoteId(), QStringLiteral("note-42"));
        // 259 + 1 checks both sides of the 260 ms delay.
        m_time.advance(259);
        QVERIFY(!card->isVisible());
        m_time.advance(1);
        QTRY_VERIFY(card->isVisible());
        // The stored title first, then the page's fresher answer (it answered at once here).
        QCOMPARE(m_ctl->previewTitle(), QStringLiteral("Fresh title"));
        QCOMPARE(m_ctl->previewText(), QStringLiteral("First lines of the note"));
        QVERIFY(card->mapToScene(QPointF(0, 0)).y() > at(0, 8).y());
        m_window->grabWindow().save(QDir::temp().filePath(QStringLiteral("kiv-host-card.png")));

        // Off the link: gone 160 ms later.
        QTest::mouseMove(m_window.get(), at(0, 17));
        m_time.advance(159);
        QVERIFY(card->isVisible());
        m_time.advance(1);
        QVERIFY(!card->isVisible());

        // A quick pass over the link shows nothing.
        QTest::mouseMove(m_window.get(), at(0, 8));
        // 200 ms is less than the delay. The 1000 ms after the pointer has left would cover the
        // missing 60, so the card stays away only if leaving cancels the pending opening.
        m_time.advance(200);
        QTest::mouseMove(m_window.get(), at(0, 2));
        m_time.advance(1000);
        QVERIFY(!card->isVisible());
    }

    void resizeDragAndArrowKeysWithTheClamp() {
        open({textBlock("a", "paragraph", "text")});
        if (QTest::currentTestFailed()) return;
        // m_host is known here only as a QQuickItem, so the spies find the host's signals by name.
        QSignalSpy live(m_host, SIGNAL(contentWidthChange(int)));
        QSignalSpy commit(m_host, SIGNAL(contentWidthCommit(int)));
        auto* paper = m_root->findChild<QQuickItem*>("workAreaContent");
        QCOMPARE(paper->width(), 700.0);
        auto* right = m_root->findChild<QQuickItem*>("rightHandle");
        const QPoint start = centre(right);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
        QTest::mouseMove(m_window.get(), start + QPoint(50, 0));
        QTest::mouseMove(m_window.get(), start + QPoint(100, 0));
        // The paper stays centred, so a handle moved by 100 px changes the width by twice that:
        // 700 + 2 * 100 = 900. The live signal reports it during the drag, the commit waits for
        // the release.
        QCOMPARE(live.last().at(0).toInt(), 900);
        QCOMPARE(commit.count(), 0);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, start + QPoint(100, 0));
        // takeFirst() also empties the spy, so the next commit is again the first entry.
        QCOMPARE(commit.takeFirst().at(0).toInt(), 900);

        auto* left = m_root->findChild<QQuickItem*>("leftHandle");
        const QPoint l = centre(left);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, l);
        // 600 px inwards would give 900 - 1200 = -300; the width stops at its lower limit of 520.
        QTest::mouseMove(m_window.get(), l + QPoint(600, 0));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, l + QPoint(600, 0));
        QCOMPARE(commit.takeFirst().at(0).toInt(), 520);

        // Keys on the focused left handle: ArrowLeft widens; held, it commits once when it stops.
        left->forceActiveFocus();
        for (int i = 0; i < 3; ++i) QTest::keyClick(m_window.get(), Qt::Key_Left);
        QCOMPARE(live.last().at(0).toInt(), 520 + 3 * 24);
        QCOMPARE(commit.count(), 0);
        m_time.advance(400);
        QCOMPARE(commit.count(), 1);
        QCOMPARE(commit.takeFirst().at(0).toInt(), 592);
        // 60 steps of 24 px from 592 would reach 2032, well past the 1400 px of the host.
        for (int i = 0; i < 60; ++i) QTest::keyClick(m_window.get(), Qt::Key_Left);
        QCOMPARE(m_width->width(), 1400.0);  // never wider than the track
    }

    void escapeClosesOnlyTheTopmostLayer() {
        Block b = textBlock("a", "paragraph", "");
        TextSegment link{u"target note", {}};
        link.marks.push_back(
            Mark{"noteLink", json::Value(json::Object{{u"noteId", json::Value(u"note-42")}})});
        b.content = {TextSegment{u"see ", {}}, link, TextSegment{u" and more words here", {}}};
        open({b});
        if (QTest::currentTestFailed()) return;
        QQuickItem* card = panel("noteLinkPreview");
        QTest::mouseMove(m_window.get(), at(0, 8));
        // The clock is not moved again after this. The card cannot run out its own closing delay,
        // so whatever closes below was closed by Escape.
        m_time.advance(260);
        QTRY_VERIFY(card->isVisible());
        // Offset 25 is in the plain text after the link, which ends at 15. The menu opens while
        // the card is still up, which gives the two layers.
        rightClick(at(0, 25));
        QQuickItem* menu = panel("formattingMenu");  // built when it first opens
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(card->isVisible());
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!menu->isVisible());
        QVERIFY(card->isVisible());
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!card->isVisible());
        // With nothing open, Escape reaches the text again and changes nothing there.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCOMPARE(text(0), QStringLiteral("see target note and more words here"));
    }
};

// Supplies a main() with a GUI application, which the windows above need.
QTEST_MAIN(EditorHostTest)
#include "editor_host_test.moc"
