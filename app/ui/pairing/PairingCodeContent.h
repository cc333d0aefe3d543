#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;

namespace vantorel {

class CountdownRing;
class NumberedStep;
class PairingSession;
class QRCodeCard;

// A code on offer: the QR code, the steps to follow, the time left and this computer's
// addresses.
class PairingCodeContent final : public QWidget {
    Q_OBJECT

  public:
    // The countdown's full length, in seconds.
    static constexpr double countdownTotal = 300;

    // `qrImage`: the session's link drawn as a QR code (null: not yet); `now`: seconds since 1970.
    PairingCodeContent(const PairingSession& session, const QImage& qrImage, int qrSize,
                       std::function<double()> now, QWidget* parent = nullptr);

    QRCodeCard* card() const { return card_; }
    // None without an expiry.
    CountdownRing* ring() const { return ring_; }
    // None without addresses.
    QLabel* addressLine() const { return address_; }
    QStringList stepTexts() const;

  private:
    QRCodeCard* card_ = nullptr;
    CountdownRing* ring_ = nullptr;
    QLabel* address_ = nullptr;
    QList<NumberedStep*> steps_;
};

} // namespace vantorel
