/*
 * Runs the two-message Noise IKpsk2 handshake from both ends. The initiator already knows the
 * responder's static key and sends its own encrypted in message 1; the responder answers with
 * message 2, and each side then has a pair of transport ciphers and the handshake hash. Both ends
 * must mix the same values in the same order, or decryption fails. stage_ lets each step succeed
 * once, and each step works on a copy of the symmetric state, so a step that throws leaves the
 * stored state as it was.
 */
#include "protocol/NoiseIKpsk2.h"

#include "protocol/NoiseError.h"

#include <sodium.h>

namespace vantorel::NoiseIKpsk2 {
namespace {

constexpr std::size_t keyLength = Curve25519PublicKey::length;
// A 32-byte key and its 16-byte tag make 48 bytes on the wire.
constexpr std::size_t encryptedKeyLength = keyLength + CipherState::tagLength;

// IK's pre-message: both ends hash the responder's static key before anything is sent, so an
// initiator holding the wrong key derives a different state and its message 1 fails to open.
SymmetricState initialSymmetric(std::span<const std::uint8_t> prologue,
                                const Curve25519PublicKey& responderStatic) {
    SymmetricState symmetric(protocolName);
    symmetric.mixHash(prologue);
    symmetric.mixHash(responderStatic.rawRepresentation());
    return symmetric;
}

// The e token: the key goes out raw, and the psk modifier mixes it into the key as well.
void mixEphemeral(SymmetricState& symmetric, std::span<const std::uint8_t> raw) {
    symmetric.mixHash(raw);
    symmetric.mixKey(raw);
}

void append(std::vector<std::uint8_t>& message, std::span<const std::uint8_t> bytes) {
    message.insert(message.end(), bytes.begin(), bytes.end());
}

} // namespace

Initiator::Initiator(std::span<const std::uint8_t> prologue, Curve25519PrivateKey staticKey,
                     Curve25519PublicKey remoteStatic, std::span<const std::uint8_t> psk,
                     Curve25519PrivateKey ephemeral)
    : symmetric_(initialSymmetric(prologue, remoteStatic)), staticKey_(std::move(staticKey)),
      remoteStatic_(remoteStatic), psk_(psk.begin(), psk.end()), ephemeral_(std::move(ephemeral)) {}

// The pre-shared key is wiped before its memory is freed.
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
    // Subtracting from the limit, instead of adding to the payload size, keeps a huge size from
    // wrapping round.
    if (payload.size() > maxMessageLength - message1Overhead) {
        throw NoiseError(NoiseError::Kind::messageTooLarge);
    }
    SymmetricState symmetric = symmetric_;
    std::vector<std::uint8_t> message;
    message.reserve(message1Overhead + payload.size());

    const auto& ephemeralPublic = ephemeral_.publicKey().rawRepresentation();
    append(message, ephemeralPublic);
    mixEphemeral(symmetric, ephemeralPublic);
    symmetric.mixKey(SymmetricState::dh(ephemeral_, remoteStatic_));                       // es
    // The static key is sealed under a key that depends on es, so only the holder of the
    // responder's private key can read who is calling.
    append(message, symmetric.encryptAndHash(staticKey_.publicKey().rawRepresentation())); // s
    symmetric.mixKey(SymmetricState::dh(staticKey_, remoteStatic_));                       // ss
    // The psk is not mixed in until message 2, so this payload is protected by es and ss alone.
    append(message, symmetric.encryptAndHash(payload));

    symmetric_ = std::move(symmetric);
    stage_ = Stage::sentMessage1;
    return message;
}

