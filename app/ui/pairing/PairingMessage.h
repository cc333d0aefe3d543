#pragma once

#include "app/ui/pairing/PairingTexts.h"

#include <QWidget>

class QLabel;

namespace vantorel {

// One phase of a pairing offer in words: a badge or a spinner, a title and the explanation,
// centred.
class PairingMessage final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int badgeSize = 56;
    static constexpr int messageWidth = 460;
    static constexpr int minimumHeight = 240;

    explicit PairingMessage(PairingMessageContent content, QWidget* parent = nullptr);

    const PairingMessageContent& content() const { return content_; }
    bool showsSpinner() const { return content_.symbol.isEmpty(); }
    QLabel* titleLabel() const { return title_; }
    // None without a message.
    QLabel* messageLabel() const { return message_; }

  private:
    PairingMessageContent content_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace vantorel
