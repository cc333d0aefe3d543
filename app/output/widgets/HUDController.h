#pragma once

#include "app/output/CountdownNotice.h"
#include "app/output/HUDContent.h"
#include "app/output/widgets/HUDAnimation.h"
#include "app/output/widgets/HUDModel.h"
#include "app/runtime/Scheduler.h"

#include <QObject>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantorel {

class HUDPanel;
class HUDView;

// Puts heads-up contents on the screen: shows, hides, times them, and counts down before
// typing. Lives on the GUI thread, like everything it calls.
class HUDController final : public QObject {
    Q_OBJECT

  public:
    // The answer to a countdown: true when the time ran out, false when it was cancelled.
    using CountdownReply = std::function<void(bool completed)>;

    static constexpr QSize maximumContentSize{520, 160};
    static constexpr int panelExtraWidth = 48;
    static constexpr int panelExtraHeight = 34;
    static constexpr int topGap = 16;
    static constexpr std::chrono::milliseconds orderOutDelay{250};
    static constexpr std::chrono::milliseconds countdownTick{1000};

    // `reduceMotion` reads the user's reduce-motion setting, on every show.
    explicit HUDController(Scheduler& scheduler, std::function<bool()> reduceMotion = systemReduceMotion,
                           QObject* parent = nullptr);
    ~HUDController() override;

    HUDModel& model() { return model_; }
    // The owner's action for the Cancel button (the pipeline's interruption of the current run).
    void setOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }

    // Shows or replaces the content; dropped while a countdown runs, unless it is a countdown.
    void show(const HUDContent& content);
    // Fades out, then takes the panel off the screen.
    void hide();
    // Counts the notice's seconds down on the panel and then answers `reply`, exactly once. A
    // countdown still running is answered false first.
    void countdown(const CountdownNotice& notice, CountdownReply reply);
    // Ends a running countdown with that answer.
    void finishCountdown(bool completed);
    bool isCountingDown() const { return static_cast<bool>(countdownContinuation_); }

    // None until the first show.
    HUDPanel* panel() const { return panel_.get(); }
    HUDView* view() const { return view_; }

    static HUDAnimation appearing(bool reduceMotion);
    static HUDAnimation disappearing(bool reduceMotion);
    // The desktop's setting: motion is reduced when it turns user-interface effects off.
    static bool systemReduceMotion();

  private:
    void present(const HUDContent& content);
    void fit(const HUDContent& content);
    void place(QSize contentSize);
    void announce();
    void startCountdown(CountdownReply reply, const CountdownNotice& notice);
    void tick(std::string targetName, std::int64_t remaining);

    Scheduler& scheduler_;
    std::function<bool()> reduceMotion_;
    HUDModel model_;
    std::function<void()> onCancel_;
    std::unique_ptr<HUDPanel> panel_;
    HUDView* view_ = nullptr;
    Scheduler::Task hideTask_;
    Scheduler::Task orderOutTask_;
    Scheduler::Task countdownTask_;
    CountdownReply countdownContinuation_;
};

} // namespace vantorel
