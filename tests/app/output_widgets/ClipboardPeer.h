#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantorel::testing {

// Another program on the X clipboard. While it owns the clipboard it serves its content; it is
// stopped when this object goes away.
class ClipboardOwner {
  public:
    using Formats = std::vector<std::pair<QString, QByteArray>>;

    // xclip owning one target.
    static std::unique_ptr<ClipboardOwner> xclip(const QString& target, const QByteArray& bytes);
    // This test program owning several targets at once (xclip serves only one).
    static std::unique_ptr<ClipboardOwner> withTargets(const Formats& formats);

    ~ClipboardOwner();

    // True once this program owns the clipboard and the app under test has seen the change.
    bool waitUntilOwning();

  private:
    ClipboardOwner();

    // Watches the app's clipboard from before the start, so a change is never missed.
    QSignalSpy changed_;
    QProcess process_;
};

// Reads the clipboard the way another program would, with xclip; none when it has no such target.
std::optional<QByteArray> readClipboard(const QString& target);
QStringList clipboardTargets();
// True when nobody owns the clipboard.
bool clipboardIsEmpty();
// Leaves the clipboard without owner.
void emptyClipboard();

// `--own-clipboard TARGET HEX...`: this program, started by withTargets, owns the clipboard
// until another program takes it. Returns the exit status.
int serveClipboard(int argc, char** argv);

} // namespace vantorel::testing
