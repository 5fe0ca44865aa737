// The surface's painting: the visible blocks in their look, placeholder and stroke preview.

#include "editor/surface/editor_surface_item.h"
#include "editor/surface/surface_helpers.h"

namespace kiv {

using namespace surface_detail;

// ---- painting -----------------------------------------------------------------------------

namespace {

/// The part of block `index` (whose text is `length` long) that a range from block `first` at
/// `startOffset` to block `last` at `endOffset` covers, as [from, to) offsets in the block.
std::pair<int, int> spanInBlock(int index, int first, double startOffset, int last,
                                double endOffset, int length) {
    // Offsets arrive as doubles, so they are bounded by the block's text length and turned into
    // ints here.
    const auto clamp = [length](double offset) {
        return static_cast<int>(clampOffset(offset, static_cast<std::size_t>(length)));
    };
    // Blocks strictly between the two ends are covered whole. For a range from block 2 at 5 to
    // block 4 at 3, block 2 gives [5, length), block 3 gives [0, length) and block 4 gives [0, 3).
    // The caller must first check that the index lies within first..last, because a block outside
    // would come out as fully covered.
    return {index == first ? clamp(startOffset) : 0, index == last ? clamp(endOffset) : length};
}

/// `c` with its alpha scaled by `level`.
QColor faded(QColor c, double level) {
    // Scales the colour's own alpha instead of replacing it: alpha 0.8 at level 0.5 becomes 0.4,
    // and level 0 makes the colour fully transparent.
    c.setAlphaF(static_cast<float>(c.alphaF() * std::clamp(level, 0.0, 1.0)));
    return c;
}

/// The colour `t` of the way from `a` to `b` (alpha included).
QColor mixed(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const auto mix = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                            mix(a.blueF(), b.blueF()), mix(a.alphaF(), b.alphaF()));
}

}  // namespace

