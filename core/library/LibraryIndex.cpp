#include "core/library/LibraryIndex.h"

#include <algorithm>

namespace vantorel {

void ListIndex::append(std::size_t position, const std::string& key) {
    positions.push_back(position);
    byCode[key].push_back(position);
}

void ListIndex::recode(std::size_t position, const std::string& oldKey, const std::string& newKey) {
    if (oldKey == newKey) {
        return;
    }
    if (auto old = byCode.find(oldKey); old != byCode.end()) {
        std::erase(old->second, position);
        if (old->second.empty()) {
            byCode.erase(old);
        }
    }
    std::vector<std::size_t>& target = byCode[newKey];
    target.insert(std::upper_bound(target.begin(), target.end(), position), position);
}

} // namespace vantorel
