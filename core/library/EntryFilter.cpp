/*
 * Tests an entry against each condition in turn and rejects it at the first one that fails; a
 * condition left unset is skipped.
 */
#include "core/library/EntryFilter.h"

namespace vantorel {

bool EntryFilter::matches(const ScanEntry& entry) const {
    const std::optional<Delivery>& delivery = entry.lastDelivery;
    // An entry without a delivery fails even here, so a state set combined with `unsentOnly`
    // matches nothing.
    if (states && (!delivery || !states->contains(delivery->state))) {
        return false;
    }
    if (unsentOnly && delivery) {
        return false;
    }
    if (notTypedOnly && (!delivery || (delivery->state != DeliveryState::logged &&
                                       delivery->state != DeliveryState::rejected))) {
        return false;
    }
    if (symbologies && !symbologies->contains(entry.symbology)) {
        return false;
    }
    if (checklist) {
        std::optional<ChecklistStatus> status = entry.checklistStatus();
        if (!status || !checklist->contains(*status)) {
            return false;
        }
    }
    return true;
}

} // namespace vantorel
