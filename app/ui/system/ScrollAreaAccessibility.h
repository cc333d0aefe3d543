#pragma once

namespace vantorel {

// Scroll areas as assistive technology reads them, while this lives: the viewport, then each
// scroll bar and the corner widget while shown. Qt 6.4's own reading takes a child's number on
// trust, and a screen reader asks by number after counting: once a scroll bar hid in between
// (or for any number past the last), Qt read past the end of its list and the app crashed. Here
// a number past the last child answers "none". Needs the application object.
class ScrollAreaAccessibility {
  public:
    ScrollAreaAccessibility();
    ~ScrollAreaAccessibility();
    ScrollAreaAccessibility(const ScrollAreaAccessibility&) = delete;
    ScrollAreaAccessibility& operator=(const ScrollAreaAccessibility&) = delete;
};

} // namespace vantorel
