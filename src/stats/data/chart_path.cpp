/*
 * Computes chart curves and writes them as SVG path text, and works out the value scale and label
 * skipping of the axes. presentRuns cuts the values at their gaps, the caller turns each run into
 * points, and monotoneRunPaths fits cubic segments to each run once through monotoneCurve, then
 * writes them both whole and in short pieces. The append helpers add to a byte buffer that becomes
 * a QString at the end. No state is kept between calls.
 */
#include "stats/data/chart_path.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv::stats {

namespace {

double sign(double v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Path text is built in one byte buffer: a year of days makes a few thousand numbers per chart,
// and formatting each through QString cost more than the curve itself.
void appendNum(QByteArray& out, double v) {
    // Two decimals are finer than a device pixel; trailing zeros only cost bytes.
    const double scaled = std::round(v * 100);
    // Such a value cannot be cast to long long or has no exact hundredths left in a double, so Qt
    // formats it instead.
    if (!std::isfinite(scaled) || std::abs(scaled) >= 9e15) {
        out += QByteArray::number(v, 'f', 2);
        return;
    }
    // Working in whole hundredths drops the sign of a tiny negative: -0.004 rounds to zero and
    // prints as "0", not "-0".
    auto hundredths = static_cast<long long>(scaled);
    if (hundredths < 0) {
        out += '-';
        hundredths = -hundredths;
    }
    char digits[24];
    int n = 0;
    long long whole = hundredths / 100;
    // Digits come out lowest first and are copied back in reverse. The body runs at least once, so
    // 0.25 keeps its leading zero.
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (n > 0) out += digits[--n];
    // 3.05 leaves a fraction of 5 and prints ".05"; 3.5 leaves 50 and prints ".5".
    const int fraction = static_cast<int>(hundredths % 100);
    if (fraction != 0) {
        out += '.';
        out += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) out += static_cast<char>('0' + fraction % 10);
    }
}

void appendPoint(QByteArray& out, const QPointF& p) {
    appendNum(out, p.x());
    out += ' ';
    appendNum(out, p.y());
}

// p0 is not written, because an SVG curve command starts at the current point; the text before
// must end at p0.
void appendSegment(QByteArray& out, const CubicSegment& s) {
    out += " C ";
    appendPoint(out, s.c1);
    out += ' ';
    appendPoint(out, s.c2);
    out += ' ';
    appendPoint(out, s.p1);
}

void appendCurve(QByteArray& out, const QPointF& start, const QList<CubicSegment>& segments) {
    out += "M ";
    appendPoint(out, start);
    for (const CubicSegment& s : segments) appendSegment(out, s);
}

// Needs at least one point. A lone point yields a bare move command, since its curve has no
// segments.
void appendCurve(QByteArray& out, const QList<QPointF>& points) {
    appendCurve(out, points.first(), monotoneCurve(points));
}

// Writes one closed outline: along the curve, down to the baseline, back under the start. The
// range must not be empty, because end[-1] supplies the right-hand corner.
void appendArea(QByteArray& out, const QPointF& start, const CubicSegment* first,
                const CubicSegment* end, double baseline) {
    if (!out.isEmpty()) out += ' ';
    out += "M ";
    appendPoint(out, start);
    for (const CubicSegment* s = first; s != end; ++s) appendSegment(out, *s);
    out += " L ";
    appendPoint(out, {end[-1].p1.x(), baseline});
    out += " L ";
    appendPoint(out, {start.x(), baseline});
    out += " Z";
}

/// `s` cut where its x is `x` (between its ends): the x of a monotone piece's control points are
/// evenly spaced, so x grows linearly with the curve parameter and the cut is exact.
std::pair<CubicSegment, CubicSegment> splitAtX(const CubicSegment& s, double x) {
    // The two ends must differ in x, which holds when x lies strictly between them.
    const double t = (x - s.p0.x()) / (s.p1.x() - s.p0.x());
    const auto mix = [t](const QPointF& a, const QPointF& b) { return a + (b - a) * t; };
    // Repeated interpolation at t (de Casteljau) gives the control points of both halves, which
    // together trace the same curve.
    const QPointF a = mix(s.p0, s.c1), b = mix(s.c1, s.c2), c = mix(s.c2, s.p1);
    const QPointF d = mix(a, b), e = mix(b, c);
    QPointF m = mix(d, e);
    // Removes the rounding error, so both halves meet exactly on the requested x.
    m.setX(x);
    return {{s.p0, a, d, m}, {m, e, c, s.p1}};
}

}  // namespace

