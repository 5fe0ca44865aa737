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
    /// name -> {x, y, blur, color}
    Q_PROPERTY(QVariantMap shadows READ shadows CONSTANT)
    /// Callout variants in menu order: [{name, mark, colour, fill, menuBorder, blockBorder,
    /// label, description}].
    Q_PROPERTY(QVariantList callouts READ callouts CONSTANT)
    Q_PROPERTY(
        bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    /// name -> {duration, loops, easing}; loops is -1 (endless) or 1.
    Q_PROPERTY(QVariantMap motion READ motion NOTIFY reducedMotionChanged)

public:
    explicit Theme(QObject* parent = nullptr);

    static QVariantMap shadows();
    static QVariantList callouts();

    QString fontSans() const { return m_fontSans; }
    QString fontDisplay() const { return m_fontDisplay; }
    QString fontMono() const { return m_fontMono; }

    bool reducedMotion() const { return m_reducedMotion; }
    /// Emits reducedMotionChanged only when the value changes.
    void setReducedMotion(bool reduced);
    QVariantMap motion() const;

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
