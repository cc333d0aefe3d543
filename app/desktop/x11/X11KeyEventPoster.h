#pragma once

#include "app/output/KeyEventPosting.h"
#include "platform/x11/KeyPoster.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

// The engine's key posts as XTest presses.
class X11KeyEventPoster final : public KeyEventPosting {
  public:
    explicit X11KeyEventPoster(std::shared_ptr<x11::KeyPoster> poster) : poster_(std::move(poster)) {}

    bool post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode) override;
    // After a run: the spare keys lose their borrowed symbols.
    void finishRun() { poster_->finishRun(); }

    // The keysym of a named key's code; none for a code that names no key.
    static std::optional<std::uint32_t> keysym(std::uint16_t namedKeyCode);
    static std::string utf8(std::u16string_view text);

  private:
    std::shared_ptr<x11::KeyPoster> poster_;
};

} // namespace vantorel
