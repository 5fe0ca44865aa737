/*
 * Turns a provider id into the texts and colours of its sign-in button. providerLook() picks one
 * of four fixed looks or builds a generic one from providerDisplayName(), and the QML singleton
 * repackages the result as a map.
 */
#include "views/services/provider_presentation.h"

#include <QColor>
#include <QRegularExpression>

namespace kiv::views {
namespace {

// The alpha comes first in the result: "#111111" with 0.24 gives "#3d111111", as 0.24 of 255 is
// about 61, or 3d in hex.
QString withAlpha(const char* rgb, double alpha) {
    QColor c(QString::fromLatin1(rgb));
    c.setAlphaF(static_cast<float>(alpha));
    return c.name(QColor::HexArgb);
}

}  // namespace

QString providerDisplayName(const QString& id) {
    static const QRegularExpression separators(QStringLiteral("[-_\\s]+"));
    QStringList pieces;
    // Only the first letter of a piece changes: " my-corp_SSO " becomes "My Corp SSO". An id such
    // as "--" leaves no pieces and gets the fallback word, which still fits after "Продолжить с".
    for (const QString& piece : id.trimmed().split(separators, Qt::SkipEmptyParts))
        pieces << piece.left(1).toUpper() + piece.mid(1);
    return pieces.isEmpty() ? QStringLiteral("провайдером") : pieces.join(' ');
}

// The values below follow the field order of ProviderLook; all are strings, so a swapped pair
// would still compile.
ProviderLook providerLook(const QString& id) {
    const QString key = id.trimmed().toLower();
    if (key == QLatin1String("apple"))
        return {"apple",   "Продолжить с Apple",       "Apple ID или приватная почта",
                "#111111", withAlpha("#111111", 0.16), withAlpha("#111111", 0.24),
                "#f7f7f7"};
    if (key == QLatin1String("google"))
        return {"google",  "Продолжить с Google",      "Личный аккаунт или рабочая почта",
                "#ffffff", withAlpha("#4285f4", 0.18), withAlpha("#4285f4", 0.28),
                "#f8fbff"};
    if (key == QLatin1String("yandex"))
        return {"yandex",  "Продолжить с Yandex ID",   "Удобно для облачных сценариев",
                "#ffdb4d", withAlpha("#ffdb4d", 0.30), withAlpha("#e32945", 0.24),
                "#fff8dc"};
    if (key == QLatin1String("github"))
        return {"github",  "Продолжить с GitHub",      "Для рабочих и личных проектов",
                "#24292f", withAlpha("#24292f", 0.16), withAlpha("#24292f", 0.24),
                "#f6f8fa"};
    // The original id is passed on, not the lower-cased key, so "myCorp" is labelled "MyCorp"
    // rather than "Mycorp".
    return {"other",
            QStringLiteral("Продолжить с ") + providerDisplayName(id),
            "Без нового пароля",
            "#edf5f0",
            withAlpha("#edf5f0", 0.16),
            withAlpha("#315f58", 0.24),
            "#f4faf7"};
}

QVariantMap ProviderPresentation::of(const QString& id) const {
    const ProviderLook look = providerLook(id);
    // QML reads these keys by name; a renamed one yields undefined there, not a build error.
    return {{"kind", look.kind},
            {"label", look.label},
            {"caption", look.caption},
            {"tile", look.tile},
            {"ring", look.ring},
            {"hoverBorder", look.hoverBorder},
            {"hoverBackground", look.hoverBackground}};
}

}  // namespace kiv::views
