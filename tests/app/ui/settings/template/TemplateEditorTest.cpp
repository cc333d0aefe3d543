/*
 * Drives the template editor with key presses, clicks, menu items and drops, and checks that its
 * chips, its model and the saved settings stay in step. The fixture writes a template into the
 * controller, builds the editor on first use and finds chips by their position. An edit that
 * changes the template has to reach the controller's settings, so tests count settingsChanged to
 * see that it is saved once, and that an edit without effect is not saved. Writes the editor did
 * not make must come back to it through the controller and replace its chips. Two tests without
 * the fixture cover reading a dropped token's id and recognising the move keys.
 */
#include "app/ui/settings/template/TemplateEditor.h"
#include "app/ui/kit/Shortcuts.h"

#include "app/ui/settings/template/ComponentEditor.h"
#include "app/ui/settings/template/PreviewLine.h"
#include "app/ui/settings/template/TokenChip.h"

#include "../SettingsFixture.h"

#include <QAccessible>
#include <QActionGroup>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace vantorel::testing {
namespace {

using C = OutputComponent;

TEST(TemplateEditorDropTest, OnlyATokenIdIsADrop) {
    const Uuid id = Uuid::random();
    struct Case {
        // No value means the drop carries no text at all, which is a different case from carrying
        // an empty one.
        std::optional<QString> text;
        std::optional<Uuid> expected;
    };
    const QString upper = QString::fromStdString(id.description());
    // The id is read in upper or lower case, but only as a whole: a space after it, or only its
    // first 35 characters, makes it no drop.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("barcode"), std::nullopt},
        {upper, id},
        {upper.toLower(), id},
        {upper + QStringLiteral(" "), std::nullopt},
        {upper.left(35), std::nullopt},
    };
    for (const Case& c : cases) {
        QMimeData data;
        if (c.text) {
            data.setText(*c.text);
        }
        EXPECT_EQ(droppedTokenId(data), c.expected) << c.text.value_or("(none)").toStdString();
    }
}

TEST(TemplateEditorDropTest, MoveKeys) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int offset;
    };
    // An arrow moves a token only with Alt and at least one of Ctrl, Shift or Meta. Alt alone, or
    // Ctrl+Shift without Alt, gives 0, which means no move. The keypad flag makes no difference.
    const std::vector<Case> cases{
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, -1},
        {Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier, 1},
        {Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, 1},
        {Qt::Key_Left, Qt::AltModifier | Qt::MetaModifier, -1},
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, -1},
        {Qt::Key_Left, Qt::NoModifier, 0},
        {Qt::Key_Left, Qt::AltModifier, 0},
        {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chipMoveOffset(c.key, c.modifiers), c.offset) << c.key << " " << c.modifiers.toInt();
    }
}

class TemplateEditorTest : public SettingsFixture {
  protected:
    // Starts from the current settings, so only the template changes. Once the editor exists, this
    // is also how a test changes the template behind its back.
    void useTemplate(std::vector<C> components) {
        AppSettings settings = controller().settings();
        settings.outputTemplate = OutputTemplate{std::move(components)};
        controller().setSettings(settings);
    }

    // Built on the first call, so a test can set its template before the editor reads it. Later
    // calls return the same editor, which then has to follow the settings by itself.
    TemplateEditor& editor() {
        if (!editor_) {
            editor_ = std::make_unique<TemplateEditor>(controller(), services());
            editor_->resize(520, 200);
        }
        return *editor_;
    }

    std::vector<C> saved() { return controller().settings().outputTemplate.components; }

    // What the settings hold and what the chips show agree.
    void expectChips(const std::vector<C>& components) {
        EXPECT_EQ(editor().model().components(), components);
        const QList<TokenChip*> chips = editor().chips();
        // A failed ASSERT leaves this function before the loop can index past the chips, but the
        // calling test goes on.
        ASSERT_EQ(chips.size(), static_cast<qsizetype>(components.size()));
        for (std::size_t i = 0; i < components.size(); ++i) {
            EXPECT_EQ(chips[static_cast<qsizetype>(i)]->component(), components[i]) << i;
        }
    }

