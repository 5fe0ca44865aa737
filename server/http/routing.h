#pragma once

#include <httplib.h>

#include <initializer_list>
#include <string>

namespace kiv::server {

/// Answers 405 with an `Allow` header naming `allowed` for every other method (of GET, POST, PUT,
/// PATCH, DELETE) on `pattern`, instead of the library's 404 or 400. Register it after the
/// pattern's own handlers.
void refuseOtherMethods(httplib::Server& server, const std::string& pattern,
                        std::initializer_list<const char*> allowed);

}  // namespace kiv::server
