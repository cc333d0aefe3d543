#pragma once

#include "app/controller/KeyboardLayouts.h"
#include "app/output/KeyEventPosting.h"
#include "app/output/OutputClock.h"
#include "app/output/OutputExecuting.h"
#include "app/output/PasteboardWriting.h"
#include "app/output/TypingEngine.h"

#include <chrono>
#include <functional>

class QObject;

namespace vantorel {

// The pipeline's hands: types through its own engine and switches layouts on the GUI thread.
class LiveOutputExecutor final : public OutputExecuting {
  public:
    // Runs the work on the GUI thread and returns when it is done (inline when already there).
    using GuiThreadCall = std::function<void(const std::function<void()>& work)>;

    // Runs work on the context object's thread and waits for it; in place when already there.
    // That thread must not itself wait for an output run.
    static GuiThreadCall blockingCallOn(QObject* context);

    // The new layout reaches the server's key map a moment after the switch.
    static constexpr std::chrono::milliseconds switchSettleDelay{50};

    // Every collaborator must outlive the executor. `pasteboard` may be null (no paste).
    // `runFinished` follows every typing run (the poster's clean-up), on the same thread.
    LiveOutputExecutor(KeyEventPosting& poster, PasteboardWriting* pasteboard, KeyboardLayouts& layouts,
                       OutputClock& clock, GuiThreadCall onGuiThread, std::function<void()> runFinished = {});

    std::shared_ptr<const KeyMap> currentKeyMap() override { return layouts_.currentKeyMap(); }
    std::optional<bool> currentInputSourceIsASCIICapable() override {
        return layouts_.currentInputSourceIsASCIICapable();
    }
    TypingResult perform(const TypingRequest& request, const TypingCheck& check,
                         std::stop_token stop) override;
    InputSourceSwitch switchToASCII() override;
    void restoreInputSource() override;

  private:
    TypingEngine engine_;
    KeyboardLayouts& layouts_;
    OutputClock& clock_;
    GuiThreadCall onGuiThread_;
    std::function<void()> runFinished_;
};

} // namespace vantorel
