#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <optional>
#include <string>

namespace vantorel {

// The capsule's message: plain text (never markup), at most two lines in a column of at most
// 400 pixels, cut with "…" when longer; the scanned code's first occurrence is set monospaced.
// Wrapped lines are balanced, so no word is left alone on the last; control pictures the font
// lacks are drawn as marks.
class HUDMessageLabel final : public QWidget {
  public:
    static constexpr int maximumWidth = 400;
    static constexpr int maximumLines = 2;

    explicit HUDMessageLabel(QWidget* parent = nullptr);

    void setMessage(const std::string& message, const std::optional<std::string>& code);

    // The text as drawn, after any cut.
    QString shownText() const { return layout_.text(); }
    int lineCount() const { return layout_.lineCount(); }
    const QTextLayout& layout() const { return layout_; }
    // Where the monospaced code stands in shownText(), when it does.
    std::optional<QTextLayout::FormatRange> codeRange() const;

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void relayout();
    // Lays `text` out in a column `width` wide; returns the number of lines.
    int layOut(const QString& text, qreal width,
               QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The narrowest column that keeps `text` on `lines` lines without breaking a word.
    qreal balancedWidth(const QString& text, int lines);

    QString message_;
    std::optional<std::pair<int, int>> code_; // start and length in message_, UTF-16 units
    QFont codeFont_;
    std::optional<QTextLayout::FormatRange> shownCode_;
    QTextLayout layout_;
    QSize size_;
};

} // namespace vantorel
