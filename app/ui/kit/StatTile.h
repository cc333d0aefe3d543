#pragma once

#include "app/ui/kit/Card.h"

#include <cstdint>

class QLabel;

namespace vantorel {
class TabularLabel;
class TintedIconLabel;
} // namespace vantorel

namespace vantorel {

// A counter on a card: a tinted symbol with a small title above a large number.
class StatTile final : public Card {
    Q_OBJECT

  public:
    StatTile(std::int64_t value, const QString& title, const QString& symbol, const QColor& tint,
             QWidget* parent = nullptr);

    std::int64_t value() const { return value_; }
    void setValue(std::int64_t value);
    QString title() const;
    const QString& symbol() const { return symbol_; }
    // The number as shown, with the locale's grouping.
    QString valueText() const;

  private:
    std::int64_t value_;
    QString symbol_;
    TintedIconLabel* header_;
    TabularLabel* valueLabel_;
};

} // namespace vantorel
