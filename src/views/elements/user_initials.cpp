#include "views/elements/user_initials.h"

#include <QRegularExpression>
#include <QStringList>

namespace kiv {

QString userInitials(const QString& displayName, const QString& name, const QString& email) {
    QString source = displayName.trimmed();
    if (source.isEmpty()) source = name.trimmed();
    if (source.isEmpty()) source = email.trimmed();
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList pieces = source.split(space, Qt::SkipEmptyParts);
    QString out;
    for (qsizetype i = 0; i < pieces.size() && i < 2; ++i) {
        const QString& piece = pieces[i];
        // A letter outside the basic plane is two code units; cutting it would leave half a
        // character.
        const qsizetype n =
            piece.size() > 1 && piece[0].isHighSurrogate() && piece[1].isLowSurrogate() ? 2 : 1;
        out += piece.left(n).toUpper();
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

}  // namespace kiv
