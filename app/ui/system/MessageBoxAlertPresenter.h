#pragma once

#include "app/controller/AlertPresenter.h"

#include <QMessageBox>
#include <QWidget>

#include <memory>

namespace vantorel {

// Alerts as modal message boxes, every text shown as plain text.
class MessageBoxAlertPresenter : public AlertPresenter {
  public:
    explicit MessageBoxAlertPresenter(QWidget* parent = nullptr);

    std::size_t present(const Alert& alert) override;

    // The box for an alert, its buttons in the alert's order; the first is the default and
    // the last answers Escape.
    static std::unique_ptr<QMessageBox> makeMessageBox(const Alert& alert, QWidget* parent = nullptr);

  private:
    QWidget* parent_;
};

} // namespace vantorel
