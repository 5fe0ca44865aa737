/*
 * Turns the typed query into ranked suggestions and into the entity a submission would link.
 * Typing, selecting, choosing a category and changes in the workspace all lead to `recompute`,
 * which ranks again, settles the selection and the category, refills the three row models and
 * emits `changed`. The properties and `submission` read the ranking and category list stored by
 * that last pass. The selection is held as a key and not as a row number, so it survives a new
 * order of the suggestions.
 */
#include "views/services/entity_picker.h"

#include "service/clients/records.h"
#include "service/core/russian_text.h"

#include <algorithm>

namespace kiv::views {

namespace {

QString nameOf(const QJsonObject& entity) {
    return entity.value(QStringLiteral("name")).toString();
}

int noteCountOf(const std::map<QString, QStringList>& ids, const QJsonObject& entity) {
    const auto it = ids.find(service::entityKey(entity));
    return it == ids.end() ? 0 : static_cast<int>(it->second.size());
}

// Keeps only what a link needs. `categoryId` is left out when empty, whereas the other three keys
// are always present.
QJsonObject linkInput(const QJsonObject& entity) {
    QJsonObject input{{QStringLiteral("id"), entity.value(QStringLiteral("id"))},
                      {QStringLiteral("name"), entity.value(QStringLiteral("name"))},
                      {QStringLiteral("type"), entity.value(QStringLiteral("type"))}};
    const QString category = entity.value(QStringLiteral("categoryId")).toString();
    if (!category.isEmpty()) input.insert(QStringLiteral("categoryId"), category);
    return input;
}

}  // namespace

// Ranking and the exact-match test both fold the query here, so they agree on what was typed.
QString pickerMatchText(const QString& query) {
    return service::lowerRu(service::collapseSpaces(query));
}

std::vector<EntitySuggestion> rankEntitySuggestions(
    const QJsonArray& known, const QJsonArray& inNote,
    const std::map<QString, QStringList>& entityNoteIds, const QString& query, int limit) {
    const QString q = pickerMatchText(query);
    QSet<QString> linked;
    for (const QJsonValue e : inNote) linked.insert(service::entityKey(e.toObject()));
    std::vector<EntitySuggestion> out;
    for (const QJsonValue v : service::normalizeEntities(known)) {
        const QJsonObject entity = v.toObject();
        // What the note already holds is not offered again.
        if (linked.contains(service::entityKey(entity))) continue;
        const QString name = service::lowerRu(nameOf(entity));
        if (!q.isEmpty() && !name.contains(q)) continue;
        EntitySuggestion s;
        s.entity = entity;
        // An exact name also starts with the query, so scores are 3, 1 or 0. For "ив", "Ив" gets
        // 3, "Иван" 1 and "Архив" 0. With an empty query all get 0, and note count and name decide
        // the order.
        s.score =
            (!q.isEmpty() && name == q ? 2 : 0) + (!q.isEmpty() && name.startsWith(q) ? 1 : 0);
        s.noteCount = noteCountOf(entityNoteIds, entity);
        out.push_back(std::move(s));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const EntitySuggestion& a, const EntitySuggestion& b) {
                         if (a.score != b.score) return a.score > b.score;
                         if (a.noteCount != b.noteCount) return a.noteCount > b.noteCount;
                         return service::compareRu(nameOf(a.entity), nameOf(b.entity)) < 0;
                     });
    // Cut only after sorting, so the best ones stay. A negative limit counts as 0; cast directly
    // to `size_t` it would become a huge number and cut nothing.
    if (out.size() > std::size_t(std::max(limit, 0))) out.resize(std::size_t(std::max(limit, 0)));
    return out;
}

EntityPickerController::EntityPickerController(QObject* parent) : QObject(parent) {}

// The old workspace is disconnected first, or its changes would go on triggering `recompute` here.
void EntityPickerController::setWorkspace(NotesWorkspace* workspace) {
    if (workspace == m_workspace) return;
    QObject::disconnect(m_connection);
    m_workspace = workspace;
    if (m_workspace)
        m_connection = connect(m_workspace, &NotesWorkspace::entitiesChanged, this,
                               &EntityPickerController::recompute);
    recompute();
    Q_EMIT workspaceChanged();
}

void EntityPickerController::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    // A selection takes precedence over the typed text in `submission`, so it must go once the
    // text changes.
    m_selectedKey.clear();
    recompute();
}

QString EntityPickerController::typedName() const {
    return service::collapseSpaces(m_query);
}

// The result points into `m_ranked` and holds only until the next `recompute`. If several entities
// share the name, the first in rank order wins, which is the one with the most notes.
const EntitySuggestion* EntityPickerController::exactMatch() const {
    const QString q = pickerMatchText(m_query);
    if (q.isEmpty()) return nullptr;
    for (const EntitySuggestion& s : m_ranked)
        if (service::lowerRu(nameOf(s.entity)) == q) return &s;
    return nullptr;
}

// Null also when the key is set but its entity has left the ranking; `recompute` uses this to drop
// a stale key.
const EntitySuggestion* EntityPickerController::selected() const {
    if (m_selectedKey.isEmpty()) return nullptr;
    for (const EntitySuggestion& s : m_ranked)
        if (service::entityKey(s.entity) == m_selectedKey) return &s;
    return nullptr;
}

// A new entity is offered only for a name that is not blank and that no suggestion bears exactly.
bool EntityPickerController::showCreate() const {
    return !typedName().isEmpty() && !exactMatch();
}

QString EntityPickerController::createTitle() const {
    return QStringLiteral("Создать «%1»").arg(typedName());
}

