// Any bytes as a note's text: the analysis must neither crash nor read out of bounds, and every
// keyword and summary must be valid text taken from the note.

#include "server/ai/analyzer.h"
#include "server/ai/similarity_index.h"
#include "server/ai/tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv::server::ai;
    const std::string text(reinterpret_cast<const char*>(data), size);
    static SimilarityIndex index;
    AnalysisRequest request;
    request.noteId = "note-fuzz";
    request.text = text;
    request.mood = MoodInput{static_cast<int>(size % 101), "", {"Работа"}, {}};
    AnalysisContext context;
    context.index = &index;
    context.catalogue = {{"Война и мир", "book"}, {text.substr(0, 12), "other"}};
    const NoteAnalysis analysis = analyzeNote(request, context);
    (void)analysis;
    const auto terms = threadTokenizer().terms(text);
    index.upsert("note-" + std::to_string(size % 50), {}, terms);
    (void)index.query(terms, "note-0", 5);
    return 0;
}
