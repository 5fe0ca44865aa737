#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace kiv::server {

/// Wall clock in milliseconds since the Unix epoch. Injected everywhere so tests can set the time.
using Clock = std::function<std::int64_t()>;

/// The system's wall clock.
inline Clock systemClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

}  // namespace kiv::server
