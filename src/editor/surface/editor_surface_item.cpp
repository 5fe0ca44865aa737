#include "editor/surface/editor_surface_item.h"

#include "editor/core/params.h"
#include "editor/surface/qt_scheduler.h"
#include "editor/surface/selection_mapping.h"
#include "model/document/catalogs.h"
#include "model/document/queries.h"
#include "model/format/welcome.h"
#include "model/text/utf.h"
#include "theme/theme.h"
#include "theme/theme_tokens.h"

#include <QClipboard>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

constexpr double kBodyPx = theme::editorBodyPx;
constexpr double kBodyLine = theme::editorBodyLine;
constexpr double kBlockGap = 8;

QString qs(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string u16s(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

QColor css(std::string_view text) {
    // "rgba(r, g, b, a)" or "#rrggbb".
    std::string s(text);
    if (s.rfind("rgba(", 0) == 0) {
        double r = 0, g = 0, b = 0, a = 1;
        std::sscanf(s.c_str(), "rgba(%lf,%lf,%lf,%lf)", &r, &g, &b, &a);
        return QColor::fromRgbF(static_cast<float>(r / 255), static_cast<float>(g / 255),
                                static_cast<float>(b / 255), static_cast<float>(a));
    }
    return QColor(QString::fromStdString(s));
}

QColor rgba(int r, int g, int b, double a) {
    QColor c(r, g, b);
    c.setAlphaF(static_cast<float>(a));
    return c;
}

QString family(const QString& preferred, const QStringList& fallbacks) {
    static const QStringList available = QFontDatabase::families();
    QStringList candidates{preferred};
    candidates += fallbacks;
    return Theme::pickFamily(candidates, available);
}

QFont sansFont(double px) {
    QFont f(family(QStringLiteral("Manrope"),
                   {QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")}));
    f.setPixelSize(static_cast<int>(std::lround(px)));
    return f;
}

QFont displayFont(double px) {
    QFont f(
        family(QStringLiteral("Sora"), {QStringLiteral("Manrope"), QStringLiteral("DejaVu Sans")}));
    f.setPixelSize(static_cast<int>(std::lround(px)));
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont monoFont(double px) {
    QFont f(family(QStringLiteral("JetBrains Mono"),
                   {QStringLiteral("Fira Code"), QStringLiteral("Cascadia Code"),
                    QStringLiteral("DejaVu Sans Mono")}));
    f.setPixelSize(static_cast<int>(std::lround(px)));
    f.setStyleHint(QFont::Monospace);
    return f;
}

QColor entityColour(const std::string& type, const QColor& text) {
    for (const theme::EntityLook& e : theme::entityColours)
        if (e.type == type) return e.colour.toQColor();
    return text;
}

void softShadow(QPainter* p, const QRectF& r, double radius, double dy, double blur,
                QColor colour) {
    // A few widening translucent layers stand in for a blurred shadow.
    const int layers = 4;
    QColor c = colour;
    c.setAlphaF(colour.alphaF() / layers);
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(c);
    for (int i = 1; i <= layers; ++i) {
        const double grow = blur * i / (layers * 2.0);
        p->drawRoundedRect(
            r.translated(0, dy * 0.6).adjusted(-grow / 2, -grow / 3, grow / 2, grow / 2),
            radius + grow / 2, radius + grow / 2);
    }
    p->restore();
}

double easeSoft(double t) {
    QEasingCurve curve = theme::toEasingCurve(theme::easeSoft);
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

std::string keyName(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Left:
            return "ArrowLeft";
        case Qt::Key_Right:
            return "ArrowRight";
        case Qt::Key_Up:
            return "ArrowUp";
        case Qt::Key_Down:
            return "ArrowDown";
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "Enter";
        case Qt::Key_Backspace:
            return "Backspace";
        case Qt::Key_Delete:
            return "Delete";
        case Qt::Key_Tab:
            return "Tab";
        case Qt::Key_Escape:
            return "Escape";
        case Qt::Key_Home:
            return "Home";
        case Qt::Key_End:
            return "End";
        case Qt::Key_PageUp:
            return "PageUp";
        case Qt::Key_PageDown:
            return "PageDown";
        case Qt::Key_Period:
            return ".";
        default:
            break;
    }
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        char c = static_cast<char>('a' + (e->key() - Qt::Key_A));
        if (e->modifiers() & Qt::ShiftModifier) c = static_cast<char>(c - 'a' + 'A');
        return std::string(1, c);
    }
    return e->text().toStdString();
}

std::string keyCode(const QKeyEvent* e) {
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return "Key" + std::string(1, static_cast<char>('A' + (e->key() - Qt::Key_A)));
    if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9)
        return "Digit" + std::string(1, static_cast<char>('0' + (e->key() - Qt::Key_0)));
    if (e->key() == Qt::Key_Period) return "Period";
    if (e->key() == Qt::Key_Space) return "Space";
    return keyName(e);
}

}  // namespace

EditorSurface::EditorSurface(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setFlag(ItemAcceptsInputMethod, true);
    setFlag(ItemIsFocusScope, false);
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    setFillColor(theme::paper.toQColor());
    setCursor(Qt::IBeamCursor);
    setOpaquePainting(true);
    m_autoScroll.setInterval(16);
    connect(&m_autoScroll, &QTimer::timeout, this, &EditorSurface::autoScrollTick);
    m_animClock.start();
}

EditorSurface::~EditorSurface() {
    detach();
}

void EditorSurface::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // A controller usually hands its editor over right after creation; the welcome document is
    // built only for a surface that is still without one on the next turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_editor) editDocument(createWelcomeDocument());
        },
        Qt::QueuedConnection);
}

void EditorSurface::editDocument(Document doc) {
    if (!m_scheduler) m_scheduler = new QtScheduler(this);
    if (!m_clock) m_clock = std::make_unique<SystemClock>();
    setEditor(std::make_shared<SurfaceEditor>(std::move(doc), *m_clock, *m_scheduler));
}

void EditorSurface::setEditor(std::shared_ptr<SurfaceEditor> editor) {
    detach();
    m_editor = std::move(editor);
    attach();
}

void EditorSurface::detach() {
    for (auto& off : m_unsubscribe) off();
    m_unsubscribe.clear();
    if (m_editor) m_editor->editor.setHitTestProvider(nullptr);
    m_view.reset();
    m_layoutState.reset();
    m_boxes.clear();
    m_order.clear();
    m_tops.clear();
}

void EditorSurface::attach() {
    if (!m_editor) return;
    Editor& editor = m_editor->editor;
    SurfaceEditor* parts = m_editor.get();
    m_view = std::make_unique<SurfaceView>(editor, editor.clock(), editor.scheduler(),
                                           [parts] { return parts->content.composing(); });
    m_view->setPlaceholder(u16s(m_placeholder));
    m_view->renderer().onAnimationEnd([this] { update(); });
    editor.setHitTestProvider(this);
    m_unsubscribe.push_back(
        editor.onDocChanged([this](const Document&, const Document&, const Transaction&) {
            markDirty();
            Q_EMIT documentChanged();
        }));
    m_unsubscribe.push_back(editor.onSelectionChanged([this](const Selection&, const Selection&) {
        markDirty();
        Q_EMIT selectionChanged();
    }));
    editor.gestureEngine().onPreviewChange([this] { update(); });
    setHighlightColor(QString::fromStdString(m_editor->highlight.color()));
    markDirty();
    Q_EMIT documentChanged();
    Q_EMIT toolChanged();
}

void EditorSurface::markDirty() {
    m_dirty = true;
    // Drawn from updatePolish, limited to what changed.
    m_partial = true;
    polish();
}

void EditorSurface::render() {
    if (!m_view) return;
    m_view->render();
    m_dirty = false;
    ++m_renderSerial;
}

void EditorSurface::updatePolish() {
    ensureLaidOut();
    if (!m_partial) return;
    m_partial = false;
    const QRectF region = changedRegion();
    if (!region.isEmpty()) update(region.toAlignedRect());
}

QRectF EditorSurface::selectionRows() {
    // The full-width rows of the blocks from the anchor's to the head's: caret and selection
    // are drawn only there.
    if (!m_editor || m_order.empty()) return {};
    const Selection& sel = m_editor->editor.selection();
    int a = indexOfBlock(sel.anchor.blockId);
    int h = indexOfBlock(sel.head.blockId);
    if (a < 0 || h < 0) return {};
    if (a > h) std::swap(a, h);
    const double top = m_tops[static_cast<std::size_t>(a)] - m_contentY;
    const double bottom = m_tops[static_cast<std::size_t>(h)] - m_contentY +
                          m_order[static_cast<std::size_t>(h)]->height;
    return QRectF(0, top - 4, width(), bottom - top + 8)
        .intersected(QRectF(0, 0, width(), height()));
}

