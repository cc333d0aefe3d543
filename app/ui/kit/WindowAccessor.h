#pragma once

#include <QWidget>

#include <functional>

namespace vantorel {

// Reports the window that hosts it, each time it enters one or that window is shown again,
// so a main window that is closed and reopened is reported again. Takes no room.
class WindowAccessor final : public QWidget {
    Q_OBJECT

  public:
    explicit WindowAccessor(std::function<void(QWidget*)> onWindow, QWidget* parent = nullptr);

  protected:
    bool event(QEvent* event) override;

  private:
    void report();

    std::function<void(QWidget*)> onWindow_;
};

} // namespace vantorel
