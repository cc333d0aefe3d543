#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>

namespace vantorel {

enum class AlertStyle { standard, warning, critical };

// One modal alert as the user sees it. The first button is the default one.
struct Alert {
    AlertStyle style = AlertStyle::standard;
    QString message;
    QString informativeText;
    QStringList buttons;
    // The button that Escape answers, if any: only one that changes nothing.
    std::optional<std::size_t> cancelButton;
    // Bring the app to the front before the alert runs (it may have no window open).
    bool activatesApp = false;

    friend bool operator==(const Alert&, const Alert&) = default;
};

// What a notice offers beside its text: the window where the user can mend what it tells.
struct NoticeAction {
    QString label;
    std::function<void()> run;
};

// Runs alerts on the GUI thread. Tests answer them ahead of time.
class AlertPresenter {
  public:
    virtual ~AlertPresenter() = default;
    // For an answer to the user's own action: modal. The index of the chosen button. An alert
    // that closes without one (it could not be shown) answers its cancel button, else its last
    // one, so no retry loop spins unseen.
    virtual std::size_t present(const Alert& alert) = 0;
    // For what went wrong in the background: told without taking the keyboard from the app the
    // user types into (scans typed there would land in our window instead), and without waiting.
    virtual void notify(const Alert& alert, std::optional<NoticeAction> action) = 0;
};

} // namespace vantorel
