// The surface's layout: block boxes in the document look, their places, and the geometry queries
// (caret and range rectangles, the position and node under a point).

#include "editor/surface/editor_surface_item.h"
#include "editor/surface/surface_helpers.h"

namespace kiv {

using namespace surface_detail;

// ---- layout -------------------------------------------------------------------------------

double EditorSurface::estimateHeight(const ViewNode& el, double width) const {
    // A cheap guess for blocks outside the view, taking 8 px per character: 500 characters at a
    // width of 640 make 80 per line, so 6.25 rounds up to 7 lines. An empty block counts as one
    // line. The look is ignored, so headings and code get body lines too; relayout corrects the
    // height once the block is laid out.
    if (!el.displayed) return 0;
    const auto chars = static_cast<double>(el.textLength());
    const double perLine = std::max(1.0, width / 8.0);
    const double lines = std::max(1.0, std::ceil(chars / perLine));
    return lines * kBodyPx * kBodyLine;
}

namespace {

using Look = EditorSurface::Look;

// The switch has no default: a kind without a case of its own ends at the last return and looks
// like a paragraph.
Look lookOf(const BlockLook& look) {
    switch (look.kind) {
        case BlockLook::Kind::Hidden:
            return Look::Hidden;
        case BlockLook::Kind::Collapsed:
            return Look::Collapsed;
        case BlockLook::Kind::Heading:
            return look.level == 1   ? Look::H1
                   : look.level == 2 ? Look::H2
                   : look.level == 3 ? Look::H3
                                     : Look::Paragraph;  // levels 4 to 6 look like text
        case BlockLook::Kind::Code:
            return Look::Code;
        case BlockLook::Kind::Quote:
            return Look::Quote;
        case BlockLook::Kind::Callout:
            return Look::Callout;
        case BlockLook::Kind::Todo:
            return Look::Todo;
        case BlockLook::Kind::Paragraph:
            break;
    }
    return Look::Paragraph;
}

}  // namespace

// Rebuilds a box in place from its element's look, for the given column width. The box itself
// survives, so its sideways scroll and check time carry over. Hidden and collapsed blocks return
// early with a null layout, which is why callers test box.layout. The places in m_tops are not
// touched; when a height changes, relayout has to move the blocks below.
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
    // Read before the reset below, so that only a change from unchecked to checked stamps
    // checkedAtMs. Laying out a checked item again keeps its old time and does not restart the
    // fade. A new box starts as unchecked.
    const bool wasChecked = box.checked;
    box.checked = false;
    box.variant.clear();

    // Stands in when the element has no id, there is no view or the renderer knows no look for it,
    // so that the reference below always has a target.
    static const BlockLook kNoLook;
    const std::string* id = el.attribute("data-block-id");
    const BlockLook* found = id && m_view ? m_view->renderer().look(*id) : nullptr;
    const BlockLook& look = found ? *found : kNoLook;
    // An element that is not displayed is hidden whatever its look says.
    box.look = el.displayed ? lookOf(look) : Look::Hidden;