// Draws the blocks from top to bottom through paintBlock, then the placeholder and stroke preview
// over them, and last queues the frames that running animations and hover fades still need. Along
// the way it refreshes the record of what was painted where.
void EditorSurface::paint(QPainter* p) {
    if (!m_view || !m_editor) return;
    // Has to come before m_order, m_tops and the box heights are read below, since the loop trusts
    // them to match the current content.
    ensureLaidOut();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);

    // Starts 40 px above the viewport, the same margin that ends the loop below the bottom edge.
    const int first = indexAtY(m_contentY - 40);
    bool animating = false;
    const QRectF clip = p->hasClipping() ? p->clipBoundingRect() : QRectF(0, 0, width(), height());
    // The record is rebuilt from nothing on each paint, so blocks that have left the visible range
    // drop out of it.
    m_painted.clear();
    m_paintedContentY = m_contentY;
    m_paintedSize = size();
    m_paintedSelection = selectionRows();
    for (int i = std::max(0, first); i < static_cast<int>(m_order.size()); ++i) {
        const double top = m_tops[static_cast<std::size_t>(i)] - m_contentY;
        // Tops grow along m_order, so the first block past the bottom margin ends the loop.
        if (top > height() + 40) break;
        Box& box = *m_order[static_cast<std::size_t>(i)];
        // Recorded before the skips below, so a hidden block, or one outside the area being
        // repainted, still has its revision and place on record.
        m_painted[box.el] = Painted{box.el->revision, top, box.height};
        if (!box.el->displayed || !box.laidOut) continue;
        // The 24 px slack keeps blocks whose drawing reaches outside their own rectangle, for
        // instance through a shadow, the checkbox focus ring or the entering shift of up to 10 px.
        if (top > clip.bottom() + 24 || top + box.height < clip.top() - 24) continue;
        p->save();
        // The short entering / settling animations of new and changed blocks.
        const bool entering = box.el->hasClass("kiv-block-entering");
        const bool settling = box.el->hasClass("kiv-state-transition");
        if ((entering || settling) && m_animated) {
            // Pairs the animation's start stamp with the clock reading at its first paint. A
            // different stamp restarts the timing, so the animation runs from the moment it is
            // first seen, not from when the block changed.
            auto& seen = m_animSeen[box.el];
            if (seen.first != box.el->animationStartMs)
                seen = {box.el->animationStartMs, m_animClock.elapsed()};
            const double duration = entering ? 360 : 240;
            // An entering block painted 90 ms after its first paint has t = 90 / 360 = 0.25. From
            // t = 1 on, the block is drawn plainly and asks for no more frames.
            const double t = static_cast<double>(m_animClock.elapsed() - seen.second) / duration;
            if (t < 1) {
                animating = true;
                const double e = easeSoft(t);
                // An entering block fades in while rising 10 px into place; a settling one stays
                // opaque and moves 4 px. With both classes set, entering wins.
                p->setOpacity(entering ? e : 1);
                p->translate(0, (entering ? 10 : 4) * (1 - e));
            }
        }
        // The surrounding save and restore keep this block's opacity and shift from reaching the
        // next one.
        paintBlock(p, box, top, i);
        p->restore();
    }

    // The placeholder on the empty first line.
    if (m_view->editable().attribute("data-placeholder") && !m_order.empty() &&
        m_order[0]->laidOut && m_preedit.isEmpty()) {
        // The attribute on the editable decides whether the placeholder shows, while the words
        // come from m_placeholder. It uses the first block's font and padding and moves with the
        // scroll position.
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
        // A preview whose ends lie in different blocks draws nothing.
        if (range.anchor.blockId == range.head.blockId) {
            // A stroke may run backwards: anchor 9 and head 4 still give the range 4 to 9.
            const auto from =
                static_cast<std::size_t>(std::min(range.anchor.offset, range.head.offset));
            const auto to =
                static_cast<std::size_t>(std::max(range.anchor.offset, range.head.offset));
            const std::string colour = m_editor->highlight.color();
            for (const QRectF& r : rangeRects(range.anchor.blockId, from, to)) {
                p->save();
                // "eraser" stands in the colour's place and is not a colour to look up, so it gets
                // a faint grey fill with a dashed outline.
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
    // Queued so that the repaint is asked for after this paint has returned. One request serves
    // all animating blocks, and the chain stops once none of them has t below 1.
    if (animating)
        QMetaObject::invokeMethod(
            this, [this] { repaintAll(); }, Qt::QueuedConnection);
    // paintBlock fills this set while it reads hover levels, so it has to be checked after the
    // block loop.
    if (!m_fadingBlocks.empty())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The exchange empties the member before the loop runs, so ids added during the
                // updates are kept for the next round and do not disturb this iteration.
                for (const std::string& id : std::exchange(m_fadingBlocks, {})) updateBlock(id);
            },
            Qt::QueuedConnection);
}

