/*
 * Keeps one JSON file per user and note, holding the note's title, content and time of change.
 * Deferred writes and removals run on a one-thread queue in the order they were asked for. The
 * direct write, read and listing first wait for that queue, so they see its results, while queued
 * work uses store and load, which do not wait.
 */
#include "views/services/note_journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace kiv::views {
namespace {

// A directory needs the execute bit to be entered; the files do without it.
constexpr auto kOwnerOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Ids come from the service and the user; hashing keeps them from naming paths of their own.
QString safeName(const QString& text) {
    // Hex digits hold no separators, and the same id always gives the same 32-character name.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// mkpath also succeeds for an existing folder, so its permissions are set again on every store.
bool ensureOwnerOnlyDir(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    return QFile::setPermissions(path, kOwnerOnlyDir);
}

}  // namespace

QJsonObject JournalEntry::toJson() const {
    QJsonObject o{{"userId", userId},
                  {"noteId", noteId},
                  {"title", title},
                  {"content", content},
                  {"changedAtMs", double(changedAtMs)}};
    // Left out when unset, so fromJson gives it back as unset and not as 0.
    if (baseVersion) o.insert("baseVersion", *baseVersion);
    return o;
}

// Empty content is accepted, missing content is not. A missing time reads as 0, which sorts last
// in entries().
std::optional<JournalEntry> JournalEntry::fromJson(const QJsonObject& o) {
    JournalEntry e;
    e.userId = o.value("userId").toString();
    e.noteId = o.value("noteId").toString();
    if (e.userId.isEmpty() || e.noteId.isEmpty() || !o.value("content").isString())
        return std::nullopt;
    e.title = o.value("title").toString();
    e.content = o.value("content").toString();
    if (o.value("baseVersion").isDouble()) e.baseVersion = o.value("baseVersion").toDouble();
    e.changedAtMs = static_cast<qint64>(o.value("changedAtMs").toDouble());
    return e;
}

NoteJournal::NoteJournal(QString folder) : m_folder(std::move(folder)) {
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                   QStringLiteral("/journal");
    // A single thread keeps the order: a write followed by a remove leaves no file.
    m_queue.setMaxThreadCount(1);
    m_queue.setExpiryTimeout(-1);
}

// Queued tasks use this object's folder, so they must finish before it goes.
NoteJournal::~NoteJournal() {
    waitForQueued();
}

// Must not be called from a queued task, which would wait for itself.
void NoteJournal::waitForQueued() const {
    m_queue.waitForDone();
}

QString NoteJournal::userFolder(const QString& userId) const {
    return m_folder + '/' + safeName(userId);
}

QString NoteJournal::fileOf(const QString& userId, const QString& noteId) const {
    return userFolder(userId) + '/' + safeName(noteId) + QStringLiteral(".json");
}

// Waiting first keeps an older queued write from replacing this entry.
bool NoteJournal::write(const JournalEntry& entry) {
    waitForQueued();
    return store(entry);
}

// When given, content() runs on the queue's thread, sparing the caller that work, so what it reads
// must be usable from there. Without it, entry.content is stored as passed.
void NoteJournal::writeLater(JournalEntry entry, std::function<QString()> content) {
    m_queue.start([this, entry = std::move(entry), content = std::move(content)]() mutable {
        if (content) entry.content = content();
        store(entry);
    });
}

bool NoteJournal::store(const JournalEntry& entry) const {
    if (!ensureOwnerOnlyDir(m_folder) || !ensureOwnerOnlyDir(userFolder(entry.userId)))
        return false;
    QSaveFile file(fileOf(entry.userId, entry.noteId));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Owner-only before the first byte: the temporary file is what gets renamed into place.
    file.setPermissions(kOwnerOnlyFile);
    file.write(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact));
    // Replaces the old file only if everything was written; after a failed write it gives false
    // and the earlier entry stays.
    return file.commit();
}

void NoteJournal::remove(const QString& userId, const QString& noteId) {
    m_queue.start([file = fileOf(userId, noteId)] { QFile::remove(file); });
}

// The comparison runs after the writes queued before it: if "ab" was journaled since "a" was
// saved, removing "a" leaves the entry alone.
void NoteJournal::removeIfHolds(const QString& userId, const QString& noteId, const QString& title,
                                const QString& content) {
    m_queue.start([this, userId, noteId, title, content] {
        const auto entry = load(userId, noteId);
        if (entry && entry->title == title && entry->content == content)
            QFile::remove(fileOf(userId, noteId));
    });
}

std::optional<JournalEntry> NoteJournal::read(const QString& userId, const QString& noteId) const {
    waitForQueued();
    return load(userId, noteId);
}

std::optional<JournalEntry> NoteJournal::load(const QString& userId, const QString& noteId) const {
    QFile file(fileOf(userId, noteId));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) return std::nullopt;
    auto entry = JournalEntry::fromJson(doc.object());
    // The file name is only a shortened hash, so the ids stored inside decide whose entry it is.
    if (!entry || entry->userId != userId || entry->noteId != noteId) return std::nullopt;
    return entry;
}

// Files that cannot be read or parsed are skipped, so one bad file does not hide the others.
std::vector<JournalEntry> NoteJournal::entries(const QString& userId) const {
    waitForQueued();
    std::vector<JournalEntry> out;
    const QDir dir(userFolder(userId));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const auto doc = QJsonDocument::fromJson(file.readAll());
        if (!doc.isObject()) continue;
        auto entry = JournalEntry::fromJson(doc.object());
        if (entry && entry->userId == userId) out.push_back(std::move(*entry));
    }
    // Newest change first.
    std::sort(out.begin(), out.end(), [](const JournalEntry& a, const JournalEntry& b) {
        return a.changedAtMs > b.changedAtMs;
    });
    return out;
}

}  // namespace kiv::views
