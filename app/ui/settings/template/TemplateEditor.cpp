/*
 * Shows an output template as a row of chips that can be added, edited, moved, dropped on one
 * another and removed, with a preview below. The user's edits go through change(): it edits a copy
 * of the model and, if the copy differs, keeps it, saves its components to the settings and
 * redraws the chips. Changes made elsewhere arrive by settingsChanged and syncFromSettings().
 * Chips are matched to model items by Uuid, so a chip and its keyboard focus survive a redraw, and
 * the focused and edited items are remembered by the same id.
 */
#include "app/ui/settings/template/TemplateEditor.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/FlowLayout.h"
#include "app/ui/kit/KeyboardMenuStart.h"
#include "app/ui/kit/Shortcuts.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TabOrder.h"
#include "app/ui/settings/SettingsForm.h"
#include "app/ui/settings/template/ComponentEditor.h"
#include "app/ui/settings/template/PreviewLine.h"
#include "app/ui/settings/template/TemplateTokenLabels.h"
#include "app/ui/settings/template/TokenChip.h"
#include "app/ui/system/Announcer.h"

#include <QActionGroup>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {
namespace {

// The box the chips sit in, drawn like a text field.
class TokenField final : public QWidget {
  public:
    explicit TokenField(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so that the one-pixel outline covers whole pixels and is not cut
        // off at the widget's edge.
        const QRectF inner = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath box;
        box.addRoundedRect(inner, 8, 8);
        painter.fillPath(box, palette().color(QPalette::Base));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(box);
    }
};

// The popup's form treats anything that is not a delay as text, so a barcode let through here
// would be saved back as a text token.
bool editable(const OutputComponent& component) {
    return component.type() == OutputComponent::Type::text ||
           component.type() == OutputComponent::Type::delay;
}

// A dynamic property holding the item's id as a string, from which the event filter learns which
// item a watched chip stands for.
constexpr char chipIdProperty[] = "tokenId";

} // namespace

// The drag carries the id as plain text, so text dragged in from another program arrives here too
// and gives an id only if Uuid::parse() accepts it.
std::optional<Uuid> droppedTokenId(const QMimeData& data) {
    if (!data.hasText()) {
        return std::nullopt;
    }
    return Uuid::parse(data.text().toStdString());
}

// Needs Alt together with Control, Meta or Shift: Alt+Shift+Left gives -1, while Alt+Right alone
// gives 0. Zero means the key is no move, which the event filter relies on both to claim the
// shortcut and to act on the press.
int chipMoveOffset(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_Left && key != Qt::Key_Right) {
        return 0;
    }
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool second = modifiers.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier);
    if (!alt || !second) {
        return 0;
    }
    return key == Qt::Key_Left ? -1 : 1;
}