QRectF EditorSurface::changedRegion() {
    const QRectF whole(0, 0, width(), height());
    if (m_painted.empty() || m_paintedContentY != m_contentY || m_paintedSize != size())
        return whole;
    QRectF region = m_paintedSelection.united(selectionRows());
    std::unordered_map<const ViewNode*, bool> seen;
    const int first = indexAtY(m_contentY - 40);
    for (int i = std::max(0, first); i < static_cast<int>(m_order.size()); ++i) {
        const double top = m_tops[static_cast<std::size_t>(i)] - m_contentY;
        if (top > height() + 40) break;
        const Box& box = *m_order[static_cast<std::size_t>(i)];
        seen[box.el] = true;
        auto it = m_painted.find(box.el);
        if (it != m_painted.end() && it->second.revision == box.el->revision &&
            it->second.top == top && it->second.height == box.height && box.laidOut)
            continue;
        // Margins for what a block draws outside its box (shadows, callout borders).
        region = region.united(QRectF(0, top - 24, width(), box.height + 48));
        if (it != m_painted.end())
            region = region.united(QRectF(0, it->second.top - 24, width(), it->second.height + 48));
    }
    for (const auto& [el, painted] : m_painted)
        if (!seen.count(el))
            region = region.united(QRectF(0, painted.top - 24, width(), painted.height + 48));
    // The placeholder sits on the first line.
    if (m_view && m_view->editable().attribute("data-placeholder"))
        region = region.united(QRectF(0, 0, width(), 120));
    return region.intersected(whole);
}

void EditorSurface::ensureLaidOut() {
    if (!m_view) return;
    if (m_dirty) render();
    relayout();
}

QString EditorSurface::placeholder() const {
    return m_placeholder;
}

void EditorSurface::setPlaceholder(const QString& text) {
    if (text == m_placeholder) return;
    m_placeholder = text;
    if (m_view) m_view->setPlaceholder(u16s(text));
    markDirty();
    Q_EMIT placeholderChanged();
}

bool EditorSurface::highlightActive() const {
    return m_editor && m_editor->highlight.active();
}

void EditorSurface::setHighlightActive(bool on) {
    if (!m_editor || on == m_editor->highlight.active()) return;
    m_editor->highlight.setActive(on);
    setFlag(ItemAcceptsInputMethod, !on);
    setCursor(on ? Qt::CrossCursor : Qt::IBeamCursor);
    if (!on) m_stroke = false;
    update();
    Q_EMIT toolChanged();
}

QString EditorSurface::highlightColor() const {
    return m_editor ? QString::fromStdString(m_editor->highlight.color())
                    : QStringLiteral("yellow");
}

void EditorSurface::setHighlightColor(const QString& color) {
    if (!m_editor) return;
    const bool changed = color.toStdString() != m_editor->highlight.color();
    m_editor->highlight.setColor(color.toStdString());
    if (changed) Q_EMIT toolChanged();
}

bool EditorSurface::canUndo() const {
    return m_editor && m_editor->editor.canUndo();
}

QString EditorSurface::text() const {
    QStringList parts;
    if (m_editor)
        for (const Block& block : m_editor->editor.doc().blocks) parts << qs(kiv::blockText(block));
    return parts.join(QLatin1Char('\n'));
}

bool EditorSurface::canRedo() const {
    return m_editor && m_editor->editor.canRedo();
}

void EditorSurface::setContentY(qreal y) {
    const double maxY = std::max(0.0, m_contentHeight - height());
    y = std::clamp<double>(y, 0.0, maxY);
    if (std::abs(y - m_contentY) < 0.01) return;
    m_contentY = y;
    polish();
    update();
    Q_EMIT contentYChanged();
}

void EditorSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        polish();
        update();
    }
}

double EditorSurface::padX() const {
    return window() && window()->width() >= 768 ? 32 : 24;
}

double EditorSurface::padY() const {
    return window() && window()->width() >= 768 ? 32 : 28;
}

// ---- layout -------------------------------------------------------------------------------

double EditorSurface::estimateHeight(const ViewNode& el, double width) const {
    if (!el.displayed) return 0;
    const double chars = static_cast<double>(el.textLength());
    const double perLine = std::max(1.0, width / 8.0);
    const double lines = std::max(1.0, std::ceil(chars / perLine));
    return lines * kBodyPx * kBodyLine;
}

void EditorSurface::layoutBox(Box& box, double width) {
    const ViewNode& el = *box.el;
    box.revision = el.revision;
    box.width = width;
    box.laidOut = true;
    box.decor.clear();
    box.textNodes.clear();
    box.padLeft = 0;
    box.padTop = 0;
    box.marginTop = 0;
    box.marginBottom = kBlockGap;
    box.layout.reset();
    box.checked = false;

    const std::string& tag = el.tag();
    double fontPx = kBodyPx;
    double lineFactor = kBodyLine;
    QFont font = sansFont(kBodyPx);
    QColor ink = theme::inkStrong.toQColor();
    bool wrap = true;
    if (!el.displayed)
        box.look = Look::Hidden;
    else if (el.hasClass("kiv-block-collapsed"))
        box.look = Look::Collapsed;
    else if (tag == "h1")
        box.look = Look::H1;
    else if (tag == "h2")
        box.look = Look::H2;
    else if (tag == "h3")
        box.look = Look::H3;
    else if (tag == "pre")
        box.look = Look::Code;
    else if (tag == "blockquote")
        box.look = Look::Quote;
    else if (el.hasClass("kiv-callout"))
        box.look = Look::Callout;
    else if (el.hasClass("kiv-todo-item"))
        box.look = Look::Todo;
    else
        box.look = Look::Paragraph;

    double innerWidth = width;
    switch (box.look) {
        case Look::Hidden:
            box.height = 0;
            box.marginBottom = 0;
            return;
        case Look::Collapsed: {
            box.marginTop = 8;
            box.marginBottom = 8;
            box.height = 8 + 14 * 1.6 + 8 + 2;
            box.collapsedSummary.clear();
            box.collapsedBadge.clear();
            if (const ViewNode* t = el.findDescendantWithClass("kiv-collapsed-text");
                t && t->firstChild())
                box.collapsedSummary = qs(t->firstChild()->textContent());
            if (const ViewNode* b = el.findDescendantWithClass("kiv-collapsed-badge");
                b && b->firstChild())
                box.collapsedBadge = qs(b->firstChild()->textContent());
            return;
        }
        case Look::H1:
            fontPx = theme::editorH1Px;
            lineFactor = 1.08;
            font = displayFont(fontPx);
            box.marginTop = 28;
            box.marginBottom = 12;
            break;
        case Look::H2:
            fontPx = theme::editorH2Px;
            lineFactor = 1.16;
            font = displayFont(fontPx);
            box.marginTop = 24;
            box.marginBottom = 12;
            break;
        case Look::H3:
            fontPx = theme::editorH3Px;
            lineFactor = 1.375;
            font = displayFont(fontPx);
            ink = theme::ink.toQColor();
            box.marginTop = 20;
            box.marginBottom = 8;
            break;
        case Look::Code:
            fontPx = 14;
            font = monoFont(fontPx);
            box.marginTop = 16;
            box.marginBottom = 16;
            box.padLeft = 16;
            box.padTop = 16;
            innerWidth = width - 34;
            wrap = false;
            break;
        case Look::Quote:
            font.setItalic(true);
            ink = theme::ink.toQColor();
            box.marginTop = 12;
            box.marginBottom = 12;
            box.padLeft = 23;
            innerWidth = width - 23;
            break;
        case Look::Callout:
            box.marginTop = 12;
            box.marginBottom = 12;
            box.padLeft = 4 + 16;
            box.padTop = 1 + 12;
            innerWidth = width - 4 - 16 - 16 - 1;
            for (const auto& c : el.classes())
                if (c.rfind("kiv-callout-", 0) == 0)
                    box.variant = QString::fromStdString(c.substr(12));
            break;
        case Look::Todo:
            box.padLeft = 8 + 1.55 * 16 + 8;
            box.padTop = 4;
            innerWidth = width - box.padLeft - 8;
            if (const ViewNode* b = el.firstChild(); b && b->attribute("aria-pressed"))
                box.checked = *b->attribute("aria-pressed") == "true";
            if (box.checked) ink = theme::inkSoft.toQColor();
            break;
        case Look::Paragraph:
            break;
    }
    box.font = font;
    box.lineHeight = fontPx * lineFactor;

    // Text and formats from the text nodes under the block's text root.
    const ViewNode& root = textRootOf(el);
    std::vector<const ViewNode*> texts;
    root.collectTextNodes(texts);
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const ViewNode* node : texts) {
        const int start = static_cast<int>(text.size());
        box.textNodes.emplace_back(start, node);
        text += qs(node->textContent());
        const int length = static_cast<int>(node->textContent().size());
        QTextCharFormat format;
        format.setForeground(ink);
        for (const ViewNode* a = node->parent(); a && a != &root && a != &el; a = a->parent()) {
            if (a->style.fontWeight >= 600) format.setFontWeight(QFont::Bold);
            if (a->style.italic) format.setFontItalic(true);
            if (a->style.textDecoration.find("underline") != std::string::npos)
                format.setFontUnderline(true);
            if (a->style.textDecoration.find("line-through") != std::string::npos)
                format.setFontStrikeOut(true);
            if (a->hasClass("kiv-inline-code")) {
                QFont mono = monoFont(fontPx * 0.85);
                format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
                box.decor.push_back(
                    {start, start + length, Decor::InlineCode, theme::surface2.toQColor()});
            }
            if (a->hasClass("kiv-note-link")) {
                format.setForeground(theme::accent.toQColor());
                box.decor.push_back(
                    {start, start + length, Decor::NoteLink, rgba(201, 185, 154, 0.18)});
            }
            if (a->hasClass("kiv-highlight"))
                box.decor.push_back(
                    {start, start + length, Decor::Highlight, css(a->style.backgroundColor)});
            if (a->hasClass("kiv-entity")) {
                const std::string* type = a->attribute("data-entity-type");
                box.decor.push_back(
                    {start, start + length, Decor::Entity, entityColour(type ? *type : "", ink)});
            }
        }
        formats.append({start, length, format});
    }

    box.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    box.layout->setTextOption(option);
    box.layout->setFormats(formats);
    box.layout->setCacheEnabled(true);
    box.preedit = m_preedit;
    if (!m_preedit.isEmpty() && m_editor) {
        const Selection& sel = m_editor->editor.selection();
        const std::string* id = el.attribute("data-block-id");
        if (id && *id == sel.head.blockId)
            box.layout->setPreeditArea(static_cast<int>(clampOffset(
                                           sel.head.offset, static_cast<std::size_t>(text.size()))),
                                       m_preedit);
        else
            box.preedit.clear();
    }
    box.layout->beginLayout();
    double y = 0;
    const QFontMetricsF metrics(font);
    for (;;) {
        QTextLine line = box.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(wrap ? std::max(10.0, innerWidth) : 1e6);
        const double lineH = std::max(box.lineHeight, line.height());
        line.setPosition(QPointF(0, y + (lineH - line.height()) / 2));
        y += lineH;
    }
    box.layout->endLayout();
    box.height = std::max(y, box.lineHeight) + 2 * box.padTop;
    if (box.look == Look::Code) box.height += 2;  // borders
}

