/*
 * Connects a block editor to a declarative Qt page: it builds or accepts an editor assembly, hands
 * it to the surface, and turns editor state into plain Qt values and signals. Calls from the page
 * travel as QVariant maps through the JSON helpers into editor commands, and editor listeners send
 * the results back as change signals. Swapping editors runs detach, assignment, surface hand-over
 * and attach in that order, because preview timers must be cancelled on the scheduler that made
 * them. Note search and note preview are request and answer pairs matched by an id, so late
 * answers can be dropped.
 */
#include "editor/surface/editor_controller.h"

#include "editor/core/params.h"
#include "editor/core/plugins/export_plugin.h"
#include "editor/surface/qt_scheduler.h"
#include "model/document/catalogs.h"
#include "model/document/queries.h"
#include "model/export/exporter.h"
#include "model/format/document_json.h"
#include "model/format/welcome.h"
#include "model/text/utf.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

// Copies the text, with the length passed explicitly because a view need not end in a zero.
QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string u16q(const QString& s) {
    return s.toStdU16String();
}

// Converts recursively. Numbers of the listed types all become double, so integers beyond 2^53 can
// lose their last digits. Map keys arrive in sorted order, as QVariantMap stores them.
json::Value toJson(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return json::Value(nullptr);
        case QMetaType::Bool:
            return json::Value(v.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return json::Value(v.toDouble());
        case QMetaType::QString:
            return json::Value(u16q(v.toString()));
        case QMetaType::QVariantMap: {
            json::Object o;
            const QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it)
                o.set(u16q(it.key()), toJson(it.value()));
            return json::Value(std::move(o));
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            json::Array a;
            for (const QVariant& item : v.toList()) a.push_back(toJson(item));
            return json::Value(std::move(a));
        }
        // Other types are tried from most to least structured, with text last so that a container
        // is not flattened to a string. The map and list conversions yield types handled above, so
        // the recursion ends.
        default:
            if (v.canConvert<QVariantMap>()) return toJson(v.toMap());
            if (v.canConvert<QVariantList>()) return toJson(v.toList());
            if (v.canConvert<double>()) return json::Value(v.toDouble());
            return json::Value(u16q(v.toString()));
    }
}

// Counterpart of toJson. JSON null becomes an invalid QVariant, which toJson turns into null
// again, while an integer comes back as a double.
QVariant fromJson(const json::Value& v) {
    switch (v.type()) {
        case json::Type::Null:
            return {};
        case json::Type::Bool:
            return v.asBool();
        case json::Type::Number:
            return v.asNumber();
        case json::Type::String:
            return qs(v.asString());
        case json::Type::Array: {
            QVariantList list;
            for (const json::Value& item : v.asArray()) list << fromJson(item);
            return list;
        }
        case json::Type::Object: {
            QVariantMap map;
            for (const auto& [key, value] : v.asObject()) map.insert(qs(key), fromJson(value));
            return map;
        }
    }
    // Reached only for a type value outside the enumerators above; it reads as null.
    return {};
}

json::Object toJsonObject(const QVariantMap& map) {
    json::Value v = toJson(QVariant(map));
    return v.isObject() ? v.asObject() : json::Object{};
}

}  // namespace

EditorController::EditorController(QObject* parent) : QObject(parent) {}

EditorController::~EditorController() {
    // Has to run while m_parts is still set: it cancels the preview timers through that editor's
    // scheduler. It leaves m_parts in place for the comparison below.
    detach();
    // The editor built here runs on this controller's clock and scheduler, which go with it. A
    // surface that outlives the controller (a closing window deletes its items in any order)
    // lets go of that editor now, while it can still cancel its own timers.
    if (m_surface && m_parts && m_surface->editor() == m_parts.get() &&
        &m_parts->editor.scheduler() == static_cast<Scheduler*>(m_ownScheduler))
        m_surface->setEditor(nullptr);
}

// Building waits until this point so that properties set during creation, in whatever order, are
// only stored. If useEditor already supplied an editor, that one is kept.
void EditorController::componentComplete() {
    m_complete = true;
    if (!m_parts) rebuild();
}

