/*
 * Converts a decision to a JSON object and back, with the enumerations as raw values and no key
 * for an absent reason or detail.
 */
#include "protocol/ledger/ScanDecision.h"

#include "protocol/wire/WireFields.h"

namespace vantorel {

using namespace wirefields;

WireJson ScanDecision::toJson() const {
    WireJson json = WireJson::object();
    json["result"] = std::string(rawValue(result));
    if (reason) {
        json["reason"] = std::string(rawValue(*reason));
    }
    if (detail) {
        json["detail"] = *detail;
    }
    return json;
}

ScanDecision ScanDecision::fromJson(const WireJson& json) {
    const WireJson& o = object(json, "ScanDecision");
    // The result initialises the decision; reason and detail start absent and are filled in
    // afterwards.
    ScanDecision decision{enumeration<AckResult>(required(o, "result"), "result")};
    decision.reason = tolerantEnumeration<AckReason>(o, "reason");
    if (const WireJson* detail = optional(o, "detail")) {
        decision.detail = string(*detail, "detail");
    }
    return decision;
}

} // namespace vantorel
