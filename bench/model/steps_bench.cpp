// Cost of one step on documents of 100 and 10,000 blocks: the model's way (shared blocks, one
// path copied) next to the naive way (deep copy of every block, then the change), in one run.
//
//   build-*/bench/kiv_model_bench --benchmark_min_time=0.2

#include <benchmark/benchmark.h>

#include "model/model.h"

namespace kiv {
namespace {

// Times four kinds of edit on a block document in two ways: as a step applied to a shared
// document, and as a full copy of a block vector changed in place. Both ways start from one
// read-only Fixture per size, built before the timed loop, so an iteration never sees the result
// of an earlier one. The edit offsets, 2 to 12 at the widest, all fall within the 31 characters of
// the first sample segment.
Block sampleBlock(std::size_t i) {
    Block block;
    block.id = "block-" + std::to_string(i) + "-00000000-0000-4000-8000-000000000000";
    block.type = i % 10 == 0 ? "heading" : "paragraph";
    if (i % 10 == 0) {
        block.attrs.set(u"level", 2);
    }
    block.content = {TextSegment{u"Some words of a journal entry, ", {}},
                     TextSegment{u"partly bold", {Mark{"bold", std::nullopt}}},
                     TextSegment{u" and then plain again.", {}}};
    return block;
}

std::vector<Block> sampleBlocks(std::size_t n) {
    std::vector<Block> blocks;
    blocks.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        blocks.push_back(sampleBlock(i));
    }
    return blocks;
}

struct Fixture {
    // The initialisers rely on plain being declared before doc, as members are built in that
    // order. The target is the middle block, block-50 of 100, so n must be at least 1.
    explicit Fixture(std::size_t n) : plain(sampleBlocks(n)), doc(createDocument(plain, "doc")) {
        target = plain[n / 2].id;
    }
    std::vector<Block> plain;  // the naive representation: a vector of blocks held by value
    Document doc;
    std::string target;
};

const Fixture& fixture(std::size_t n) {
    // The first call builds both sizes, whichever is asked for. Any n other than 100 gets the
    // large fixture.
    static const Fixture small(100);
    static const Fixture large(10000);
    return n == 100 ? small : large;
}

// The naive way: copy every block, find the target by a walk, change it in place.
template <class Change>
void naive(benchmark::State& state, Change change) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<Block> copy = f.plain;
        for (Block& block : copy) {
            if (block.id == f.target) {
                change(copy, block);
                // Leaving the loop here is required, not just quicker: the change may insert into
                // the vector, which invalidates the loop's iterators and the block reference.
                break;
            }
        }
        benchmark::DoNotOptimize(copy.data());
    }
}

template <class MakeStep>
void shared(benchmark::State& state, MakeStep makeStep) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Building the step is part of the timed work. Its result is dropped, and f.doc is const,
        // so the next iteration applies to the same document.
        auto step = makeStep(f.target);
        StepResult result = step.apply(f.doc);
        benchmark::DoNotOptimize(result.doc.blocks.size());
    }
}

void BM_InsertText(benchmark::State& state) {
    shared(state, [](const std::string& id) { return InsertTextStep(id, 5, u"x"); });
}
void BM_InsertText_Naive(benchmark::State& state) {
    naive(state, [](std::vector<Block>&, Block& b) {
        b.content = insertIntoSegments(b.content, 5, u"x");
    });
}
void BM_DeleteText(benchmark::State& state) {
    shared(state, [](const std::string& id) { return DeleteTextStep(id, 5, 9); });
}
void BM_DeleteText_Naive(benchmark::State& state) {
    naive(state,
          [](std::vector<Block>&, Block& b) { b.content = deleteFromSegments(b.content, 5, 9); });
}
void BM_AddMark(benchmark::State& state) {
    shared(state, [](const std::string& id) {
        return AddMarkStep(id, 2, 12, Mark{"italic", std::nullopt});
    });
}
void BM_AddMark_Naive(benchmark::State& state) {
    naive(state, [](std::vector<Block>&, Block& b) {
        b.content = addMarkToSegments(b.content, 2, 12, Mark{"italic", std::nullopt});
    });
}
void BM_SplitBlock(benchmark::State& state) {
    shared(state,
           [](const std::string& id) { return SplitBlockStep(id, 10, std::string("new-block")); });
}
void BM_SplitBlock_Naive(benchmark::State& state) {
    naive(state, [](std::vector<Block>& blocks, Block& b) {
        auto [left, right] = splitSegments(b.content, 10);
        Block fresh;
        fresh.id = "new-block";
        fresh.type = b.type;
        fresh.content = std::move(right);
        b.content = std::move(left);
        // The index is taken while b still refers into the vector. For block-50 it is 51, just
        // behind the target. The insert may reallocate, so b must have its left half before it and
        // must not be used after it.
        const auto at = &b - blocks.data() + 1;
        blocks.insert(blocks.begin() + at, std::move(fresh));
    });
}

BENCHMARK(BM_InsertText)->Arg(100)->Arg(10000);
BENCHMARK(BM_InsertText_Naive)->Arg(100)->Arg(10000);
BENCHMARK(BM_DeleteText)->Arg(100)->Arg(10000);
BENCHMARK(BM_DeleteText_Naive)->Arg(100)->Arg(10000);
BENCHMARK(BM_SplitBlock)->Arg(100)->Arg(10000);
BENCHMARK(BM_SplitBlock_Naive)->Arg(100)->Arg(10000);
BENCHMARK(BM_AddMark)->Arg(100)->Arg(10000);
BENCHMARK(BM_AddMark_Naive)->Arg(100)->Arg(10000);

}  // namespace
}  // namespace kiv

BENCHMARK_MAIN();
