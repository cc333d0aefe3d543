#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;

namespace vantorel {

// One numbered instruction: the number in an accent disc, the text wrapping beside it.
class NumberedStep final : public QWidget {
    Q_OBJECT

  public:
    NumberedStep(std::int64_t number, const QString& text, QWidget* parent = nullptr);

    std::int64_t number() const { return number_; }
    QString numberText() const;
    QString text() const;

  private:
    std::int64_t number_;
    QLabel* text_;
};

} // namespace vantorel
