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

#include <algorithm>
#include <memory>

// Pulls the statically linked plugin of the module into the test binary, so that `import
// Kiv.Theme` resolves in the scenes below. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(Kiv_ThemePlugin)

namespace kiv {

/// A scene (a `Window` in QML) built with the theme's module and shown.
struct ShownScene {
    // Declared before `root` so that it is destroyed after it: the objects of the scene must not
    // outlive their engine.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    // Points into `root` and owns nothing. It is null when the QML failed or its root is not a
    // window, so tests check it before they use the scene.
    QQuickWindow* window = nullptr;
    QString error;

    explicit ShownScene(const QByteArray& qml) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        // create() answers null when the QML has errors; the cast below passes that null on, and
        // the component's messages are kept in `error`.
        root.reset(component.create());
        window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) error = component.errorString();
    }
    /// The window as drawn; `scale`: device pixels per item pixel.
    [[nodiscard]] QImage grab(int* scale) const {
        // The image is in device pixels, so a 960 wide window that yields a 1920 wide image has
        // scale 2. Callers multiply item coordinates by that before they read pixels. The window
        // must be non-null.
        QImage image = window->grabWindow();
        *scale = image.width() / window->width();
        return image;
    }
};

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// of the same name without the ending. The type in each QFETCH has to match the one in addColumn.
// Some tests ask a Theme object directly; others build QML, and the drawing tests put a reference
// and the theme's own piece in one window and compare the same spot in both halves.
class ThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The designed timings, written out here so a slip in the theme's table shows up.
    void animations_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("endless");
        // The animation's name serves as the row's tag too, so a failure names the animation.
        const auto row = [](const char* name, int duration, bool endless) {
            QTest::newRow(name) << QString::fromUtf8(name) << duration << endless;
        };
        // A new animation needs a row here and a higher count in namedDurationsAreTheDesignedOnes.
        row("block-fade-in", 360, false);
        row("block-settle", 240, false);
        row("panel-fade-in", 220, false);
        row("stats-panel-in", 360, false);
        row("login-preview-settle", 520, false);
        row("editor-focus-panel-breathe", 30000, true);
        row("editor-work-area-calm", 28000, true);
        row("editor-work-area-haze", 32000, true);
        row("skeleton-shimmer", 1600, true);
        row("editor-skeleton-shimmer", 1900, true);
        row("orbit-spin", 1200, true);
        row("orbit-pulse", 1500, true);
        row("mood-glyph-sink", 520, false);
        row("mood-glyph-sway", 560, false);
        row("mood-glyph-breathe", 520, false);
        row("mood-glyph-rise", 560, false);
        row("mood-glyph-bloom", 620, false);
        row("mood-glyph-spark", 620, false);
        row("soft-transition", 220, false);
    }

    void animations() {
        QFETCH(QString, name);
        QFETCH(int, duration);
        QFETCH(bool, endless);
        Theme theme;
        QCOMPARE(theme.duration(name), duration);
        // An endless animation has a loop count of -1; the others run once.
        QCOMPARE(theme.loops(name), endless ? -1 : 1);
        QCOMPARE(theme.motion().of(name).duration, duration);

        theme.setReducedMotion(true);
        // Reduced motion gives every row the same answer, 1 ms and one run, whatever its designed
        // length. It is 1 and not 0, which is the answer for an unknown name.
        QCOMPARE(theme.duration(name), 1);
        QCOMPARE(theme.loops(name), 1);
        QCOMPARE(theme.motion().of(name).loops, 1);
    }

    void namedDurationsAreTheDesignedOnes() {
        Theme theme;
        // Together with the rows this closes the table from both sides: the rows show that their
        // 19 names are known, and the count shows that there is no twentieth name without a row.
        QCOMPARE(ThemeMotion::names().size(), 19);  // the rows of animations_data
        // An unknown name is no error: it lasts 0 ms and runs once, so a misspelt name would show
        // only as a missing animation.
        QCOMPARE(theme.duration("no-such-animation"), 0);
        QCOMPARE(theme.loops("no-such-animation"), 1);
    }

    // The tokens generated from the table reach QML as properties with their values.
    void tokenProperties_data() {
        // One row for each kind of token, not for each token.
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("colour") << QByteArray("surface") << QVariant(QColor(0xfa, 0xf8, 0xf5));
        QTest::newRow("colour with alpha")
            << QByteArray("selection") << QVariant(QColor(0x8b, 0x73, 0x55, 0x2e));
        QTest::newRow("rgb triplet") << QByteArray("shadowRgb") << QVariant(QColor(67, 52, 34));
        QTest::newRow("number") << QByteArray("radiusPanel") << QVariant(22.0);
        // Written as the product, 35.2, so that the expected double is rounded the same way as a
        // computed one.
        QTest::newRow("expression") << QByteArray("editorH1Px") << QVariant(2.2 * 16);
        // The form QML's bezier easing takes: two control points, (0.22, 1) and (0.36, 1), then
        // the end point (1, 1).
        QTest::newRow("curve") << QByteArray("easeSoft")
                               << QVariant(QVariantList{0.22, 1.0, 0.36, 1.0, 1.0, 1.0});
    }

    void tokenProperties() {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        Theme theme;
        // Looked up by name, the way QML reaches it. An unknown name gives an invalid variant,
        // which the next check reports as such instead of as a wrong value.
        const QVariant value = theme.property(property.constData());
        QVERIFY2(value.isValid(), property.constData());
        // Lists are compared number by number, so the comparison is the tolerant one for doubles
        // and does not depend on how each element is stored.
        if (expected.typeId() == QMetaType::QVariantList) {
            const QVariantList got = value.toList();
            const QVariantList want = expected.toList();
            // Checked first, because the loop indexes `got` by the length of `want`.
            QCOMPARE(got.size(), want.size());
            for (qsizetype i = 0; i < want.size(); ++i)
                QCOMPARE(got[i].toDouble(), want[i].toDouble());
        } else {
            QCOMPARE(value, expected);
        }
    }

    // QML reads the tones as the named properties of one value.
    void tonesByName() {
        // The variant holds its own copy of the value, so it stays usable after the temporary
        // Theme is gone.
        const QVariant tones = Theme().property("tones");
        // Null when the type of the value has no meta-object, in which case QML could not read
        // named properties from it either.
        const QMetaObject* meta = tones.metaType().metaObject();
        QVERIFY(meta);
        // Catches a tone added or dropped, which the two samples below would miss.
        QCOMPARE(meta->propertyCount(), 20);
        // The value is a plain gadget and not a QObject, so it is read through its address. An
        // unknown name yields an invalid colour, which fails the comparison.
        const auto tone = [&](const char* name) {
            return meta->property(meta->indexOfProperty(name))
                .readOnGadget(tones.constData())
                .value<QColor>();
        };
        QCOMPARE(tone("red500"), QColor(0xef, 0x44, 0x44));
        QCOMPARE(tone("gray900"), QColor(0x11, 0x18, 0x27));
    }

    // False is the starting state, so setting it is no change and sends nothing; of the two calls
    // with true only the first one counts.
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
        // The QML text of the piece, pasted into the scene, and the object names of the animations
        // to look for inside it.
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
        // The piece is held in a property of the window so that the test can get at it without
        // knowing its type.
        ShownScene scene(
            QStringLiteral(
                "import QtQuick\nimport Kiv.Theme\nWindow { width: 240; height: 80; visible: true\n"
                "property Item piece: %1 }")
                .arg(piece)
                .toUtf8());
        QQuickWindow* window = scene.window;
        QVERIFY2(window, qPrintable(scene.error));
        auto* item = window->property("piece").value<QQuickItem*>();
        QVERIFY(item);
        // An item that is only the value of a property has no visual parent and is not part of the
        // scene, so it is put into the window here.
        item->setParentItem(window->contentItem());
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Checked before the switch, so that the standstill afterwards is a change and not an
        // animation that never ran.
        for (const QString& name : animations) {
            auto* animation = item->findChild<QObject*>(name);
            QVERIFY2(animation, qPrintable(name));
            QVERIFY2(animation->property("running").toBool(), qPrintable(name));
            QCOMPARE(animation->property("loops").toInt(), -1);
        }

        // The pieces follow the engine's own Theme singleton. A Theme made in the test, as in the
        // tests above, would not reach them.
        auto* theme = scene.engine.singletonInstance<Theme*>(qmlTypeId("Kiv.Theme", 1, 0, "Theme"));
        QVERIFY(theme);
        theme->setReducedMotion(true);
        for (const QString& name : animations) {
            // The loop count is expected to change at once, whereas the animation stops only when
            // the event loop has let its last run end; hence a plain comparison for the one and a
            // retried check for the other.
            QObject* animation = item->findChild<QObject*>(name);
            QCOMPARE(animation->property("loops").toInt(), 1);
            // One 1 ms run, then it stands still.
            QTRY_VERIFY2(!animation->property("running").toBool(), qPrintable(name));
        }
    }

    // The shadow is drawn from a small image instead of a live shader effect; it must look
    // like the glow effect it replaced, including areas too small for a nine-patch.
    void softGlowMatchesTheGlowEffect_data() {
        // QML properties pasted unchanged into both elements, so a look may use only properties
        // that both of them have. It must hold no place markers such as %6, since a later arg()
        // would fill them in.
        QTest::addColumn<QString>("look");
        QTest::addColumn<QSize>("size");
        QTest::newRow("panel") << QStringLiteral(
                                      "glowRadius: 9; cornerRadius: 21; spread: 0.05; color: "
                                      "Qt.rgba(0.26, 0.2, 0.13, 0.6)")
                               << QSize(220, 120);
        QTest::newRow("toast")
            << QStringLiteral(
                   "glowRadius: 22; cornerRadius: 30; spread: 0.05; color: Qt.rgba(0, 0, 0, 0.8)")
            << QSize(300, 80);
        // Eight-digit colours in QML begin with the alpha: cc is the opacity and 433422 the
        // colour.
        QTest::newRow("mark")
            << QStringLiteral("glowRadius: 9; cornerRadius: 17; spread: 0.05; color: \"#cc433422\"")
            << QSize(40, 40);
        // The small case: two corners of 40 cannot fit along a side of 30.
        QTest::newRow("drawn whole")
            << QStringLiteral("glowRadius: 14; cornerRadius: 40; spread: 0.3; color: \"#e02e8f82\"")
            << QSize(30, 30);
    }

    void softGlowMatchesTheGlowEffect() {
        QFETCH(QString, look);
        QFETCH(QSize, size);
        // The same glow twice, side by side: the effect on the left, ours on the right.
        const int cell = std::max(size.width(), size.height()) + 200;
        // Each half is a square cell with 100 px around the glow for its fall-off. For the 220 by
        // 120 panel the cell is 420, so the window is 840 by 420, with the effect at x 100 and
        // SoftGlow at x 520.
        ShownScene scene(
            QStringLiteral(
                "import QtQuick\nimport Kiv.Theme\nimport Qt5Compat.GraphicalEffects\n"
                "Window { width: %1; height: %2; visible: true; color: \"white\"\n"
                "RectangularGlow { x: 100; y: 100; width: %3; height: %4; cached: true; %5 }\n"
                "SoftGlow { x: %6; y: 100; width: %3; height: %4; %5 } }")
                .arg(2 * cell)
                .arg(cell)
                .arg(size.width())
                .arg(size.height())
                .arg(look)
                .arg(cell + 100)
                .toUtf8());
        QQuickWindow* window = scene.window;
        // Only a missing Qt5Compat module skips the test; any other QML error fails in the next
        // check.
        if (!window && scene.error.contains(QStringLiteral("Qt5Compat")))
            QSKIP("the glow effect is not installed");
        QVERIFY2(window, qPrintable(scene.error));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        int scale = 1;
        const QImage image = scene.grab(&scale);
        // The largest difference in any one colour channel at any pixel, so a single bad spot is
        // enough to fail.
        int worst = 0;
        for (int y = 0; y < cell * scale; ++y)
            for (int x = 0; x < cell * scale; ++x) {
                const QRgb a = image.pixel(x, y);
                // The same place one cell further right: with cell 420 and scale 2 that is 840
                // device pixels.
                const QRgb b = image.pixel(x + cell * scale, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        // Not pixel-exact (the effect works in lower precision), never visibly apart.
        QVERIFY2(worst <= 3, qPrintable(QStringLiteral("differs by %1").arg(worst)));
        // And it is there at all: the middle is the glow's colour at full strength.
        QVERIFY(image.pixel((cell + 100 + size.width() / 2) * scale,
                            (100 + size.height() / 2) * scale) != qRgb(255, 255, 255));
    }

    // The warning filter is set before the component exists, because a loop would already be
    // reported while the bindings are first evaluated. Nothing is drawn: the properties are
    // enough, so no window is needed.
    void softShadowFollowsItsCornerWithoutABindingLoop() {
        // The corner is bound to the glow's reach: each look property notifies on its own.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop")));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport Kiv.Theme\n"
            "SoftShadow { width: 120; height: 60; kind: \"soft\"; radius: 22 }",
            QUrl());
        std::unique_ptr<QObject> shadow(component.create());
        QVERIFY2(shadow, qPrintable(component.errorString()));
        // Read from the object and not written out, so the test holds for whatever reach the
        // "soft" kind has.
        const qreal reach = shadow->property("glowRadius").toReal();
        QCOMPARE(shadow->property("cornerRadius").toReal(), 22 + reach);
        shadow->setProperty("radius", 8);
        // Only the radius changed, so the corner must drop by the same 14, from 22 + reach to 8 +
        // reach.
        QCOMPARE(shadow->property("cornerRadius").toReal(), 8 + reach);
    }

    // Icons are rasterised once instead of through a multisampled layer per icon; they must
    // keep the look of the layered shape: the same ink in the same places.
    void strokeIconMatchesTheLayeredShape_data() {
        // Paths are drawn in a box of 24 by 24; `size` is the side in pixels that the box is
        // scaled to.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("bold at 16")
            << QStringLiteral("M7 5h6a3.5 3.5 0 0 1 0 7H7z M7 12h7a3.5 3.5 0 0 1 0 7H7z") << 16;
        QTest::newRow("link at 20") << QStringLiteral(
                                           "M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7 M14 "
                                           "11a5 5 0 0 0-7.5-.5l-3 3a5 5 "
                                           "0 0 0 7 7l1.7-1.7")
                                    << 20;
        QTest::newRow("trash at 24")
            << QStringLiteral("M4 7h16 M10 11v6 M14 11v6 M6 7l1 13h10l1-13 M9 7V4h6v3") << 24;
        // Strokes only 0.01 long: the round caps make them visible as dots, so this row depends on
        // the caps alone.
        QTest::newRow("dots at 14") << QStringLiteral("M5.5 12h.01 M12 12h.01 M18.5 12h.01") << 14;
    }

    void strokeIconMatchesTheLayeredShape() {
        QFETCH(QString, path);
        QFETCH(int, size);
        // Both drawings stay 24 by 24 items and are scaled from their top left corner, so at size
        // 16 the factor is 16 / 24 and each covers 16 by 16 pixels from its own x and y.
        const QString placement =
            QStringLiteral("width: 24; height: 24; scale: %1 / 24; transformOrigin: Item.TopLeft")
                .arg(size);
        // The layered Shape at x 10 is the reference and StrokeIcon at x 70 is under test. The 60
        // between them is the offset used when the pixels are compared, so the two must change
        // together.
        ShownScene scene(
            QStringLiteral("import QtQuick\nimport QtQuick.Shapes\nimport Kiv.Theme\n"
                           "Window { width: 120; height: 60; visible: true; color: \"white\"\n"
                           "Shape { x: 10; y: 10; %1; layer.enabled: true; layer.samples: 4\n"
                           "  ShapePath { strokeColor: \"#3b2f25\"; strokeWidth: 2; fillColor: "
                           "\"transparent\"\n"
                           "    capStyle: ShapePath.RoundCap; joinStyle: ShapePath.RoundJoin\n"
                           "    PathSvg { path: \"%2\" } } }\n"
                           "StrokeIcon { x: 70; y: 10; %1; path: \"%2\"; color: \"#3b2f25\"; "
                           "strokeWidth: 2 } }")
                .arg(placement, path)
                .toUtf8());
        QQuickWindow* window = scene.window;
        QVERIFY2(window, qPrintable(scene.error));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        int scale = 1;
        const QImage image = scene.grab(&scale);
        // Ink is how far a pixel is from the white ground.
        double inkShape = 0;
        double inkIcon = 0;
        // Sums the differences pixel by pixel, where the two ink sums only tell how much was drawn
        // in all.
        double apart = 0;
        // Covers only the square the icon is scaled to, from (10, 10), so the white around it does
        // not count.
        for (int y = 10 * scale; y < (10 + size) * scale; ++y)
            for (int x = 10 * scale; x < (10 + size) * scale; ++x) {
                // White has a grey value of 255 and so counts as 0 ink; black counts as 255.
                const int a = 255 - qGray(image.pixel(x, y));
                const int b = 255 - qGray(image.pixel(x + 60 * scale, y));
                inkShape += a;
                inkIcon += b;
                apart += std::abs(a - b);
            }
        // Without this, two blank drawings would pass, since both limits below are shares of this
        // sum and would be 0 against 0.
        QVERIFY(inkShape > 0);
        // Both are point-sampled from a 24 px raster; coverage sampling (multisampled against
        // analytic) moves single edge pixels, most in the smallest drawings.
        QVERIFY2(std::abs(inkIcon - inkShape) <= 0.25 * inkShape,
                 qPrintable(QStringLiteral("ink %1 against %2").arg(inkIcon).arg(inkShape)));
        // Equal ink is not enough: an icon moved clear of its proper place would have the same
        // total, yet `apart` would come to twice the ink of the shape.
        QVERIFY2(apart <= 0.3 * inkShape,
                 qPrintable(QStringLiteral("apart by %1 of %2").arg(apart).arg(inkShape)));
    }

    // The page ground is painted small and stretched instead of drawn with shapes into a
    // window-sized layer; soft gradients only, so it must look the same.
    void pageGroundMatchesTheShapedGround() {
        // The left half is the reference built from shapes, the right half PageGround at the same
        // 480 by 320. The size is also written into the glows and the pixel loops: 96 and 57.6 are
        // 20 % and 18 % of it, and hypot(384, 262.4) is the distance from there to the farthest
        // corner, so 0.18 of it gives a reach of about 84. Each glow ends in its own tint at alpha
        // 0, so that it fades without changing hue. A new size means new numbers throughout.
        ShownScene scene(QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Shapes
import Kiv.Theme
Window {
    width: 960; height: 320; visible: true
    component Glow: ShapePath {
        id: glow
        property real cx: 0
        property real cy: 0
        property real reach: 0
        property color tint
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: glow.cx; centerY: glow.cy; centerRadius: glow.reach
            focalX: glow.cx; focalY: glow.cy
            GradientStop { position: 0; color: glow.tint }
            GradientStop { position: 1; color: Qt.rgba(glow.tint.r, glow.tint.g, glow.tint.b, 0) }
        }
        startX: 0; startY: 0
        PathLine { x: 480; y: 0 }
        PathLine { x: 480; y: 320 }
        PathLine { x: 0; y: 320 }
        PathLine { x: 0; y: 0 }
    }
    Item {
        width: 480; height: 320
        readonly property real diagonal: Math.sqrt(width * width + height * height)
        id: shaped
        layer.enabled: true
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.surface }
                GradientStop { position: 0.52; color: "#f5efe7" }
                GradientStop { position: 1; color: Theme.surface2 }
            }
        }
        Shape {
            anchors.fill: parent
            Glow { cx: 0; cy: 0; reach: shaped.diagonal * 0.34; tint: Theme.alpha(Theme.skeletonDepthRgb, 0.32) }
            Glow { cx: 480; cy: 0; reach: shaped.diagonal * 0.36; tint: Theme.alpha(Theme.skeletonWarmRgb, 0.9) }
        }
        Shape {
            anchors.fill: parent
            opacity: 0.9
            Glow { cx: 96; cy: 57.6; reach: Math.hypot(384, 262.4) * 0.18; tint: Theme.alpha(Theme.skeletonShineRgb, 0.72) }
            Glow { cx: 393.6; cy: 38.4; reach: Math.hypot(393.6, 281.6) * 0.24; tint: Theme.alpha(Theme.skeletonDepthRgb, 0.16) }
        }
    }
    PageGround { x: 480; width: 480; height: 320 }
})"));
        QQuickWindow* window = scene.window;
        QVERIFY2(window, qPrintable(scene.error));
        // The window has to be on screen before it is grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        int scale = 1;
        const QImage image = scene.grab(&scale);
        int worst = 0;
        double total = 0;
        for (int y = 0; y < 320 * scale; ++y)
            for (int x = 0; x < 480 * scale; ++x) {
                const QRgb a = image.pixel(x, y);
                // The matching pixel of PageGround, 480 item pixels to the right.
                const QRgb b = image.pixel(x + 480 * scale, y);
                const int apart =
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
                worst = std::max(worst, apart);
                // Adds the worst channel of each pixel, so the mean below is an average of those
                // and not of all three channels.
                total += apart;
            }
        // Rounding noise of the stretched small painting, nothing the eye can tell.
        const double mean = total / (320.0 * 480.0 * scale * scale);
        // The two limits catch different faults: the maximum finds a local step or edge, the mean
        // a shift of the whole ground. A picture 2 off at every pixel would pass the first and
        // fail the second.
        QVERIFY2(
            worst <= 6 && mean <= 1,
            qPrintable(QStringLiteral("differs by up to %1, %2 on average").arg(worst).arg(mean)));
    }

    // Compares only the family names the theme settles on; no text is drawn.
    void fontsAreEmbeddedWithFallbacks() {
        Theme theme;
        QCOMPARE(theme.fontSans(), QStringLiteral("Manrope"));
        QCOMPARE(theme.fontDisplay(), QStringLiteral("Sora"));
        QCOMPARE(theme.fontMono(), QStringLiteral("JetBrains Mono"));
    }

    void fontFallbackOrder_data() {
        // Stands in for the installed families, so the order can be tested whatever fonts the
        // machine has.
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("expected");
        QTest::newRow("display face present")
            << QStringList{"Sora", "Manrope"} << QStringLiteral("Sora");
        QTest::newRow("no Sora") << QStringList{"Manrope", "DejaVu Sans"}
                                 << QStringLiteral("Manrope");
        // With no match the last preference comes back, even though "System" is not in the
        // available list.
        QTest::newRow("neither") << QStringList{"DejaVu Sans"} << QStringLiteral("System");
        // The answer keeps the spelling of the preference list, "Sora", not that of the available
        // family.
        QTest::newRow("case-insensitive") << QStringList{"sora"} << QStringLiteral("Sora");
    }

    void fontFallbackOrder() {
        QFETCH(QStringList, available);
        QFETCH(QString, expected);
        // The order of the first list decides: each row is matched against Sora, then Manrope,
        // with System as the last resort.
        QCOMPARE(Theme::pickFamily({"Sora", "Manrope", "System"}, available), expected);
    }
};

}  // namespace kiv

// Provides main() with the application object that windows and fonts need, then runs the slots.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(kiv::ThemeTest)
#include "theme_test.moc"
