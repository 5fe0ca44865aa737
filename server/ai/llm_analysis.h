#pragma once

// What the AI family asks a language model about a note and how it reads the answer. Pure text
// work, no I/O: the prompt carries only the note's own title, text and mood, bounded in size, and
// the answer is outside input read defensively.

#include "server/ai/chat_model.h"
#include "server/ai/records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::server::ai {

/// At most this many characters (code points) of the note's text are sent to a model.
inline constexpr std::size_t kMaxPromptTextChars = 12000;
/// At most this many bytes of a model's answer are read.
inline constexpr std::size_t kMaxCompletionBytes = std::size_t{256} * 1024;

/// The prose parts of an analysis as a model wrote them.
struct ModelAnswer {
    std::string summary;
    std::vector<std::string> questions;  ///< one to three, trimmed, no repeats
    std::optional<std::string> moodInsight;
};

/// The system and user messages that ask for the note's summary, reflection questions and mood
/// insight in Russian as one JSON object. The text is cut after kMaxPromptTextChars characters,
/// the title and the activity lists are bounded too. O(text).
[[nodiscard]] std::vector<ChatMessage> analysisPrompt(const AnalysisRequest& request);

/// Reads the model's message text: a JSON object `{"summary", "questions", "moodInsight"}`,
/// possibly inside ``` fences or after a sentence of preamble. nullopt when it is not such an
/// object, the summary is missing or blank, no question is a non-blank text, or `moodInsight` is
/// neither text nor null. At most three questions are kept. Never throws. O(content).
[[nodiscard]] std::optional<ModelAnswer> parseModelAnswer(std::string_view content);

/// `choices[0].message.content` of an OpenAI-style chat-completion body, or nullopt when the body
/// is not JSON of that shape. Never throws. O(body).
[[nodiscard]] std::optional<std::string> completionContent(std::string_view body);

}  // namespace kiv::server::ai
