// The shared view elements: stacked modal sheets and the window's one Escape stack driven by
// real key and mouse events, and the user initials.
#include "theme/escape_stack.h"
#include "views/elements/user_initials.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Checks modal sheets in a real window with simulated keys and mouse, the Escape stack on plain
// objects, and the user initials from a data table. The sheet tests call open themselves to build
// an engine, a window and a small QML scene, and cleanup takes these down after every test,
// including those that never built them. The two imports link the static QML plugins into the
// program, so that the scene's import of Kiv.Views.Elements can be resolved.
Q_IMPORT_QML_PLUGIN(Kiv_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Kiv_Views_ElementsPlugin)

namespace kiv {

// Keeps the scene in members so that cleanup can free it even when a failed check leaves a test
// early.
class ViewElementsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by hand: component.create() leaves the object to its caller, and setParentItem only
    // makes it part of the window's picture.
    QQuickItem* m_root = nullptr;

    // Two sheets and a text field behind them that holds the focus, in an 800 x 600 window.
    void open() {
        m_engine = std::make_unique<QQmlEngine>();
        // Modules compiled into the program live in its resources, so the engine has to look for
        // imports there.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        // The aliases on the root make the inner ids reachable from C++ through property(). Each
        // sheet's closeRequested handler clears open itself, so a test that sees a sheet close has
        // also seen the request arrive.
        component.setData(R"(
            import QtQuick
            import Kiv.Views.Elements
            Item {
                width: 800; height: 600
                property alias first: first
                property alias second: second
                property alias field: field
                TextInput { id: field; width: 200; height: 30; focus: true }
                ModalSheet {
                    id: first; title: "first"
                    onCloseRequested: open = false
                    Item { width: 100; height: 300 }
                }
                ModalSheet {
                    id: second; title: "second"
                    onCloseRequested: open = false
                    Item { width: 100; height: 120 }
                }
            })",
                          QUrl());
        // Turns a QML or import error into a readable message before create() is tried.
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 600);
        m_root = qobject_cast<QQuickItem*>(component.create());
        QVERIFY(m_root);
        // Keeps the JavaScript garbage collector from deleting the root, which cleanup deletes
        // itself.
        m_engine->setObjectOwnership(m_root, QQmlEngine::CppOwnership);
        m_root->setParentItem(m_window->contentItem());
        m_window->show();
        // Input is simulated only once the window is on screen. The text field then takes the
        // focus, so a test can tell whether closing the sheets gives it back.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->requestActivate();
        field()->forceActiveFocus();
    }
    QObject* sheet(const char* name) { return m_root->property(name).value<QObject*>(); }
    QQuickItem* field() { return m_root->property("field").value<QQuickItem*>(); }
    bool isOpen(const char* name) { return sheet(name)->property("open").toBool(); }
    QQuickItem* panel(const char* name) {
        return sheet(name)->property("panel").value<QQuickItem*>();
    }
    // Gives the panel's centre in scene coordinates, which the mouse functions take as window
    // positions. The panel needs its final size and place, so wait until it is visible.
    QPoint panelCentre(const char* name) {
        QQuickItem* p = panel(name);
        return p->mapToScene(QPointF(p->width() / 2, p->height() / 2)).toPoint();
    }

