#pragma once

namespace vantorel {

// Tables, trees and lists as assistive technology reads them, while this lives. Qt 6.4's bus
// bridge uses the cell it asks an item view for unchecked, and Qt's reading has none past the
// end: a screen reader still holding a count from before a list shrank crashed the app. Here a
// question past the end gets a cell that says nothing; in range a reader gets the rows, headers,
// cells and selection as from Qt. Qt 6.4 also tells the bus nothing when rows change, so readers
// kept their counts: here the view tells them its children changed, naming a cell that goes
// before rows go or one that came after rows come. Needs the application object.
class ItemViewAccessibility {
  public:
    ItemViewAccessibility();
    ~ItemViewAccessibility();
    ItemViewAccessibility(const ItemViewAccessibility&) = delete;
    ItemViewAccessibility& operator=(const ItemViewAccessibility&) = delete;
};

} // namespace vantorel
