#pragma once

#include "app/ui/settings/SettingsForm.h"
#include "app/ui/settings/SettingsServices.h"

#include <QList>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;

namespace vantorel {

class ReceiverController;
class SettingsNote;
class Switch;
class TemplateEditor;

// The note under the output mode picker.
QString outputModeNote(OutputMode mode);

// How each scan reaches the app in front: typed, pasted or held back; what is produced (the
// template); how fast; what happens under a Chinese or Japanese input method; and how a code's
// characters are cleaned up first.
class OutputSettingsView final : public SettingsForm {
    Q_OBJECT

  public:
    OutputSettingsView(ReceiverController& controller, SettingsServices services, QWidget* parent = nullptr);

    // "Type", "Paste", "Off", in that order.
    QList<QAbstractButton*> modeButtons() const;
    SettingsNote* modeNote() const { return modeNote_; }
    TemplateEditor* templateEditor() const { return editor_; }
    QComboBox* typingSpeedPicker() const { return typingSpeed_; }
    SettingsNote* typingNote() const { return typingNote_; }
    QComboBox* inputMethodPicker() const { return inputMethod_; }
    QComboBox* lineBreaksPicker() const { return lineBreaks_; }
    QComboBox* characterSetPicker() const { return characterSet_; }
    QComboBox* groupSeparatorPicker() const { return groupSeparator_; }
    QLineEdit* replacementField() const { return replacement_; }
    bool replacementShown() const;
    Switch* uppercaseToggle() const { return uppercase_; }

  private:
    void render();

    ReceiverController& controller_;
    QButtonGroup* mode_;
    SettingsNote* modeNote_;
    SettingsNote* typingNote_;
    TemplateEditor* editor_;
    QComboBox* typingSpeed_;
    QComboBox* inputMethod_;
    QComboBox* lineBreaks_;
    QComboBox* characterSet_;
    QFormLayout* codes_;
    QComboBox* groupSeparator_;
    QLineEdit* replacement_;
    Switch* uppercase_;
};

} // namespace vantorel
