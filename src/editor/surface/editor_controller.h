#pragma once

// The editor's controls as QML sees them: one object over one editor (its document, history,
// highlight tool and note-link completion) that the toolbar, menus, cards and the host bind to.
// Every rule lives here; QML only declares the controls. A new `instanceKey` builds a fresh
// editor (with an empty history) from `initialDocument`.

#include "editor/core/editor_assembly.h"
#include "editor/surface/editor_document.h"
#include "editor/surface/editor_surface_item.h"
#include "editor/surface/note_link_results.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QRectF>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <unordered_map>

namespace kiv {

class QtScheduler;

class EditorController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // ---- inputs
    /// The document to edit: its JSON text, a JS object of that form or an editorDocument.
    /// Empty: the welcome document. Read when the editor is (re)built.
    Q_PROPERTY(QVariant initialDocument READ initialDocument WRITE setInitialDocument NOTIFY
                   initialDocumentChanged)
    /// A new key builds a fresh editor from initialDocument (a new history).
    Q_PROPERTY(QString instanceKey READ instanceKey WRITE setInstanceKey NOTIFY instanceKeyChanged)
    /// The surface that draws this editor.
    Q_PROPERTY(kiv::EditorSurface* surface READ surface WRITE setSurface NOTIFY surfaceChanged)
    /// Whether someone answers noteSearchRequested / notePreviewRequested. Without a search
    /// "[[" opens nothing.
    Q_PROPERTY(bool noteSearchEnabled READ noteSearchEnabled WRITE setNoteSearchEnabled NOTIFY
                   inputsChanged)
    Q_PROPERTY(bool notePreviewEnabled READ notePreviewEnabled WRITE setNotePreviewEnabled NOTIFY
                   inputsChanged)

    // ---- the editor's state (stateChanged after every document or selection change)
    /// Why initialDocument could not be read ("" when it could). While set, no document update
    /// is given back, so a broken note is never overwritten with what the editor shows.
    Q_PROPERTY(QString loadError READ loadError NOTIFY editorReset)
    Q_PROPERTY(kiv::EditorDocument document READ documentValue NOTIFY documentUpdated)
    Q_PROPERTY(QStringList activeMarks READ activeMarks NOTIFY stateChanged)
    /// Type of the anchor's block ("" when none), its heading level (0 unless a heading) and its
    /// normalised callout variant ("" unless a callout).
    Q_PROPERTY(QString blockType READ blockType NOTIFY stateChanged)
    Q_PROPERTY(int headingLevel READ headingLevel NOTIFY stateChanged)
    Q_PROPERTY(QString calloutVariant READ calloutVariant NOTIFY stateChanged)
    Q_PROPERTY(bool selectionCollapsed READ selectionCollapsed NOTIFY stateChanged)
    /// A selection reaching from one block into another: mark rows are disabled.
    Q_PROPERTY(bool selectionSpansBlocks READ selectionSpansBlocks NOTIFY stateChanged)
    Q_PROPERTY(int words READ words NOTIFY stateChanged)
    Q_PROPERTY(int chars READ chars NOTIFY stateChanged)
    Q_PROPERTY(int blocks READ blocks NOTIFY stateChanged)
    Q_PROPERTY(int highlights READ highlights NOTIFY stateChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY stateChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY stateChanged)
    /// The editor has the export plugin (the export actions show only then).
    Q_PROPERTY(bool hasExport READ hasExport NOTIFY editorReset)

