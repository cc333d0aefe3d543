#pragma once

#include <QWidget>

namespace vantorel {

class StepHeader;

// The second page: the phone reaches this computer directly over the local network. Linux
// asks the user nothing about that, so the page only explains.
class LocalNetworkStep final : public QWidget {
    Q_OBJECT

  public:
    explicit LocalNetworkStep(QWidget* parent = nullptr);

    StepHeader* header() const { return header_; }

  private:
    StepHeader* header_;
};

} // namespace vantorel
