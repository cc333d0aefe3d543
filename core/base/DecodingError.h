#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vantorel {

// A JSON value that could not be read as the type asked for. `codingPath` names the value
// that failed, as in "components[2].type" (empty for the top-level value).
class DecodingError : public std::runtime_error {
  public:
    enum class Kind {
        typeMismatch,  // the value has another JSON type
        valueNotFound, // the value is null where one is required
        keyNotFound,   // a required key is absent
        dataCorrupted, // the type is right but the content is not acceptable
    };

    DecodingError(Kind kind, std::string codingPath, std::string description);

    Kind kind() const noexcept { return kind_; }
    const std::string& codingPath() const noexcept { return codingPath_; }
    const std::string& description() const noexcept { return description_; }

  private:
    Kind kind_;
    std::string codingPath_;
    std::string description_;
};

// The value of a required key of a JSON object; throws keyNotFound when the key is absent
// and valueNotFound when it holds null. The coding path is the key.
const nlohmann::json& jsonRequired(const nlohmann::json& object, const char* key);
const nlohmann::ordered_json& jsonRequired(const nlohmann::ordered_json& object, const char* key);

// A JSON number as a signed 64-bit integer: whole and in range, or none. Booleans and
// strings are never numbers here.
std::optional<std::int64_t> jsonInt64(const nlohmann::json& value);
std::optional<std::int64_t> jsonInt64(const nlohmann::ordered_json& value);

} // namespace vantorel
