/*
 * Types on the caller's thread and sends layout changes to the GUI thread through a blocking call.
 * A switch to ASCII therefore returns only after the key map has been rebuilt, and typing that
 * follows it uses the new layout.
 */
#include "app/controller/LiveOutputExecutor.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace vantorel {

LiveOutputExecutor::LiveOutputExecutor(KeyEventPosting& poster, PasteboardWriting* pasteboard,
                                       KeyboardLayouts& layouts, OutputClock& clock,
                                       GuiThreadCall onGuiThread, std::function<void()> runFinished)
    : engine_(poster, pasteboard, clock), layouts_(layouts), clock_(clock),
      onGuiThread_(std::move(onGuiThread)), runFinished_(std::move(runFinished)) {}

LiveOutputExecutor::GuiThreadCall LiveOutputExecutor::blockingCallOn(QObject* context) {
    return [context](const std::function<void()>& work) {
        // A blocking queued call to the current thread would deadlock, so the work runs in place
        // there. The context is captured as a bare pointer and must outlive the returned function.
        if (QThread::currentThread() == context->thread()) {
            work();
        } else {
            QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
        }
    };
}

TypingResult LiveOutputExecutor::perform(const TypingRequest& request, const TypingCheck& check,
                                         std::stop_token stop) {
    TypingResult result = engine_.type(request, check, stop);
    if (runFinished_) {
        runFinished_();
    }
    return result;
}

InputSourceSwitch LiveOutputExecutor::switchToASCII() {
    InputSourceSwitch outcome = InputSourceSwitch::failed;
    onGuiThread_([&] { outcome = layouts_.switchToASCII(); });
    // Only a real switch needs the wait and the reload; other outcomes go back at once.
    if (outcome != InputSourceSwitch::switched) {
        return outcome;
    }
    // Not cut short by a stop: typing right after a half-settled switch would use the old map.
    clock_.sleep(switchSettleDelay, std::stop_token{});
    onGuiThread_([&] { layouts_.reload(); });
    return InputSourceSwitch::switched;
}

void LiveOutputExecutor::restoreInputSource() {
    // Both steps share one GUI call, so the map is rebuilt after the saved layout is selected and
    // before this returns.
    onGuiThread_([&] {
        layouts_.restoreSaved();
        layouts_.reload();
    });
}

} // namespace vantorel