EditorSurface::Box* EditorSurface::boxAt(int index) {
    if (index < 0 || index >= static_cast<int>(m_order.size())) return nullptr;
    return m_order[static_cast<std::size_t>(index)];
}

void EditorSurface::relayout() {
    if (!m_view) return;
    const auto state = std::make_tuple(m_renderSerial, static_cast<double>(width()),
                                       static_cast<double>(height()), m_contentY, m_preedit);
    if (m_layoutState && *m_layoutState == state) return;
    const auto& els = m_view->renderer().orderedElements();
    const double width = std::max(40.0, static_cast<double>(this->width()) - 2 * padX());

    bool sameOrder = els.size() == m_order.size();
    for (std::size_t i = 0; sameOrder && i < els.size(); ++i) sameOrder = m_order[i]->el == els[i];
    if (!sameOrder) {
        std::unordered_map<const ViewNode*, std::unique_ptr<Box>> kept;
        m_order.clear();
        m_order.reserve(els.size());
        for (const ViewNode* el : els) {
            auto it = m_boxes.find(el);
            std::unique_ptr<Box> box;
            if (it != m_boxes.end())
                box = std::move(it->second);
            else {
                box = std::make_unique<Box>();
                box->el = el;
            }
            m_order.push_back(box.get());
            kept.emplace(el, std::move(box));
        }
        m_boxes = std::move(kept);
    }

    // Heights: real for laid-out boxes, estimates for the rest; then lay out what is in view
    // and repeat while that changes what is in view.
    for (int pass = 0; pass < 3; ++pass) {
        m_tops.resize(m_order.size());
        double y = padY();
        double prevBottom = 0;
        bool first = true;
        for (std::size_t i = 0; i < m_order.size(); ++i) {
            Box& box = *m_order[i];
            if (!box.el->displayed) {
                m_tops[i] = y;
                continue;
            }
            // A stale layout's height is the best guess until the block is laid out again.
            const bool known = box.laidOut && box.width == width;
            double mt = known ? box.marginTop : 0;
            double mb = known ? box.marginBottom : kBlockGap;
            if (!first) y += std::max(prevBottom, mt);
            first = false;
            m_tops[i] = y;
            if (!known && (box.estimate < 0 || box.estimateRevision != box.el->revision)) {
                box.estimate = estimateHeight(*box.el, width);
                box.estimateRevision = box.el->revision;
            }
            y += known ? box.height : box.estimate;
            prevBottom = mb;
        }
        const double total = y + padY();
        if (total != m_contentHeight) {
            m_contentHeight = total;
            Q_EMIT contentHeightChanged();
        }
        if (m_contentY > std::max(0.0, m_contentHeight - height())) {
            m_contentY = std::max(0.0, m_contentHeight - height());
            Q_EMIT contentYChanged();
        }
        bool changed = false;
        const double top = m_contentY - 200;
        const double bottom = m_contentY + height() + 200;
        int from = std::max(0, indexAtY(top));
        for (int i = from;
             i < static_cast<int>(m_order.size()) && m_tops[static_cast<std::size_t>(i)] <= bottom;
             ++i) {
            Box& box = *m_order[static_cast<std::size_t>(i)];
            const bool valid =
                box.laidOut && box.revision == box.el->revision && box.width == width;
            const bool preeditStale = box.preedit != m_preedit;
            if (!valid || preeditStale) {
                const bool known = box.laidOut && box.width == width;
                const double old[3] = {box.height, box.marginTop, box.marginBottom};
                layoutBox(box, width);
                if (!known || old[0] != box.height || old[1] != box.marginTop ||
                    old[2] != box.marginBottom)
                    changed = true;
            }
        }
        if (!changed) break;
    }
    m_layoutState = std::make_tuple(m_renderSerial, static_cast<double>(this->width()),
                                    static_cast<double>(height()), m_contentY, m_preedit);
}

int EditorSurface::indexAtY(double y) const {
    if (m_tops.empty()) return -1;
    auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    int index = static_cast<int>(it - m_tops.begin()) - 1;
    return std::max(0, index);
}

int EditorSurface::indexOfBlock(const std::string& id) const {
    if (!m_editor) return -1;
    auto path = m_editor->editor.doc().blocks.find(id);
    if (!path || !path->childPath.empty()) return -1;
    return static_cast<int>(path->topIndex);
}

// ---- painting -----------------------------------------------------------------------------

