/*
 * Both read an immutable shared document that may be absent; the reference handed out then points
 * to a static empty one.
 */
#include "editor/surface/editor_document.h"

#include "model/format/document_json.h"

namespace kiv {

const Document& EditorDocument::document() const {
    static const Document empty;
    return m_doc ? *m_doc : empty;
}

QString EditorDocument::toJson() const {
    return m_doc ? QString::fromStdString(serializeDocument(*m_doc)) : QString();
}

}  // namespace kiv
