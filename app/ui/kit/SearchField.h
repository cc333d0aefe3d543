#pragma once

#include <QLineEdit>

namespace vantorel {

// A line edit a screen reader announces as a field whenever Tab brings the focus to it. A stock
// one, reached by Tab, selects its text before Qt tells readers the focus moved: Orca reads the
// text's news first, as if the focus were already there, and then little or nothing of the field.
// This one selects its text just after.
class SearchField final : public QLineEdit {
    Q_OBJECT

  public:
    explicit SearchField(QWidget* parent = nullptr);

  protected:
    void focusInEvent(QFocusEvent* event) override;
};

} // namespace vantorel
