#pragma once

#include <functional>

#include "service/core/clock.h"

namespace kiv::service {

/// A clock stopped at one moment: what is made later, on another thread, from a change still reads
/// the time the change was made. It schedules nothing.
class FrozenClock final : public Clock {
public:
    explicit FrozenClock(qint64 ms) : m_ms(ms) {}
    [[nodiscard]] qint64 nowMs() const override { return m_ms; }
    std::function<void()> schedule(qint64, std::function<void()>) override {
        return [] {};
    }

private:
    qint64 m_ms;
};

}  // namespace kiv::service
