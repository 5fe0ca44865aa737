#pragma once

#include "theme/theme_token_properties.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace kiv {

/// Loads the embedded Manrope, Sora and JetBrains Mono faces into the application font
/// database once; later calls do nothing. Needs a QGuiApplication. Returns the families that
/// are available afterwards (embedded or installed).
QStringList loadThemeFonts();

/// The families the sans, display and mono chains resolve to: the first installed family of
/// each chain, generic names standing for the system's own faces. Loads the theme's fonts first
/// and resolves once; needs a QGuiApplication.
struct ThemeFonts {
    QString sans;
    QString display;
    QString mono;
};
[[nodiscard]] const ThemeFonts& themeFonts();

/// A soft drop shadow for QML: offset, blur radius and colour.
class ThemeShadow {
    Q_GADGET
    QML_VALUE_TYPE(themeShadow)
    Q_PROPERTY(qreal x MEMBER x CONSTANT)
    Q_PROPERTY(qreal y MEMBER y CONSTANT)
    Q_PROPERTY(qreal blur MEMBER blur CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)

public:
    qreal x = 0;
    qreal y = 0;
    qreal blur = 0;
    QColor color;
};

/// A named animation for QML: its duration in ms, its loop count (-1 for endless) and its
/// easing curve as PropertyAnimation's easing.bezierCurve wants it.
class ThemeAnimation {
    Q_GADGET
    QML_VALUE_TYPE(themeAnimation)
    Q_PROPERTY(int duration MEMBER duration CONSTANT)
    Q_PROPERTY(int loops MEMBER loops CONSTANT)
    Q_PROPERTY(QVariantList easing MEMBER easing CONSTANT)

public:
    int duration = 0;
    int loops = 1;
    QVariantList easing;
};

/// The named animations as they run now (Theme.motion): a binding that reads Theme.motion
/// follows reducedMotion.
class ThemeMotion {
    Q_GADGET
    QML_VALUE_TYPE(themeMotion)

public:
    ThemeMotion() = default;
    explicit ThemeMotion(bool reduced) : m_reduced(reduced) {}

    /// The animation called `name`: one 1 ms run under reduced motion; duration 0 and one run
    /// for an unknown name.
    Q_INVOKABLE kiv::ThemeAnimation of(const QString& name) const;
    /// The names of all animations, in table order.
    [[nodiscard]] static QStringList names();

private:
    bool m_reduced = false;
};

/// The theme for QML: every token as a constant property (the single-valued ones from
/// ThemeTokens), the resolved font families (with their fallbacks), shadows, callouts and the
/// named animations. `reducedMotion` turns every animation into a single 1 ms run.
class Theme : public kiv::ThemeTokens {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Type.
    Q_PROPERTY(QString fontSans READ fontSans CONSTANT)
    Q_PROPERTY(QString fontDisplay READ fontDisplay CONSTANT)
    Q_PROPERTY(QString fontMono READ fontMono CONSTANT)
    /// Callout variants in menu order: [{name, mark, colour, fill, menuBorder, blockBorder,
    /// label, description}].
    Q_PROPERTY(QVariantList callouts READ callouts CONSTANT)
    Q_PROPERTY(
        bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    Q_PROPERTY(kiv::ThemeMotion motion READ motion NOTIFY reducedMotionChanged)

public:
    explicit Theme(QObject* parent = nullptr);

    /// The shadow called `name` (`panel`, `card`, ...); the clear `none` for an unknown name.
    Q_INVOKABLE static kiv::ThemeShadow shadow(const QString& name);
    static QVariantList callouts();

    QString fontSans() const { return m_fontSans; }
    QString fontDisplay() const { return m_fontDisplay; }
    QString fontMono() const { return m_fontMono; }

    bool reducedMotion() const { return m_reducedMotion; }
    /// Emits reducedMotionChanged only when the value changes.
    void setReducedMotion(bool reduced);
    ThemeMotion motion() const { return ThemeMotion(m_reducedMotion); }

    /// Duration in ms of the named animation (1 under reduced motion); 0 for an unknown name.
    Q_INVOKABLE int duration(const QString& name) const;
    /// Loop count of the named animation: -1 for endless ones, 1 otherwise and under reduced
    /// motion.
    Q_INVOKABLE int loops(const QString& name) const;
    /// `rgb` with alpha `alpha` (0..1).
    Q_INVOKABLE static QColor alpha(const QColor& rgb, qreal alpha);

    /// The first of `candidates` present in `available`, else the last candidate.
    static QString pickFamily(const QStringList& candidates, const QStringList& available);

Q_SIGNALS:
    void reducedMotionChanged();

private:
    QString m_fontSans;
    QString m_fontDisplay;
    QString m_fontMono;
    bool m_reducedMotion = false;
};

}  // namespace kiv
