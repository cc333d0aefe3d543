#pragma once

#include "app/controller/WelcomeStep.h"

#include <QWidget>

class QLabel;

namespace vantorel {

// The top of every welcome page: the step's symbol on a tinted tile (when asked for), the
// title and the explanation under it. The texts arrive translated.
class StepHeader final : public QWidget {
    Q_OBJECT

  public:
    StepHeader(WelcomeStep step, const QString& title, const QString& message, bool showsSymbol,
               QWidget* parent = nullptr);

    QString title() const;
    QString message() const;
    void setMessage(const QString& message);
    // Null when the symbol is not shown.
    QWidget* symbolTile() const { return tile_; }

  private:
    QWidget* tile_ = nullptr;
    QLabel* title_;
    QLabel* message_;
};

} // namespace vantorel
