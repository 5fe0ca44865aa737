// The theme: the named animations and the reduced-motion switch, down to the QML pieces that
// run them, and the font families with their fallbacks.
#include "theme/theme.h"
#include "theme/theme_tokens.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Kiv_ThemePlugin)

namespace kiv {

class ThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void animations_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("endless");
        for (const theme::Animation& a : theme::animations) {
            const QString name = QString::fromUtf8(a.name.data(), qsizetype(a.name.size()));
            QTest::newRow(qPrintable(name)) << name << a.durationMs << a.endless;
        }
    }

    void animations() {
        QFETCH(QString, name);
        QFETCH(int, duration);
        QFETCH(bool, endless);
        Theme theme;
        QCOMPARE(theme.duration(name), duration);
        QCOMPARE(theme.loops(name), endless ? -1 : 1);
        QCOMPARE(theme.motion().value(name).toMap().value("duration").toInt(), duration);

        theme.setReducedMotion(true);
        QCOMPARE(theme.duration(name), 1);
        QCOMPARE(theme.loops(name), 1);
        QCOMPARE(theme.motion().value(name).toMap().value("loops").toInt(), 1);
    }

    void namedDurationsAreTheDesignedOnes() {
        Theme theme;
        QCOMPARE(theme.duration("orbit-spin"), 1200);
        QCOMPARE(theme.duration("orbit-pulse"), 1500);
        QCOMPARE(theme.duration("skeleton-shimmer"), 1600);
        QCOMPARE(theme.duration("editor-work-area-calm"), 28000);
        QCOMPARE(theme.duration("no-such-animation"), 0);
    }

    void reducedMotionNotifiesOnlyOnChange() {
        Theme theme;
        QSignalSpy spy(&theme, &Theme::reducedMotionChanged);
        theme.setReducedMotion(false);
        QCOMPARE(spy.count(), 0);
        theme.setReducedMotion(true);
        theme.setReducedMotion(true);
        QCOMPARE(spy.count(), 1);
    }

    void piecesStandStillUnderReducedMotion_data() {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QStringList>("animations");
        QTest::newRow("loading orbit")
            << QStringLiteral("LoadingOrbit { size: \"large\" }") << QStringList{"spin", "pulse"};
        QTest::newRow("skeleton") << QStringLiteral("Skeleton { width: 200; height: 12 }")
                                  << QStringList{"shimmer"};
    }

    void piecesStandStillUnderReducedMotion() {
        QFETCH(QString, piece);
        QFETCH(QStringList, animations);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(
            QStringLiteral(
                "import QtQuick\nimport Kiv.Theme\nWindow { width: 240; height: 80; visible: true\n"
                "property Item piece: %1 }")
                .arg(piece)
                .toUtf8(),
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto* item = window->property("piece").value<QQuickItem*>();
        QVERIFY(item);
        item->setParentItem(window->contentItem());
        QVERIFY(QTest::qWaitForWindowExposed(window));

        for (const QString& name : animations) {
            auto* animation = item->findChild<QObject*>(name);
            QVERIFY2(animation, qPrintable(name));
            QVERIFY2(animation->property("running").toBool(), qPrintable(name));
            QCOMPARE(animation->property("loops").toInt(), -1);
        }

        auto* theme = engine.singletonInstance<Theme*>(qmlTypeId("Kiv.Theme", 1, 0, "Theme"));
        QVERIFY(theme);
        theme->setReducedMotion(true);
        for (const QString& name : animations) {
            QObject* animation = item->findChild<QObject*>(name);
            QCOMPARE(animation->property("loops").toInt(), 1);
            // One 1 ms run, then it stands still.
            QTRY_VERIFY2(!animation->property("running").toBool(), qPrintable(name));
        }
    }

    void fontsAreEmbeddedWithFallbacks() {
        Theme theme;
        QCOMPARE(theme.fontSans(), QStringLiteral("Manrope"));
        QCOMPARE(theme.fontDisplay(), QStringLiteral("Sora"));
        QCOMPARE(theme.fontMono(), QStringLiteral("JetBrains Mono"));
    }

    void fontFallbackOrder_data() {
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("expected");
        QTest::newRow("display face present")
            << QStringList{"Sora", "Manrope"} << QStringLiteral("Sora");
        QTest::newRow("no Sora") << QStringList{"Manrope", "DejaVu Sans"}
                                 << QStringLiteral("Manrope");
        QTest::newRow("neither") << QStringList{"DejaVu Sans"} << QStringLiteral("System");
        QTest::newRow("case-insensitive") << QStringList{"sora"} << QStringLiteral("Sora");
    }

    void fontFallbackOrder() {
        QFETCH(QStringList, available);
        QFETCH(QString, expected);
        QCOMPARE(Theme::pickFamily({"Sora", "Manrope", "System"}, available), expected);
    }
};

}  // namespace kiv

QTEST_MAIN(kiv::ThemeTest)
#include "theme_test.moc"
