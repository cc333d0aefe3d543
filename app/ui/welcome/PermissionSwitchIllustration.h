#pragma once

#include <QWidget>

namespace vantorel {

// The app's row in a privacy list with its switch on. Decoration only: it takes no clicks and
// is left out for assistive technology.
class PermissionSwitchIllustration final : public QWidget {
    Q_OBJECT

  public:
    explicit PermissionSwitchIllustration(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Where the switch and its knob sit; the knob stays at the switch's trailing end.
    QRectF switchRect() const;
    QRectF knobRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // `left` and `width` as laid out left to right, mirrored in a right-to-left layout.
    QRectF placed(qreal left, qreal top, qreal width, qreal height) const;
};

} // namespace vantorel
