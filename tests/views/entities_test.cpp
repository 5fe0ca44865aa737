// Entities of the open note: the picker's ranking and what it submits, the panel's rows, the
// workspace's link operations and the new-category form, over the in-memory notes service.

#include "harness.h"
#include "service/cache/query_keys.h"
#include "views/services/entities_panel.h"
#include "views/services/entity_picker.h"
#include "views/services/new_category_form.h"
#include "views/services/notes_workspace_controller.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSignalSpy>

namespace kiv::views {
namespace {

using testing::Harness;
using testing::settle;

// Tests the entities of a note from the inside out: first the ranking and the panel's rows as
// plain functions of JSON arrays, then the picker, the panel and the category form over a
// signed-in workspace. The controllers change links through the shared NotesWorkspace, and the
// Harness's in-memory server shows which requests and contents reached the service. Links show in
// the workspace at once, whereas catalogue and category writes need settle() and saving the draft
// needs the clock advanced. The helper here builds the records used throughout and leaves
// categoryId out when none is given.
QJsonObject entity(const char* id, const char* name, const char* type,
                   const char* categoryId = nullptr) {
    QJsonObject e{{"id", id}, {"name", QString::fromUtf8(name)}, {"type", type}};
    if (categoryId) e.insert("categoryId", categoryId);
    return e;
}

// --- ranking ----------------------------------------------------------------------------------

struct RankCase {
    // Shown only in the failure message. The suite has no name generator, so the tests themselves
    // are numbered.
    const char* name;
    const char* query;
    QStringList expected;
};

class PickerRanking : public ::testing::TestWithParam<RankCase> {};

// Each rule only breaks ties left by the one before it. For "анна" the exact name leads without
// any notes, then come the names beginning with it, Аннабель (3 notes) before Анна Каренина (1).
// Марианна only contains the query and comes last despite its 2 notes.
TEST_P(PickerRanking, ExactThenPrefixThenNotesThenName) {
    const RankCase& c = GetParam();
    const QJsonArray known{
        entity("e1", "Анна", "person"),     entity("e2", "Аннабель", "project"),
        entity("e3", "Марианна", "person"), entity("e4", "Анна Каренина", "book"),
        entity("e5", "Ёжик", "other"),      entity("e6", "ежевика", "other"),
        entity("e7", "Связано", "project")};
    // The id and the letter case differ from e7 on purpose: an entity counts as linked when its
    // type and lower-cased name match, not its id. The note lists below use the same form of key.
    const QJsonArray inNote{entity("x", "связано", "project")};
    // Note counts: Аннабель 3, Марианна 2, Анна Каренина 1.
    const std::map<QString, QStringList> ids{{"project:аннабель", {"n1", "n2", "n3"}},
                                             {"person:марианна", {"n1", "n4"}},
                                             {"book:анна каренина", {"n9"}}};
    QStringList names;
    for (const EntitySuggestion& s :
         rankEntitySuggestions(known, inNote, ids, QString::fromUtf8(c.query)))
        names << s.entity.value("name").toString();
    EXPECT_EQ(names, c.expected) << c.name;
}

// The empty query returns six of the seven entities, as Связано is linked. The three with notes
// come first by count, 3, 2 and 1, and the rest follow by name. Case and repeated blanks in a
// query make no difference, but ё and е are different letters, so "ёж" does not find ежевика.
INSTANTIATE_TEST_SUITE_P(
    Picker, PickerRanking,
    ::testing::Values(RankCase{"Russian lower case finds the capitalised exact name first",
                               "анна",
                               {"Анна", "Аннабель", "Анна Каренина", "Марианна"}},
                      RankCase{"upper case and extra blanks are the same query",
                               "  АННА   каренина ",
                               {"Анна Каренина"}},
                      RankCase{
                          "empty query keeps all but the linked, by notes then name",
                          "",
                          {"Аннабель", "Марианна", "Анна Каренина", "Анна", "ежевика", "Ёжик"}},
                      RankCase{"ё is not е for matching", "ёж", {"Ёжик"}},
                      RankCase{"an entity already in the note is never suggested", "связ", {}},
                      RankCase{"no match", "борис", {}}));

TEST(PickerRankingLimit, AtMostEight) {
    QJsonArray known;
    for (int i = 0; i < 12; ++i)
        known.append(QJsonObject{{"id", QString::number(i)},
                                 {"name", QStringLiteral("Тема %1").arg(i, 2, 10, QChar('0'))},
                                 {"type", "other"}});
    const auto ranked = rankEntitySuggestions(known, {}, {}, "тема");
    ASSERT_EQ(ranked.size(), 8u);
    EXPECT_EQ(ranked.front().entity.value("name"), "Тема 00");
}

// --- the panel's rows ---------------------------------------------------------------------------

QString describe(const QList<EntityRow>& rows) {
    // Turns the rows into text that a test can compare in one go: "#" is a section, "##" a group,
    // "~" a hint for an empty list. Other rows read name[details], followed by "+" if the entity
    // can be added and "-" if it can be removed.
    QStringList out;
    for (const EntityRow& r : rows) {
        switch (r.kind) {
            case EntityRow::Kind::Section:
            case EntityRow::Kind::Group:
                // A negative count means that the heading has no number, so it is left out. Zero
                // is a real count and is printed as "(0)".
                out << QStringLiteral("%1%2%3").arg(
                    r.kind == EntityRow::Kind::Section ? "#" : "##", r.label,
                    r.count >= 0 ? QStringLiteral("(%1)").arg(r.count) : QString());
                break;
            case EntityRow::Kind::Empty:
                out << "~" + r.label;
                break;
            default:
                out << QStringLiteral("%1[%2]%3%4")
                           .arg(r.entity.value("name").toString(), EntityRowsModel::metaLine(r),
                                r.canAdd ? "+" : "", r.canRemove ? "-" : "");
        }
    }
    return out.join('\n');
}

struct PanelCase {
    const char* name;
    const char* search;
    const char* expected;
};

class PanelRows : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelRows, SectionsGroupsAndCounts) {
    const PanelCase& c = GetParam();
    // Two entities point to a category "gone" that is not in the list. Сад is a project and moves
    // to the default project category, while Идиот is a book, for which no category exists, and so
    // lands in the group of its type.
    const QJsonArray known{entity("b1", "Война и мир", "book"),
                           entity("b2", "Идиот", "book", "gone"),
                           entity("p1", "Kiv", "project", "projects"),
                           entity("p2", "Сад", "project", "gone"), entity("h1", "Анна", "person")};
    const QJsonArray active{entity("p1", "Kiv", "project", "projects")};
    const QJsonArray categories{QJsonObject{
        {"id", "projects"}, {"name", "Проекты"}, {"type", "project"}, {"isDefault", true}}};
    // The key begins with the category id where the entity has one and with the type otherwise,
    // hence "projects:kiv" beside "book:война и мир". A wrong first part would silently give a
    // count of zero.
    const std::map<QString, QStringList> ids{{"book:война и мир", {"n1", "n2", "n3", "n4"}},
                                             {"projects:kiv", {"n1"}}};
    EXPECT_EQ(
        describe(entitiesPanelRows(known, active, categories, ids, QString::fromUtf8(c.search))),
        QString::fromUtf8(c.expected))
        << c.name;
}

// A search narrows the rows but not the numbers of the sections: Каталог stays at 5 and Эта
// заметка at 1 even when nothing matches, while the groups inside the catalogue follow the search.
// The books heading shows 4 with two books below it, so it does not count books, and the section
// disappears when no book matches. Kiv is already linked, so it can be removed in the note's
// section but not added from the catalogue.
INSTANTIATE_TEST_SUITE_P(
    Panel, PanelRows,
    ::testing::Values(
        PanelCase{"everything; an entity of a deleted category finds its type's category or group",
                  "",
                  "#Книги(4)\n"
                  "Война и мир[Книга · 4 мысл.]\n"
                  "Идиот[Книга]\n"
                  "#Эта заметка(1)\n"
                  "Kiv[Проект · 1 замет. · В заметке]-\n"
                  "#Каталог(5)\n"
                  "##Проекты(2)\n"
                  "Сад[Проекты]+\n"
                  "Kiv[Проекты · 1 замет. · В заметке]\n"
                  "##Книги(2)\n"
                  "Война и мир[Книги · 4 мысл.]+\n"
                  "Идиот[Книги]+\n"
                  "##Люди(1)\n"
                  "Анна[Люди]+"},
        PanelCase{"the singular label of books finds every book", " КНИГА ",
                  "#Книги(4)\n"
                  "Война и мир[Книга · 4 мысл.]\n"
                  "Идиот[Книга]\n"
                  "#Эта заметка(1)\n"
                  "~Ничего не найдено.\n"
                  "#Каталог(5)\n"
                  "##Книги(2)\n"
                  "Война и мир[Книги · 4 мысл.]+\n"
                  "Идиот[Книги]+"},
        PanelCase{"nothing matches", "zzz",
                  "#Эта заметка(1)\n~Ничего не найдено.\n#Каталог(5)\n~Ничего не найдено."}));

// The two empty sections differ: the note's heading shows a zero, while the catalogue's has no
// number at all. The books section is left out.
TEST(PanelRowsEmpty, NoEntitiesAtAll) {
    EXPECT_EQ(describe(entitiesPanelRows({}, {}, {}, {}, "")),
              "#Эта заметка(0)\n~Пока ни к чему не привязана.\n#Каталог\n"
              "~Сущности появятся здесь после добавления.");
}

// --- over the workspace -------------------------------------------------------------------------

class EntitiesTest : public ::testing::Test {
protected:
    // The server's lists are filled before signing in, so that the first load already finds them.
    // The final settle() lets that load finish, since the tests read categories and suggestions at
    // once.
    void SetUp() override {
        h.server.categories = QJsonArray{
            QJsonObject{
                {"id", "people"}, {"name", "Люди"}, {"type", "person"}, {"isDefault", true}},
            QJsonObject{
                {"id", "projects"}, {"name", "Проекты"}, {"type", "project"}, {"isDefault", true}}};
        h.server.entities = QJsonArray{entity("entity-1-aaaaa", "Анна", "person", "people"),
                                       entity("entity-2-bbbbb", "Аннабель", "project", "projects")};
        h.signIn();
        controller = std::make_unique<NotesWorkspaceController>();
        controller->setServices(h.services.get());
        settle();
    }
    // The workspace belongs to the controller, so the reference is valid only after SetUp and
    // while the controller lives.
    NotesWorkspace& ws() { return *controller->workspace(); }
    /// The entities stored with note `id` on the service.
    QJsonArray storedEntities(const QString& id) {
        // at() throws for an unknown id, so check that the note was saved before calling this. The
        // content is a JSON text inside the note and is parsed here.
        const QJsonObject content =
            QJsonDocument::fromJson(h.server.notes.at(id).content.toUtf8()).object();
        return content.value("entities").toArray();
    }