    // Looked up afresh on each call, because edits shift the positions, and a preset or a template
    // from outside gives every token a new id.
    Uuid idAt(std::size_t index) { return editor().model().items().at(index).id; }
    // Chips are made again when the template changes, so fetch them anew after an edit and do not
    // keep the pointer.
    TokenChip* chipAt(std::size_t index) { return editor().chip(idAt(index)); }

    // Whether the chip kept the press from going on.
    bool press(TokenChip* chip, int key, Qt::KeyboardModifiers modifiers = {}) {
        // Sent straight to the chip, so it needs neither focus nor a shown window. QWidget's own
        // key handling ignores a press it has no use for, which leaves the event not accepted.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(chip, &event);
        return event.isAccepted();
    }

    // Searches depth first, going into each submenu before the next item. The title must match
    // exactly, including a trailing "…" or a leading key symbol.
    static QAction* findItem(QMenu* menu, const QString& title) {
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                return action;
            }
            if (QAction* inner = action->menu() ? findItem(action->menu(), title) : nullptr) {
                return inner;
            }
        }
        return nullptr;
    }

    QAction* menuItem(QMenu* menu, const QString& title) {
        QAction* found = findItem(menu, title);
        EXPECT_TRUE(found) << "no menu item " << title.toStdString();
        return found;
    }

    // The preset marked, checking on the way that the menu shows a one-of choice: radio marks,
    // which it draws for the items of an exclusive group.
    QString markedPreset() {
        // Stays empty when the template is none of the presets.
        QString marked;
        for (QAction* action : editor().presetsMenu()->actions()) {
            EXPECT_TRUE(action->isCheckable() && action->actionGroup() != nullptr &&
                        action->actionGroup()->isExclusive())
                << action->text().toStdString() << " has no radio mark";
            if (action->isChecked()) {
                EXPECT_TRUE(marked.isEmpty()) << "two presets marked";
                marked = action->text();
            }
        }
        return marked;
    }

    // Hands the data to dropOn() directly, without a real drag. The target is the position of the
    // token dropped on, and the answer is kept in lastDropAccepted for the test to read.
    void drop(std::size_t target, const QString& text) {
        QMimeData data;
        data.setText(text);
        lastDropAccepted = editor().dropOn(idAt(target), data);
    }

    bool lastDropAccepted = false;
    std::unique_ptr<TemplateEditor> editor_;
};

const C tab = C::key(OutputKey::tab);
const C enter = C::key(OutputKey::enter);

TEST_F(TemplateEditorTest, ShowsTheSavedTemplateAndItsPreset) {
    useTemplate({C::barcode(), tab});
    expectChips({C::barcode(), tab});
    EXPECT_EQ(markedPreset(), "Barcode, then Tab");
    // The only barcode cannot be removed, and its chip has to know that.
    EXPECT_FALSE(chipAt(0)->canRemove());
    EXPECT_TRUE(chipAt(1)->canRemove());

    // The editor already exists by now, so this also shows the preset mark following a later
    // change of the template.
    useTemplate({C::barcode(), tab, enter});
    EXPECT_EQ(markedPreset(), "");
}

