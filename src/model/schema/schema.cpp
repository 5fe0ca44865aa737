/*
 * Holds the lists of known block, mark and annotation types and checks documents against them. The
 * constructor registers the built-in types through the same calls that add plugin types later, and
 * lookups scan those lists by name. Validation walks the block tree depth first, collecting block
 * ids as it goes, and checks the document-level annotations last because they refer to those ids.
 * Problems are gathered as text rather than thrown, so one run reports them all; only registering
 * a type twice throws.
 */
#include "model/schema/schema.h"

#include <algorithm>
#include <unordered_set>

#include "model/document/catalogs.h"
#include "model/document/queries.h"

namespace kiv {

namespace {

// A default does not make an attribute optional by itself: heading's level has both a default and
// required set, so checkAttributes still reports it when absent.
AttributeSpec withDefault(json::Value value, bool required = false) {
    AttributeSpec spec;
    spec.defaultValue = std::move(value);
    spec.required = required;
    return spec;
}

AttributeSpec requiredAttribute() {
    AttributeSpec spec;
    spec.required = true;
    return spec;
}

// Returns a pointer into the vector, or null when no type matches. Adding to that vector can move
// its elements, so don't keep the pointer across a registration.
template <class Spec>
const Spec* findSpec(const std::vector<Spec>& specs, std::string_view type) {
    for (const auto& spec : specs) {
        if (spec.type == type) {
            return &spec;
        }
    }
    return nullptr;
}

template <class Spec>
std::vector<std::string> typesOf(const std::vector<Spec>& specs) {
    std::vector<std::string> types;
    types.reserve(specs.size());
    for (const auto& spec : specs) {
        types.push_back(spec.type);
    }
    return types;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Goes through the spec, not the values, so an attribute the spec doesn't name passes without a
// report. Defaults are not filled in here; an absent optional attribute is just skipped.
void checkAttributes(const json::Object& values, const AttributeSpecs& specs,
                     const std::string& context, std::vector<std::string>& problems) {
    for (const auto& [name, spec] : specs) {
        // Object keys are UTF-16, so the name is widened one char at a time, which is exact for
        // ASCII names.
        const json::Value* value = values.find(std::u16string(name.begin(), name.end()));
        if (value == nullptr) {
            if (spec.required) {
                problems.push_back(context + ": missing required attribute " + quoted(name));
            }
            continue;
        }
        // Without a validate function, a value of any JSON type is accepted.
        if (spec.validate && !spec.validate(*value)) {
            problems.push_back(context + ": invalid value for attribute " + quoted(name));
        }
    }
}

}  // namespace

Schema::Schema() {
    // The fields are positional: type, content kind, attributes, whether children are allowed,
    // allowed child types, allowed marks. In the last two, nullopt means no restriction.
    registerBlock({"paragraph", BlockContent::Inline, {}, false, std::nullopt, std::nullopt});
    registerBlock({"heading",
                   BlockContent::Inline,
                   {{"level", withDefault(1, true)}},
                   false,
                   std::nullopt,
                   std::nullopt});
    registerBlock({"code",
                   BlockContent::Inline,
                   {{"language", withDefault(u"plain")}},
                   false,
                   std::nullopt,
                   std::nullopt});
    registerBlock({"blockquote", BlockContent::Inline, {}, true, std::nullopt, std::nullopt});
    // List items nest only in each other, whereas blockquote above allows children and names no
    // list, so it takes any block type.
    registerBlock({"list-item",
                   BlockContent::Inline,
                   {{"indent", withDefault(0)}, {"listType", withDefault(u"bullet")}},
                   true,
                   std::vector<std::string>{"list-item"},
                   std::nullopt});
    registerBlock({"horizontal-rule", BlockContent::Void, {}, false, std::nullopt, std::nullopt});
    registerBlock({"image",
                   BlockContent::Void,
                   {{"src", requiredAttribute()}, {"alt", withDefault(u"")}},
                   false,
                   std::nullopt,
                   std::nullopt});

    // The fields are type, inclusive, excluded marks and attributes; nullopt means it excludes
    // nothing or has no attributes to check.
    registerMark({"bold", true, std::nullopt, std::nullopt});
    registerMark({"italic", true, std::nullopt, std::nullopt});
    // The name is also a block type. That is no clash, since blocks, marks and annotations are
    // kept in separate lists.
    registerMark({"code", false, std::vector<std::string>{"bold", "italic"}, std::nullopt});
    registerMark({"underline", true, std::nullopt, std::nullopt});
    registerMark({"strikethrough", true, std::nullopt, std::nullopt});
    registerMark({"link", false, std::nullopt,
                  AttributeSpecs{{"href", requiredAttribute()}, {"title", withDefault(u"")}}});
    registerMark(
        {"noteLink", false, std::nullopt,
         AttributeSpecs{{"noteId", requiredAttribute()}, {"noteTitle", withDefault(u"")}}});

    registerAnnotation({"highlight", {{"color", withDefault(u"yellow")}}, true});
    registerAnnotation({"comment", {{"commentId", requiredAttribute()}}, true});
    // The final false keeps an entity link inside one block, while highlight and comment may run
    // from one block into another.
    registerAnnotation({"entity-link",
                        {{"entityId", requiredAttribute()},
                         {"entityName", withDefault(u"")},
                         {"entityType", withDefault(u"custom")}},
                        false});
}

void Schema::registerBlock(BlockSpec spec) {
    // Checked before the push, so a failed call leaves the list as it was. Types stay unique, and
    // findSpec's first match is the only one.
    if (hasBlock(spec.type)) {
        throw SchemaError("Block type " + quoted(spec.type) + " is already registered");
    }
    m_blocks.push_back(std::move(spec));
}

void Schema::registerMark(MarkSpec spec) {
    if (hasMark(spec.type)) {
        throw SchemaError("Mark type " + quoted(spec.type) + " is already registered");
    }
    m_marks.push_back(std::move(spec));
}

void Schema::registerAnnotation(AnnotationSpec spec) {
    if (hasAnnotation(spec.type)) {
        throw SchemaError("Annotation type " + quoted(spec.type) + " is already registered");
    }
    m_annotations.push_back(std::move(spec));
}

const BlockSpec* Schema::getBlockSpec(std::string_view type) const {
    return findSpec(m_blocks, type);
}
const MarkSpec* Schema::getMarkSpec(std::string_view type) const {
    return findSpec(m_marks, type);
}
const AnnotationSpec* Schema::getAnnotationSpec(std::string_view type) const {
    return findSpec(m_annotations, type);
}

// The relation is read from otherType's spec alone and is not symmetric: with the built-in marks,
// bold is excluded by code, but asking whether code is excluded by bold gives false. An unknown
// otherType excludes nothing.
bool Schema::isMarkExcluded(std::string_view markType, std::string_view otherType) const {
    const MarkSpec* other = getMarkSpec(otherType);
    if (other == nullptr || !other->excludes) {
        return false;
    }
    return std::find(other->excludes->begin(), other->excludes->end(), markType) !=
           other->excludes->end();
}

bool Schema::isMarkInclusive(std::string_view type) const {
    const MarkSpec* spec = getMarkSpec(type);
    // An unknown mark counts as inclusive.
    return spec == nullptr || spec->inclusive;
}

std::vector<std::string> Schema::allBlockTypes() const {
    return typesOf(m_blocks);
}
std::vector<std::string> Schema::allMarkTypes() const {
    return typesOf(m_marks);
}
std::vector<std::string> Schema::allAnnotationTypes() const {
    return typesOf(m_annotations);
}

bool Schema::canHaveChildren(std::string_view type) const {
    const BlockSpec* spec = getBlockSpec(type);
    return spec != nullptr && spec->allowChildren;
}

// An empty result means either an unknown type or no list of allowed children. It doesn't mean
// children are allowed: paragraph gives nullopt too, so ask canHaveChildren as well.
std::optional<std::vector<std::string>> Schema::getAllowedChildren(std::string_view type) const {
    const BlockSpec* spec = getBlockSpec(type);
    return spec == nullptr ? std::nullopt : spec->allowedChildren;
}

namespace {

// State for a single validation run. seen gathers the ids of visited blocks and problems grows in
// visiting order, so use a fresh one for each document.
struct Validator {
    const Schema& schema;
    std::vector<std::string> problems;
    std::unordered_set<std::string> seen;

