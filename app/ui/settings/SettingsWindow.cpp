/*
 * Builds the settings pages as tabs and keeps the front tab equal to the one the controller holds.
 * A click on a tab goes to the controller first, and the tab it then holds is shown; a change made
 * elsewhere arrives by signal and goes through showTab too. Every pass through showTab also refits
 * the window to the page in front.
 */
#include "app/ui/settings/SettingsWindow.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/settings/GeneralSettingsView.h"
#include "app/ui/settings/LogSettingsView.h"
#include "app/ui/settings/NetworkSettingsView.h"
#include "app/ui/settings/OutputSettingsView.h"
#include "app/ui/settings/SafetySettingsView.h"
#include "app/ui/settings/SettingsForm.h"
#include "app/ui/settings/SettingsTexts.h"

#include <QShortcut>
#include <QSignalBlocker>

namespace vantorel {

SettingsWindow::SettingsWindow(ReceiverController& controller, SettingsServices services, QWidget* parent)
    : QTabWidget(parent), controller_(controller) {
    setWindowTitle(tr("Settings"));
    setDocumentMode(true);
    general_ = new GeneralSettingsView(controller, services);
    log_ = new LogSettingsView(controller, services);
    network_ = new NetworkSettingsView(controller, services);
    // The order has to match SettingsTab: the loop, currentTab, page and showTab all cast between
    // index and enum value.
    const std::array<QWidget*, 5> pages{general_, new OutputSettingsView(controller, services),
                                        new SafetySettingsView(controller), log_, network_};
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const auto tab = static_cast<SettingsTab>(index);
        addTab(pages[index], SymbolIcons::icon(settingsTabSymbol(tab)), settingsTabTitle(tab));
    }

    // Connected after the pages are in: the first addTab makes its page current, and that would
    // overwrite the controller's tab. An index below 0 means that no page is current.
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0) {
            controller_.setSettingsTab(static_cast<SettingsTab>(index));
            // The controller may keep another tab; the window shows what it holds.
            showTab(controller_.settingsTab());
        }
    });
    connect(&controller_, &ReceiverController::settingsTabChanged, this,
            [this] { showTab(controller_.settingsTab()); });
    showTab(controller_.settingsTab());

    // As the desktop's own settings windows close.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    }
}

SettingsTab SettingsWindow::currentTab() const {
    return static_cast<SettingsTab>(currentIndex());
}

QWidget* SettingsWindow::page(SettingsTab tab) const {
    return widget(static_cast<int>(tab));
}

void SettingsWindow::showTab(SettingsTab tab) {
    {
        // Keeps a switch made by the code from coming back as a user's choice. The tab bar's own
        // signals still pass, so the page does change.
        const QSignalBlocker blocker(this);
        setCurrentIndex(static_cast<int>(tab));
    }
    fitToCurrentTab();
}

// Each form is told whether it is in front before adjustSize asks for the size hints. A page that
// is not a SettingsForm is passed over.
void SettingsWindow::fitToCurrentTab() {
    for (int index = 0; index < count(); ++index) {
        if (auto* form = qobject_cast<SettingsForm*>(widget(index))) {
            form->setInFront(index == currentIndex());
        }
    }
    adjustSize();
}

} // namespace vantorel
