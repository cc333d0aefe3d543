#pragma once

#include "platform/x11/Executor.h"
#include "platform/x11/InputSourceInfo.h"
#include "platform/x11/KeyMap.h"
#include "platform/x11/X11Connection.h"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vantorel::x11 {

// Holds the key map and the description of the current input source (the core keyboard's
// current XKB group) and rebuilds both when the layout or the group changes. Everything but
// currentMap() belongs to the GUI thread.
class KeyLayout {
  public:
    // setxkbmap and group switches send bursts of events; one reload follows the last of them.
    static constexpr std::chrono::milliseconds debounce{100};

    // `mainThread` queues the reloads that observed changes cause.
    explicit KeyLayout(Executor mainThread, const std::string& displayName = {});
    ~KeyLayout();
    KeyLayout(const KeyLayout&) = delete;
    KeyLayout& operator=(const KeyLayout&) = delete;

    // A copy of the current map, taken under the map lock; callable from any thread.
    KeyMap currentMap() const;
    const InputSourceInfo& inputSource() const { return inputSource_; }

    // Rebuilds the map and the input source from the server, then calls onChange.
    void reload();
    void startObserving(std::function<void()> onChange);
    void stopObserving();

  private:
    class Observer;

    // Keys without symbols when the current layout was first read. The key poster remaps them for
    // a moment, which changes no layout: map changes that touch only them are not observed, and
    // the map leaves them out even when a reload meets them remapped.
    bool isBlankKey(unsigned key) const;
    // After observed changes: rebuilds, and calls onChange only when the map or the input source
    // differ (the core keyboard following another device announces a new keyboard too).
    void reloadObserved();
    // Rebuilds the map and the input source; true when either changed.
    bool rebuild();

    Executor mainThread_;
    std::string displayName_;
    X11Connection connection_;
    mutable std::mutex mapLock_;
    KeyMap currentMap_;          // under mapLock_
    std::bitset<256> blankKeys_; // under mapLock_
    std::string layoutIdentity_; // the layouts and group names the blank keys belong to
    InputSourceInfo inputSource_{"", "", true};
    std::function<void()> onChange_;
    std::unique_ptr<Observer> observer_;
    // Reloads queued by an earlier observation do nothing once it has been stopped.
    std::uint64_t observation_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace vantorel::x11
