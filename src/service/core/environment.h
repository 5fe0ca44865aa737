#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace kiv::service {

/// Where the front-end runs: "desktop" inside the desktop shell, "browser" everywhere else.
enum class Runtime { Desktop, Browser };

/// "desktop" or "browser".
QString runtimeName(Runtime runtime);

/// The runtime: Desktop exactly when the shell announced itself (its bridge is present).
Runtime detectRuntime(bool shellBridgePresent);

/// The five base-address settings plus the address of the page the views are served from (none
/// for the native desktop window). Built from the build-time settings by `current()`; tests make
/// their own.
struct Environment {
    QString apiBaseUrl;
    QString authBaseUrl;
    QString aiBaseUrl;
    QString statsBaseUrl;
    QString notificationsBaseUrl;
    std::optional<QUrl> page;

    /// The build-time settings, no page.
    static Environment current();
};

/// Base, then prefix, then path (a leading "/" is added when missing). The base is the trimmed
/// setting without trailing "/", or the fallback: the loopback host at the family's port when there
/// is no page or the page is on the loopback host, else the page's origin (stats and notifications
/// then add their "/stats" or "/notifications" prefix). Worked out anew on every call.
QString apiUrl(const QString& path, const Environment& env = Environment::current());
QString authUrl(const QString& path, const Environment& env = Environment::current());
QString aiUrl(const QString& path, const Environment& env = Environment::current());
QString statsUrl(const QString& path, const Environment& env = Environment::current());
QString notificationsUrl(const QString& path, const Environment& env = Environment::current());

/// Percent-encodes `text` as a URI component: everything except A-Z a-z 0-9 - _ . ! ~ * ' ( )
/// becomes the escapes of its UTF-8 bytes. Lone surrogates are written as U+FFFD.
QString encodePathSegment(const QString& text);

/// application/x-www-form-urlencoded serialisation of `params` in the given order ("a=1&b=x+y").
QString formEncode(const QList<QPair<QString, QString>>& params);

/// "?" and the form-encoded parameters, or the empty text when there are none.
QString queryString(const QList<QPair<QString, QString>>& params);

/// Parses a form-encoded text ("a=1&b=x+y"; "+" is a space) into its pairs, in order.
QList<QPair<QString, QString>> formDecode(const QString& text);

/// `base` without trailing "/", then `path` with a leading "/" added when missing.
QString joinUrl(const QString& base, const QString& path);

}  // namespace kiv::service