void EditorSurface::paint(QPainter* p) {
    if (!m_view || !m_editor) return;
    ensureLaidOut();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);

    const int first = indexAtY(m_contentY - 40);
    bool animating = false;
    const QRectF clip = p->hasClipping() ? p->clipBoundingRect() : QRectF(0, 0, width(), height());
    m_painted.clear();
    m_paintedContentY = m_contentY;
    m_paintedSize = size();
    m_paintedSelection = selectionRows();
    for (int i = std::max(0, first); i < static_cast<int>(m_order.size()); ++i) {
        const double top = m_tops[static_cast<std::size_t>(i)] - m_contentY;
        if (top > height() + 40) break;
        Box& box = *m_order[static_cast<std::size_t>(i)];
        m_painted[box.el] = Painted{box.el->revision, top, box.height};
        if (!box.el->displayed || !box.laidOut) continue;
        if (top > clip.bottom() + 24 || top + box.height < clip.top() - 24) continue;
        p->save();
        // The short entering / settling animations of new and changed blocks.
        const bool entering = box.el->hasClass("kiv-block-entering");
        const bool settling = box.el->hasClass("kiv-state-transition");
        if ((entering || settling) && m_animated) {
            auto& seen = m_animSeen[box.el];
            if (seen.first != box.el->animationStartMs)
                seen = {box.el->animationStartMs, m_animClock.elapsed()};
            const double duration = entering ? 360 : 240;
            const double t = static_cast<double>(m_animClock.elapsed() - seen.second) / duration;
            if (t < 1) {
                animating = true;
                const double e = easeSoft(t);
                p->setOpacity(entering ? e : 1);
                p->translate(0, (entering ? 10 : 4) * (1 - e));
            }
        }
        paintBlock(p, box, top, i);
        p->restore();
    }

    // The placeholder on the empty first line.
    if (m_view->editable().attribute("data-placeholder") && !m_order.empty() &&
        m_order[0]->laidOut && m_preedit.isEmpty()) {
        QColor soft = theme::inkSoft.toQColor();
        soft.setAlphaF(soft.alphaF() * 0.7f);
        p->setPen(soft);
        p->setFont(m_order[0]->font);
        const Box& b = *m_order[0];
        p->drawText(
            QRectF(padX() + b.padLeft, m_tops[0] - m_contentY + b.padTop, width(), b.lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, m_placeholder);
    }

    // The stroke preview: one rectangle per line fragment, within one block.
    if (auto preview = m_editor->editor.getGesturePreview(); preview && highlightActive()) {
        const auto& range = preview->range;
        if (range.anchor.blockId == range.head.blockId) {
            const auto from =
                static_cast<std::size_t>(std::min(range.anchor.offset, range.head.offset));
            const auto to =
                static_cast<std::size_t>(std::max(range.anchor.offset, range.head.offset));
            const std::string colour = m_editor->highlight.color();
            for (const QRectF& r : rangeRects(range.anchor.blockId, from, to)) {
                p->save();
                if (colour == "eraser") {
                    p->setBrush(rgba(0, 0, 0, 0.06));
                    QPen pen(rgba(0, 0, 0, 0.25), 1.5, Qt::DashLine);
                    p->setPen(pen);
                } else {
                    p->setPen(Qt::NoPen);
                    p->setBrush(css(highlightBackground(colour, true)));
                }
                p->drawRoundedRect(r, 2, 2);
                p->restore();
            }
        }
    }
    if (animating)
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
}

