#pragma once

#include "app/ui/settings/SettingsForm.h"
#include "app/ui/settings/SettingsServices.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vantorel {

class ReceiverController;
class SettingsNote;

// Opening at login, the taskbar presence, the scan sound, the heads-up display, keep-awake
// and the pause shortcut.
class GeneralSettingsView final : public SettingsForm {
    Q_OBJECT

  public:
    GeneralSettingsView(ReceiverController& controller, SettingsServices services, QWidget* parent = nullptr);

    QCheckBox* loginToggle() const { return login_; }
    QWidget* approvalRow() const { return approval_; }
    QPushButton* approvalButton() const { return approvalButton_; }
    QCheckBox* dockToggle() const { return dock_; }
    QComboBox* soundPicker() const { return sound_; }
    QComboBox* hudPicker() const { return hud_; }
    QCheckBox* keepAwakeToggle() const { return keepAwake_; }
    QLabel* shortcutValue() const { return shortcut_; }
    SettingsNote* shortcutNote() const { return shortcutNote_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void render();

    ReceiverController& controller_;
    SettingsServices services_;
    QFormLayout* first_;
    QFormLayout* third_;
    QCheckBox* login_;
    QWidget* approval_;
    QPushButton* approvalButton_;
    QCheckBox* dock_;
    QComboBox* sound_;
    QComboBox* hud_;
    QCheckBox* keepAwake_;
    QLabel* shortcut_;
    SettingsNote* shortcutNote_;
};

} // namespace vantorel
