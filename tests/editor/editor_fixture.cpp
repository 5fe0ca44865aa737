/*
 * Turns short test notations into editor input: selections from block ids and offsets, typed text
 * into insertText requests, and key names into key presses. Typing goes straight to the input
 * controller's beforeInput, while a named key passes keyDown first. The harness hands its own
 * manual clock to the assembly as both clock and scheduler, so time moves only when a test says
 * so.
 */
#include "editor_fixture.h"

#include "model/document/queries.h"
#include "model/text/utf.h"

#include <map>

namespace kiv::test {

std::string u8(const std::u16string& s) {
    return toUtf8(s);
}

Selection caret(const std::string& blockId, double offset) {
    return collapsedSelection(blockId, offset);
}

Selection range(const std::string& a, double ao, const std::string& h, double ho) {
    return Selection{{a, ao}, {h, ho}, false};
}

Harness::Harness(Document doc, std::optional<Selection> selection, bool incremental)
    : EditorAssembly(std::move(doc), time, time, std::move(selection), incremental) {}

void Harness::type(const std::string& utf8) {
    const std::u16string text = fromUtf8(utf8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A surrogate pair counts as one keystroke: for U+1F600 the units D83D DE00 go out
        // together and i skips the second. Sending them apart would put half a character into the
        // document.
        std::size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
        content.beforeInput("insertText", text.substr(i, n));
        i += n - 1;
    }
}

bool Harness::key(const std::string& spec) {
    // As a platform does: the key press first, then its text-input request unless suppressed.
    const std::map<std::string, std::string> inputTypes{{"Enter", "insertParagraph"},
                                                        {"Backspace", "deleteContentBackward"},
                                                        {"Delete", "deleteContentForward"}};
    if (auto it = inputTypes.find(spec); it != inputTypes.end()) {
        if (content.keyDown(KeyPress{spec, spec})) return true;
        return content.beforeInput(it->second, std::nullopt);
    }
    KeyPress k;
    std::string rest = spec;
    for (;;) {
        auto plus = rest.find('+');
        // A plus sign in last place is the key itself, not a separator: "Meta++" gives the Meta
        // modifier and then the key "+".
        if (plus == std::string::npos || plus == rest.size() - 1) break;
        const std::string mod = rest.substr(0, plus);
        if (mod == "Meta")
            k.metaKey = true;
        else if (mod == "Ctrl")
            k.ctrlKey = true;
        else if (mod == "Shift")
            k.shiftKey = true;
        else if (mod == "Alt")
            k.altKey = true;
        else
            break;
        rest = rest.substr(plus + 1);
    }
    k.key = rest;
    return content.keyDown(k);
}

}  // namespace kiv::test