    // ---- highlight tool
    Q_PROPERTY(
        bool highlightActive READ highlightActive WRITE setHighlightActive NOTIFY toolChanged)
    /// A palette name, "eraser" included.
    Q_PROPERTY(
        QString highlightColor READ highlightColor WRITE setHighlightColor NOTIFY toolChanged)
    /// The palette: [{name, label, swatch, eraser}] in order.
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)
    /// The formatting menu's defaults: marks [{type, label, shortcut}] and block types
    /// [{type, label, attrs}].
    Q_PROPERTY(QVariantList markCatalog READ markCatalog CONSTANT)
    Q_PROPERTY(QVariantList blockTypeCatalog READ blockTypeCatalog CONSTANT)

    // ---- note-link completion ("[[")
    /// Open with at least one result: the menu shows and owns the arrow keys and Enter.
    Q_PROPERTY(bool linkMenuOpen READ linkMenuOpen NOTIFY linkChanged)
    Q_PROPERTY(int linkSelectedIndex READ linkSelectedIndex NOTIFY linkChanged)
    Q_PROPERTY(QString linkQuery READ linkQuery NOTIFY linkChanged)
    /// Under the caret, in surface coordinates; (0, 0) when unknown.
    Q_PROPERTY(QPointF linkMenuPosition READ linkMenuPosition NOTIFY linkChanged)
    Q_PROPERTY(kiv::NoteLinkResults* linkResults READ linkResults CONSTANT)

    // ---- note-link hover card
    Q_PROPERTY(bool previewVisible READ previewVisible NOTIFY previewChanged)
    Q_PROPERTY(QString previewId READ previewId NOTIFY previewChanged)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY previewChanged)
    /// The note's preview text ("" when none).
    Q_PROPERTY(QString previewText READ previewText NOTIFY previewChanged)
    /// The hovered link's bounding rectangle, in surface coordinates.
    Q_PROPERTY(QRectF previewAnchor READ previewAnchor NOTIFY previewChanged)

public:
    static constexpr double kPreviewShowMs = 260;
    static constexpr double kPreviewDismissMs = 160;

    explicit EditorController(QObject* parent = nullptr);
    ~EditorController() override;

    void classBegin() override {}
    void componentComplete() override;

    /// Drives `parts` from now on (tests hand in an editor on a manual clock); the surface, if
    /// any, is switched over too.
    void useEditor(std::shared_ptr<EditorAssembly> parts);
    [[nodiscard]] EditorAssembly* parts() const { return m_parts.get(); }
    [[nodiscard]] const Document& document() const;

    QVariant initialDocument() const { return m_initialDocument; }
    void setInitialDocument(const QVariant& doc);
    QString instanceKey() const { return m_instanceKey; }
    void setInstanceKey(const QString& key);
    EditorSurface* surface() const { return m_surface; }
    void setSurface(EditorSurface* surface);
    bool noteSearchEnabled() const { return m_noteSearchEnabled; }
    void setNoteSearchEnabled(bool on);
    bool notePreviewEnabled() const { return m_notePreviewEnabled; }
    void setNotePreviewEnabled(bool on);

    QString loadError() const { return m_loadError; }
    EditorDocument documentValue() const;
    QStringList activeMarks() const;
    QString blockType() const;
    int headingLevel() const;
    QString calloutVariant() const;
    bool selectionCollapsed() const;
    bool selectionSpansBlocks() const;
    int words() const;
    int chars() const;
    int blocks() const;
    int highlights() const;
    bool canUndo() const;
    bool canRedo() const;
    bool hasExport() const;

    bool highlightActive() const;
    void setHighlightActive(bool on);
    QString highlightColor() const;
    void setHighlightColor(const QString& color);
    static QVariantList palette();
    static QVariantList markCatalog();
    static QVariantList blockTypeCatalog();

    bool linkMenuOpen() const;
    int linkSelectedIndex() const;
    QString linkQuery() const;
    QPointF linkMenuPosition() const;
    NoteLinkResults* linkResults() { return &m_results; }

    bool previewVisible() const { return m_preview.visible; }
    QString previewId() const { return m_preview.id; }
    QString previewTitle() const { return m_preview.title; }
    QString previewText() const { return m_preview.text; }
    QRectF previewAnchor() const { return m_preview.anchor; }

    /// Any command by name with its params (positions as {blockId, offset}); source "user".
    /// True when it applied.
    Q_INVOKABLE bool dispatch(const QString& type, const QVariantMap& params = {});
    Q_INVOKABLE void toggleMark(const QString& markType);
    Q_INVOKABLE bool isMarkActive(const QString& markType) const;
    Q_INVOKABLE bool setBlockType(const QString& blockType, const QVariantMap& attrs = {});
    /// Same type as the anchor's block and every attribute of `attrs` equal to the block's.
    Q_INVOKABLE bool isCurrentBlock(const QString& blockType, const QVariantMap& attrs = {}) const;
    /// A block choice of the sheet: choosing the current one again gives a paragraph.
    Q_INVOKABLE bool chooseBlock(const QString& blockType, const QVariantMap& attrs = {});
    /// The callout menu: the variant the block already has turns it back into a paragraph.
    Q_INVOKABLE bool chooseCallout(const QString& variant);
    Q_INVOKABLE bool undo();
    Q_INVOKABLE bool redo();

    /// The highlight switch: with text selected, applies the colour once (the eraser erases)
    /// and leaves the tool off; otherwise switches the tool on or off.
    Q_INVOKABLE void toggleHighlight();
    /// A marker swatch: sets the colour; with a collapsed selection switches the tool on,
    /// otherwise applies it to the selection and switches the tool off.
    Q_INVOKABLE void chooseMarkerColor(const QString& color);

    /// The answer to noteSearchRequested(requestId): [{id, title}]. Late or unknown answers
    /// are ignored.
    Q_INVOKABLE void answerNoteSearch(int requestId, const QVariantList& results);
    /// The answer to notePreviewRequested(requestId): {id, title, preview} or null.
    Q_INVOKABLE void answerNotePreview(int requestId, const QVariant& preview);
    Q_INVOKABLE void linkMove(int step);
    /// A menu row pressed: selects it and confirms.
    Q_INVOKABLE void linkChoose(int index);
    Q_INVOKABLE void linkClose();
    /// The pointer entered (true) or left (false) the hover card.
    Q_INVOKABLE void previewCardHovered(bool inside);
    /// Hides the hover card now (Escape, "Open note").
    Q_INVOKABLE void dismissPreview();
    /// Asks the page to open a note (noteNavigateRequested).
    Q_INVOKABLE void navigate(const QString& noteId);
    /// Marks text as a link to a note (params of the linkTextToNote command).
    Q_INVOKABLE bool linkTextToNote(const QVariantMap& params);

    /// The document as "markdown" or "json" text ("" for another format).
    Q_INVOKABLE QString exportText(const QString& format) const;
    /// The suggested file name: the document id with every run of characters other than
    /// a-z, A-Z, 0-9, "-" and "_" made one "-", trimmed of "-", "note" when empty; plus ".md"
    /// or ".json".
    Q_INVOKABLE QString exportFileName(const QString& format) const;
    /// Writes exportText(format) to a local file. "" on success, else the reason.
    Q_INVOKABLE QString saveExport(const QString& format, const QUrl& file) const;

    /// exportFileName()'s rule on a bare id.
    [[nodiscard]] static QString exportBaseName(const QString& documentId);

