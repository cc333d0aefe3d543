#pragma once

#include <QWidget>

#include <functional>

class QTimer;
class QVariantAnimation;

namespace vantorel {

// The time a code has left: a ring that shrinks from the top, clockwise, around the minutes and
// seconds. Reads the clock once a second.
class CountdownRing final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int side = 56;

    // `expiresAt` and `now()`: seconds since 1970; `total`: the countdown's full length.
    CountdownRing(double expiresAt, double total, std::function<double()> now, QWidget* parent = nullptr);

    void setExpiresAt(double expiresAt);
    double expiresAt() const { return expiresAt_; }
    double total() const { return total_; }

    // As of the last tick: the seconds left (never negative), the share of the ring still
    // coloured and the text in the middle.
    double remaining() const { return remaining_; }
    double fraction() const { return fraction_; }
    // The share the arc shows at this moment, while it glides towards fraction().
    double shownFraction() const { return drawnFraction_; }
    QString text() const;

    // Reads the clock again; the ring does so every second on its own.
    void tick();

    QSize sizeHint() const override { return {side, side}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void readClock();

    double expiresAt_;
    double total_;
    std::function<double()> now_;
    double remaining_ = 0;
    double fraction_ = 0;
    // What the arc shows now: it glides to a new fraction over a second.
    double drawnFraction_ = 0;
    QTimer* ticker_;
    QVariantAnimation* glide_;
};

} // namespace vantorel
