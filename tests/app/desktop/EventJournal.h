#pragma once

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace vantorel::testing {

// What the keys, the popup and the GUI thread did, in order, from any thread.
struct EventJournal {
    std::mutex lock;
    std::vector<std::string> events;
    void add(std::string event) {
        const std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    std::vector<std::string> read() {
        const std::lock_guard guard(lock);
        return events;
    }
    // The key events after `mark`.
    std::vector<std::string> keysAfter(const std::string& mark) {
        const std::vector<std::string> all = read();
        auto at = std::find(all.begin(), all.end(), mark);
        std::vector<std::string> keys;
        std::copy_if(at, all.end(), std::back_inserter(keys),
                     [](const std::string& event) { return event.rfind("key", 0) == 0; });
        return keys;
    }
};

} // namespace vantorel::testing
