// Chart geometry: the monotone curve, broken runs, axis label skipping and value scales.
#include "stats/data/chart_path.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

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

struct PiecesCase {
    const char* name;
    QList<int> runSizes;  // points per run
    int pieceSegments;
    QList<int> pieceSizes;  // curve segments ("C") per piece of the line
    QList<int> areaSizes;   // and of the area
};

class RunPieces : public ::testing::TestWithParam<PiecesCase> {};

// The pieces hold exactly the line's curve segments, in order, at most `pieceSegments` each: a
// long run is cut, short runs share a piece, a lone point takes a place of its own.
TEST_P(RunPieces, CutTheLineIntoShortConsecutivePaths) {
    const PiecesCase& c = GetParam();
    QList<QList<QPointF>> runs;
    double x = 0;
    for (int size : c.runSizes) {
        QList<QPointF>& run = runs.emplace_back();
        for (int i = 0; i < size; ++i, x += 10) run.append({x, (i * 37) % 50 * 1.0});
        x += 10;
    }
    const RunPaths paths = monotoneRunPaths(runs, 100, c.pieceSegments);
    QList<int> sizes;
    QString joined;
    for (const QString& piece : paths.linePieces) {
        sizes.append(static_cast<int>(piece.count(QLatin1Char('C'))));
        joined += piece;
    }
    EXPECT_EQ(sizes, c.pieceSizes);
    QList<int> areaSizes;
    for (const QString& piece : paths.areaPieces)
        areaSizes.append(static_cast<int>(piece.count(QLatin1Char('C'))));
    EXPECT_EQ(areaSizes, c.areaSizes);
    // The same curve: every point and control point of the line, in order, and nothing else
    // but the moves that start the pieces.
    const auto numbers = [](QString path) {
        path.remove(QLatin1Char('M')).remove(QLatin1Char('C'));
        return path.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    QStringList fromPieces;
    for (const QString& piece : paths.linePieces) {
        QStringList n = numbers(piece);
        // A piece that goes on with a run repeats the point where the one before ended.
        if (!fromPieces.isEmpty() && n.mid(0, 2) == fromPieces.mid(fromPieces.size() - 2))
            n = n.mid(2);
        fromPieces += n;
    }
    EXPECT_EQ(fromPieces, numbers(paths.line));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunPieces,
    ::testing::Values(PiecesCase{"none", {}, 16, {}, {}},
                      PiecesCase{"short_run_is_the_line", {8}, 16, {7}, {7}},
                      PiecesCase{"exactly_one_piece", {17}, 16, {16}, {16}},
                      PiecesCase{
                          "year", {366}, 16, QList<int>(22, 16) << 13, QList<int>(22, 16) << 13},
                      PiecesCase{"short_runs_share", {3, 3, 3}, 4, {4, 2}, {4, 2}},
                      PiecesCase{"lone_points", {1, 1, 1, 2}, 2, {0, 1}, {1}},
                      PiecesCase{"no_limit", {40, 1, 40}, 0, {78}, {78}}),
    [](const auto& info) { return std::string(info.param.name); });

/// Path data of M, C, L and Z commands (as the chart writes them) as a painter path.
QPainterPath painterPath(const QString& svg) {
    QPainterPath path;
    const QStringList tokens = svg.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype i = 0;
    const auto point = [&] {
        const QPointF p(tokens[i].toDouble(), tokens[i + 1].toDouble());
        i += 2;
        return p;
    };
    while (i < tokens.size()) {
        const QString command = tokens[i++];
        if (command == "M") {
            path.moveTo(point());
        } else if (command == "L") {
            path.lineTo(point());
        } else if (command == "C") {
            const QPointF c1 = point(), c2 = point();
            path.cubicTo(c1, c2, point());
        } else if (command == "Z") {
            path.closeSubpath();
        }
    }
    return path;
}

// The area's pieces meet on whole pixels: antialiased, they cover every pixel as the one area
// does (but for a few levels where a steep curve is flattened a little differently), with no
// seam where they meet.
TEST(RunPaths, AreaPiecesFillTheSamePixelsAsTheArea) {
    QList<QPointF> year;
    for (int i = 0; i < 366; ++i) year.append({i * 1.53, 200 - (i * 53 % 900) / 4.5});
    const RunPaths paths = monotoneRunPaths({year}, 200, 16);
    ASSERT_GE(paths.areaPieces.size(), 23);
    const auto draw = [](const QStringList& pieces) {
        QImage image(600, 220, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const QString& piece : pieces)
            painter.fillPath(painterPath(piece), QColor(0, 0, 0, 200));
        return image;
    };
    const QImage whole = draw({paths.area});
    const QImage pieces = draw(paths.areaPieces);
    int largest = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x)
            largest =
                std::max(largest, std::abs(qGray(whole.pixel(x, y)) - qGray(pieces.pixel(x, y))));
    }
    // A seam where two pieces meet inside a pixel would show as a line up to 40 levels lighter.
    EXPECT_LE(largest, 12);
}

TEST(RunPaths, AreaClosesEachRunAndSkipsLonePoints) {
    const RunPaths paths = monotoneRunPaths({{{0, 0}, {30, 3}}, {{50, 5}}}, 100, 16);
    EXPECT_EQ(paths.line, "M 0 0 C 10 1 20 2 30 3 M 50 5");
    EXPECT_EQ(paths.area, "M 0 0 C 10 1 20 2 30 3 L 30 100 L 0 100 Z");
    EXPECT_EQ(paths.linePieces, QStringList{paths.line});
    EXPECT_EQ(paths.areaPieces, QStringList{paths.area});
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
