#pragma once

// The kiv-server flags that name an optional language model for the AI family, and the start-up
// checks that turn them into a ChatModel. Without --ai-endpoint there is no model and nothing
// leaves the machine.

#include "server/ai/chat_model.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kiv::server::ai {

struct ChatModelConfig {
    std::string endpoint;  ///< base URL of an OpenAI-compatible API; empty: no model
    std::string model;     ///< the model name sent with each request
    std::string keyFile;   ///< file holding the API key; empty: no Authorization header
    std::chrono::milliseconds timeout{15000};  ///< bound of one whole model call
};

/// Moves --ai-endpoint, --ai-model, --ai-key-file and --ai-timeout-ms (each as "--flag value" or
/// "--flag=value") out of `args` into `config`; every other argument stays, in order. False, with
/// `message` set, for a missing value or a timeout that is not a whole number of milliseconds
/// from 1 to 600000.
bool takeChatModelFlags(std::vector<std::string>& args, ChatModelConfig& config,
                        std::string& message);

/// The --help lines of those flags.
[[nodiscard]] std::string chatModelUsage();

/// Reads an API key: the file's text without trailing white space. Throws std::runtime_error
/// naming the file (never its content) when it cannot be read, is not a regular file, is
/// readable or writable by group or others, is empty, larger than 16 KiB, or holds control
/// characters (which would corrupt the request header).
[[nodiscard]] std::string readApiKeyFile(const std::string& path);

/// The model the flags name, or nullptr when `config.endpoint` is empty. Reads the key once.
/// Throws std::runtime_error with a message for the operator when the endpoint is not a valid
/// http/https URL (or https without TLS support in this build), the model name is missing, or
/// the key file is refused (see readApiKeyFile).
[[nodiscard]] std::shared_ptr<ChatModel> makeChatModel(const ChatModelConfig& config);

}  // namespace kiv::server::ai
