#pragma once

#include <QObject>

class QToolButton;

namespace vantorel {

// A tool button's menu opened by a key starts on its first item, as a menu bar's does: a screen
// reader then says where the keyboard is, where the menu alone said nothing until an arrow key.
// A click opens it as before, with no item chosen.
class KeyboardMenuStart final : public QObject {
    Q_OBJECT

  public:
    // Follows `button`, whose menu is set; lives as long as the button.
    static void follow(QToolButton& button);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit KeyboardMenuStart(QToolButton& button);

    bool byKey_ = false;
};

} // namespace vantorel
