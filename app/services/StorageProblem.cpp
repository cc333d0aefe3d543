#include "app/services/StorageProblem.h"

#include <cerrno>
#include <system_error>

namespace vantorel {

StorageProblem storageProblem(const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    // Both categories carry errno values on Linux.
    if (system == nullptr || (system->code().category() != std::generic_category() &&
                              system->code().category() != std::system_category())) {
        return StorageProblem::other;
    }
    switch (system->code().value()) {
    case EROFS:
        return StorageProblem::readOnly;
    // A file where a folder belongs, a folder where a file belongs, or a link we do not follow.
    case ENOTDIR:
    case EISDIR:
    case EEXIST:
    case ELOOP:
        return StorageProblem::inTheWay;
    case ENOSPC:
    case EDQUOT:
        return StorageProblem::full;
    case EACCES:
    case EPERM:
        return StorageProblem::noPermission;
    default:
        return StorageProblem::other;
    }
}

} // namespace vantorel
