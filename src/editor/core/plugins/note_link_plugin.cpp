/*
 * Adds the noteLink mark to the schema and turns each marked text segment into a decoration that
 * carries the note's id and title.
 */
#include "editor/core/plugins/note_link_plugin.h"

#include "model/text/utf.h"

namespace kiv {

void NoteLinkPlugin::onSchemaExtend(Schema& schema) {
    MarkSpec spec;
    spec.type = "noteLink";
    spec.inclusive = false;
    spec.attrs = AttributeSpecs{{"noteId", AttributeSpec{std::nullopt, true, {}}},
                                {"noteTitle", AttributeSpec{json::Value(u""), false, {}}}};
    // A mark that exists already is met by catching the error, where the block plugins ask the
    // schema first.
    try {
        schema.registerMark(std::move(spec));
    } catch (const SchemaError&) {
        // The default schema has it already.
    }
}

std::vector<Decoration> NoteLinkPlugin::decorateBlock(const Block& block,
                                                      const DecorationContext&) {
    std::vector<Decoration> out;
    std::size_t start = 0;
    for (const auto& segment : block.content) {
        // Offsets add up over all segments, linked or not. With "See " followed by a linked
        // "Plan", the second segment starts at 4 and ends at 8, and its id ends in "-4".
        const std::size_t end = start + segment.text.size();
        for (const auto& mark : segment.marks) {
            if (mark.type != "noteLink") continue;
            json::Object attrs;
            const json::Value* noteId = mark.attrs ? mark.attrs->get(u"noteId") : nullptr;
            const json::Value* noteTitle = mark.attrs ? mark.attrs->get(u"noteTitle") : nullptr;
            // Both keys are always set, with a default json::Value where the mark lacks the
            // attribute.
            attrs.set(u"noteId", noteId ? *noteId : json::Value());
            attrs.set(u"noteTitle", noteTitle ? *noteTitle : json::Value());
            out.push_back(Decoration{"note-link-" + block.id + "-" + std::to_string(start),
                                     "noteLink",
                                     DocumentRange{{block.id, static_cast<double>(start)},
                                                   {block.id, static_cast<double>(end)}},
                                     std::move(attrs), "note-link-plugin"});
            // One decoration per segment, even if it has several noteLink marks; the first one
            // wins.
            break;
        }
        start = end;
    }
    return out;
}

}  // namespace kiv