    double fontPx = kBodyPx;
    double lineFactor = kBodyLine;
    QFont font = sansFont(kBodyPx);
    QColor ink = theme::inkStrong.toQColor();
    bool wrap = true;
    double innerWidth = width;
    // Sets what the heading levels vary; ink, padding and wrapping keep their defaults unless a
    // case changes them.
    const auto heading = [&](double px, double line, double above, double below) {
        fontPx = px;
        lineFactor = line;
        font = displayFont(px);
        box.marginTop = above;
        box.marginBottom = below;
    };
    switch (box.look) {
        case Look::Hidden:
            box.height = 0;
            box.marginBottom = 0;
            return;
        case Look::Collapsed:
            box.marginTop = 8;
            box.marginBottom = 8;
            // Comes to 40.4 px, however long the summary is, since no text layout is made for it.
            box.height = 8 + 14 * 1.6 + 8 + 2;
            box.collapsedSummary = qs(look.summary);
            // The label counts one more than the badge: a badge of 3 reads "4 blocks", and 0 gives
            // no label.
            box.collapsedBadge =
                look.badge > 0 ? QStringLiteral("%1 blocks").arg(look.badge + 1) : QString();
            return;
        case Look::H1:
            heading(theme::editorH1Px, theme::editorH1Line, 28, 12);
            break;
        case Look::H2:
            heading(theme::editorH2Px, theme::editorH2Line, 24, 12);
            break;
        case Look::H3:
            heading(theme::editorH3Px, theme::editorH3Line, 20, 8);
            ink = theme::ink.toQColor();
            break;
        case Look::Code:
            fontPx = theme::editorCodePx;
            font = monoFont(fontPx);
            box.marginTop = 16;
            box.marginBottom = 16;
            box.padLeft = 16 + 1;
            box.padTop = 16 + 1;
            // Takes 17 px off each side: a column of 600 leaves 566 for the text. scrollMax below
            // is measured against this width.
            innerWidth = width - 2 * (16 + 1);
            // Code lines are never broken; those that are too long scroll sideways instead.
            wrap = false;
            break;
        case Look::Quote:
            font.setItalic(true);
            ink = theme::ink.toQColor();
            box.marginTop = 12;
            box.marginBottom = 12;
            box.padLeft = 3 + 20;
            innerWidth = width - box.padLeft;
            break;
        case Look::Callout:
            box.marginTop = 12;
            box.marginBottom = 12;
            box.padLeft = 4 + 16;
            box.padTop = 1 + 12;
            // The left side loses 20 px and the right side 17, so a column of 600 leaves 563.
            innerWidth = width - 4 - 16 - 16 - 1;
            box.variant = look.variant;
            break;
        case Look::Todo:
            // 8 + 24.8 + 8 gives 40.8 px before the text. checkboxRect places the box with the
            // same 8 and 1.55 * 16, so change both together.
            box.padLeft = 8 + 1.55 * 16 + 8;
            box.padTop = 4;
            innerWidth = width - box.padLeft - 8;
            box.checked = look.checked;
            if (box.checked && !wasChecked)
                box.checkedAtMs = m_editor ? m_editor->editor.clock().nowMs() : 0;
            if (box.checked) ink = theme::inkSoft.toQColor();
            break;
        case Look::Paragraph:
            break;
    }
    box.font = font;
    box.lineHeight = fontPx * lineFactor;
    box.innerWidth = innerWidth;

