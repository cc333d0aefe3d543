#pragma once

#include "app/ui/kit/TextStyle.h"

#include <QString>
#include <QStringList>
#include <QWidget>

namespace vantorel {

// A secondary text wrapped to the width it is given, at most two lines: a longer one ends the
// second line in "…" and shows the whole text in its tooltip. Its height is what it shows, so a
// layout never squeezes a third line into two.
class TwoLineText final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int maximumLines = 2;

    TwoLineText(TextStyle style, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The lines drawn at `width`.
    QStringList lines(int width) const;
    QStringList shownLines() const { return lines(width()); }
    bool isCut() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Shown {
        QStringList lines;
        bool cut = false;
    };
    Shown layOut(int width) const;
    void updateToolTip();

    QString text_;
};

} // namespace vantorel