void EditorController::setInitialDocument(const QVariant& doc) {
    m_initialDocument = doc;
    Q_EMIT initialDocumentChanged();
    // Only the first document (or a new instance key) builds an editor: the page feeds its saved
    // copies back here, and those must not reset the history.
    if (m_complete && !m_parts) rebuild();
}

// A new key replaces the editor, and its undo history with it. The new one starts from the last
// value given to setInitialDocument, not from the text in the old editor. Before completion the
// key is only stored.
void EditorController::setInstanceKey(const QString& key) {
    if (key == m_instanceKey) return;
    m_instanceKey = key;
    Q_EMIT instanceKeyChanged();
    if (m_complete) rebuild();
}

void EditorController::rebuild() {
    Document doc;
    QString error;
    const QVariant& input = m_initialDocument;
    try {
        // Needs an exact type match and comes before the map test, so a document value is taken as
        // it is instead of being tried as a generic map. An invalid value counts as no document.
        if (input.metaType() == QMetaType::fromType<EditorDocument>()) {
            const auto value = input.value<EditorDocument>();
            doc = value.valid() ? value.document() : createWelcomeDocument();
        } else if (input.typeId() == QMetaType::QString) {
            const QString text = input.toString();
            // Text of only whitespace means no document yet, not a parse error.
            doc = text.trimmed().isEmpty() ? createWelcomeDocument()
                                           : parseDocument(text.toStdU16String());
        } else if (input.isValid() && !input.isNull() && input.canConvert<QVariantMap>()) {
            // The map is written out as compact JSON so that it goes through parseDocument and
            // meets its checks just as text input does.
            doc = parseDocument(
                QJsonDocument::fromVariant(input).toJson(QJsonDocument::Compact).toStdString());
        } else {
            doc = createWelcomeDocument();
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        doc = createDocument({}, "");
    }
    // Clock and scheduler are created once and reused by later rebuilds, since the assembly is
    // built on references to them. The scheduler is a QObject child of this controller.
    if (!m_ownScheduler) m_ownScheduler = new QtScheduler(this);
    if (!m_ownClock) m_ownClock = std::make_unique<SystemClock>();
    // Set before useEditor, which reads it to decide whether to announce the document; a
    // successful rebuild thereby clears an earlier error.
    m_loadError = error;
    useEditor(std::make_shared<EditorAssembly>(std::move(doc), *m_ownClock, *m_ownScheduler));
}

// Detaching comes first, while m_parts still names the old editor. The surface gets the new one
// before attach installs the callbacks, and signals go out only when both are in place, so a slot
// that reads properties sees the new editor.
void EditorController::useEditor(std::shared_ptr<EditorAssembly> parts) {
    detach();
    m_parts = std::move(parts);
    if (m_surface && m_parts) m_surface->setEditor(m_parts);
    attach();
    Q_EMIT editorReset();
    Q_EMIT toolChanged();
    Q_EMIT stateChanged();
    syncLink();
    if (m_loadError.isEmpty() && m_parts) Q_EMIT documentUpdated(documentValue());
}

// Undoes attach but keeps m_parts. Searches still waiting are dropped without an answer;
// m_nextRequest is not reset here, so a late answer carrying an old id finds no entry. A late
// preview answer is refused because the cleared m_preview is not visible.
void EditorController::detach() {
    cancelPreviewTimers();
    for (auto& off : m_unsubscribe) off();
    m_unsubscribe.clear();
    m_searches.clear();
    // These callbacks capture this controller, and the assembly is shared, so it may live on after
    // the controller has let go of it.
    if (m_parts) {
        m_parts->trigger.setNoteSearch(nullptr);
        m_parts->trigger.setCaretPoint(nullptr);
        m_parts->trigger.onChange(nullptr);
    }
    m_preview = {};
    m_cardHovered = false;
}

// Installs the listeners and callbacks that detach removes; call it only after detach, or the
// editor subscriptions would be doubled.
void EditorController::attach() {
    if (!m_parts) return;
    Editor& editor = m_parts->editor;
    m_unsubscribe.push_back(
        editor.onDocChanged([this](const Document&, const Document&, const Transaction&) {
            Q_EMIT stateChanged();
            // Delivered synchronously: a save that starts right after this change sees it.
            if (m_loadError.isEmpty()) Q_EMIT documentUpdated(documentValue());
        }));
    m_unsubscribe.push_back(editor.onSelectionChanged(
        [this](const Selection&, const Selection&) { Q_EMIT stateChanged(); }));
    m_parts->trigger.onChange([this] { syncLink(); });
    // Gives the completion menu its place: the bottom left corner of the caret at the selection's
    // head. Layout is brought up to date first, because the caret rectangle is read from it right
    // after an edit. No surface or no rectangle means no position.
    m_parts->trigger.setCaretPoint([this]() -> std::optional<ViewportPoint> {
        if (!m_surface || !m_parts) return std::nullopt;
        m_surface->ensureLaidOut();
        auto rect = m_surface->caretRect(m_parts->editor.selection().head);
        if (!rect) return std::nullopt;
        return ViewportPoint{rect->left(), rect->bottom()};
    });
    // Passes the unchanged flag just to install the search callback on the new editor's trigger;
    // inputsChanged is not emitted for it.
    setNoteSearchEnabled(m_noteSearchEnabled);
}

// Surface and editor may arrive in either order: an existing editor is handed over here, a later
// one by useEditor. Only the stored connections are cut, so the old surface no longer drives this
// controller.
void EditorController::setSurface(EditorSurface* surface) {
    if (surface == m_surface) return;
    for (auto& c : m_surfaceConnections) disconnect(c);
    m_surfaceConnections.clear();
    m_surface = surface;
    if (m_surface) {
        if (m_parts) m_surface->setEditor(m_parts);
        m_surfaceConnections.push_back(
            connect(m_surface, &EditorSurface::toolChanged, this, &EditorController::toolChanged));
        m_surfaceConnections.push_back(connect(m_surface, &EditorSurface::noteNavigate, this,
                                               &EditorController::noteNavigateRequested));
        // While the highlight tool is on, the request is swallowed and the page opens no menu.
        m_surfaceConnections.push_back(
            connect(m_surface, &EditorSurface::contextMenuRequested, this, [this](QPointF p) {
                if (!highlightActive()) Q_EMIT contextMenuRequested(p);
            }));
        m_surfaceConnections.push_back(connect(m_surface, &EditorSurface::hoveredNoteLinkChanged,
                                               this, &EditorController::onHoverChanged));
    }
    Q_EMIT surfaceChanged();
}

// Does its work even when the value is unchanged, because attach relies on it for a new editor.
// Each query gets its own id, goes out as noteSearchRequested, and is finished by answerNoteSearch
// with that id.
void EditorController::setNoteSearchEnabled(bool on) {
    const bool changed = on != m_noteSearchEnabled;
    m_noteSearchEnabled = on;
    if (m_parts) {
        if (on) {
            m_parts->trigger.setNoteSearch(
                [this](const std::u16string& query, NoteLinkTrigger::Answer answer) {
                    const int id = m_nextRequest++;
                    // Stored before the signal, since a directly connected slot may answer during
                    // the emit.
                    m_searches[id] = std::move(answer);
                    Q_EMIT noteSearchRequested(id, qs(query));
                });
        } else {
            // Also closes a menu that is already open, as no further results would come for it.
            m_parts->trigger.setNoteSearch(nullptr);
            m_parts->trigger.close();
        }
    }
    if (changed) Q_EMIT inputsChanged();
}

void EditorController::setNotePreviewEnabled(bool on) {
    if (on == m_notePreviewEnabled) return;
    m_notePreviewEnabled = on;
    Q_EMIT inputsChanged();
}

// The shared empty document gives the returned reference something to point at when there is no
// editor.
const Document& EditorController::document() const {
    static const Document empty;
    return m_parts ? m_parts->editor.doc() : empty;
}

EditorDocument EditorController::documentValue() const {
    return m_parts ? EditorDocument(m_parts->editor.doc()) : EditorDocument();
}

QStringList EditorController::activeMarks() const {
    QStringList out;
    if (!m_parts) return out;
    for (const Mark& m : m_parts->state.activeMarks()) out << QString::fromStdString(m.type);
    return out;
}

QString EditorController::blockType() const {
    if (!m_parts) return {};
    return QString::fromStdString(m_parts->state.getBlockType().value_or(""));
}

// Returns 0 outside a heading. Inside one, a missing or non-numeric level counts as 1, fractions
// are cut off and the result is kept within 1 to 6: 2.7 gives 2, 9 gives 6, 0 gives 1.
int EditorController::headingLevel() const {
    if (!m_parts || m_parts->state.getBlockType().value_or("") != "heading") return 0;
    // Kept in a local because the level pointer refers into it.
    const auto attrs = m_parts->state.getBlockAttrs();
    const json::Value* level = attrs ? attrs->find(u"level") : nullptr;
    const int n = level && level->isNumber() ? static_cast<int>(level->asNumber()) : 1;
    return std::clamp(n, 1, 6);
}

// Empty outside a callout, which chooseCallout relies on. A callout without a variant passes
// nullptr on and shows whatever normalizeCalloutVariant returns for that.
QString EditorController::calloutVariant() const {
    if (!m_parts || m_parts->state.getBlockType().value_or("") != "callout") return {};
    const auto attrs = m_parts->state.getBlockAttrs();
    return qs(normalizeCalloutVariant(attrs ? attrs->find(u"variant") : nullptr));
}

bool EditorController::selectionCollapsed() const {
    return !m_parts || m_parts->editor.selection().isCollapsed;
}

// Compares only the block ids of the two ends, so a selection made backwards gives the same
// result.
bool EditorController::selectionSpansBlocks() const {
    if (!m_parts) return false;
    const Selection& s = m_parts->editor.selection();
    return !s.isCollapsed && s.anchor.blockId != s.head.blockId;
}

int EditorController::words() const {
    return m_parts ? static_cast<int>(m_parts->state.stats().words) : 0;
}

int EditorController::chars() const {
    return m_parts ? static_cast<int>(m_parts->state.stats().chars) : 0;
}

int EditorController::blocks() const {
    return m_parts ? static_cast<int>(m_parts->state.stats().blocks) : 0;
}

int EditorController::highlights() const {
    return m_parts ? static_cast<int>(m_parts->state.stats().highlights) : 0;
}

bool EditorController::canUndo() const {
    return m_parts && m_parts->editor.canUndo();
}

bool EditorController::canRedo() const {
    return m_parts && m_parts->editor.canRedo();
}

// Tells only whether the plugin is present; exportText also works without it.
bool EditorController::hasExport() const {
    return m_parts && m_parts->editor.getPlugin("export") != nullptr;
}

bool EditorController::highlightActive() const {
    return m_parts && m_parts->highlight.active();
}

// The surface is used only if it shows this very editor, otherwise the tool of a different editor
// would be switched. Turning the tool on also closes the note-link menu.
void EditorController::setHighlightActive(bool on) {
    if (!m_parts || on == highlightActive()) return;
    // The surface also switches its text input and cursor; without one the tool alone.
    if (m_surface && m_surface->editor() == m_parts.get())
        m_surface->setHighlightActive(on);
    else
        m_parts->highlight.setActive(on);
    if (on) m_parts->trigger.close();
    Q_EMIT toolChanged();
}

QString EditorController::highlightColor() const {
    return m_parts ? QString::fromStdString(m_parts->highlight.color()) : QStringLiteral("yellow");
}

void EditorController::setHighlightColor(const QString& color) {
    if (!m_parts || color.toStdString() == m_parts->highlight.color()) return;
    m_parts->highlight.setColor(color.toStdString());
    Q_EMIT toolChanged();
}

QVariantList EditorController::palette() {
    QVariantList out;
    for (const auto& e : HIGHLIGHT_PALETTE)
        out << QVariantMap{
            {QStringLiteral("name"), QString::fromUtf8(e.name.data(), qsizetype(e.name.size()))},
            {QStringLiteral("label"), QString::fromUtf8(e.label.data(), qsizetype(e.label.size()))},
            {QStringLiteral("swatch"),
             QString::fromUtf8(e.swatch.data(), qsizetype(e.swatch.size()))},
            {QStringLiteral("eraser"), e.isEraser}};
    return out;
}

// Labels are the type with its first letter raised, so "bold" gives "Bold". A mark without an
// entry in the hints gets an empty shortcut.
QVariantList EditorController::markCatalog() {
    // The hints menus show (the toolbar's tooltips differ only for strikethrough).
    static const QHash<QString, QString> hints{
        {QStringLiteral("bold"), QStringLiteral("⌘B")},
        {QStringLiteral("italic"), QStringLiteral("⌘I")},
        {QStringLiteral("underline"), QStringLiteral("⌘U")},
        {QStringLiteral("strikethrough"), QStringLiteral("⌘⇧S")},
        {QStringLiteral("code"), QStringLiteral("⌘E")}};
    QVariantList out;
    for (const auto& m : MARK_CATALOG) {
        const QString type = QString::fromUtf8(m.type.data(), qsizetype(m.type.size()));
        out << QVariantMap{{QStringLiteral("type"), type},
                           {QStringLiteral("label"), type.left(1).toUpper() + type.mid(1)},
                           {QStringLiteral("shortcut"), hints.value(type)}};
    }
    return out;
}

// Attributes are converted to Qt values so that a page can hand an entry straight back to
// chooseBlock or isCurrentBlock.
QVariantList EditorController::blockTypeCatalog() {
    QVariantList out;
    for (const auto& b : BLOCK_TYPE_CATALOG)
        out << QVariantMap{{QStringLiteral("type"), QString::fromStdString(b.type)},
                           {QStringLiteral("label"), QString::fromStdString(b.label)},
                           {QStringLiteral("attrs"), fromJson(json::Value(b.attrs))}};
    return out;
}

// Returns false without an editor, otherwise the editor's own result. The command is tagged
// "user".
bool EditorController::dispatch(const QString& type, const QVariantMap& params) {
    if (!m_parts) return false;
    return m_parts->editor.dispatch(Command{type.toStdString(), toJsonObject(params), "user"});
}

void EditorController::toggleMark(const QString& markType) {
    if (!m_parts) return;
    m_parts->state.toggleMark(markType.toStdString());
    // A collapsed caret only changes the stored marks, which no editor listener reports.
    Q_EMIT stateChanged();
}

bool EditorController::isMarkActive(const QString& markType) const {
    return m_parts && m_parts->state.isMarkActive(markType.toStdString());
}

bool EditorController::setBlockType(const QString& blockType, const QVariantMap& attrs) {
    return m_parts && m_parts->state.setBlockType(blockType.toStdString(), toJsonObject(attrs));
}

// Matches on the type plus the attributes asked for; further attributes of the block are ignored.
// An empty map therefore matches on type alone, and a requested attribute the block lacks is a
// mismatch.
bool EditorController::isCurrentBlock(const QString& blockType, const QVariantMap& attrs) const {
    if (!m_parts || m_parts->state.getBlockType().value_or("") != blockType.toStdString())
        return false;
    const json::Object own = m_parts->state.getBlockAttrs().value_or(json::Object{});
    for (const auto& [key, value] : toJsonObject(attrs)) {
        const json::Value* mine = own.find(key);
        if (!mine || !(*mine == value)) return false;
    }
    return true;
}

// Choosing the current type again turns the block back into a paragraph. In a level 2 heading,
// asking for level 2 gives a paragraph, while asking for level 3 fails the attribute match and
// changes the level.
bool EditorController::chooseBlock(const QString& blockType, const QVariantMap& attrs) {
    if (blockType != QLatin1String("paragraph") && isCurrentBlock(blockType, attrs))
        return setBlockType(QStringLiteral("paragraph"));
    return setBlockType(blockType, attrs);
}

// Same toggle for callouts. The comparison uses the normalized variant, so a callout that stores
// none can still match the variant shown for it.
bool EditorController::chooseCallout(const QString& variant) {
    if (calloutVariant() == variant) return setBlockType(QStringLiteral("paragraph"));
    return setBlockType(QStringLiteral("callout"), {{QStringLiteral("variant"), variant}});
}

bool EditorController::undo() {
    return m_parts && m_parts->editor.undo();
}

bool EditorController::redo() {
    return m_parts && m_parts->editor.redo();
}

// With the tool off and text selected, the selection is marked or erased once and the tool stays
// off. In the other cases, including a selection while the tool is on, the tool itself is
// switched.
void EditorController::toggleHighlight() {
    if (!m_parts) return;
    const Selection& s = m_parts->editor.selection();
    if (!highlightActive() && !s.isCollapsed) {
        const DocumentRange range{s.anchor, s.head};
        if (m_parts->highlight.color() == "eraser")
            m_parts->highlight.eraseHighlight(range);
        else
            m_parts->highlight.addHighlight(range);
        return;
    }
    setHighlightActive(!highlightActive());
}

void EditorController::chooseMarkerColor(const QString& color) {
    if (!m_parts) return;
    // Set before addHighlight, which is passed only the range and no color.
    setHighlightColor(color);
    const Selection& s = m_parts->editor.selection();
    if (s.isCollapsed) {
        setHighlightActive(true);
        return;
    }
    const DocumentRange range{s.anchor, s.head};
    if (color == QLatin1String("eraser"))
        m_parts->highlight.eraseHighlight(range);
    else
        m_parts->highlight.addHighlight(range);
    // The color was spent on the selection, so the tool does not stay armed; with just a caret it
    // is switched on instead.
    setHighlightActive(false);
}

// ---- note-link completion -------------------------------------------------------------------

void EditorController::answerNoteSearch(int requestId, const QVariantList& results) {
    // An id that was already answered or dropped by detach is ignored.
    auto it = m_searches.find(requestId);
    if (it == m_searches.end()) return;
    // Taken out of the map before it is called, so it runs at most once, and a new search started
    // from inside the answer can change m_searches without harm.
    NoteLinkTrigger::Answer answer = std::move(it->second);
    m_searches.erase(it);
    std::vector<NoteSearchResult> list;
    for (const QVariant& item : results) {
        const QVariantMap m = item.toMap();
        const QString id = m.value(QStringLiteral("id")).toString();
        const QString title = m.value(QStringLiteral("title")).toString();
        if (id.trimmed().isEmpty()) continue;  // an entry without an id cannot become a link
        list.push_back({id.toStdString(), title.toStdU16String()});
    }
    answer(std::move(list));
}

// Copies the trigger's state into the list model, with -1 as the selected row while the completion
// is closed.
void EditorController::syncLink() {
    if (!m_parts) return;
    const auto& s = m_parts->trigger.state();
    m_results.setResults(s.results, s.open ? static_cast<int>(s.selectedIndex) : -1);
    Q_EMIT linkChanged();
}

bool EditorController::linkMenuOpen() const {
    return m_parts && m_parts->trigger.menuActive();
}

int EditorController::linkSelectedIndex() const {
    return m_parts ? static_cast<int>(m_parts->trigger.state().selectedIndex) : 0;
}

QString EditorController::linkQuery() const {
    return m_parts ? qs(m_parts->trigger.state().query) : QString();
}

// Without a known position this is the origin, so read it together with linkMenuOpen.
QPointF EditorController::linkMenuPosition() const {
    if (!m_parts || !m_parts->trigger.state().position) return {};
    const ViewportPoint p = *m_parts->trigger.state().position;
    return {p.x, p.y};
}

void EditorController::linkMove(int step) {
    if (m_parts) m_parts->trigger.moveSelection(step);
}

// The trigger is moved by a step, not set to a row: with row 1 selected, index 4 moves it by 3. It
// then confirms its selected result, using the current selection and a callback that dispatches
// the command.
void EditorController::linkChoose(int index) {
    if (!m_parts || !m_parts->trigger.menuActive()) return;
    const auto count = static_cast<int>(m_parts->trigger.state().results.size());
    if (index < 0 || index >= count) return;
    m_parts->trigger.moveSelection(index -
                                   static_cast<int>(m_parts->trigger.state().selectedIndex));
    m_parts->trigger.confirm(m_parts->editor.selection(),
                             [this](const Command& c) { return m_parts->editor.dispatch(c); });
}

void EditorController::linkClose() {
    if (m_parts) m_parts->trigger.close();
}

bool EditorController::linkTextToNote(const QVariantMap& params) {
    return dispatch(QStringLiteral("linkTextToNote"), params);
}

// Blank ids are dropped, and the id is sent out trimmed.
void EditorController::navigate(const QString& noteId) {
    const QString id = noteId.trimmed();
    if (!id.isEmpty()) Q_EMIT noteNavigateRequested(id);
}

// ---- hover card -----------------------------------------------------------------------------

Scheduler& EditorController::scheduler() {
    // Requires an editor; callers check m_parts first.
    return m_parts->editor.scheduler();
}

// A handle of 0 means no timer is pending. The handles belong to the scheduler of the current
// m_parts, so this must run before m_parts is replaced.
void EditorController::cancelPreviewTimers() {
    if (!m_parts) return;
    if (m_showTimer) scheduler().cancel(m_showTimer);
    if (m_dismissTimer) scheduler().cancel(m_dismissTimer);
    m_showTimer = m_dismissTimer = 0;
}

// Emits only if something really changed, so repeated calls with the same values cause no updates
// on the page.
void EditorController::setPreview(bool visible, const QString& id, const QString& title,
                                  const QString& text, const QRectF& anchor) {
    const Preview next{visible, id, title, text, anchor};
    if (next.visible == m_preview.visible && next.id == m_preview.id &&
        next.title == m_preview.title && next.text == m_preview.text &&
        next.anchor == m_preview.anchor)
        return;
    m_preview = next;
    Q_EMIT previewChanged();
}

void EditorController::onHoverChanged() {
    if (!m_surface || !m_parts) return;
    const QString id = m_surface->hoveredNoteId();
    // Either a rectangle or an id counts as being over a link. A card already showing stays up
    // during the wait and is replaced when the new timer fires.
    if (!m_surface->hoveredNoteRect().isNull() || !id.isEmpty()) {
        // Entered a link: a new wait replaces any pending one.
        cancelPreviewTimers();
        const QString title = m_surface->hoveredNoteTitle();
        const QRectF anchor = m_surface->hoveredNoteRect();
        // Captured by value, because the surface's hover values may have moved on by the time the
        // task runs.
        m_showTimer = scheduler().schedule(kPreviewShowMs, [this, id, title, anchor] {
            m_showTimer = 0;
            showPreview(id, title, anchor);
        });
        return;
    }
    // Left every link (the card itself reports its own hover).
    if (m_showTimer) scheduler().cancel(m_showTimer);
    m_showTimer = 0;
    ++m_previewRequest;
    // A dismissal already pending keeps its first deadline instead of being pushed back.
    if (!m_preview.visible || m_cardHovered || m_dismissTimer) return;
    // The delay lets the pointer cross from the link to the card; previewCardHovered cancels this
    // timer on arrival.
    m_dismissTimer = scheduler().schedule(kPreviewDismissMs, [this] {
        m_dismissTimer = 0;
        if (!m_cardHovered) dismissPreview();
    });
}

// Shows a card with the title alone at once, then asks for the text, which answerNotePreview fills
// in under the same request number.
void EditorController::showPreview(const QString& rawId, const QString& rawTitle,
                                   const QRectF& anchor) {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) return;
    const QString title =
        rawTitle.trimmed().isEmpty() ? QStringLiteral("Untitled note") : rawTitle.trimmed();
    const int request = ++m_previewRequest;
    // Has to come before the request signal: an answer given during the emit would be refused
    // while the card is not visible.
    setPreview(true, id, title, {}, anchor);
    if (m_notePreviewEnabled) Q_EMIT notePreviewRequested(request, id);
}

