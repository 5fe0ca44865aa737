#pragma once

#include <string>
#include <vector>

#include "model/document/block.h"
#include "model/document/block_list.h"

namespace kiv {

/// A note's body. A value: copying a Document is cheap (blocks are shared, never changed in
/// place); every change makes a new Document through a step.
struct Document {
    std::string id;
    double version = 1;
    BlockList blocks;
    std::vector<Annotation> crossBlockAnnotations;

    bool operator==(const Document&) const = default;
};

/// The editor's selection; `isCollapsed` is set by whoever builds it.
struct Selection {
    DocumentPosition anchor;
    DocumentPosition head;
    bool isCollapsed = true;

    bool operator==(const Selection&) const = default;
};

}  // namespace kiv
