#pragma once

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

/// The theme for QML: every token as a constant property, the resolved font families (with
/// their fallbacks), shadows, easing curves and the named animations. `reducedMotion` turns
/// every animation into a single 1 ms run.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Colours.
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surface2 READ surface2 CONSTANT)
    Q_PROPERTY(QColor surface3 READ surface3 CONSTANT)
    Q_PROPERTY(QColor paper READ paper CONSTANT)
    Q_PROPERTY(QColor chrome READ chrome CONSTANT)
    Q_PROPERTY(QColor inkStrong READ inkStrong CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor inkSoft READ inkSoft CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentSoft READ accentSoft CONSTANT)
    Q_PROPERTY(QColor accentStrong READ accentStrong CONSTANT)
    Q_PROPERTY(QColor borderDim READ borderDim CONSTANT)
    Q_PROPERTY(QColor selection READ selection CONSTANT)
    Q_PROPERTY(QVariantMap tones READ tones CONSTANT)
    // RGB triplets (opaque); combine with an alpha through alpha().
    Q_PROPERTY(QColor scrimRgb READ scrimRgb CONSTANT)
    Q_PROPERTY(QColor shadowRgb READ shadowRgb CONSTANT)
    Q_PROPERTY(QColor skeletonBaseRgb READ skeletonBaseRgb CONSTANT)
    Q_PROPERTY(QColor skeletonWarmRgb READ skeletonWarmRgb CONSTANT)
    Q_PROPERTY(QColor skeletonDepthRgb READ skeletonDepthRgb CONSTANT)
    Q_PROPERTY(QColor skeletonShineRgb READ skeletonShineRgb CONSTANT)
    Q_PROPERTY(QColor accentRgb READ accentRgb CONSTANT)
    // Type.
    Q_PROPERTY(QString fontSans READ fontSans CONSTANT)
    Q_PROPERTY(QString fontDisplay READ fontDisplay CONSTANT)
    Q_PROPERTY(QString fontMono READ fontMono CONSTANT)
    Q_PROPERTY(qreal lineHeight READ lineHeight CONSTANT)
    // Shape.
    Q_PROPERTY(qreal radius READ radius CONSTANT)
    Q_PROPERTY(qreal radiusXs READ radiusXs CONSTANT)
    Q_PROPERTY(qreal radiusSm READ radiusSm CONSTANT)
    Q_PROPERTY(qreal radiusMd READ radiusMd CONSTANT)
    Q_PROPERTY(qreal radiusLg READ radiusLg CONSTANT)
    Q_PROPERTY(qreal radiusPanel READ radiusPanel CONSTANT)
    /// name -> {x, y, blur, color}
    Q_PROPERTY(QVariantMap shadows READ shadows CONSTANT)
    /// Callout variants in menu order: [{name, mark, colour, fill, menuBorder, blockBorder,
    /// label, description}].
    Q_PROPERTY(QVariantList callouts READ callouts CONSTANT)
    // Motion: control points for PropertyAnimation's easing.bezierCurve.
    Q_PROPERTY(QVariantList easeSoft READ easeSoft CONSTANT)
    Q_PROPERTY(QVariantList easeOut READ easeOut CONSTANT)
    Q_PROPERTY(QVariantList easeInOut READ easeInOut CONSTANT)
    Q_PROPERTY(
        bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    /// name -> {duration, loops, easing}; loops is -1 (endless) or 1.
    Q_PROPERTY(QVariantMap motion READ motion NOTIFY reducedMotionChanged)

public:
    explicit Theme(QObject* parent = nullptr);

    static QColor surface();
    static QColor surface2();
    static QColor surface3();
    static QColor paper();
    static QColor chrome();
    static QColor inkStrong();
    static QColor ink();
    static QColor inkSoft();
    static QColor accent();
    static QColor accentSoft();
    static QColor accentStrong();
    static QColor borderDim();
    static QColor selection();
    static QVariantMap tones();
    static QColor scrimRgb();
    static QColor shadowRgb();
    static QColor skeletonBaseRgb();
    static QColor skeletonWarmRgb();
    static QColor skeletonDepthRgb();
    static QColor skeletonShineRgb();
    static QColor accentRgb();
    static qreal lineHeight();
    static qreal radius();
    static qreal radiusXs();
    static qreal radiusSm();
    static qreal radiusMd();
    static qreal radiusLg();
    static qreal radiusPanel();
    static QVariantMap shadows();
    static QVariantList callouts();
    static QVariantList easeSoft();
    static QVariantList easeOut();
    static QVariantList easeInOut();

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
