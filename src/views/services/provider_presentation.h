#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace kiv::views {

/// How the sign-in screen shows one identity provider.
struct ProviderLook {
    QString kind;  // "apple", "google", "yandex", "github" or "other"
    QString label;
    QString caption;
    QString tile;         // icon tile colour
    QString ring;         // icon tile ring colour (#AARRGGBB)
    QString hoverBorder;  // #AARRGGBB
    QString hoverBackground;
};

/// The look chosen by the trimmed, lower-cased id; any other id gets the generic look labelled
/// with its display name.
ProviderLook providerLook(const QString& id);
/// The id as received, trimmed, split at runs of "-", "_" and white space, each piece
/// capitalised, joined by spaces; "провайдером" when nothing remains.
QString providerDisplayName(const QString& id);

/// The sign-in screen's provider looks for QML.
class ProviderPresentation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    /// {kind, label, caption, tile, ring, hoverBorder, hoverBackground}.
    Q_INVOKABLE QVariantMap of(const QString& id) const;
};

}  // namespace kiv::views
