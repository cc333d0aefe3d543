#pragma once

#include "core/base/Uuid.h"
#include "core/library/DeliveryState.h"
#include "core/library/OutboxItem.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorel {

// The part of an outbox item that can change after it was first stored.
struct OutboxFingerprint {
    DeliveryState state = DeliveryState::queued;
    std::optional<std::string> reason;
    std::optional<std::string> detail;
    double updatedAt = 0;

    static OutboxFingerprint of(const OutboxItem& item) {
        return {item.state, item.reason, item.detail, item.updatedAt};
    }

    friend bool operator==(const OutboxFingerprint&, const OutboxFingerprint&) = default;
};

using OutboxFingerprints = std::unordered_map<Uuid, OutboxFingerprint>;

// What changed in the outbox since the fingerprints were taken; `added` and `changed` in
// outbox order, `dropped` in no set order.
struct OutboxDiff {
    std::vector<OutboxItem> added;
    std::vector<OutboxItem> changed;
    std::vector<Uuid> dropped;
};

// A later item wins over an earlier one with the same id.
OutboxFingerprints outboxFingerprints(const std::vector<OutboxItem>& outbox);
OutboxDiff diffOutbox(const std::vector<OutboxItem>& outbox, const OutboxFingerprints& stored);

} // namespace vantorel
