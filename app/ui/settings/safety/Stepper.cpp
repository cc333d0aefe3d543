#include "app/ui/settings/safety/Stepper.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {
namespace {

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

void Stepper::setValue(std::int64_t value) {
    value_ = value;
    updateButtons();
}

void Stepper::stepUp() {
    stepBy(step_);
}

void Stepper::stepDown() {
    stepBy(-step_);
}

void Stepper::stepBy(std::int64_t delta) {
    const std::int64_t next = std::clamp(value_ + delta, minimum_, maximum_);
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
