#pragma once

// The interface settings as the drawer and the settings menu show them: one row per interface
// flag, and the editor width the user last chose by dragging the work area's edges.

#include "views/services/app_services.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>

#include <optional>

namespace kiv::views {

/// The interface flags in the order the switches show them, with their labels, descriptions and
/// effective values (from the flags controller of the services).
class InterfaceFlagsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::views::AppServices* services READ services WRITE setServices NOTIFY
                   servicesChanged REQUIRED)
public:
    enum Role { NameRole = Qt::UserRole + 1, LabelRole, DescriptionRole, CheckedRole };
    Q_ENUM(Role)
    explicit InterfaceFlagsModel(QObject* parent = nullptr);

    [[nodiscard]] AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    /// Sets the flag of `row` to the opposite of its current value; nothing while a save runs.
    Q_INVOKABLE void toggle(int row);

Q_SIGNALS:
    void servicesChanged();

private:
    QPointer<AppServices> m_services;
    QMetaObject::Connection m_link;
};

/// The editor's width preference: the live width the editor shows while the user drags (or the
/// stored `editor.widthPx` otherwise), and one settings update per finished resize. A refused
/// update takes the width back only while the editor still shows the width that was sent; a
/// width chosen meanwhile stays.
class EditorWidthPreference : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::views::AppServices* services READ services WRITE setServices NOTIFY
                   servicesChanged REQUIRED)
    /// The width in px to show, 0 when none is stored.
    Q_PROPERTY(qreal contentWidthPx READ contentWidthPx NOTIFY contentWidthPxChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    /// Whether the last width update failed.
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
public:
    explicit EditorWidthPreference(QObject* parent = nullptr);
    ~EditorWidthPreference() override;

    [[nodiscard]] AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    [[nodiscard]] qreal contentWidthPx() const { return m_live; }
    [[nodiscard]] bool saving() const { return m_pending > 0; }
    [[nodiscard]] bool failed() const { return m_failed; }
    /// `editor.widthPx` of the signed-in user's settings when it is a positive finite number.
    [[nodiscard]] std::optional<double> storedWidth() const;

    /// A live change (drag, arrow key): the shown width only.
    Q_INVOKABLE void change(int px);
    /// A finished resize: the shown width, and one update of `{"editor":{"widthPx":px}}`.
    Q_INVOKABLE void commit(int px);

Q_SIGNALS:
    void servicesChanged();
    void contentWidthPxChanged();
    void savingChanged();
    void failedChanged();

private:
    static QCoro::Task<> save(EditorWidthPreference* self, int px);
    void follow();
    void setLive(qreal px);

    QPointer<AppServices> m_services;
    QMetaObject::Connection m_link;
    qreal m_live = 0;
    int m_pending = 0;
    bool m_failed = false;
    bool m_dragging = false;  // live changes not yet committed
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