    // Ends are looked up among the blocks visited so far. For an annotation on a block, that means
    // the block itself and those before it; for the document's own annotations, the whole tree.
    void checkAnnotation(const Annotation& annotation, const std::string& context) {
        const AnnotationSpec* spec = schema.getAnnotationSpec(annotation.type);
        if (spec == nullptr) {
            problems.push_back(context + ": unknown annotation type " + quoted(annotation.type));
            // Without a spec there are no attributes or span rule to check against, so one problem
            // is enough.
            return;
        }
        checkAttributes(annotation.attrs, spec->attrs,
                        context + " annotation " + quoted(annotation.type), problems);
        const auto& anchor = annotation.range.anchor.blockId;
        const auto& head = annotation.range.head.blockId;
        if (!seen.contains(anchor)) {
            problems.push_back(context + ": unknown anchor block " + quoted(anchor));
        }
        if (!seen.contains(head)) {
            problems.push_back(context + ": unknown head block " + quoted(head));
        }
        if (anchor != head && !spec->crossBlock) {
            problems.push_back(context + ": annotation " + quoted(annotation.type) +
                               " cannot span blocks");
        }
    }

    // Visits a block before its children. parent is null for a top-level block, which skips the
    // check on allowed child types.
    void checkBlock(const Block& block, const Block* parent) {
        // insert reports false in second when the id is already there. The duplicate is still
        // checked in full.
        if (!seen.insert(block.id).second) {
            problems.push_back("duplicate block id " + quoted(block.id));
        }
        const std::string blockContext = "block " + quoted(block.id);
        const BlockSpec* spec = schema.getBlockSpec(block.type);
        // An unknown type skips only the checks that need its spec; marks, annotations and
        // children are still examined below.
        if (spec == nullptr) {
            problems.push_back("unknown block type " + quoted(block.type) + " for block " +
                               quoted(block.id));
        } else {
            checkAttributes(block.attrs, spec->attrs, blockContext, problems);
            // Void rules out text, not children: tab-group is void and still holds tab-panel
            // blocks.
            if (spec->content == BlockContent::Void && blockTextLength(block) > 0) {
                problems.push_back("void block " + quoted(block.id) +
                                   " must not contain inline content");
            }
            if (!block.children.empty() && !spec->allowChildren) {
                problems.push_back("block " + quoted(block.id) + " of type " + quoted(block.type) +
                                   " cannot have children");
            }
            if (parent != nullptr) {
                const auto allowed = schema.getAllowedChildren(parent->type);
                // A parent that is unknown or has no list yields nullopt and restricts nothing
                // here. A paragraph inside a list-item is reported at this point; one inside a
                // paragraph was already reported on the parent, as having children at all.
                if (allowed &&
                    std::find(allowed->begin(), allowed->end(), block.type) == allowed->end()) {
                    problems.push_back("block " + quoted(block.id) + " of type " +
                                       quoted(block.type) + " is not allowed inside " +
                                       quoted(parent->type));
                }
            }
        }
        for (std::size_t i = 0; i < block.content.size(); ++i) {
            const std::string context = blockContext + " segment " + std::to_string(i);
            for (const Mark& mark : block.content[i].marks) {
                const MarkSpec* markSpec = schema.getMarkSpec(mark.type);
                if (markSpec == nullptr) {
                    problems.push_back(context + ": unknown mark type " + quoted(mark.type));
                    continue;
                }
                // spec is null when the block type is unknown, so it is tested again here.
                if (spec != nullptr && spec->allowedMarks &&
                    std::find(spec->allowedMarks->begin(), spec->allowedMarks->end(), mark.type) ==
                        spec->allowedMarks->end()) {
                    problems.push_back(context + ": mark " + quoted(mark.type) +
                                       " is not allowed in " + quoted(block.type));
                }
                if (markSpec->attrs) {
                    // Missing or non-object attributes are treated as an empty object, so required
                    // ones are still reported. A link without attributes in the first segment of
                    // block b1 gives: block "b1" segment 0 mark "link": missing required attribute
                    // "href".
                    static const json::Object empty;
                    const json::Object& values =
                        mark.attrs && mark.attrs->isObject() ? mark.attrs->asObject() : empty;
                    checkAttributes(values, *markSpec->attrs,
                                    context + " mark " + quoted(mark.type), problems);
                }
            }
        }
        for (const auto& annotation : block.annotations) {
            checkAnnotation(annotation, blockContext);
        }
        for (const auto& child : block.children) {
            checkBlock(child, &block);
        }
    }
};

}  // namespace

std::vector<std::string> Schema::validateDocument(const Document& doc) const {
    Validator validator{*this, {}, {}};
    for (const Block& block : doc.blocks) {
        validator.checkBlock(block, nullptr);
    }
    // Must follow the block loop, because the anchors and heads are looked up in the ids it
    // collected.
    for (const auto& annotation : doc.crossBlockAnnotations) {
        validator.checkAnnotation(annotation, "document");
    }
    // A member of a local object is not moved implicitly on return; without std::move the list
    // would be copied.
    return std::move(validator.problems);
}

BlockSpec todoItemBlockSpec() {
    return {"todo-item",
            BlockContent::Inline,
            {{"checked", withDefault(false)}, {"indent", withDefault(0)}},
            false,
            std::nullopt,
            std::nullopt};
}

BlockSpec calloutBlockSpec() {
    AttributeSpec variant = withDefault(u"info");
    // Called only when the attribute is present, so an absent variant passes. The type is tested
    // before asString, and each allowed name is widened to UTF-16 for the comparison.
    variant.validate = [](const json::Value& value) {
        if (!value.isString()) {
            return false;
        }
        const auto& text = value.asString();
        return std::any_of(
            CALLOUT_VARIANTS.begin(), CALLOUT_VARIANTS.end(),
            [&](std::string_view v) { return text == std::u16string(v.begin(), v.end()); });
    };
    return {"callout", BlockContent::Inline, {{"variant", variant}},
            false,     std::nullopt,         std::nullopt};
}

// Accepts only tab-panel children, but the limit runs one way: nothing in the tab-panel spec ties
// it to a tab-group parent.
BlockSpec tabGroupBlockSpec() {
    return {"tab-group",
            BlockContent::Void,
            {{"activeTab", withDefault(0)}},
            true,
            std::vector<std::string>{"tab-panel"},
            std::nullopt};
}

BlockSpec tabPanelBlockSpec() {
    return {"tab-panel", BlockContent::Inline, {{"label", withDefault(u"Tab")}},
            false,       std::nullopt,         std::nullopt};
}

void registerPluginBlockTypes(Schema& schema) {
    // Elements of an initializer list are const, so each spec is copied into the loop variable,
    // and that copy can then be moved into the schema.
    for (auto spec :
         {todoItemBlockSpec(), calloutBlockSpec(), tabGroupBlockSpec(), tabPanelBlockSpec()}) {
        // Skipping known types lets this run twice on one schema without registerBlock throwing. A
        // spec registered earlier under the same name is kept.
        if (!schema.hasBlock(spec.type)) {
            schema.registerBlock(std::move(spec));
        }
    }
}

Schema defaultSchemaWithPlugins() {
    Schema schema;
    registerPluginBlockTypes(schema);
    return schema;
}

}  // namespace kiv
