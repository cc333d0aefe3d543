#pragma once

#include "app/runtime/AppSettings.h"
#include "app/ui/kit/TextStyle.h"
#include "core/base/TimeZone.h"
#include "core/output/OutputRenderError.h"
#include "core/output/OutputTemplate.h"
#include "protocol/wire/WireTypes.h"

#include <QString>
#include <QTextEdit>

#include <optional>
#include <string>
#include <variant>

class QTextDocument;

namespace vantorel {

// What one scan would produce with the given settings right now: a fixed sample EAN-13 scan
// rendered through the user's template and options.
struct OutputPreview {
    struct Output {
        std::string text; // the rendered actions as one line
        bool operator==(const Output&) const = default;
    };
    struct Off {
        bool operator==(const Off&) const = default;
    };
    using Kind = std::variant<Output, OutputRenderError, Off>;

    Kind kind = Off{};
    OutputMode mode = OutputMode::off;

    // `templateOverride` replaces the settings' template when given. Never fails.
    static OutputPreview make(const AppSettings& configuration,
                              const std::optional<OutputTemplate>& templateOverride, double date,
                              const TimeZone& zone = TimeZone::current());

    // The sentence for the user, translated.
    QString summary() const;

    bool operator==(const OutputPreview&) const = default;
};

// Fills `document` with the preview's sentence: only the output itself is in the fixed-width
// face. Built from text formats so the output's characters never act as markup.
void fillOutputPreviewDocument(QTextDocument& document, const OutputPreview& preview, TextStyle style);

// The sentence as selectable, wrapping text.
class OutputPreviewText final : public QTextEdit {
    Q_OBJECT

  public:
    explicit OutputPreviewText(const OutputPreview& preview, TextStyle style = TextStyle::body,
                               QWidget* parent = nullptr);

    // Refills the document only when the preview differs from the one shown.
    void setPreview(const OutputPreview& preview);
    const OutputPreview& preview() const { return preview_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    OutputPreview preview_;
    TextStyle style_;
    // The last height measured, by width: layouts ask for it again and again.
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};

} // namespace vantorel
