#pragma once

#include <QLabel>

namespace vantorel {

// A small grey explanation under a control, wrapped onto as many lines as it needs. The text
// is shown as given.
class SettingsNote final : public QLabel {
    Q_OBJECT

  public:
    explicit SettingsNote(const QString& text, QWidget* parent = nullptr);
};

} // namespace vantorel
