#include "editor/surface/editor_document.h"

#include "model/format/document_json.h"

namespace kiv {

QString EditorDocument::toJson() const {
    return m_valid ? QString::fromStdString(serializeDocument(m_doc)) : QString();
}

}  // namespace kiv
