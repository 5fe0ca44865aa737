#pragma once

#include "editor/core/plugin.h"
#include "model/document/counts.h"

#include <functional>
#include <vector>

namespace kiv {

/// Keeps the document's counts current after every applied transaction and tells its listeners.
class WordCountPlugin final : public Plugin {
public:
    WordCountPlugin() : Plugin("word-count", "0.1.0", 900) {}
    /// Before initialisation: 0 words, 0 characters, 0 blocks, 1 minute.
    [[nodiscard]] const DocumentStats& stats() const { return m_stats; }
    void onChange(std::function<void(const DocumentStats&)> listener) {
        m_listeners.push_back(std::move(listener));
    }
    /// Where the counts come from; by default computeDocumentStats of the whole document. The
    /// editor installs its per-block counts here.
    void setStatsSource(std::function<DocumentStats()> source) { m_source = std::move(source); }

    void initialize(const PluginContext& context) override;
    void onAfterApply(const Transaction& transaction, const Document& oldDoc,
                      const Document& newDoc) override;

private:
    DocumentStats m_stats{0, 0, 0, 0, 1};
    std::function<DocumentStats()> m_source;
    std::vector<std::function<void(const DocumentStats&)>> m_listeners;
};

}  // namespace kiv
