#pragma once

// The one error type that routes and services throw. The server's exception handler renders it as
// the JSON body {message, error, details} with its status; anything else becomes a 500.

#include <stdexcept>
#include <string>

#include "model/json/json.h"

namespace kiv::server {

class ApiError : public std::runtime_error {
public:
    /// `code` is the machine-readable `error` member ("not_found", "validation_failed", ...);
    /// `message` is the text for the user; `details` any JSON value (null when there is none).
    ApiError(int status, std::string code, const std::string& message,
             json::Value details = nullptr)
        : std::runtime_error(message),
          m_status(status),
          m_code(std::move(code)),
          m_details(std::move(details)) {}

    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const std::string& code() const { return m_code; }
    [[nodiscard]] const json::Value& details() const { return m_details; }

    static ApiError badRequest(const std::string& message, json::Value details = nullptr) {
        return {400, "bad_request", message, std::move(details)};
    }
    /// 422 naming the offending field (a path such as "entities[2].type").
    static ApiError invalidField(const std::string& field, const std::string& message);
    static ApiError unauthorized(const std::string& message = "Требуется вход") {
        return {401, "unauthorized", message};
    }
    static ApiError notFound(const std::string& message = "Не найдено") {
        return {404, "not_found", message};
    }

private:
    int m_status;
    std::string m_code;
    json::Value m_details;
};

}  // namespace kiv::server
