#pragma once

#include "app/ui/kit/TextStyle.h"

#include <QLabel>

#include <string_view>

namespace vantorel {

// A scanned code on one line in a fixed-width face: invisible characters shown as their
// pictures or code points, never the raw code; cut in the middle when it does not fit.
class CodeText final : public QLabel {
    Q_OBJECT

  public:
    explicit CodeText(std::string_view code = {}, TextStyle style = TextStyle::body, bool selectable = false,
                      QWidget* parent = nullptr);

    void setCode(std::string_view code);
    // The whole code as shown when there is room.
    const QString& visibleText() const { return visible_; }
    bool isSelectable() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Control pictures the font lacks are drawn as labelled marks; selection then shows no
    // highlight, but copying still gives the text.
    void paintEvent(QPaintEvent* event) override;

  private:
    void updateElision();

    QString visible_;
    // Measured once per code and font: layouts ask for the size hint again and again.
    mutable int fullWidth_ = -1;
    // Whether the shown text has control pictures the font lacks.
    bool marks_ = false;
};

} // namespace vantorel
