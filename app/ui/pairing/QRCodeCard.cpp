/*
 * Encodes text into a black and white image and paints such an image on a rounded white card.
 * renderImage() is static and independent of a card; its result is handed to setImage(), which
 * switches between spinner and code and asks for a repaint. paintEvent() then scales the image
 * into codeRect().
 */
#include "app/ui/pairing/QRCodeCard.h"

#include "app/ui/pairing/ActivitySpinner.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace vantorel {
namespace {

constexpr double cornerRadius = 20;

// The encoder's result must be released with QRcode_free, so unique_ptr gets this deleter and each
// early return frees it.
struct QRcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

QImage QRCodeCard::renderImage(const QString& text, int scale) {
    if (scale <= 0) {
        return {};
    }
    const QByteArray bytes = text.toUtf8();
    // Byte mode for the whole text: the phone reads back exactly these bytes.
    const std::unique_ptr<QRcode, QRcodeFree> code(
        QRcode_encodeData(static_cast<int>(bytes.size()),
                          reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
    // The encoder returns null for text that is too long and also for empty text.
    if (!code) {
        return {};
    }
    const int modules = code->width;
    // Computed in 64 bits so that a large scale cannot overflow before the limit is checked. A
    // code of 21 modules at scale 12 gives (21 + 8) * 12 = 348 pixels.
    const qint64 side = static_cast<qint64>(modules + 2 * quietZone) * scale;
    if (side > 32767) {
        return {};
    }
    QImage image(static_cast<int>(side), static_cast<int>(side), QImage::Format_Grayscale8);
    // White covers the quiet zone and the light modules, so the loops have only dark modules to
    // fill.
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit says dark; the others are the encoder's bookkeeping.
            if ((code->data[y * modules + x] & 1) == 0) {
                continue;
            }
            // The quiet zone shifts the code: at scale 12 the first module starts at pixel 48.
            const int left = (x + quietZone) * scale;
            const int top = (y + quietZone) * scale;
            for (int row = top; row < top + scale; ++row) {
                // Grayscale8 has one byte per pixel, so left is also a byte offset. scanLine()
                // accounts for padding at the end of rows.
                std::fill_n(image.scanLine(row) + left, scale, uchar(0));
            }
        }
    }
    return image;
}

// The spinner is black because the card is white in any theme. It is centred once, which is enough
// as the card's size is fixed.
QRCodeCard::QRCodeCard(int size, QWidget* parent)
    : QWidget(parent), size_(size), spinner_(new ActivitySpinner(32, this, Qt::black)) {
    setFixedSize(size, size);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);
    spinner_->move((size - spinner_->width()) / 2, (size - spinner_->height()) / 2);
    setImage({});
}

void QRCodeCard::setImage(const QImage& image) {
    image_ = image;
    spinner_->setVisible(image_.isNull());
    // The spinner is decoration; only a code has something to say.
    setAccessibleName(image_.isNull() ? QString() : tr("Pairing QR code"));
    update();
}

bool QRCodeCard::showsSpinner() const {
    // isHidden() reports the spinner's own flag, so the answer is right even before the card
    // itself is on screen.
    return image_.isNull() && !spinner_->isHidden();
}

// The largest centred square inside the padding. A card of 240 with padding 18 gives a square of
// 204 at (18, 18).
QRect QRCodeCard::codeRect() const {
    const QRect inner = rect().adjusted(padding, padding, -padding, -padding);
    const int side = std::min(inner.width(), inner.height());
    return QRect(inner.x() + (inner.width() - side) / 2, inner.y() + (inner.height() - side) / 2, side, side);
}

void QRCodeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Antialiasing is for the rounded corners; it is turned off again before the code is drawn.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(card, Qt::white);
    if (!image_.isNull()) {
        // Sharp module edges: no smoothing when the code is scaled.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawImage(codeRect(), image_);
    }
}

} // namespace vantorel
