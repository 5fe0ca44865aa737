/*
 * Reads the server's arguments from left to right and writes them straight into ServerOptions. For
 * each argument readOption gives a name, and the branch for that name fetches a value through
 * takeValue or takePort if it needs one. Checks happen on the way, and the first failure ends the
 * reading with a message for the user. Help and version requests also end it at once, so arguments
 * after them are not looked at.
 */
#include "server/app/cli.h"

#include <charconv>
#include <stdexcept>

#include "server/http/guards.h"

namespace kiv::server {

namespace {

// Accepts plain digits only, so signs and blanks fail. Five digits at most keep `value` at 99999
// or below, so it cannot overflow before the range check: "65536" passes the length check and is
// refused after the loop. Zero is accepted, as the help text offers it for a free port. `port` is
// left untouched on failure.
bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

}  // namespace

// The defaults named here are plain text, not taken from ServerOptions, so a changed default has
// to be changed here as well. The same holds for an option added to or removed from
// parseCommandLine. Neighbouring literals join into one string, and the padding inside them keeps
// the descriptions in one column.
std::string usageText() {
    return "Usage: kiv-server [options]\n"
           "\n"
           "The Kiv web service for local and self-hosted use.\n"
           "\n"
           "  --data-dir DIR            data directory (default $XDG_DATA_HOME/kiv-server), "
           "created with mode 0700\n"
           "  --host ADDR               listening address (default 127.0.0.1)\n"
           "  --local-sign-in           offer the \"local\" sign-in: the account running the "
           "server,\n"
           "                            without a password, to programs of this machine only\n"
           "                            (loopback peer and Host, no forwarding headers)\n"
           "  --trusted-proxy CIDR      a reverse proxy whose X-Forwarded-For/Forwarded name "
           "the\n"
           "                            client for limits and logs (repeatable)\n"
           "  --port P                  serve every family on one port under /api, /stats and\n"
           "                            /notifications (auth and AI at the root)\n"
           "  --api-port P              API family port (default 8787)\n"
           "  --auth-port P             auth family port (default 8788)\n"
           "  --ai-port P               AI family port (default 8789)\n"
           "  --stats-port P            statistics family port (default 8793)\n"
           "  --notifications-port P    notifications family port (default 8794)\n"
           "                            (a port of 0 picks a free one)\n"
           "  --secret-file FILE        read the token signing secret (at least 32 bytes) from "
           "FILE\n"
           "                            instead of DIR/secret.key\n"
           "  --database URL            sqlite:PATH (default: sqlite:DIR/kiv.db) or\n"
           "                            postgresql://USER@HOST:PORT/NAME (several servers may "
           "share it)\n"
           "  --db-pool N               database connections: SQLite readers beside the writer\n"
           "                            (default 4, 0: one connection); PostgreSQL pool (default "
           "4)\n"
           "  --app-origin ORIGIN       an extra application origin allowed as sign-in redirect "
           "and\n"
           "                            for cross-origin calls (repeatable), e.g. "
           "https://kiv.example\n"
           "  --providers FILE          outside sign-in providers (OpenID Connect, OAuth 2) "
           "from a\n"
           "                            JSON file private to this account (see the README)\n"
           "  --quiet                   no request log\n"
           "  --help                    this text\n"
           "  --version                 the version\n";
}

// `options` should arrive holding its defaults, as only the options named in `args` are written;
// an empty list changes nothing and gives Run. A repeated option replaces its earlier value,
// except that --trusted-proxy and --app-origin add to a list. Settings are written as they are
// read, so after Help, Version or Error `options` may be partly filled and only Run means that the
// whole line was accepted.
CliAction parseCommandLine(const std::vector<std::string>& args, ServerOptions& options,
                           std::string& message) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        CliOption option = readOption(args, i);
        // `name` and `value` are references into `option`, so `value` shows what `option` holds
        // after takeValue has run. It must not be read as the option's value before that.
        const std::string& name = option.name;
        const std::string& value = option.value;
        auto takeValue = [&]() { return takeOptionValue(args, i, option, message); };
        // On failure `message` is already set, either by takeOptionValue or here, so the branches
        // below only pass the result on. The target port keeps its old value.
        auto takePort = [&](int& port) -> bool {
            if (!takeValue()) return false;
            if (!parsePort(value, port)) {
                message = "option " + name + ": not a port: " + value;
                return false;
            }
            return true;
        };
        if (name == "--help" || name == "-h") {
            message = usageText();
            return CliAction::Help;
        }
        if (name == "--version") return CliAction::Version;
        if (name == "--quiet") {
            options.logRequests = false;
            continue;
        }
        if (name == "--local-sign-in") {
            options.localSignIn = true;
            continue;
        }
        // The branches below report failure through `ok`, having set `message` first; the check
        // after the chain turns it into Error. Some store the value before that check, which is
        // why a failed call can leave its option changed.
        bool ok = true;
        if (name == "--data-dir") {
            ok = takeValue();
            options.dataDir = value;
            // `ok` is tested first so that the message from a failed takeValue is not replaced by
            // this one.
            if (ok && value.empty()) {
                message = "option --data-dir needs a directory";
                ok = false;
            }
        } else if (name == "--host") {
            ok = takeValue();
            options.host = value;
        } else if (name == "--port") {
            // Parsed into a local first, then stored in singlePort. If takePort fails the local is
            // still 0, and the Error return below keeps that from being used as a request for a
            // free port.
            int port = 0;
            ok = takePort(port);
            options.singlePort = port;
        } else if (name == "--api-port") {
            ok = takePort(options.apiPort);
        } else if (name == "--auth-port") {
            ok = takePort(options.authPort);
        } else if (name == "--ai-port") {
            ok = takePort(options.aiPort);
        } else if (name == "--stats-port") {
            ok = takePort(options.statsPort);
        } else if (name == "--notifications-port") {
            ok = takePort(options.notificationsPort);
        } else if (name == "--secret-file") {
            ok = takeValue();
            options.secretFile = value;
        } else if (name == "--providers") {
            ok = takeValue();
            options.providersFile = value;
        } else if (name == "--database") {
            ok = takeValue();
            options.databaseUrl = value;
            if (ok && value.empty()) {
                message = "option --database needs sqlite:PATH or postgresql://…";
                ok = false;
            }
        } else if (name == "--db-pool") {
            ok = takeValue();
            int pool = 0;
            // from_chars stops at the first character that does not fit and reports no error for
            // it, so `end` must also reach the end of the value: "4x" reads 4 but stops at "x" and
            // is refused. An empty or overflowing number is caught by `ec`. A minus sign is
            // parsed, hence the test for a negative pool, which also has to come before the cast
            // to an unsigned size below.
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), pool);
            if (ok && (ec != std::errc() || end != value.data() + value.size() || pool < 0 ||
                       pool > 256)) {
                message = "option --db-pool: a number from 0 to 256 expected: " + value;
                ok = false;
            }
            if (ok) options.databaseReaders = static_cast<std::size_t>(pool);
        } else if (name == "--trusted-proxy") {
            ok = takeValue();
            if (ok) {
                // The ProxyTrust object is built only because its constructor throws
                // std::invalid_argument for a malformed entry; it is dropped at once and the text
                // itself is stored. A mistyped block is thus reported here with its option name.
                try {
                    (void)ProxyTrust({value});
                    options.trustedProxies.push_back(value);
                } catch (const std::invalid_argument&) {
                    message = "option --trusted-proxy: not an address or CIDR block: " + value;
                    ok = false;
                }
            }
        } else if (name == "--app-origin") {
            ok = takeValue();
            options.appOrigins.push_back(value);
        } else {
            // Quotes the argument as the user typed it rather than the name split from it. Bare
            // words with no matching name end here too.
            message = "unknown option " + arg + " (see --help)";
            return CliAction::Error;
        }
        if (!ok) return CliAction::Error;
    }
    return CliAction::Run;
}

}  // namespace kiv::server
