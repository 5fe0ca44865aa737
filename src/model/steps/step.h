#pragma once

// The step interface: one small, named change to a document.

#include <memory>
#include <stdexcept>
#include <string_view>

#include "model/document/document.h"
#include "model/json/json.h"
#include "model/steps/mapping.h"

namespace kiv {

/// A step that cannot find its block ("Block {id} not found", "Block not found for merge",
/// "Parent block {id} not found"). The document given to the step is unchanged.
class StepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StepResult {
    Document doc;
    MappingPtr mapping;
};

class Step;
using StepPtr = std::shared_ptr<Step>;

/// A change made from its arguments. `apply` records what `invert` needs (so take `invert` only
/// of a step that has been applied); applying again overwrites the record. Steps share unchanged
/// blocks between the input and the output document; the input is never changed.
class Step {
public:
    virtual ~Step() = default;

    /// One of the fourteen step names ("insertText", "deleteText", ...).
    [[nodiscard]] virtual std::string_view type() const = 0;
    /// The arguments under their names, as JSON (what stepToJson writes as "params").
    [[nodiscard]] virtual json::Object params() const = 0;
    /// The new document and the mapping of the change; throws StepError when the block is
    /// missing. O(log n) for a change to one block of a document with unique ids.
    [[nodiscard]] virtual StepResult apply(const Document& doc) = 0;
    /// The step that undoes the last application. The document is not used.
    [[nodiscard]] virtual StepPtr invert(const Document& doc) const = 0;
    /// The same change re-targeted through a mapping.
    [[nodiscard]] virtual StepPtr map(const Mapping& mapping) const = 0;
};

}  // namespace kiv
