#pragma once

#include "app/ui/kit/TextStyle.h"

#include <QLabel>

#include <string_view>

namespace vantorel {

// A paired phone's label on one line: a name too long for the room ends in "…", and the
// " · " and id that tell phones of one name apart always stay. The whole label is its
// accessible name, and its tooltip when cut.
class DeviceLabelText final : public QLabel {
    Q_OBJECT

  public:
    DeviceLabelText(std::string_view name, std::string_view id, TextStyle style, QWidget* parent = nullptr);

    // The label as shown when there is room.
    const QString& wholeText() const { return whole_; }
    bool isCut() const { return text() != whole_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateElision();

    QString name_;
    std::string id_;
    QString whole_;
};

} // namespace vantorel
