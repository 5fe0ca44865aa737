#pragma once

// The editable surface as one Qt Quick item: draws the view tree of its editor's document with
// QTextLayout in the document look (only the blocks in view, re-laid out only when their
// element changed), draws caret, selection, preedit and the highlight preview, and turns key,
// input-method and pointer events into the editor's input controller calls.

#include "editor/core/editor_assembly.h"
#include "editor/core/gesture_engine.h"
#include "editor/surface/hover_fades.h"
#include "editor/surface/surface_view.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kiv {

class QtScheduler;

class EditorSurface : public QQuickPaintedItem, public HitTestProvider {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString placeholder READ placeholder WRITE setPlaceholder NOTIFY placeholderChanged)
    Q_PROPERTY(
        bool highlightActive READ highlightActive WRITE setHighlightActive NOTIFY toolChanged)
    Q_PROPERTY(
        QString highlightColor READ highlightColor WRITE setHighlightColor NOTIFY toolChanged)
    /// On: the first block's top margin is dropped (a surface under a title area).
    Q_PROPERTY(bool compactVertical READ compactVertical WRITE setCompactVertical NOTIFY
                   compactVerticalChanged)
    Q_PROPERTY(qreal contentY READ contentY WRITE setContentY NOTIFY contentYChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY documentChanged)
    /// The whole text, blocks joined by line breaks (what assistive technology reads). O(n).
    Q_PROPERTY(QString text READ text NOTIFY documentChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY documentChanged)
    /// The note link under the pointer: its note id and stored title (empty when none) and its
    /// bounding rectangle in item coordinates.
    Q_PROPERTY(QString hoveredNoteId READ hoveredNoteId NOTIFY hoveredNoteLinkChanged)
    Q_PROPERTY(QString hoveredNoteTitle READ hoveredNoteTitle NOTIFY hoveredNoteLinkChanged)
    Q_PROPERTY(QRectF hoveredNoteRect READ hoveredNoteRect NOTIFY hoveredNoteLinkChanged)

public:
    explicit EditorSurface(QQuickItem* parent = nullptr);
    ~EditorSurface() override;

    /// Drives `editor` from now on (the surface keeps it alive). Without a call before the item
    /// is complete, the surface edits the welcome document on a timer-backed scheduler.
    void setEditor(std::shared_ptr<EditorAssembly> editor);
    [[nodiscard]] EditorAssembly* editor() const { return m_editor.get(); }
    [[nodiscard]] SurfaceView* view() const { return m_view.get(); }
    /// Builds an editor for `doc` on the surface's own Qt scheduler and drives it.
    void editDocument(Document doc);
    /// Called with the note id of a clicked note link; without it, such clicks place the caret.
    /// Off: blocks are drawn without their entering and settling motion (reduced motion, tests).
    void setAnimated(bool on) { m_animated = on; }
    void setNoteNavigate(std::function<void(const std::string&)> navigate) {
        m_navigate = std::move(navigate);
    }

    QString placeholder() const;
    void setPlaceholder(const QString& text);
    bool highlightActive() const;
    void setHighlightActive(bool on);
    QString highlightColor() const;
    void setHighlightColor(const QString& color);
    bool compactVertical() const { return m_compactVertical; }
    void setCompactVertical(bool on);
    qreal contentY() const { return m_contentY; }
    void setContentY(qreal y);
    qreal contentHeight() const { return m_contentHeight; }
    bool canUndo() const;
    QString text() const;
    bool canRedo() const;
    QString hoveredNoteId() const { return m_hoverId; }
    QString hoveredNoteTitle() const { return m_hoverTitle; }
    QRectF hoveredNoteRect() const { return m_hoverRect; }

    /// The platform edit actions (the application menu's Edit items call these).
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void cut();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void paste();
    Q_INVOKABLE void selectAll();
    /// The selected text, blocks joined by line breaks.
    Q_INVOKABLE QString selectedText() const;
    /// The text of top-level block `index` (empty past the end).
    Q_INVOKABLE QString blockText(int index) const;
    Q_INVOKABLE int blockCount() const;
    /// Item-local rectangle of the caret at offset `offset` of top-level block `index`; null when
    /// not laid out or not shown.
    Q_INVOKABLE QRectF caretRectAt(int index, int offset);
    /// Number of laid-out lines of top-level block `index` (0 when not laid out or not shown).
    Q_INVOKABLE int lineCount(int index);
    /// Item-local rectangle of the checkbox of the todo item at `index`; null when it has none.
    Q_INVOKABLE QRectF checkboxRect(int index);

    // HitTestProvider (item-local points).
    std::optional<HitTestResult> hitTest(ViewportPoint point) override;

    /// The boundary point under an item-local point (the caret-from-point service).
    std::optional<BoundaryPoint> caretFromPoint(double x, double y);
    /// Brings the view tree and the layouts of the visible blocks up to date now.
    void ensureLaidOut();
    /// Item-local rectangle of the caret at `pos`; nothing when its block is not laid out.
    std::optional<QRectF> caretRect(const DocumentPosition& pos);
    /// Every line-fragment rectangle (item-local) of [from, to) in one top-level block.
    std::vector<QRectF> rangeRects(const std::string& blockId, std::size_t from, std::size_t to);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void placeholderChanged();
    void toolChanged();
    void contentYChanged();
    void compactVerticalChanged();
    void contentHeightChanged();
    void documentChanged();
    void selectionChanged();
    /// A note link was clicked (also when a C++ navigate callback is set).
    void noteNavigate(const QString& noteId);
    /// A right click at an item-local point (not while the highlight tool is on). A click
    /// outside the selection first puts the caret there.
    void contextMenuRequested(QPointF position);
    void hoveredNoteLinkChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

