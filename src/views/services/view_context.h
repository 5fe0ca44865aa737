#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

namespace kiv::views {

/// The window's address (path, query, fragment) with a history of its own, and the view it
/// selects: "/statistics" is "stats", every other path "editor". The notes keep the open note in
/// the query parameter "noteId". Back and forward move through the entries; entries carry no state.
class ViewContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application's services")
    Q_PROPERTY(QString view READ view NOTIFY viewChanged)
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
    Q_PROPERTY(QString noteId READ noteId NOTIFY addressChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY addressChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY addressChanged)
public:
    /// `startAddress`: path with optional query and fragment ("/" when empty).
    explicit ViewContext(const QString& startAddress = QStringLiteral("/"),
                         QObject* parent = nullptr);

    [[nodiscard]] QString view() const { return m_view; }
    [[nodiscard]] QString address() const { return m_entries[m_index]; }
    /// The trimmed "noteId" query parameter; empty when absent or blank.
    [[nodiscard]] QString noteId() const;
    [[nodiscard]] bool canGoBack() const { return m_index > 0; }
    [[nodiscard]] bool canGoForward() const { return m_index + 1 < m_entries.size(); }
    [[nodiscard]] int historyLength() const { return static_cast<int>(m_entries.size()); }

    /// "stats" or "editor": sets the view and pushes the address with only the path replaced,
    /// unless it is already that address.
    Q_INVOKABLE void setView(const QString& view);
    /// Writes the "noteId" parameter (empty removes it), keeping the rest; pushes a new entry or
    /// replaces the current one. Nothing happens when the address stays the same.
    Q_INVOKABLE void setNoteId(const QString& noteId, bool push);
    /// The address the window opened on: replaces the first entry while there is no other,
    /// unless that entry is on the same path and `startAddress` says no more (then the entry's
    /// query, such as the note it names, is kept).
    Q_INVOKABLE void begin(const QString& startAddress);
    Q_INVOKABLE void back();
    Q_INVOKABLE void forward();

    /// The view an address path selects.
    static QString viewOfPath(const QString& path);

Q_SIGNALS:
    void viewChanged();
    void addressChanged();
    /// A back or forward move happened (after the address changed).
    void historyNavigated();

private:
    void write(const QString& address, bool push);
    void readView();

    std::vector<QString> m_entries;
    std::size_t m_index = 0;
    QString m_view;
};

}  // namespace kiv::views
