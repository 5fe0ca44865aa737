#include "service/cache/platform_signals.h"

namespace kiv::service {

bool isOnline(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

bool watchNetwork(QueryClient& cache) {
    const bool loaded = QNetworkInformation::loadDefaultBackend();
    watchNetwork(cache, loaded ? QNetworkInformation::instance() : nullptr);
    return loaded;
}

}  // namespace kiv::service