public:
    enum class Look { Paragraph, H1, H2, H3, Code, Quote, Callout, Todo, Collapsed, Hidden };

    struct Decor {
        int from = 0;
        int to = 0;
        enum Kind { Highlight, InlineCode, NoteLink, Entity } kind = Highlight;
        QColor color;
    };

    // What the painter made of one block element and its look; rebuilt when the element's
    // revision, the width or the preedit changes.
    struct Box {
        const ViewNode* el = nullptr;
        std::uint64_t revision = ~std::uint64_t{0};
        double width = -1;
        QString preedit;
        bool laidOut = false;
        double estimate = -1;  // height guessed from the text length, for boxes not laid out
        std::uint64_t estimateRevision = 0;
        Look look = Look::Paragraph;
        std::string variant;
        double height = 0;  // border box
        double marginTop = 0;
        double marginBottom = 8;
        double padLeft = 0;
        double padTop = 0;
        double lineHeight = 0;
        double innerWidth = 0;  // the width the text may take
        double scrollX = 0;     // code blocks: how far their lines are scrolled sideways
        double scrollMax = 0;
        std::unique_ptr<QTextLayout> layout;
        std::vector<Decor> decor;
        std::vector<std::pair<int, const ViewNode*>> textNodes;  // layout start of each text node
        QString collapsedSummary;
        QString collapsedBadge;
        bool checked = false;
        double checkedAtMs = -1e9;  // when the item became checked, for the check mark's fade-in
        QFont font;
    };

    /// What the pointer is over, for the hover looks.
    struct Hover {
        std::string blockId;  // empty: none
        int decor = -1;       // index of the note link or entity piece in the block's box
        bool checkbox = false;
        bool operator==(const Hover&) const = default;
    };
    /// Id of the todo item whose checkbox has the keyboard focus ("" while the text has it).
    [[nodiscard]] const std::string& focusedCheckbox() const { return m_checkboxFocus; }
    /// Ids of the shown todo items, whose checkboxes the keyboard visits, in document order.
    [[nodiscard]] std::vector<std::string> checkboxIds() const;
    /// Item-local rectangle of the checkbox of todo item `id`; null when it is not shown.
    QRectF checkboxRectOf(const std::string& id);
    /// Checks or unchecks todo item `id`, as a click on its checkbox does.
    void toggleTodo(const std::string& id);

