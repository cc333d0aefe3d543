#pragma once

namespace vantorel {

// Tables, trees and lists as assistive technology reads them, while this lives. Qt 6.4's bus
// bridge asks an item view for a cell by row and column and uses the answer unchecked, while
// Qt's own reading answers "none" past the end: a screen reader that kept a count from before
// a list shrank crashed the app. Here every index question past the end answers with a cell
// that says nothing (no row, no column, no span, not selected), and in range a reader gets the
// same rows, headers, cells and selection as from Qt. Qt 6.4 also keeps quiet on the bus when a
// model's rows change; here the view tells readers that its children changed, naming a cell
// that goes before rows are removed and one that came after rows are added, so that they drop
// the counts they hold. Needs the application object.
class ItemViewAccessibility {
  public:
    ItemViewAccessibility();
    ~ItemViewAccessibility();
    ItemViewAccessibility(const ItemViewAccessibility&) = delete;
    ItemViewAccessibility& operator=(const ItemViewAccessibility&) = delete;
};

} // namespace vantorel
