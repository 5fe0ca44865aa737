/*
 * Sends the typed name to the workspace as a new category and turns the outcome into form state:
 * submit() starts the coroutine only when canSubmit() allows it, and m_creating bars a second
 * start while one runs.
 */
#include "views/services/new_category_form.h"

namespace kiv::views {

NewCategoryForm::NewCategoryForm(QObject* parent) : QObject(parent) {}

NewCategoryForm::~NewCategoryForm() {
    *m_alive = false;
}

void NewCategoryForm::setWorkspace(NotesWorkspace* workspace) {
    if (workspace == m_workspace) return;
    m_workspace = workspace;
    Q_EMIT changed();
}

void NewCategoryForm::setName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    Q_EMIT changed();
}

bool NewCategoryForm::canSubmit() const {
    return m_workspace && !m_creating && !m_name.trimmed().isEmpty();
}

QString NewCategoryForm::submitText() const {
    return m_creating ? QStringLiteral("Создаю...") : QStringLiteral("Создать");
}

void NewCategoryForm::submit() {
    if (!canSubmit()) return;
    run(this, m_name);
}

QCoro::Task<> NewCategoryForm::run(NewCategoryForm* self, QString name) {
    // This copy keeps the flag itself alive after the form is gone, so it can still be read after
    // the wait.
    const std::shared_ptr<bool> alive = self->m_alive;
    self->m_creating = true;
    self->m_error.clear();
    Q_EMIT self->changed();
    std::optional<QJsonObject> category;
    bool refused = false;
    try {
        QPointer<NotesWorkspace> workspace = self->m_workspace;
        if (!workspace) co_return;
        category = co_await workspace->createEntityCategory(name);
    } catch (...) {
        refused = true;
    }
    // The form may be destroyed during co_await, so nothing of self may be touched before this
    // check.
    if (!*alive) co_return;
    self->m_creating = false;
    if (refused) self->m_error = QString::fromUtf8(kRefusedText);
    Q_EMIT self->changed();
    // An empty answer without an exception emits no signal here and sets no error.
    if (category) Q_EMIT self->created(category->toVariantMap());
}

}  // namespace kiv::views