TemplateEditor::TemplateEditor(ReceiverController& controller, SettingsServices services, QWidget* parent)
    : QWidget(parent), controller_(controller), model_(OutputTemplate::barcodeEnter().components),
      field_(new TokenField(this)), flow_(new FlowLayout(6, 6, field_)), addButton_(new QToolButton(this)),
      presetsButton_(new QToolButton(this)), addMenu_(new QMenu(this)), presetsMenu_(new QMenu(this)),
      preview_(new PreviewLine(controller, std::move(services), this)), announcer_(new Announcer(this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    flow_->setContentsMargins(8, 8, 8, 8);
    field_->setMinimumHeight(42);
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    field_->setAccessibleName(tr("Template"));
    stack->addWidget(field_);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    for (auto [button, menu, title, symbol] :
         {std::tuple{addButton_, addMenu_, tr("Add"), QStringLiteral("plus")},
          std::tuple{presetsButton_, presetsMenu_, tr("Presets"), QStringLiteral("rectangle.stack")}}) {
        button->setText(title);
        button->setIcon(SymbolIcons::icon(symbol));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMenu(menu);
        KeyboardMenuStart::follow(*button);
        // The arrow gets room of its own beside the title, not the button's corner.
        button->setStyleSheet(QStringLiteral("QToolButton { padding-right: 16px; }"
                                             "QToolButton::menu-indicator { subcontrol-origin: padding;"
                                             " subcontrol-position: center right; right: 4px; }"));
        toolbar->addWidget(button);
    }
    toolbar->addStretch(1);
    stack->addLayout(toolbar);
    stack->addWidget(preview_);

    // The menus come before the first render(), which sets the marks on the preset actions and
    // would find none.
    buildMenus();
    connect(&controller_, &ReceiverController::settingsChanged, this, &TemplateEditor::syncFromSettings);
    syncFromSettings();
    // syncFromSettings() draws only if it changes the model, so a stored template equal to the
    // starting preset would otherwise leave the field without chips.
    render();
}

// The order comes from the model, since chips_ is a map sorted by id.
QList<TokenChip*> TemplateEditor::chips() const {
    QList<TokenChip*> ordered;
    for (const TemplateItem& item : model_.items()) {
        ordered << chip(item.id);
    }
    return ordered;
}

TokenChip* TemplateEditor::chip(const Uuid& id) const {
    const auto found = chips_.find(id);
    return found == chips_.end() ? nullptr : found->second;
}

void TemplateEditor::buildMenus() {
    // The handler holds its own copy of the component and passes on a fresh copy each time, so one
    // menu entry can insert repeatedly.
    const auto inserting = [this](QMenu& menu, const QString& title, OutputComponent component) {
        connect(menu.addAction(title), &QAction::triggered, this,
                [this, component] { insertComponent(component); });
    };
    inserting(*addMenu_, tr("Barcode"), OutputComponent::barcode());
    connect(addMenu_->addAction(tr("Text…")), &QAction::triggered, this, &TemplateEditor::addText);
    QMenu* keys = addMenu_->addMenu(tr("Key"));
    for (const OutputKey key : allOutputKeys()) {
        inserting(*keys, keyTitle(key), OutputComponent::key(key));
    }
    connect(addMenu_->addAction(tr("Delay…")), &QAction::triggered, this, &TemplateEditor::addDelay);
    addMenu_->addSeparator();
    inserting(*addMenu_, tr("Quantity"), OutputComponent::quantity());
    inserting(*addMenu_, tr("Type", "Template token: the barcode type, e.g. EAN-13"),
              OutputComponent::symbology());
    inserting(*addMenu_, tr("Device"), OutputComponent::deviceName());
    inserting(*addMenu_, tr("List"), OutputComponent::listName());
    inserting(*addMenu_, tr("Date"), OutputComponent::date());
    inserting(*addMenu_, tr("Time"), OutputComponent::time());

    // A one-of choice, so radio marks; a template of the user's own marks none.
    auto* presets = new QActionGroup(presetsMenu_);
    presets->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const OutputTemplatePreset& preset : OutputTemplate::presets()) {
        QAction* action = presetsMenu_->addAction(presetTitle(preset.id));
        action->setCheckable(true);
        presets->addAction(action);
        action->setData(QString::fromUtf8(preset.id.data(), static_cast<qsizetype>(preset.id.size())));
        // The handler captures the view, not the characters, so the preset ids must stay in memory
        // as long as the menu.
        const std::string_view id = preset.id;
        connect(action, &QAction::triggered, this, [this, id] { applyPreset(id); });
    }
}

// The focused item tells the model where to insert. The new token then becomes the focused item,
// so the next insertion is placed relative to it; if no id comes back, the focused item is
// cleared.
void TemplateEditor::insertComponent(OutputComponent component) {
    std::optional<Uuid> inserted;
    change([&](TemplateEditorModel& model) { inserted = model.insert(std::move(component), focusedItem_); });
    setFocusedItem(inserted);
    // change() has already redrawn, so the new item has its chip by now. When the call comes from
    // a popup, the editor's window is not active yet and FocusIn arrives later, which is why the
    // item is marked explicitly above.
    if (TokenChip* added = inserted ? chip(*inserted) : nullptr) {
        added->setFocus(Qt::OtherFocusReason);
    }
}

void TemplateEditor::editItem(const Uuid& id) {
    const TemplateItem* item = model_.item(id);
    TokenChip* anchor = chip(id);
    if (!item || !anchor || !editable(item->component)) {
        return;
    }
    closePopover();
    // Set only after the old popup has closed: when the same token is opened twice in a row, the
    // old close handler would clear the id again.
    editingItem_ = id;
    openPopover(
        item->component, anchor,
        [this, id](OutputComponent edited) {
            // The model may refuse; the popup closes all the same.
            change([&](TemplateEditorModel& model) { model.replace(id, std::move(edited)); });
            // This runs inside the popup's own click handler. Deletion on close waits for the
            // event loop, so the callback is not destroyed while it runs.
            closePopover();
        },
        [this, id] {
            // Clears only its own id, so the mark of another token's edit is left alone.
            if (editingItem_ == id) {
                editingItem_.reset();
            }
        });
}