private Q_SLOTS:
    void cleanup() {
        // The root goes first, while the window that shows it and the engine that made it still
        // exist. Deleting null is harmless, so tests without a scene pass through here too.
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
    }

    void escapeClosesOnlyTheTopmostSheet() {
        open();
        sheet("first")->setProperty("open", true);
        // Opened last, so this sheet is on top and has to take the first Escape. The other one
        // must stay open until the second key press.
        sheet("second")->setProperty("open", true);
        QTRY_VERIFY(panel("second")->isVisible());
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!isOpen("second"));
        QVERIFY(isOpen("first"));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!isOpen("first"));
        // With nothing open, Escape goes to the focused item again and the focus came back.
        QVERIFY(field()->hasActiveFocus());
    }

    void reopenedSheetStacksAboveTheOther() {
        open();
        sheet("first")->setProperty("open", true);
        sheet("second")->setProperty("open", true);
        // Opening order counts, not declaration order. After closing and reopening, the first
        // sheet is the newest and has to lie above the second.
        sheet("first")->setProperty("open", false);
        sheet("first")->setProperty("open", true);
        // The panel's parent is the layer that carries the stacking order. Both the drawing order
        // and the Escape order are checked, since they must agree.
        QQuickItem* firstLayer = panel("first")->parentItem();
        QQuickItem* secondLayer = panel("second")->parentItem();
        QVERIFY(firstLayer->z() > secondLayer->z());
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!isOpen("first"));
        QVERIFY(isOpen("second"));
    }

    void backdropPressClosesOnlyWhenItBeganThere() {
        open();
        sheet("first")->setProperty("open", true);
        QTRY_VERIFY(panel("first")->isVisible());
        // A drag from inside the panel that ends on the backdrop keeps the sheet.
        const QPoint inside = panelCentre("first");
        // The point (10, 10) lies on the backdrop near the window's corner. Press and release are
        // sent separately because a single click cannot begin in one place and end in another.
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, inside);
        QTest::mouseMove(m_window.get(), QPoint(10, 10));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(isOpen("first"));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, inside);
        QVERIFY(isOpen("first"));
        // Only this press begins on the backdrop, so only this one closes the sheet.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!isOpen("first"));
    }

    // The stack takes plain QObjects, so its order can be tested without a window. The steps run
    // as follows: a, b is pushed, a again gives b, a; closing reports a and leaves b; the
    // destroyed layer drops out; closing reports b and leaves nothing.
    void escapeStackWithoutWindow() {
        EscapeStack stack;
        QObject a, b;
        QSignalSpy closed(&stack, &EscapeStack::closeRequested);
        const int first = stack.push(&a);
        QVERIFY(stack.push(&b) > first);
        QVERIFY(stack.isTop(&b));
        stack.push(&a);  // an open layer pushed again moves to the top
        QVERIFY(stack.isTop(&a));
        // Pushing a layer again moves it and adds no second entry, so the depth is 2, not 3.
        QCOMPARE(stack.depth(), 2);
        QVERIFY(stack.closeTop());
        // takeFirst empties the spy, so the next check sees only the signal of the next close.
        QCOMPARE(closed.takeFirst().at(0).value<QObject*>(), &a);
        {
            QObject gone;
            stack.push(&gone);
        }  // a destroyed layer is skipped
        QVERIFY(stack.closeTop());
        QCOMPARE(closed.takeFirst().at(0).value<QObject*>(), &b);
        // An empty stack answers false, which tells the caller that nothing was closed.
        QVERIFY(!stack.closeTop());
        QCOMPARE(stack.depth(), 0);

        // A layer drawn beneath the others (the toast) closes only after those open before it.
        QObject sheet, toast;
        stack.push(&sheet);
        // pushBottom places the toast under the sheet although it came later, so the sheet is
        // closed first.
        stack.pushBottom(&toast);
        QVERIFY(stack.isTop(&sheet));
        QVERIFY(stack.closeTop());
        QCOMPARE(closed.takeFirst().at(0).value<QObject*>(), &sheet);
        QVERIFY(stack.closeTop());
        QCOMPARE(closed.takeFirst().at(0).value<QObject*>(), &toast);
    }

    void initials_data() {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("expected");
        // Only the first two words count, so the third adds no letter, and the result is in
        // capitals.
        QTest::newRow("three words") << "анна мария петрова"
                                     << ""
                                     << ""
                                     << "АМ";
        // The outer blanks are ignored, and a single word gives a single letter. It is not topped
        // up from the name or the e-mail.
        QTest::newRow("display name wins") << " Lev "
                                           << "Other Name"
                                           << "x@y.z"
                                           << "L";
        // A display name of blanks alone counts as empty, so the next source is used.
        QTest::newRow("name when no display name") << "  "
                                                   << "ivan ivanov"
                                                   << ""
                                                   << "II";
        QTest::newRow("only e-mail") << ""
                                     << ""
                                     << "kate@example.com"
                                     << "K";
        // With every source blank the result is a question mark, never an empty string.
        QTest::newRow("nothing") << ""
                                 << " "
                                 << ""
                                 << "?";
        // The first letter takes two UTF-16 units in a QString. It has to be taken whole and
        // capitalised as one character, as cutting after one unit would leave half a letter.
        QTest::newRow("letter outside the basic plane")
            << QString::fromUtf8("\xF0\x90\x90\xA8x y") << ""
            << "" << QString::fromUtf8("\xF0\x90\x90\x80Y");
    }

    void initials() {
        QFETCH(QString, displayName);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, expected);
        QCOMPARE(userInitials(displayName, name, email), expected);
    }
};

}  // namespace kiv

QTEST_MAIN(kiv::ViewElementsTest)
#include "view_elements_test.moc"