void EditorController::answerNotePreview(int requestId, const QVariant& preview) {
    // An answer for a card that has moved on (another link, dismissed) is dropped.
    if (requestId != m_previewRequest || !m_preview.visible) return;
    const QVariantMap m = preview.toMap();
    // An answer that is empty or not a map leaves the card with its title only.
    if (m.isEmpty()) return;
    const QString id = m.value(QStringLiteral("id")).toString().trimmed();
    const QString title = m.value(QStringLiteral("title")).toString().trimmed();
    const QString text = m.value(QStringLiteral("preview")).toString();
    // A blank id or title keeps what the card already shows, while blank text is stored as empty.
    // The anchor stays, so the card does not move.
    setPreview(true, id.isEmpty() ? m_preview.id : id, title.isEmpty() ? m_preview.title : title,
               text.trimmed().isEmpty() ? QString() : text, m_preview.anchor);
}

void EditorController::previewCardHovered(bool inside) {
    m_cardHovered = inside;
    // Both entering and leaving end the pending dismissal: entering keeps the card, leaving hides
    // it right here.
    if (m_parts && m_dismissTimer) scheduler().cancel(m_dismissTimer);
    m_dismissTimer = 0;
    if (inside || !m_preview.visible) return;
    // Leaving the card hides it at once; a wait for another link the pointer went to stays.
    ++m_previewRequest;
    setPreview(false, {}, {}, {}, {});
}

