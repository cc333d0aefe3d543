#pragma once

#include <QWidget>

class QLabel;

namespace vantorel {

// A section's title with an optional control at the end of the same line.
class SectionHeader final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int inset = 16;

    // `title` is already translated; `trailing`, when given, becomes a child of the header.
    explicit SectionHeader(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QString title() const;
    QWidget* trailing() const { return trailing_; }

  private:
    QLabel* title_;
    QWidget* trailing_;
};

} // namespace vantorel
