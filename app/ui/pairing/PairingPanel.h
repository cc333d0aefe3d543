#pragma once

#include "app/ui/pairing/PairingTexts.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace vantorel {

class Announcer;
class PairingCodeContent;
class PairingMessage;
class PairingSession;
class ReceiverController;

// What the controller's pairing offer is doing: the code with its steps and countdown while
// one is on offer, else a message for the phase. Follows the controller's `pairing` on its own;
// holds no pairing logic.
class PairingPanel final : public QWidget {
    Q_OBJECT

  public:
    // Modules of the QR code are this many pixels in the image the card scales down.
    static constexpr int qrScale = 12;

    // `qrSize`: the side of the QR card.
    PairingPanel(ReceiverController& controller, int qrSize, QWidget* parent = nullptr);
    ~PairingPanel() override;

    // Exactly one of the two is shown.
    PairingCodeContent* codeContent() const { return code_; }
    PairingMessage* message() const { return message_; }

  private:
    void follow();
    void render();

    ReceiverController& controller_;
    int qrSize_;
    std::shared_ptr<PairingSession> session_;
    QMetaObject::Connection phaseWatch_;
    QMetaObject::Connection codeWatch_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    PairingCodeContent* code_ = nullptr;
    PairingMessage* message_ = nullptr;
    Announcer* announcer_ = nullptr;
    // The last code drawn, so a code is drawn once however often the panel is rebuilt.
    QString drawnLink_;
    QImage drawnImage_;
};

} // namespace vantorel
