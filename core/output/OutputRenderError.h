#pragma once

#include <cstdint>
#include <exception>

namespace vantorel {

// Why a scan could not be rendered. A typed value without text; `what()` is the case name.
class OutputRenderError : public std::exception {
  public:
    enum class Kind { barcodeTooLong, emptyBarcode, invalidCharacters, outputTooLong };

    // `length` is the prepared code's length.
    static OutputRenderError barcodeTooLong(std::int64_t length) { return {Kind::barcodeTooLong, length}; }
    static OutputRenderError emptyBarcode() { return {Kind::emptyBarcode, 0}; }
    static OutputRenderError invalidCharacters() { return {Kind::invalidCharacters, 0}; }
    static OutputRenderError outputTooLong() { return {Kind::outputTooLong, 0}; }

    Kind kind() const noexcept { return kind_; }
    // The prepared length for barcodeTooLong, else 0.
    std::int64_t length() const noexcept { return length_; }

    const char* what() const noexcept override;

    bool operator==(const OutputRenderError& other) const noexcept {
        return kind_ == other.kind_ && length_ == other.length_;
    }

  private:
    OutputRenderError(Kind kind, std::int64_t length) : kind_(kind), length_(length) {}

    Kind kind_;
    std::int64_t length_;
};

} // namespace vantorel
