#pragma once

#include "app/runtime/Scheduler.h"

#include <QWidget>

#include <deque>
#include <memory>

class QPushButton;

namespace vantorel {

class Announcer;
class PairingSession;
class ReceiverController;

// Copy Link and Regenerate for the controller's pairing offer, side by side with no margins
// of their own, so they sit in the caller's row.
class PairingLinkButtons final : public QWidget {
    Q_OBJECT

  public:
    // How long "Copied" shows after a copy.
    static constexpr std::chrono::milliseconds copiedDuration{2000};

    explicit PairingLinkButtons(ReceiverController& controller, QWidget* parent = nullptr);
    ~PairingLinkButtons() override;

    QPushButton* copyButton() const { return copy_; }
    QPushButton* regenerateButton() const { return regenerate_; }
    bool copied() const { return copied_; }
    // The copy button's symbol: "checkmark" while copied, else "link".
    QString copySymbol() const;

    void copyLink();
    void regenerate();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void follow();
    void render();
    void setCopied(bool copied);

    ReceiverController& controller_;
    std::shared_ptr<PairingSession> session_;
    QMetaObject::Connection phaseWatch_;
    QMetaObject::Connection codeWatch_;
    QPushButton* copy_;
    QPushButton* regenerate_;
    Announcer* announcer_;
    bool copied_ = false;
    // One reset per copy, oldest first; none outlives the buttons.
    std::deque<Scheduler::Task> copiedResets_;
};

} // namespace vantorel
