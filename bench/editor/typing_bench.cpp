// One typed character through the whole dispatch path (input controller, plugins, command,
// apply, validation, decorations, counts, listeners) on notes of 100 and 10,000 blocks, with the
// per-block bookkeeping and with everything recomputed from the whole document, side by side.

#include "editor/core/editor_assembly.h"
#include "model/document/queries.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kiv;

Document makeNote(int blocks) {
    std::vector<Block> list;
    for (int i = 0; i < blocks; ++i) {
        const bool todo = i % 10 == 3;
        Block b = createBlock(
            todo ? "todo-item" : "paragraph",
            {TextSegment{u"The quick brown fox jumps over the lazy dog, again and again ", {}},
             TextSegment{u"bold words", {Mark{"bold", std::nullopt}}}});
        if (i % 7 == 0)
            b.annotations.push_back(
                Annotation{generateId(), "highlight", {}, {{b.id, 4}, {b.id, 9}}});
        list.push_back(std::move(b));
    }
    return createDocument(std::move(list));
}

void typeOneCharacter(benchmark::State& st, bool incremental) {
    const int blocks = static_cast<int>(st.range(0));
    ManualScheduler time{0};
    EditorAssembly parts(makeNote(blocks), time, time, std::nullopt, incremental);
    Editor& editor = parts.editor;
    EditorContent& content = parts.content;
    std::size_t notices = 0;
    editor.onDocChanged([&](const Document&, const Document&, const Transaction&) { ++notices; });
    // The caret in the middle of the note, at the end of a block.
    const Block& middle = editor.doc().blocks[static_cast<std::size_t>(blocks / 2)];
    editor.updateSelection(
        collapsedSelection(middle.id, static_cast<double>(blockTextLength(middle))));
    int typed = 0;
    for (auto _ : st) {
        content.beforeInput("insertText", u"a");
        // Keep the edited block short: every 64 characters, undo them (untimed).
        if (++typed % 64 == 0) {
            st.PauseTiming();
            for (int i = 0; i < 64; ++i) editor.undo();
            st.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(notices);
    benchmark::DoNotOptimize(parts.state.stats());
    st.counters["blocks"] = blocks;
}

void BM_TypeCharacter_Incremental(benchmark::State& st) {
    typeOneCharacter(st, true);
}
void BM_TypeCharacter_FullRecompute(benchmark::State& st) {
    typeOneCharacter(st, false);
}

BENCHMARK(BM_TypeCharacter_Incremental)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeCharacter_FullRecompute)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
