/*
 * Puts text on the clipboard together with a nonce and keeps a count of the changes it knows of.
 * setText stores the same nonce in nonce_ and in the clipboard data, and changeCount compares the
 * two only when asked, which is why a const call may alter both mutable fields.
 */
#include "app/ui/system/QtLinkClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>

#include <array>
#include <memory>

namespace vantorel {

const QString QtLinkClipboard::concealedType = QStringLiteral("org.nspasteboard.ConcealedType");
const QString QtLinkClipboard::transientType = QStringLiteral("org.nspasteboard.TransientType");
const QString QtLinkClipboard::passwordManagerHintType = QStringLiteral("x-kde-passwordManagerHint");
const QString QtLinkClipboard::nonceType = QStringLiteral("application/x-vantorel-link-nonce");

QtLinkClipboard::QtLinkClipboard(QClipboard* clipboard)
    : clipboard_(clipboard != nullptr ? clipboard : QGuiApplication::clipboard()) {}

bool QtLinkClipboard::stillOffersNonce() const {
    if (nonce_.isEmpty() || !clipboard_) {
        return false;
    }
    const QMimeData* data = clipboard_->mimeData();
    // Asking for the format list first spares a request for data another owner doesn't have.
    return data != nullptr && data->hasFormat(nonceType) && data->data(nonceType) == nonce_;
}

std::int64_t QtLinkClipboard::changeCount() const {
    // Someone else's copy is noticed when asked; it counts as one change.
    if (!nonce_.isEmpty() && !stillOffersNonce()) {
        // Emptying the nonce keeps one loss from being counted twice: after setText gives 1, a
        // foreign copy makes the next call return 2, and later calls stay at 2.
        nonce_.clear();
        ++count_;
    }
    return count_;
}

void QtLinkClipboard::setText(const std::string& text) {
    if (!clipboard_) {
        return;
    }
    std::array<quint32, 4> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    // Set before setMimeData, so a listener that asks for the count on the clipboard's change
    // signal compares against the new nonce.
    nonce_ = QByteArray(reinterpret_cast<const char*>(random.data()), sizeof(random)).toHex();
    ++count_;

    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromStdString(text));
    data->setData(concealedType, QByteArray());
    data->setData(transientType, QByteArray());
    data->setData(passwordManagerHintType, QByteArrayLiteral("secret"));
    data->setData(nonceType, nonce_);
    clipboard_->setMimeData(data.release(), QClipboard::Clipboard); // the clipboard owns it
}

// Wipes whatever the clipboard holds, so a caller that wants to spare someone else's copy must
// compare changeCount first.
void QtLinkClipboard::clear() {
    if (clipboard_) {
        clipboard_->clear(QClipboard::Clipboard);
    }
    nonce_.clear();
    ++count_;
}

} // namespace vantorel
