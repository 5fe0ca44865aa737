/*
 * Connects two settings to the services: the flag switches and the editor width. The flags model
 * holds no values of its own; it reads them from the flags controller on demand and re-announces
 * them when the controller reports a change. The width object does keep a live value, which
 * follows the session store except while a drag or a save is under way. A resize runs through
 * change() any number of times and then commit(), which starts a save that outlives the call.
 */
#include "views/services/interface_settings.h"

#include "service/settings/feature_flags.h"

#include <cmath>

namespace kiv::views {

// ---------------------------------------------------------------------------------------------
// InterfaceFlagsModel

InterfaceFlagsModel::InterfaceFlagsModel(QObject* parent) : QAbstractListModel(parent) {}

void InterfaceFlagsModel::setServices(AppServices* services) {
    if (services == m_services) return;
    // The old link goes first, or the previous services' flags would keep triggering updates here.
    disconnect(m_link);
    m_services = services;
    if (m_services)
        m_link =
            connect(m_services->flags(), &service::FlagsController::valuesChanged, this, [this] {
                // Only the checked state is announced, since names, labels and descriptions come
                // from the catalogue. An empty catalogue has no first or last index to report.
                if (rowCount() > 0)
                    Q_EMIT dataChanged(index(0), index(rowCount() - 1), {CheckedRole});
            });
    Q_EMIT servicesChanged();
    if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {CheckedRole});
}

int InterfaceFlagsModel::rowCount(const QModelIndex& parent) const {
    // Rows come from the catalogue, not from the services, so changing the services never needs a
    // model reset.
    return parent.isValid() ? 0 : static_cast<int>(service::flagCatalog().size());
}

QHash<int, QByteArray> InterfaceFlagsModel::roleNames() const {
    return {{NameRole, "name"},
            {LabelRole, "label"},
            {DescriptionRole, "description"},
            {CheckedRole, "value"}};
}

QVariant InterfaceFlagsModel::data(const QModelIndex& index, int role) const {
    // Rejects stale or foreign indexes before the row is used to subscript the catalogue.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const service::FlagInfo& flag = service::flagCatalog()[static_cast<std::size_t>(index.row())];
    switch (role) {
        case NameRole:
            return QString::fromUtf8(flag.name);
        case LabelRole:
            return QString::fromUtf8(flag.label);
        case DescriptionRole:
            return QString::fromUtf8(flag.description);
        case CheckedRole:
            // Without services the expression is plain false, so a switch shows as off.
            return m_services && m_services->flags()->flags().value(QString::fromUtf8(flag.name));
        default:
            return {};
    }
}

void InterfaceFlagsModel::toggle(int row) {
    // The new value is computed from the current one, so a second toggle during a save could start
    // from a value about to change.
    if (!m_services || row < 0 || row >= rowCount() || m_services->flags()->saving()) return;
    const QString name =
        QString::fromUtf8(service::flagCatalog()[static_cast<std::size_t>(row)].name);
    m_services->flags()->setFlag(name, !m_services->flags()->flags().value(name));
}

// ---------------------------------------------------------------------------------------------
// EditorWidthPreference

EditorWidthPreference::EditorWidthPreference(QObject* parent) : QObject(parent) {}

// Tells a save still waiting for its reply that this object is gone; see save().
EditorWidthPreference::~EditorWidthPreference() {
    *m_alive = false;
}

void EditorWidthPreference::setServices(AppServices* services) {
    if (services == m_services) return;
    disconnect(m_link);
    m_services = services;
    if (m_services)
        m_link = connect(&m_services->store(), &service::AuthSessionStore::changed, this,
                         &EditorWidthPreference::follow);
    Q_EMIT servicesChanged();
    // Shows the new user's width at once instead of waiting for the store's next change.
    follow();
}

std::optional<double> EditorWidthPreference::storedWidth() const {
    if (!m_services) return std::nullopt;
    const auto& user = m_services->store().session().user;
    if (!user) return std::nullopt;
    // Each toObject() turns a missing or mistyped level into an empty object, so the chain ends in
    // an undefined value instead of failing. A width stored as the string "720" is not a number
    // and counts as none.
    const QJsonValue px = user->value(QStringLiteral("settings"))
                              .toObject()
                              .value(QStringLiteral("editor"))
                              .toObject()
                              .value(QStringLiteral("widthPx"));
    if (!px.isDouble() || !std::isfinite(px.toDouble()) || px.toDouble() <= 0) return std::nullopt;
    return px.toDouble();
}

void EditorWidthPreference::setLive(qreal px) {
    if (px == m_live) return;
    m_live = px;
    Q_EMIT contentWidthPxChanged();
}

void EditorWidthPreference::follow() {
    // While the user drags or a width is being stored, the shown width is theirs.
    if (m_dragging || m_pending > 0) return;
    setLive(storedWidth().value_or(0));
}

void EditorWidthPreference::change(int px) {
    if (px <= 0) return;
    // Stays set until commit(), so store changes arriving between two drag steps cannot pull the
    // width away.
    m_dragging = true;
    setLive(px);
}

void EditorWidthPreference::commit(int px) {
    // Cleared before the checks, so a drag also ends when there is nothing to save.
    m_dragging = false;
    if (px <= 0 || !m_services) return;
    setLive(px);
    save(this, px);
}

QCoro::Task<> EditorWidthPreference::save(EditorWidthPreference* self, int px) {
    // A copy of the shared flag, which stays readable after the object is destroyed.
    const std::shared_ptr<bool> alive = self->m_alive;
    AppServices& services = *self->m_services;
    // Raised before the first suspension, so follow() already holds still when the store changes
    // during the save. It is a counter because commits can overlap: only 0 to 1 and 1 to 0 change
    // `saving`.
    if (self->m_pending++ == 0) Q_EMIT self->savingChanged();
    const QJsonObject patch{
        {QStringLiteral("editor"), QJsonObject{{QStringLiteral("widthPx"), px}}}};
    bool failed = false;
    try {
        co_await service::saveSettings(services.store(), services.cache(), services.auth(), patch);
    } catch (...) {
        failed = true;
    }
    // Must come before any use of self after the wait.
    if (!*alive) co_return;
    if (--self->m_pending == 0) Q_EMIT self->savingChanged();
    if (failed != self->m_failed) {
        self->m_failed = failed;
        Q_EMIT self->failedChanged();
    }
    // A refused width goes back to the stored one, unless the user has chosen another since.
    if (failed && self->m_live == px && !self->m_dragging && self->m_pending == 0)
        self->setLive(self->storedWidth().value_or(0));
    else if (!failed)
        self->follow();
}

}  // namespace kiv::views
