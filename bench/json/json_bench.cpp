// Parse and stringify a ~5 MB document-like JSON text with kiv::json and with QJsonDocument, side
// by side in one run. Compare the pairs (KivParse/QtParse, KivStringify/QtStringify).

#include "model/json/json.h"
#include "model/text/utf.h"

#include <QByteArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using kiv::json::Array;
using kiv::json::Object;
using kiv::json::Value;

// Builds one large document value from these sentences, turns it into text once, and gives that
// same text to the four benchmarks below. The parse pair reads the text on each pass. The
// stringify pair first parses it outside the timed loop and then only writes it out. The text is
// kept in a function-level static, so whichever benchmark runs first builds it, before its own
// timing starts.
const char* const kSentences[] = {
    "Сегодня утром я долго гулял по набережной и думал о том, что пора менять привычки.",
    "Встреча с командой прошла спокойно: обсудили план на квартал и распределили задачи.",
    "Прочитал главу о памяти и внимании, выписал несколько мыслей для заметки.",
    "Short English line with \"quotes\", a tab\tand a backslash \\ inside.",
    "Вечером настроение стало лучше 🙂, хотя день был "
    "тяжёлым.",
};

// The index wraps round the table, so any number is valid: 7 picks entry 2, the third sentence.
std::u16string text(std::uint32_t i) {
    return kiv::fromUtf8(kSentences[i % std::size(kSentences)]);
}

// Adding to a twelve-digit base keeps the last group at twelve digits for every 32-bit `i`, so
// each id is 36 characters long.
std::u16string id(std::uint32_t i) {
    const std::string s = "0b6f1c2e-4a7d-4e1b-9c3f-" + std::to_string(100000000000 + i);
    return kiv::fromUtf8(s);
}

/// A note-like document: blocks with attributes, segments with marks, nested children, tags and
/// numbers, repeated until the compact text is about `targetBytes` long.
Value makeDocument(std::size_t targetBytes) {
    Array blocks;
    std::uint32_t i = 0;
    std::size_t approx = 0;
    while (approx < targetBytes) {
        Array content;
        for (std::uint32_t s = 0; s < 3; ++s) {
            Array marks;
            // Both tests use `i + s`, so the mix varies by segment: in block 0 the first segment
            // gets both marks, the second none and the third only bold.
            if ((i + s) % 2 == 0) {
                marks.emplace_back(Object{{u"type", u"bold"}});
            }
            if ((i + s) % 3 == 0) {
                marks.emplace_back(Object{{u"type", u"noteLink"},
                                          {u"attrs", Object{{u"noteId", u"note-3fa85f64"},
                                                            {u"noteTitle", text(i + 1)}}}});
            }
            content.emplace_back(Object{{u"text", text(i + s)}, {u"marks", std::move(marks)}});
        }
        Array tags{u"дневник", u"работа", u"идеи",
                   u"tag-" + std::u16string(1, char16_t(u'a' + i % 26))};
        Array children;
        // Every fourth block gets one child, whose own children stay empty, so nesting stops
        // there. The id offsets of 1000000 here and 2000000 for annotations keep those ids apart
        // from block ids while there are fewer than a million blocks.
        if (i % 4 == 0) {
            children.emplace_back(
                Object{{u"id", id(i + 1000000)},
                       {u"type", u"paragraph"},
                       {u"attrs", Object{}},
                       {u"content", Array{Object{{u"text", text(i + 2)}, {u"marks", Array{}}}}},
                       {u"children", Array{}},
                       {u"annotations", Array{}}});
        }
        // The head offset always has a fractional part (39.5 for block 0), so the text holds
        // non-integer numbers as well as whole ones.
        Object range{{u"anchor", Object{{u"blockId", id(i)}, {u"offset", 22}}},
                     {u"head", Object{{u"blockId", id(i)}, {u"offset", 39.5 + i}}}};
        blocks.emplace_back(Object{
            {u"id", id(i)},
            {u"type", i % 5 == 0 ? u"heading" : u"paragraph"},
            {u"attrs", Object{{u"level", static_cast<int>(i % 3 + 1)},
                              {u"tags", std::move(tags)},
                              {u"score", 0.1 * i}}},
            {u"content", std::move(content)},
            {u"children", std::move(children)},
            {u"annotations", Array{Object{{u"id", id(i + 2000000)},
                                          {u"type", u"highlight"},
                                          {u"attrs", Object{{u"color", u"yellow"}}},
                                          {u"range", std::move(range)}}}},
        });
        approx += 1100;  // rough compact size of one block; corrected below
        ++i;
    }
    return Object{{u"id", id(0)},
                  {u"version", 1},
                  {u"blocks", std::move(blocks)},
                  {u"crossBlockAnnotations", Array{}}};
}

// The reference stays valid until the process exits, which lets callers point into the text
// without copying it.
const std::string& documentText() {
    static const std::string text = [] {
        std::string t = kiv::json::stringify(makeDocument(5u << 20), 2);
        // Scale to ~5 MB whatever the per-block estimate was.
        const double factor = double(5u << 20) / double(t.size());
        return kiv::json::stringify(makeDocument(std::size_t((5u << 20) * factor)), 2);
    }();
    return text;
}

void KivParse(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) {
        // The value is destroyed at the end of each pass, so the time covers freeing the tree as
        // well as building it. The Qt loop does the same.
        Value v = kiv::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["input_bytes"] = double(text.size());
}

void QtParse(benchmark::State& state) {
    const std::string& text = documentText();
    // No copy is made here: `bytes` borrows the static text, which outlives it.
    const QByteArray bytes = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    // A failed parse returns a null document, so this untimed check stops the benchmark from
    // measuring rejections.
    if (QJsonDocument::fromJson(bytes).isNull()) {
        state.SkipWithError("QJsonDocument rejected the text");
        return;
    }
    for (auto _ : state) {
        QJsonDocument d = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void KivStringify(benchmark::State& state) {
    const Value value = kiv::json::parse(documentText());
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = kiv::json::stringify(value);
        // The rate is based on the bytes written, not on the length of the input text, which was
        // produced with a different second argument. The value never changes, so the last size
        // holds for every pass.
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void QtStringify(benchmark::State& state) {
    const std::string& text = documentText();
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size())));
    std::size_t size = 0;
    for (auto _ : state) {
        // The size is taken from Qt's own output, so each library's rate is worked out from what
        // it wrote itself.
        QByteArray out = document.toJson(QJsonDocument::Compact);
        size = std::size_t(out.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

}  // namespace

BENCHMARK(KivParse)->Unit(benchmark::kMillisecond);
BENCHMARK(QtParse)->Unit(benchmark::kMillisecond);
BENCHMARK(KivStringify)->Unit(benchmark::kMillisecond);
BENCHMARK(QtStringify)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