// Unlike leaving the card, this also cancels a wait for another link. Raising the request number
// outdates answers still on their way.
void EditorController::dismissPreview() {
    cancelPreviewTimers();
    ++m_previewRequest;
    m_cardHovered = false;
    setPreview(false, {}, {}, {}, {});
}

// ---- export ---------------------------------------------------------------------------------

QString EditorController::exportText(const QString& format) const {
    if (!m_parts) return {};
    const Document& doc = m_parts->editor.doc();
    // Null if there is no plugin or it has a different class. The plugin's output is preferred; if
    // it gives none, the built-in writer for the format is used. An unknown format yields an empty
    // string.
    const auto* plugin = dynamic_cast<const ExportPlugin*>(m_parts->editor.getPlugin("export"));
    if (format == QLatin1String("markdown")) {
        if (plugin)
            if (auto text = plugin->exportAs("markdown")) return qs(*text);
        return qs(toMarkdown(doc));
    }
    if (format == QLatin1String("json")) {
        if (plugin)
            if (auto text = plugin->exportAs("json")) return qs(*text);
        return QString::fromStdString(serializeDocument(doc));
    }
    return {};
}

// Each run of characters other than ASCII letters, digits, "_" and "-" becomes one "-", then
// dashes at the ends go. "My note: v2!" turns into "My-note-v2-" and then "My-note-v2". An id with
// nothing usable, such as "!!!", ends up empty and gives "note".
QString EditorController::exportBaseName(const QString& documentId) {
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_-]+"));
    static const QRegularExpression edges(QStringLiteral("^-+|-+$"));
    QString name = documentId.trimmed();
    name.replace(other, QStringLiteral("-"));
    name.remove(edges);
    return name.isEmpty() ? QStringLiteral("note") : name;
}

QString EditorController::exportFileName(const QString& format) const {
    const QString base = exportBaseName(QString::fromStdString(document().id));
    return base +
           (format == QLatin1String("markdown") ? QStringLiteral(".md") : QStringLiteral(".json"));
}

// Returns an empty string on success and a message otherwise. The format is checked first because
// exportText gives empty text for an unknown one, which would be saved as an empty file.
QString EditorController::saveExport(const QString& format, const QUrl& file) const {
    if (format != QLatin1String("markdown") && format != QLatin1String("json"))
        return QStringLiteral("Unknown export format");
    if (!file.isLocalFile()) return QStringLiteral("Not a local file: ") + file.toString();
    // Written aside and moved into place, so a failure never leaves half a file.
    QSaveFile out(file.toLocalFile());
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    // The result needs no check here: QSaveFile remembers a failed write, and commit then fails.
    out.write(exportText(format).toUtf8());
    if (!out.commit()) return out.errorString();
    return {};
}

}  // namespace kiv
