/*
 * Tests how notes are turned into titles, previews and stored content, and how stored records are
 * opened again. Small documents are built from lines of text, passed through the functions under
 * test and compared as strings or as serialized JSON. A manual clock is handed in wherever one is
 * needed, so results do not depend on the time of day.
 */
#include "service/clients/notes.h"
#include "model/document/queries.h"
#include "model/format/document_json.h"
#include "service/core/clock.h"
#include "tests/support/document_builders.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

namespace kiv::service {
namespace {

// Makes one block for each line, so an empty string gives an empty block and not a missing one.
kiv::Document docOf(std::initializer_list<const char16_t*> lines) {
    std::vector<kiv::test::B> blocks;
    for (const char16_t* line : lines) blocks.push_back({.text = kiv::toUtf8(line)});
    return kiv::test::makeDoc(blocks, 1, "note-00000001");
}

QStringList paragraphs(const kiv::Document& doc) {
    QStringList out;
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
        const std::u16string t = kiv::blockText(doc.blocks[i]);
        // QChar and char16_t are both 16-bit units, so the text can be read in place; QString then
        // takes its own copy before t goes away.
        out << QString(reinterpret_cast<const QChar*>(t.data()), static_cast<qsizetype>(t.size()));
    }
    return out;
}

TEST(Notes, TitleFromFirstNonEmptyBlockAndFallback) {
    // A title of blanks counts as none, so the first block with text supplies it, with its runs of
    // spaces reduced to one.
    EXPECT_EQ(displayTitle("   ", docOf({u"", u"  две   слова  "})), "две слова");
    EXPECT_EQ(shownTitle("", docOf({u"", u"  "})), "Без названия");
    EXPECT_EQ(displayTitle(" Своё ", docOf({u"x"})), "Своё");
    // A title taken from the text is cut to 120 characters.
    EXPECT_EQ(displayTitle("", docOf({std::u16string(200, u'a').c_str()})).size(), 120);
}

TEST(Notes, PreviewStopsAroundItsLimit) {
    const std::u16string hundred(100, u'b');
    // The parts joined by spaces come to 1 + 1 + 100 + 1 + 100 = 203 characters before the last
    // line, and the result is cut at 180.
    EXPECT_EQ(
        notePreview(docOf({u"  a  ", u"", hundred.c_str(), hundred.c_str(), u"never"})).size(),
        180);
    EXPECT_EQ(notePreview(docOf({u"a", u"  ", u"b  c"})), "a b c");
}

TEST(Notes, EnvelopeHoldsOnlyWhatTheNoteHas) {
    ManualScheduler clock;
    const QString bare = serializeNoteContent(docOf({u"x"}), {}, std::nullopt, clock);
    // QJsonObject gives its keys in sorted order, so this checks which members exist; the text
    // comparison below checks the order in which they are written.
    EXPECT_EQ(QJsonDocument::fromJson(bare.toUtf8()).object().keys(),
              (QStringList{"document", "format", "version"}));
    EXPECT_TRUE(bare.startsWith(
        "{\n  \"format\": \"kiv.document\",\n  \"version\": 1,\n  \"document\": {"));

    const QJsonArray entities{QJsonObject{{"id", "e1"}, {"name", " Книга "}, {"type", "book"}}};
    const QJsonObject mood{{"value", 70}, {"recordedAt", "2024-01-01T00:00:00.000Z"}};
    const kiv::Document doc = docOf({u"x", u"y"});
    const QString full = serializeNoteContent(doc, entities, mood, clock);
    // Writes and reads back: the name loses its outer spaces on the way, and the mood value 70
    // gains the label "good".
    const EditableNote back = noteFromRecord(QJsonObject{{"id", "note-00000001"},
                                                         {"title", "t"},
                                                         {"content", full},
                                                         {"version", 3},
                                                         {"updatedAt", "u"}},
                                             clock);
    EXPECT_EQ(kiv::serializeDocument(back.document), kiv::serializeDocument(doc));
    EXPECT_EQ(back.entities[0].toObject().value("name"), "Книга");
    EXPECT_EQ(back.mood->value("label"), "good");
    EXPECT_EQ(back.version, 3);
    EXPECT_FALSE(back.isNew);

    // The record's own mood wins, even when null.
    const EditableNote noMood = noteFromRecord(
        QJsonObject{{"id", "note-00000001"}, {"content", full}, {"mood", QJsonValue::Null}}, clock);
    EXPECT_FALSE(noMood.mood);
}

TEST(Notes, PlainTextOpensAsParagraphs) {
    ManualScheduler clock;
    const EditableNote note =
        noteFromRecord(QJsonObject{{"id", "note-1"}, {"content", "a\r\n\r\n\r\nb\nc\n"}}, clock);
    // Blank lines separate paragraphs, however many there are, and a single line break becomes a
    // space. That is why "b\nc\n" ends as "b c " with a trailing space. Empty content still opens
    // with one empty paragraph.
    EXPECT_EQ(paragraphs(note.document), (QStringList{"a", "b c "}));
    EXPECT_EQ(note.document.id, "note-1");
    EXPECT_EQ(paragraphs(noteFromRecord(QJsonObject{{"id", "n"}, {"content", ""}}, clock).document),
              QStringList{""});
}

TEST(Notes, InvalidStoredDocumentCannotBeOpened) {
    ManualScheduler clock;
    // The content names the document format but its blocks are a number. It must throw instead of
    // opening as plain text, which would show the user raw JSON.
    EXPECT_THROW(
        noteFromRecord(
            QJsonObject{{"id", "n"},
                        {"content", R"({"format":"kiv.document","document":{"blocks":3}})"}},
            clock),
        kiv::DocumentValidationError);
}

TEST(Notes, SnapshotChangesOnlyWithTheNote) {
    ManualScheduler clock;
    EditableNote a = newDraft(SystemRandom::instance());
    EXPECT_TRUE(a.id.startsWith("note-"));
    // Five characters of prefix and eight more.
    EXPECT_EQ(a.id.size(), 13);
    EditableNote b = a;
    b.title = "  ";
    // A title of blanks gives the same snapshot as the draft's own, so typing spaces does not
    // count as a change.
    EXPECT_EQ(changeSnapshot(a, clock), changeSnapshot(b, clock));
    b.title = "x";
    EXPECT_NE(changeSnapshot(a, clock), changeSnapshot(b, clock));
}

}  // namespace
}  // namespace kiv::service
