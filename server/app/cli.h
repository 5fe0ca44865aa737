#pragma once

#include <string>
#include <vector>

#include "server/core/command_line.h"
#include "server/core/server_options.h"

namespace kiv::server {

enum class CliAction { Run, Help, Version, Error };

/// Reads the command line into `options`. Answers what to do; `message` holds the help text, or
/// the error for Error. Secrets are never taken from the command line, only from a file
/// (--secret-file).
CliAction parseCommandLine(const std::vector<std::string>& args, ServerOptions& options,
                           std::string& message);

/// The --help text.
[[nodiscard]] std::string usageText();

}  // namespace kiv::server
