/*
 * Declares the general settings form. It keeps a reference to the controller, its own services
 * object and plain pointers to its controls, which the accessors hand out for reading or driving
 * the page.
 */
#pragma once

#include "app/ui/settings/SettingsForm.h"
#include "app/ui/settings/SettingsServices.h"

class QComboBox;
class QLabel;

namespace vantorel {

class ReceiverController;
class SettingsNote;
class Switch;

// Opening at login, the taskbar presence, the scan sound, the heads-up display, keep-awake
// and the pause shortcut.
class GeneralSettingsView final : public SettingsForm {
    Q_OBJECT

  public:
    GeneralSettingsView(ReceiverController& controller, SettingsServices services, QWidget* parent = nullptr);

    // Each accessor returns the live widget rather than a copy, so changing what it returns
    // changes the page itself.
    Switch* loginToggle() const { return login_; }
    Switch* dockToggle() const { return dock_; }
    QComboBox* soundPicker() const { return sound_; }
    QComboBox* hudPicker() const { return hud_; }
    Switch* keepAwakeToggle() const { return keepAwake_; }
    QLabel* shortcutValue() const { return shortcut_; }
    SettingsNote* shortcutNote() const { return shortcutNote_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void render();

    // Held by reference, so the controller has to outlive this view.
    ReceiverController& controller_;
    SettingsServices services_;
    QFormLayout* first_;
    QFormLayout* third_;
    Switch* login_;
    Switch* dock_;
    QComboBox* sound_;
    QComboBox* hud_;
    Switch* keepAwake_;
    QLabel* shortcut_;
    SettingsNote* shortcutNote_;
};

} // namespace vantorel
