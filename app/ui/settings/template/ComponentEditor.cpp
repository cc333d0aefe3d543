#include "app/ui/settings/template/ComponentEditor.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/TextStyle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {
namespace {

QLabel* makeLabel(const QString& text, TextStyle style, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(textStyleFont(style));
    label->setText(text);
    return label;
}

} // namespace

ComponentEditor::ComponentEditor(OutputComponent component, std::function<void(OutputComponent)> onSave,
                                 QWidget* parent)
    : QWidget(parent), component_(std::move(component)), onSave_(std::move(onSave)),
      done_(new QPushButton(this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    setFixedWidth(260);

    QLabel* caption = nullptr;
    if (const auto* delay = std::get_if<OutputComponent::Delay>(&component_.value)) {
        stack->addWidget(makeLabel(tr("Delay"), TextStyle::headline, this));
        milliseconds_ = new QSpinBox(this);
        milliseconds_->setRange(minimumDelay, maximumDelay);
        milliseconds_->setSingleStep(delayStep);
        // "%1 ms" split around the number, so a translation may put the unit first.
        const QString format = tr("%1 ms");
        const qsizetype at = format.indexOf(QLatin1String("%1"));
        milliseconds_->setPrefix(at > 0 ? format.left(at) : QString());
        milliseconds_->setSuffix(at >= 0 ? format.mid(at + 2) : QString());
        milliseconds_->setFont(monospacedFont(TextStyle::body));
        // A stored delay under the stepper's floor opens at the floor; one above it is kept.
        const auto loaded = std::max<std::int64_t>(delay->milliseconds, minimumDelay);
        if (loaded > maximumDelay) {
            milliseconds_->setMaximum(static_cast<int>(std::min<std::int64_t>(loaded, INT32_MAX)));
        }
        milliseconds_->setValue(static_cast<int>(std::min<std::int64_t>(loaded, INT32_MAX)));
        connect(milliseconds_, &QSpinBox::valueChanged, this, [this](int value) {
            // Back inside the range once the user steps, like a stepper that started outside it.
            if (value <= maximumDelay && milliseconds_->maximum() > maximumDelay) {
                milliseconds_->setMaximum(maximumDelay);
            }
        });
        stack->addWidget(milliseconds_, 0, Qt::AlignLeft);
        caption = makeLabel(tr("A pause before the next token, for apps that need time between fields."),
                            TextStyle::caption, this);
    } else {
        stack->addWidget(makeLabel(tr("Text"), TextStyle::headline, this));
        text_ = new QLineEdit(this);
        text_->setPlaceholderText(tr("Text to type"));
        text_->setFixedWidth(220);
        if (const auto* text = std::get_if<OutputComponent::Text>(&component_.value)) {
            text_->setText(QString::fromStdString(text->text));
        }
        connect(text_, &QLineEdit::textChanged, this, &ComponentEditor::updateDone);
        stack->addWidget(text_);
        caption = makeLabel(tr("Typed exactly as written, spaces included."), TextStyle::caption, this);
    }
    setForeground(*caption, secondaryText(caption->palette()));
    stack->addWidget(caption);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_->setText(tr("Done"));
    done_->setDefault(true);
    buttons->addWidget(done_);
    stack->addLayout(buttons);
    connect(done_, &QPushButton::clicked, this, [this] {
        if (onSave_) {
            onSave_(edited());
        }
    });
    updateDone();
    setFocusProxy(text_ ? static_cast<QWidget*>(text_) : milliseconds_);
}

bool ComponentEditor::isDelayForm() const {
    return milliseconds_ != nullptr;
}

OutputComponent ComponentEditor::edited() const {
    if (milliseconds_) {
        return OutputComponent::delay(milliseconds_->value());
    }
    return OutputComponent::text(text_->text().toStdString());
}

void ComponentEditor::keyPressEvent(QKeyEvent* event) {
    // Return is the form's default action, from the field as from anywhere else in it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (done_->isEnabled()) {
            done_->click();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ComponentEditor::updateDone() {
    // Spaces count: a text of spaces is a text.
    done_->setEnabled(!text_ || !text_->text().isEmpty());
}

ComponentPopover::ComponentPopover(OutputComponent component, std::function<void(OutputComponent)> onSave,
                                   QWidget* anchor, QWidget* parent)
    // A window of its own that the window manager activates, unlike a Qt::Popup: a screen reader
    // follows only the active window, and would leave the field after its first line.
    : QFrame(parent, Qt::Dialog | Qt::FramelessWindowHint), anchor_(anchor) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    editor_ = new ComponentEditor(std::move(component), std::move(onSave), this);
    layout->addWidget(editor_);
    setWindowTitle(editor_->isDelayForm() ? tr("Delay") : tr("Text"));
}

void ComponentPopover::popUp() {
    adjustSize();
    if (!anchor_) {
        return;
    }
    QPoint at = anchor_->mapToGlobal(QPoint(0, anchor_->height() + 4));
    if (const QScreen* screen = anchor_->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        if (at.y() + height() > room.bottom()) {
            at.setY(anchor_->mapToGlobal(QPoint(0, 0)).y() - height() - 4);
        }
    }
    move(at);
    show();
    activateWindow();
    editor_->setFocus(Qt::ActiveWindowFocusReason);
}

void ComponentPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ComponentPopover::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // A click outside, or another window taken, closes it as it closed the popup it replaces.
    if (event->type() == QEvent::ActivationChange && wasActive_ && !isActiveWindow() && isVisible()) {
        close();
    }
    wasActive_ = wasActive_ || isActiveWindow();
}

void ComponentPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // The settings window takes the keyboard back, with no window manager too.
    if (isActiveWindow() && parentWidget()) {
        parentWidget()->window()->activateWindow();
    }
    if (!reported_) {
        reported_ = true;
        emit closed();
    }
}

} // namespace vantorel
