#pragma once

#include "app/ui/settings/OutputPreview.h"
#include "app/ui/settings/SettingsServices.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vantorel {

class ReceiverController;

// What one scan would produce with the settings as they are, redrawn on every settings change.
// When the template's output needs more than printable ASCII it offers to allow any text.
class PreviewLine final : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewLine(ReceiverController& controller, SettingsServices services = {},
                         QWidget* parent = nullptr);

    const OutputPreview& preview() const;
    OutputPreviewText* sentence() const { return sentence_; }
    const QString& iconSymbol() const { return symbol_; }
    const QColor& iconColour() const { return tint_; }
    QWidget* hintRow() const { return hint_; }
    QLabel* hintText() const { return hintText_; }
    QPushButton* useAnyTextButton() const { return useAnyText_; }

    void useAnyText();

  private:
    void render();

    ReceiverController& controller_;
    SettingsServices services_;
    QLabel* icon_;
    OutputPreviewText* sentence_;
    QWidget* hint_;
    QLabel* hintText_;
    QPushButton* useAnyText_;
    QString symbol_;
    QColor tint_;
};

} // namespace vantorel