bool EntityPickerController::canSubmit() const {
    return selected() || exactMatch() || showCreate();
}

// Tests in the same order as `submission`, so the button names what will happen.
QString EntityPickerController::submitText() const {
    return selected() || exactMatch() ? QStringLiteral("Добавить в заметку")
                                      : QStringLiteral("Создать и добавить");
}

void EntityPickerController::select(int row) {
    if (row < 0 || std::size_t(row) >= m_ranked.size()) return;
    // A copy, because `recompute` replaces `m_ranked`. The query is set directly, as `setQuery`
    // would clear the selection again. The key then tells apart entities of the same name.
    const QJsonObject entity = m_ranked[std::size_t(row)].entity;
    m_query = nameOf(entity);
    m_selectedKey = service::entityKey(entity);
    recompute();
}

// An id that is not in the list does not last: `recompute` replaces it with the default.
void EntityPickerController::chooseCategory(const QString& id) {
    m_categoryId = id;
    m_selectedKey.clear();
    recompute();
}

QVariant EntityPickerController::submission() const {
    // An existing entity comes before a new one, and an explicit selection before an exact name.
    if (const EntitySuggestion* s = selected() ? selected() : exactMatch())
        return linkInput(s->entity).toVariantMap();
    if (!showCreate()) return {};
    QJsonObject category;
    for (const QJsonValue c : m_categoryList)
        if (c.toObject().value(QStringLiteral("id")).toString() == m_categoryId)
            category = c.toObject();
    if (category.isEmpty() && !m_categoryList.isEmpty())
        category = m_categoryList.first().toObject();
    // A new entity has no id. Typing "Новый план" with no categories gives that name and type
    // "other"; with a category chosen, it takes the category's id and type.
    QVariantMap input{{QStringLiteral("name"), typedName()}};
    if (category.isEmpty()) {
        input.insert(QStringLiteral("type"), QStringLiteral("other"));
    } else {
        input.insert(QStringLiteral("categoryId"), category.value(QStringLiteral("id")).toString());
        input.insert(QStringLiteral("type"), category.value(QStringLiteral("type")).toString());
    }
    return input;
}

// An invalid value means that there was nothing to submit or no workspace to link in.
QVariant EntityPickerController::submit() {
    const QVariant input = submission();
    if (!input.isValid() || !m_workspace) return {};
    return m_workspace->linkEntity(input.toMap());
}

void EntityPickerController::removeEntity(const QString& id) {
    if (m_workspace) m_workspace->removeEntityLink(id);
}

// The order matters: `selected` searches the new ranking, and the category rows need the settled
// category. `changed` comes last, so its listeners see a consistent state.
void EntityPickerController::recompute() {
    const QJsonArray inNote = m_workspace ? m_workspace->activeEntities() : QJsonArray();
    m_categoryList = m_workspace ? m_workspace->entityCategories() : QJsonArray();
    const auto noteIds =
        m_workspace ? m_workspace->entityNoteIds() : std::map<QString, QStringList>();
    m_ranked = m_workspace ? rankEntitySuggestions(m_workspace->allKnownEntities(), inNote, noteIds,
                                                   m_query)
                           : std::vector<EntitySuggestion>();
    // Drops the key once its entity is no longer suggested, for instance after it was linked to
    // the note.
    if (!selected()) m_selectedKey.clear();

    // The chosen category: "projects" when present, else the first; again whenever it goes.
    const auto hasCategory = [this](const QString& id) {
        return std::any_of(m_categoryList.begin(), m_categoryList.end(), [&](const QJsonValue& c) {
            return c.toObject().value(QStringLiteral("id")).toString() == id;
        });
    };
    // With "people" and "projects" left, a vanished choice becomes "projects"; with "people"
    // alone, "people". An empty list leaves the id empty.
    if (m_categoryId.isEmpty() || !hasCategory(m_categoryId)) {
        m_categoryId =
            hasCategory(QStringLiteral("projects"))
                ? QStringLiteral("projects")
                : (m_categoryList.isEmpty()
                       ? QString()
                       : m_categoryList.first().toObject().value(QStringLiteral("id")).toString());
    }

    QList<EntityRow> suggestionRows;
    for (const EntitySuggestion& s : m_ranked) {
        EntityRow row;
        row.entity = s.entity;
        row.label = entityTypeLook(s.entity.value(QStringLiteral("type")).toString()).label;
        row.noteCount = s.noteCount;
        row.selected = service::entityKey(s.entity) == m_selectedKey;
        suggestionRows.push_back(std::move(row));
    }
    m_suggestions->setRows(std::move(suggestionRows));

    QList<EntityRow> chips;
    // The note's own entities are listed in full, whatever the query is.
    for (const QJsonValue e : inNote) {
        EntityRow row;
        row.entity = e.toObject();
        row.label = entityTypeLook(row.entity.value(QStringLiteral("type")).toString()).label;
        row.linked = true;
        row.canRemove = true;
        chips.push_back(std::move(row));
    }
    m_noteEntities->setRows(std::move(chips));

    QList<EntityRow> categoryRows;
    for (const QJsonValue c : m_categoryList) {
        EntityRow row;
        row.kind = EntityRow::Kind::Category;
        // A category row carries the category's object in the `entity` field; `kind` tells it from
        // a real entity.
        row.entity = c.toObject();
        row.selected = row.entity.value(QStringLiteral("id")).toString() == m_categoryId;
        categoryRows.push_back(std::move(row));
    }
    m_categories->setRows(std::move(categoryRows));
    Q_EMIT changed();
}

}  // namespace kiv::views
