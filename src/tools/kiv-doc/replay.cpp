// kiv-doc replay SCRIPT [--doc FILE]: runs an editor with the default plugins over a document and
// a script of input events (JSON lines), then prints the editor's state as one JSON object.

#include "tools/kiv-doc/commands.h"

#include "base/clock.h"
#include "editor/core/editor_assembly.h"
#include "editor/core/params.h"
#include "model/document/queries.h"
#include "model/format/document_json.h"
#include "model/format/welcome.h"
#include "model/json/json.h"
#include "model/text/utf.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace kiv::doc {

namespace {

// A fault in one script line; the message is completed with the line number.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Answers a reference into the object, so it must not be kept longer than the parsed event.
const json::Value& member(const json::Object& o, std::u16string_view key) {
    const json::Value* v = o.find(key);
    if (!v) throw ScriptError("missing \"" + toUtf8(key) + "\"");
    return *v;
}

// An absent key counts as false, but a key that is present must hold a boolean: null or 1 is a
// fault.
bool flag(const json::Object& o, std::u16string_view key) {
    const json::Value* v = o.find(key);
    if (!v) return false;
    if (!v->isBool()) throw ScriptError("\"" + toUtf8(key) + "\" must be a boolean");
    return v->asBool();
}

std::u16string text(const json::Value& v, const char* what) {
    if (!v.isString()) throw ScriptError(std::string("\"") + what + "\" must be a string");
    return v.asString();
}

// [blockIndex, offset] (index in document order) or ["blockId", offset].
DocumentPosition position(const json::Value& v, const Document& doc) {
    // The tests run left to right, so asArray() is reached only for an array and element 1 only
    // when there are two.
    if (!v.isArray() || v.asArray().size() != 2 || !v.asArray()[1].isNumber())
        throw ScriptError("a position is [blockIndex, offset] or [\"blockId\", offset]");
    const json::Value& first = v.asArray()[0];
    const double offset = v.asArray()[1].asNumber();
    // An id is passed on without being looked up in the document; only the index form is checked
    // here.
    if (first.isString()) return DocumentPosition{toUtf8(first.asString()), offset};
    if (!first.isNumber()) throw ScriptError("a position's block is an index or an id");
    const auto flat = flattenBlocks(doc);
    const double index = first.asNumber();
    // The range is tested before the cast, because casting a negative or too large double to
    // size_t is undefined; writing it as !(index >= 0) refuses NaN as well. The last test refuses
    // fractions: 1.5 casts to 1, which differs. With 3 blocks, 2 is accepted and 3 is out of
    // range.
    if (!(index >= 0) || index >= static_cast<double>(flat.size()) ||
        index != static_cast<double>(static_cast<std::size_t>(index)))
        throw ScriptError("block index " + json::numberToString(index) + " is out of range");
    return DocumentPosition{flat[static_cast<std::size_t>(index)]->id, offset};
}

// Answers the stroke's two points: x 0 is where it starts, x 100 where it ends.
class StrokeHitTest final : public HitTestProvider {
public:
    // Both ends are set by a "stroke" event before it sends its pointer calls, and keep their
    // values until the next stroke.
    DocumentPosition from;
    DocumentPosition to;
    std::optional<HitTestResult> hitTest(ViewportPoint p) override {
        return HitTestResult{p.x < 50 ? from : to, "after"};
    }
};

// Holds the hand-driven clock, so that it is made before the editor that borrows it.
struct SessionTime {
    ManualScheduler time{0};
};

// Bases are built in the order listed, so the clock in SessionTime exists when EditorAssembly is
// handed it, and it is destroyed after the assembly. Swapping the two would give the editor a
// clock that is not yet built.
struct Session : SessionTime, EditorAssembly {
    StrokeHitTest hits;

    explicit Session(Document doc) : EditorAssembly(std::move(doc), time, time) {
        editor.setHitTestProvider(&hits);
    }

