#pragma once

#include "model/json/json.h"
#include "server/stats/report.h"

namespace kiv::server::stats {

/// The report as the desktop client reads it (`StatisticsReport` with `DayPoint`, `HourPoint`,
/// the weekday, heatmap and mood blocks). `hourly` is present only for a one-day period.
[[nodiscard]] json::Value reportToJson(const StatisticsReport& report);

}  // namespace kiv::server::stats
