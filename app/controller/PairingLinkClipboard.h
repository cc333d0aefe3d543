#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

// The desktop clipboard as far as the pairing link needs it.
class LinkClipboardAccess {
  public:
    virtual ~LinkClipboardAccess() = default;
    // Grows with every change of the clipboard's content, ours or anyone's.
    virtual std::int64_t changeCount() const = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void clear() = 0;
};

// Remembers that the clipboard holds our pairing link, so that the link can be taken away
// again without ever wiping what the user copied since. GUI thread only.
class PairingLinkClipboard {
  public:
    // None: no clipboard (a headless run); nothing is copied or cleared.
    explicit PairingLinkClipboard(std::shared_ptr<LinkClipboardAccess> access) : access_(std::move(access)) {}

    void copy(const std::string& link) {
        if (!access_) {
            return;
        }
        access_->setText(link);
        changeCount_ = access_->changeCount();
    }

    // Clears the clipboard only while it still holds the link we put there; forgets the link
    // either way.
    void clearIfUnchanged() {
        if (changeCount_ && access_ && access_->changeCount() == *changeCount_) {
            access_->clear();
        }
        changeCount_.reset();
    }

    std::optional<std::int64_t> changeCount() const { return changeCount_; }

  private:
    std::shared_ptr<LinkClipboardAccess> access_;
    std::optional<std::int64_t> changeCount_;
};

} // namespace vantorel