void TemplateEditor::addText() {
    closePopover();
    // Set after closePopover(), because the popup just closed may be an earlier one for adding
    // text, whose handler resets this flag.
    addingText_ = true;
    openPopover(
        OutputComponent::text(""), addButton_,
        [this](OutputComponent edited) {
            // The token comes into being only here, so closing the form without Done leaves the
            // template as it was. The empty starting text keeps Done disabled until something is
            // typed.
            insertComponent(std::move(edited));
            closePopover();
        },
        [this] { addingText_ = false; });
}

void TemplateEditor::addDelay() {
    closePopover();
    addingDelay_ = true;
    // The starting 100 lies within the form's range of 50 to 5000, and a delay needs no further
    // input, so Done is available at once.
    openPopover(
        OutputComponent::delay(100), addButton_,
        [this](OutputComponent edited) {
            insertComponent(std::move(edited));
            closePopover();
        },
        [this] { addingDelay_ = false; });
}

void TemplateEditor::applyPreset(std::string_view id) {
    // If the preset leaves the model equal, change() returns without redrawing; the separate
    // render() still puts the marks right.
    change([id](TemplateEditorModel& model) { model.applyPreset(id); });
    // The preset menu's marks are ours, not the menu's toggling.
    render();
}

// True means that the data carried a token id, not that anything moved: the drop counts as taken
// even if the model stays the same.
bool TemplateEditor::dropOn(const Uuid& target, const QMimeData& data) {
    const std::optional<Uuid> dragged = droppedTokenId(data);
    if (!dragged) {
        return false;
    }
    change([&](TemplateEditorModel& m) { m.move(*dragged, target); });
    return true;
}

// Working on a copy lets the model refuse an edit simply by staying equal; then neither the
// settings nor the chips are touched.
void TemplateEditor::change(const std::function<void(TemplateEditorModel&)>& edit) {
    TemplateEditorModel changed = model_;
    edit(changed);
    if (changed == model_) {
        return;
    }
    // The model is replaced before save(), because saving can signal settingsChanged and so enter
    // syncFromSettings(), which must find the new model and not the old one.
    model_ = std::move(changed);
    save();
    render();
}

// Compares components alone, as the item ids are not stored, and writes nothing when the settings
// already hold this sequence.
void TemplateEditor::save() {
    const std::vector<OutputComponent> components = model_.components();
    if (components == controller_.settings().outputTemplate.components) {
        return;
    }
    updateSettings(controller_, [&](AppSettings& s) { s.outputTemplate = OutputTemplate{components}; });
}

// Runs on every settings change, whether or not it concerns the template, and also after the
// editor's own save. The chips are redrawn only if sync() really altered the model.
void TemplateEditor::syncFromSettings() {
    const TemplateEditorModel before = model_;
    model_.sync(controller_.settings().outputTemplate.components);
    if (model_ != before) {
        render();
    }
}