void EditorSurface::paintBlock(QPainter* p, Box& box, double top, int index) {
    const double left = padX();
    const double w = box.width;
    const QRectF border(left, top, w, box.height);
    const std::string* blockId = box.el->attribute("data-block-id");

    switch (box.look) {
        case Look::Code: {
            softShadow(p, border, 12, 14, 30, rgba(139, 115, 85, 0.08));
            p->setPen(QPen(theme::borderDim.toQColor(), 1));
            p->setBrush(theme::surface.toQColor());
            p->drawRoundedRect(border.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
            break;
        }
        case Look::Quote:
            p->fillRect(QRectF(left, top, 3, box.height), theme::accent.toQColor());
            break;
        case Look::Callout: {
            const theme::CalloutLook& look = theme::calloutLook(box.variant.toStdString());
            const struct {
                QColor colour, border, fill;
            } v{look.colour.toQColor(), look.blockBorder.toQColor(), look.fill.toQColor()};
            softShadow(p, border, 12, 12, 24, rgba(67, 52, 34, 0.06));
            p->setPen(QPen(v.border, 1));
            p->setBrush(v.fill);
            p->drawRoundedRect(border.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
            QPainterPath clip;
            clip.addRoundedRect(border, 12, 12);
            p->save();
            p->setClipPath(clip, Qt::IntersectClip);  // stays within the area being repainted
            p->fillRect(QRectF(left, top, 4, box.height), v.colour);
            p->restore();
            break;
        }
        case Look::Todo: {
            const QRectF cb(left + 8 + (1.55 * 16 - 17.6) / 2, top + 4 + 0.42 * 16, 17.6, 17.6);
            softShadow(p, cb, 5, 1, 2, rgba(61, 48, 37, 0.08));
            p->setPen(QPen(box.checked ? theme::accent.toQColor() : rgba(139, 115, 85, 0.38), 1));
            p->setBrush(box.checked ? theme::accent.toQColor() : theme::paper.toQColor());
            p->drawRoundedRect(cb.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            if (box.checked) {
                const double s = 12.0 / 16.0;
                const QPointF o(cb.center().x() - 6, cb.center().y() - 6);
                QPainterPath check;
                check.moveTo(o + QPointF(3.4, 8.2) * s);
                check.lineTo(o + QPointF(6.5, 11.2) * s);
                check.lineTo(o + QPointF(12.8, 4.8) * s);
                p->setPen(QPen(theme::paper.toQColor(), 2.2 * s * 1.2, Qt::SolidLine, Qt::RoundCap,
                               Qt::RoundJoin));
                p->setBrush(Qt::NoBrush);
                p->drawPath(check);
            }
            break;
        }
        case Look::Collapsed: {
            softShadow(p, border, 12, 10, 24, rgba(139, 115, 85, 0.08));
            p->setPen(QPen(theme::borderDim.toQColor(), 1, Qt::DashLine));
            p->setBrush(theme::surface.toQColor());
            p->drawRoundedRect(border.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
            QFont small = sansFont(13);
            p->setFont(small);
            double x = left + 14;
            const double cy = top + box.height / 2;
            p->setPen(theme::accent.toQColor());
            p->drawText(QRectF(x, top, 14, box.height), Qt::AlignVCenter | Qt::AlignLeft,
                        QStringLiteral("▸"));
            x += 14 + 8;
            double badgeW = 0;
            QFont badgeFont = sansFont(10);
            badgeFont.setWeight(QFont::DemiBold);
            if (!box.collapsedBadge.isEmpty())
                badgeW = QFontMetricsF(badgeFont).horizontalAdvance(box.collapsedBadge) + 16;
            const double textW = std::max(0.0, left + w - 14 - x - (badgeW > 0 ? badgeW + 8 : 0));
            p->setPen(theme::ink.toQColor());
            p->setFont(small);
            p->drawText(
                QRectF(x, top, textW, box.height), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetricsF(small).elidedText(box.collapsedSummary, Qt::ElideRight, textW));
            if (badgeW > 0) {
                const QFontMetricsF bm(badgeFont);
                const QRectF pill(x +
                                      std::min(textW, QFontMetricsF(small).horizontalAdvance(
                                                          box.collapsedSummary)) +
                                      8,
                                  cy - (bm.height() + 4) / 2, badgeW, bm.height() + 4);
                p->setPen(Qt::NoPen);
                p->setBrush(theme::accentSoft.toQColor());
                p->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
                p->setPen(theme::accent.toQColor());
                p->setFont(badgeFont);
                p->drawText(pill, Qt::AlignCenter, box.collapsedBadge);
            }
            return;
        }
        default:
            break;
    }
    if (!box.layout) return;
    const QPointF origin(left + box.padLeft, top + box.padTop);

    // Fills behind the text: inline code, note links, highlights (own and cross-block), selection.
    auto fragmentRects = [&](int from, int to, double padV, double padH) {
        std::vector<QRectF> rects;
        for (int l = 0; l < box.layout->lineCount(); ++l) {
            QTextLine line = box.layout->lineAt(l);
            const int ls = line.textStart();
            const int le = ls + line.textLength();
            const int a = std::max(from, ls);
            const int b = std::min(to, le);
            if (a >= b && !(from == to)) continue;
            if (a > b) continue;
            const double x1 = line.cursorToX(a);
            const double x2 = line.cursorToX(b);
            rects.emplace_back(origin.x() + std::min(x1, x2) - padH, origin.y() + line.y() - padV,
                               std::abs(x2 - x1) + 2 * padH, line.height() + 2 * padV);
        }
        return rects;
    };
    for (const Decor& d : box.decor) {
        if (d.kind == Decor::Entity) continue;
        p->setPen(Qt::NoPen);
        p->setBrush(d.color);
        const double radius = d.kind == Decor::Highlight ? 2 : 8;
        const double padH = d.kind == Decor::Highlight ? 0 : (d.kind == Decor::InlineCode ? 3 : 3);
        for (const QRectF& r :
             fragmentRects(d.from, d.to, d.kind == Decor::Highlight ? 1 : 0, padH)) {
            p->drawRoundedRect(r, radius, radius);
            if (d.kind == Decor::NoteLink) {
                p->save();
                p->setPen(QPen(rgba(139, 115, 85, 0.35), 1, Qt::DashLine));
                p->drawLine(QPointF(r.left() + 4, r.bottom() - 0.5),
                            QPointF(r.right() - 4, r.bottom() - 0.5));
                p->restore();
            }
        }
    }
    // Cross-block highlights over this block.
    if (blockId) {
        const Document& doc = m_editor->editor.doc();
        for (const Annotation& a : doc.crossBlockAnnotations) {
            if (a.type != "highlight") continue;
            const int ai = indexOfBlock(a.range.anchor.blockId);
            const int hi = indexOfBlock(a.range.head.blockId);
            if (ai < 0 || hi < 0) continue;
            const bool anchorFirst =
                ai < hi || (ai == hi && a.range.anchor.offset <= a.range.head.offset);
            const DocumentPosition& s = anchorFirst ? a.range.anchor : a.range.head;
            const DocumentPosition& e = anchorFirst ? a.range.head : a.range.anchor;
            const int si = std::min(ai, hi);
            const int ei = std::max(ai, hi);
            if (index < si || index > ei) continue;
            const int length = static_cast<int>(box.layout->text().size());
            const int from =
                index == si
                    ? static_cast<int>(clampOffset(s.offset, static_cast<std::size_t>(length)))
                    : 0;
            const int to =
                index == ei
                    ? static_cast<int>(clampOffset(e.offset, static_cast<std::size_t>(length)))
                    : length;
            const json::Value* colour = a.attrs.find(u"color");
            p->setPen(Qt::NoPen);
            p->setBrush(css(highlightBackground(
                colour && colour->isString() ? toUtf8(colour->asString()) : "yellow")));
            for (const QRectF& r : fragmentRects(from, to, 1, 0))
                if (r.width() > 0) p->drawRoundedRect(r, 2, 2);
        }
    }
    // Selection.
    const Selection& sel = m_editor->editor.selection();
    QVector<QTextLayout::FormatRange> selections;
    if (!sel.isCollapsed && blockId && m_preedit.isEmpty()) {
        const Document& doc = m_editor->editor.doc();
        const bool anchorFirst = comparePositions(doc, sel.anchor, sel.head) <= 0;
        const DocumentPosition& s = anchorFirst ? sel.anchor : sel.head;
        const DocumentPosition& e = anchorFirst ? sel.head : sel.anchor;
        const int si = indexOfBlock(s.blockId);
        const int ei = indexOfBlock(e.blockId);
        if (si >= 0 && ei >= 0 && index >= si && index <= ei) {
            const int length = static_cast<int>(box.layout->text().size());
            const int from =
                index == si
                    ? static_cast<int>(clampOffset(s.offset, static_cast<std::size_t>(length)))
                    : 0;
            const int to =
                index == ei
                    ? static_cast<int>(clampOffset(e.offset, static_cast<std::size_t>(length)))
                    : length;
            QColor fill = theme::accent.toQColor();
            fill.setAlphaF(0.15f);
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            for (QRectF r : fragmentRects(from, to, 0, 0)) {
                if (index != ei &&
                    r.right() >=
                        origin.x() +
                            box.layout->lineAt(box.layout->lineCount() - 1).naturalTextWidth() - 1)
                    r.setWidth(r.width() + 6);  // shows the line break at the block's end
                p->drawRect(r);
            }
        }
    }

    box.layout->draw(p, origin);

    // Entity underlines (dotted, 2 px, 3 px below the text) and the checked todo strike.
    for (const Decor& d : box.decor) {
        if (d.kind != Decor::Entity) continue;
        QPen pen(d.color, 2, Qt::DotLine);
        p->setPen(pen);
        for (const QRectF& r : fragmentRects(d.from, d.to, 0, 0)) {
            const QTextLine line =
                box.layout->lineForTextPosition(d.from < box.layout->text().size() ? d.from : 0);
            const double baseline =
                origin.y() + (line.isValid() ? line.y() + line.ascent() : r.height() * 0.8);
            (void)baseline;
            const double y = r.top() + (r.height() + QFontMetricsF(box.font).ascent()) / 2 + 3;
            p->drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        }
    }
    if (box.look == Look::Todo && box.checked) {
        p->setPen(QPen(rgba(139, 115, 85, 0.48), 1.2));
        for (int l = 0; l < box.layout->lineCount(); ++l) {
            QTextLine line = box.layout->lineAt(l);
            const double y =
                origin.y() + line.y() + line.ascent() - QFontMetricsF(box.font).xHeight() / 2;
            p->drawLine(QPointF(origin.x(), y), QPointF(origin.x() + line.naturalTextWidth(), y));
        }
    }

    // Caret.
    if (m_focused && !highlightActive() && blockId && sel.head.blockId == *blockId &&
        (sel.isCollapsed || true)) {
        const int length = static_cast<int>(box.layout->text().size());
        int pos = static_cast<int>(clampOffset(sel.head.offset, static_cast<std::size_t>(length)));
        if (!m_preedit.isEmpty()) pos += m_preeditCursor;
        box.layout->drawCursor(p, origin, pos, 2);
    }
}

// ---- geometry queries ----------------------------------------------------------------------

std::vector<QRectF> EditorSurface::rangeRects(const std::string& blockId, std::size_t from,
                                              std::size_t to) {
    ensureLaidOut();
    std::vector<QRectF> out;
    const int index = indexOfBlock(blockId);
    Box* box = boxAt(index);
    if (!box || !box->layout || from >= to) return out;
    const QPointF origin(padX() + box->padLeft,
                         m_tops[static_cast<std::size_t>(index)] - m_contentY + box->padTop);
    for (int l = 0; l < box->layout->lineCount(); ++l) {
        QTextLine line = box->layout->lineAt(l);
        const int ls = line.textStart();
        const int le = ls + line.textLength();
        const int a = std::max(static_cast<int>(from), ls);
        const int b = std::min(static_cast<int>(to), le);
        if (a >= b) continue;
        const double x1 = line.cursorToX(a);
        const double x2 = line.cursorToX(b);
        out.emplace_back(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1),
                         line.height());
    }
    return out;
}

std::optional<QRectF> EditorSurface::caretRect(const DocumentPosition& pos) {
    const int index = indexOfBlock(pos.blockId);
    Box* box = boxAt(index);
    if (!box) return std::nullopt;
    if (!box->laidOut || box->revision != box->el->revision)
        layoutBox(*box, box->width > 0 ? box->width : width() - 2 * padX());
    if (!box->layout) return std::nullopt;
    const int length = static_cast<int>(box->layout->text().size());
    const int offset = static_cast<int>(clampOffset(pos.offset, static_cast<std::size_t>(length)));
    QTextLine line = box->layout->lineForTextPosition(offset);
    if (!line.isValid()) line = box->layout->lineAt(std::max(0, box->layout->lineCount() - 1));
    if (!line.isValid()) return std::nullopt;
    const double x = line.cursorToX(offset);
    return QRectF(padX() + box->padLeft + x,
                  m_tops[static_cast<std::size_t>(index)] - m_contentY + box->padTop + line.y(), 2,
                  line.height());
}

QRectF EditorSurface::caretRectAt(int index, int offset) {
    ensureLaidOut();
    if (!m_editor || index < 0 || index >= blockCount()) return {};
    const Block& block = m_editor->editor.doc().blocks[static_cast<std::size_t>(index)];
    return caretRect({block.id, static_cast<double>(offset)}).value_or(QRectF());
}

QRectF EditorSurface::checkboxRect(int index) {
    ensureLaidOut();
    Box* box = boxAt(index);
    if (!box || box->look != Look::Todo) return {};
    const double top = m_tops[static_cast<std::size_t>(index)] - m_contentY;
    return QRectF(padX() + 8 + (1.55 * 16 - 17.6) / 2, top + 4 + 0.42 * 16, 17.6, 17.6);
}

std::optional<BoundaryPoint> EditorSurface::caretFromPoint(double x, double y) {
    ensureLaidOut();
    if (m_order.empty()) return std::nullopt;
    const double cy = y + m_contentY;
    int index = indexAtY(cy);
    // Step back over blocks that are not shown.
    while (index > 0 && !m_order[static_cast<std::size_t>(index)]->el->displayed) --index;
    Box* box = boxAt(index);
    if (!box) return std::nullopt;
    if (!box->laidOut || box->revision != box->el->revision) layoutBox(*box, width() - 2 * padX());
    if (!box->layout || box->look == Look::Collapsed || box->look == Look::Hidden)
        return BoundaryPoint{box->el, 0};
    const double top = m_tops[static_cast<std::size_t>(index)];
    const double ly = cy - top - box->padTop;
    const double lx = x - padX() - box->padLeft;
    QTextLine line;
    for (int l = 0; l < box->layout->lineCount(); ++l) {
        line = box->layout->lineAt(l);
        if (ly < line.y() + line.height()) break;
    }
    if (!line.isValid()) return BoundaryPoint{box->el, 0};
    int pos = line.xToCursor(lx);
    if (cy < top) pos = line.textStart();
    if (!box->preedit.isEmpty()) return std::nullopt;
    const std::string* id = box->el->attribute("data-block-id");
    if (!id) return std::nullopt;
    return domPositionFor(m_view->renderer().getBlockEls(),
                          DocumentPosition{*id, static_cast<double>(pos)});
}

std::optional<HitTestResult> EditorSurface::hitTest(ViewportPoint point) {
    if (!m_view) return std::nullopt;
    CaretFromPoint service = [this](double x, double y) { return caretFromPoint(x, y); };
    auto pos = modelPositionAtPoint(m_view->editable(), m_view->renderer().getBlockEls(), service,
                                    point.x, point.y);
    if (!pos) return std::nullopt;
    return HitTestResult{*pos, "after"};
}

std::optional<DocumentPosition> EditorSurface::positionAtPoint(QPointF p) {
    auto hit = hitTest({p.x(), p.y()});
    if (!hit) return std::nullopt;
    return hit->position;
}

const ViewNode* EditorSurface::nodeAtPoint(QPointF pt) {
    ensureLaidOut();
    const double cy = pt.y() + m_contentY;
    const int index = indexAtY(cy);
    Box* box = boxAt(index);
    if (!box || !box->el->displayed) return nullptr;
    const double top = m_tops[static_cast<std::size_t>(index)];
    if (cy > top + box->height || cy < top) return nullptr;
    if (box->look == Look::Collapsed)
        return box->el->firstChild() ? box->el->firstChild() : box->el;
    if (box->look == Look::Todo && checkboxRect(index).adjusted(-3, -3, 3, 3).contains(pt))
        return box->el->firstChild();
    if (!box->layout) return box->el;
    const double ly = cy - top - box->padTop;
    const double lx = pt.x() - padX() - box->padLeft;
    for (int l = 0; l < box->layout->lineCount(); ++l) {
        QTextLine line = box->layout->lineAt(l);
        if (ly < line.y() || ly >= line.y() + line.height()) continue;
        if (lx < 0 || lx > line.naturalTextWidth()) return box->el;
        int pos = line.xToCursor(lx, QTextLine::CursorOnCharacter);
        for (auto it = box->textNodes.rbegin(); it != box->textNodes.rend(); ++it)
            if (it->first <= pos) return it->second;
        return box->el;
    }
    return box->el;
}

// ---- selection and caret movement --------------------------------------------------------

void EditorSurface::placeSelection(const DocumentPosition& anchor, const DocumentPosition& head) {
    if (!m_view) return;
    ensureLaidOut();
    const auto& els = m_view->renderer().getBlockEls();
    auto a = domPositionFor(els, anchor);
    auto h = domPositionFor(els, head);
    if (!a || !h) return;
    m_view->selectionSync().setPlatformSelection(*a, *h);
    ensureCaretVisible();
}

std::optional<DocumentPosition> EditorSurface::stepPosition(const DocumentPosition& from,
                                                            int direction, bool words) {
    int index = indexOfBlock(from.blockId);
    Box* box = boxAt(index);
    if (!box || !box->layout) return std::nullopt;
    const int length = static_cast<int>(box->layout->text().size());
    const int offset = static_cast<int>(clampOffset(from.offset, static_cast<std::size_t>(length)));
    const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    if (direction < 0 && offset > 0)
        return DocumentPosition{
            from.blockId, static_cast<double>(box->layout->previousCursorPosition(offset, mode))};
    if (direction > 0 && offset < length)
        return DocumentPosition{from.blockId,
                                static_cast<double>(box->layout->nextCursorPosition(offset, mode))};
    // Into the neighbouring shown block.
    for (int i = index + direction; i >= 0 && i < static_cast<int>(m_order.size());
         i += direction) {
        Box* next = boxAt(i);
        if (!next->el->displayed || next->el->hasClass("kiv-block-collapsed")) continue;
        const std::string* id = next->el->attribute("data-block-id");
        if (!id) continue;
        if (direction < 0)
            return DocumentPosition{*id, static_cast<double>(next->el->textLength())};
        return DocumentPosition{*id, 0};
    }
    return from;
}

std::optional<DocumentPosition> EditorSurface::lineEdge(const DocumentPosition& from, bool end) {
    const int index = indexOfBlock(from.blockId);
    Box* box = boxAt(index);
    if (!box || !box->layout) return std::nullopt;
    const int length = static_cast<int>(box->layout->text().size());
    const int offset = static_cast<int>(clampOffset(from.offset, static_cast<std::size_t>(length)));
    QTextLine line = box->layout->lineForTextPosition(offset);
    if (!line.isValid()) return from;
    int pos = end ? line.textStart() + line.textLength() : line.textStart();
    if (end && pos > line.textStart() && pos < length && box->layout->text().at(pos - 1).isSpace())
        --pos;
    return DocumentPosition{from.blockId, static_cast<double>(pos)};
}

std::optional<DocumentPosition> EditorSurface::verticalPosition(const DocumentPosition& from,
                                                                double dy, bool page) {
    auto rect = caretRect(from);
    if (!rect) return std::nullopt;
    if (m_goalX < 0) m_goalX = rect->x();
    double y = (dy < 0 ? rect->top() - 2 : rect->bottom() + 2);
    if (page) y = rect->center().y() + dy;
    if (page) setContentY(m_contentY + dy);
    if (page) y -= dy;  // the view moved with the page
    if (page) y = rect->center().y();
    if (page) {
        // Keep the caret at the same place in the viewport after the page scroll.
    }
    const double docY = y + m_contentY;
    if (docY < padY() - 1)
        return m_order.empty() ? std::nullopt
                               : std::optional<DocumentPosition>(DocumentPosition{from.blockId, 0});
    auto point = caretFromPoint(m_goalX, y);
    if (!point || !m_view) return std::nullopt;
    return modelPositionFor(m_view->editable(), m_view->renderer().getBlockEls(), point->node,
                            point->offset);
}

void EditorSurface::moveCaret(QKeyEvent* e) {
    const Selection sel = m_editor->editor.selection();
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    const bool words = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    std::optional<DocumentPosition> head;
    const int key = e->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp &&
        key != Qt::Key_PageDown)
        m_goalX = -1;
    const Document& doc = m_editor->editor.doc();
    const bool anchorFirst = comparePositions(doc, sel.anchor, sel.head) <= 0;
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int dir = key == Qt::Key_Left ? -1 : 1;
            if (!extend && !sel.isCollapsed && !words) {
                head = (dir < 0) == anchorFirst ? sel.anchor : sel.head;
                break;
            }
            head = stepPosition(sel.head, dir, words);
            break;
        }
        case Qt::Key_Up:
            head = verticalPosition(sel.head, -1, false);
            break;
        case Qt::Key_Down:
            head = verticalPosition(sel.head, 1, false);
            break;
        case Qt::Key_PageUp:
            head = verticalPosition(sel.head, -height() * 0.9, true);
            break;
        case Qt::Key_PageDown:
            head = verticalPosition(sel.head, height() * 0.9, true);
            break;
        case Qt::Key_Home:
            if (e->modifiers() & Qt::ControlModifier)
                head = DocumentPosition{doc.blocks.front().id, 0};
            else
                head = lineEdge(sel.head, false);
            break;
        case Qt::Key_End:
            if (e->modifiers() & Qt::ControlModifier)
                head = DocumentPosition{doc.blocks.back().id,
                                        static_cast<double>(blockTextLength(doc.blocks.back()))};
            else
                head = lineEdge(sel.head, true);
            break;
        default:
            return;
    }
    if (!head) return;
    placeSelection(extend ? sel.anchor : *head, *head);
}

