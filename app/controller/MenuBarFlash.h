#pragma once

namespace vantorel {

// The tray icon's short flash after a handled scan.
enum class MenuBarFlash { typed, problem };

} // namespace vantorel
