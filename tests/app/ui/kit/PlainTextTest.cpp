// Names and values from elsewhere are shown literally, never as markup.
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/CodeText.h"
#include "app/ui/kit/DeviceTexts.h"
#include "app/ui/kit/NumberedStep.h"
#include "app/ui/kit/SectionHeader.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/StatTile.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <vector>

namespace vantorel {
namespace {

// Sends strings with tags, entities and line breaks through the helpers and components that
// display outside text, and checks that a user would read them unchanged. This list feeds the
// tests for labels, tooltips, accessible descriptions and message boxes, while the last test gives
// fixed strings to whole components. For labels, readable works out what is displayed, so either a
// plain format or escaped markup can pass.
const char* const hostile[] = {"<img src=x>", "<b>big</b>", "a &amp; b", "<qt>rich</qt>", "line\nbreak  two"};

// What a user would read in a label with this text and format.
QString readable(const QLabel& label) {
    // A plain label shows its text as stored. Any other format is read as HTML, so an unescaped
    // <b>big</b> comes back as big and the comparison fails.
    if (label.textFormat() == Qt::PlainText) {
        return label.text();
    }
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

TEST(PlainTextTest, LabelsShowHostileNamesLiterally) {
    for (const char* name : hostile) {
        const QString text = QString::fromUtf8(name);
        QLabel label;
        // Starts from the unfavourable format, so the test passes only if setPlainText deals with
        // a label already set to rich text.
        label.setTextFormat(Qt::RichText);
        setPlainText(label, text);
        EXPECT_EQ(readable(label), text);
    }
}

TEST(PlainTextTest, ToolTipsShowHostileNamesLiterally) {
    for (const char* name : hostile) {
        const QString text = QString::fromUtf8(name);
        const QString tip = plainToolTip(text);
        // Qt picks a tooltip's format by this same guess. If it took the tip for plain text, the
        // escapes themselves would be displayed.
        ASSERT_TRUE(Qt::mightBeRichText(tip)) << name;
        QTextDocument document;
        document.setHtml(tip);
        // HTML does not keep line breaks and repeated spaces by default, so both sides are folded
        // first: the last sample becomes "line break two".
        EXPECT_EQ(document.toPlainText().simplified(), text.simplified()) << name;
        EXPECT_FALSE(tip.contains(QStringLiteral("<b>"))) << name;
    }
    EXPECT_TRUE(plainToolTip({}).isEmpty());
}

TEST(PlainTextTest, ReadersHearATooltipAsTheTextItselfNotItsMarkup) {
    for (const char* name : hostile) {
        const QString text = QString::fromUtf8(name);
        QPushButton button(QStringLiteral("Pair iPhone…"));
        setPlainToolTip(button, text);
        EXPECT_EQ(button.toolTip(), plainToolTip(text)) << name;
        // The description must be the original string, while the tooltip above is the marked-up
        // form.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Description), text)
            << name;
    }
    // Taken back, it leaves nothing to read.
    QPushButton button;
    setPlainToolTip(button, QStringLiteral("Pair iPhone…"));
    setPlainToolTip(button, {});
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Description).isEmpty());
}

TEST(PlainTextTest, MessageBoxesShowHostileNamesLiterally) {
    for (const char* name : hostile) {
        const QString text = QString::fromUtf8(name);
        QMessageBox box;
        setPlainTexts(box, text, QStringLiteral("Phone: ") + text);
        std::vector<QString> shown;
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            // A message box may also hold labels that are empty or carry an icon; leaving them out
            // keeps the two texts, in order.
            if (!label->text().isEmpty() && label->pixmap().isNull()) {
                shown.push_back(readable(*label));
            }
        }
        EXPECT_EQ(shown, (std::vector<QString>{text, QStringLiteral("Phone: ") + text})) << name;
    }
}

TEST(PlainTextTest, ComponentsShowHostileTextLiterally) {
    const QString name = QStringLiteral("<b>big</b>");
    // The label ends in the first four characters of the id, so abcdef appears as abcd.
    const QString label = deviceLabel("<img src=x>", "abcdef");
    EXPECT_EQ(label, QStringLiteral("<img src=x> · abcd"));

    SectionHeader header(name);
    SettingsNote note(name);
    NumberedStep step(1, name);
    StatTile tile(1, name, QStringLiteral("checkmark"), Qt::red);
    CodeText code("<b>big</b>");
    EXPECT_EQ(header.title(), name);
    EXPECT_EQ(readable(note), name);
    EXPECT_EQ(step.text(), name);
    EXPECT_EQ(tile.title(), name);
    EXPECT_EQ(readable(code), name);
    // These three components keep their labels inside, so the labels are searched for. The note
    // and the code are labels themselves and were read directly above.
    for (const QLabel* shown :
         header.findChildren<QLabel*>() + step.findChildren<QLabel*>() + tile.findChildren<QLabel*>()) {
        if (!shown->text().isEmpty()) {
            EXPECT_EQ(shown->textFormat(), Qt::PlainText) << shown->text().toStdString();
        }
    }
}

} // namespace
} // namespace vantorel