// Brings the chips in line with the model and reuses those whose item still exists. With chips A,
// B and C and a model of C, A and D, it puts C and A back in the new order, makes a chip for D and
// drops B, the one left in the old map.
void TemplateEditor::render() {
    // A token replaced from elsewhere takes its popup with it.
    if (editingItem_ && !model_.item(*editingItem_)) {
        closePopover();
        editingItem_.reset();
    }

    std::map<Uuid, TokenChip*> old;
    old.swap(chips_);
    // takeAt() hands over the layout item, which must be deleted here; the chip in it is not
    // deleted and stays a child of the field.
    while (QLayoutItem* item = flow_->takeAt(0)) {
        delete item;
    }
    for (const TemplateItem& item : model_.items()) {
        // A copy, because the handlers below outlive the reference to the item.
        const Uuid id = item.id;
        TokenChip* token = nullptr;
        if (auto found = old.find(id); found != old.end()) {
            token = found->second;
            old.erase(found);
            token->setComponent(item.component);
        } else {
            token = new TokenChip(item.component, false, false, {}, {}, field_);
            token->setProperty(chipIdProperty, QString::fromStdString(id.description()));
            token->setAcceptDrops(true);
            token->setToolTip(tr("Drag to reorder, or use %1 and %2")
                                  .arg(Shortcuts::text(Shortcuts::moveTokenLeft()),
                                       Shortcuts::text(Shortcuts::moveTokenRight())));
            token->installEventFilter(this);
            // The handlers hold the id and not a position, so they stay right when the chip is
            // reused in another place.
            token->setOnRemove([this, id] { change([id](TemplateEditorModel& m) { m.remove(id); }); });
            // Availability is a function that reads the model when asked, not a value fixed when
            // the chip is made, so it follows the token to its new place. Moves go through
            // moveBy() to be announced.
            token->setAccessibleActions({
                {tr("Move Left"), [this, id] { return model_.canMove(id, -1); }, [this, id] { moveBy(id, -1); }},
                {tr("Move Right"), [this, id] { return model_.canMove(id, 1); }, [this, id] { moveBy(id, 1); }},
                {tr("Delete"), [this, id] { return model_.canRemove(id); },
                 [this, id] { change([id](TemplateEditorModel& m) { m.remove(id); }); }},
            });
        }
        // Set for reused chips too, since their component may now be of another kind; an empty
        // function replaces the handler where there is nothing to edit.
        token->setOnEdit(editable(item.component) ? std::function<void()>([this, id] { editItem(id); })
                                                  : std::function<void()>());
        // Whether a token can go may depend on the rest of the template, so the model is asked
        // again on every redraw.
        token->setCanRemove(model_.canRemove(id));
        token->setFocused(focusedItem_ == id);
        flow_->addWidget(token);
        token->show();
        chips_.emplace(id, token);
    }
    for (auto& [id, token] : old) {
        // The event filter is still installed at this point, so the FocusOut caused here can clear
        // the focused item.
        if (token->hasFocus()) {
            // Focus leaves the token list rather than landing on a neighbour by chance.
            field_->setFocus(Qt::OtherFocusReason);
        }
        // The chip may itself be the source of the call that removes it, by its button or a key
        // press, so deletion waits for the event loop. Until then it is hidden and cut off from
        // the filter, which would otherwise act for an item that is gone.
        token->hide();
        token->removeEventFilter(this);
        token->deleteLater();
    }
    // More or fewer chips can mean another row, so the cached layout and the size known to the
    // parent layout are both out of date.
    flow_->invalidate();
    field_->updateGeometry();
    orderTabStops();

    // The marks follow the model and not the last menu choice, so an edit by hand can clear a mark
    // or set one.
    const std::optional<std::string_view> matching = model_.matchingPresetID();
    for (QAction* action : presetsMenu_->actions()) {
        action->setChecked(matching && action->data().toString().toStdString() == *matching);
    }
}

void TemplateEditor::orderTabStops() {
    // Tokens are made after the buttons and the preview below them: Tab would reach them last.
    QList<QWidget*> stops;
    for (TokenChip* token : chips()) {
        stops << token;
    }
    stops << addButton_ << presetsButton_ << tabStopsIn(*preview_);
    chainTabOrder(tabStopBefore(*this), stops);
}

bool TemplateEditor::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        // On its own the order only goes round; in a window it must start where the editor does.
        orderTabStops();
    }
    return handled;
}

void TemplateEditor::moveBy(const Uuid& id, int offset) {
    // Checked first so that a move the model refuses is not announced.
    if (!model_.canMove(id, offset)) {
        return;
    }
    change([&](TemplateEditorModel& m) { m.moveBy(id, offset); });
    // The chip keeps the focus as it moves, so a reader hears nothing of where it went.
    const std::vector<TemplateItem>& items = model_.items();
    const auto at = std::find_if(items.begin(), items.end(), [&](const TemplateItem& item) { return item.id == id; });
    if (TokenChip* moved = chip(id); moved != nullptr && at != items.end()) {
        // The place is read after the move and counted from 1: a token that ends at index 1 of 4
        // is announced as place 2 of 4.
        announcer_->say(tr("%1 moved to place %2 of %3")
                            .arg(moved->accessibleName())
                            .arg(at - items.begin() + 1)
                            .arg(items.size()));
    }
}

