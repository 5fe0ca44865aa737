#include "theme/theme.h"

#include "theme/theme_tokens.h"

#include <QDirIterator>
#include <QFont>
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

const ThemeFonts& themeFonts() {
    static const ThemeFonts fonts = [] {
        const QStringList available = loadThemeFonts();
        const QString systemSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        const QString systemMono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        // A face without a script's letters (Sora has no Cyrillic) borrows them from the next
        // families of its chain instead of from whatever the system would pick.
        for (const QStringList& family :
             {chain(theme::fontDisplay, theme::fontDisplayFallbacks, systemSans),
              chain(theme::fontSans, theme::fontSansFallbacks, systemSans)}) {
            QStringList rest;
            for (const QString& name : family.mid(1))
                if (available.contains(name) && name != family.first()) rest << name;
            if (!rest.isEmpty()) QFont::insertSubstitutions(family.first(), rest);
        }
        return ThemeFonts{
            Theme::pickFamily(chain(theme::fontSans, theme::fontSansFallbacks, systemSans),
                              available),
            Theme::pickFamily(chain(theme::fontDisplay, theme::fontDisplayFallbacks, systemSans),
                              available),
            Theme::pickFamily(chain(theme::fontMono, theme::fontMonoFallbacks, systemMono),
                              available)};
    }();
    return fonts;
}

Theme::Theme(QObject* parent)
    : ThemeTokens(parent),
      m_fontSans(themeFonts().sans),
      m_fontDisplay(themeFonts().display),
      m_fontMono(themeFonts().mono) {}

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
