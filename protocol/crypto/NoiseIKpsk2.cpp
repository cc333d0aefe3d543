/*
 * Runs the two-message handshake, with Initiator writing message 1 and reading message 2 while
 * Responder does the reverse. Both start from the same prologue and responder static key, then
 * feed the same values in the same order into a SymmetricState; any difference makes a later
 * decryption fail. Each step works on a local copy of that state and stores it back, with the new
 * stage, only once nothing more can fail. The stage makes each method succeed at most once and in
 * order, and the second message yields the transport ciphers.
 */
#include "protocol/crypto/NoiseIKpsk2.h"

#include "protocol/crypto/NoiseError.h"

#include <sodium.h>

namespace vantorel::NoiseIKpsk2 {
namespace {

constexpr std::size_t keyLength = Curve25519PublicKey::length;
// 32 + 16 = 48 bytes: the static key travels sealed, followed by its tag.
constexpr std::size_t encryptedKeyLength = keyLength + CipherState::tagLength;

SymmetricState initialSymmetric(std::span<const std::uint8_t> prologue,
                                const Curve25519PublicKey& responderStatic) {
    SymmetricState symmetric(protocolName);
    symmetric.mixHash(prologue);
    // The initiator knows this key beforehand, so it enters the hash at the start and is never
    // sent. An initiator holding the wrong key fails at the responder's first decryption.
    symmetric.mixHash(responderStatic.rawRepresentation());
    return symmetric;
}

// The e token: the key goes out raw, and the psk modifier mixes it into the key as well.
void mixEphemeral(SymmetricState& symmetric, std::span<const std::uint8_t> raw) {
    symmetric.mixHash(raw);
    symmetric.mixKey(raw);
}

// The size tests of a received message, then its leading ephemeral key.
Curve25519PublicKey receivedEphemeral(std::span<const std::uint8_t> message, std::size_t minimumLength) {
    if (message.size() > maxMessageLength) {
        throw NoiseError(NoiseError::Kind::messageTooLarge);
    }
    // The minimum is the fixed overhead, so it also guarantees that the fixed-offset slices taken
    // here and by the callers stay in range.
    if (message.size() < minimumLength) {
        throw NoiseError(NoiseError::Kind::malformedMessage);
    }
    return publicKeyFromRaw(message.first(keyLength));
}

// A message being written, reserved at its final size, starting with the e token.
std::vector<std::uint8_t> startMessage(SymmetricState& symmetric, const Curve25519PrivateKey& ephemeral,
                                       std::size_t length) {
    const auto& ephemeralPublic = ephemeral.publicKey().rawRepresentation();
    std::vector<std::uint8_t> message;
    message.reserve(length);
    message.assign(ephemeralPublic.begin(), ephemeralPublic.end());
    mixEphemeral(symmetric, ephemeralPublic);
    return message;
}

void append(std::vector<std::uint8_t>& message, std::span<const std::uint8_t> bytes) {
    message.insert(message.end(), bytes.begin(), bytes.end());
}

} // namespace

// The psk is stored at whatever length it has, because writeMessage1 is where a wrong length is
// reported.
Initiator::Initiator(std::span<const std::uint8_t> prologue, Curve25519PrivateKey staticKey,
                     Curve25519PublicKey remoteStatic, std::span<const std::uint8_t> psk,
                     Curve25519PrivateKey ephemeral)
    : symmetric_(initialSymmetric(prologue, remoteStatic)), staticKey_(std::move(staticKey)),
      remoteStatic_(remoteStatic), psk_(psk.begin(), psk.end()), ephemeral_(std::move(ephemeral)) {}

Initiator::~Initiator() {
    sodium_memzero(psk_.data(), psk_.size());
}

std::vector<std::uint8_t> Initiator::writeMessage1(std::span<const std::uint8_t> payload) {
    if (stage_ != Stage::start) {
        throw NoiseError(NoiseError::Kind::malformedMessage);
    }
    if (psk_.size() != pskLength) {
        throw NoiseError(NoiseError::Kind::invalidKey);
    }
    // Subtracting the constant from the limit avoids overflow in a sum with the payload size; the
    // largest payload is 65535 - 96 = 65439 bytes.
    if (payload.size() > maxMessageLength - message1Overhead) {
        throw NoiseError(NoiseError::Kind::messageTooLarge);
    }
    // All mixing happens on this copy, so an exception from a key agreement leaves the object
    // ready for another attempt.
    SymmetricState symmetric = symmetric_;
    auto message = startMessage(symmetric, ephemeral_, message1Overhead + payload.size());
    symmetric.mixKey(SymmetricState::dh(ephemeral_, remoteStatic_));                       // es
    append(message, symmetric.encryptAndHash(staticKey_.publicKey().rawRepresentation())); // s
    symmetric.mixKey(SymmetricState::dh(staticKey_, remoteStatic_));                       // ss
    // A 10-byte payload gives 106 bytes in total: 32 for the ephemeral key, 48 for the sealed
    // static key and 26 for the payload with its tag.
    append(message, symmetric.encryptAndHash(payload));

    symmetric_ = std::move(symmetric);
    stage_ = Stage::sentMessage1;
    return message;
}

std::pair<std::vector<std::uint8_t>, Result> Initiator::readMessage2(std::span<const std::uint8_t> message) {
    if (stage_ != Stage::sentMessage1) {
        throw NoiseError(NoiseError::Kind::malformedMessage);
    }
    const auto remoteEphemeral = receivedEphemeral(message, message2Overhead);
    SymmetricState symmetric = symmetric_;

    mixEphemeral(symmetric, remoteEphemeral.rawRepresentation());
    symmetric.mixKey(SymmetricState::dh(ephemeral_, remoteEphemeral)); // ee
    // The responder reaches the same secret from the opposite halves, its ephemeral private key
    // and this side's static public key.
    symmetric.mixKey(SymmetricState::dh(staticKey_, remoteEphemeral)); // se
    // The psk goes in before the payload is opened, so a mismatched psk shows up as decryptFailed.
    // The stage is then still sentMessage1, and another message 2 can be read.
    symmetric.mixKeyAndHash(psk_);
    auto payload = symmetric.decryptAndHash(message.subspan(keyLength));
    auto [c1, c2] = symmetric.split();

    // The hash must be taken before symmetric is moved from below. The first split cipher sends
    // here and receives on the responder.
    Result result{std::move(c1), std::move(c2), symmetric.handshakeHash(), remoteStatic_};
    symmetric_ = std::move(symmetric);
    stage_ = Stage::finished;
    return {std::move(payload), std::move(result)};
}

// symmetric_ is declared before staticKey_, so the public key is read before staticKey is moved
// from.
Responder::Responder(std::span<const std::uint8_t> prologue, Curve25519PrivateKey staticKey,
                     Curve25519PrivateKey ephemeral)
    : symmetric_(initialSymmetric(prologue, staticKey.publicKey())), staticKey_(std::move(staticKey)),
      ephemeral_(std::move(ephemeral)) {}

std::pair<Curve25519PublicKey, std::vector<std::uint8_t>>
Responder::readMessage1(std::span<const std::uint8_t> message) {
    if (stage_ != Stage::start) {
        throw NoiseError(NoiseError::Kind::malformedMessage);
    }
    const auto remoteEphemeral = receivedEphemeral(message, message1Overhead);
    SymmetricState symmetric = symmetric_;

    mixEphemeral(symmetric, remoteEphemeral.rawRepresentation());
    symmetric.mixKey(SymmetricState::dh(staticKey_, remoteEphemeral)); // es
    // The static key can be opened only after the es secret is mixed in, and the ss agreement
    // below needs it. Bytes 32 to 79 hold it with its tag.
    const auto remoteStatic =
        publicKeyFromRaw(symmetric.decryptAndHash(message.subspan(keyLength, encryptedKeyLength)));
    symmetric.mixKey(SymmetricState::dh(staticKey_, remoteStatic)); // ss
    auto payload = symmetric.decryptAndHash(message.subspan(keyLength + encryptedKeyLength));

    // Reached only after the payload's tag has verified, so a rejected message 1 leaves no peer
    // keys behind.
    symmetric_ = std::move(symmetric);
    remoteEphemeral_ = remoteEphemeral;
    remoteStatic_ = remoteStatic;
    stage_ = Stage::readMessage1;
    return {remoteStatic, std::move(payload)};
}

std::pair<std::vector<std::uint8_t>, Result> Responder::writeMessage2(std::span<const std::uint8_t> payload,
                                                                      std::span<const std::uint8_t> psk) {
    if (stage_ != Stage::readMessage1 || !remoteEphemeral_ || !remoteStatic_) {
        throw NoiseError(NoiseError::Kind::malformedMessage);
    }
    if (psk.size() != pskLength) {
        throw NoiseError(NoiseError::Kind::invalidKey);
    }
    if (payload.size() > maxMessageLength - message2Overhead) {
        throw NoiseError(NoiseError::Kind::messageTooLarge);
    }
    SymmetricState symmetric = symmetric_;
    auto message = startMessage(symmetric, ephemeral_, message2Overhead + payload.size());
    symmetric.mixKey(SymmetricState::dh(ephemeral_, *remoteEphemeral_)); // ee
    symmetric.mixKey(SymmetricState::dh(ephemeral_, *remoteStatic_));    // se
    symmetric.mixKeyAndHash(psk);
    append(message, symmetric.encryptAndHash(payload));
    auto [c1, c2] = symmetric.split();

    // Swapped relative to the initiator: c2 sends and c1 receives, so each side's send cipher
    // pairs with the other's receive cipher.
    Result result{std::move(c2), std::move(c1), symmetric.handshakeHash(), *remoteStatic_};
    symmetric_ = std::move(symmetric);
    stage_ = Stage::finished;
    return {std::move(message), std::move(result)};
}

} // namespace vantorel::NoiseIKpsk2