// Gives n - 1 segments for n points, and none for fewer than two. The points are expected in order
// of x.
QList<CubicSegment> monotoneCurve(const QList<QPointF>& pts) {
    QList<CubicSegment> out;
    const qsizetype n = pts.size();
    if (n < 2) return out;
    if (n == 2) {
        // Control points at the thirds of the chord make a straight line.
        const QPointF d = (pts[1] - pts[0]) / 3;
        out.append({pts[0], pts[0] + d, pts[1] - d, pts[1]});
        return out;
    }
    // Secant slopes, then tangents limited so that no piece leaves the box of its two ends.
    QList<double> slope(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double h = pts[i + 1].x() - pts[i].x();
        // Two points with the same x get slope 0 instead of a division by zero.
        slope[i] = h != 0 ? (pts[i + 1].y() - pts[i].y()) / h : 0;
    }
    QList<double> tangent(n, 0);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const double h0 = pts[i].x() - pts[i - 1].x();
        const double h1 = pts[i + 1].x() - pts[i].x();
        const double s0 = slope[i - 1];
        const double s1 = slope[i];
        // The mean of both secants, in which the shorter interval weighs more.
        const double p = h0 + h1 != 0 ? (s0 * h1 + s1 * h0) / (h0 + h1) : 0;
        // Secants of opposite sign cancel to 0, so a peak or valley stays flat at its point.
        // Slopes 1 and 8 at equal spacing give p = 4.5 and a tangent of 2 * min(1, 8, 2.25) = 2,
        // twice the gentler slope at most.
        const double t =
            (sign(s0) + sign(s1)) * std::min({std::abs(s0), std::abs(s1), 0.5 * std::abs(p)});
        tangent[i] = std::isfinite(t) ? t : 0;
    }
    // Makes the curvature zero at the outer end. The inner tangents must be ready by now, as each
    // end uses its neighbour's.
    tangent[0] = (3 * slope[0] - tangent[1]) / 2;
    tangent[n - 1] = (3 * slope[n - 2] - tangent[n - 2]) / 2;
    // The end tangents come from one secant only; keep them from pointing against it, which
    // would overshoot the end point.
    if (sign(tangent[0]) != sign(slope[0])) tangent[0] = 0;
    if (sign(tangent[n - 1]) != sign(slope[n - 2])) tangent[n - 1] = 0;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // Control points a third of the way along keep x linear in the curve parameter, which
        // splitAtX relies on.
        const double dx = (pts[i + 1].x() - pts[i].x()) / 3;
        out.append({pts[i], QPointF(pts[i].x() + dx, pts[i].y() + dx * tangent[i]),
                    QPointF(pts[i + 1].x() - dx, pts[i + 1].y() - dx * tangent[i + 1]),
                    pts[i + 1]});
    }
    return out;
}

QString monotonePath(const QList<QPointF>& points) {
    if (points.isEmpty()) return {};
    QByteArray out;
    out.reserve(points.size() * 48 + 16);
    appendCurve(out, points);
    return QString::fromLatin1(out);
}

QString monotoneAreaPath(const QList<QPointF>& points, double baseline) {
    // A single point encloses no area.
    if (points.size() < 2) return {};
    QByteArray out;
    out.reserve(points.size() * 48 + 48);
    appendCurve(out, points);
    out += " L ";
    appendPoint(out, {points.last().x(), baseline});
    out += " L ";
    appendPoint(out, {points.first().x(), baseline});
    out += " Z";
    return QString::fromLatin1(out);
}

