/*
 * Hands the engine its key map and the ASCII state of the input source, both derived from one
 * shared x11 layout, and passes group switches on to the switcher. The map is converted on demand
 * and cached, while the ASCII flag changes only in layoutChanged().
 */
#include "app/desktop/x11/X11KeyboardLayouts.h"

namespace vantorel {

X11KeyboardLayouts::X11KeyboardLayouts(std::shared_ptr<x11::KeyLayout> layout,
                                       std::shared_ptr<x11::InputSourceSwitcher> switcher)
    : layout_(std::move(layout)), switcher_(std::move(switcher)) {
    layoutChanged();
}

KeyMap X11KeyboardLayouts::convert(const x11::KeyMap& map) {
    KeyMap result;
    for (const auto& [character, stroke] : map.strokes) {
        result.strokes.emplace(character, KeyStroke{stroke.keyCode, stroke.shift});
    }
    result.layoutID = map.layoutID;
    result.commandVKeyCode = map.commandVKeyCode;
    return result;
}

std::shared_ptr<const KeyMap> X11KeyboardLayouts::currentKeyMap() const {
    // Fetched before the lock, so cacheLock_ is never held during a call into the layout.
    x11::KeyMap source = layout_->currentMap();
    std::lock_guard guard(cacheLock_);
    // A changed map gets a new object and the old one is left untouched, so a caller still holding
    // the earlier pointer keeps a consistent map.
    if (!cached_ || source != cachedSource_) {
        cached_ = std::make_shared<const KeyMap>(convert(source));
        cachedSource_ = std::move(source);
    }
    return cached_;
}

InputSourceSwitch X11KeyboardLayouts::switchToASCII() {
    switch (switcher_->switchToASCII()) {
    case x11::InputSourceSwitcher::Result::switched:
        return InputSourceSwitch::switched;
    case x11::InputSourceSwitcher::Result::notNeeded:
        return InputSourceSwitch::notNeeded;
    case x11::InputSourceSwitcher::Result::failed:
        break;
    }
    return InputSourceSwitch::failed;
}

void X11KeyboardLayouts::restoreSaved() {
    switcher_->restore();
}

void X11KeyboardLayouts::reload() {
    // The flag is read from the layout, so the reload has to come first.
    layout_->reload();
    layoutChanged();
}

void X11KeyboardLayouts::layoutChanged() {
    asciiCapable_ = layout_->inputSource().isASCIICapable;
}

} // namespace vantorel
