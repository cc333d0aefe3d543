/*
 * Keeps entry positions ascending for each list and each code key. A position list switches
 * between its inline slot and its vector as it grows past one position or shrinks back, and the
 * list index builds on that to append and re-key entries.
 */
#include "core/library/LibraryIndex.h"

#include <algorithm>

namespace vantorel {

PositionList::PositionList(std::initializer_list<std::size_t> positions) {
    for (std::size_t position : positions) {
        insert(position);
    }
}

void PositionList::push_back(std::size_t position) {
    if (!many_.empty()) {
        many_.push_back(position);
    } else if (hasOne_) {
        many_ = {one_, position};
        hasOne_ = false;
    } else {
        one_ = position;
        hasOne_ = true;
    }
}

void PositionList::insert(std::size_t position) {
    if (empty() || position >= back()) {
        push_back(position);
    } else if (hasOne_) {
        many_ = {position, one_};
        hasOne_ = false;
    } else {
        many_.insert(std::upper_bound(many_.begin(), many_.end(), position), position);
    }
}

void PositionList::erase(std::size_t position) {
    if (hasOne_) {
        hasOne_ = one_ != position;
        return;
    }
    std::erase(many_, position);
    // Returns to the inline form, so a vector in use holds at least two positions.
    if (many_.size() == 1) {
        one_ = many_.front();
        hasOne_ = true;
        many_.clear();
    }
}

void ListIndex::append(std::size_t position, const std::string& key) {
    positions.push_back(position);
    byCode[key].push_back(position);
}

void ListIndex::recode(std::size_t position, const std::string& oldKey, const std::string& newKey) {
    if (oldKey == newKey) {
        return;
    }
    if (auto old = byCode.find(oldKey); old != byCode.end()) {
        old->second.erase(position);
        // Drops the key with its last position, so no code is left with an empty list.
        if (old->second.empty()) {
            byCode.erase(old);
        }
    }
    byCode[newKey].insert(position);
}

} // namespace vantorel
