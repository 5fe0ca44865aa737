#pragma once

// A document as the host hands it to QML and to the page's controllers: an immutable value
// (copying is a pointer copy), with its JSON text on demand.

#include "model/document/document.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <memory>

namespace kiv {

class EditorDocument {
    Q_GADGET
    QML_VALUE_TYPE(editorDocument)

    /// The document id ("" for an empty value).
    Q_PROPERTY(QString id READ id CONSTANT)
    /// The document's version (raised by every change).
    Q_PROPERTY(double version READ version CONSTANT)
    Q_PROPERTY(bool valid READ valid CONSTANT)

public:
    EditorDocument() = default;
    explicit EditorDocument(Document doc)
        : m_doc(std::make_shared<const Document>(std::move(doc))) {}

    /// The document (an empty one for an empty value).
    [[nodiscard]] const Document& document() const;
    [[nodiscard]] QString id() const {
        return m_doc ? QString::fromStdString(m_doc->id) : QString();
    }
    [[nodiscard]] double version() const { return m_doc ? m_doc->version : 0; }
    [[nodiscard]] bool valid() const { return m_doc != nullptr; }
    /// The stored JSON form of the document. O(n).
    Q_INVOKABLE QString toJson() const;

    bool operator==(const EditorDocument& o) const { return m_doc == o.m_doc; }

private:
    // Shared: QML copies the value at every hand-over, once per key.
    std::shared_ptr<const Document> m_doc;
};

}  // namespace kiv
