#pragma once

#include <functional>

namespace vantorel::x11 {

// Runs a task later on the GUI thread. The app passes one that queues to its event loop; X11
// components call it from their event threads and never wait for the task.
using Executor = std::function<void(std::function<void()> task)>;

} // namespace vantorel::x11
