/*
 * Carries positions across a change: IdentityMapping leaves them alone, while OffsetMapping with 3
 * units inserted at 4 takes offset 4 to 7, or keeps it with Bias::Left.
 */
#include "model/steps/mapping.h"

#include <algorithm>

namespace kiv {

DocumentPosition IdentityMapping::map(const DocumentPosition& position, Bias /*bias*/) const {
    return position;
}

DocumentPosition OffsetMapping::map(const DocumentPosition& position, Bias bias) const {
    if (position.blockId != blockId || position.offset < editOffset ||
        (position.offset == editOffset && bias == Bias::Left)) {
        return position;
    }
    return {position.blockId, std::max(0.0, position.offset + delta)};
}

}  // namespace kiv
