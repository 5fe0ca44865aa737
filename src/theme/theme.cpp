#include "theme/theme.h"

#include "theme/theme_tokens.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>

namespace kiv {
namespace {

QColor c(const theme::Rgba& rgba) {
    return rgba.toQColor();
}
QString s(std::string_view v) {
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

QVariantList bezier(const theme::CubicBezier& b) {
    return {b.x1, b.y1, b.x2, b.y2, 1.0, 1.0};
}

const theme::Animation* findAnimation(const QString& name) {
    for (const theme::Animation& a : theme::animations) {
        if (s(a.name) == name) return &a;
    }
    return nullptr;
}

QStringList chain(std::string_view first, auto fallbacks, const QString& system) {
    QStringList list{s(first)};
    for (std::string_view f : fallbacks) {
        // Generic names stand for the system's own face.
        const QString name = s(f);
        list << (name == QLatin1String("sans-serif") || name == QLatin1String("monospace")
                     ? QString()
                     : name);
    }
    list.removeAll(QString());
    list << system;
    return list;
}

}  // namespace

QStringList loadThemeFonts() {
    static const bool loaded = [] {
        QDirIterator it(QStringLiteral(":/kiv/fonts"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) QFontDatabase::addApplicationFont(it.next());
        return true;
    }();
    Q_UNUSED(loaded);
    return QFontDatabase::families();
}

Theme::Theme(QObject* parent) : QObject(parent) {
    const QStringList available = loadThemeFonts();
    const QString systemSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QString systemMono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    m_fontSans =
        pickFamily(chain(theme::fontSans, theme::fontSansFallbacks, systemSans), available);
    m_fontDisplay =
        pickFamily(chain(theme::fontDisplay, theme::fontDisplayFallbacks, systemSans), available);
    m_fontMono =
        pickFamily(chain(theme::fontMono, theme::fontMonoFallbacks, systemMono), available);
}

QColor Theme::surface() {
    return c(theme::surface);
}
QColor Theme::surface2() {
    return c(theme::surface2);
}
QColor Theme::surface3() {
    return c(theme::surface3);
}
QColor Theme::paper() {
    return c(theme::paper);
}
QColor Theme::chrome() {
    return c(theme::chrome);
}
QColor Theme::inkStrong() {
    return c(theme::inkStrong);
}
QColor Theme::ink() {
    return c(theme::ink);
}
QColor Theme::inkSoft() {
    return c(theme::inkSoft);
}
QColor Theme::accent() {
    return c(theme::accent);
}
QColor Theme::accentSoft() {
    return c(theme::accentSoft);
}
QColor Theme::accentStrong() {
    return c(theme::accentStrong);
}
QColor Theme::borderDim() {
    return c(theme::borderDim);
}
QColor Theme::selection() {
    return c(theme::selection);
}
QColor Theme::scrimRgb() {
    return c(theme::scrimRgb);
}
QColor Theme::shadowRgb() {
    return c(theme::shadowRgb);
}
QColor Theme::skeletonBaseRgb() {
    return c(theme::skeletonBaseRgb);
}
QColor Theme::skeletonWarmRgb() {
    return c(theme::skeletonWarmRgb);
}
QColor Theme::skeletonDepthRgb() {
    return c(theme::skeletonDepthRgb);
}
QColor Theme::skeletonShineRgb() {
    return c(theme::skeletonShineRgb);
}
QColor Theme::accentRgb() {
    return c(theme::accentRgb);
}

QVariantMap Theme::tones() {
    QVariantMap map{
        {QStringLiteral("red50"), c(theme::red50)},
        {QStringLiteral("red100"), c(theme::red100)},
        {QStringLiteral("red200"), c(theme::red200)},
        {QStringLiteral("red300"), c(theme::red300)},
        {QStringLiteral("red400"), c(theme::red400)},
        {QStringLiteral("red500"), c(theme::red500)},
        {QStringLiteral("red600"), c(theme::red600)},
        {QStringLiteral("red700"), c(theme::red700)},
        {QStringLiteral("green400"), c(theme::green400)},
        {QStringLiteral("amber400"), c(theme::amber400)},
    };
    static constexpr int grayLevels[] = {50, 100, 200, 300, 400, 500, 600, 700, 800, 900};
    for (std::size_t i = 0; i < theme::gray.size(); ++i)
        map.insert(QStringLiteral("gray%1").arg(grayLevels[i]), c(theme::gray[i]));
    return map;
}

qreal Theme::lineHeight() {
    return theme::lineHeight;
}
qreal Theme::radius() {
    return theme::radius;
}
qreal Theme::radiusXs() {
    return theme::radiusXs;
}
qreal Theme::radiusSm() {
    return theme::radiusSm;
}
qreal Theme::radiusMd() {
    return theme::radiusMd;
}
qreal Theme::radiusLg() {
    return theme::radiusLg;
}
qreal Theme::radiusPanel() {
    return theme::radiusPanel;
}

QVariantList Theme::callouts() {
    QVariantList out;
    for (const theme::CalloutLook& v : theme::callouts)
        out << QVariantMap{{QStringLiteral("name"), s(v.name)},
                           {QStringLiteral("mark"), s(v.mark)},
                           {QStringLiteral("colour"), c(v.colour)},
                           {QStringLiteral("fill"), c(v.fill)},
                           {QStringLiteral("menuBorder"), c(v.menuBorder)},
                           {QStringLiteral("blockBorder"), c(v.blockBorder)},
                           {QStringLiteral("label"), s(v.label)},
                           {QStringLiteral("description"), s(v.description)}};
    return out;
}

QVariantMap Theme::shadows() {
    QVariantMap map;
    for (const theme::Shadow& sh : theme::shadows) {
        map.insert(s(sh.name), QVariantMap{{QStringLiteral("x"), sh.x},
                                           {QStringLiteral("y"), sh.y},
                                           {QStringLiteral("blur"), sh.blur},
                                           {QStringLiteral("color"), c(sh.color)}});
    }
    return map;
}

QVariantList Theme::easeSoft() {
    return bezier(theme::easeSoft);
}
QVariantList Theme::easeOut() {
    return bezier(theme::easeOut);
}
QVariantList Theme::easeInOut() {
    return bezier(theme::easeInOut);
}

void Theme::setReducedMotion(bool reduced) {
    if (reduced == m_reducedMotion) return;
    m_reducedMotion = reduced;
    Q_EMIT reducedMotionChanged();
}

QVariantMap Theme::motion() const {
    QVariantMap map;
    for (const theme::Animation& a : theme::animations) {
        const QString name = s(a.name);
        QVariantList easing;
        if (a.curve == theme::Curve::Soft) easing = easeSoft();
        if (a.curve == theme::Curve::InOut) easing = easeInOut();
        if (a.curve == theme::Curve::Linear) easing = {0.0, 0.0, 1.0, 1.0, 1.0, 1.0};
        map.insert(name, QVariantMap{{QStringLiteral("duration"), duration(name)},
                                     {QStringLiteral("loops"), loops(name)},
                                     {QStringLiteral("easing"), easing}});
    }
    return map;
}

int Theme::duration(const QString& name) const {
    const theme::Animation* a = findAnimation(name);
    if (!a) return 0;
    return m_reducedMotion ? theme::reducedMotionDurationMs : a->durationMs;
}

int Theme::loops(const QString& name) const {
    const theme::Animation* a = findAnimation(name);
    return a && a->endless && !m_reducedMotion ? -1 : 1;
}

QColor Theme::alpha(const QColor& rgb, qreal alpha) {
    QColor out = rgb;
    out.setAlphaF(static_cast<float>(qBound(0.0, alpha, 1.0)));
    return out;
}

QString Theme::pickFamily(const QStringList& candidates, const QStringList& available) {
    for (const QString& family : candidates) {
        if (available.contains(family, Qt::CaseInsensitive)) return family;
    }
    return candidates.isEmpty() ? QString() : candidates.last();
}

}  // namespace kiv