// Paints one block in layers: the look's background, fills behind the text, the text itself, then
// underlines, strike-through and caret. `index` must be the box's position in m_order, because the
// text origin, checkbox and range checks are worked out from it.
void EditorSurface::paintBlock(QPainter* p, Box& box, double top, int index) {
    const double left = padX();
    const double w = box.width;
    const QRectF border(left, top, w, box.height);
    const std::string* blockId = box.el->attribute("data-block-id");
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const double nowMs = m_editor->editor.clock().nowMs();
    // Hover looks come and go over the soft transition; a block whose look is on its way is
    // drawn again on the next frame.
    const std::string id = blockId ? *blockId : std::string();
    // Besides returning the level, this marks the block for another frame while the fade is
    // moving. The key joins look and id, so "row:" on block "b7" is "row:b7". A block without an
    // id has no hover look.
    const auto hoverLevel = [&](const std::string& look) {
        if (id.empty()) return 0.0;
        if (m_fades.moving(look + id, nowMs)) m_fadingBlocks.insert(id);
        return m_fades.level(look + id, nowMs);
    };
    const double rowLevel = hoverLevel("row:");
    // A 1 px pen is centred on its path, so the half-pixel inset makes it fill whole units: an
    // edge at 20 is stroked at 20.5 and covers 20 to 21.
    const QRectF edge = snapped(border, dpr).adjusted(0.5, 0.5, -0.5, -0.5);  // 1 px borders

    switch (box.look) {
        case Look::Code:
            softShadow(p, border, 12, theme::editorCodeShadow);
            p->setPen(QPen(theme::borderDim.toQColor(), 1));
            p->setBrush(theme::surface.toQColor());
            p->drawRoundedRect(edge, 12, 12);
            break;
        case Look::Quote:
            p->fillRect(QRectF(left, top, 3, box.height), theme::accent.toQColor());
            break;
        case Look::Callout: {
            const theme::CalloutLook& look = theme::calloutLook(box.variant);
            softShadow(p, border, 12, theme::editorCalloutShadow);
            p->setPen(QPen(look.blockBorder.toQColor(), 1));
            p->setBrush(look.fill.toQColor());
            p->drawRoundedRect(edge, 12, 12);
            // The 4 px colour strip is a plain rectangle; clipping it to the rounded outline makes
            // it follow the 12 px corners.
            QPainterPath clip;
            clip.addRoundedRect(border, 12, 12);
            p->save();
            p->setClipPath(clip, Qt::IntersectClip);  // stays within the area being repainted
            p->fillRect(QRectF(left, top, 4, box.height), look.colour.toQColor());
            p->restore();
            break;
        }
        case Look::Todo: {
            if (rowLevel > 0) {
                p->setPen(Qt::NoPen);
                p->setBrush(faded(theme::todoRowHover.toQColor(), rowLevel));
                p->drawRoundedRect(border, 10, 10);
            }
            const QRectF cb = checkboxRect(index);
            softShadow(p, cb, 5, theme::editorCheckboxShadow);
            // A checked box has the full accent border whatever the pointer does; an unchecked one
            // moves towards it with the hover level.
            const double boxLevel = box.checked ? 1.0 : hoverLevel("box:");
            p->setPen(QPen(
                mixed(theme::todoCheckboxBorder.toQColor(), theme::accent.toQColor(), boxLevel),
                1));
            p->setBrush(box.checked ? theme::accent.toQColor() : theme::paper.toQColor());
            p->drawRoundedRect(cb.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            if (!id.empty() && id == m_checkboxFocus) {
                // The keyboard focus: a 2 px accent ring 2 px outside the box.
                p->setPen(QPen(theme::accent.toQColor(), 2));
                p->setBrush(Qt::NoBrush);
                // The 2 px pen is centred 3 px outside the box, so the ring covers the band from 2
                // to 4 px out.
                p->drawRoundedRect(cb.adjusted(-3, -3, 3, 3), 8, 8);
            }
            if (box.checked) {
                // The check mark fades in over the soft transition.
                const double t = (nowMs - box.checkedAtMs) / 220.0;
                // Keeps frames coming until the 220 ms are over: a box checked 55 ms ago has t =
                // 0.25 and asks for another.
                if (t < 1 && m_animated)
                    QMetaObject::invokeMethod(
                        this, [this] { repaintAll(); }, Qt::QueuedConnection);
                // The check's points lie on a 16-unit grid scaled to 12 px, and `o` is 6 px up and
                // left of the centre to centre that grid. The corner (6.5, 11.2) lands at (4.875,
                // 8.4) from `o`.
                const double s = 12.0 / 16.0;
                const QPointF o(cb.center().x() - 6, cb.center().y() - 6);
                QPainterPath check;
                check.moveTo(o + QPointF(3.4, 8.2) * s);
                check.lineTo(o + QPointF(6.5, 11.2) * s);
                check.lineTo(o + QPointF(12.8, 4.8) * s);
                p->save();
                // Multiplied into the current opacity, so a block that is still entering does not
                // show its check mark at full strength.
                p->setOpacity(p->opacity() * (m_animated ? easeSoft(t) : 1.0));
                p->setPen(QPen(theme::paper.toQColor(), 2.2 * s * 1.2, Qt::SolidLine, Qt::RoundCap,
                               Qt::RoundJoin));
                p->setBrush(Qt::NoBrush);
                p->drawPath(check);
                p->restore();
            }
            break;
        }
        case Look::Collapsed: {
            // Under the pointer it lifts by a pixel onto surface-2 with a stronger border.
            const QRectF lifted = border.translated(0, -rowLevel);
            softShadow(p, lifted, 12, theme::editorCollapsedShadow);
            p->setPen(QPen(mixed(theme::borderDim.toQColor(),
                                 theme::collapsedBorderHover.toQColor(), rowLevel),
                           1, Qt::DashLine));
            p->setBrush(mixed(theme::surface.toQColor(), theme::surface2.toQColor(), rowLevel));
            p->drawRoundedRect(snapped(lifted, dpr).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
            // The arrow, summary and badge below are placed from `top`, so it has to follow the
            // lift or they would stay behind the box.
            top = lifted.top();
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
            // The arrow column puts x 36 px from the left edge. With a block 400 px wide and a 50
            // px badge, the summary gets 400 - 14 - 36 - 58 = 292 px. Very narrow blocks stop at
            // 0.
            const double textW = std::max(0.0, left + w - 14 - x - (badgeW > 0 ? badgeW + 8 : 0));
            p->setPen(theme::ink.toQColor());
            p->setFont(small);
            p->drawText(
                QRectF(x, top, textW, box.height), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetricsF(small).elidedText(box.collapsedSummary, Qt::ElideRight, textW));
            if (badgeW > 0) {
                const QFontMetricsF bm(badgeFont);
                // The badge follows the end of the summary, not the block's right edge: a 120 px
                // summary puts it 128 px after x. An elided summary counts as textW at most, which
                // keeps the badge inside the block.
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
            // A collapsed block ends here, without text, decorations, selection or caret. The save
            // below has not happened yet, so the painter's state stays balanced.
            return;
        }
        default:
            break;
    }
    if (!box.layout) return;
    const QPointF origin = textOrigin(index);
    // Paired with the restore at the end of the method, so a code block's clip also bounds its
    // fills, selection and caret.
    p->save();
    if (box.look == Look::Code) {
        // Lines wider than the block scroll sideways inside its rounded box.
        QPainterPath clip;
        // Inset by 1 px with a radius of 11 instead of 12, so that scrolled text stays off the
        // border line.
        clip.addRoundedRect(border.adjusted(1, 1, -1, -1), 11, 11);
        p->setClipPath(clip, Qt::IntersectClip);
    }

    // Fills behind the text: pills, highlights (own and cross-block), selection. A pill's room
    // is inside its fill: 6 px each side, 2 px (inline code) or 1 px (note link) above and below.
    auto fragmentRects = [&](int from, int to, double padV, double padLeft) {
        // Gives one rectangle per wrapped line the range touches. With lines [0, 8) and [8, 20),
        // the range [3, 12) yields [3, 8) and [8, 12).
        std::vector<QRectF> rects;
        for (int l = 0; l < box.layout->lineCount(); ++l) {
            QTextLine line = box.layout->lineAt(l);
            const int ls = line.textStart();
            const int le = ls + line.textLength();
            const int a = std::max(from, ls);
            const int b = std::min(to, le);
            // An empty range passes this test and gives a zero-width rectangle on the line that
            // holds it, which the selection needs for empty blocks. Lines it does not touch have a
            // > b and are dropped next.
            if (a >= b && !(from == to)) continue;
            if (a > b) continue;
            // The left padding belongs to the range's true start, so the continuation on a wrapped
            // line begins flush.
            const double x1 = line.cursorToX(a) - (a == from ? padLeft : 0);
            const double x2 = line.cursorToX(b);
            // The minimum and absolute width keep the rectangle valid where the text runs right to
            // left and x2 lies left of x1.
            rects.emplace_back(origin.x() + std::min(x1, x2), origin.y() + line.y() - padV,
                               std::abs(x2 - x1), line.height() + 2 * padV);
        }
        return rects;
    };
    for (std::size_t i = 0; i < box.decor.size(); ++i) {
        const Decor& d = box.decor[i];
        // The decoration's position in the list is part of the key, so two links in one block fade
        // separately.
        const double over = d.kind == Decor::NoteLink || d.kind == Decor::Entity
                                ? hoverLevel("decor:" + std::to_string(i) + ":")
                                : 0.0;
        p->setPen(Qt::NoPen);
        if (d.kind == Decor::Entity) {
            // An entity has no fill at rest; its dotted underline is drawn after the text.
            if (over <= 0) continue;
            p->setBrush(faded(theme::entityFillHover.toQColor(), over));
            for (const QRectF& r : fragmentRects(d.from, d.to, 0, 0))
                p->drawRoundedRect(r.adjusted(-1, 0, 1, 0), 6, 6);
            continue;
        }
        if (d.kind == Decor::Highlight) {
            p->setBrush(d.color);
            for (const QRectF& r : fragmentRects(d.from, d.to, 1, 0)) p->drawRoundedRect(r, 2, 2);
            continue;
        }
        const bool code = d.kind == Decor::InlineCode;
        p->setBrush(code ? d.color : mixed(d.color, theme::noteLinkFillHover.toQColor(), over));
        // The pill wraps its own font's height on the text's baseline; the room after the last
        // character is letter spacing, already inside the range.
        const QFontMetricsF fm(code ? monoFont(box.font.pixelSize() * theme::editorInlineCodeEm)
                                    : box.font);
        const double padV = code ? 2 : 1;
        // Does not use fragmentRects, because those take the line's height while a pill takes the
        // height of its own font.
        for (int l = 0; l < box.layout->lineCount(); ++l) {
            const QTextLine line = box.layout->lineAt(l);
            const int a = std::max(d.from, line.textStart());
            const int b = std::min(d.to, line.textStart() + line.textLength());
            if (a >= b) continue;
            const double x1 = line.cursorToX(a) - (a == d.from ? kPillPadH : 0);
            const double x2 = line.cursorToX(b);
            const double baseline = origin.y() + line.y() + line.ascent();
            // Font height is ascent plus descent, so starting at ascent + padV above the baseline
            // leaves padV of room both above and below.
            const QRectF pill(origin.x() + x1, baseline - fm.ascent() - padV, x2 - x1,
                              fm.height() + 2 * padV);
            p->drawRoundedRect(pill, 8, 8);
            if (!code) {
                p->save();
                p->setPen(QPen(theme::noteLinkBorder.toQColor(), 1, Qt::DashLine));
                // Half a pixel up from the bottom, the 1 px line lies within the pill, and the 4
                // px at either end keep it off the corners.
                p->drawLine(QPointF(pill.left() + 4, pill.bottom() - 0.5),
                            QPointF(pill.right() - 4, pill.bottom() - 0.5));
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
            // A highlight with either end in a block that cannot be found is skipped whole.
            if (ai < 0 || hi < 0) continue;
            // The range may have been made backwards. With the anchor in block 5 and the head in
            // block 3, the head becomes the start and block 4 is covered whole.
            const bool anchorFirst =
                ai < hi || (ai == hi && a.range.anchor.offset <= a.range.head.offset);
            const DocumentPosition& s = anchorFirst ? a.range.anchor : a.range.head;
            const DocumentPosition& e = anchorFirst ? a.range.head : a.range.anchor;
            const int si = std::min(ai, hi);
            const int ei = std::max(ai, hi);
            if (index < si || index > ei) continue;
            const auto [from, to] = spanInBlock(index, si, s.offset, ei, e.offset,
                                                static_cast<int>(box.layout->text().size()));
            const json::Value* colour = a.attrs.find(u"color");
            p->setPen(Qt::NoPen);
            // A missing or non-string colour falls back to yellow.
            p->setBrush(css(highlightBackground(
                colour && colour->isString() ? toUtf8(colour->asString()) : "yellow")));
            for (const QRectF& r : fragmentRects(from, to, 1, 0))
                if (r.width() > 0) p->drawRoundedRect(r, 2, 2);
        }
    }
    // Selection.
    const Selection& sel = m_editor->editor.selection();
    // While text is being composed, no selection is drawn.
    if (!sel.isCollapsed && blockId && m_preedit.isEmpty()) {
        const Document& doc = m_editor->editor.doc();
        const bool anchorFirst = comparePositions(doc, sel.anchor, sel.head) <= 0;
        const DocumentPosition& s = anchorFirst ? sel.anchor : sel.head;
        const DocumentPosition& e = anchorFirst ? sel.head : sel.anchor;
        const int si = indexOfBlock(s.blockId);
        const int ei = indexOfBlock(e.blockId);
        if (si >= 0 && ei >= 0 && index >= si && index <= ei) {
            const auto [from, to] = spanInBlock(index, si, s.offset, ei, e.offset,
                                                static_cast<int>(box.layout->text().size()));
            QColor fill = theme::accent.toQColor();
            fill.setAlphaF(0.15f);
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            for (QRectF r : fragmentRects(from, to, 0, 0)) {
                // In blocks before the last selected one, a fragment reaching the end of the last
                // line is widened by 6 px. An empty block has a zero-width fragment there, so it
                // shows as a 6 px sliver instead of vanishing from the selection.
                if (index != ei &&
                    r.right() >=
                        origin.x() +
                            box.layout->lineAt(box.layout->lineCount() - 1).naturalTextWidth() - 1)
                    r.setWidth(r.width() + 6);  // shows the line break at the block's end
                p->drawRect(r);
            }
        }
    }

    // Comes after the fills, which would otherwise tint or cover the letters, and before the lines
    // meant to lie on top.
    box.layout->draw(p, origin);

    // Entity underlines: dotted, 2 px thick, 3 px below the text.
    for (const Decor& d : box.decor) {
        if (d.kind != Decor::Entity) continue;
        // The flat cap matters: a square or round one would lengthen each 2 px dot by 1 px at both
        // ends and close the gaps.
        QPen pen(d.color, 2, Qt::CustomDashLine, Qt::FlatCap);
        pen.setDashPattern({1, 1});  // in pen widths: 2 px dots, 2 px apart
        p->setPen(pen);
        for (int l = 0; l < box.layout->lineCount(); ++l) {
            const QTextLine line = box.layout->lineAt(l);
            const int a = std::max(d.from, line.textStart());
            const int b = std::min(d.to, line.textStart() + line.textLength());
            if (a >= b) continue;
            // The pen is centred on y, so 3 px of distance plus half its 2 px thickness puts the
            // dots 3 to 5 px below the baseline.
            const double y = origin.y() + line.y() + line.ascent() + 3 + 1;
            p->drawLine(QPointF(origin.x() + line.cursorToX(a), y),
                        QPointF(origin.x() + line.cursorToX(b), y));
        }
    }
    if (box.look == Look::Todo && box.checked) {
        p->setPen(QPen(theme::todoStrike.toQColor(), 1.2));
        for (int l = 0; l < box.layout->lineCount(); ++l) {
            QTextLine line = box.layout->lineAt(l);
            const double y =
                origin.y() + line.y() + line.ascent() - QFontMetricsF(box.font).xHeight() / 2;
            p->drawLine(QPointF(origin.x(), y), QPointF(origin.x() + line.naturalTextWidth(), y));
        }
    }

    // Caret: accent, the platform's width, on the pixel grid; hidden for a range selection and
    // in the "off" half of the blink cycle.
    if (caretShown() && blockId && sel.head.blockId == *blockId) {
        const int length = static_cast<int>(box.layout->text().size());
        int pos = static_cast<int>(clampOffset(sel.head.offset, static_cast<std::size_t>(length)));
        // The selection's offset does not include the composition, so the caret moves on by its
        // place within it: offset 5 with the composition cursor at 2 gives 7.
        if (!m_preedit.isEmpty()) pos += m_preeditCursor;
        QTextLine line = box.layout->lineForTextPosition(pos);
        // If no line holds the position, the last one is used, so the caret still shows.
        if (!line.isValid() && box.layout->lineCount() > 0)
            line = box.layout->lineAt(box.layout->lineCount() - 1);
        if (line.isValid()) {
            // Rounds in device pixels and converts back. At a ratio of 1.5, x = 10.4 is 15.6
            // device pixels, which rounds to 16 and gives about 10.67.
            const double x = std::round((origin.x() + line.cursorToX(pos)) * dpr) / dpr;
            const QRectF caret(x, std::round((origin.y() + line.y()) * dpr) / dpr, kCaretWidth,
                               std::round(line.height() * dpr) / dpr);
            p->fillRect(caret, theme::accent.toQColor());
            // Remembers the rectangle just drawn; a paint that shows no caret leaves the earlier
            // value in place.
            m_caretPainted = caret;
        }
    }
    p->restore();
}

}  // namespace kiv
