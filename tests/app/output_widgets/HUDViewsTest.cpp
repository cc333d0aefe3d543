/*
 * Checks the parts that draw the HUD, without a controller: the message label, the code font, the
 * capsule, the symbols, the model's signals and the animation curves. Most tests set a content on
 * one widget and read back its layout, size or button. The appearance tests join a HUDModel to a
 * HUDView, where a visibility change on the model starts an animation that the view reports
 * through capsuleShapeChanged. That animation runs in real time, so those tests wait on presence()
 * instead of advancing a scheduler.
 */
#include "app/output/widgets/HUDCapsule.h"

#include "HUDTestContents.h"
#include "app/output/HUDSymbols.h"
#include "app/output/widgets/CodeFont.h"
#include "app/output/widgets/HUDMessageLabel.h"
#include "app/output/widgets/HUDModel.h"
#include "app/output/widgets/HUDView.h"
#include "support/TestServices.h"

#include <QAccessible>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::typedContent;
using testing::warningContent;

class HUDViewsTest : public ::testing::Test {
  protected:
    void SetUp() override { VANTOREL_REQUIRE_SERVICE("x11"); }
};

TEST_F(HUDViewsTest, ALongMessageIsCutToTwoLinesOfTheColumn) {
    HUDMessageLabel label;
    const std::string message = testing::longText();
    label.setMessage(message, std::nullopt);

    EXPECT_EQ(label.lineCount(), 2);
    EXPECT_EQ(label.sizeHint().width(), HUDMessageLabel::maximumWidth);
    const QString shown = label.shownText();
    ASSERT_TRUE(shown.endsWith(QStringLiteral("…")));
    // chopped(1) drops the ellipsis; what is left must be the unchanged start of the message.
    EXPECT_TRUE(QString::fromStdString(message).startsWith(shown.chopped(1)));
    // Keeps a label that cuts away nearly everything from passing.
    EXPECT_GT(shown.size(), 40);
}

TEST_F(HUDViewsTest, AShortMessageTakesItsOwnWidthOnOneLine) {
    HUDMessageLabel label;
    label.setMessage("A1 → TextEdit", std::nullopt);
    EXPECT_EQ(label.lineCount(), 1);
    EXPECT_EQ(label.shownText(), QStringLiteral("A1 → TextEdit"));
    EXPECT_LT(label.sizeHint().width(), HUDMessageLabel::maximumWidth);
    EXPECT_GT(label.sizeHint().width(), 0);
}

