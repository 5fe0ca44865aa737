// Chart geometry: the monotone curve, broken runs, axis label skipping and value scales.
#include "stats/data/chart_path.h"

#include <gtest/gtest.h>

#include <random>

namespace kiv::stats {
namespace {

QPointF at(const CubicSegment& s, double t) {
    const double u = 1 - t;
    return u * u * u * s.p0 + 3 * u * u * t * s.c1 + 3 * u * t * t * s.c2 + t * t * t * s.p1;
}

QList<QPointF> series(const QList<double>& ys) {
    QList<QPointF> out;
    for (qsizetype i = 0; i < ys.size(); ++i) out.append({i * 10.0, ys[i]});
    return out;
}

struct CurveCase {
    const char* name;
    QList<double> ys;
};

class MonotoneCurve : public ::testing::TestWithParam<CurveCase> {};

// Each piece stays within the box of its two ends (no overshoot) and moves in one direction, so
// monotone data draws a monotone curve and a flat run draws flat.
TEST_P(MonotoneCurve, NeverOvershootsAndKeepsEachPieceMonotone) {
    const auto points = series(GetParam().ys);
    const auto curve = monotoneCurve(points);
    ASSERT_EQ(curve.size(), std::max<qsizetype>(0, points.size() - 1));
    for (qsizetype i = 0; i < curve.size(); ++i) {
        const double y0 = points[i].y();
        const double y1 = points[i + 1].y();
        EXPECT_EQ(curve[i].p0, points[i]);
        EXPECT_EQ(curve[i].p1, points[i + 1]);
        QPointF previous = curve[i].p0;
        for (int step = 1; step <= 64; ++step) {
            const QPointF p = at(curve[i], step / 64.0);
            EXPECT_GE(p.y(), std::min(y0, y1) - 1e-9) << "piece " << i;
            EXPECT_LE(p.y(), std::max(y0, y1) + 1e-9) << "piece " << i;
            EXPECT_GE(p.x(), previous.x());
            if (y1 >= y0) {
                EXPECT_GE(p.y(), previous.y() - 1e-9) << "piece " << i;
            }
            if (y1 <= y0) {
                EXPECT_LE(p.y(), previous.y() + 1e-9) << "piece " << i;
            }
            previous = p;
        }
    }
}

QList<double> randomWalk(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> words(0, 3), size(0, 2000);
    QList<double> ys;
    for (int i = 0; i < n; ++i) ys.append(words(rng) == 0 ? 0 : size(rng));
    return ys;
}

QList<double> rising(int n) {
    QList<double> ys;
    for (int i = 0; i < n; ++i) ys.append(i * i % 7 + i * 10);
    return ys;
}

INSTANTIATE_TEST_SUITE_P(Table, MonotoneCurve,
                         ::testing::Values(CurveCase{"none", {}}, CurveCase{"one", {5}},
                                           CurveCase{"two", {0, 10}},
                                           CurveCase{"rising", {0, 1, 5, 6, 40, 41}},
                                           CurveCase{"falling", {50, 49, 10, 9, 0}},
                                           CurveCase{"steep_then_flat", {0, 100, 100, 100, 101}},
                                           CurveCase{"spike", {0, 0, 300, 0, 0}},
                                           CurveCase{"plateau_ends", {5, 5, 0, 5, 5}},
                                           CurveCase{"rising_year", rising(366)},
                                           CurveCase{"random_year", randomWalk(366, 7)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MonotonePath, WritesSvgPathData) {
    EXPECT_EQ(monotonePath({}), "");
    EXPECT_EQ(monotonePath({{1, 2}}), "M 1 2");
    EXPECT_EQ(monotonePath({{0, 0}, {30, 3}}), "M 0 0 C 10 1 20 2 30 3");
    EXPECT_EQ(monotoneAreaPath({{0, 0}, {30, 3}}, 100),
              "M 0 0 C 10 1 20 2 30 3 L 30 100 L 0 100 Z");
    EXPECT_EQ(monotoneAreaPath({{0, 0}}, 100), "");
}

TEST(PresentRuns, BreakOnMissingValues) {
    EXPECT_EQ(presentRuns({}), QList<QList<int>>{});
    EXPECT_EQ(presentRuns({1.0, std::nullopt, 2.0, 3.0, std::nullopt}),
              (QList<QList<int>>{{0}, {2, 3}}));
    EXPECT_EQ(presentRuns({std::nullopt, std::nullopt}), QList<QList<int>>{});
}

struct SkipCase {
    int points;
    int skip;
    QList<int> firstShown;  // 0-based indices of the first shown labels
};

class AxisLabels : public ::testing::TestWithParam<SkipCase> {};

TEST_P(AxisLabels, SkipAboveThirtyFivePoints) {
    const SkipCase& c = GetParam();
    EXPECT_EQ(axisLabelSkip(c.points), c.skip);
    QList<int> shown;
    for (int i = 0; i < c.points && shown.size() < c.firstShown.size(); ++i) {
        if (axisLabelShown(i, c.skip)) shown.append(i);
    }
    EXPECT_EQ(shown, c.firstShown);
}

INSTANTIATE_TEST_SUITE_P(Table, AxisLabels,
                         ::testing::Values(SkipCase{7, 0, {0, 1, 2}}, SkipCase{35, 0, {0, 1, 2}},
                                           SkipCase{36, 5, {0, 6, 12}},
                                           // the 1st, 14th and 27th day of a 90-day period
                                           SkipCase{90, 12, {0, 13, 26}},
                                           SkipCase{366, 46, {0, 47, 94}}));

TEST(NiceScale, RoundsTheTopUp) {
    EXPECT_EQ(niceScale(0, false).ticks, (QList<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(niceScale(0, true).ticks, (QList<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(niceScale(870, false).ticks, (QList<double>{0, 250, 500, 750, 1000}));
    EXPECT_EQ(niceScale(3, true).ticks, (QList<double>{0, 1, 2, 3}));
    EXPECT_EQ(niceScale(7, true).ticks, (QList<double>{0, 2, 4, 6, 8}));
    EXPECT_EQ(niceScale(100, false).max, 100);
}

}  // namespace
}  // namespace kiv::stats
