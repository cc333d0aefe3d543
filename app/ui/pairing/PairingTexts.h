#pragma once

#include "app/ui/kit/KitColors.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class PairingSession;

// What the pairing panel shows instead of the code: a badge (no symbol: a spinner), a title
// and, when there is one, a message.
struct PairingMessageContent {
    QString symbol;
    Tint tint = Tint::secondary;
    QString title;
    std::optional<QString> message;
};

// None while a code is on offer: the panel shows the code then. No session reads as getting
// ready.
std::optional<PairingMessageContent> pairingMessageContent(const PairingSession* session);

struct LinkButtonStates {
    bool copyEnabled = false;
    bool regenerateEnabled = false;
};

LinkButtonStates linkButtonStates(const PairingSession* session);

// "This computer: " with the first three addresses, then the port; empty without addresses.
QString pairingAddressLine(const std::vector<std::string>& hosts, std::uint16_t port);

// The four steps beside the code.
std::vector<QString> pairingSteps();

} // namespace vantorel
