/*
 * Checks on the system clipboard that a copied pairing link reaches other programs marked as
 * secret, and that it is taken back only while it is still what the clipboard holds.
 * PairingLinkClipboard runs here on a real QtLinkClipboard, and xclip plays the other program, as
 * a reader and as a rival owner. Whoever owns an X11 selection has to answer requests for it, so
 * this process must keep its event loop running while xclip reads.
 */
#include "app/ui/system/QtLinkClipboard.h"

#include "support/TestServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vantorel::testing {
namespace {

// An upper bound only: the waits that use it return as soon as their condition holds.
constexpr int timeoutMs = 10000;

const std::string pairingLink = "vantorel://pair?v=1&k=AAAA&s=BBBB&h=192.168.1.20&p=50000&n=Workbench";

// xclip reading our clipboard, as another program would; the event loop runs meanwhile, since
// the content it asks for may be ours.
std::optional<QByteArray> readClipboard(const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", target});
    if (!xclip.waitForStarted(timeoutMs)) {
        return std::nullopt;
    }
    (void)QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, timeoutMs);
    // Still running after the time limit: stopped and waited for, so that no running child is left
    // when the QProcess is destroyed.
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
        return std::nullopt;
    }
    // A failed read gives none, while a target that is offered but empty gives an empty array. The
    // tests rely on that difference.
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) {
        return std::nullopt;
    }
    return xclip.readAllStandardOutput();
}

// Any owner is expected to answer TARGETS, so a failed read stands for no owner. A read that fails
// for another reason looks the same, so this says something only where xclip has already read
// successfully.
bool nobodyOwnsTheClipboard() {
    return !readClipboard(QStringLiteral("TARGETS")).has_value();
}

class QtLinkClipboardTest : public ::testing::Test {
  protected:
    // The clipboard outlives a test, so both possible owners let go of it here: this app if it
    // holds it, and the xclip child, which would otherwise go on serving its text.
    void TearDown() override {
        if (QGuiApplication::clipboard()->ownsClipboard()) {
            QGuiApplication::clipboard()->clear();
        }
        if (userCopy_.state() != QProcess::NotRunning) {
            userCopy_.kill();
            userCopy_.waitForFinished();
        }
    }

    // Another program takes the clipboard with `text`, as the user copying there would; true once
    // this program has lost it.
    bool userCopiesElsewhere(const QByteArray& text) {
        // -quiet keeps xclip in the foreground, our child until the test ends.
        userCopy_.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-i"});
        if (!userCopy_.waitForStarted(timeoutMs)) {
            return false;
        }
        userCopy_.write(text);
        // The end of input tells xclip that the text is complete, and only then does it take the
        // clipboard. The wait that follows lets Qt notice the loss before the test goes on.
        userCopy_.closeWriteChannel();
        return QTest::qWaitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, timeoutMs);
    }

    PairingLinkClipboard clipboard{std::make_shared<QtLinkClipboard>()};
    // A member because xclip serves the text only while it runs; a local QProcess would kill it on
    // returning.
    QProcess userCopy_;
};

TEST_F(QtLinkClipboardTest, OtherProgramsGetTheLinkMarkedSecretAndTheLastCopyIsTakenBack) {
    VANTOREL_REQUIRE_SERVICE("x11");
    clipboard.copy("vantorel://pair?v=1&s=an-earlier-code");
    clipboard.copy(pairingLink);

    const std::optional<QByteArray> targets = readClipboard(QStringLiteral("TARGETS"));
    ASSERT_TRUE(targets.has_value());
    for (const char* target : {"UTF8_STRING", "org.nspasteboard.ConcealedType",
                               "org.nspasteboard.TransientType", "x-kde-passwordManagerHint"}) {
        EXPECT_TRUE(targets->contains(target)) << target << " in " << targets->toStdString();
    }
    EXPECT_EQ(readClipboard(QStringLiteral("UTF8_STRING")), QByteArray::fromStdString(pairingLink));
    // The marker has to be there and be empty: a missing target would give none, which does not
    // equal an empty array.
    EXPECT_EQ(readClipboard(QStringLiteral("org.nspasteboard.ConcealedType")), QByteArray());
    EXPECT_EQ(readClipboard(QStringLiteral("org.nspasteboard.TransientType")), QByteArray());
    EXPECT_EQ(readClipboard(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    clipboard.clearIfUnchanged();
    EXPECT_FALSE(clipboard.changeCount().has_value());
    EXPECT_TRUE(QTest::qWaitFor(nobodyOwnsTheClipboard, timeoutMs));
}

TEST_F(QtLinkClipboardTest, WhatTheUserCopiedInAnotherProgramSinceIsLeftAlone) {
    VANTOREL_REQUIRE_SERVICE("x11");
    clipboard.copy(pairingLink);
    ASSERT_TRUE(userCopiesElsewhere("4006381333931"));

    clipboard.clearIfUnchanged();
    // The user's text stays, yet the record of our own copy is dropped, so nothing is left for a
    // later call to act on.
    EXPECT_FALSE(clipboard.changeCount().has_value());
    EXPECT_EQ(readClipboard(QStringLiteral("UTF8_STRING")), QByteArray("4006381333931"));
    // Nothing of ours left to clear: a second call touches nothing either.
    clipboard.clearIfUnchanged();
    EXPECT_EQ(readClipboard(QStringLiteral("UTF8_STRING")), QByteArray("4006381333931"));
}

// This app copying something else (a code from the scan log) is a change too, although the
// app still owns the clipboard.
TEST_F(QtLinkClipboardTest, ACopyFromThisAppSinceIsLeftAlone) {
    QClipboard* system = QGuiApplication::clipboard();
    clipboard.copy(pairingLink);
    system->setText(QStringLiteral("4006381333931"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return system->text() == QStringLiteral("4006381333931"); }, timeoutMs));

    clipboard.clearIfUnchanged();
    EXPECT_EQ(system->text(), QStringLiteral("4006381333931"));
}

TEST_F(QtLinkClipboardTest, ClearingWithoutACopyLeavesTheClipboardAsItIs) {
    QClipboard* system = QGuiApplication::clipboard();
    system->setText(QStringLiteral("kept"));
    clipboard.clearIfUnchanged();
    EXPECT_EQ(system->text(), QStringLiteral("kept"));

    // The same object does clear once it has copied something, so the text kept above was not kept
    // because clearing never works here.
    clipboard.copy(pairingLink);
    EXPECT_EQ(system->text().toStdString(), pairingLink);
    clipboard.clearIfUnchanged();
    EXPECT_TRUE(QTest::qWaitFor([&] { return system->text().isEmpty(); }, timeoutMs));
}

} // namespace
} // namespace vantorel::testing
