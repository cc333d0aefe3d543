#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace vantorel {

// A title after a symbol drawn in its own tint; the title keeps the colour it inherits, and
// control pictures in it that its font lacks show as marks.
class TintedIconLabel final : public QWidget {
    Q_OBJECT

  public:
    TintedIconLabel(const QString& title, const QString& symbol, const QColor& tint, const QFont& font,
                    QWidget* parent = nullptr);

    QString title() const;
    const QString& symbol() const { return symbol_; }
    const QColor& tint() const { return tint_; }
    // The title's label, for callers that colour it.
    QLabel* titleLabel() const { return title_; }

  private:
    QString symbol_;
    QColor tint_;
    QLabel* title_;
};

} // namespace vantorel
