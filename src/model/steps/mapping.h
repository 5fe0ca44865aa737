#pragma once

#include <memory>
#include <string>

#include "model/document/block.h"

namespace kiv {

enum class Bias { Left, Right };

/// Carries a position from the document before a change to the document after it.
class Mapping {
public:
    virtual ~Mapping() = default;
    [[nodiscard]] virtual DocumentPosition map(const DocumentPosition& position,
                                               Bias bias = Bias::Right) const = 0;
};

using MappingPtr = std::shared_ptr<const Mapping>;

/// Every position unchanged.
class IdentityMapping final : public Mapping {
public:
    [[nodiscard]] DocumentPosition map(const DocumentPosition& position,
                                       Bias bias = Bias::Right) const override;
};

/// A text insertion (delta > 0) or deletion (delta < 0) at `editOffset` of one block. Positions
/// in other blocks, before the edit, or at it with Bias::Left stay; others move by `delta`, but
/// never below 0.
class OffsetMapping final : public Mapping {
public:
    OffsetMapping(std::string blockId, double editOffset, double delta)
        : blockId(std::move(blockId)), editOffset(editOffset), delta(delta) {}
    [[nodiscard]] DocumentPosition map(const DocumentPosition& position,
                                       Bias bias = Bias::Right) const override;

    std::string blockId;
    double editOffset;
    double delta;
};

}  // namespace kiv
