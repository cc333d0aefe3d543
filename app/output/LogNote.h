#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace vantorel {

// An extra remark on a handled scan, for the scan log and the heads-up panel.
struct LogNote {
    // The cases, in the order of `Value`'s alternatives.
    enum class Kind {
        interrupted,
        pastedForInputMethod,
        blockedList,
        notAllowed,
        focusElsewhere,
        ownApp,
        appSwitched,
        // The receiver stopped after handing the scan to typing and before its outcome was
        // kept: it may be partly typed.
        receiverStopped,
        // The desktop went away while a key of the scan was sent and unanswered: that key
        // may have been typed.
        desktopStopped
    };

    // Typing stopped after `after` output units.
    struct Interrupted {
        std::int64_t after = 0;
        bool operator==(const Interrupted&) const = default;
    };
    template <Kind> struct Mark { bool operator==(const Mark&) const = default; };

    using Value =
        std::variant<Interrupted, Mark<Kind::pastedForInputMethod>, Mark<Kind::blockedList>,
                     Mark<Kind::notAllowed>, Mark<Kind::focusElsewhere>, Mark<Kind::ownApp>,
                     Mark<Kind::appSwitched>, Mark<Kind::receiverStopped>, Mark<Kind::desktopStopped>>;

    Value value;

    static LogNote interrupted(std::int64_t after) { return {Interrupted{after}}; }
    static LogNote pastedForInputMethod() { return {Mark<Kind::pastedForInputMethod>{}}; }
    static LogNote blockedList() { return {Mark<Kind::blockedList>{}}; }
    static LogNote notAllowed() { return {Mark<Kind::notAllowed>{}}; }
    static LogNote focusElsewhere() { return {Mark<Kind::focusElsewhere>{}}; }
    static LogNote ownApp() { return {Mark<Kind::ownApp>{}}; }
    static LogNote appSwitched() { return {Mark<Kind::appSwitched>{}}; }
    static LogNote receiverStopped() { return {Mark<Kind::receiverStopped>{}}; }
    static LogNote desktopStopped() { return {Mark<Kind::desktopStopped>{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The count of an `interrupted` note, else 0.
    std::int64_t after() const {
        const auto* interrupted = std::get_if<Interrupted>(&value);
        return interrupted ? interrupted->after : 0;
    }

    bool operator==(const LogNote&) const = default;
};

// The case name.
std::string_view rawValue(LogNote::Kind kind);

} // namespace vantorel
