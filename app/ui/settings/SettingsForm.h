#pragma once

#include <QScrollArea>
#include <QString>

#include <functional>
#include <vector>

class QFormLayout;
class QVBoxLayout;

namespace vantorel {
class SettingsNote;
class Switch;
} // namespace vantorel

namespace vantorel {

// A tab's grouped form: sections on cards, each with an optional header and a grey footer.
// The page is 560 wide and as tall as its content, up to the screen-dependent maximum; past
// that it scrolls.
class SettingsForm : public QScrollArea {
    Q_OBJECT

  public:
    static constexpr int width = 560;

    explicit SettingsForm(QWidget* parent = nullptr);

    // A new section's rows; `header` is already translated.
    QFormLayout* addSection(const QString& header = {});
    // A note under the last section.
    SettingsNote* addFooter(const QString& text);
    // A row of `rows` with `title` on the leading side and a switch at the trailing end.
    Switch* addToggle(QFormLayout* rows, const QString& title);

    // A tab in the background asks for no height, so the window fits the tab in front.
    void setInFront(bool inFront);

    QSize sizeHint() const override;

  protected:
    bool event(QEvent* event) override;

  private:
    // One label column for every section, so the fields line up down the page.
    void alignFieldColumns();

    bool inFront_ = true;
    QWidget* content_;
    QVBoxLayout* sections_;
    std::vector<QFormLayout*> forms_;
};

} // namespace vantorel

#include "app/runtime/AppSettings.h"

namespace vantorel {

class ReceiverController;

// Copies the controller's settings, lets `change` edit one field and assigns the copy back:
// the controller saves and applies it.
void updateSettings(ReceiverController& controller, const std::function<void(AppSettings&)>& change);

} // namespace vantorel
