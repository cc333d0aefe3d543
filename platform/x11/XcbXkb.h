#pragma once

// xcb/xkb.h names a structure field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace vantorel::x11 {

// Whether an XKB map change left the key types alone and touched only keys for which
// `isIncluded(keycode)` holds.
template <typename Predicate>
bool mapChangeTouchesOnly(const xcb_xkb_map_notify_event_t& map, Predicate isIncluded) {
    const struct {
        unsigned first;
        unsigned count;
    } ranges[] = {{map.firstKeySym, map.nKeySyms},          {map.firstKeyAct, map.nKeyActs},
                  {map.firstKeyBehavior, map.nKeyBehavior}, {map.firstKeyExplicit, map.nKeyExplicit},
                  {map.firstModMapKey, map.nModMapKeys},    {map.firstVModMapKey, map.nVModMapKeys}};
    if (map.nTypes != 0) {
        return false;
    }
    for (const auto& range : ranges) {
        for (unsigned key = range.first; key < range.first + range.count; ++key) {
            if (!isIncluded(key)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace vantorel::x11
