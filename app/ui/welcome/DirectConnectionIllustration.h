#pragma once

#include <QPainterPath>
#include <QWidget>

namespace vantorel {

// The line between the two devices: one stroke across the full width at half height.
QPainterPath dottedLinePath(const QRectF& rect);

// A phone and a computer joined by a dotted line with a lock on it: the direct, encrypted
// link. Decoration only.
class DirectConnectionIllustration final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int lineWidth = 120;

    explicit DirectConnectionIllustration(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QRectF lineRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantorel
