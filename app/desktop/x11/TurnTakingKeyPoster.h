#pragma once

#include "app/desktop/x11/KeyboardTurn.h"
#include "app/output/KeyEventPosting.h"

#include <memory>

namespace vantorel {

// A poster whose keys go out only while no popup of this app takes the keyboard: a key whose
// check passed just before a popup held the turn is not sent, and the run stops there.
class TurnTakingKeyPoster final : public KeyEventPosting {
  public:
    TurnTakingKeyPoster(std::shared_ptr<KeyEventPosting> poster, std::shared_ptr<KeyboardTurn> turn)
        : poster_(std::move(poster)), turn_(std::move(turn)) {}

    bool post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode) override;
    std::uint64_t mark() override { return poster_->mark(); }
    std::uint64_t arrivalMark() override;
    KeyAcceptance acceptedThrough(std::uint64_t since) override { return poster_->acceptedThrough(since); }

  private:
    std::shared_ptr<KeyEventPosting> poster_;
    std::shared_ptr<KeyboardTurn> turn_;
    // The refused post sent nothing: its arrival is no later than the mark before it.
    bool refused_ = false;
};

} // namespace vantorel
