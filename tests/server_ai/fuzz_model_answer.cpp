// Reads arbitrary bytes as a chat-completion body and as a model's message: never crashes, and
// whatever is accepted keeps the promised shape.

#include "server/ai/llm_analysis.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)kiv::server::ai::completionContent(input);
    if (const auto answer = kiv::server::ai::parseModelAnswer(input)) {
        if (answer->summary.empty() || answer->questions.empty() || answer->questions.size() > 3)
            std::abort();
    }
    return 0;
}
