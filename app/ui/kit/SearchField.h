#pragma once

#include <QLineEdit>

namespace vantorel {

// A line edit a screen reader announces whenever Tab brings the focus to it. A stock one,
// reached by Tab, selects its text and moves its caret before Qt tells readers the focus moved:
// Orca takes the caret's news as the focus already there and then says nothing of the field.
class SearchField final : public QLineEdit {
    Q_OBJECT

  public:
    explicit SearchField(QWidget* parent = nullptr);

  protected:
    void focusInEvent(QFocusEvent* event) override;
};

} // namespace vantorel
