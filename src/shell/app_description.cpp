/*
 * Gathers the fixed identity, window and resource settings the shell starts from, and refuses to
 * hand them out unless the window's start path resolves in the built-in store.
 */
#include "shell/app_description.h"

#include <stdexcept>

namespace kiv {

AppDescription buildAppDescription() {
    AppDescription description;
    description.identity = {
        .productName = QStringLiteral("Kiv Desktop"),
        .version = QStringLiteral("0.1.0"),
        .identifier = QStringLiteral("io.kiv.desktop"),
        .author = QStringLiteral("Kiv Editor"),
    };
    description.window = {
        .label = QStringLiteral("main"),
        .title = QStringLiteral("Kiv Desktop"),
        .startPath = QStringLiteral("/"),
        .size = QSize(1440, 960),
        .minimumSize = QSize(1100, 760),
        .maximumSize = std::nullopt,
        .fullscreen = false,
    };
    // The description borrows the store through a plain pointer, so the store has to outlive each
    // copy of it.
    description.resources = &ResourceStore::builtin();
    if (!description.resources->resolve(description.window.startPath))
        throw std::runtime_error("the resource store has no start page (index.html)");
    return description;
}

}  // namespace kiv