Q_SIGNALS:
    void initialDocumentChanged();
    void instanceKeyChanged();
    void surfaceChanged();
    void inputsChanged();
    void editorReset();
    void stateChanged();
    void toolChanged();
    void linkChanged();
    void previewChanged();
    /// The current document, at once: when the editor is built and after every change.
    void documentUpdated(const kiv::EditorDocument& document);
    /// Answer with answerNoteSearch(requestId, [{id, title}]).
    void noteSearchRequested(int requestId, const QString& query);
    /// Answer with answerNotePreview(requestId, {id, title, preview}).
    void notePreviewRequested(int requestId, const QString& noteId);
    void noteNavigateRequested(const QString& noteId);
    /// A right click on the text, in surface coordinates.
    void contextMenuRequested(QPointF position);

private:
    void rebuild();
    void attach();
    void detach();
    void syncLink();
    void onHoverChanged();
    void showPreview(const QString& id, const QString& title, const QRectF& anchor);
    void setPreview(bool visible, const QString& id, const QString& title, const QString& text,
                    const QRectF& anchor);
    void cancelPreviewTimers();
    Scheduler& scheduler();

    std::shared_ptr<EditorAssembly> m_parts;
    QtScheduler* m_ownScheduler = nullptr;
    std::unique_ptr<SystemClock> m_ownClock;
    QPointer<EditorSurface> m_surface;
    std::vector<QMetaObject::Connection> m_surfaceConnections;
    std::vector<std::function<void()>> m_unsubscribe;
    bool m_complete = false;

    QVariant m_initialDocument;
    QString m_instanceKey;
    QString m_loadError;
    bool m_noteSearchEnabled = false;
    bool m_notePreviewEnabled = false;

    NoteLinkResults m_results;
    int m_nextRequest = 1;
    std::unordered_map<int, NoteLinkTrigger::Answer> m_searches;

    struct Preview {
        bool visible = false;
        QString id;
        QString title;
        QString text;
        QRectF anchor;
    } m_preview;
    int m_previewRequest = 0;
    bool m_cardHovered = false;
    Scheduler::Handle m_showTimer = 0;
    Scheduler::Handle m_dismissTimer = 0;
};

}  // namespace kiv
