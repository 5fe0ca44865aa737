#pragma once

#include <string>
#include <vector>

#include "server/app/server_options.h"

namespace kiv::server {

enum class CliAction { Run, Help, Version, Error };

/// Reads the command line into `options`. Answers what to do; `message` holds the help text, or
/// the error for Error. Secrets are never taken from the command line, only from a file (--secret-file).
CliAction parseCommandLine(const std::vector<std::string>& args, ServerOptions& options, std::string& message);

/// One word of the command line; a long option given as "--name=value" is split at its first "=".
struct CliOption {
    std::string name;
    std::string value;
    bool hasValue = false;
};

/// Reads `args[i]` as an option.
[[nodiscard]] CliOption readOption(const std::vector<std::string>& args, std::size_t i);

/// Makes sure `option` (read from `args[i]`) has its value: the "=" part, else the next word, with
/// `i` moved past it. False, with `message` set, when the line ends first.
bool takeOptionValue(const std::vector<std::string>& args, std::size_t& i, CliOption& option,
                     std::string& message);

/// The --help text.
[[nodiscard]] std::string usageText();

}  // namespace kiv::server
