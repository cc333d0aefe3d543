#pragma once

#include "app/output/HUDContent.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QPushButton;

namespace vantorel {

class HUDMessageLabel;

// One heads-up showing: symbol, message and, when cancellable, a Cancel button, on a
// capsule-shaped background (the view around it draws its shadow). Its size is its own ideal
// size, so the controller can measure it on its own to size the panel. Assistive technology
// reads it as a notification named by its message: a screen reader speaks one when it shows.
class HUDCapsule final : public QWidget {
    Q_OBJECT

  public:
    HUDCapsule(const HUDContent& content, std::function<void()> onCancel, QWidget* parent = nullptr);

    const HUDContent& content() const { return content_; }
    void setContent(const HUDContent& content);

    // None when the content is not cancellable.
    QPushButton* cancelButton() const { return cancelButton_; }
    HUDMessageLabel* messageLabel() const { return message_; }

    // The symbol's colour for each style on the light or the dark capsule.
    static QColor styleColor(HUDContent::Style style, bool darkSurface);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    HUDContent content_;
    std::function<void()> onCancel_;
    QWidget* symbol_ = nullptr; // holds the symbol's place; the capsule draws it
    QPixmap symbolPixmap_;      // drawn symbol, made again when content or pixel ratio change
    HUDMessageLabel* message_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace vantorel
