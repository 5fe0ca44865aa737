/*
 * Turns network reachability into the cache's online flag, leaving the platform's state aside when
 * every service address is on this machine.
 */
#include "service/cache/platform_signals.h"

#include <QHostAddress>

namespace kiv::service {

bool isOnline(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

bool servicesAreLocal(const Environment& env) {
    for (const QString& url : {apiUrl({}, env), authUrl({}, env), aiUrl({}, env), statsUrl({}, env),
                               notificationsUrl({}, env)}) {
        const QString host = QUrl(url).host();
        // Compared by name because QHostAddress parses only numeric addresses.
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) continue;
        // A host name that is not numeric gives a null address, which is not loopback, so it
        // counts as remote.
        if (!QHostAddress(host).isLoopback()) return false;
    }
    return true;
}

bool watchNetwork(QueryClient& cache, const Environment& env) {
    if (servicesAreLocal(env)) {
        cache.setOnline(true);
        return false;
    }
    const bool loaded = QNetworkInformation::loadDefaultBackend();
    // The null pointer still selects the template overload, which then sets the cache online.
    watchNetwork(cache, loaded ? QNetworkInformation::instance() : nullptr);
    return loaded;
}

}  // namespace kiv::service