    // The view tree's text nodes, for the node under a point; the text and its styles come from
    // the block's look.
    std::vector<const ViewNode*> texts;
    textRootOf(el).collectTextNodes(texts);
    int start = 0;
    // Each node is stored with the offset at which its text begins: lengths 2 and 3 give starts 0
    // and 2. nodeAtPoint relies on this rising order.
    for (const ViewNode* node : texts) {
        box.textNodes.emplace_back(start, node);
        start += static_cast<int>(node->textContent().size());
    }
    QString text = qs(look.text);
    // Line breaks typed inside a block are kept: as line separators the layout breaks there
    // without changing any offset.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QList<QTextLayout::FormatRange> formats;
    std::map<int, double> room;  // extra advance after a character, for the pills
    bool leadingPill = false;
    QTextCharFormat plain;
    plain.setForeground(ink);
    // The base format covers the whole text with the block's ink. The run formats follow it and
    // set only what differs, so a run that is merely bold keeps this colour.
    formats.append({0, static_cast<int>(text.size()), plain});
    const QColor inkStrong = theme::inkStrong.toQColor();
    for (const StyledRun& run : look.runs) {
        if (!run.styled()) continue;
        const int from = static_cast<int>(run.from);
        // A run reaching past the text is cut to it, and one left empty is skipped, so the offsets
        // used below stay in range.
        const int to = std::min(static_cast<int>(run.to), static_cast<int>(text.size()));
        if (to <= from) continue;
        QTextCharFormat format;
        if (run.bold) format.setFontWeight(QFont::Bold);
        if (run.italic) format.setFontItalic(true);
        if (run.underline) format.setFontUnderline(true);
        if (run.strikethrough) format.setFontStrikeOut(true);
        if (run.code) {
            // Only the properties this font sets explicitly are taken over, so bold or italic from
            // above survives unless the font sets it too.
            format.setFont(monoFont(fontPx * theme::editorInlineCodeEm),
                           QTextCharFormat::FontPropertiesSpecifiedOnly);
            format.setForeground(inkStrong);
            box.decor.push_back({from, to, Decor::InlineCode, theme::surface2.toQColor()});
        }
        // Comes after the code branch, so a run that is both code and a link ends up in the accent
        // colour.
        if (run.noteLink) {
            format.setForeground(theme::accent.toQColor());
            box.decor.push_back({from, to, Decor::NoteLink, theme::noteLinkFill.toQColor()});
        }
        if (run.code || run.noteLink) {
            leadingPill = leadingPill || from == 0;
            // Room is added after a pill's last character and after the character before the pill.
            // Summing in the map lets neighbours add up: pills over 0 to 3 and 3 to 6 both add to
            // character 2, which gets twice kPillPadH. A pill at offset 0 has no character before
            // it, so leadingPill indents the first line instead.
            room[to - 1] += kPillPadH;
            if (from > 0) room[from - 1] += kPillPadH;
        }
        // Highlights and entities get a background or colour but no extra room, so they do not
        // shift the text. Hover refers to pieces by their index in box.decor, so the order of
        // these pushes matters to it.
        if (!run.highlight.empty())
            box.decor.push_back({from, to, Decor::Highlight, css(run.highlight)});
        if (run.entity)
            box.decor.push_back({from, to, Decor::Entity, entityColour(run.entityType, ink)});
        formats.append({from, to - from, format});
    }
    for (const auto& [at, extra] : room) {
        if (at >= text.size()) continue;
        QTextCharFormat spacing;
        spacing.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        spacing.setFontLetterSpacing(extra);
        formats.append({at, 1, spacing});
    }

    box.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    // Wrapping prefers word boundaries but may break inside a word too long for the line, so
    // wrapped text does not run out of the column.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    box.layout->setTextOption(option);
    box.layout->setFormats(formats);
    box.layout->setCacheEnabled(true);
    box.preedit = m_preedit;
    if (!m_preedit.isEmpty() && m_editor) {
        const Selection& sel = m_editor->editor.selection();
        // Only the block holding the selection's head shows the preedit; the others clear their
        // record of it. caretFromPoint reads that record to tell whether a block is being composed
        // in.
        if (id && *id == sel.head.blockId)
            box.layout->setPreeditArea(static_cast<int>(clampOffset(
                                           sel.head.offset, static_cast<std::size_t>(text.size()))),
                                       m_preedit);
        else
            box.preedit.clear();
    }
    // Every line takes exactly the block's line height, the glyphs centred in it (as a line box
    // of that height does), even where the font's own height is taller.
    box.layout->beginLayout();
    double y = 0;
    double widest = 0;
    for (;;) {
        QTextLine line = box.layout->createLine();
        if (!line.isValid()) break;
        // A pill at the very start keeps its room inside the text column.
        const double indent = box.layout->lineCount() == 1 && leadingPill ? kPillPadH : 0;
        // lineCount already includes the line just created, so 1 means the first line. Without
        // wrapping, the width is made so large that only line separators end a line; with it, at
        // least 10 px are kept, even in a very narrow column.
        line.setLineWidth(wrap ? std::max(10.0, innerWidth - indent) : 1e6);
        // With a line height of 28 and a font line of 20, the first line sits at 4 and the second
        // at 32. A font line taller than the line height gives a negative shift and overlaps its
        // neighbours evenly, while the spacing stays the same.
        line.setPosition(QPointF(indent, y + (box.lineHeight - line.height()) / 2));
        y += box.lineHeight;
        widest = std::max(widest, line.naturalTextWidth());
    }
    box.layout->endLayout();
    // Never less than one line, so an empty block can still be seen and clicked. Three code lines
    // of 20 px make 60 + 34 = 94.
    box.height = std::max(y, box.lineHeight) + 2 * box.padTop;
    // Code lines wider than the block scroll sideways (room for the caret at the end).
    box.scrollMax = box.look == Look::Code ? std::max(0.0, widest + kCaretWidth - innerWidth) : 0;
    // The scroll kept from the previous layout is pulled back when the lines got shorter: 120
    // against a new limit of 80 becomes 80. Outside code blocks the limit is 0.
    box.scrollX = std::clamp(box.scrollX, 0.0, box.scrollMax);
}

