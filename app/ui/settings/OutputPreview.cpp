/*
 * Shows what a scan would type or paste under given settings, without typing anything. make()
 * renders a fixed sample scan into an output, an error or an off state, and summary() turns that
 * into one sentence. fillOutputPreviewDocument() writes the sentence into a text document with the
 * output in a fixed-width font. OutputPreviewText displays such a document and uses the same
 * function on a scratch document to measure its height, so measured and displayed text agree.
 */
#include "app/ui/settings/OutputPreview.h"

#include "core/output/OutputOptions.h"
#include "core/output/OutputRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace vantorel {

OutputPreview OutputPreview::make(const AppSettings& configuration,
                                  const std::optional<OutputTemplate>& templateOverride, double date,
                                  const TimeZone& zone) {
    OutputPreview preview;
    preview.mode = configuration.outputMode;
    // Returns before any rendering, so a faulty template is not reported while output is off.
    if (preview.mode == OutputMode::off) {
        preview.kind = Off{};
        return preview;
    }
    OutputContext context;
    context.code = "2012345678903";
    context.symbology = "ean13";
    context.quantity = 1;
    context.deviceName = "iPhone";
    context.listName = "Scans";
    // The date comes from the caller, so the same settings, date and zone describe the same sample
    // scan.
    context.date = date;
    context.timeZone = zone;

    OutputOptions options;
    options.groupSeparatorReplacement = configuration.groupSeparatorReplacement;
    options.lineBreaks = configuration.lineBreaks;
    options.characterSet = configuration.characterSet;
    options.uppercase = configuration.uppercase;
    options.maxBarcodeLength = configuration.maxCodeLength;

    // Binds to whichever template applies without copying it; both outlive this call.
    const OutputTemplate& used = templateOverride ? *templateOverride : configuration.outputTemplate;
    try {
        preview.kind =
            Output{OutputRenderer::describe(OutputRenderer::render(used.components, context, options))};
    } catch (const OutputRenderError& error) {
        preview.kind = error;
    } catch (...) {
        // Anything else that is thrown also becomes an error value, so a preview comes back
        // instead of an exception reaching the settings page.
        preview.kind = OutputRenderError::outputTooLong();
    }
    return preview;
}

QString OutputPreview::summary() const {
    if (const auto* output = std::get_if<Output>(&kind)) {
        const QString text = QString::fromStdString(output->text);
        // Only paste mode gets its own wording; another mode that produced output reads as typing.
        return mode == OutputMode::paste
                   ? QCoreApplication::translate("OutputPreview", "Pastes %1 into the app in front").arg(text)
                   : QCoreApplication::translate("OutputPreview", "Types %1 into the app in front").arg(text);
    }
    if (const auto* error = std::get_if<OutputRenderError>(&kind)) {
        switch (error->kind()) {
        case OutputRenderError::Kind::emptyBarcode:
            return QCoreApplication::translate("OutputPreview", "The template produces nothing");
        case OutputRenderError::Kind::invalidCharacters:
            return QCoreApplication::translate("OutputPreview",
                                               "The template has characters other than printable ASCII");
        // Both length errors leave the switch and share the sentence after it.
        case OutputRenderError::Kind::barcodeTooLong:
        case OutputRenderError::Kind::outputTooLong:
            break;
        }
        return QCoreApplication::translate("OutputPreview", "The output would be too long");
    }
    return QCoreApplication::translate("OutputPreview", "Typing is off — new scans wait on your iPhone");
}

// Splits the sentence around the output. With the output 2012345678903 in "Types 2012345678903
// into the app in front", start is 6: the first 6 characters are plain, the next 13 are
// fixed-width, and the rest from position 19 is plain again. Searching the finished sentence lets
// a translation put the output anywhere.
void fillOutputPreviewDocument(QTextDocument& document, const OutputPreview& preview, TextStyle style) {
    document.clear();
    const QString sentence = preview.summary();
    QTextCharFormat plain;
    plain.setFont(textStyleFont(style));
    QTextCursor cursor(&document);
    cursor.setBlockCharFormat(plain);

    qsizetype start = -1;
    QString output;
    if (const auto* kind = std::get_if<OutputPreview::Output>(&preview.kind)) {
        output = QString::fromStdString(kind->text);
        // indexOf() finds an empty string at position 0, so empty output is ruled out first and
        // the sentence is inserted in one piece.
        start = output.isEmpty() ? -1 : sentence.indexOf(output, 0, Qt::CaseSensitive);
    }
    if (start < 0) {
        cursor.insertText(sentence, plain);
        return;
    }
    QTextCharFormat code;
    QFont codeFont = monospacedFont(style);
    codeFont.setFixedPitch(true);
    codeFont.setStyleHint(QFont::Monospace);
    codeFont.setWeight(QFont::Medium);
    code.setFont(codeFont);
    cursor.insertText(sentence.left(start), plain);
    cursor.insertText(output, code);
    cursor.insertText(sentence.mid(start + output.size()), plain);
}

OutputPreviewText::OutputPreviewText(const OutputPreview& preview, TextStyle style, QWidget* parent)
    : QTextEdit(parent), style_(style) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Scroll bars stay off because the widget takes the full height of its text.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Must match the margin used in heightForWidth(), or the measured height would differ from the
    // text shown.
    document()->setDocumentMargin(0);
    preview_ = preview;
    fillOutputPreviewDocument(*document(), preview_, style_);
    // It takes the keyboard focus, to select from it; a reader names it by the sentence.
    setAccessibleName(preview_.summary());
}

void OutputPreviewText::setPreview(const OutputPreview& preview) {
    // Refilling would drop the user's selection and force a new layout, so an equal preview leaves
    // the document alone.
    if (preview == preview_) {
        return;
    }
    preview_ = preview;
    fillOutputPreviewDocument(*document(), preview_, style_);
    setAccessibleName(preview_.summary());
    // No real width is -1, so the next heightForWidth() measures the new text instead of returning
    // the old height.
    measuredWidth_ = -1;
    updateGeometry();
}

// Measures in a separate document, so asking about a width does not rewrap the text on screen.
// Only the last width is remembered. A text height of 33.2 is rounded up to 34 so the last line is
// not cut, and the frame is added on both sides.
int OutputPreviewText::heightForWidth(int width) const {
    if (width != measuredWidth_) {
        QTextDocument measure;
        measure.setDocumentMargin(0);
        fillOutputPreviewDocument(measure, preview_, style_);
        // A negative text width would turn wrapping off in QTextDocument, so very small widths are
        // raised to 1.
        measure.setTextWidth(std::max(1, width - 2 * frameWidth()));
        measuredWidth_ = width;
        measuredHeight_ = static_cast<int>(std::ceil(measure.size().height())) + 2 * frameWidth();
    }
    return measuredHeight_;
}

QSize OutputPreviewText::sizeHint() const {
    // The floor of 200 gives a sensible height before the widget has been laid out; a very small
    // width would wrap the text into a tall column.
    const int width = std::max(200, this->width());
    return {width, heightForWidth(width)};
}

QSize OutputPreviewText::minimumSizeHint() const {
    return {100, heightForWidth(std::max(100, width()))};
}

void OutputPreviewText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // setFixedHeight() can itself cause another resize. That one keeps the same width and stops
    // here, so the two do not trigger each other endlessly.
    if (event->oldSize().width() != event->size().width()) {
        setFixedHeight(heightForWidth(event->size().width()));
    }
}

} // namespace vantorel
