#pragma once

#include <QWidget>

#include <cstdint>

class QToolButton;

namespace vantorel {

// A pair of arrows that step a whole number up or down within a range; the value itself is
// shown beside it by the caller. It holds what it is told and never changes it on its own:
// a click only asks for the next value. Assistive technology reads it as a spin box with its
// value, and may ask for a value too.
class Stepper final : public QWidget {
    Q_OBJECT

  public:
    // `name` labels it for accessibility.
    Stepper(const QString& name, std::int64_t minimum, std::int64_t maximum, std::int64_t step,
            QWidget* parent = nullptr);

    void setValue(std::int64_t value);
    std::int64_t value() const { return value_; }
    std::int64_t minimum() const { return minimum_; }
    std::int64_t maximum() const { return maximum_; }
    std::int64_t step() const { return step_; }

    // One step, kept within the range; nothing when already at that end.
    void stepUp();
    void stepDown();
    // Asks for `value`, kept within the range; nothing when that is the value held.
    void ask(std::int64_t value);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

  signals:
    void stepped(std::int64_t value);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void updateButtons();

    std::int64_t minimum_;
    std::int64_t maximum_;
    std::int64_t step_;
    std::int64_t value_;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace vantorel