// Tells every chip, so the one marked before loses its mark when another gains it.
void TemplateEditor::setFocusedItem(std::optional<Uuid> id) {
    focusedItem_ = id;
    for (auto& [itemId, token] : chips_) {
        token->setFocused(focusedItem_ == itemId);
    }
}

void TemplateEditor::openPopover(OutputComponent component, QWidget* anchor,
                                 std::function<void(OutputComponent)> onSave, std::function<void()> onClose) {
    auto* popover = new ComponentPopover(std::move(component), std::move(onSave), anchor, this);
    // closed comes on every way out, be it Done, Escape or a click elsewhere, so the callers reset
    // their flags in onClose and not in onSave.
    connect(popover, &ComponentPopover::closed, this, std::move(onClose));
    popover_ = popover;
    popover->popUp();
}

void TemplateEditor::closePopover() {
    if (popover_) {
        // For a popup on screen the close handler runs before close() returns, as closed is
        // emitted from its hide event. Callers rely on this and set their own flags afterwards.
        popover_->close();
    }
    popover_ = nullptr;
}

std::optional<Uuid> TemplateEditor::chipId(QObject* object) const {
    if (!qobject_cast<TokenChip*>(object)) {
        return std::nullopt;
    }
    return Uuid::parse(object->property(chipIdProperty).toString().toStdString());
}

void TemplateEditor::startDrag(TokenChip& source, const Uuid& id) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(id.description()));
    // The drag takes over the mime data, and Qt deletes the drag object when it is finished, so
    // neither is deleted here.
    auto* drag = new QDrag(&source);
    drag->setMimeData(data);
    // The picture is the token alone: no button, no focus ring.
    TokenChip picture(source.component(), false, false, {});
    picture.setPalette(source.palette());
    picture.adjustSize();
    drag->setPixmap(picture.grab());
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    // Returns only when the drag has ended; a drop on another chip has by then been handled by
    // eventFilter(), redraw included.
    drag->exec(Qt::MoveAction);
}

// Gives the chips their behaviour within the editor: focus tracking, move and delete keys,
// dragging and dropping. Returning true ends the event here, while a break normally lets the chip
// handle it as well, so an ordinary click still reaches it.
bool TemplateEditor::eventFilter(QObject* watched, QEvent* event) {
    const std::optional<Uuid> id = chipId(watched);
    if (!id) {
        return QWidget::eventFilter(watched, event);
    }
    auto* token = static_cast<TokenChip*>(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
        setFocusedItem(id);
        break;
    case QEvent::FocusOut: {
        // A menu or popup opened from here keeps the token as the place to insert after.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The id is compared because insertComponent() marks the new item before moving the focus:
        // the old chip's FocusOut then finds another id and must not clear it.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && focusedItem_ == id) {
            setFocusedItem(std::nullopt);
        }
        break;
    }
    case QEvent::ShortcutOverride: {
        // The token's own keys win over any shortcut of the window.
        auto* key = static_cast<QKeyEvent*>(event);
        if (chipMoveOffset(key->key(), key->modifiers()) != 0 || key->key() == Qt::Key_Backspace ||
            key->key() == Qt::Key_Delete) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which is
            // handled below.
            key->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            const int offset = chipMoveOffset(key->key(), key->modifiers());
            if (offset == 0) {
                return false;
            }
            moveBy(*id, offset);
            return true; // at the ends too, so the press does not move focus instead
        }
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
            // The model decides whether the token may go; the key is consumed either way.
            change([&](TemplateEditorModel& m) { m.remove(*id); });
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            dragStart_ = mouse->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: with a start distance of 10, a move of 6 across
        // and 4 down begins the drag.
        if (dragStart_ && mouse->buttons().testFlag(Qt::LeftButton) &&
            (mouse->position().toPoint() - *dragStart_).manhattanLength() >=
                QApplication::startDragDistance()) {
            // Cleared before the drag starts, since the release that ends a drag need not reach
            // this chip, and a start point left behind could begin another one.
            dragStart_.reset();
            startDrag(*token, *id);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        dragStart_.reset();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // While hovering, only the presence of text is checked; whether it is a token id is
        // settled on the drop.
        if (drag->mimeData()->hasText()) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (dropOn(*id, *drop->mimeData())) {
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantorel
