#pragma once

namespace vantorel {

// Combo boxes that only pick (not editable) as assistive technology reads them, while this lives.
// A screen reader speaks a combo box by its label (the form's buddy label) and the chosen value,
// which it looks for in the box's selected child, else in the names of its children: Qt 6.4 offers
// no selection and its one child, the popup list, has no name, so "Sound combo box" never said
// "Classic Scanner". Here the name, the value and the popup list's name are the chosen item's
// text, the label stays a relation, and the box opens and closes as Qt's own does. Needs the
// application object.
class ComboBoxAccessibility {
  public:
    ComboBoxAccessibility();
    ~ComboBoxAccessibility();
    ComboBoxAccessibility(const ComboBoxAccessibility&) = delete;
    ComboBoxAccessibility& operator=(const ComboBoxAccessibility&) = delete;
};

} // namespace vantorel
