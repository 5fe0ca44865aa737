/*
 * Refreshes the stored counts at initialization and after each applied transaction. An installed
 * source takes precedence, and the document is then not counted here.
 */
#include "editor/core/plugins/word_count_plugin.h"

namespace kiv {

void WordCountPlugin::initialize(const PluginContext& context) {
    Plugin::initialize(context);
    m_stats = m_source ? m_source() : computeDocumentStats(context.getDoc());
}

void WordCountPlugin::onAfterApply(const Transaction&, const Document&, const Document& newDoc) {
    m_stats = m_source ? m_source() : computeDocumentStats(newDoc);
    // Iterates over a copy, so a listener may add another through onChange without invalidating
    // the loop.
    const auto listeners = m_listeners;
    for (const auto& l : listeners) l(m_stats);
}

}  // namespace kiv
