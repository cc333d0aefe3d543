/*
 * Shows a device label in full, or with its name shortened to the width at hand. The complete
 * label stays in whole_ while the text of the QLabel varies; a change of width or font leads to
 * updateElision, which chooses the text and tooltip again. The size hints measure whole_ and not
 * the text on show, so a label that was cut still asks for its full width and can grow back.
 */
#include "app/ui/kit/DeviceLabelText.h"

#include "app/ui/kit/DeviceTexts.h"
#include "app/ui/kit/PlainText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace vantorel {
namespace {

constexpr QChar ellipsis(0x2026);

} // namespace

DeviceLabelText::DeviceLabelText(std::string_view name, std::string_view id, TextStyle style, QWidget* parent)
    : QLabel(parent), name_(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))), id_(id),
      whole_(deviceLabel(name, id)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFont(textStyleFont(style));
    setAccessibleName(whole_);
    setText(whole_);
}

QSize DeviceLabelText::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Rounded up, since losing a fraction of a pixel would make the label too narrow for its own
    // text and cut it.
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(whole_))) + margins.left() +
                margins.right() + 2 * margin(),
            QLabel::sizeHint().height()};
}

QSize DeviceLabelText::minimumSizeHint() const {
    // A letter of the name, the ellipsis and the id.
    const QMargins margins = contentsMargins();
    const QString least = deviceLabel(QStringLiteral("W%1").arg(ellipsis).toStdString(), id_);
    // A very short name can make the whole label narrower than this sample, and the minimum must
    // not exceed the preferred width.
    return {std::min(sizeHint().width(),
                     static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(least))) +
                         margins.left() + margins.right() + 2 * margin()),
            QLabel::minimumSizeHint().height()};
}

void DeviceLabelText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font changes the text's width without any resize, so the layout is told and the
        // cut is redone at the present width.
        updateGeometry();
        updateElision();
    }
}

void DeviceLabelText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        updateElision();
    }
}

void DeviceLabelText::updateElision() {
    const QFontMetricsF metrics(font());
    const qreal room = contentsRect().width() - 2 * margin();
    QString shown = whole_;
    if (metrics.horizontalAdvance(whole_) > room) {
        // Whatever the translation puts around the name keeps its place; only the name gives way.
        const qreal around = metrics.horizontalAdvance(deviceLabel(std::string_view(), id_));
        // The name gets what the rest leaves: with 100 of room and 40 around it, 60. The floor of
        // 0 covers a label narrower than those surroundings.
        QString name = metrics.elidedText(name_, Qt::ElideRight, std::max<qreal>(room - around, 0));
        if (name.isEmpty()) {
            name = ellipsis;
        }
        shown = deviceLabel(name.toStdString(), id_);
    }
    // Setting a label's text makes it update its geometry, so an unchanged text is left alone to
    // avoid needless layout passes.
    if (shown != text()) {
        setText(shown);
    }
    setPlainToolTip(*this, shown == whole_ ? QString() : whole_);
}

} // namespace vantorel
