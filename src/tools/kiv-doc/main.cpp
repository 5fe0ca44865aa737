// kiv-doc: a small command-line tool over stored documents, for scripting and backups.

#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

namespace kiv::doc {

namespace {

// The built-in subcommands, in the order the help lists them.
constexpr Subcommand kBuiltins[] = {
    {"validate", runValidate, "FILE"},
    {"export", runExport, "--format markdown|html|plaintext|json FILE"},
    {"text", runText, "[--limit N] [--normalize-whitespace] FILE"},
    {"stats", runStats, "FILE"},
    {"welcome", runWelcome, ""},
};

// A function-local static is built on first use, so a registrar in another file can call this
// before main starts, whatever order static objects are set up in.
std::vector<Subcommand>& registry() {
    static std::vector<Subcommand> commands;
    return commands;
}

// Built-ins are searched before the registry, so on equal names the built-in runs. A pointer into
// the registry holds only until the next registration, since push_back may move the elements.
const Subcommand* findCommand(std::string_view name) {
    for (const auto& command : kBuiltins) {
        if (command.name == name) {
            return &command;
        }
    }
    for (const auto& command : registry()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

void printHelp(std::ostream& stream) {
    stream << "usage: kiv-doc COMMAND ...\n";
    for (const auto& command : kBuiltins) {
        stream << "  kiv-doc " << command.name << (command.usage.empty() ? "" : " ")
               << command.usage << "\n";
    }
    for (const auto& command : registry()) {
        stream << "  kiv-doc " << command.name << (command.usage.empty() ? "" : " ")
               << command.usage << "\n";
    }
    stream << "  kiv-doc --help | --version\n";
    stream << "FILE is a document's JSON, a note's content envelope or (for text) plain text; - "
              "reads standard input.\n";
    stream
        << "Exit status: 0 success; 1 the input is invalid or cannot be read; 2 a usage error.\n";
}

}  // namespace

// Names are compared with the registry alone, not with kBuiltins. The entry keeps views of name
// and usage, so their characters must outlive the registry, as string literals do.
void registerCommand(Subcommand command) {
    for (const auto& existing : registry()) {
        if (existing.name == command.name) {
            return;
        }
    }
    registry().push_back(command);
}

const std::vector<Subcommand>& registeredCommands() {
    return registry();
}

int usageError(std::ostream& err, std::string_view command, const std::string& message) {
    err << "kiv-doc: " << message << "\n";
    // An unknown name still gets the message and status 2, just without a usage line.
    if (const Subcommand* found = findCommand(command)) {
        err << "usage: kiv-doc " << found->name << " " << found->usage << "\n";
    }
    return 2;
}

}  // namespace kiv::doc

int main(int argc, char** argv) {
    using namespace kiv::doc;
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // Help that was asked for goes to standard output with status 0; a call with no arguments
        // is a usage error, so the same text goes to standard error with status 2.
        printHelp(args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        std::cout << "kiv-doc " << KIV_VERSION << "\n";
        return 0;
    }
    const Subcommand* command = findCommand(args[0]);
    if (command == nullptr) {
        std::cerr << "kiv-doc: unknown command \"" << args[0] << "\"\n";
        printHelp(std::cerr);
        return 2;
    }
    // args is not empty by now, so size() - 1 cannot wrap. For "text --limit 5 a.json" the
    // subcommand gets "--limit", "5" and "a.json".
    const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
    const int status = command->run(rest, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
