#pragma once

namespace vantorel {

// Combo boxes that only pick (not editable) as assistive technology reads them, while this lives.
// A screen reader speaks a combo box by its label (the form's buddy label) and its name, which it
// takes for the chosen value; Qt 6.4 names it by the label too, so "Sound combo box" never said
// "Classic Scanner". Here the name and the value are the chosen item's text, the label stays a
// relation, the popup list is its child and it opens and closes as Qt's own does. Needs the
// application object.
class ComboBoxAccessibility {
  public:
    ComboBoxAccessibility();
    ~ComboBoxAccessibility();
    ComboBoxAccessibility(const ComboBoxAccessibility&) = delete;
    ComboBoxAccessibility& operator=(const ComboBoxAccessibility&) = delete;
};

} // namespace vantorel
