#pragma once

#include <exception>

namespace vantorel {

// The one failure type of the Noise layer. It carries its case and nothing else: no text, so
// nothing secret can leak through a message.
class NoiseError : public std::exception {
  public:
    enum class Kind {
        decryptFailed,    // a tag did not verify, or a ciphertext is too short to hold one
        malformedMessage, // a handshake message of the wrong length, or a call in the wrong stage
        nonceExhausted,   // the counter has reached its last value
        invalidKey,       // a refused public key, or a key agreement that failed or gave zeros
        messageTooLarge,  // a plaintext or ciphertext over the size limit
    };

    explicit NoiseError(Kind kind) noexcept : kind_(kind) {}

    Kind kind() const noexcept { return kind_; }
    // The case name, e.g. "decryptFailed".
    const char* what() const noexcept override;

    friend bool operator==(const NoiseError& a, const NoiseError& b) noexcept { return a.kind_ == b.kind_; }

  private:
    Kind kind_;
};

} // namespace vantorel
