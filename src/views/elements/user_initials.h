#pragma once

// The initials shown for a signed-in user.

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace kiv {

/// The display name, else the name, else the e-mail; trimmed and split at white space; the
/// first character (a whole code point) of each of the first two pieces, upper-cased and
/// joined; "?" when nothing is left.
[[nodiscard]] QString userInitials(const QString& displayName, const QString& name,
                                   const QString& email);

class Initials : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    /// userInitials() for QML.
    Q_INVOKABLE static QString of(const QString& displayName, const QString& name,
                                  const QString& email) {
        return userInitials(displayName, name, email);
    }
};

}  // namespace kiv
