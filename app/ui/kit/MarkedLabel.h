#pragma once

#include <QLabel>

class QTextLayout;

namespace vantorel {

// A plain-text label that may show a code among other words: control pictures its font has no
// glyph for are drawn as labelled marks, on one line or wrapped. Without such a picture it is
// an ordinary label.
class MarkedLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit MarkedLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool showsMarks() const;
    // Lays the text out in `width`; returns its height.
    qreal layOut(QTextLayout& layout, qreal width) const;
    int extraWidth() const;
    int extraHeight() const;
};

} // namespace vantorel
