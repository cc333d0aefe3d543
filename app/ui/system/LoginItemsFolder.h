#pragma once

namespace vantorel {

// Where Linux keeps login items: opens the user's autostart folder in the file manager.
void openLoginItemsFolder();

} // namespace vantorel
