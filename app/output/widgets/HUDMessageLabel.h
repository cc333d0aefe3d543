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
class HUDMessageLabel final : public QWidget {
  public:
    static constexpr int maximumWidth = 400;
    static constexpr int maximumLines = 2;

    explicit HUDMessageLabel(QWidget* parent = nullptr);

    void setMessage(const std::string& message, const std::optional<std::string>& code);

    // The text as drawn, after any cut.
    QString shownText() const { return layout_.text(); }
    int lineCount() const { return layout_.lineCount(); }
    // Where the monospaced code stands in shownText(), when it does.
    std::optional<QTextLayout::FormatRange> codeRange() const;

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void relayout();
    // Lays `text` out in the column; returns the number of lines.
    int layOut(const QString& text);

    QString message_;
    std::optional<std::pair<int, int>> code_; // start and length in message_, UTF-16 units
    QFont codeFont_;
    QTextLayout layout_;
    QSize size_;
};

} // namespace vantorel