void EditorSurface::deleteTo(const std::optional<DocumentPosition>& target) {
    const Selection sel = m_editor->editor.selection();
    if (!sel.isCollapsed || !target || *target == sel.head) {
        if (!sel.isCollapsed) m_editor->content.beforeInput("deleteContentBackward", std::nullopt);
        return;
    }
    m_editor->editor.updateSelection(Selection{*target, sel.head, false});
    m_editor->content.beforeInput("deleteContentBackward", std::nullopt);
}

void EditorSurface::selectWordAt(const DocumentPosition& pos) {
    const int index = indexOfBlock(pos.blockId);
    Box* box = boxAt(index);
    if (!box || !box->layout) return;
    const QString text = box->layout->text();
    const int offset =
        static_cast<int>(clampOffset(pos.offset, static_cast<std::size_t>(text.size())));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(offset);
    int start =
        finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            ? offset
            : finder.toPreviousBoundary();
    finder.setPosition(offset);
    int end = finder.isAtBoundary() &&
                      (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) && offset > start
                  ? offset
                  : finder.toNextBoundary();
    if (start < 0) start = 0;
    if (end < 0) end = static_cast<int>(text.size());
    placeSelection(DocumentPosition{pos.blockId, static_cast<double>(start)},
                   DocumentPosition{pos.blockId, static_cast<double>(end)});
}