// Adding a line's own x and y to this point gives item coordinates. With padX 24, padLeft 17 and a
// scroll of 30, the text starts at x = 11. The index is not checked, so it must already have
// passed boxAt.
QPointF EditorSurface::textOrigin(int index) const {
    const Box& box = *m_order[static_cast<std::size_t>(index)];
    return QPointF(padX() + box.padLeft - box.scrollX,
                   m_tops[static_cast<std::size_t>(index)] - m_contentY + box.padTop);
}

// Gives null for an index out of range, including the -1 of indexOfBlock and indexAtY, so their
// results can be passed in unchecked.
EditorSurface::Box* EditorSurface::boxAt(int index) {
    if (index < 0 || index >= static_cast<int>(m_order.size())) return nullptr;
    return m_order[static_cast<std::size_t>(index)];
}

// Matches the boxes to the rendered elements, stacks them from the top and lays out those near the
// view. Far blocks keep an estimated height, or that of a stale layout, so the cost of text layout
// follows the view and not the document's length.
void EditorSurface::relayout() {
    if (!m_view) return;
    // Everything that should trigger a new layout must be in this tuple or reset m_layoutState, as
    // setCompactVertical does. The scroll offset belongs to it because scrolling brings other
    // blocks into view.
    const auto state = std::make_tuple(m_renderSerial, static_cast<double>(width()),
                                       static_cast<double>(height()), m_contentY, m_preedit);
    if (m_layoutState && *m_layoutState == state) return;
    const auto& els = m_view->renderer().orderedElements();
    const double width = std::max(40.0, static_cast<double>(this->width()) - 2 * padX());

    // Most edits leave the elements as they are; comparing pointers then avoids rebuilding the
    // map.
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
            // Moving the unique_ptr does not move the box, so this raw pointer stays good after
            // the box has gone into kept.
            m_order.push_back(box.get());
            kept.emplace(el, std::move(box));
        }
        // Boxes of elements that left the document are still in the old map and are freed here.
        m_boxes = std::move(kept);
    }

    // Heights: real for laid-out boxes, estimates for the rest; then lay out what is in view
    // and repeat while that changes what is in view.
    for (int pass = 0; pass < 3; ++pass) {
        m_tops.resize(m_order.size());
        double y = padY();
        // Margins between neighbours collapse to the larger one: a bottom margin of 12 against a
        // top margin of 28 leaves 28 px, not 40.
        double prevBottom = 0;
        bool first = true;
        for (std::size_t i = 0; i < m_order.size(); ++i) {
            Box& box = *m_order[i];
            // A block that is not displayed takes no height and no margin, and it leaves first
            // untouched, so the first shown block after it is still treated as the first.
            if (!box.el->displayed) {
                m_tops[i] = y;
                continue;
            }
            // A stale layout's height is the best guess until the block is laid out again.
            const bool known = box.laidOut && box.width == width;
            double mt = known ? box.marginTop : 0;
            double mb = known ? box.marginBottom : kBlockGap;
            // The first block keeps its top margin unless the surface is compact vertically.
            y += first ? (m_compactVertical ? 0 : mt) : std::max(prevBottom, mt);
            first = false;
            m_tops[i] = y;
            // The estimate is kept with the revision it was made for, so the text length is not
            // counted again on every pass.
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
        // Content that shrank can leave the offset past the end: with 700 px of content in a
        // height of 600, an offset of 400 drops to 100. This must happen before the visible range
        // is worked out from it.
        if (m_contentY > std::max(0.0, m_contentHeight - height())) {
            m_contentY = std::max(0.0, m_contentHeight - height());
            Q_EMIT contentYChanged();
        }
        bool changed = false;
        // Blocks up to 200 px above and below the view are laid out too, so a short scroll meets
        // real heights rather than estimates.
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
                // Copied before layoutBox overwrites them. Another pass is needed only if the
                // height or a margin differs, or if the block stood on an estimate or an old width
                // until now; a mere change of colour moves nothing.
                const double old[3] = {box.height, box.marginTop, box.marginBottom};
                layoutBox(box, width);
                if (!known || old[0] != box.height || old[1] != box.marginTop ||
                    old[2] != box.marginBottom)
                    changed = true;
            }
        }
        // Nothing moved, so the tops computed in this pass match the heights.
        if (!changed) break;
    }
    // Built anew instead of storing state, because m_contentY may have been clamped above; the old
    // tuple would make the next call lay out again for nothing.
    m_layoutState = std::make_tuple(m_renderSerial, static_cast<double>(this->width()),
                                    static_cast<double>(height()), m_contentY, m_preedit);
}

