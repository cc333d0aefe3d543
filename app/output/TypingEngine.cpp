#include "app/output/TypingEngine.h"

#include "core/base/Log.h"
#include "core/base/Unicode.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantorel {
namespace {

constexpr std::size_t maxChunkUnits = 20;

const Logger& systemLog() {
    static const Logger logger("dev.uzuvazi.vidurido.mac", "system");
    return logger;
}

void appendUtf16(std::u16string& out, char32_t scalar) {
    if (scalar < 0x10000) {
        out.push_back(static_cast<char16_t>(scalar));
    } else {
        scalar -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (scalar >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (scalar & 0x3FF)));
    }
}

void chunkInto(std::string_view character, std::vector<std::u16string>& chunks) {
    std::u16string current;
    std::u16string units;
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(character, pos, scalar)) {
        units.clear();
        appendUtf16(units, scalar);
        if (!current.empty() && current.size() + units.size() > maxChunkUnits) {
            chunks.push_back(std::move(current));
            current.clear();
        }
        current += units;
    }
    if (!current.empty()) {
        chunks.push_back(std::move(current));
    }
}

// One run: the counters live only as long as the request.
class Run {
  public:
    Run(KeyEventPosting& poster, PasteboardWriting* pasteboard, OutputClock& clock,
        const TypingRequest& request, const TypingCheck& check, std::stop_token stop)
        : poster_(poster), pasteboard_(pasteboard), clock_(clock), request_(request), check_(check),
          stop_(std::move(stop)) {}

    TypingResult perform() {
        const std::uint64_t start = poster_.mark();
        TypingResult result = settled(performSteps(), start);
        if (pasted_ && pasteboard_ != nullptr) {
            pasteboard_->scheduleRestore();
        }
        return result;
    }

