/*
 * Keeps a locked set of device and scan id pairs, where remove both tests and clears a mark in one
 * step, so two threads cannot both claim it.
 */
#include "app/devices/UnhandledScans.h"

#include <functional>

namespace vantorel {

std::size_t UnhandledScans::KeyHash::operator()(const Key& key) const noexcept {
    return std::hash<std::string>{}(key.deviceId) * 31 + std::hash<Uuid>{}(key.scanId);
}

void UnhandledScans::insert(std::string_view deviceId, const Uuid& scanId) {
    Key key{std::string(deviceId), scanId};
    keys_.withLock([&](auto& keys) { keys.insert(std::move(key)); });
}

bool UnhandledScans::remove(std::string_view deviceId, const Uuid& scanId) {
    const Key key{std::string(deviceId), scanId};
    return keys_.withLock([&](auto& keys) { return keys.erase(key) > 0; });
}

void UnhandledScans::removeDevice(std::string_view deviceId) {
    // The hash mixes both ids, so one device's marks can only be found by walking the whole set.
    keys_.withLock(
        [&](auto& keys) { std::erase_if(keys, [&](const Key& key) { return key.deviceId == deviceId; }); });
}

} // namespace vantorel