// Line and area pieces are filled side by side, each with its own count that carries over from run
// to run, so one piece can hold several short runs. A pieceSegments of 0 or less turns cutting off
// and puts everything in one piece.
RunPaths monotoneRunPaths(const QList<QList<QPointF>>& runs, double baseline, int pieceSegments) {
    RunPaths paths;
    QByteArray line, area, piece, areaPiece;
    int pieceSize = 0;  // curve segments in `piece`
    int areaSize = 0;   // and in `areaPiece`
    const auto closePiece = [&] {
        // Skipping an empty buffer means that closing with nothing pending adds no blank piece.
        if (!piece.isEmpty()) paths.linePieces.append(QString::fromLatin1(piece));
        piece.clear();
        pieceSize = 0;
    };
    const auto closeArea = [&] {
        if (!areaPiece.isEmpty()) paths.areaPieces.append(QString::fromLatin1(areaPiece));
        areaPiece.clear();
        areaSize = 0;
    };
    for (const QList<QPointF>& points : runs) {
        if (points.isEmpty()) continue;
        const QList<CubicSegment> segments = monotoneCurve(points);
        // Each run starts with its own move command, which leaves the gap between runs undrawn.
        if (!line.isEmpty()) line += ' ';
        appendCurve(line, points.first(), segments);
        if (points.size() >= 2) {
            if (!area.isEmpty()) area += ' ';
            appendCurve(area, points.first(), segments);
            area += " L ";
            appendPoint(area, {points.last().x(), baseline});
            area += " L ";
            appendPoint(area, {points.first().x(), baseline});
            area += " Z";
        }
        // The area's pieces meet on whole pixels, so that their antialiased edges add up to the
        // one area's: a cut falls on the whole x at or before a segment's end.
        QList<CubicSegment> rest = segments;
        // Cuts change rest alone; the line pieces below still use the uncut segments.
        qsizetype from = 0;
        while (from < rest.size()) {
            if (pieceSegments > 0 && areaSize >= pieceSegments) closeArea();
            // Takes what the open piece has room for: with a limit of 16 and 10 segments in it, up
            // to 6 more.
            qsizetype end =
                pieceSegments > 0
                    ? std::min(rest.size(), from + std::max(1, pieceSegments - areaSize))
                    : rest.size();
            if (end < rest.size()) {
                const CubicSegment& last = rest[end - 1];
                const double x = std::floor(last.p1.x());
                // A last segment from 30.4 to 33.7 is cut at 33, and its right part opens the next
                // piece. One from 30.2 to 30.8 has no whole x inside, so the piece ends at 30.8.
                if (x > last.p0.x() && x < last.p1.x()) {
                    auto [left, right] = splitAtX(last, x);
                    rest[end - 1] = left;
                    rest.insert(end, right);
                }
            }
            // The pointers are taken after the insert above, which may move the list's storage.
            appendArea(areaPiece, rest[from].p0, rest.constData() + from, rest.constData() + end,
                       baseline);
            areaSize += static_cast<int>(end - from);
            from = end;
        }
        // A lone point counts as one segment, so that pieces stay short however the runs fall.
        qsizetype next = 0;
        // The body runs once even without segments, so a lone point still gets its move command in
        // the line pieces.
        do {
            if (pieceSegments > 0 && pieceSize >= pieceSegments) closePiece();
            // A run of 20 segments with a limit of 16 fills one piece and puts 4 in the next,
            // leaving room there for 12 from the following run.
            const qsizetype take = pieceSegments > 0
                                       ? std::min<qsizetype>(segments.size() - next,
                                                             std::max(1, pieceSegments - pieceSize))
                                       : segments.size();
            if (!piece.isEmpty()) piece += ' ';
            piece += "M ";
            // A continued run restarts where the previous piece ended, so the pieces join without
            // a gap.
            appendPoint(piece, next < segments.size() ? segments[next].p0 : points.first());
            for (qsizetype i = next; i < next + take; ++i) appendSegment(piece, segments[i]);
            pieceSize += static_cast<int>(std::max<qsizetype>(1, take));
            next += take;
        } while (next < segments.size());
    }
    // The last pieces are usually not full and are still pending here.
    closePiece();
    closeArea();
    paths.line = QString::fromLatin1(line);
    paths.area = QString::fromLatin1(area);
    return paths;
}

// Values 5, none, 7, 8 give the runs {0} and {2, 3}; consecutive gaps add no empty run.
QList<QList<int>> presentRuns(const QList<std::optional<double>>& values) {
    QList<QList<int>> runs;
    QList<int> run;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i]) {
            run.append(static_cast<int>(i));
        } else if (!run.isEmpty()) {
            runs.append(std::exchange(run, {}));
        }
    }
    // A run that reaches the last value has no gap after it to close it.
    if (!run.isEmpty()) runs.append(run);
    return runs;
}

int axisLabelSkip(int pointCount) {
    if (pointCount <= 35) return 0;
    // Rounds n / 8 up: 36 points give 5, and 90 give 12.
    return (pointCount + 7) / 8;
}

// Aims at about four steps of a round size. For 87 the raw step 21.75 is 2.175 tens, which rounds
// up to 2.5, so the ticks run 0, 25, 50, 75, 100.
ValueScale niceScale(double largest, bool integer) {
    ValueScale scale;
    // The logarithm below needs a positive, finite number; the integer fallback of 4 gives ticks 0
    // to 4.
    if (!std::isfinite(largest) || largest <= 0) largest = integer ? 4 : 1;
    const double raw = largest / 4;
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    const double normalized = raw / magnitude;
    double step = (normalized <= 1     ? 1
                   : normalized <= 2   ? 2
                   : normalized <= 2.5 ? 2.5
                   : normalized <= 5   ? 5
                                       : 10) *
                  magnitude;
    // Whole ticks need a whole step: 10 gives 2.5, raised to 3, and a top of 12.
    if (integer) step = std::max(1.0, std::ceil(step));
    // The small allowance keeps a rounding error just above a whole quotient from adding a step.
    const auto count = static_cast<int>(std::ceil(largest / step - 1e-9));
    scale.max = std::max(1, count) * step;
    // Multiplying instead of adding up the step keeps rounding errors from building, and the last
    // tick equals max.
    for (int i = 0; i <= std::max(1, count); ++i) scale.ticks.append(i * step);
    return scale;
}

}  // namespace kiv::stats
