#pragma once

#include "app/ui/settings/SettingsServices.h"
#include "app/ui/settings/template/ComponentEditor.h"
#include "app/ui/settings/template/TemplateEditorModel.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class QMenu;
class QMimeData;
class QToolButton;

namespace vantorel {

class Announcer;
class FlowLayout;
class PreviewLine;
class ReceiverController;
class TokenChip;

// The dragged token's id, read from the text of a drop; none when the drop holds no text or a
// text that is not an id.
std::optional<Uuid> droppedTokenId(const QMimeData& data);

// Whether a key press moves a chip: Left or Right with Alt plus Control, Super or Shift (the
// desktop often takes Control+Alt+arrows for itself). -1 left, +1 right, 0 not a move.
int chipMoveOffset(int key, Qt::KeyboardModifiers modifiers);

// The output template as a row of chips over the saved settings: every real change is saved at
// once, and a template saved elsewhere replaces the chips at once. Tokens are added from the
// Add menu, replaced from the Presets menu, moved by drag and drop or with the keyboard,
// removed with their button or Delete, and text and delay tokens are edited in a popup.
class TemplateEditor final : public QWidget {
    Q_OBJECT

  public:
    explicit TemplateEditor(ReceiverController& controller, SettingsServices services = {},
                            QWidget* parent = nullptr);

    const TemplateEditorModel& model() const { return model_; }
    std::optional<Uuid> focusedItem() const { return focusedItem_; }
    std::optional<Uuid> editingItem() const { return editingItem_; }
    bool isAddingText() const { return addingText_; }
    bool isAddingDelay() const { return addingDelay_; }

    // In model order.
    QList<TokenChip*> chips() const;
    TokenChip* chip(const Uuid& id) const;
    QWidget* tokenField() const { return field_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* presetsButton() const { return presetsButton_; }
    QMenu* addMenu() const { return addMenu_; }
    QMenu* presetsMenu() const { return presetsMenu_; }
    // The open editing popup, if any.
    ComponentPopover* popover() const { return popover_; }
    PreviewLine* previewLine() const { return preview_; }

    // Right after the focused token, else at the end; the new token takes the focus.
    void insertComponent(OutputComponent component);
    void editItem(const Uuid& id);
    void addText();
    void addDelay();
    void applyPreset(std::string_view id);
    // A drop on the token `target`; whether it is taken. A token id is taken even when nothing
    // moves (dropped on itself, or an id from elsewhere); anything else is refused.
    bool dropOn(const Uuid& target, const QMimeData& data);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Applies `change` to a copy of the model; a real change is saved and drawn.
    void change(const std::function<void(TemplateEditorModel&)>& change);
    void save();
    void syncFromSettings();
    void render();
    void orderTabStops();
    void setFocusedItem(std::optional<Uuid> id);
    void openPopover(OutputComponent component, QWidget* anchor, std::function<void(OutputComponent)> onSave,
                     std::function<void()> onClose);
    void closePopover();
    void buildMenus();
    std::optional<Uuid> chipId(QObject* object) const;
    void startDrag(TokenChip& chip, const Uuid& id);
    // Moves the token by `offset` places and says where it went.
    void moveBy(const Uuid& id, int offset);

    ReceiverController& controller_;
    TemplateEditorModel model_;
    std::optional<Uuid> focusedItem_;
    std::optional<Uuid> editingItem_;
    bool addingText_ = false;
    bool addingDelay_ = false;
    QWidget* field_;
    FlowLayout* flow_;
    std::map<Uuid, TokenChip*> chips_;
    QToolButton* addButton_;
    QToolButton* presetsButton_;
    QMenu* addMenu_;
    QMenu* presetsMenu_;
    PreviewLine* preview_;
    QPointer<ComponentPopover> popover_;
    std::optional<QPoint> dragStart_;
    Announcer* announcer_;
};

} // namespace vantorel
