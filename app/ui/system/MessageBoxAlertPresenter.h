#pragma once

#include "app/services/AlertPresenter.h"

#include <QMessageBox>
#include <QWidget>

#include <memory>

namespace vantorel {

// Alerts as modal message boxes, every text shown as plain text.
class MessageBoxAlertPresenter : public AlertPresenter {
  public:
    explicit MessageBoxAlertPresenter(QWidget* parent = nullptr);

    std::size_t present(const Alert& alert) override;

    // The box for an alert; the first button is the default, the cancel button answers Escape,
    // and without one Escape and the close button do nothing.
    static std::unique_ptr<QMessageBox> makeMessageBox(const Alert& alert, QWidget* parent = nullptr);

  private:
    QWidget* parent_;
};

} // namespace vantorel