// Finds the last block that starts at or above y. With tops 32, 70 and 120, y = 80 gives 1, and y
// = 10, above them all, gives 0. The search needs m_tops in rising order, which relayout ensures.
// Only an empty list gives -1.
int EditorSurface::indexAtY(double y) const {
    if (m_tops.empty()) return -1;
    auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    int index = static_cast<int>(it - m_tops.begin()) - 1;
    return std::max(0, index);
}

// Only top-level blocks have an index. A nested block gives -1, as an unknown id does, so the
// geometry queries built on this find nothing for it.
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
    // An empty or reversed range, an unknown block and one without a text layout all give an empty
    // list.
    if (!box || !box->layout || from >= to) return out;
    const QPointF origin = textOrigin(index);
    for (int l = 0; l < box->layout->lineCount(); ++l) {
        QTextLine line = box->layout->lineAt(l);
        const int ls = line.textStart();
        const int le = ls + line.textLength();
        const int a = std::max(static_cast<int>(from), ls);
        const int b = std::min(static_cast<int>(to), le);
        if (a >= b) continue;
        const double x1 = line.cursorToX(a);
        const double x2 = line.cursorToX(b);
        // In right-to-left text the later offset lies further left, so the smaller x is the left
        // edge and the width is taken as absolute.
        out.emplace_back(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1),
                         line.height());
    }
    return out;
}

// Lays out the caret's own block on demand, which matters for one outside the view, but takes the
// places in m_tops as the last relayout left them. Call ensureLaidOut first when the document may
// have changed.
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
    // When no line claims the offset, the last one is used. With no lines at all, lineAt gives an
    // invalid line, which the next test catches.
    if (!line.isValid()) line = box->layout->lineAt(std::max(0, box->layout->lineCount() - 1));
    if (!line.isValid()) return std::nullopt;
    const QPointF origin = textOrigin(index);
    return QRectF(origin.x() + line.cursorToX(offset), origin.y() + line.y(), kCaretWidth,
                  line.height());
}

QRectF EditorSurface::caretRectAt(int index, int offset) {
    ensureLaidOut();
    if (!m_editor || index < 0 || index >= blockCount()) return {};
    const Block& block = m_editor->editor.doc().blocks[static_cast<std::size_t>(index)];
    return caretRect({block.id, static_cast<double>(offset)}).value_or(QRectF());
}

// Collapsed and hidden blocks have no text layout and count as 0 lines.
int EditorSurface::lineCount(int index) {
    ensureLaidOut();
    const Box* box = boxAt(index);
    return box && box->layout ? box->layout->lineCount() : 0;
}