// A message a little wider than the column used to leave its last word alone on the second line
// ("into"); the lines are balanced instead, and a code is never broken to balance them.
TEST_F(HUDViewsTest, AWrappedMessageHasBalancedLines) {
    const struct {
        const char* name;
        std::string message;
        std::optional<std::string> code;
    } cases[] = {
        {"not on the list", "Not typed — TextEdit isn't on your list of apps to type into", std::nullopt},
        {"long code", "0123456789012345678901234567890123456789 → TextEdit",
         "0123456789012345678901234567890123456789"},
        {"stopped while typing",
         HUDContent::notTypedMessage(AckReason::receiverError, LogNote::receiverStopped(), std::nullopt,
                                     "Pixel", false),
         std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        HUDMessageLabel label;
        label.setMessage(test.message, test.code);
        ASSERT_EQ(label.lineCount(), 2);
        // Wrapping alone must be enough here: nothing of the message is cut.
        EXPECT_EQ(label.shownText(), QString::fromStdString(test.message));
        const QTextLayout& layout = label.layout();
        const QTextLine first = layout.lineAt(0);
        const QTextLine last = layout.lineAt(1);
        const QString lastText = label.shownText().mid(last.textStart(), last.textLength());
        EXPECT_LE(label.sizeHint().width(), HUDMessageLabel::maximumWidth);
        // A 40-digit code that may not be broken leaves little choice of where to wrap, so this
        // case asks only for the code in one piece and not for balance.
        if (test.code) {
            const QString code = QString::fromStdString(*test.code);
            EXPECT_TRUE(label.shownText().mid(first.textStart(), first.textLength()).contains(code) ||
                        lastText.contains(code))
                << "the code stays on one line";
        } else {
            // The second line must be at least 80% as wide as the first: beside a first line of
            // 200 pixels it needs 160.
            EXPECT_GE(last.naturalTextWidth(), first.naturalTextWidth() * 0.8) << lastText.toStdString();
            // A space inside the trimmed text means at least two words, so no word stands alone.
            EXPECT_TRUE(lastText.trimmed().contains(QLatin1Char(' '))) << lastText.toStdString();
        }
    }
}

TEST_F(HUDViewsTest, OnlyTheFirstOccurrenceOfTheCodeIsMonospaced) {
    const struct {
        const char* name;
        std::string message;
        std::optional<std::string> code;
        std::optional<int> start;
    } cases[] = {
        {"typed code", "ABC-123 → TextEdit", "ABC-123", 0},
        {"code twice", "Typing into 42 · 42 done", "42", 12},
        {"no code", "Typing into TextEdit · 3 done", std::nullopt, std::nullopt},
        {"code not in the message", "Not typed — the code is empty", "XYZ", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        HUDMessageLabel label;
        // With "Typing into 42 · 42 done" the first "42" starts after the 12 characters of "Typing
        // into ", so the range must start at 12 and leave the second one alone.
        label.setMessage(test.message, test.code);
        const std::optional<QTextLayout::FormatRange> range = label.codeRange();
        // Must stop the test on a mismatch, because test.start is read below whenever a range
        // exists.
        ASSERT_EQ(range.has_value(), test.start.has_value());
        if (range) {
            EXPECT_EQ(range->start, *test.start);
            EXPECT_EQ(range->length, QString::fromStdString(*test.code).size());
            EXPECT_TRUE(isMonospaced(range->format.font()));
        }
    }
    // The label's own font has to be proportional, or the check on the code's font above would
    // prove nothing.
    EXPECT_FALSE(isMonospaced(HUDMessageLabel().font()));
}

// The desktop's monospace default differs between systems; whichever it is, codes come out
// in a face whose characters are all one width, and a good default is kept.
TEST_F(HUDViewsTest, TheCodeFontIsMonospacedWhateverTheDesktopDefault) {
    const struct {
        const char* family;
        bool kept;
    } cases[] = {
        {"DejaVu Sans Mono", true}, {"Noto Sans Mono", true},  {"Noto Mono", true},
        {"DejaVu Sans", false},     {"No Such Family", false},
    };
    const QStringList installed = QFontDatabase::families();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.family);
        const QString family = QString::fromLatin1(test.family);
        // A family that is not installed cannot be kept, so that case is skipped. The two families
        // that must be replaced are tried on every system.
        if (test.kept && !installed.contains(family)) {
            continue;
        }
        QFont desktop(family);
        desktop.setPixelSize(14);
        const QFont chosen = codeFont(desktop);
        EXPECT_TRUE(isMonospaced(chosen));
        // Only the face may change; the size asked for carries over to a replacement.
        EXPECT_EQ(chosen.pixelSize(), 14);
        if (test.kept) {
            EXPECT_EQ(QFontInfo(chosen).family(), family);
        }
    }
}

TEST_F(HUDViewsTest, MarkupInTheMessageIsShownAsText) {
    HUDMessageLabel label;
    // Tags and entities must come out letter for letter. The code is itself markup and must still
    // be found at position 0, which works only if the message is searched as plain text.
    label.setMessage("<b>Bold</b> &amp; <img src=x> → Notes", "<b>Bold</b>");
    EXPECT_EQ(label.shownText(), QStringLiteral("<b>Bold</b> &amp; <img src=x> → Notes"));
    EXPECT_EQ(label.codeRange()->start, 0);
}

