#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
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

// Runs alerts modally on the GUI thread. Tests answer them ahead of time.
class AlertPresenter {
  public:
    virtual ~AlertPresenter() = default;
    // The index of the chosen button. An alert that closes without one (it could not be shown)
    // answers its cancel button, else its last one, so no retry loop spins unseen.
    virtual std::size_t present(const Alert& alert) = 0;
};

} // namespace vantorel
