#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace vantorel {

// A small spinning arc: something is awaited. It turns only while shown.
class BusyIndicator final : public QWidget {
    Q_OBJECT

  public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {16, 16}; }
    bool isSpinning() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    QBasicTimer timer_;
    int angle_ = 0;
};

} // namespace vantorel