QRectF EditorSurface::checkboxRect(int index) {
    ensureLaidOut();
    Box* box = boxAt(index);
    if (!box || box->look != Look::Todo) return {};
    const double top = m_tops[static_cast<std::size_t>(index)] - m_contentY;
    // Centred in its column, then on the pixel grid so that its 1 px border stays sharp.
    const double side = 1.1 * 16;
    // The side of 17.6 leaves 3.6 px on each side of the 24.8 px column, so before snapping the
    // box starts 11.6 px right of padX and 10.72 px below the block's top.
    return snapped(QRectF(padX() + 8 + (1.55 * 16 - side) / 2, top + 4 + 0.42 * 16, side, side),
                   window() ? window()->effectiveDevicePixelRatio() : 1.0);
}

// Goes from the point to a block, then to a line, then to a cursor offset, which domPositionFor
// turns into a place in the view tree. Points in margins or beyond a line's end still snap to the
// nearest text of the chosen block; nodeAtPoint is the strict counterpart.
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
    // These blocks show no editable text, so the point maps to the start of the element itself.
    if (!box->layout || box->look == Look::Collapsed || box->look == Look::Hidden)
        return BoundaryPoint{box->el, 0};
    const double top = m_tops[static_cast<std::size_t>(index)];
    const QPointF origin = textOrigin(index);
    const double ly = y - origin.y();
    const double lx = x - origin.x();
    // Lines stand one line height apart; the point picks the line box it falls in.
    const int count = box->layout->lineCount();
    QTextLine line = count > 0
                         ? box->layout->lineAt(std::clamp(
                               static_cast<int>(std::floor(ly / box->lineHeight)), 0, count - 1))
                         : QTextLine();
    if (!line.isValid()) return BoundaryPoint{box->el, 0};
    int pos = line.xToCursor(lx);
    // This happens only above the first block, since indexAtY otherwise picks one that starts at
    // or above the point. The caret then goes to the start of the first line, whatever x is.
    if (cy < top) pos = line.textStart();
    // During composition the layout also holds the preedit, which is not part of the block's text,
    // so no position is given.
    if (!box->preedit.isEmpty()) return std::nullopt;
    const std::string* id = box->el->attribute("data-block-id");
    if (!id) return std::nullopt;
    return domPositionFor(m_view->renderer().getBlockEls(),
                          DocumentPosition{*id, static_cast<double>(pos)});
}

// The view tree's point lookup does the work and gets caretFromPoint as its callback, so pointer
// input and the gesture engine's hit tests share one geometry.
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
    // The checkbox reacts 3 px beyond its edge on each side. The nested ensureLaidOut in
    // checkboxRect returns quickly, as the state has just been saved.
    if (box->look == Look::Todo && checkboxRect(index).adjusted(-3, -3, 3, 3).contains(pt))
        return box->el->firstChild();
    if (!box->layout) return box->el;
    const QPointF origin = textOrigin(index);
    const double ly = pt.y() - origin.y();
    const double lx = pt.x() - origin.x();
    for (int l = 0; l < box->layout->lineCount(); ++l) {
        QTextLine line = box->layout->lineAt(l);
        if (ly < l * box->lineHeight || ly >= (l + 1) * box->lineHeight) continue;
        // Beside the text the block itself is hit, so a click right of a link that ends the line
        // does not count as one on the link.
        if (lx < 0 || lx > line.naturalTextWidth()) return box->el;
        // Picks the character under the point, not the nearest gap between two. Otherwise the
        // right half of a link's last character would already belong to the text after it.
        int pos = line.xToCursor(lx, QTextLine::CursorOnCharacter);
        // Searching from the back finds the last node that starts at or before the character: with
        // starts 0, 5 and 9, offset 6 belongs to the node at 5.
        for (auto it = box->textNodes.rbegin(); it != box->textNodes.rend(); ++it)
            if (it->first <= pos) return it->second;
        return box->el;
    }
    return box->el;
}

}  // namespace kiv