  private:
    TypingResult performSteps() {
        for (const TypingStep& step : request_.steps) {
            std::optional<TypingResult> ended = std::visit(
                [&](const auto& value) -> std::optional<TypingResult> {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, TypingStep::Text>) {
                        return request_.delivery == TextDelivery::paste ? paste(value.text)
                                                                        : typeText(value.text);
                    } else if constexpr (std::is_same_v<T, TypingStep::Key>) {
                        return pressKey(value.key);
                    } else {
                        sleep(value.milliseconds);
                        return std::nullopt;
                    }
                },
                step.value);
            if (ended) {
                return *ended;
            }
        }
        return {TypingCheckResult::proceed, count_, false};
    }

    // Keys sent without waiting may still be refused (the desktop ended the session under
    // them): the count is the units whose arrival event the session accepted, in order. A
    // unit whose post failed after that event went out is among them.
    TypingResult settled(TypingResult result, std::uint64_t start) {
        if (units_.empty()) {
            return result;
        }
        const KeyAcceptance accepted = poster_.acceptedThrough(start);
        std::int64_t count = 0;
        for (const auto& [arrival, countAfter] : units_) {
            if (arrival > accepted.through) {
                systemLog().error(std::string(accepted.unanswered ? "typing stopped: the session went away "
                                                                    "without answering a key event after "
                                                                  : "typing stopped: the session refused a key "
                                                                    "event after ") +
                                  std::to_string(count) + " units");
                return {TypingCheckResult::cancelled, count, true, accepted.unanswered};
            }
            count = countAfter;
        }
        result.count = count;
        return result;
    }

    // A unit (a character, a named key, a paste) went out whole.
    void counted(std::int64_t units) {
        count_ += units;
        units_.emplace_back(poster_.arrivalMark(), count_);
    }

    // A post that failed may have sent the event that shows its unit before it failed: the
    // unit is then counted if the session accepted that event.
    void mayHaveArrived(std::uint64_t before, std::int64_t units) {
        const std::uint64_t arrival = poster_.arrivalMark();
        if (arrival > before) {
            units_.emplace_back(arrival, count_ + units);
        }
    }

    std::optional<TypingResult> typeText(std::string_view text) {
        const KeyMap& map = *request_.keyMap;
        while (!text.empty()) {
            std::string_view character = unicode::characterPrefix(text, 1);
            text.remove_prefix(character.size());
            if (auto stopped = checked(false)) {
                return stopped;
            }
            chunks_.clear();
            chunkInto(character, chunks_);
            const KeyStroke* stroke = map.find(character);
            if (stroke != nullptr && chunks_.size() == 1) {
                if (!post(stroke->keyCode, stroke->shift ? KeyEventFlags::shift : 0, chunks_.front(), 1)) {
                    return failed();
                }
            } else {
                // The character counts with its last chunk.
                for (std::size_t i = 0; i < chunks_.size(); ++i) {
                    if (!post(0, 0, chunks_[i], i + 1 == chunks_.size() ? 1 : 0)) {
                        return failed();
                    }
                }
            }
            counted(1);
            sleep(request_.characterDelayMilliseconds);
        }
        return std::nullopt;
    }

    std::optional<TypingResult> paste(const std::string& text) {
        if (pasteboard_ == nullptr) {
            return TypingResult{TypingCheckResult::cancelled, count_, false};
        }
        if (auto stopped = checked(false)) {
            return stopped;
        }
        pasteboard_->write(text);
        pasted_ = true;
        if (auto stopped = checked(true)) {
            return stopped;
        }
        const auto characters = static_cast<std::int64_t>(unicode::characterCount(text));
        if (!post(pasteKeyCode(*request_.keyMap), KeyEventFlags::control, {}, characters)) {
            return failed();
        }
        counted(characters);
        sleep(std::max(TypingEngine::minimumPastePauseMilliseconds, request_.characterDelayMilliseconds));
        return std::nullopt;
    }

    std::optional<TypingResult> pressKey(TypingKey key) {
        if (auto stopped = checked(true)) {
            return stopped;
        }
        if (!post(keyCode(key), eventFlags(key), {}, 1)) {
            return failed();
        }
        counted(1);
        sleep(request_.characterDelayMilliseconds);
        return std::nullopt;
    }

    static std::uint16_t pasteKeyCode(const KeyMap& map) {
        if (map.commandVKeyCode) {
            return *map.commandVKeyCode;
        }
        if (const KeyStroke* v = map.find("v"); v != nullptr && !v->shift) {
            return v->keyCode;
        }
        return TypingEngine::fallbackPasteKeyCode;
    }

    std::optional<TypingResult> checked(bool checkFocus) {
        TypingCheckResult answer = check_(checkFocus);
        if (answer == TypingCheckResult::proceed) {
            return std::nullopt;
        }
        return TypingResult{answer, count_, false};
    }

    // `units`: what the post shows when it arrives.
    bool post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode, std::int64_t units) {
        const std::uint64_t before = poster_.mark();
        if (poster_.post(keyCode, flags, unicode)) {
            return true;
        }
        if (units > 0) {
            mayHaveArrived(before, units);
        }
        return false;
    }

    // The unit did not leave the process whole: stop as a cancelled run; it counts only if
    // its arrival event was accepted. A poster may refuse a key for what the check looks at (a
    // password prompt took the keyboard between the check and the key): the check, asked again,
    // then names the reason.
    TypingResult failed() {
        const TypingCheckResult reason = check_(false);
        if (reason != TypingCheckResult::proceed && reason != TypingCheckResult::cancelled) {
            return {reason, count_, false};
        }
        systemLog().error("typing stopped: a key event could not be posted");
        return {TypingCheckResult::cancelled, count_, true};
    }

    // A stop cuts the pause short; the next check reports it.
    void sleep(std::int64_t milliseconds) {
        if (milliseconds > 0) {
            clock_.sleep(std::chrono::milliseconds(milliseconds), stop_);
        }
    }

    KeyEventPosting& poster_;
    PasteboardWriting* pasteboard_;
    OutputClock& clock_;
    const TypingRequest& request_;
    const TypingCheck& check_;
    std::stop_token stop_;
    std::int64_t count_ = 0;
    // Each unit's mark and the count after it.
    std::vector<std::pair<std::uint64_t, std::int64_t>> units_;
    bool pasted_ = false;
    std::vector<std::u16string> chunks_;
};

} // namespace

TypingResult TypingEngine::type(const TypingRequest& request, const TypingCheck& check,
                                std::stop_token stop) {
    return Run(poster_, pasteboard_, clock_, request, check, std::move(stop)).perform();
}

std::vector<std::u16string> utf16Chunks(std::string_view character) {
    std::vector<std::u16string> chunks;
    chunkInto(character, chunks);
    return chunks;
}

} // namespace vantorel
