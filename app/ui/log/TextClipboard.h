#pragma once

#include <QString>

namespace vantorel {

// Where the windows put copied codes: the desktop clipboard, or a fake in tests.
class TextClipboard {
  public:
    virtual ~TextClipboard() = default;
    // Replaces whatever the clipboard held with `text` alone.
    virtual void setText(const QString& text) = 0;
};

class SystemTextClipboard final : public TextClipboard {
  public:
    void setText(const QString& text) override;
};

} // namespace vantorel
