#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace vantorel {

// An indeterminate progress spinner: twelve spokes, the brightest one going round.
class ActivitySpinner final : public QWidget {
    Q_OBJECT

  public:
    // `side`: the spinner's diameter. Without a colour it takes the text colour.
    explicit ActivitySpinner(int side, QWidget* parent = nullptr, QColor colour = {});

    bool isSpinning() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int side_;
    QColor colour_;
    QVariantAnimation* turn_;
    int lead_ = 0;
};

} // namespace vantorel
