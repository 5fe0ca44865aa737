/*
 * Checks how a note write that the server refuses with 409 is resolved. Each case scripts the
 * server's replies, sends the same title and text through putNote, and expects either the stored
 * record as the answer or a conflict error that carries it. The request count shows whether the
 * client had to read the record separately.
 */
#include "fake_transport.h"
#include "run_sync.h"
#include "service/clients/backend_client.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

namespace kiv::service {
namespace {

using testing::FakeTransport;
using testing::ScriptedReply;

// Uses the id that the test writes to, so the record can pass for the stored form of that note.
QByteArray record(const char* title, const char* content, int version) {
    return QJsonDocument(QJsonObject{{"id", "note-1"},
                                     {"title", title},
                                     {"content", content},
                                     {"version", version},
                                     {"updatedAt", "2024-01-01T00:00:00Z"}})
        .toJson(QJsonDocument::Compact);
}

// Joins JSON as text, so current must already be serialized. An empty one leaves out the details
// member, as in an answer that does not carry the record.
QByteArray conflict(const QByteArray& current) {
    QByteArray body = R"({"error":"version_conflict","message":"Заметка изменена в другом месте")";
    if (!current.isEmpty()) body += R"(,"details":)" + current;
    return body + "}";
}

struct ConflictCase {
    const char* name;
    // Empty for a first save, which has no earlier version to name.
    std::optional<double> version;  // sent with the write
    std::vector<ScriptedReply> replies;
    bool conflicts;  // else the stored record is the answer
    // The version of the record in the answer or in the error; empty when no record could be had.
    std::optional<double> currentVersion;
    // 1 when the refusal brought the record along, 2 when the client had to ask for it.
    int requests;
};

class NoteConflicts : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(NoteConflicts, RefusedWriteCarriesTheCurrentRecordUnlessItIsThisWrite) {
    const ConflictCase& c = GetParam();
    FakeTransport transport;
    for (const ScriptedReply& reply : c.replies) transport.push(reply);
    BackendClient backend(transport, Environment{});
    try {
        const QJsonObject answer =
            testing::runSync(backend.putNote("note-1", "Мой", "мой текст", c.version));
        // Getting here means that nothing was thrown, so a case that expects a conflict fails on
        // this line.
        EXPECT_FALSE(c.conflicts) << c.name;
        EXPECT_EQ(answer.value("version").toDouble(), c.currentVersion) << c.name;
    } catch (const NoteConflictError& e) {
        EXPECT_TRUE(c.conflicts) << c.name;
        EXPECT_EQ(e.name(), "NoteConflictError");
        EXPECT_EQ(e.statusCode(), 409);
        EXPECT_EQ(e.code(), "version_conflict");
        EXPECT_EQ(e.currentVersion(), c.currentVersion) << c.name;
        // The record and its version come together or are both missing.
        EXPECT_EQ(e.currentRecord().has_value(), c.currentVersion.has_value()) << c.name;
    }
    EXPECT_EQ(static_cast<int>(transport.requests.size()), c.requests) << c.name;
}

// The first save that was lost gets back its own title and text at version 1, so it counts as
// done. The same refusal with another note's text at version 4 is a conflict. When the refusal has
// no details, a second request fetches the record (version 5); if that fails too, the conflict is
// still reported, with neither version nor record.
INSTANTIATE_TEST_SUITE_P(
    Backend, NoteConflicts,
    ::testing::Values(
        ConflictCase{"changed elsewhere",
                     2,
                     {ScriptedReply::json(409, conflict(record("Чужой", "их текст", 3)))},
                     true,
                     3,
                     1},
        ConflictCase{"first save whose answer was lost",
                     std::nullopt,
                     {ScriptedReply::json(409, conflict(record("Мой", "мой текст", 1)))},
                     false,
                     1,
                     1},
        ConflictCase{"first save of an id taken by another note",
                     std::nullopt,
                     {ScriptedReply::json(409, conflict(record("Чужой", "их текст", 4)))},
                     true,
                     4,
                     1},
        ConflictCase{"answer without the record: read afresh",
                     2,
                     {ScriptedReply::json(409, conflict({})),
                      ScriptedReply::json(200, record("Чужой", "их", 5))},
                     true,
                     5,
                     2},
        ConflictCase{"record neither sent nor readable",
                     2,
                     {ScriptedReply::json(409, conflict({})), ScriptedReply::failure()},
                     true,
                     std::nullopt,
                     2}));

}  // namespace
}  // namespace kiv::service
