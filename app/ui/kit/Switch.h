#pragma once

#include <QAbstractButton>

namespace vantorel {

// An on/off switch: a capsule track with a round knob, the knob at the trailing end when on.
// Its label is hidden, so it takes an accessible name; Space and Return flip it, Left and Right
// set it off and on (mirrored in a right-to-left layout).
class Switch final : public QAbstractButton {
    Q_OBJECT

  public:
    enum class Size { regular, small };

    explicit Switch(const QString& accessibleName, Size size = Size::regular, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& position) const override;

  private:
    Size size_;
};

} // namespace vantorel