std::pair<std::vector<std::uint8_t>, Result> Initiator::readMessage2(std::span<const std::uint8_t> message) {
    if (stage_ != Stage::sentMessage1) {
        throw NoiseError(NoiseError::Kind::malformedMessage);
    }
    if (message.size() > maxMessageLength) {
        throw NoiseError(NoiseError::Kind::messageTooLarge);
    }
    // This check has to come before first(), which may not ask a span for more than it holds.
    if (message.size() < message2Overhead) {
        throw NoiseError(NoiseError::Kind::malformedMessage);
    }
    const auto remoteEphemeralRaw = message.first(keyLength);
    const auto remoteEphemeral = publicKeyFromRaw(remoteEphemeralRaw);
    SymmetricState symmetric = symmetric_;

    mixEphemeral(symmetric, remoteEphemeralRaw);
    symmetric.mixKey(SymmetricState::dh(ephemeral_, remoteEphemeral)); // ee
    symmetric.mixKey(SymmetricState::dh(staticKey_, remoteEphemeral)); // se
    symmetric.mixKeyAndHash(psk_);
    auto payload = symmetric.decryptAndHash(message.subspan(keyLength));
    auto [c1, c2] = symmetric.split();

    // c1 carries initiator to responder and c2 the way back; the responder swaps them, so the
    // first cipher is the sending one on each side. The hash is read before symmetric is moved
    // from.
    Result result{std::move(c1), std::move(c2), symmetric.handshakeHash(), remoteStatic_};
    symmetric_ = std::move(symmetric);
    stage_ = Stage::finished;
    return {std::move(payload), std::move(result)};
}

// Members initialise in declaration order, so symmetric_ has to be declared before staticKey_: it
// reads the parameter that staticKey_ then moves from.
Responder::Responder(std::span<const std::uint8_t> prologue, Curve25519PrivateKey staticKey,
                     Curve25519PrivateKey ephemeral)
    : symmetric_(initialSymmetric(prologue, staticKey.publicKey())), staticKey_(std::move(staticKey)),
      ephemeral_(std::move(ephemeral)) {}

std::pair<Curve25519PublicKey, std::vector<std::uint8_t>>
Responder::readMessage1(std::span<const std::uint8_t> message) {
    if (stage_ != Stage::start) {
        throw NoiseError(NoiseError::Kind::malformedMessage);
    }
    if (message.size() > maxMessageLength) {
        throw NoiseError(NoiseError::Kind::messageTooLarge);
    }
    if (message.size() < message1Overhead) {
        throw NoiseError(NoiseError::Kind::malformedMessage);
    }
    const auto remoteEphemeralRaw = message.first(keyLength);
    const auto remoteEphemeral = publicKeyFromRaw(remoteEphemeralRaw);
    SymmetricState symmetric = symmetric_;

    mixEphemeral(symmetric, remoteEphemeralRaw);
    symmetric.mixKey(SymmetricState::dh(staticKey_, remoteEphemeral)); // es
    // So far this key is only a claim; the ss mix below makes the payload open only if the sender
    // holds the matching private key. Whether that key is welcome is left to the caller.
    const auto remoteStatic =
        publicKeyFromRaw(symmetric.decryptAndHash(message.subspan(keyLength, encryptedKeyLength)));
    symmetric.mixKey(SymmetricState::dh(staticKey_, remoteStatic)); // ss
    auto payload = symmetric.decryptAndHash(message.subspan(keyLength + encryptedKeyLength));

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
    // The psk arrives only in this step, so the caller can pick it by the static key that
    // readMessage1() returned.
    if (psk.size() != pskLength) {
        throw NoiseError(NoiseError::Kind::invalidKey);
    }
    if (payload.size() > maxMessageLength - message2Overhead) {
        throw NoiseError(NoiseError::Kind::messageTooLarge);
    }
    SymmetricState symmetric = symmetric_;
    std::vector<std::uint8_t> message;
    message.reserve(message2Overhead + payload.size());

    const auto& ephemeralPublic = ephemeral_.publicKey().rawRepresentation();
    append(message, ephemeralPublic);
    mixEphemeral(symmetric, ephemeralPublic);
    symmetric.mixKey(SymmetricState::dh(ephemeral_, *remoteEphemeral_)); // ee
    symmetric.mixKey(SymmetricState::dh(ephemeral_, *remoteStatic_));    // se
    symmetric.mixKeyAndHash(psk);
    append(message, symmetric.encryptAndHash(payload));
    auto [c1, c2] = symmetric.split();

    Result result{std::move(c2), std::move(c1), symmetric.handshakeHash(), *remoteStatic_};
    symmetric_ = std::move(symmetric);
    stage_ = Stage::finished;
    return {std::move(message), std::move(result)};
}

} // namespace vantorel::NoiseIKpsk2