TEST_F(TemplateEditorTest, KeyMovesAreConsumedAtTheEndsAndSavedOnce) {
    useTemplate({C::barcode(), tab, C::quantity()});
    // Created after useTemplate(), so the write that sets up the test is not counted.
    SignalCount writes(&controller(), &ReceiverController::settingsChanged);
    const Uuid first = idAt(0);

    // The first token cannot go further left, nor the last further right. The chip still takes the
    // key, so it does not go on to a parent widget, but nothing is saved.
    EXPECT_TRUE(press(chipAt(0), Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_TRUE(press(chipAt(2), Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier));
    EXPECT_EQ(writes.count(), 0);
    // Without modifiers, or with Alt alone, an arrow is no move key, so the chip has to let it
    // pass.
    EXPECT_FALSE(press(chipAt(0), Qt::Key_Left));
    EXPECT_FALSE(press(chipAt(0), Qt::Key_Right, Qt::AltModifier));

    EXPECT_TRUE(press(chipAt(0), Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(saved(), (std::vector<C>{tab, C::barcode(), C::quantity()}));
    expectChips(saved());
    EXPECT_EQ(idAt(1), first); // the moved token keeps its id
}

TEST_F(TemplateEditorTest, TheTokensToolTipAndDescriptionNameTheKeysThatMoveIt) {
    useTemplate({C::barcode(), tab});
    EXPECT_EQ(chipAt(0)->toolTip(), "Drag to reorder, or use Ctrl+Alt+Left and Ctrl+Alt+Right");
    // A screen reader gets no tooltip from a focused token: the description tells it.
    EXPECT_EQ(chipAt(0)->accessibleDescription(), "Ctrl+Alt+Left or Ctrl+Alt+Right moves it.");
    // The Tab token can be removed, so its description names Delete too. The only barcode's
    // description above leaves it out.
    EXPECT_EQ(chipAt(1)->accessibleDescription(),
              "Ctrl+Alt+Left or Ctrl+Alt+Right moves it; Delete removes it.");
    // The press uses the first shortcut listed in Shortcuts, so the keys listed there and the keys
    // a chip reacts to cannot drift apart unnoticed.
    const QKeyCombination right = Shortcuts::moveTokenRight()[0];
    EXPECT_TRUE(press(chipAt(0), right.key(), right.keyboardModifiers()));
    EXPECT_EQ(saved(), (std::vector<C>{tab, C::barcode()}));
    const QKeyCombination left = Shortcuts::moveTokenLeft()[0];
    EXPECT_TRUE(press(chipAt(1), left.key(), left.keyboardModifiers()));
    EXPECT_EQ(saved(), (std::vector<C>{C::barcode(), tab}));
}

// Tokens are made after the buttons below them, and again whenever the template changes.
TEST_F(TemplateEditorTest, TabGoesThroughTheTokensInTheirOrderThenTheButtonsBelowThem) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* above = new QPushButton("Above", &window);
    layout->addWidget(above);
    layout->addWidget(&editor());
    // The focus chain is a ring, so the walk starts behind the button above and ends when it comes
    // round to it again.
    const auto tabOrder = [above] {
        QList<QWidget*> order;
        for (QWidget* widget = above->nextInFocusChain(); widget != above;
             widget = widget->nextInFocusChain()) {
            // The chain also holds labels, containers and hidden widgets that Tab skips.
            // isHidden() is used because the window is never shown, which would make isVisible()
            // false for all of them.
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->isHidden()) {
                order << widget;
            }
        }
        return order;
    };
    const auto expected = [this] {
        QList<QWidget*> order;
        for (TokenChip* chip : editor().chips()) {
            order << chip;
        }
        order << editor().addButton() << editor().presetsButton();
        return order;
    };
    // Each template makes the editor build its chips anew. Qt puts a new child at the end of the
    // focus chain, behind the buttons, so the editor must restore the order every time.
    for (const std::vector<C>& components :
         {std::vector<C>{C::barcode(), tab}, std::vector<C>{tab, C::barcode(), enter},
          std::vector<C>{enter}}) {
        useTemplate(components);
        // Compares only the start of the order, as far as the tokens and the two buttons reach.
        EXPECT_EQ(tabOrder().mid(0, expected().size()), expected()) << components.size();
    }
    // Adding the editor to the layout made the window its parent, and the window deletes its
    // children when this test ends. Without the detaching, editor_ would then delete the editor a
    // second time.
    editor_->setParent(nullptr); // the fixture owns it
}

TEST_F(TemplateEditorTest, DeleteKeysRemoveAllButTheLastBarcode) {
    useTemplate({C::barcode(), tab, enter});
    SignalCount writes(&controller(), &ReceiverController::settingsChanged);
    for (const int key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        EXPECT_TRUE(press(chipAt(0), key)) << key; // refused, but still consumed
    }
    EXPECT_EQ(writes.count(), 0);
    // Removed from the back, so Tab is still at position 1 for the second press. Each removal is
    // saved on its own, which makes two writes.
    EXPECT_TRUE(press(chipAt(2), Qt::Key_Delete));
    EXPECT_TRUE(press(chipAt(1), Qt::Key_Backspace));
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(saved(), std::vector<C>{C::barcode()});
    expectChips({C::barcode()});
    EXPECT_TRUE(chipAt(0)->removeButton()->isHidden());
}

TEST_F(TemplateEditorTest, TheRemoveButtonAndScreenReaderActionsFollowTheRules) {
    useTemplate({C::barcode(), tab});
    QAccessibleInterface* barcode = QAccessible::queryAccessibleInterface(chipAt(0));
    ASSERT_TRUE(barcode && barcode->actionInterface());
    // The barcode is the first token and the only barcode, so it offers neither Move Left nor
    // Delete. The Tab token comes last and so lacks Move Right.
    EXPECT_EQ(barcode->actionInterface()->actionNames(), QStringList{"Move Right"});
    QAccessibleInterface* key = QAccessible::queryAccessibleInterface(chipAt(1));
    EXPECT_EQ(key->actionInterface()->actionNames(), (QStringList{"Move Left", "Delete"}));

    key->actionInterface()->doAction("Move Left");
    EXPECT_EQ(saved(), (std::vector<C>{tab, C::barcode()}));
    // The move has put Tab at position 0, so it is Tab's button that is clicked here and the
    // barcode that remains.
    QTest::mouseClick(chipAt(0)->removeButton(), Qt::LeftButton);
    EXPECT_EQ(saved(), std::vector<C>{C::barcode()});
}

TEST_F(TemplateEditorTest, AddMenuInsertsAfterTheFocusedTokenElseAtTheEnd) {
    useTemplate({C::barcode(), enter});
    editor().show();
    // A widget gets the keyboard focus only in an active window, and the insert position depends
    // on that focus.
    QApplication::setActiveWindow(&editor());
    SignalCount writes(&controller(), &ReceiverController::settingsChanged);

    // No token counts as focused yet, so Quantity goes to the end. It then takes the focus, so
    // that tokens added one after another follow each other.
    menuItem(editor().addMenu(), "Quantity")->trigger();
    EXPECT_EQ(saved(), (std::vector<C>{C::barcode(), enter, C::quantity()}));
    EXPECT_EQ(editor().focusedItem(), idAt(2));
    EXPECT_TRUE(chipAt(2)->isFocused());

    // Moves the focus off the new token. Tab is then expected right behind the barcode, at
    // position 1, and not at the end.
    chipAt(0)->setFocus();
    ASSERT_EQ(editor().focusedItem(), idAt(0));
    menuItem(editor().addMenu(), "\u21E5 Tab")->trigger();
    EXPECT_EQ(saved(), (std::vector<C>{C::barcode(), tab, enter, C::quantity()}));
    EXPECT_EQ(editor().focusedItem(), idAt(1));
    EXPECT_EQ(writes.count(), 2);

    // The focused token removed: the next one goes to the end.
    press(chipAt(1), Qt::Key_Delete);
    // Removing the focused token must not leave its old position behind as the insert point, nor
    // pass it on to a neighbour.
    menuItem(editor().addMenu(), "Barcode")->trigger();
    EXPECT_EQ(saved(), (std::vector<C>{C::barcode(), enter, C::quantity(), C::barcode()}));
}

TEST_F(TemplateEditorTest, AnEmptyTemplateShowsAnEmptyFieldUntilATokenIsAdded) {
    useTemplate({});
    editor().show();
    expectChips({});
    // The field keeps a height even with no token in it, so it does not collapse.
    EXPECT_GE(editor().tokenField()->height(), 42);
    // The template now holds a date and no barcode. Adding a token does not bring in a barcode
    // that was not there.
    menuItem(editor().addMenu(), "Date")->trigger();
    EXPECT_EQ(saved(), std::vector<C>{C::date()});
}

TEST_F(TemplateEditorTest, PresetsReplaceEveryTokenButSaveOnlyARealChange) {
    useTemplate({C::barcode(), tab});
    SignalCount writes(&controller(), &ReceiverController::settingsChanged);
    const Uuid before = idAt(0);

    // Choosing the preset already in use makes new tokens with new ids, but their components equal
    // the saved ones, so there is no write.
    menuItem(editor().presetsMenu(), "Barcode, then Tab")->trigger();
    EXPECT_NE(idAt(0), before);
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(markedPreset(), "Barcode, then Tab");

    menuItem(editor().presetsMenu(), "Barcode, Tab, Quantity, Enter")->trigger();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(saved(), OutputTemplate::barcodeTabQuantityEnter().components);
    EXPECT_EQ(markedPreset(), "Barcode, Tab, Quantity, Enter");
}

TEST_F(TemplateEditorTest, DropsMoveTokensAndOnlyRealMovesAreSaved) {
    useTemplate({C::barcode(), tab, C::quantity(), enter});
    SignalCount writes(&controller(), &ReceiverController::settingsChanged);

    // The answer of dropOn() says whether the data was a token id, not whether something moved. A
    // token dropped on itself and an id the editor does not hold are therefore both accepted,
    // without a write; the text "Tab" is no id and is refused.
    drop(1, QString::fromStdString(idAt(1).description()));
    EXPECT_TRUE(lastDropAccepted);
    drop(1, QString::fromStdString(Uuid::random().description()));
    EXPECT_TRUE(lastDropAccepted);
    drop(1, QStringLiteral("Tab"));
    EXPECT_FALSE(lastDropAccepted);
    EXPECT_EQ(writes.count(), 0);

    // The barcode goes from position 0 to the target's position 2, and Tab and Quantity each move
    // one place to the left.
    drop(2, QString::fromStdString(idAt(0).description()));
    EXPECT_TRUE(lastDropAccepted);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(saved(), (std::vector<C>{tab, C::quantity(), C::barcode(), enter}));
}

TEST_F(TemplateEditorTest, EditingATokenInItsPopup) {
    useTemplate({C::barcode(), C::text("Lot"), C::delay(20)});
    editor().show();
    SignalCount writes(&controller(), &ReceiverController::settingsChanged);

    // Only text and delay tokens open a popup.
    QTest::mouseClick(chipAt(0), Qt::LeftButton, {}, QPoint(4, chipAt(0)->height() / 2));
    EXPECT_FALSE(editor().popover());

    QTest::mouseClick(chipAt(1), Qt::LeftButton, {}, QPoint(4, chipAt(1)->height() / 2));
    ASSERT_TRUE(editor().popover());
    EXPECT_EQ(editor().editingItem(), idAt(1));
    ComponentEditor* form = editor().popover()->editor();
    EXPECT_EQ(form->textField()->text(), "Lot");
    form->doneButton()->click(); // the same text: nothing to save
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(editor().editingItem());
    // Lets pending events run before popover() is expected to be null, since the popup may go only
    // after the click has been handled.
    QApplication::processEvents();
    EXPECT_FALSE(editor().popover());

    editor().editItem(idAt(2));
    form = editor().popover()->editor();
    // The stored delay of 20 shows as 50 in the form. Done saves what the form shows, so pressing
    // it without touching the value still turns 20 into 50.
    EXPECT_EQ(form->stepper()->value(), 50);
    form->doneButton()->click();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(saved(), (std::vector<C>{C::barcode(), C::text("Lot"), C::delay(50)}));

    // Dismissed with Escape: nothing changes.
    const Uuid text = idAt(1);
    editor().editItem(text);
    QLineEdit* field = editor().popover()->editor()->textField();
    field->setText("Changed");
    // The count below stays at the one write from the delay, so the text typed into the field was
    // dropped.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(editor().editingItem());
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(idAt(1), text);
}

// The form is a window the desktop activates (a screen reader follows only the active window);
// taking another window closes it as a click outside closed the popup, and discards its text.
TEST_F(TemplateEditorTest, AnotherWindowTakenClosesThePopupAndDiscardsItsText) {
    useTemplate({C::barcode(), C::text("Lot")});
    editor().show();
    SignalCount writes(&controller(), &ReceiverController::settingsChanged);
    editor().editItem(idAt(1));
    // Becomes null by itself if the popup is deleted on closing, so the checks below never touch a
    // dead pointer.
    const QPointer<ComponentPopover> popover = editor().popover();
    ASSERT_TRUE(popover);
    // The field can have the keyboard focus only once its window is active, so this wait must come
    // before the focus check.
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover));
    EXPECT_TRUE(popover->editor()->textField()->hasFocus());
    popover->editor()->textField()->setText("Changed");

    QWidget other;
    other.show();
    other.activateWindow();
    // The popup may be deleted or only hidden when it closes, and either one ends the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popover || !popover->isVisible(); }));
    EXPECT_FALSE(editor().editingItem());
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(saved(), (std::vector<C>{C::barcode(), C::text("Lot")}));
}

