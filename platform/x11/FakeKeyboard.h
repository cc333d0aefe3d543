#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::x11 {

// The X server's fake keyboard: the XTest device that typing goes through. A typing program
// killed between a key's press and its release leaves that key down for good, and the server
// repeats it into whatever window is in front. Only this device's keys are looked at: the
// person's own keyboards are left as they are, and so are the keys other programs hold through
// the same device, unless all are asked for.
namespace FakeKeyboard {

// The X key codes the fake keyboard holds down now; empty without the server or its input
// extension. An empty `displayName` is DISPLAY.
std::vector<int> keysDown(const std::string& displayName = {});
// Releases them all, whoever pressed them; the key codes that were down.
std::vector<int> releaseKeysDown(const std::string& displayName = {});
// Releases the keys that a run of this app, gone now, noted as held in `note` (see HeldKeysNote)
// and that are still down; the key codes released. Another program's keys stay down.
std::vector<int> releaseKeysLeftDown(const std::filesystem::path& note, const std::string& displayName = {});

} // namespace FakeKeyboard
} // namespace vantorel::x11
