#pragma once

// Geometry of the dashboard's charts, computed in C++ so that QML only strokes the paths: the
// monotone curve through the points (no overshoot, monotone data stays monotone), areas that
// break where values are missing, the value scale with its ticks and which axis labels show.

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace kiv::stats {

/// One cubic Bézier piece from `p0` to `p1`.
struct CubicSegment {
    QPointF p0, c1, c2, p1;
};

/// The monotone cubic (Steffen's method, as d3's monotoneX) through points with rising x. Two
/// points give one straight piece, fewer give none. O(n).
[[nodiscard]] QList<CubicSegment> monotoneCurve(const QList<QPointF>& points);

/// SVG path data of the curve: "M x y C …" (only "M x y" for a single point, "" for none).
[[nodiscard]] QString monotonePath(const QList<QPointF>& points);
/// The curve closed down to `baseline`: the area under it. "" for fewer than two points.
[[nodiscard]] QString monotoneAreaPath(const QList<QPointF>& points, double baseline);

/// The paths of a chart whose line breaks into runs (each its own monotone curve), each curve
/// computed once: `line` holds every run's monotonePath, `area` every run's monotoneAreaPath
/// down to `baseline`, both as subpaths of one path. `linePieces` draws the same line as
/// consecutive paths of at most `pieceSegments` curve segments each (a lone point counts as
/// one): a long run is cut where a segment ends, short runs share a piece. With `pieceSegments`
/// 0 it holds one path, `line`. `areaPieces` fills the same area as `area` in pieces of at most
/// `pieceSegments` segments too; a run's area is cut on a whole x (the last whole x at or before
/// the end of the piece's last segment, that segment split there), so that the antialiased
/// edges of two pieces meet on a pixel border and add up to those of the one area. No runs give
/// empty paths and no pieces. O(points).
///
/// The pieces are for the software rasteriser, which fills an outline in bands that each walk
/// the whole outline: a year of jagged days filled or stroked as one path costs several times
/// the same drawn in short pieces.
struct RunPaths {
    QString line;
    QString area;
    QStringList linePieces;
    QStringList areaPieces;
};
[[nodiscard]] RunPaths monotoneRunPaths(const QList<QList<QPointF>>& runs, double baseline,
                                        int pieceSegments);

/// Runs of consecutive present values: each run's indices. A missing value breaks the run.
[[nodiscard]] QList<QList<int>> presentRuns(const QList<std::optional<double>>& values);

/// How many axis labels are left out after each shown one: 0 up to 35 points, else ⌈n / 8⌉.
[[nodiscard]] int axisLabelSkip(int pointCount);
/// Whether the label of point `index` shows when `skip` labels are left out after each shown one.
[[nodiscard]] inline bool axisLabelShown(int index, int skip) {
    return index % (skip + 1) == 0;
}

/// A value axis from 0: its top and its ticks (0 first).
struct ValueScale {
    double max = 1;
    QList<double> ticks;
};
/// A "nice" axis from 0 to at least `largest` with about 5 ticks (1, 2, 2.5 or 5 times a power of
/// ten); `integer` keeps steps whole. A largest value of 0 or less gives the axis 0 to 1 (0 to 4
/// for an integer axis).
[[nodiscard]] ValueScale niceScale(double largest, bool integer);

}  // namespace kiv::stats
