/*
 * Talks to an OpenAI-compatible endpoint over HTTP. parseEndpointUrl splits the configured URL
 * into an origin, used to connect, and a base path, put in front of "/chat/completions".
 * OpenAiChatModel::complete serialises the conversation, posts it under one overall deadline,
 * collects a bounded body and hands it to completionContent. Failures inside complete, exceptions
 * included, end as a short word in ChatReply::failure.
 */
#include "server/ai/openai_chat_model.h"

#include "server/ai/llm_analysis.h"

#include "model/json/json.h"
#include "model/text/utf.h"
#include "server/http/send_within.h"

#include <httplib.h>

namespace kiv::server::ai {

std::optional<EndpointUrl> parseEndpointUrl(std::string_view url, std::string& error) {
    EndpointUrl out;
    std::string_view rest;
    if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("https://", 0) == 0) {
        rest = url.substr(8);
        out.https = true;
    } else {
        error = "the AI endpoint must be an http:// or https:// URL";
        return std::nullopt;
    }
    // The request path is formed by appending to the base path; after a '?' or '#' the appended
    // part would no longer belong to the path.
    if (rest.find_first_of("?#") != std::string_view::npos) {
        error = "the AI endpoint must not carry a query or fragment";
        return std::nullopt;
    }
    const std::size_t slash = rest.find('/');
    // Without a slash `slash` is npos, and substr then takes all of `rest` as the authority.
    const std::string_view authority = rest.substr(0, slash);
    if (authority.find('@') != std::string_view::npos) {
        // Credentials belong in the key file, never in a URL that may be shown or logged.
        error = "the AI endpoint must not carry user info; put the key in --ai-key-file";
        return std::nullopt;
    }
    if (authority.empty() || authority.front() == ':') {
        error = "the AI endpoint has no host";
        return std::nullopt;
    }
    for (char c : authority) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') {
            error = "the AI endpoint host is not valid";
            return std::nullopt;
        }
    }
    out.origin = std::string(out.https ? "https://" : "http://") + std::string(authority);
    if (slash != std::string_view::npos) {
        std::string_view path = rest.substr(slash);
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        // The path ends up in the HTTP request line, where a space or line break would split it.
        for (char c : path) {
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7F) {
                error = "the AI endpoint path is not valid";
                return std::nullopt;
            }
        }
        out.basePath = std::string(path);
    }
    return out;
}

// Opens no connection, so an unreachable host shows up only when complete is called.
OpenAiChatModel::OpenAiChatModel(EndpointUrl endpoint, std::string model, std::string apiKey,
                                 std::chrono::milliseconds timeout)
    : m_endpoint(std::move(endpoint)),
      m_model(std::move(model)),
      m_apiKey(std::move(apiKey)),
      m_timeout(timeout) {}

std::string OpenAiChatModel::modelName() const {
    return m_model;
}

// Each call builds its own client and request and only reads the members, so concurrent calls
// share no connection.
ChatReply OpenAiChatModel::complete(const std::vector<ChatMessage>& messages) {
    try {
        json::Array list;
        for (const ChatMessage& m : messages)
            list.push_back(
                json::Value(json::Object{{u"role", json::Value(kiv::fromUtf8(m.role))},
                                         {u"content", json::Value(kiv::fromUtf8(m.content))}}));
        // The json_object response format asks the server for a bare JSON object, the shape
        // parseModelAnswer reads.
        const json::Object body{
            {u"model", json::Value(kiv::fromUtf8(m_model))},
            {u"messages", json::Value(std::move(list))},
            {u"temperature", json::Value(0.3)},
            {u"response_format",
             json::Value(json::Object{{u"type", json::Value(u"json_object")}})}};

        httplib::Client client(m_endpoint.origin);
        if (!client.is_valid()) return {std::nullopt, "unreachable"};
        client.set_connection_timeout(m_timeout);
        client.set_read_timeout(m_timeout);
        client.set_write_timeout(m_timeout);
        client.set_keep_alive(false);
        // A redirect is not followed, so the note and the key are not passed on to another
        // address; a 302 is reported as "http_302".
        client.set_follow_location(false);
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)
        client.enable_server_certificate_verification(true);
#endif

        httplib::Request req;
        req.method = "POST";
        req.path = m_endpoint.basePath + "/chat/completions";
        req.headers.emplace("Content-Type", "application/json");
        req.headers.emplace("Accept", "application/json");
        if (!m_apiKey.empty()) req.headers.emplace("Authorization", "Bearer " + m_apiKey);
        req.body = json::stringify(json::Value(body));

        // The two handlers below capture these by reference, so they must live until sendWithin
        // has returned.
        int status = 0;
        std::string received;
        bool tooLarge = false;
        // Runs once the headers are in and before the body, so the receiver below already knows
        // the status.
        req.response_handler = [&status](const httplib::Response& res) {
            status = res.status;
            return true;
        };
        req.content_receiver = [&](const char* data, std::size_t length, std::uint64_t,
                                   std::uint64_t) {
            // Only a successful answer is read; an error page is drained unread.
            if (status < 200 || status > 299) return true;
            // Tested before appending, so `received` never exceeds 262144 bytes: with 262000 held,
            // a chunk of 200 stops the transfer. Returning false makes the send fail, and
            // `tooLarge` records why.
            if (received.size() + length > kMaxCompletionBytes) {
                tooLarge = true;
                return false;
            }
            received.append(data, length);
            return true;
        };

        // The per-operation timeouts above do not bound a peer that trickles bytes: the whole
        // call is bounded by the timeout too.
        const auto started = std::chrono::steady_clock::now();
        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        const BoundedSend outcome = sendWithin(client, req, res, error, started + m_timeout);
        const bool sent = outcome.sent;
        const bool timedOut = outcome.late;
        const auto elapsed = std::chrono::steady_clock::now() - started;

        // A read that times out is not reported as ConnectionTimeout, so a failed send that lasted
        // the full timeout counts as one too. Lateness wins over the other outcomes.
        if (timedOut || error == httplib::Error::ConnectionTimeout ||
            (!sent && elapsed >= m_timeout))
            return {std::nullopt, "timeout"};
        // Must come before the `sent` test: the aborted transfer had a 2xx status and would
        // otherwise be reported as "unreachable".
        if (tooLarge) return {std::nullopt, "malformed"};
        // The connection may break after the headers: a 500 seen by then is still reported as
        // "http_500". Status 0 means no headers came, and a 2xx cut off midway counts as
        // "unreachable".
        if (!sent)
            return {std::nullopt, status != 0 && (status < 200 || status > 299)
                                      ? "http_" + std::to_string(status)
                                      : "unreachable"};
        if (res.status < 200 || res.status > 299)
            return {std::nullopt, "http_" + std::to_string(res.status)};
        std::optional<std::string> content = completionContent(received);
        if (!content) return {std::nullopt, "malformed"};
        return {std::move(content), {}};
    } catch (const std::exception&) {
        // Thread start or allocation failures: the caller answers with the local engine.
        return {std::nullopt, "unreachable"};
    }
}

}  // namespace kiv::server::ai
