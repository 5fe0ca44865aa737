/*
 * Builds the drawer's entity rows and keeps them in step with the workspace. `entitiesPanelRows`
 * is a free function that works from its arguments alone: it narrows the known entities by the
 * search once, then appends the book, open-note and catalogue sections to a single list. The
 * controller owns the search text and the row model. Changes of controller, workspace, entities,
 * filter or search all end in `recompute`, which rebuilds the whole list instead of patching it.
 * Edits go the other way: the controller passes them to the workspace and waits for its signals to
 * refresh the rows.
 */
#include "views/services/entities_panel.h"

#include "service/clients/records.h"
#include "service/core/russian_text.h"

#include <algorithm>

namespace kiv::views {

namespace {

// A missing key, or a value that is not a string, reads as an empty string, so callers need no
// check of their own.
QString field(const QJsonObject& o, const char* name) {
    return o.value(QLatin1String(name)).toString();
}

// An entity without an entry in `ids` has no notes and counts as 0.
int noteCountOf(const std::map<QString, QStringList>& ids, const QJsonObject& entity) {
    const auto it = ids.find(service::entityKey(entity));
    return it == ids.end() ? 0 : static_cast<int>(it->second.size());
}

// `needle` must already be trimmed and lower-cased, because only the haystack is folded here. The
// search also looks at the type's labels and the category id, so an entity can match without its
// name holding the text.
bool matches(const QJsonObject& entity, const QString& needle) {
    if (needle.isEmpty()) return true;
    const EntityTypeLook look = entityTypeLook(field(entity, "type"));
    const QString haystack =
        QStringList{field(entity, "name"), look.label, look.groupLabel, field(entity, "categoryId")}
            .join(QLatin1Char(' '));
    return service::lowerRu(haystack).contains(needle);
}

// `count` is -1 for a catalogue with nothing known, which keeps that case apart from a real count
// of 0.
EntityRow heading(EntityRow::Kind kind, const QString& title, int count,
                  const QString& subtitle = {}) {
    EntityRow row;
    row.kind = kind;
    row.label = title;
    row.count = count;
    row.subtitle = subtitle;
    return row;
}

EntityRow emptyLine(const QString& text) {
    EntityRow row;
    row.kind = EntityRow::Kind::Empty;
    row.label = text;
    return row;
}

}  // namespace

QList<EntityRow> entitiesPanelRows(const QJsonArray& known, const QJsonArray& active,
                                   const QJsonArray& categories,
                                   const std::map<QString, QStringList>& entityNoteIds,
                                   const QString& search,
                                   const std::function<bool(const QJsonObject&)>& isFilter) {
    const QString needle = service::lowerRu(search.trimmed());
    // Keys of the open note's entities, gathered first so that each card can tell by a set lookup
    // whether it is linked.
    QSet<QString> linkedKeys;
    for (const QJsonValue e : active) linkedKeys.insert(service::entityKey(e.toObject()));
    const auto card = [&](const QJsonObject& entity, const QString& label) {
        EntityRow row;
        row.entity = entity;
        row.label = label;
        row.noteCount = noteCountOf(entityNoteIds, entity);
        row.book = field(entity, "type") == QLatin1String("book");
        row.linked = linkedKeys.contains(service::entityKey(entity));
        // `isFilter` is optional, and calling an empty `std::function` throws, so it is tested
        // first.
        row.filterActive = isFilter && isFilter(entity);
        return row;
    };
    const auto byName = [](const QJsonObject& a, const QJsonObject& b) {
        return service::compareRu(field(a, "name"), field(b, "name")) < 0;
    };

    QList<QJsonObject> matching;
    for (const QJsonValue e : known)
        if (matches(e.toObject(), needle)) matching.push_back(e.toObject());

    QList<EntityRow> rows;

    // Books: the five most written about.
    QList<QJsonObject> books;
    for (const QJsonObject& e : matching)
        if (field(e, "type") == QLatin1String("book")) books.push_back(e);
    if (!books.isEmpty()) {
        // The most notes come first and equal counts go by name; the stable sort leaves books
        // equal in both in their `known` order.
        std::stable_sort(books.begin(), books.end(),
                         [&](const QJsonObject& a, const QJsonObject& b) {
                             const int ca = noteCountOf(entityNoteIds, a);
                             const int cb = noteCountOf(entityNoteIds, b);
                             return ca != cb ? ca > cb : byName(a, b);
                         });
        // The heading's total covers all matching books, not just the five shown. With counts 4,
        // 3, 2, 1, 1, 1 it says 12 while the cards add up to 11. A note linked to two books counts
        // twice.
        int total = 0;
        for (const QJsonObject& b : books) total += noteCountOf(entityNoteIds, b);
        rows.push_back(heading(EntityRow::Kind::Section, QStringLiteral("Книги"), total,
                               QStringLiteral("мысли по чтению в одном месте")));
        // These books also stay in `matching`, so they appear again in the catalogue below.
        for (qsizetype i = 0; i < std::min<qsizetype>(books.size(), 5); ++i)
            rows.push_back(card(books[i], QStringLiteral("Книга")));
    }

    // This note.
    rows.push_back(
        heading(EntityRow::Kind::Section, QStringLiteral("Эта заметка"), int(active.size())));
    // Counts the rows that pass the search, while the heading above gives the number of linked
    // entities regardless of it: three linked and one matching show 3 over a single row.
    int shown = 0;
    for (const QJsonValue e : active) {
        if (!matches(e.toObject(), needle)) continue;
        EntityRow row = card(e.toObject(), entityTypeLook(field(e.toObject(), "type")).label);
        row.canRemove = true;
        rows.push_back(std::move(row));
        ++shown;
    }
    // An empty section has two causes, a note with no entities or a search that hid them, and each
    // gets its own text.
    if (shown == 0)
        rows.push_back(emptyLine(active.isEmpty() ? QStringLiteral("Пока ни к чему не привязана.")
                                                  : QStringLiteral("Ничего не найдено.")));

    // The catalogue: by category, then what is left by type.
    rows.push_back(heading(EntityRow::Kind::Section, QStringLiteral("Каталог"),
                           known.isEmpty() ? -1 : int(known.size())));
    // Without a match there is nothing to group, so the list ends with one line of explanation.
    if (matching.isEmpty()) {
        rows.push_back(emptyLine(known.isEmpty()
                                     ? QStringLiteral("Сущности появятся здесь после добавления.")
                                     : QStringLiteral("Ничего не найдено.")));
        return rows;
    }
    std::map<QString, QList<QJsonObject>> inCategory;
    QList<QJsonObject> left;
    // An entity's home is its own category when that is listed, else the first category of its
    // type. With categories c1 and c2 both of type "person", a person with category c2 goes to c2,
    // and one whose category is no longer listed goes to c1. An entity that finds neither is kept
    // in `left`.
    for (const QJsonObject& e : matching) {
        QString home;
        const QString own = field(e, "categoryId").trimmed();
        for (const QJsonValue c : categories)
            if (!own.isEmpty() && field(c.toObject(), "id") == own) home = own;
        if (home.isEmpty()) {
            for (const QJsonValue c : categories) {
                if (field(c.toObject(), "type") == field(e, "type")) {
                    home = field(c.toObject(), "id");
                    break;
                }
            }
        }
        if (home.isEmpty())
            left.push_back(e);
        else
            inCategory[home].push_back(e);
    }
    // `members` is taken by value, so sorting it does not disturb the caller's list. The cards
    // carry the group's label, and only entities not yet in the note can be added.
    const auto group = [&](const QString& label, QList<QJsonObject> members) {
        std::stable_sort(members.begin(), members.end(), byName);
        rows.push_back(heading(EntityRow::Kind::Group, label, int(members.size())));
        for (const QJsonObject& e : members) {
            EntityRow row = card(e, label);
            row.canAdd = !row.linked;
            rows.push_back(std::move(row));
        }
    };
    // Walks `categories` instead of the map to keep the given order, as the map is sorted by id.
    // Categories without a matching entity get no heading.
    for (const QJsonValue c : categories) {
        const auto it = inCategory.find(field(c.toObject(), "id"));
        if (it != inCategory.end()) group(field(c.toObject(), "name"), it->second);
    }
    // Types that `isEntityType` rejects are gathered under "other". Only types in
    // `entityGroupOrder` get a group, so a new type needs a place there to be shown.
    for (const QString& type : entityGroupOrder()) {
        QList<QJsonObject> members;
        for (const QJsonObject& e : left) {
            const QString t = service::isEntityType(field(e, "type")) ? field(e, "type")
                                                                      : QStringLiteral("other");
            if (t == type) members.push_back(e);
        }
        if (!members.isEmpty()) group(entityTypeLook(type).groupLabel, members);
    }
    return rows;
}

EntitiesPanelController::EntitiesPanelController(QObject* parent) : QObject(parent) {}

void EntitiesPanelController::setController(NotesWorkspaceController* controller) {
    if (controller == m_controller) return;
    m_controller = controller;
    follow();
    Q_EMIT controllerChanged();
}

// Drops the old connections before making new ones. It runs again each time the services change,
// and without this every pass would add another set of handlers.
void EntitiesPanelController::follow() {
    for (const auto& c : m_connections) QObject::disconnect(c);
    m_connections.clear();
    if (m_controller) {
        // The rows carry the filter mark too, so they are rebuilt before `filterName` is
        // announced.
        m_connections << connect(m_controller, &NotesWorkspaceController::entityFilterChanged, this,
                                 [this] {
                                     recompute();
                                     Q_EMIT filterChanged();
                                 });
        // A new workspace (the services were set again) is followed in its turn.
        m_connections << connect(m_controller, &NotesWorkspaceController::servicesChanged, this,
                                 &EntitiesPanelController::follow);
        // The controller may have no workspace yet; the panel then stays empty until
        // `servicesChanged` brings this method back.
        if (NotesWorkspace* ws = m_controller->workspace())
            m_connections << connect(ws, &NotesWorkspace::entitiesChanged, this,
                                     &EntitiesPanelController::recompute);
    }
    recompute();
    Q_EMIT filterChanged();
}

// The text is kept as typed, spaces included; trimming and case folding happen only when the rows
// are built.
void EntitiesPanelController::setSearch(const QString& search) {
    if (search == m_search) return;
    m_search = search;
    recompute();
    Q_EMIT searchChanged();
}

QString EntitiesPanelController::filterName() const {
    if (!m_controller || !m_controller->entityFilter()) return {};
    return field(*m_controller->entityFilter(), "name");
}

// Passes on only these four keys and leaves an absent one out, so the workspace gets no empty
// values in its place.
void EntitiesPanelController::add(const QVariantMap& entity) {
    if (!m_controller || !m_controller->workspace()) return;
    QVariantMap input;
    for (const char* name : {"id", "name", "type", "categoryId"})
        if (entity.contains(QLatin1String(name)))
            input.insert(QLatin1String(name), entity.value(QLatin1String(name)));
    m_controller->workspace()->linkEntity(input);
}

void EntitiesPanelController::remove(const QString& id) {
    if (m_controller && m_controller->workspace()) m_controller->workspace()->removeEntityLink(id);
}

void EntitiesPanelController::filterBy(const QVariantMap& entity) {
    if (m_controller) m_controller->handleFilterByEntity(entity);
}

void EntitiesPanelController::clearFilter() {
    if (m_controller) m_controller->clearEntityFilter();
}

// Without a workspace the rows are cleared, so nothing from the previous one stays on screen.
void EntitiesPanelController::recompute() {
    NotesWorkspace* ws = m_controller ? m_controller->workspace() : nullptr;
    if (!ws) {
        m_rows->setRows({});
        return;
    }
    QPointer<NotesWorkspaceController> controller = m_controller;
    m_rows->setRows(entitiesPanelRows(
        ws->allKnownEntities(), ws->activeEntities(), ws->entityCategories(), ws->entityNoteIds(),
        m_search, [controller](const QJsonObject& e) {
            return controller && controller->isEntityFilterActive(e.toVariantMap());
        }));
}

}  // namespace kiv::views
