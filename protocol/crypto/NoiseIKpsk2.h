#pragma once

#include "protocol/crypto/CipherState.h"
#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/crypto/Curve25519PublicKey.h"
#include "protocol/crypto/SymmetricState.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The two roles of the Noise_IKpsk2_25519_ChaChaPoly_SHA256 handshake. They do no I/O and draw
// no randomness: the ephemeral keys come in from the caller, so fixed keys and payloads give the
// same bytes every time. A call that throws leaves its object exactly as it was.
namespace vantorel::NoiseIKpsk2 {

inline constexpr std::string_view protocolName = "Noise_IKpsk2_25519_ChaChaPoly_SHA256";
// No handshake message is longer than this.
inline constexpr std::size_t maxMessageLength = 65535;
// A message's fixed part: message 1 carries e, the encrypted s and the payload's tag; message 2
// carries e and the payload's tag.
inline constexpr std::size_t message1Overhead = 32 + (32 + CipherState::tagLength) + CipherState::tagLength;
inline constexpr std::size_t message2Overhead = 32 + CipherState::tagLength;
inline constexpr std::size_t pskLength = 32;

// What each side keeps once the handshake is complete.
struct Result {
    CipherState send;
    CipherState receive;
    SymmetricState::Hash handshakeHash;
    Curve25519PublicKey remoteStatic;
};

// The phone's role: knows the responder's static key in advance and holds the psk from the
// start (its length is checked when message 1 is written).
class Initiator {
  public:
    Initiator(std::span<const std::uint8_t> prologue, Curve25519PrivateKey staticKey,
              Curve25519PublicKey remoteStatic, std::span<const std::uint8_t> psk,
              Curve25519PrivateKey ephemeral);

    Initiator(const Initiator&) = default;
    Initiator(Initiator&&) = default;
    Initiator& operator=(const Initiator&) = default;
    Initiator& operator=(Initiator&&) = default;
    ~Initiator();

    // Message 1 (96 + payload bytes). Throws NoiseError.
    std::vector<std::uint8_t> writeMessage1(std::span<const std::uint8_t> payload);
    // The responder's payload and the finished handshake. Throws NoiseError.
    std::pair<std::vector<std::uint8_t>, Result> readMessage2(std::span<const std::uint8_t> message);

  private:
    enum class Stage { start, sentMessage1, finished };

    SymmetricState symmetric_;
    Stage stage_ = Stage::start;
    Curve25519PrivateKey staticKey_;
    Curve25519PublicKey remoteStatic_;
    std::vector<std::uint8_t> psk_;
    Curve25519PrivateKey ephemeral_;
};

// The receiver's role: learns the initiator's static key from message 1 and is given the psk
// only for message 2, so the psk can be chosen once the peer has identified itself.
class Responder {
  public:
    Responder(std::span<const std::uint8_t> prologue, Curve25519PrivateKey staticKey,
              Curve25519PrivateKey ephemeral);

    // The initiator's static key and payload. Throws NoiseError.
    std::pair<Curve25519PublicKey, std::vector<std::uint8_t>>
    readMessage1(std::span<const std::uint8_t> message);
    // Message 2 (48 + payload bytes) and the finished handshake. Throws NoiseError.
    std::pair<std::vector<std::uint8_t>, Result> writeMessage2(std::span<const std::uint8_t> payload,
                                                               std::span<const std::uint8_t> psk);

  private:
    enum class Stage { start, readMessage1, finished };

    SymmetricState symmetric_;
    Stage stage_ = Stage::start;
    Curve25519PrivateKey staticKey_;
    Curve25519PrivateKey ephemeral_;
    std::optional<Curve25519PublicKey> remoteEphemeral_;
    std::optional<Curve25519PublicKey> remoteStatic_;
};

} // namespace vantorel::NoiseIKpsk2
