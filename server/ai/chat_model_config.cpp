/*
 * Turns the AI command-line flags into a ready ChatModel in two stages. takeChatModelFlags strips
 * the flags out of the argument list into a ChatModelConfig and checks nothing but syntax.
 * makeChatModel then judges the combination, parses the endpoint, reads the key through
 * readApiKeyFile and builds an OpenAiChatModel. Flag errors come back as false plus a message,
 * while configuration and key file errors are thrown as std::runtime_error.
 */
#include "server/ai/chat_model_config.h"

#include "server/ai/openai_chat_model.h"
#include "server/core/command_line.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kiv::server::ai {

namespace {

// The error texts in readApiKeyFile spell this limit out as 16 KiB; change them together.
constexpr std::size_t kMaxKeyBytes = std::size_t{16} * 1024;
// The limit is repeated in the flag's error message, and parseMilliseconds relies on it having six
// digits.
constexpr long kMaxTimeoutMs = 600000;

// Accepts plain digits only, so signs, spaces and units are refused, and `out` is written only on
// success. "15000" builds up as 1, 15, 150, 1500, 15000.
bool parseMilliseconds(const std::string& text, long& out) {
    // Six digits reach at most 999999, so the sum below cannot overflow even a 32-bit long.
    // Leading zeros count: "000015" gives 15, "0015000" is refused.
    if (text.empty() || text.size() > 6) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxTimeoutMs) return false;
    out = value;
    return true;
}

// Closes the descriptor on every way out of readApiKeyFile.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// `args` is replaced only once the whole list has passed, but `config` is filled along the way: on
// false it may already hold values of earlier flags. A repeated flag overwrites its earlier value.
bool takeChatModelFlags(std::vector<std::string>& args, ChatModelConfig& config,
                        std::string& message) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        CliOption option = readOption(args, i);
        const std::string& name = option.name;
        if (name != "--ai-endpoint" && name != "--ai-model" && name != "--ai-key-file" &&
            name != "--ai-timeout-ms") {
            // The untouched argument is kept, not the split option, so whoever parses the rest
            // sees it exactly as typed.
            rest.push_back(args[i]);
            continue;
        }
        if (!takeOptionValue(args, i, option, message)) return false;
        const std::string& value = option.value;
        if (name == "--ai-endpoint") {
            config.endpoint = value;
        } else if (name == "--ai-model") {
            config.model = value;
        } else if (name == "--ai-key-file") {
            config.keyFile = value;
        } else {
            long ms = 0;
            if (!parseMilliseconds(value, ms)) {
                message =
                    "option --ai-timeout-ms: not a whole number of milliseconds from 1 to "
                    "600000: " +
                    value;
                return false;
            }
            config.timeout = std::chrono::milliseconds(ms);
        }
    }
    args = std::move(rest);
    return true;
}

// The default shown for --ai-timeout-ms repeats the initialiser of ChatModelConfig::timeout; keep
// the two in step.
std::string chatModelUsage() {
    return "\n"
           "Optional language model for AI analyses (off by default: nothing is sent anywhere):\n"
           "  --ai-endpoint URL         base URL of an OpenAI-compatible API (http or https); "
           "each\n"
           "                            analysis POSTs the note's title, text and mood to "
           "URL/chat/completions\n"
           "  --ai-model NAME           the model to ask (required with --ai-endpoint)\n"
           "  --ai-key-file FILE        read the API key from FILE (mode 0600 or stricter)\n"
           "  --ai-timeout-ms MS        give up on the model after MS milliseconds and answer "
           "with\n"
           "                            the local engine (default 15000)\n";
}

// Opens the file first and checks the open descriptor, so type, mode and size belong to the very
// file that is read, even if the path is replaced meanwhile.
std::string readApiKeyFile(const std::string& path) {
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        throw std::runtime_error("cannot read the AI key file " + path + ": " +
                                 std::strerror(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw std::runtime_error("the AI key file " + path + " is not a regular file");
    // Any permission bit for group or others refuses the file: 0640 & 077 leaves 040 and throws,
    // while 0600 and 0400 leave 0.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw std::runtime_error("the AI key file " + path +
                                 " is accessible by group or others (mode " + mode +
                                 "); make it private with: chmod 600 " + path);
    }
    if (static_cast<std::size_t>(info.st_size) > kMaxKeyBytes)
        throw std::runtime_error("the AI key file " + path + " is larger than 16 KiB");
    std::string key;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        // A signal may interrupt the read before any data arrives; that is no failure, so the read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw std::runtime_error("cannot read the AI key file " + path + ": " +
                                     std::strerror(errno));
        if (n == 0) break;
        key.append(buffer, static_cast<std::size_t>(n));
        // The size from fstat may be outdated if the file grows while being read, so the limit is
        // applied again to the bytes actually received.
        if (key.size() > kMaxKeyBytes)
            throw std::runtime_error("the AI key file " + path + " is larger than 16 KiB");
    }
    while (!key.empty() && std::strchr(" \t\r\n\f\v", key.back()) != nullptr) key.pop_back();
    if (key.empty()) throw std::runtime_error("the AI key file " + path + " is empty");
    // The key goes into an HTTP header line, where an embedded line break would end the header
    // early. The unsigned type keeps bytes from 0x80 up from comparing as negative and being
    // refused.
    for (unsigned char c : key)
        if (c < 0x20 || c == 0x7F)
            throw std::runtime_error("the AI key file " + path +
                                     " holds control characters or more than one line");
    return key;
}

std::shared_ptr<ChatModel> makeChatModel(const ChatModelConfig& config) {
    if (config.endpoint.empty()) {
        // Without an endpoint these two flags would silently do nothing, so they are refused. A
        // timeout on its own is let through.
        if (!config.model.empty() || !config.keyFile.empty())
            throw std::runtime_error("--ai-model and --ai-key-file need --ai-endpoint");
        return nullptr;
    }
    std::string error;
    std::optional<EndpointUrl> url = parseEndpointUrl(config.endpoint, error);
    if (!url) throw std::runtime_error(error);
#if !defined(CPPHTTPLIB_OPENSSL_SUPPORT)
    if (url->https)
        throw std::runtime_error(
            "this kiv-server was built without TLS support; use an http:// AI endpoint");
#endif
    if (config.model.empty()) throw std::runtime_error("--ai-endpoint needs --ai-model NAME");
    // The key file is opened only after the endpoint and model name have passed. No file means an
    // empty key, which makes the model send no Authorization header.
    std::string key = config.keyFile.empty() ? std::string() : readApiKeyFile(config.keyFile);
    return std::make_shared<OpenAiChatModel>(std::move(*url), config.model, std::move(key),
                                             config.timeout);
}

}  // namespace kiv::server::ai