// Opened by a key, the Add menu starts on its first item, which a screen reader then says; a
// click opens it with none chosen, as before.
TEST_F(TemplateEditorTest, TheAddMenuOpenedByAKeyStartsOnItsFirstItem) {
    useTemplate({C::barcode()});
    editor().show();
    QToolButton* add = editor().addButton();
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Space" : "click");
        // No value means the callback has not looked yet, while an empty text means the menu was
        // open with no item chosen.
        std::optional<QString> chosen;
        // The menu runs a loop of its own: looked at, and closed, from within it.
        QTimer::singleShot(0, add, [&] {
            if (!QTest::qWaitFor([&] { return editor().addMenu()->isVisible(); }, 5000)) {
                // A text no menu item has, so a menu that never opens fails the comparison at the
                // end with a readable message.
                chosen = QStringLiteral("(no menu)");
                return;
            }
            // Allows time after the menu becomes visible for an item to become active, so one
            // wrongly chosen after a click is noticed too.
            QTest::qWait(100);
            const QAction* active = editor().addMenu()->activeAction();
            chosen = active ? active->text() : QString();
            editor().addMenu()->close();
        });
        // The timer must be set before this point: opening the menu holds the test here until the
        // callback closes it.
        if (byKey) {
            add->setFocus();
            QTest::keyClick(add, Qt::Key_Space);
        } else {
            QTest::mouseClick(add, Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, 5000));
        EXPECT_EQ(chosen->toStdString(), byKey ? "Barcode" : "");
    }
}

