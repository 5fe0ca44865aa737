#pragma once

// A document as the host hands it to QML and to the page's controllers: an immutable value
// (copying is cheap), with its JSON text on demand.

#include "model/document/document.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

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
    explicit EditorDocument(Document doc) : m_doc(std::move(doc)), m_valid(true) {}

    [[nodiscard]] const Document& document() const { return m_doc; }
    [[nodiscard]] QString id() const { return QString::fromStdString(m_doc.id); }
    [[nodiscard]] double version() const { return m_doc.version; }
    [[nodiscard]] bool valid() const { return m_valid; }
    /// The stored JSON form of the document. O(n).
    Q_INVOKABLE QString toJson() const;

    bool operator==(const EditorDocument& o) const {
        return m_valid == o.m_valid && m_doc.id == o.m_doc.id && m_doc.version == o.m_doc.version;
    }

private:
    Document m_doc;
    bool m_valid = false;
};

}  // namespace kiv
