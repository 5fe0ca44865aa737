#pragma once

#include <string_view>

namespace kiv::server::ai {

/// True for a common Russian or English function word that carries no theme. `lowerFolded` is the
/// word lower-cased with "ё" folded to "е". O(1).
bool isStopWord(std::string_view lowerFolded);

}  // namespace kiv::server::ai
