/*
 * Splits command-line words into options and fetches a missing value from the following word,
 * advancing the caller's index.
 */
#include "server/core/command_line.h"

namespace kiv::server {

CliOption readOption(const std::vector<std::string>& args, std::size_t i) {
    const std::string& arg = args[i];
    // "--a=b=c" gives name "--a" and value "b=c"; "-a=b" stays whole.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        return {arg.substr(0, eq), arg.substr(eq + 1), true};
    }
    return {arg, {}, false};
}

bool takeOptionValue(const std::vector<std::string>& args, std::size_t& i, CliOption& option,
                     std::string& message) {
    if (option.hasValue) return true;
    if (i + 1 >= args.size()) {
        message = "option " + option.name + " needs a value";
        return false;
    }
    // The next word is taken as it is, even if it starts with "--".
    option.value = args[++i];
    option.hasValue = true;
    return true;
}

}  // namespace kiv::server
