#pragma once

#include "app/ui/welcome/WelcomePresenter.h"

#include <QWidget>

#include <array>

class QLabel;

namespace vantorel {

// The four steps down the side of the welcome flow: a marker (number, or a checkmark once
// done) and the title, the current one emphasised.
class StepRail final : public QWidget {
    Q_OBJECT

  public:
    explicit StepRail(QWidget* parent = nullptr);

    void render(const WelcomeFacts& facts);

    const RailRow& row(WelcomeStep step) const { return rows_[static_cast<std::size_t>(step)]; }
    QWidget* rowWidget(WelcomeStep step) const { return rowWidgets_[static_cast<std::size_t>(step)]; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<RailRow, 4> rows_;
    std::array<QWidget*, 4> rowWidgets_{};
    std::array<QWidget*, 4> markers_{};
    std::array<QLabel*, 4> titles_{};
};

} // namespace vantorel
