#pragma once

#include "app/services/AlertPresenter.h"

#include <QMessageBox>
#include <QWidget>

#include <memory>
#include <vector>

namespace vantorel {

class DesktopNotifications;

// Alerts as message boxes, every text shown as plain text: modal for an answer to the user's
// own action; a notice goes to the desktop's notifications, else to a box shown without taking
// the keyboard.
class MessageBoxAlertPresenter : public AlertPresenter {
  public:
    // `notifications`: none tells every notice in a box.
    explicit MessageBoxAlertPresenter(
        QWidget* parent = nullptr,
        std::shared_ptr<DesktopNotifications> notifications = defaultNotifications());
    ~MessageBoxAlertPresenter() override;

    std::size_t present(const Alert& alert) override;
    void notify(const Alert& alert, std::optional<NoticeAction> action) override;

    // The box for an alert; the first button is the default, the cancel button answers Escape,
    // and without one Escape and the close button do nothing.
    static std::unique_ptr<QMessageBox> makeMessageBox(const Alert& alert, QWidget* parent = nullptr);
    // The box for a notice where no notification server runs: not modal, shown without taking
    // the focus; its action's button, if any, comes after OK.
    static std::unique_ptr<QMessageBox>
    makeNoticeBox(const Alert& alert, const std::optional<NoticeAction>& action, QWidget* parent = nullptr);

    // The notice boxes showing now.
    std::vector<QMessageBox*> noticeBoxes() const;

    static std::shared_ptr<DesktopNotifications> defaultNotifications();

  private:
    void showNoticeBox(const Alert& alert, std::optional<NoticeAction> action);

    QWidget* parent_;
    std::shared_ptr<DesktopNotifications> notifications_;
    std::vector<std::unique_ptr<QMessageBox>> noticeBoxes_;
    // Told to the notification callbacks that may outlive this presenter.
    std::shared_ptr<MessageBoxAlertPresenter*> self_;
};

} // namespace vantorel
