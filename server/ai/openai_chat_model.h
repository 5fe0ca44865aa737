#pragma once

// A ChatModel over an OpenAI-compatible chat-completion endpoint (POST <base>/chat/completions),
// plain HTTP or HTTPS with the server certificate verified.

#include "server/ai/chat_model.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::server::ai {

/// An endpoint base URL split for the HTTP client.
struct EndpointUrl {
    std::string origin;    ///< "http://host[:port]" or "https://host[:port]"
    std::string basePath;  ///< "" or a path such as "/v1", without the trailing slash
    bool https = false;
};

/// Splits an http or https base URL ("https://api.example.com/v1"). nullopt, with `error` saying
/// why, for another scheme, a missing host, user info, a query or a fragment.
[[nodiscard]] std::optional<EndpointUrl> parseEndpointUrl(std::string_view url, std::string& error);

class OpenAiChatModel final : public ChatModel {
public:
    /// `apiKey` may be empty (no Authorization header); it must hold no control characters.
    OpenAiChatModel(EndpointUrl endpoint, std::string model, std::string apiKey,
                    std::chrono::milliseconds timeout);

    [[nodiscard]] std::string modelName() const override;

    /// One POST with {"model", "messages", "temperature": 0.3, "response_format": json_object}.
    /// The whole call (connect, send, answer) is bounded by the timeout: a watchdog stops the
    /// connection when it passes. At most kMaxCompletionBytes of a successful answer are read.
    /// Each call uses its own connection, so calls may run in parallel.
    ChatReply complete(const std::vector<ChatMessage>& messages) override;

private:
    EndpointUrl m_endpoint;
    std::string m_model;
    std::string m_apiKey;
    std::chrono::milliseconds m_timeout;
};

}  // namespace kiv::server::ai