    // Plays one event. Its first entry names the kind and the remaining entries are parameters, as
    // in {"key": "b", "meta": true}; keys that a kind does not read are ignored. A fault is thrown
    // as an exception, and runReplay adds the script line to it.
    void run(const json::Object& e) {
        if (e.size() == 0) throw ScriptError("an event needs a key");
        const std::u16string& key = e.begin()->first;
        const Document& doc = editor.doc();
        if (key == u"select") {
            const json::Value& s = member(e, u"select");
            if (!s.isObject()) throw ScriptError("\"select\" must be an object");
            const auto anchor = position(member(s.asObject(), u"anchor"), doc);
            const auto head = position(member(s.asObject(), u"head"), doc);
            // The third value is worked out from the two ends and not read from the script: it is
            // true when anchor and head are the same point.
            editor.updateSelection(Selection{anchor, head, anchor == head});
        } else if (key == u"input") {
            const json::Value* data = e.find(u"data");
            std::optional<std::u16string> d;
            // Missing and null data both leave d without a value, while "" is passed on as an
            // empty text.
            if (data && !data->isNull()) d = text(*data, "data");
            content.beforeInput(toUtf8(text(member(e, u"input"), "input")), d);
        } else if (key == u"key") {
            KeyPress k;
            k.key = toUtf8(text(member(e, u"key"), "key"));
            if (const json::Value* code = e.find(u"code")) k.code = toUtf8(text(*code, "code"));
            k.metaKey = flag(e, u"meta");
            k.ctrlKey = flag(e, u"ctrl");
            k.shiftKey = flag(e, u"shift");
            k.altKey = flag(e, u"alt");
            content.keyDown(k);
        } else if (key == u"compositionStart") {
            content.compositionStart();
        } else if (key == u"compositionEnd") {
            const json::Value& t = member(e, u"compositionEnd");
            // Null means that no text is given, which is kept apart from an empty string.
            content.compositionEnd(t.isNull()
                                       ? std::nullopt
                                       : std::optional<std::u16string>(text(t, "compositionEnd")));
        } else if (key == u"paste") {
            content.paste(text(member(e, u"paste"), "paste"));
        } else if (key == u"command") {
            Command c{toUtf8(text(member(e, u"command"), "command")), {}, "user"};
            if (const json::Value* p = e.find(u"params")) {
                if (!p->isObject()) throw ScriptError("\"params\" must be an object");
                c.params = p->asObject();
            }
            editor.dispatch(c);
        } else if (key == u"undo") {
            editor.undo();
        } else if (key == u"redo") {
            editor.redo();
        } else if (key == u"highlightTool") {
            // The colour is set before the tool is switched, so it already applies when the tool
            // becomes active. Without "color" the earlier setting is left alone.
            if (const json::Value* color = e.find(u"color"))
                highlight.setColor(toUtf8(text(*color, "color")));
            highlight.setActive(flag(e, u"highlightTool"));
        } else if (key == u"stroke") {
            const json::Value& s = member(e, u"stroke");
            if (!s.isObject()) throw ScriptError("\"stroke\" must be an object");
            // Both ends are resolved before the first pointer call, because the editor gets its
            // positions from hits during those calls. The press at x 0 is below 50 and answers
            // from; the move and the release at x 100 answer to.
            hits.from = position(member(s.asObject(), u"from"), doc);
            hits.to = position(member(s.asObject(), u"to"), doc);
            editor.pointerDown({0, 0});
            editor.pointerMove({100, 0});
            editor.pointerUp({100, 0});
        } else {
            throw ScriptError("unknown event \"" + toUtf8(key) + "\"");
        }
        // Runs after each event and not once at the end, so that work an event left with the clock
        // is done before the next line is played or the result is read.
        time.runPending();
    }

    // Reads the state without playing anything further. Decoration ids, types and sources are
    // UTF-8 in the editor and are converted because JSON strings here are UTF-16.
    [[nodiscard]] json::Value result() const {
        json::Object out;
        out.set(u"document", documentToJson(editor.doc()));
        out.set(u"selection", selectionToJson(editor.selection()));
        out.set(u"version", json::Value(editor.doc().version));
        out.set(u"canUndo", json::Value(editor.canUndo()));
        out.set(u"canRedo", json::Value(editor.canRedo()));
        const EditorStats s = editor.stats();
        json::Object stats;
        stats.set(u"words", json::Value(s.words));
        stats.set(u"chars", json::Value(s.chars));
        stats.set(u"blocks", json::Value(s.blocks));
        stats.set(u"highlights", json::Value(s.highlights));
        out.set(u"stats", json::Value(std::move(stats)));
        json::Array decorations;
        for (const auto& d : editor.getDecorations()) {
            json::Object o;
            o.set(u"id", json::Value(fromUtf8(d.id)));
            o.set(u"type", json::Value(fromUtf8(d.type)));
            o.set(u"range", rangeToJson(d.range));
            o.set(u"attributes", json::Value(d.attributes));
            o.set(u"source", json::Value(fromUtf8(d.source)));
            decorations.push_back(json::Value(std::move(o)));
        }
        out.set(u"decorations", json::Value(std::move(decorations)));
        return json::Value(std::move(out));
    }
};

// Checks the arguments, loads the document, then the script, and plays it line by line in one
// Session, so events build on each other. The JSON is written only after the last line has
// succeeded; a fault at any line leaves nothing on out.
int runReplay(std::span<const std::string> args, std::istream& in, std::ostream& out,
              std::ostream& err) {
    std::optional<std::string> script;
    std::optional<std::string> docFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--doc") {
            if (i + 1 >= args.size()) return usageError(err, "replay", "--doc needs a file");
            // Steps over the file name, so it is not taken for SCRIPT on the next round. If --doc
            // is repeated, the last file counts.
            docFile = args[++i];
        } else if (!script) {
            script = args[i];
        } else {
            return usageError(err, "replay", "unexpected argument " + args[i]);
        }
    }
    if (!script) return usageError(err, "replay", "missing SCRIPT");
    // Standard input can be read through only once; the second reader would find it empty.
    if (*script == "-" && docFile && *docFile == "-")
        return usageError(err, "replay", "SCRIPT and --doc cannot both read standard input");

    Document doc;
    if (docFile) {
        auto read = readDocument(*docFile, in, err);
        if (!read) return 1;
        doc = std::move(*read);
    } else {
        doc = createWelcomeDocument();
    }
    auto bytes = readInput(*script, in, err);
    if (!bytes) return 1;

    try {
        Session session(std::move(doc));
        std::istringstream lines(*bytes);
        std::string line;
        std::size_t number = 0;
        while (std::getline(lines, line)) {
            ++number;
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            // This inner handler names the script line. The outer one catches what fails outside
            // the lines, while the session is built or its result is written.
            try {
                const json::Value event = json::parse(line);
                if (!event.isObject()) throw ScriptError("an event is a JSON object");
                session.run(event.asObject());
            } catch (const std::exception& e) {
                err << "kiv-doc: " << displayName(*script) << ": line " << number << ": "
                    << e.what() << "\n";
                return 1;
            }
        }
        out << json::stringify(session.result(), 2) << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << "kiv-doc: " << e.what() << "\n";
        return 1;
    }
}

// Its constructor runs before main and puts replay into the registry. runReplay is local to this
// file, so this entry is how findCommand reaches it.
const CommandRegistrar kReplay{"replay", runReplay, "SCRIPT [--doc FILE]"};

}  // namespace

}  // namespace kiv::doc
