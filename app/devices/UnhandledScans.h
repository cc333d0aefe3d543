#pragma once

#include "app/runtime/Locked.h"
#include "core/base/Uuid.h"

#include <string>
#include <string_view>
#include <unordered_set>

namespace vantorel {

// Scans whose outcome may be retried: the ledger drops the one record call that follows each
// mark, so the phone's resend is handled afresh. Never persisted. Safe from any thread.
class UnhandledScans {
  public:
    // Marking a scan twice still suppresses one record call.
    void insert(std::string_view deviceId, const Uuid& scanId);
    // Whether the scan was marked; the mark is gone afterwards.
    bool remove(std::string_view deviceId, const Uuid& scanId);
    void removeDevice(std::string_view deviceId);

  private:
    struct Key {
        std::string deviceId;
        Uuid scanId;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    Locked<std::unordered_set<Key, KeyHash>> keys_;
};

} // namespace vantorel
