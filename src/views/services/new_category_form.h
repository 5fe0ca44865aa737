#pragma once

// The new-category dialog's form: the name, the creation under way, and the error that keeps the
// dialog open when the service refused the category.

#include "views/services/notes_workspace.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

namespace kiv::views {

class NewCategoryForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::views::NotesWorkspace* workspace READ workspace WRITE setWorkspace NOTIFY
                   changed REQUIRED)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool creating READ creating NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QString submitText READ submitText NOTIFY changed)
    /// Why the last creation failed; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    explicit NewCategoryForm(QObject* parent = nullptr);
    ~NewCategoryForm() override;

    [[nodiscard]] NotesWorkspace* workspace() const { return m_workspace; }
    void setWorkspace(NotesWorkspace* workspace);
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] bool creating() const { return m_creating; }
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] QString submitText() const;
    [[nodiscard]] QString error() const { return m_error; }

    /// Creates the category (or finds one of the same name); `created` tells the dialog to close.
    /// A refusal keeps the name and sets `error`.
    Q_INVOKABLE void submit();

    static constexpr const char* kRefusedText = "Не удалось создать категорию. Попробуйте ещё раз.";

Q_SIGNALS:
    void changed();
    void created(const QVariantMap& category);

private:
    static QCoro::Task<> run(NewCategoryForm* self, QString name);

    QPointer<NotesWorkspace> m_workspace;
    QString m_name;
    bool m_creating = false;
    QString m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
