#pragma once

#include "app/ui/settings/SettingsForm.h"

class QComboBox;
class QLabel;
class QRadioButton;

namespace vantorel {

class AppListEditor;
class ReceiverController;
class SettingsNote;
class Stepper;
class TintedIconLabel;

// What keeps scans from being typed where they should not be: the countdown, which apps may
// receive typing, the limits on incoming scans, and the protections that are always on.
class SafetySettingsView final : public SettingsForm {
    Q_OBJECT

  public:
    explicit SafetySettingsView(ReceiverController& controller, QWidget* parent = nullptr);

    QComboBox* noticePicker() const { return notice_; }
    QRadioButton* blockListOption() const { return blockList_; }
    QRadioButton* allowListOption() const { return allowList_; }
    // The editor of the list the policy uses; the other list has none meanwhile.
    AppListEditor* appListEditor() const { return editor_; }
    SettingsNote* terminalsNote() const { return terminalsNote_; }
    QLabel* scansPerSecondText() const { return scansText_; }
    Stepper* scansPerSecondStepper() const { return scansStepper_; }
    QLabel* codeLengthText() const { return codeLengthText_; }
    Stepper* codeLengthStepper() const { return codeLengthStepper_; }
    TintedIconLabel* pairingStatement() const { return pairingStatement_; }
    TintedIconLabel* passwordStatement() const { return passwordStatement_; }

  private:
    void render();
    // A new editor whenever the policy changes, so it starts with nothing selected.
    void showEditorFor(bool allowList);

    ReceiverController& controller_;
    QComboBox* notice_;
    QRadioButton* blockList_;
    QRadioButton* allowList_;
    QFormLayout* apps_;
    AppListEditor* editor_ = nullptr;
    bool editorIsAllowList_ = false;
    SettingsNote* terminalsNote_;
    QLabel* scansText_;
    Stepper* scansStepper_;
    QLabel* codeLengthText_;
    Stepper* codeLengthStepper_;
    TintedIconLabel* pairingStatement_;
    TintedIconLabel* passwordStatement_;
};

} // namespace vantorel