private:
    void attach();
    void detach();
    void markDirty();
    /// Schedules a repaint of the whole item. (A bare update() marks "all" with a null rectangle,
    /// which a partial update in the same frame would narrow to its own rectangle.)
    void repaintAll();
    void render();
    void relayout();
    void layoutBox(Box& box, double width);
    double estimateHeight(const ViewNode& el, double width) const;
    [[nodiscard]] int indexAtY(double contentY) const;
    [[nodiscard]] int indexOfBlock(const std::string& id) const;
    Box* boxAt(int index);
    [[nodiscard]] double padX() const;
    [[nodiscard]] double padY() const;

    // Caret and selection helpers, in document positions.
    std::optional<DocumentPosition> positionAtPoint(QPointF p);
    void placeSelection(const DocumentPosition& anchor, const DocumentPosition& head);
    void moveCaret(QKeyEvent* event);
    std::optional<DocumentPosition> stepPosition(const DocumentPosition& from, int direction,
                                                 bool words);
    std::optional<DocumentPosition> verticalPosition(const DocumentPosition& from, double dy,
                                                     bool page);
    std::optional<DocumentPosition> lineEdge(const DocumentPosition& from, bool end);
    void deleteTo(const std::optional<DocumentPosition>& target);
    void ensureCaretVisible();
    const ViewNode* nodeAtPoint(QPointF p);
    void selectWordAt(const DocumentPosition& pos);
    void autoScrollTick();
    void updateCursorShape(QPointF p);
    void updateHoveredLink(std::optional<QPointF> p);
    bool selectionContains(const DocumentPosition& pos) const;

    void paintBlock(QPainter* p, Box& box, double top, int index);
    friend class SurfaceAccessible;
    static void installAccessibleFactory();
    /// Tells assistive technology that the caret, the selection (and the text) changed.
    void notifyAccessible(bool textChanged);
    /// Tells assistive technology which checkbox has the keyboard now.
    void notifyCheckboxFocus();
    /// Item-local origin of block `index`'s text layout (after its sideways scroll).
    [[nodiscard]] QPointF textOrigin(int index) const;
    /// Whether the caret shows now: focused, collapsed, in the "on" half of the blink cycle.
    [[nodiscard]] bool caretShown() const;
    void restartBlink();
    void scheduleBlink();
    void updateCaretRegion();
    void updateHover(std::optional<QPointF> p);
    /// Tab and Shift+Tab step the keyboard focus through the todo checkboxes after the text;
    /// Space or Enter on one toggles it. Gives whether the key was taken.
    bool checkboxKey(QKeyEvent* e);
    void setCheckboxFocus(std::string id);
    void updateBlock(const std::string& id);
    static double hoverEase(double t);
    void scrollCodeToCaret();

    std::shared_ptr<EditorAssembly> m_editor;
    std::unique_ptr<SurfaceView> m_view;
    QtScheduler* m_scheduler = nullptr;
    std::unique_ptr<SystemClock> m_clock;
    std::vector<std::function<void()>> m_unsubscribe;
    std::function<void(const std::string&)> m_navigate;
    QString m_placeholder = QStringLiteral("Start typing...");

    bool m_dirty = true;
    std::uint64_t m_renderSerial = 0;
    // What the last relayout saw: render, size, scroll and preedit; the same again skips it.
    std::optional<std::tuple<std::uint64_t, double, double, double, QString>> m_layoutState;
    std::unordered_map<const ViewNode*, std::unique_ptr<Box>> m_boxes;
    std::vector<Box*> m_order;
    std::vector<double> m_tops;  // content y of each block's border box
    double m_contentY = 0;
    bool m_compactVertical = false;
    double m_contentHeight = 0;

    QString m_preedit;
    int m_preeditCursor = 0;
    std::optional<DocumentPosition> m_dragAnchor;
    bool m_dragging = false;
    bool m_stroke = false;
    QPointF m_lastMouse;
    double m_goalX = -1;
    qint64 m_lastDoubleClickTime = -1000000;
    QPointF m_lastDoubleClickPos;
    QTimer m_autoScroll;
    bool m_focused = false;
    bool m_animated = true;
    QElapsedTimer m_animClock;
    std::unordered_map<const ViewNode*, std::pair<double, qint64>> m_animSeen;
    // What the last frame showed, so that a change repaints (and uploads) only the blocks it
    // touched: each block's revision and place, the scroll offset, the size and the rows of the
    // selection.
    struct Painted {
        std::uint64_t revision = 0;
        double top = 0;
        double height = 0;
    };
    std::unordered_map<const ViewNode*, Painted> m_painted;
    double m_paintedContentY = -1;
    QSizeF m_paintedSize;
    QRectF m_paintedSelection;
    bool m_partial = false;
    QRectF changedRegion();
    QRectF selectionRows();
    Hover m_hover;
    HoverFades m_fades{&EditorSurface::hoverEase};
    std::string m_checkboxFocus;
    std::set<std::string> m_fadingBlocks;  // blocks drawn with a hover look on its way
    double m_blinkStartMs = 0;
    Scheduler::Handle m_blinkTask = 0;
    QRectF m_caretPainted;  // the caret's rectangle as last drawn
    QString m_hoverId;
    QString m_hoverTitle;
    QRectF m_hoverRect;
};

}  // namespace kiv
