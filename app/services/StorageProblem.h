#pragma once

#include <exception>

namespace vantorel {

// What stands in the way of the app's data folder, as far as an error tells: the launch alert
// names it instead of guessing.
enum class StorageProblem { readOnly, inTheWay, full, noPermission, other };

StorageProblem storageProblem(const std::exception& error);

} // namespace vantorel
