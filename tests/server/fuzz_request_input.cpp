// Any bytes as a request body, a Host header or a logged path: the body reader answers a value or
// an ApiError, the log escape leaves no control character, and what passes as loopback is one of
// the accepted spellings.

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/http/guards.h"
#include "server/http/json_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv::server;
    const std::string text(reinterpret_cast<const char*>(data), size);

    httplib::Request req;
    req.body = text;
    req.set_header("Content-Type", "application/json");
    try {
        (void)parseJsonBody(req);
        if (invalidUtf8At(text)) __builtin_trap();  // bytes that are not UTF-8 are never accepted
    } catch (const ApiError&) {
    }

    for (unsigned char c : escapeForLog(text)) {
        if (c < 0x20 || c == 0x7F) __builtin_trap();
    }
    if (invalidUtf8At(escapeForLog(text))) __builtin_trap();

    const std::string host = hostOfHeader(text);
    if (isLoopbackHost(host)) {
        if (host != "localhost" && host.rfind("127.", 0) != 0 &&
            host.find(':') == std::string::npos)
            __builtin_trap();
        if (host.find_first_of("@%/\\ ") != std::string::npos) __builtin_trap();
    }
    return 0;
}