void EditorSurface::ensureCaretVisible() {
    if (!m_editor) return;
    auto rect = caretRect(m_editor->editor.selection().head);
    if (!rect) return;
    if (rect->top() < 0)
        setContentY(m_contentY + rect->top() - 8);
    else if (rect->bottom() > height())
        setContentY(m_contentY + rect->bottom() - height() + 8);
}

// ---- edit actions -------------------------------------------------------------------------

QString EditorSurface::selectedText() const {
    if (!m_editor) return {};
    const Selection& sel = m_editor->editor.selection();
    if (sel.isCollapsed) return {};
    const Document& doc = m_editor->editor.doc();
    const bool anchorFirst = comparePositions(doc, sel.anchor, sel.head) <= 0;
    const DocumentPosition& s = anchorFirst ? sel.anchor : sel.head;
    const DocumentPosition& e = anchorFirst ? sel.head : sel.anchor;
    auto sp = doc.blocks.find(s.blockId);
    auto ep = doc.blocks.find(e.blockId);
    if (!sp || !ep) return {};
    QStringList parts;
    for (std::size_t i = sp->topIndex; i <= ep->topIndex && i < doc.blocks.size(); ++i) {
        const std::u16string text = kiv::blockText(doc.blocks[i]);
        const std::size_t from = i == sp->topIndex ? clampOffset(s.offset, text.size()) : 0;
        const std::size_t to = i == ep->topIndex ? clampOffset(e.offset, text.size()) : text.size();
        parts << qs(text.substr(from, to > from ? to - from : 0));
    }
    return parts.join(QLatin1Char('\n'));
}

void EditorSurface::copy() {
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void EditorSurface::cut() {
    if (!m_editor || highlightActive() || m_editor->editor.selection().isCollapsed) return;
    copy();
    m_editor->content.beforeInput("deleteContentBackward", std::nullopt);
}

void EditorSurface::paste() {
    if (!m_editor || highlightActive()) return;
    const QString text = QGuiApplication::clipboard()->text();
    m_editor->content.paste(u16s(text));
    ensureLaidOut();
    ensureCaretVisible();
}

void EditorSurface::undo() {
    if (m_editor) m_editor->content.beforeInput("historyUndo", std::nullopt);
}

void EditorSurface::redo() {
    if (m_editor) m_editor->content.beforeInput("historyRedo", std::nullopt);
}

void EditorSurface::selectAll() {
    if (!m_editor) return;
    KeyPress key{"a", "KeyA", false, true, false, false};
    m_editor->content.keyDown(key);
}

QString EditorSurface::blockText(int index) const {
    if (!m_editor || index < 0 || index >= blockCount()) return {};
    return qs(kiv::blockText(m_editor->editor.doc().blocks[static_cast<std::size_t>(index)]));
}

int EditorSurface::blockCount() const {
    return m_editor ? static_cast<int>(m_editor->editor.doc().blocks.size()) : 0;
}

// ---- events -------------------------------------------------------------------------------

void EditorSurface::keyPressEvent(QKeyEvent* e) {
    if (!m_editor || highlightActive()) {
        e->ignore();
        return;
    }
    ensureLaidOut();
    EditorContent& content = m_editor->content;
    if (content.composing()) {
        e->accept();
        return;
    }
    const auto mods = e->modifiers();
    KeyPress key{keyName(e),
                 keyCode(e),
                 bool(mods & Qt::MetaModifier),
                 bool(mods & Qt::ControlModifier),
                 bool(mods & Qt::ShiftModifier),
                 bool(mods & Qt::AltModifier)};
    if (content.keyDown(key)) {
        e->accept();
        ensureLaidOut();
        ensureCaretVisible();
        return;
    }
    e->accept();
    if (e->matches(QKeySequence::Copy)) return copy();
    if (e->matches(QKeySequence::Cut)) return cut();
    if (e->matches(QKeySequence::Paste)) return paste();
    if (e->matches(QKeySequence::Redo)) return redo();
    if (e->matches(QKeySequence::Undo)) return undo();
    if (e->matches(QKeySequence::DeleteStartOfWord)) {
        deleteTo(stepPosition(m_editor->editor.selection().head, -1, true));
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        const Selection sel = m_editor->editor.selection();
        if (auto to = stepPosition(sel.head, 1, true); to && sel.isCollapsed && *to != sel.head) {
            m_editor->editor.updateSelection(Selection{sel.head, *to, false});
            content.beforeInput("deleteContentForward", std::nullopt);
        } else
            content.beforeInput("deleteContentForward", std::nullopt);
    } else if ((e->key() == Qt::Key_Backspace && (mods & Qt::ControlModifier) &&
                (mods & Qt::ShiftModifier)) ||
               (e->key() == Qt::Key_Backspace && (mods & Qt::MetaModifier))) {
        deleteTo(lineEdge(m_editor->editor.selection().head, false));
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        content.beforeInput((mods & Qt::ShiftModifier) ? "insertLineBreak" : "insertParagraph",
                            std::nullopt);
    } else if (e->key() == Qt::Key_Backspace) {
        content.beforeInput("deleteContentBackward", std::nullopt);
    } else if (e->key() == Qt::Key_Delete) {
        content.beforeInput("deleteContentForward", std::nullopt);
    } else if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Up ||
               e->key() == Qt::Key_Down || e->key() == Qt::Key_Home || e->key() == Qt::Key_End ||
               e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown) {
        moveCaret(e);
        return;
    } else if (!e->text().isEmpty() && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) &&
               e->text().at(0).isPrint()) {
        content.beforeInput("insertText", u16s(e->text()));
    } else {
        e->ignore();
        return;
    }
    m_goalX = -1;
    ensureLaidOut();
    ensureCaretVisible();
}

void EditorSurface::inputMethodEvent(QInputMethodEvent* e) {
    if (!m_editor || highlightActive()) {
        e->ignore();
        return;
    }
    EditorContent& content = m_editor->content;
    const QString commit = e->commitString();
    const QString preedit = e->preeditString();
    if (content.composing()) {
        if (!commit.isEmpty() || preedit.isEmpty())
            content.compositionEnd(commit.isEmpty() ? std::nullopt : std::optional(u16s(commit)));
    } else if (!commit.isEmpty()) {
        content.beforeInput("insertText", u16s(commit));
    }
    if (!preedit.isEmpty()) {
        if (!content.composing()) content.compositionStart();
        m_preeditCursor = static_cast<int>(preedit.size());
        for (const auto& attribute : e->attributes())
            if (attribute.type == QInputMethodEvent::Cursor) m_preeditCursor = attribute.start;
    }
    m_preedit = preedit;
    polish();
    update();
    e->accept();
}

QVariant EditorSurface::inputMethodQuery(Qt::InputMethodQuery query) const {
    auto* self = const_cast<EditorSurface*>(this);
    switch (query) {
        case Qt::ImEnabled:
            return !highlightActive();
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        case Qt::ImCursorRectangle: {
            if (!m_editor) return QRectF();
            return self->caretRect(m_editor->editor.selection().head).value_or(QRectF());
        }
        case Qt::ImCursorPosition:
            return m_editor ? QVariant(static_cast<int>(m_editor->editor.selection().head.offset))
                            : QVariant(0);
        case Qt::ImAnchorPosition: {
            if (!m_editor) return 0;
            const Selection& sel = m_editor->editor.selection();
            return static_cast<int>(sel.anchor.blockId == sel.head.blockId ? sel.anchor.offset
                                                                           : sel.head.offset);
        }
        case Qt::ImSurroundingText: {
            if (!m_editor) return QString();
            const Block* block =
                findBlock(m_editor->editor.doc(), m_editor->editor.selection().head.blockId);
            return block ? qs(kiv::blockText(*block)) : QString();
        }
        case Qt::ImCurrentSelection:
            return selectedText();
        case Qt::ImFont:
            return sansFont(kBodyPx);
        default:
            return QQuickPaintedItem::inputMethodQuery(query);
    }
}

