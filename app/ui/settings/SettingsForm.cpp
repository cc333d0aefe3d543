#include "app/ui/settings/SettingsForm.h"

#include "app/ui/kit/Card.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/settings/SettingsTexts.h"

#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace vantorel {

SettingsForm::SettingsForm(QWidget* parent)
    : QScrollArea(parent), content_(new QWidget), sections_(new QVBoxLayout(content_)) {
    sections_->setContentsMargins(20, 20, 20, 20);
    sections_->setSpacing(6);
    sections_->addStretch(1);
    // The content is as tall as it is at the page's width. Its minimum would lay the wrapped
    // notes out narrower and taller, and the scroll area would keep that height.
    content_->setMinimumHeight(1);
    setWidget(content_);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls inside: the area itself would be an unmarked, unnamed stop.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
}

QFormLayout* SettingsForm::addSection(const QString& header) {
    const int at = sections_->count() - 1; // before the stretch
    int inserted = 0;
    if (sections_->count() > 1) {
        sections_->insertSpacing(at + inserted++, 14);
    }
    if (!header.isEmpty()) {
        auto* title = new QLabel(content_);
        title->setTextFormat(Qt::PlainText);
        title->setText(header);
        title->setFont(textStyleFont(TextStyle::headline));
        title->setContentsMargins(4, 0, 0, 2);
        sections_->insertWidget(at + inserted++, title);
    }
    auto* card = new Card(12, content_);
    auto* rows = new QFormLayout;
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setVerticalSpacing(10);
    card->contentLayout()->addLayout(rows);
    sections_->insertWidget(at + inserted, card);
    forms_.push_back(rows);
    return rows;
}

SettingsNote* SettingsForm::addFooter(const QString& text) {
    auto* note = new SettingsNote(text, content_);
    note->setContentsMargins(4, 2, 4, 0);
    sections_->insertWidget(sections_->count() - 1, note);
    return note;
}

Switch* SettingsForm::addToggle(QFormLayout* rows, const QString& title) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    label->setWordWrap(true);
    line->addWidget(label, 1);
    auto* toggle = new Switch(title, Switch::Size::regular, row);
    label->setBuddy(toggle);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    rows->addRow(row);
    return toggle;
}

bool SettingsForm::event(QEvent* event) {
    // Before the first size is taken: the rows are all there by then.
    if (event->type() == QEvent::Polish) {
        alignFieldColumns();
    }
    return QScrollArea::event(event);
}

void SettingsForm::alignFieldColumns() {
    // A longer title wraps rather than squeezing every field of the page.
    constexpr int widestColumn = 200;
    std::vector<QLabel*> labels;
    int widest = 0;
    for (QFormLayout* rows : forms_) {
        for (int row = 0; row < rows->rowCount(); ++row) {
            QLayoutItem* item = rows->itemAt(row, QFormLayout::LabelRole);
            if (auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr) {
                label->setWordWrap(false);
                label->setMinimumWidth(0);
                label->setMaximumWidth(QWIDGETSIZE_MAX);
                widest = std::max(widest, label->sizeHint().width());
                labels.push_back(label);
            }
        }
    }
    const int column = std::min(widest, widestColumn);
    for (QLabel* label : labels) {
        label->setWordWrap(label->sizeHint().width() > column);
        label->setFixedWidth(column);
    }
}

void SettingsForm::setInFront(bool inFront) {
    inFront_ = inFront;
    updateGeometry();
}

QSize SettingsForm::sizeHint() const {
    if (!inFront_) {
        return {width, 0};
    }
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int maximum = settingsTabMaximumHeight(
        screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt);
    // Notes wrap at the form's width, so the height is asked for at that width.
    const int inner = width - 2 * frameWidth();
    // Only the height at that width: the plain size hint lays wrapped notes out narrower, taller
    // than they are, and left empty space under the last section.
    const int natural =
        content_->hasHeightForWidth() ? content_->heightForWidth(inner) : content_->sizeHint().height();
    const int content = natural + 2 * frameWidth();
    return {width, std::min(content, maximum)};
}

} // namespace vantorel

#include "app/controller/ReceiverController.h"

namespace vantorel {

void updateSettings(ReceiverController& controller, const std::function<void(AppSettings&)>& change) {
    AppSettings settings = controller.settings();
    change(settings);
    controller.setSettings(std::move(settings));
}

} // namespace vantorel
