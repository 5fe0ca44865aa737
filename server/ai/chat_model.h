#pragma once

// A chat-completion language model that may write the prose parts of an analysis (summary,
// reflection questions, mood insight). The local engine stays the source of everything else and
// the answer whenever the model fails. OpenAiChatModel talks to an OpenAI-compatible endpoint;
// tests inject their own.

#include <optional>
#include <string>
#include <vector>

namespace kiv::server::ai {

struct ChatMessage {
    std::string role;  ///< "system" or "user"
    std::string content;
};

/// What one call answered: the assistant's message text, or why there is none.
struct ChatReply {
    std::optional<std::string> content;
    /// When `content` is empty: "timeout", "http_<status>", "unreachable" or "malformed".
    std::string failure;
};

class ChatModel {
public:
    virtual ~ChatModel() = default;

    /// The configured model name (what modelMeta shows for its answers).
    [[nodiscard]] virtual std::string modelName() const = 0;

    /// Sends the conversation and answers the reply. Never throws; returns within the model's
    /// timeout (plus the time to notice it). Safe to call from several threads at once.
    virtual ChatReply complete(const std::vector<ChatMessage>& messages) = 0;
};

}  // namespace kiv::server::ai
