#pragma once

// Feeds the platform's window and network state into the cache's refetch rules. The service
// library stays free of Qt GUI: the application root passes its own signal source, typically
//   connectWindowActivation(qGuiApp, &QGuiApplication::applicationStateChanged, cache);
//   watchNetwork(cache);

#include "service/cache/query_client.h"
#include "service/core/environment.h"

#include <QNetworkInformation>
#include <QObject>

namespace kiv::service {

/// Calls `cache.windowActivated()` each time `signal` of `source` reports Qt::ApplicationActive.
/// The connection ends with either object.
template <typename Sender>
QMetaObject::Connection connectWindowActivation(const Sender* source,
                                                void (Sender::*signal)(Qt::ApplicationState),
                                                QueryClient& cache) {
    return QObject::connect(source, signal, &cache, [&cache](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) cache.windowActivated();
    });
}

/// Whether queries may run under `reachability`: everything but Disconnected counts as online,
/// so an unknown state or a local-only network never holds back a service on the local machine.
[[nodiscard]] bool isOnline(QNetworkInformation::Reachability reachability);

/// Follows the reachability of `source` (a QNetworkInformation or anything with its
/// `reachability()` and `reachabilityChanged` signal): applied at once, then on each change.
/// Without a source the network is taken to be there.
template <typename Source>
void watchNetwork(QueryClient& cache, const Source* source) {
    if (!source) {
        cache.setOnline(true);
        return;
    }
    cache.setOnline(isOnline(source->reachability()));
    QObject::connect(
        source, &Source::reachabilityChanged, &cache,
        [&cache](QNetworkInformation::Reachability r) { cache.setOnline(isOnline(r)); });
}

/// Whether every endpoint family of `env` lives on this machine (a loopback host). Such a service
/// answers with or without a network, so its queries are never held back.
[[nodiscard]] bool servicesAreLocal(const Environment& env);

/// Follows the platform's network state for the services of `env`: not at all when they are all
/// local (the cache stays online), else through the platform's default network-information
/// backend (without one the cache assumes it is online). Answers whether the platform's state is
/// followed.
bool watchNetwork(QueryClient& cache, const Environment& env = Environment::current());

}  // namespace kiv::service
