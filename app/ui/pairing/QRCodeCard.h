#pragma once

#include <QImage>
#include <QWidget>

namespace vantorel {

class ActivitySpinner;

// A QR code on a square white card, or a spinner on the card while there is no code yet. The
// card stays white in a dark theme: phones read dark modules on a light ground best.
class QRCodeCard final : public QWidget {
    Q_OBJECT

  public:
    // Modules of quiet zone on every side, as the QR standard asks.
    static constexpr int quietZone = 4;
    static constexpr int padding = 18;

    // `text` as UTF-8 bytes in a QR code with error correction M, each module `scale` × `scale`
    // pixels, quiet zone included: black on white. Null when the text does not fit a QR code
    // or `scale` is not positive.
    static QImage renderImage(const QString& text, int scale);

    explicit QRCodeCard(int size, QWidget* parent = nullptr);

    // A null image shows the spinner.
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    bool showsSpinner() const;
    // Where the code is drawn, padded inside the card.
    QRect codeRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int size_;
    QImage image_;
    ActivitySpinner* spinner_;
};

} // namespace vantorel
