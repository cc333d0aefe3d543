/*
 * Wraps each post in a keyboard turn; when the turn is refused, the post fails before the inner
 * poster sees it.
 */
#include "app/desktop/x11/TurnTakingKeyPoster.h"

namespace vantorel {

bool TurnTakingKeyPoster::post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode) {
    refused_ = !turn_->beginPost();
    if (refused_) {
        return false;
    }
    // Ends the turn after the inner post, on an exception too.
    struct Ended {
        KeyboardTurn& turn;
        ~Ended() { turn.endPost(); }
    } ended{*turn_};
    return poster_->post(keyCode, flags, unicode);
}

std::uint64_t TurnTakingKeyPoster::arrivalMark() {
    return refused_ ? poster_->mark() : poster_->arrivalMark();
}

} // namespace vantorel
