/*
 * Turns settings and paths into request addresses, and encodes and decodes the texts that go into
 * them. The address function of each family passes its setting, local port and prefix to
 * buildUrl(), which picks the base. Path segments and form fields share percentEncode(); they
 * differ in the bytes kept and in how a space is written. Nothing is cached, so a changed
 * Environment counts from the next call.
 */
#include "service/core/environment.h"

#include "service/build_config.h"

namespace kiv::service {

QString runtimeName(Runtime runtime) {
    return runtime == Runtime::Desktop ? QStringLiteral("desktop") : QStringLiteral("browser");
}

Runtime detectRuntime(bool shellBridgePresent) {
    return shellBridgePresent ? Runtime::Desktop : Runtime::Browser;
}

// As there is no page, a blank setting makes buildUrl() fall back to the loopback host.
Environment Environment::current() {
    return Environment{QString::fromUtf8(build::apiBaseUrl),
                       QString::fromUtf8(build::authBaseUrl),
                       QString::fromUtf8(build::aiBaseUrl),
                       QString::fromUtf8(build::statsBaseUrl),
                       QString::fromUtf8(build::notificationsBaseUrl),
                       std::nullopt};
}

namespace {

// Removes all slashes at the end, so "a//" gives "a" and "/" gives the empty text;
// withLeadingSlash() supplies the separator when the parts are joined.
QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// An empty path becomes "/".
QString withLeadingSlash(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

// Looks at the host alone, so a page served from any local port counts.
bool isLoopbackPage(const QUrl& page) {
    const QString host = page.host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

// Tries the setting first, then the loopback host, then the page's origin. `localPort` matters
// only for the second and `originPrefix` only for the third. With a blank setting, no page, port
// 8793 and path "day", the result is port 8793 on the loopback host followed by "/day", without
// the "/stats" prefix.
QString buildUrl(const QString& setting, int localPort, const QString& originPrefix,
                 const QString& path, const Environment& env) {
    // Trimming comes before the test, so a setting of blanks alone counts as not given.
    const QString trimmed = setting.trimmed();
    QString base;
    QString prefix;
    if (!trimmed.isEmpty()) {
        base = withoutTrailingSlashes(trimmed);
    } else if (!env.page || isLoopbackPage(*env.page)) {
        base = QStringLiteral("http://127.0.0.1:%1").arg(localPort);
    } else {
        // Leaves scheme, host and port. User info is removed too, so a name or password in the
        // page's address does not travel into request addresses.
        base = withoutTrailingSlashes(env.page
                                          ->adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                     QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                          .toString());
        // A setting or a local port already points at one service; on the page's origin the
        // families share one host and port.
        prefix = originPrefix;
    }
    return base + prefix + withLeadingSlash(path);
}

}  // namespace

QString apiUrl(const QString& path, const Environment& env) {
    return buildUrl(env.apiBaseUrl, 8787, {}, path, env);
}
QString authUrl(const QString& path, const Environment& env) {
    return buildUrl(env.authBaseUrl, 8788, {}, path, env);
}
QString aiUrl(const QString& path, const Environment& env) {
    return buildUrl(env.aiBaseUrl, 8789, {}, path, env);
}
QString statsUrl(const QString& path, const Environment& env) {
    return buildUrl(env.statsBaseUrl, 8793, QStringLiteral("/stats"), path, env);
}
QString notificationsUrl(const QString& path, const Environment& env) {
    return buildUrl(env.notificationsBaseUrl, 8794, QStringLiteral("/notifications"), path, env);
}

namespace {

bool isUnreservedComponentChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
           c == ')';
}

// The form serialisation keeps only * - . _ and alphanumerics; a space is "+".
bool isFormSafeChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

// Works on UTF-8 bytes, not on characters: "é" is the bytes C3 A9 and becomes "%C3%A9". Bytes from
// 0x80 up fail both predicates, so the result is plain ASCII.
template <typename Safe>
QString percentEncode(const QString& text, Safe safe, bool spaceAsPlus) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();  // lone surrogates become U+FFFD
    QString out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        // Must be unsigned before the shift below: c >> 4 then lies in 0 to 15 and fits the digit
        // table.
        const auto c = static_cast<unsigned char>(ch);
        if (safe(c)) {
            out += QLatin1Char(static_cast<char>(c));
        } else if (spaceAsPlus && c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace

// A "/" is escaped as well, so the text stays a single segment: "a/b c" becomes "a%2Fb%20c".
QString encodePathSegment(const QString& text) {
    return percentEncode(text, isUnreservedComponentChar, false);
}

QString formEncode(const QList<QPair<QString, QString>>& params) {
    QStringList parts;
    parts.reserve(params.size());
    for (const auto& [name, value] : params) {
        // "&", "=" and "+" inside a name or value are escaped, so the separators added here stay
        // unambiguous.
        parts << percentEncode(name, isFormSafeChar, true) + QLatin1Char('=') +
                     percentEncode(value, isFormSafeChar, true);
    }
    return parts.join(QLatin1Char('&'));
}

QString queryString(const QList<QPair<QString, QString>>& params) {
    return params.isEmpty() ? QString() : QLatin1Char('?') + formEncode(params);
}

QList<QPair<QString, QString>> formDecode(const QString& text) {
    QList<QPair<QString, QString>> out;
    const auto decode = [](QString part) {
        // Must come before the percent-decoding, or an escaped plus would turn into a space too:
        // "a%2Bb+c" has to give "a+b c".
        part.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(part.toUtf8());
    };
    // Empty pieces are skipped, so "a=1&&b=2" gives two pairs.
    for (const QString& piece : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c". A piece
        // without one is a name with an empty value.
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0) {
            out.append({decode(piece), QString()});
        } else {
            out.append({decode(piece.left(eq)), decode(piece.mid(eq + 1))});
        }
    }
    return out;
}

QString joinUrl(const QString& base, const QString& path) {
    return withoutTrailingSlashes(base) + withLeadingSlash(path);
}

}  // namespace kiv::service
