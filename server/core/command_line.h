#pragma once

// Reading command-line options, shared by the server's own flags and those of the families
// (the language model's flags are read by the AI library).

#include <cstddef>
#include <string>
#include <vector>

namespace kiv::server {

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

}  // namespace kiv::server
