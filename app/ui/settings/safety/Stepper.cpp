/*
 * Turns clicks, arrow keys and requests from assistive technology into one signal, stepped, that
 * carries a value clamped to the range. All three routes meet in ask(), which leaves value_ alone:
 * the number changes only when the owner calls setValue(), which also refreshes the arrows and
 * notifies screen readers. An accessibility factory, installed by the first Stepper built,
 * presents the widget as a spin box.
 */
#include "app/ui/settings/safety/Stepper.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {
namespace {

// A reader speaks it as a spin box with its number, not as an unnamed container.
class StepperAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit StepperAccessible(Stepper* stepper) : QAccessibleWidget(stepper, QAccessible::SpinBox) {}

    // QAccessible reaches the value interface only through this cast; without it a reader would
    // have the role but no number to read or set.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return QString::number(stepper()->value());
        }
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return QVariant::fromValue<qlonglong>(stepper()->value()); }
    // Goes through ask(), so a reader's request is clamped and signalled like a click and takes
    // effect only if the owner accepts it.
    void setCurrentValue(const QVariant& value) override { stepper()->ask(value.toLongLong()); }
    QVariant maximumValue() const override { return QVariant::fromValue<qlonglong>(stepper()->maximum()); }
    QVariant minimumValue() const override { return QVariant::fromValue<qlonglong>(stepper()->minimum()); }
    QVariant minimumStepSize() const override { return QVariant::fromValue<qlonglong>(stepper()->step()); }

  private:
    Stepper* stepper() const { return static_cast<Stepper*>(widget()); }
};

// Qt offers objects of other classes here too; null leaves them to the other factories.
QAccessibleInterface* stepperAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("vantorel::Stepper") && object != nullptr && object->isWidgetType()) {
        return new StepperAccessible(static_cast<Stepper*>(object));
    }
    return nullptr;
}

QToolButton* arrowButton(Qt::ArrowType arrow, const QString& name) {
    auto* button = new QToolButton;
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(18, 12);
    button->setAccessibleName(name);
    return button;
}

} // namespace

Stepper::Stepper(const QString& name, std::int64_t minimum, std::int64_t maximum, std::int64_t step,
                 QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), step_(step), value_(minimum),
      up_(arrowButton(Qt::UpArrow, tr("Increment"))), down_(arrowButton(Qt::DownArrow, tr("Decrement"))) {
    // A function-local static is initialised once, so the factory is installed a single time
    // however many steppers are built.
    static const bool readable = [] {
        QAccessible::installFactory(stepperAccessible);
        return true;
    }();
    (void)readable;
    setAccessibleName(name);
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    connect(up_, &QToolButton::clicked, this, &Stepper::stepUp);
    connect(down_, &QToolButton::clicked, this, &Stepper::stepDown);
    updateButtons();
}

// Stores the value without clamping and never emits stepped, so the owner can call it from its
// stepped handler without a loop.
void Stepper::setValue(std::int64_t value) {
    const bool changed = value != value_;
    value_ = value;
    updateButtons();
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, QVariant::fromValue<qlonglong>(value_));
        QAccessible::updateAccessibility(&event);
    }
}

void Stepper::stepUp() {
    ask(value_ + step_);
}

void Stepper::stepDown() {
    ask(value_ - step_);
}

// With a range of 0 to 10, a step of 4 and a value of 8, stepping up asks for 12 and emits 10;
// from 10 it clamps to 10 again and emits nothing.
void Stepper::ask(std::int64_t value) {
    const std::int64_t next = std::clamp(value, minimum_, maximum_);
    if (next != value_) {
        emit stepped(next);
    }
}

void Stepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) {
        stepUp();
    } else if (event->key() == Qt::Key_Down) {
        stepDown();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void Stepper::updateButtons() {
    up_->setEnabled(value_ < maximum_);
    down_->setEnabled(value_ > minimum_);
}

} // namespace vantorel
