#pragma once

#include "app/runtime/Scheduler.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QPushButton;

namespace vantorel {

class PairingLinkButtons;
class PairingPanel;
class PairingSession;
class ReceiverController;

// The window-modal sheet in which the user pairs a phone from the main window. Shown, it
// starts an offer (keeping one that already shows a code or waits for approval); it closes
// itself two seconds after the offer turns paired, unless a screen reader listens, whose user
// closes it with Done once its words were heard. Every way out (Done, Cancel, Escape, the
// window's close button, the automatic close, the controller's flag turning false) clears the
// controller's `isPairingSheetPresented` and ends the offer with `cancelPairing()`, so the
// presenter only has to open a sheet when the flag turns true.
class PairingSheet final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 620;
    static constexpr int panelMinimumHeight = 280;
    static constexpr int qrSize = 240;
    static constexpr std::chrono::milliseconds closeDelay{2000};

    // `readerListening` tells whether a screen reader follows the app; empty: Qt's own word.
    explicit PairingSheet(ReceiverController& controller, QWidget* parent = nullptr,
                          std::function<bool()> readerListening = {});
    ~PairingSheet() override;

    PairingPanel* panel() const { return panel_; }
    PairingLinkButtons* linkButtons() const { return buttons_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }
    // Whether an automatic close is waiting.
    bool closesSoon() const { return !closeTimers_.empty(); }

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void follow();
    void phaseMoved();
    bool sessionPaired() const;
    void fitHeight();

    ReceiverController& controller_;
    std::function<bool()> readerListening_;
    std::shared_ptr<PairingSession> session_;
    QMetaObject::Connection phaseWatch_;
    PairingPanel* panel_ = nullptr;
    PairingLinkButtons* buttons_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* done_ = nullptr;
    // Set while the sheet is open and has started its offer.
    bool started_ = false;
    bool wasPaired_ = false;
    // Each change to paired starts one; all go when the sheet closes.
    std::vector<Scheduler::Task> closeTimers_;
};

} // namespace vantorel
