/*
 * Renders the current settings into a sample sentence with an icon beside it and, for one kind of
 * error, a hint row with a button. The changing parts are filled in render(), which runs once at
 * construction and again on each settingsChanged. The button touches nothing in the widget itself:
 * it writes to the settings, and the line redraws when the controller signals the change.
 */
#include "app/ui/settings/template/PreviewLine.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace vantorel {

PreviewLine::PreviewLine(ReceiverController& controller, SettingsServices services, QWidget* parent)
    : QWidget(parent), controller_(controller), services_(std::move(services)), icon_(new QLabel(this)),
      sentence_(new OutputPreviewText(OutputPreview{}, TextStyle::callout, this)), hint_(new QWidget(this)),
      hintText_(new QLabel(hint_)), useAnyText_(new QPushButton(hint_)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    // The icon is a square as tall as one line of the sentence's font, so with top alignment it
    // stays beside the first line when the sentence wraps.
    const int side = QFontMetrics(textStyleFont(TextStyle::callout)).height();
    icon_->setFixedSize(side, side);
    label->addWidget(icon_, 0, Qt::AlignTop);
    label->addWidget(sentence_, 1);
    stack->addLayout(label);

    auto* hint = new QHBoxLayout(hint_);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(8);
    hintText_->setTextFormat(Qt::PlainText);
    hintText_->setWordWrap(true);
    hintText_->setFont(textStyleFont(TextStyle::caption));
    hintText_->setText(tr("Choose Any text under Allowed characters to type letters such as é or 中."));
    setForeground(*hintText_, secondaryText(hintText_->palette()));
    useAnyText_->setText(tr("Use Any Text"));
    useAnyText_->setFont(textStyleFont(TextStyle::footnote));
    hint->addWidget(hintText_, 1);
    hint->addWidget(useAnyText_, 0, Qt::AlignVCenter);
    stack->addWidget(hint_);

    connect(useAnyText_, &QPushButton::clicked, this, &PreviewLine::useAnyText);
    connect(&controller_, &ReceiverController::settingsChanged, this, &PreviewLine::render);
    // The signal reports later changes only, so the first drawing is asked for here.
    render();
}

const OutputPreview& PreviewLine::preview() const {
    return sentence_->preview();
}

void PreviewLine::useAnyText() {
    updateSettings(controller_, [](AppSettings& s) { s.characterSet = OutputCharacterSet::unicode; });
}

void PreviewLine::render() {
    // The clock is read on every redraw; a date or time token shows the time of the last change.
    const double now =
        services_.now
            ? services_.now()
            : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const TimeZone zone = services_.timeZone ? services_.timeZone() : TimeZone::current();
    const OutputPreview preview = OutputPreview::make(controller_.settings(), std::nullopt, now, zone);
    sentence_->setPreview(preview);

    // Null unless the preview is an error, so the pointer also serves as the flag for the choices
    // below.
    const auto* error = std::get_if<OutputRenderError>(&preview.kind);
    symbol_ = error ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("eye");
    tint_ = error ? warningOrange() : secondaryText(palette());
    // tint_ keeps the colour chosen above, while the pixmap is drawn with what symbolTint() makes
    // of it for the palette.
    icon_->setPixmap(SymbolIcons::tinted(symbol_, icon_->size(), symbolTint(tint_, palette()), devicePixelRatioF()));
    // Only an invalid-characters error concerns the setting the button changes; on other errors
    // the hint stays hidden.
    hint_->setVisible(error && error->kind() == OutputRenderError::Kind::invalidCharacters);
}

} // namespace vantorel
