/*
 * Lays out and paints a short message and makes the widget as large as the result. A new message
 * or a changed font leads to relayout(), which breaks the text into lines, then cuts or balances
 * it, and keeps the measured size for the size hints. Each trial goes through layOut() into the
 * same layout_ and shownCode_, so whatever was laid out last is what gets measured, painted and
 * reported.
 */
#include "app/output/widgets/HUDMessageLabel.h"

#include "app/output/widgets/CodeFont.h"
#include "app/output/widgets/ControlMarks.h"

#include <QEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace vantorel {
namespace {

QFont messageFont(QFont font) {
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

HUDMessageLabel::HUDMessageLabel(QWidget* parent) : QWidget(parent) {
    setFont(messageFont(font()));
    codeFont_ = messageFont(codeFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    relayout();
}

void HUDMessageLabel::setMessage(const std::string& message, const std::optional<std::string>& code) {
    message_ = QString::fromStdString(message);
    code_.reset();
    if (code && !code->empty()) {
        const QString shown = QString::fromStdString(*code);
        // A code that the message does not contain leaves code_ unset and the text all in one
        // font. In "Code ABC123 copied", the code "ABC123" gives start 5 and length 6.
        if (const qsizetype at = message_.indexOf(shown); at >= 0) {
            code_ = std::pair(static_cast<int>(at), static_cast<int>(shown.size()));
        }
    }
    setAccessibleName(message_);
    relayout();
}

std::optional<QTextLayout::FormatRange> HUDMessageLabel::codeRange() const {
    return shownCode_;
}

int HUDMessageLabel::layOut(const QString& text, qreal width, QTextOption::WrapMode wrap) {
    layout_.clearLayout();
    layout_.setText(text);
    layout_.setFont(font());
    shownCode_.reset();
    if (code_) {
        const int start = code_->first;
        // A cut text may end inside the code or before it. With start 5, length 6 and 8 units of
        // text the range is 5 to 8, three units long; with 4 units there is none.
        const int end = std::min<int>(start + code_->second, static_cast<int>(text.size()));
        if (start < end) {
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = end - start;
            range.format.setFont(codeFont_);
            shownCode_ = range;
        }
    }
    layout_.setFormats(ControlMarks::withRoomForMarks(
        text, font(),
        shownCode_ ? QList<QTextLayout::FormatRange>{*shownCode_} : QList<QTextLayout::FormatRange>{}));

    QTextOption option(Qt::AlignLeading | Qt::AlignTop);
    option.setWrapMode(wrap);
    layout_.setTextOption(option);
    ControlMarks::layOutLines(layout_, width);
    return layout_.lineCount();
}

qreal HUDMessageLabel::balancedWidth(const QString& text, int lines) {
    // With no room at all each word takes a line of its own: the widest is the narrowest column.
    layOut(text, 0, QTextOption::WordWrap);
    qreal widestWord = 0;
    for (int i = 0; i < layout_.lineCount(); ++i) {
        widestWord = std::max(widestWord, layout_.lineAt(i).naturalTextWidth());
    }
    int narrow = static_cast<int>(std::ceil(widestWord));
    int wide = maximumWidth;
    if (narrow >= wide) {
        return maximumWidth;
    }
    // A halving search: wide holds a width that keeps to the wanted lines, at first the full
    // column the caller has just measured. From 120 and 400 the middle is 260; if that fits, 260
    // becomes wide, otherwise 261 becomes narrow. The last trial need not be the width returned.
    while (narrow < wide) {
        const int middle = (narrow + wide) / 2;
        if (layOut(text, middle) <= lines) {
            wide = middle;
        } else {
            narrow = middle + 1;
        }
    }
    return wide;
}

void HUDMessageLabel::relayout() {
    const int lines = layOut(message_, maximumWidth);
    if (lines > maximumLines) {
        // Keep what fits in two lines and end it with an ellipsis, one character at a time so
        // that no character is split.
        const int cut = layout_.lineAt(maximumLines).textStart();
        QString kept = message_.left(cut);
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, message_);
        characters.setPosition(cut);
        while (true) {
            while (!kept.isEmpty() && kept.back().isSpace()) {
                kept.chop(1);
            }
            // An empty text ends the loop too, as there is nothing left to drop.
            if (layOut(kept + QStringLiteral("…"), maximumWidth) <= maximumLines || kept.isEmpty()) {
                break;
            }
            // Trimming spaces may have moved the end, so the finder starts from the current
            // length. A character of two UTF-16 units goes as a whole.
            characters.setPosition(static_cast<qsizetype>(kept.size()));
            const qsizetype previous = characters.toPreviousBoundary();
            kept.truncate(previous < 0 ? 0 : previous);
        }
    } else if (lines > 1) {
        // The search leaves its last trial in layout_, so the chosen width is laid out once more.
        layOut(message_, balancedWidth(message_, lines));
    }

    qreal width = 0;
    qreal height = 0;
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        width = std::max(width, line.naturalTextWidth());
        height = line.y() + line.height();
    }
    // A cut text takes the whole column.
    if (lines > maximumLines) {
        width = maximumWidth;
    }
    size_ = QSize(static_cast<int>(std::ceil(std::min<qreal>(width, maximumWidth))),
                  static_cast<int>(std::ceil(height)));
    updateGeometry();
    update();
}

void HUDMessageLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    layout_.draw(&painter, QPointF(0, 0));
    ControlMarks::drawOver(painter, layout_, QPointF(0, 0), palette().color(QPalette::WindowText));
}

void HUDMessageLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        relayout();
    }
    QWidget::changeEvent(event);
}

} // namespace vantorel
