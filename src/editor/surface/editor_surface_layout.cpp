// The surface's layout: block boxes in the document look, their places, and the geometry queries
// (caret and range rectangles, the position and node under a point).

#include "editor/surface/editor_surface_item.h"
#include "editor/surface/surface_helpers.h"

namespace kiv {

using namespace surface_detail;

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

}  // namespace kiv