// A screen reader speaks a notification by its name when it comes on screen.
TEST_F(HUDViewsTest, TheCapsuleReadsAsANotificationNamedByItsMessage) {
    HUDCapsule capsule(typedContent("4006381333931", "TextEdit"), [] {});
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(&capsule);
    EXPECT_EQ(reading->role(), QAccessible::Notification);
    EXPECT_EQ(reading->text(QAccessible::Name), QString::fromStdString(capsule.content().message));

    // The interface fetched before the change is asked again: its name has to follow the capsule's
    // current content.
    capsule.setContent(warningContent("Not typed — typing is turned off"));
    EXPECT_EQ(reading->text(QAccessible::Name), "Not typed — typing is turned off");
}

TEST_F(HUDViewsTest, TheCancelButtonComesAndGoesWithCancellable) {
    HUDContent content = warningContent("Not typed — typing is turned off");
    HUDCapsule capsule(content, [] {});
    EXPECT_EQ(capsule.cancelButton(), nullptr);
    const int narrow = capsule.sizeHint().width();

    content.isCancellable = true;
    int cancels = 0;
    HUDCapsule cancellable(content, [&] { ++cancels; });
    ASSERT_NE(cancellable.cancelButton(), nullptr);
    EXPECT_EQ(cancellable.cancelButton()->text(), QStringLiteral("Cancel"));
    // A button that took the keyboard focus on a click could draw it away from the app being typed
    // into.
    EXPECT_EQ(cancellable.cancelButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_GT(cancellable.sizeHint().width(), narrow);
    cancellable.cancelButton()->click();
    EXPECT_EQ(cancels, 1);

    content.isCancellable = false;
    // The same capsule loses its button, so cancelButton() has to be asked again after each
    // setContent(); a pointer from before may no longer be valid.
    cancellable.setContent(content);
    EXPECT_EQ(cancellable.cancelButton(), nullptr);
    // Back to exactly the width of the plain capsule, so no gap is left where the button was.
    EXPECT_EQ(cancellable.sizeHint().width(), narrow);
}

TEST_F(HUDViewsTest, TheCapsuleIsNeverWiderThanItsTextColumnAndItsParts) {
    HUDContent content = warningContent(testing::longText());
    content.isCancellable = true;
    HUDCapsule capsule(content, [] {});
    const int button = capsule.cancelButton()->sizeHint().width();
    // insets 18 + 18, symbol 20, two gaps of 10
    EXPECT_LE(capsule.sizeHint().width(), 18 + 20 + 10 + HUDMessageLabel::maximumWidth + 10 + button + 18);
    // The text is long enough to fill the column, so the limit above is tested at its widest and
    // not with room to spare.
    EXPECT_EQ(capsule.messageLabel()->lineCount(), 2);
}

// The panel looks a symbol up by name when it shows: a missing one draws nothing and warns.
TEST_F(HUDViewsTest, EverySymbolTheCodeNamesIsShippedAndEveryShippedOneIsNamed) {
    QStringList named;
    for (const std::string_view symbol : HUDSymbols::all) {
        const QString name = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
        SCOPED_TRACE(name.toStdString());
        // A missing or broken file gives an invalid renderer, and the trace above tells which
        // symbol it was.
        EXPECT_TRUE(QSvgRenderer(QStringLiteral(":/hud/symbols/%1.svg").arg(name)).isValid());
        named << name + QStringLiteral(".svg");
    }
    // The directory is listed by name while the symbols may be declared in another order.
    // Comparing whole lists then finds a symbol without a file as well as a file without a symbol.
    named.sort();
    EXPECT_EQ(QDir(QStringLiteral(":/hud/symbols")).entryList(QDir::Files, QDir::Name), named);
}

// Records the capsule's top edge through a whole appearance.
std::vector<int> capsuleTopsWhileAppearing(bool reduceMotion, HUDAnimation animation, int& restingTop) {
    HUDModel model;
    model.setReduceMotion(reduceMotion);
    model.setContent(typedContent("A1", "TextEdit"));
    HUDView view(model);
    view.resize(300, 100);
    std::vector<int> tops;
    // Connected before the model turns visible, so that the first shape of the animation is not
    // missed.
    QObject::connect(&view, &HUDView::capsuleShapeChanged, [&](const QRegion& shape) {
        // An empty region has a bounding rectangle with top 0, which would look like a real
        // position.
        if (!shape.isEmpty()) {
            tops.push_back(shape.boundingRect().top());
        }
    });
    model.setIsVisible(true, animation);
    // presence() reaches 1.0 at the end of the animation, so the last recorded top is the one at
    // rest.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.presence() == 1.0; }, 3000));
    restingTop = view.capsuleRestingGeometry().top();
    return tops;
}

TEST_F(HUDViewsTest, WithReduceMotionTheCapsuleFadesWithoutMoving) {
    int restingTop = 0;
    const std::vector<int> still =
        capsuleTopsWhileAppearing(true, HUDAnimation::easeInOut(150ms), restingTop);
    // back() and min_element() below need at least one recorded shape.
    ASSERT_FALSE(still.empty());
    EXPECT_NEAR(still.back(), restingTop, 1); // the shape lies a pixel inside the drawn edge
    // Each position is compared with the last one, so even a single pixel of movement during the
    // fade fails.
    for (const int top : still) {
        EXPECT_EQ(top, still.back());
    }

    const std::vector<int> sliding =
        capsuleTopsWhileAppearing(false, HUDAnimation::spring(350ms, 0.8), restingTop);
    ASSERT_FALSE(sliding.empty());
    EXPECT_NEAR(sliding.back(), restingTop, 1);
    // Coordinates grow downwards: a smallest top above the final one means that the capsule came
    // down into place from higher up.
    EXPECT_LT(*std::min_element(sliding.begin(), sliding.end()), sliding.back());
}

TEST_F(HUDViewsTest, AModelChangeThatComparesEqualNotifiesNobody) {
    HUDModel model;
    QSignalSpy content(&model, &HUDModel::contentChanged);
    QSignalSpy visible(&model, &HUDModel::isVisibleChanged);
    QSignalSpy cancel(&model, &HUDModel::onCancelChanged);
    model.setContent(typedContent("A1", "TextEdit"));
    model.setContent(typedContent("A1", "TextEdit"));
    // A new model is already hidden, so this changes nothing and must send no signal.
    model.setIsVisible(false);
    model.setOnCancel([] {});
    // Two closures cannot be compared for equality, so setting a cancel action notifies each time,
    // hence the count of 2.
    model.setOnCancel([] {});
    EXPECT_EQ(content.count(), 1);
    EXPECT_EQ(visible.count(), 0);
    EXPECT_EQ(cancel.count(), 2);
}

TEST(HUDAnimationTest, ASpringStartsAtRestOvershootsALittleAndSettles) {
    const HUDAnimation spring = HUDAnimation::spring(350ms, 0.8);
    EXPECT_EQ(spring.progress(0ms), 0.0);
    // Exactly 1.0 at the end, so the capsule comes to rest in its true place and not merely close
    // to it.
    EXPECT_EQ(spring.progress(spring.totalDuration()), 1.0);
    double highest = 0.0;
    // Samples the curve every 5 ms to find its peak, which must lie above 1.0 but less than 3%
    // beyond the target.
    for (auto t = 0ms; t < spring.totalDuration(); t += 5ms) {
        highest = std::max(highest, spring.progress(t));
    }
    EXPECT_GT(highest, 1.0);
    EXPECT_LT(highest, 1.03);
    // One millisecond before the end the curve is within 0.002 of the target, so the final step to
    // 1.0 is no visible jump.
    EXPECT_NEAR(spring.progress(spring.totalDuration() - 1ms), 1.0, 0.002);
    // Halfway through its time an ease-out has covered more than half the way, since it starts
    // fast and slows down.
    EXPECT_GT(HUDAnimation::easeOut(200ms).progress(100ms), 0.5);
}

} // namespace
} // namespace vantorel
