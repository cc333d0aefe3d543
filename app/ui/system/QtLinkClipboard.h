#pragma once

#include "app/controller/PairingLinkClipboard.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

class QClipboard;

namespace vantorel {

// The desktop clipboard for the pairing link. X11 keeps no change count, so every copy also
// carries a private format holding a random nonce: the clipboard counts as unchanged while it
// still offers that nonce. GUI thread only.
class QtLinkClipboard final : public LinkClipboardAccess {
  public:
    // Marks the link for clipboard managers and history tools: never keep, never show.
    static const QString concealedType;
    static const QString transientType;
    static const QString passwordManagerHintType;
    // Where the nonce goes.
    static const QString nonceType;

    // Without `clipboard`, the application's.
    explicit QtLinkClipboard(QClipboard* clipboard = nullptr);

    std::int64_t changeCount() const override;
    void setText(const std::string& text) override;
    void clear() override;

  private:
    bool stillOffersNonce() const;

    QPointer<QClipboard> clipboard_;
    // The nonce of our last copy; empty once the clipboard moved on or was cleared.
    mutable QByteArray nonce_;
    mutable std::int64_t count_ = 0;
};

} // namespace vantorel
