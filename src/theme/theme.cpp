/*
 * Turns the constant token tables into Qt values for QML and settles which font families the
 * application uses. Families are resolved once, in themeFonts, and each Theme copies the result
 * when it is built. Animation lookups go through ThemeMotion, a small value carrying the
 * reduced-motion flag, so duration and loops follow the same rules as a binding on motion.
 */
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
// Passes the length because a string_view need not end in a zero byte.
QString s(std::string_view v) {
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

// The pointer leads into the constant table, so it stays valid for the whole run; null for an
// unknown name.
const theme::Animation* findAnimation(const QString& name) {
    for (const theme::Animation& a : theme::animations) {
        if (s(a.name) == name) return &a;
    }
    return nullptr;
}

// Builds a family list that ends with the system's face. "Sora" with the fallbacks "Manrope" and
// "sans-serif" gives Sora, Manrope, then `system`: the generic name becomes an empty string and is
// removed below.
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
    // The static initialiser makes the loading happen once; the family list below is still asked
    // for on every call.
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
        // Must come first: families asked for before loading would lack the embedded faces, and
        // the chains would fall through to later entries.
        const QStringList available = loadThemeFonts();
        const QString systemSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        const QString systemMono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        // A face without a script's letters (Sora has no Cyrillic) borrows them from the next
        // families of its chain instead of from whatever the system would pick.
        for (const QStringList& family :
             {chain(theme::fontDisplay, theme::fontDisplayFallbacks, systemSans),
              chain(theme::fontSans, theme::fontSansFallbacks, systemSans)}) {
            // Keeps only installed families other than the face itself, so no family is listed as
            // its own substitute. The match is case-sensitive here, unlike in pickFamily.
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

// An unknown name is looked up again as "none". The recursion ends only because the table has a
// row of that name, so that row must stay.
ThemeShadow Theme::shadow(const QString& name) {
    for (const theme::Shadow& sh : theme::shadows) {
        if (s(sh.name) == name) return ThemeShadow{sh.x, sh.y, sh.blur, c(sh.color)};
    }
    return shadow(QStringLiteral("none"));
}

// The same signal notifies `motion`, so bindings on either property are evaluated again.
void Theme::setReducedMotion(bool reduced) {
    if (reduced == m_reducedMotion) return;
    m_reducedMotion = reduced;
    Q_EMIT reducedMotionChanged();
}

// "orbit-spin" gives 1200 ms, -1 loops and the linear curve; under reduced motion it gives 1 ms
// and one loop with the curve unchanged. An unknown name gets the defaults, with an empty easing
// list.
ThemeAnimation ThemeMotion::of(const QString& name) const {
    const theme::Animation* a = findAnimation(name);
    if (!a) return {};
    QVariantList easing;
    if (a->curve == theme::Curve::Soft) easing = Theme::easeSoft();
    if (a->curve == theme::Curve::InOut) easing = Theme::easeInOut();
    // Three points as x, y pairs: two control points, (0,0) and (1,1), then the end point (1,1).
    if (a->curve == theme::Curve::Linear) easing = {0.0, 0.0, 1.0, 1.0, 1.0, 1.0};
    return ThemeAnimation{m_reduced ? theme::reducedMotionDurationMs : a->durationMs,
                          a->endless && !m_reduced ? -1 : 1, easing};
}

QStringList ThemeMotion::names() {
    QStringList out;
    for (const theme::Animation& a : theme::animations) out << s(a.name);
    return out;
}

int Theme::duration(const QString& name) const {
    return motion().of(name).duration;
}

int Theme::loops(const QString& name) const {
    return motion().of(name).loops;
}

// Replaces any alpha `rgb` already has. Values outside the range are clamped, so 1.4 becomes 1.
QColor Theme::alpha(const QColor& rgb, qreal alpha) {
    QColor out = rgb;
    out.setAlphaF(static_cast<float>(qBound(0.0, alpha, 1.0)));
    return out;
}

// Ignores case but returns the candidate's own spelling, not the one in `available`. The last
// candidate comes back even when it isn't available, which is why chain puts the system face
// there. No candidates give an empty string.
QString Theme::pickFamily(const QStringList& candidates, const QStringList& available) {
    for (const QString& family : candidates) {
        if (available.contains(family, Qt::CaseInsensitive)) return family;
    }
    return candidates.isEmpty() ? QString() : candidates.last();
}

}  // namespace kiv
