#pragma once

#include <QProxyStyle>

namespace vantorel {

// The desktop's style, with check boxes and radio buttons that can be told apart in every
// palette (styles draw their outlines in faint shades of the window colour, 1.3:1 on a dark
// desktop, so which option is chosen could not be seen), and push buttons with room beside their
// text (Fusion leaves about 2 px once the text is wider than its 80 px minimum).
class ReadableStyle final : public QProxyStyle {
    Q_OBJECT

  public:
    // Wraps a fresh copy of the style in use.
    ReadableStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;

    // The room at least left on either side of a push button's text.
    static constexpr int buttonSidePadding = 12;
};

} // namespace vantorel