TEST_F(TemplateEditorTest, NewTextAndDelayComeFromTheirPopups) {
    useTemplate({C::barcode()});
    editor().show();

    menuItem(editor().addMenu(), "Text…")->trigger();
    ASSERT_TRUE(editor().popover());
    EXPECT_TRUE(editor().isAddingText());
    ComponentEditor* form = editor().popover()->editor();
    // Text may not be empty, so Done starts disabled. A single space is enough to enable it and is
    // saved untrimmed.
    EXPECT_FALSE(form->doneButton()->isEnabled());
    QTest::keyClicks(form->textField(), " ");
    form->doneButton()->click();
    EXPECT_FALSE(editor().isAddingText());
    EXPECT_EQ(saved(), (std::vector<C>{C::barcode(), C::text(" ")}));

    menuItem(editor().addMenu(), "Delay…")->trigger();
    EXPECT_TRUE(editor().isAddingDelay());
    form = editor().popover()->editor();
    // A new delay starts at 100, and one step up adds 50, which gives the 150 saved below.
    EXPECT_EQ(form->stepper()->value(), 100);
    form->stepper()->stepUp();
    form->doneButton()->click();
    EXPECT_FALSE(editor().isAddingDelay());
    EXPECT_EQ(saved().back(), C::delay(150));
    // A token made in a popup takes the focus when it is added, just as one added straight from
    // the menu does.
    EXPECT_EQ(editor().focusedItem(), idAt(2));

    // Closing the popup without Done ends the adding and leaves the three tokens as they are:
    // barcode, space and delay.
    menuItem(editor().addMenu(), "Delay…")->trigger();
    editor().popover()->close();
    EXPECT_FALSE(editor().isAddingDelay());
    EXPECT_EQ(saved().size(), 3u);
}

