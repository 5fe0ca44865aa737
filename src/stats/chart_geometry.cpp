/*
 * Turns a chart's inputs into the paths, dots, ticks and marker that QML draws. Each setter
 * ignores an equal value, stores a new one, emits inputsChanged and then runs recompute, retick or
 * remark, which end with geometryChanged; a handler of inputsChanged therefore still sees the
 * previous geometry. recompute settles m_top before it places anything, because yOf divides by it.
 * The curves, the gaps and the nice scale come from the functions of chart_path.
 */
#include "stats/chart_geometry.h"

#include "stats/data/chart_path.h"
#include "stats/data/formats.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kiv::stats {

namespace {

// Curve segments per stroked piece of the line: short enough that a year of jagged days rasterises
// in a few milliseconds in software, long enough that a month is one piece.
constexpr int kPieceSegments = 16;

// Null, unconvertible, infinite and NaN values all count as missing, so that none of them reaches
// the scale or the path text.
std::optional<double> numberOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

ChartGeometry::ChartGeometry(QObject* parent)
    : QObject(parent), m_pieces(new RowsModel({"line", "area"}, this)) {
    // Each input redoes only what depends on it: a new selection moves the marker alone, new
    // labels only the axis; the paths are rebuilt for values, size and scale.
}

void ChartGeometry::setValues(const QVariantList& v) {
    if (m_values == v) return;
    m_values = v;
    Q_EMIT inputsChanged();
    recompute();
}
void ChartGeometry::setLabels(const QStringList& v) {
    if (m_labels == v) return;
    m_labels = v;
    Q_EMIT inputsChanged();
    retick();
}
void ChartGeometry::setPlotWidth(qreal v) {
    if (m_width == v) return;
    m_width = v;
    Q_EMIT inputsChanged();
    recompute();
}
void ChartGeometry::setPlotHeight(qreal v) {
    if (m_height == v) return;
    m_height = v;
    Q_EMIT inputsChanged();
    recompute();
}
void ChartGeometry::setFixedMax(qreal v) {
    if (m_fixedMax == v) return;
    m_fixedMax = v;
    Q_EMIT inputsChanged();
    recompute();
}
void ChartGeometry::setIntegerTicks(bool v) {
    if (m_integer == v) return;
    m_integer = v;
    Q_EMIT inputsChanged();
    recompute();
}
void ChartGeometry::setCompactTicks(bool v) {
    if (m_compact == v) return;
    m_compact = v;
    Q_EMIT inputsChanged();
    recompute();
}
void ChartGeometry::setLabelEvery(int v) {
    if (m_labelEvery == v) return;
    m_labelEvery = v;
    Q_EMIT inputsChanged();
    retick();
}
void ChartGeometry::setMinLabelSpacing(qreal v) {
    if (m_minLabelSpacing == v) return;
    m_minLabelSpacing = v;
    Q_EMIT inputsChanged();
    retick();
}
void ChartGeometry::setAverage(const QVariant& v) {
    if (m_average == v) return;
    m_average = v;
    Q_EMIT inputsChanged();
    recompute();
}
// The index is stored unchecked; updateMarker tests it against the values, so an index set too
// early takes effect once enough values arrive.
void ChartGeometry::setSelectedIndex(int v) {
    if (m_selectedIndex == v) return;
    m_selectedIndex = v;
    Q_EMIT inputsChanged();
    remark();
}

// n points span the width edge to edge with n - 1 gaps: 7 points on 300 are 50 apart.
qreal ChartGeometry::step() const {
    const auto n = m_values.size();
    return n > 1 ? m_width / static_cast<qreal>(n - 1) : m_width;
}

// A lone point sits in the middle, which also avoids dividing by zero. The index is not checked
// against the range.
qreal ChartGeometry::xAt(int index) const {
    const auto n = m_values.size();
    if (n <= 1) return m_width / 2;
    return m_width * index / static_cast<qreal>(n - 1);
}

qreal ChartGeometry::yAt(int index) const {
    if (index < 0 || index >= m_values.size()) return -1;
    const auto value = numberOf(m_values[index]);
    return value ? yOf(*value) : -1;
}

// The inverse of xAt, rounded to the nearest point: with 7 points on 300, x = 130 gives 2.6 and so
// index 3. An x outside the plot is clamped to the first or last point.
int ChartGeometry::indexAt(qreal x) const {
    const auto n = m_values.size();
    if (n == 0) return -1;
    if (n == 1 || m_width <= 0) return 0;
    const auto i = static_cast<qsizetype>(std::lround(x / m_width * static_cast<qreal>(n - 1)));
    return static_cast<int>(std::clamp<qsizetype>(i, 0, n - 1));
}

// y grows downwards, so zero lies on the bottom edge: with height 200 and m_top 100, the value 25
// lands at 150.
qreal ChartGeometry::yOf(double value) const {
    return m_height - value / m_top * m_height;
}

void ChartGeometry::recompute() {
    QList<std::optional<double>> values;
    values.reserve(m_values.size());
    double largest = 0;
    for (const QVariant& v : m_values) {
        values.append(numberOf(v));
        // Starting from 0, negative values never lower the scale, and with no values at all
        // niceScale falls back to its default.
        if (values.last()) largest = std::max(largest, *values.last());
    }
    QList<double> ticks;
    // A fixed top ignores the data and the integer setting; a value above it gets a negative y,
    // beyond the plot's top edge.
    if (m_fixedMax > 0) {
        m_top = m_fixedMax;
        for (int i = 0; i <= 4; ++i) ticks.append(m_fixedMax * i / 4);
    } else {
        const ValueScale scale = niceScale(largest, m_integer);
        m_top = scale.max;
        ticks = scale.ticks;
    }

    m_yTicks.clear();
    for (double t : ticks) {
        m_yTicks.append(
            QVariantMap{{"y", yOf(t)}, {"label", m_compact ? formatCompact(t) : formatNumber(t)}});
    }

    m_dots.clear();
    QList<QList<QPointF>> runs;
    // presentRuns returns just the indices that hold a value, so dereferencing values[i] below is
    // valid. The dots keep the original index, gaps included.
    for (const QList<int>& run : presentRuns(values)) {
        QList<QPointF>& points = runs.emplace_back();
        points.reserve(run.size());
        for (int i : run) {
            points.append({xAt(i), yOf(*values[i])});
            m_dots.append(
                QVariantMap{{"x", points.last().x()}, {"y", points.last().y()}, {"index", i}});
        }
    }
    RunPaths paths = monotoneRunPaths(runs, m_height, kPieceSegments);
    m_linePath = std::move(paths.line);
    m_areaPath = std::move(paths.area);
    // Counting the existing rows keeps the model from shrinking: with 5 rows there and 2 pieces
    // now, value(i) yields empty strings for the last 3, which clears their old paths.
    const qsizetype pieceRows =
        std::max({m_pieces->rows().size(), paths.linePieces.size(), paths.areaPieces.size()});
    QList<QVariantMap> rows;
    rows.reserve(pieceRows);
    for (qsizetype i = 0; i < pieceRows; ++i) {
        rows.append({{"line", paths.linePieces.value(i)}, {"area", paths.areaPieces.value(i)}});
    }
    m_pieces->setRows(std::move(rows));

    const auto average = numberOf(m_average);
    m_averageY = average ? yOf(*average) : -1;
    // Both depend on the values and the width, and the marker also on the new m_top, so they
    // follow the scale; one signal then announces the whole result.
    updateTicks();
    updateMarker();
    Q_EMIT geometryChanged();
}

void ChartGeometry::retick() {
    updateTicks();
    Q_EMIT geometryChanged();
}

void ChartGeometry::remark() {
    updateMarker();
    Q_EMIT geometryChanged();
}

void ChartGeometry::updateTicks() {
    m_xTicks.clear();
    const int n = static_cast<int>(m_values.size());
    // labelEvery counts from one shown label to the next, skip counts those between: 3 becomes 2.
    const int skip = m_labelEvery > 0 ? m_labelEvery - 1 : axisLabelSkip(n);
    qreal lastShown = 0;
    for (int i = 0; i < n && i < m_labels.size(); ++i) {
        if (!axisLabelShown(i, skip)) continue;
        // The distance is taken from the last label shown, not the last one considered: with a
        // spacing of 30 and labels at 0, 20 and 40, the one at 20 is dropped and the one at 40
        // stays.
        if (!m_xTicks.isEmpty() && xAt(i) - lastShown < m_minLabelSpacing) continue;
        lastShown = xAt(i);
        m_xTicks.append(QVariantMap{{"x", lastShown}, {"label", m_labels[i]}});
    }
}

// A selected day without a value still gets its x, while its y stays -1 through yAt.
void ChartGeometry::updateMarker() {
    const bool selected = m_selectedIndex >= 0 && m_selectedIndex < m_values.size();
    m_selectedX = selected ? xAt(m_selectedIndex) : -1;
    m_selectedY = selected ? yAt(m_selectedIndex) : -1;
}

}  // namespace kiv::stats