bool EditorSurface::selectionContains(const DocumentPosition& pos) const {
    const Selection& sel = m_editor->editor.selection();
    if (sel.isCollapsed) return false;
    const Document& doc = m_editor->editor.doc();
    const auto place = [&](const DocumentPosition& p) {
        auto path = doc.blocks.find(p.blockId);
        return std::make_pair(path ? static_cast<long long>(path->topIndex) : -1LL, p.offset);
    };
    auto a = place(sel.anchor);
    auto h = place(sel.head);
    if (h < a) std::swap(a, h);
    const auto p = place(pos);
    return a <= p && p <= h;
}

void EditorSurface::mousePressEvent(QMouseEvent* e) {
    if (!m_editor) return;
    ensureLaidOut();
    if (e->button() == Qt::RightButton) {
        if (highlightActive()) return e->ignore();
        forceActiveFocus(Qt::MouseFocusReason);
        if (auto pos = positionAtPoint(e->position()); pos && !selectionContains(*pos))
            placeSelection(*pos, *pos);
        Q_EMIT contextMenuRequested(e->position());
        e->accept();
        return;
    }
    m_lastMouse = e->position();
    if (highlightActive()) {
        // Pointer capture: the press is accepted, so moves and the release outside still arrive.
        setKeepMouseGrab(true);
        m_stroke = true;
        m_editor->editor.pointerDown({e->position().x(), e->position().y()});
        update();
        e->accept();
        return;
    }
    forceActiveFocus(Qt::MouseFocusReason);
    const bool triple =
        e->timestamp() - static_cast<quint64>(m_lastDoubleClickTime) <=
            static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
        (e->position() - m_lastDoubleClickPos).manhattanLength() < 6;
    if (triple) {
        m_lastDoubleClickTime = -1000000;
        if (auto pos = positionAtPoint(e->position())) {
            const Block* block = findBlock(m_editor->editor.doc(), pos->blockId);
            placeSelection(
                DocumentPosition{pos->blockId, 0},
                DocumentPosition{pos->blockId,
                                 static_cast<double>(block ? blockTextLength(*block) : 0)});
        }
        e->accept();
        return;
    }
    const ViewNode* target = nodeAtPoint(e->position());
    std::function<void(const std::string&)> navigate;
    if (m_navigate || isSignalConnected(QMetaMethod::fromSignal(&EditorSurface::noteNavigate))) {
        navigate = [this](const std::string& id) {
            if (m_navigate) m_navigate(id);
            Q_EMIT noteNavigate(QString::fromStdString(id));
        };
    }
    if (target && m_view->click(target, navigate)) {
        e->accept();
        return;
    }
    auto pos = positionAtPoint(e->position());
    if (!pos) return;
    const Selection sel = m_editor->editor.selection();
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    m_dragAnchor = extend ? sel.anchor : *pos;
    placeSelection(*m_dragAnchor, *pos);
    m_dragging = true;
    m_goalX = -1;
    e->accept();
}

void EditorSurface::mouseMoveEvent(QMouseEvent* e) {
    if (!m_editor) return;
    m_lastMouse = e->position();
    if (m_stroke) {
        m_editor->editor.pointerMove({e->position().x(), e->position().y()});
        update();
        return;
    }
    if (!m_dragging || !m_dragAnchor) return;
    const double y = std::clamp<double>(e->position().y(), 0, height() - 1);
    if (auto pos = positionAtPoint(QPointF(e->position().x(), y)))
        placeSelection(*m_dragAnchor, *pos);
    const bool outside = e->position().y() < 0 || e->position().y() > height();
    if (outside && !m_autoScroll.isActive()) m_autoScroll.start();
    if (!outside) m_autoScroll.stop();
}

void EditorSurface::autoScrollTick() {
    if (!m_dragging || !m_dragAnchor) {
        m_autoScroll.stop();
        return;
    }
    const double over = m_lastMouse.y() < 0 ? m_lastMouse.y() : m_lastMouse.y() - height();
    if (over == 0 || (m_lastMouse.y() >= 0 && m_lastMouse.y() <= height())) {
        m_autoScroll.stop();
        return;
    }
    setContentY(m_contentY + std::clamp(over / 2, -40.0, 40.0));
    ensureLaidOut();
    const double y = std::clamp<double>(m_lastMouse.y(), 0, height() - 1);
    if (auto pos = positionAtPoint(QPointF(m_lastMouse.x(), y))) {
        const auto& els = m_view->renderer().getBlockEls();
        auto a = domPositionFor(els, *m_dragAnchor);
        auto h = domPositionFor(els, *pos);
        if (a && h) m_view->selectionSync().setPlatformSelection(*a, *h);
    }
}

void EditorSurface::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_editor || e->button() == Qt::RightButton) return;
    if (m_stroke) {
        m_stroke = false;
        setKeepMouseGrab(false);
        m_editor->editor.pointerUp({e->position().x(), e->position().y()});
        update();
        return;
    }
    m_dragging = false;
    m_autoScroll.stop();
}

void EditorSurface::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!m_editor || highlightActive()) return;
    m_lastDoubleClickTime = static_cast<qint64>(e->timestamp());
    m_lastDoubleClickPos = e->position();
    if (auto pos = positionAtPoint(e->position())) selectWordAt(*pos);
    m_dragging = false;
    e->accept();
}

void EditorSurface::hoverMoveEvent(QHoverEvent* e) {
    updateCursorShape(e->position());
    updateHoveredLink(e->position());
}

void EditorSurface::hoverLeaveEvent(QHoverEvent* e) {
    updateHoveredLink(std::nullopt);
    QQuickPaintedItem::hoverLeaveEvent(e);
}

void EditorSurface::updateHoveredLink(std::optional<QPointF> p) {
    QString id, title;
    QRectF rect;
    const ViewNode* link = nullptr;
    const ViewNode* blockEl = nullptr;
    if (p && m_view && !highlightActive()) {
        for (const ViewNode* n = nodeAtPoint(*p); n && n != &m_view->editable(); n = n->parent()) {
            if (!link && n->hasClass("kiv-note-link")) link = n;
            if (n->attribute("data-block-id") && !n->hasClass("kiv-todo-checkbox")) {
                blockEl = n;
                break;
            }
        }
    }
    if (link && blockEl) {
        const std::string* noteId = link->attribute("data-note-id");
        const std::string* noteTitle = link->attribute("data-note-title");
        id = noteId ? QString::fromStdString(*noteId) : QString();
        title = noteTitle ? QString::fromStdString(*noteTitle) : QString();
        if (auto it = m_boxes.find(blockEl); it != m_boxes.end()) {
            for (const auto& [start, node] : it->second->textNodes) {
                if (node->parent() != link) continue;
                const auto end = static_cast<std::size_t>(start) + node->textContent().size();
                for (const QRectF& r : rangeRects(*blockEl->attribute("data-block-id"),
                                                  static_cast<std::size_t>(start), end))
                    rect = rect.isNull() ? r : rect.united(r);
            }
        }
    }
    if (id == m_hoverId && title == m_hoverTitle && rect == m_hoverRect) return;
    m_hoverId = id;
    m_hoverTitle = title;
    m_hoverRect = rect;
    Q_EMIT hoveredNoteLinkChanged();
}

void EditorSurface::updateCursorShape(QPointF p) {
    if (highlightActive()) {
        setCursor(Qt::CrossCursor);
        return;
    }
    const ViewNode* node = nodeAtPoint(p);
    bool pointer = false;
    for (const ViewNode* n = node; n && m_view && n != &m_view->editable(); n = n->parent()) {
        if (n->hasClass("kiv-todo-checkbox") || n->hasClass("kiv-note-link") ||
            n->hasClass("kiv-entity") || n->hasClass("kiv-block-collapsed"))
            pointer = true;
    }
    setCursor(pointer ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void EditorSurface::wheelEvent(QWheelEvent* e) {
    const double dy =
        e->pixelDelta().isNull() ? -e->angleDelta().y() / 120.0 * 48 : -e->pixelDelta().y();
    setContentY(m_contentY + dy);
    e->accept();
}

void EditorSurface::focusInEvent(QFocusEvent* e) {
    m_focused = true;
    update();
    QQuickPaintedItem::focusInEvent(e);
}

void EditorSurface::focusOutEvent(QFocusEvent* e) {
    m_focused = false;
    if (m_editor) m_editor->content.blur();
    update();
    QQuickPaintedItem::focusOutEvent(e);
}

}  // namespace kiv