TEST_F(TemplateEditorTest, ATemplateSavedElsewhereReplacesTheChipsAndClosesThePopup) {
    useTemplate({C::barcode(), C::text("Lot")});
    editor().show();
    editor().editItem(idAt(1));
    ASSERT_TRUE(editor().popover());

    SignalCount writes(&controller(), &ReceiverController::settingsChanged);
    // The popup is open on a text token that the new template no longer has, so the editor must
    // end the edit along with replacing the chips.
    useTemplate({C::barcode(), tab});
    EXPECT_EQ(writes.count(), 1); // the outside write, nothing written back
    expectChips({C::barcode(), tab});
    EXPECT_FALSE(editor().editingItem());
    // No events have been processed since the write, so a popup that is hidden but not yet deleted
    // counts as closed too.
    EXPECT_FALSE(editor().popover() && editor().popover()->isVisible());

    // Another setting changing keeps the tokens and their ids.
    const Uuid first = idAt(0);
    AppSettings settings = controller().settings();
    // The controller reports a change, but the components are equal, so the editor must not
    // rebuild its tokens. If it did, this id would be a new one.
    settings.uppercase = true;
    controller().setSettings(settings);
    EXPECT_EQ(idAt(0), first);
}

} // namespace
} // namespace vantorel::testing