    // Declared before the controller, which uses its services and therefore has to be destroyed
    // first.
    Harness h;
    std::unique_ptr<NotesWorkspaceController> controller;
};

TEST_F(EntitiesTest, PickerExactMatchInOtherCaseIsAddedNotCreated) {
    EntityPickerController picker;
    // Watches the model during the whole test and warns when its signals and row counts contradict
    // each other, as a view would otherwise find out by showing wrong rows.
    QAbstractItemModelTester tester(picker.suggestions(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    picker.setWorkspace(&ws());
    // Matches Анна exactly and Аннабель as a prefix, hence two rows. The exact match also rules
    // out creating a second Анна in capitals.
    picker.setQuery(QStringLiteral("АННА"));
    ASSERT_EQ(picker.suggestions()->rowCount(), 2);
    EXPECT_EQ(picker.suggestions()->index(0).data(EntityRowsModel::NameRole), "Анна");
    EXPECT_FALSE(picker.showCreate());
    EXPECT_TRUE(picker.canSubmit());
    EXPECT_EQ(picker.submitText(), "Добавить в заметку");
    const QVariant linked = picker.submit();
    ASSERT_TRUE(linked.isValid());
    // The id is the catalogue's own, which shows that the existing entity was linked and not a
    // copy.
    EXPECT_EQ(linked.toMap().value("id"), "entity-1-aaaaa");
    EXPECT_EQ(h.server.count("PUT", "/entities"), 0);  // nothing new for the catalogue
    // Linked now: no longer suggested, listed among the note's own.
    EXPECT_EQ(picker.noteEntities()->rowCount(), 1);
    EXPECT_EQ(picker.suggestions()->rowCount(), 1);
    // The link is in the workspace at once, but the draft is saved only after a delay, so the
    // clock has to move before the server can hold the note.
    h.advance(600);
    const QString id = ws().activeNoteId();
    ASSERT_EQ(h.server.notes.count(id), 1u);  // a draft carrying an entity is content
    EXPECT_EQ(storedEntities(id).at(0).toObject().value("name"), "Анна");
}

TEST_F(EntitiesTest, PickerCreatesANewEntityInTheChosenCategory) {
    EntityPickerController picker;
    QAbstractItemModelTester tester(picker.categories(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    picker.setWorkspace(&ws());
    // Outer blanks are cut and inner runs become one blank, so both the offered title and the
    // stored name read "Новый сад".
    picker.setQuery(QStringLiteral("  Новый   сад "));
    EXPECT_TRUE(picker.showCreate());
    EXPECT_EQ(picker.createTitle(), "Создать «Новый сад»");
    EXPECT_EQ(picker.submitText(), "Создать и добавить");
    EXPECT_EQ(picker.chosenCategoryId(), "projects");  // not the first, which is "people"
    picker.chooseCategory("people");
    // The type is not asked for separately. It follows from the chosen category, so "people" makes
    // the new entity a person.
    const QVariantMap linked = picker.submit().toMap();
    EXPECT_EQ(linked.value("name"), "Новый сад");
    EXPECT_EQ(linked.value("type"), "person");
    EXPECT_EQ(linked.value("categoryId"), "people");
    EXPECT_TRUE(linked.value("id").toString().startsWith("entity-1700000000000-"));
    // submit() returns the linked entity right away, but the catalogue receives it asynchronously.
    settle();
    QStringList names;
    for (const QJsonValue& e : h.server.entities) names << e.toObject().value("name").toString();
    EXPECT_EQ(names, (QStringList{"Анна", "Аннабель", "Новый сад"}));

    // The chosen category is chosen again when it goes away.
    picker.chooseCategory("people");
    // Replaces the cached list as a reload would. The chosen "people" no longer exists, so the
    // picker has to move to a category that does, here the only one left.
    h.services->cache().setQueryData(
        service::queryKeys::backendEntityCategories(),
        QJsonArray{QJsonObject{{"id", "c9"}, {"name", "Места"}, {"type", "other"}}});
    EXPECT_EQ(picker.chosenCategoryId(), "c9");
}

TEST_F(EntitiesTest, PickerWithoutCategoriesCreatesAnOtherEntity) {
    h.services->cache().setQueryData(service::queryKeys::backendEntityCategories(), QJsonArray{});
    EntityPickerController picker;
    picker.setWorkspace(&ws());
    picker.setQuery("Что-то");
    // submission() shows what would be submitted without linking anything.
    const QVariantMap input = picker.submission().toMap();
    EXPECT_EQ(input.value("type"), "other");
    // The key has to be absent, not empty, so that no entity refers to a category that does not
    // exist.
    EXPECT_FALSE(input.contains("categoryId"));
}

TEST_F(EntitiesTest, SelectingPutsTheNameInAndTypingClearsIt) {
    EntityPickerController picker;
    picker.setWorkspace(&ws());
    picker.setQuery("ан");
    // For "ан" both names match by prefix and have no notes, so they stand in order of name and
    // row 1 is Аннабель.
    picker.select(1);
    EXPECT_EQ(picker.query(), "Аннабель");
    // Selecting has rewritten the query, so Аннабель is now the first row and has to carry the
    // selection there.
    EXPECT_TRUE(picker.suggestions()->index(0).data(EntityRowsModel::SelectedRole).toBool());
    // One letter less already ends the selection. Otherwise submitting would link an entity that
    // the text no longer names.
    picker.setQuery("Аннабел");
    EXPECT_TRUE(picker.selectedKey().isEmpty());
}

TEST_F(EntitiesTest, RemovingUnlinksEveryEntityOfTheSameKey) {
    ws().addEntityLink(entity("x1", "Kiv", "project"));
    // Blanks and case are ignored in the key and the id plays no part, so this is the Kiv from the
    // line above. Two entities remain after three calls.
    ws().addEntityLink(entity("", " kiv ", "project"));  // the same key: not linked twice
    ws().addEntityLink(entity("", "Анна", "person", "people"));
    ASSERT_EQ(ws().activeEntities().size(), 2);
    const QString kivId = ws().activeEntities().at(0).toObject().value("id").toString();
    // Removal is asked for by id, but it is the key behind that id which decides what goes. Анна
    // has another key and stays.
    ws().removeEntityLink(kivId);
    ASSERT_EQ(ws().activeEntities().size(), 1);
    EXPECT_EQ(ws().activeEntities().at(0).toObject().value("name"), "Анна");
}

TEST_F(EntitiesTest, NoteWithABlankTitleIsLinkedUnderBezNazvaniya) {
    // A note may well have no title, so it is linked under a substitute name and keeps its id. For
    // other types a blank name is refused, as the book below shows.
    const auto linked =
        ws().addEntityLink(QJsonObject{{"id", "note-1234abcd"}, {"name", "  "}, {"type", "note"}});
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->value("id"), "note-1234abcd");
    EXPECT_EQ(linked->value("name"), "Без названия");
    EXPECT_FALSE(ws().addEntityLink(QJsonObject{{"name", " "}, {"type", "book"}}));
    settle();
    EXPECT_EQ(h.server.count("PUT", "/entities"), 0);  // notes stay out of the catalogue
}

TEST_F(EntitiesTest, PanelFiltersAndLinksFromTheCatalogue) {
    EntitiesPanelController panel;
    QAbstractItemModelTester tester(panel.rows(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    panel.setController(controller.get());
    QSignalSpy notesTab(controller.get(), &NotesWorkspaceController::notesTabRequested);
    // Filtering does more than set the name: it also opens the drawer and asks once for the notes
    // tab, so that the filtered notes come into view.
    panel.filterBy(entity("entity-1-aaaaa", "Анна", "person", "people").toVariantMap());
    EXPECT_EQ(panel.filterName(), "Анна");
    EXPECT_TRUE(controller->drawerOpen());
    EXPECT_EQ(notesTab.size(), 1);
    panel.add(entity("entity-2-bbbbb", "Аннабель", "project", "projects").toVariantMap());
    EXPECT_EQ(ws().activeEntities().size(), 1);
    bool filterCardActive = false;
    // The same entity can stand in several sections, so all rows are searched and one marked card
    // is enough.
    for (const EntityRow& row : panel.rows()->rows())
        filterCardActive |= row.filterActive && row.entity.value("name") == "Анна";
    EXPECT_TRUE(filterCardActive);
    panel.clearFilter();
    EXPECT_TRUE(panel.filterName().isEmpty());
}

TEST_F(EntitiesTest, NewCategoryIsCreatedAndClosesTheDialog) {
    NewCategoryForm form;
    form.setWorkspace(&ws());
    QSignalSpy created(&form, &NewCategoryForm::created);
    EXPECT_FALSE(form.canSubmit());
    // The blanks are cut before sending, so the category is created as "Места".
    form.setName("  Места ");
    form.submit();
    settle();
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.at(0).at(0).toMap().value("name"), "Места");
    // Two categories come from SetUp, and the third shows that the service took the new one and
    // not just the form.
    EXPECT_EQ(h.server.categories.size(), 3);
    EXPECT_TRUE(form.error().isEmpty());
}

TEST_F(EntitiesTest, RefusedCategoryKeepsTheDialogOpenWithTheError) {
    NewCategoryForm form;
    form.setWorkspace(&ws());
    QSignalSpy created(&form, &NewCategoryForm::created);
    // Queues a single refusal. The first submit uses it up, so the second one further down
    // succeeds without any change here.
    h.server.failures["PUT /entity-categories"] = {500};
    form.setName("Места");
    form.submit();
    settle();
    EXPECT_EQ(created.size(), 0);
    EXPECT_EQ(form.error(), QString::fromUtf8(NewCategoryForm::kRefusedText));
    // The name stays in the form and creating is false again, so the user can retry without typing
    // it anew.
    EXPECT_EQ(form.name(), "Места");
    EXPECT_FALSE(form.creating());
    // The workspace must not keep a category that the service refused, or entities could be filed
    // under an id that exists only here.
    for (const QJsonValue& c : ws().entityCategories())
        EXPECT_NE(c.toObject().value("name"), "Места");  // no category the service lacks
    // A second try that the service takes closes it.
    form.submit();
    settle();
    EXPECT_EQ(created.size(), 1);
    // Success also clears the old error, so the message does not outlast the problem.
    EXPECT_TRUE(form.error().isEmpty());
}

}  // namespace
}  // namespace kiv::views
