#pragma once

// The subcommands of kiv-doc. A subcommand is a function that gets its arguments (after its own
// name), standard input, output and error, and answers the exit status: 0 done, 1 bad input
// (a one-line message on `err` naming the file and the fault, nothing on `out`), 2 bad usage.
//
// A subcommand in its own file registers itself with a static CommandRegistrar:
//     static const kiv::doc::CommandRegistrar kReplay{"replay", runReplay, "SCRIPT [--doc FILE]"};
// or is added as one line to the built-in table in main.cpp.

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/document/document.h"

namespace kiv::doc {

using CommandFn = int (*)(std::span<const std::string> args, std::istream& in, std::ostream& out,
                          std::ostream& err);

struct Subcommand {
    std::string_view name;
    CommandFn run;
    std::string_view usage;  // the arguments after the name, shown in the help text
};

/// Adds a subcommand; a name already present keeps its first registration.
void registerCommand(Subcommand command);
/// The registered subcommands in registration order.
[[nodiscard]] const std::vector<Subcommand>& registeredCommands();

struct CommandRegistrar {
    CommandRegistrar(std::string_view name, CommandFn run, std::string_view usage) {
        registerCommand({name, run, usage});
    }
};

// --- helpers for subcommands ------------------------------------------------------------------

/// The bytes of FILE ("-" reads `in`), or none after writing "kiv-doc: FILE: reason" to `err`.
[[nodiscard]] std::optional<std::string> readInput(const std::string& file, std::istream& in,
                                                   std::ostream& err);

/// The document in FILE: its JSON, or a note's content envelope {"format": "kiv.document",
/// "document": {...}}. On malformed JSON or a structural fault writes one line to `err` and
/// answers none.
[[nodiscard]] std::optional<Document> readDocument(const std::string& file, std::istream& in,
                                                   std::ostream& err);

/// How FILE is named in messages ("<stdin>" for "-").
[[nodiscard]] std::string displayName(const std::string& file);

/// Writes "kiv-doc: {message}" and the usage of `command` to `err`; answers 2.
int usageError(std::ostream& err, std::string_view command, const std::string& message);

// The built-in subcommands.
int runValidate(std::span<const std::string> args, std::istream& in, std::ostream& out,
                std::ostream& err);
int runExport(std::span<const std::string> args, std::istream& in, std::ostream& out,
              std::ostream& err);
int runText(std::span<const std::string> args, std::istream& in, std::ostream& out,
            std::ostream& err);
int runStats(std::span<const std::string> args, std::istream& in, std::ostream& out,
             std::ostream& err);
int runWelcome(std::span<const std::string> args, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace kiv::doc
