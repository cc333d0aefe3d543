#pragma once

namespace vantorel {

// Combo boxes that only pick (not editable) as assistive technology reads them, while this lives.
// A screen reader speaks a combo box by its label (the form's buddy label) and the chosen value,
// which Orca looks for in the selection of the box or of its child, else in the box's text: Qt 6.4
// offers no selection and no text, so "Sound combo box" never said "Classic Scanner". Here the
// name, the value, the text and the popup list's name are the chosen item's text, a value changed
// by the keys with the list closed is announced, the label stays a relation, and the box opens and
// closes as Qt's own does. Needs the application object.
class ComboBoxAccessibility {
  public:
    ComboBoxAccessibility();
    ~ComboBoxAccessibility();
    ComboBoxAccessibility(const ComboBoxAccessibility&) = delete;
    ComboBoxAccessibility& operator=(const ComboBoxAccessibility&) = delete;
};

} // namespace vantorel
