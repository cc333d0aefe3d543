#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace vantorel {

// A symbol on a faint disc of its tint. A pulsing badge breathes, never fainter than a symbol
// must be to stand out, unless the user asked for reduced motion; then it stands still.
class StatusBadge final : public QWidget {
    Q_OBJECT

  public:
    StatusBadge(const QString& symbol, const QColor& tint, double size, bool pulses = false,
                QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    const QColor& tint() const { return tint_; }
    double diameter() const { return size_; }
    // The symbol's point size: a fixed share of the badge.
    double symbolPointSize() const { return size_ * 0.43; }
    bool pulses() const { return pulses_; }
    bool reduceMotion() const { return reduceMotion_; }
    bool isAnimating() const;
    // A new symbol fades in over the old one, unless motion is reduced.
    bool isReplacing() const;

    void setSymbol(const QString& symbol);
    void setTint(const QColor& tint);
    void setPulses(bool pulses);
    void setLook(const QString& symbol, const QColor& tint, bool pulses);
    void setReduceMotion(bool reduceMotion);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void updateAnimation();

    QString symbol_;
    QColor tint_;
    double size_;
    bool pulses_;
    bool reduceMotion_;
    QVariantAnimation* pulse_;
    QVariantAnimation* replace_;
    QString outgoing_;
    double pulseStrength_ = 1.0; // 1: the symbol at its strongest, 0: at its faintest
    double replaced_ = 1.0;      // 0: the outgoing symbol alone, 1: the new one alone
};

} // namespace vantorel
