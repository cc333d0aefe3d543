#pragma once

#include <QPointer>
#include <QProxyStyle>

class QFocusFrame;

namespace vantorel {

// The desktop's style, with check boxes and radio buttons that can be told apart in every
// palette (styles draw their outlines in faint shades of the window colour, 1.3:1 on a dark
// desktop, so which option is chosen could not be seen), and push buttons with room beside their
// text (Fusion leaves about 2 px once the text is wider than its 80 px minimum).
//
// It also rings whatever has the keyboard focus. Styles mark focus each their own way, many too
// faintly to find (a 1-px frame, a shade of the window colour) and our own painted controls not
// at all; one ring drawn outside the control, in a colour that stands out on every background of
// the windows, shows it alike on every control and every palette.
class ReadableStyle final : public QProxyStyle {
    Q_OBJECT

  public:
    // Wraps a fresh copy of the style in use.
    ReadableStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QApplication* application) override;
    void unpolish(QApplication* application) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    // The room at least left on either side of a push button's text.
    static constexpr int buttonSidePadding = 12;
    // The focus ring's width, in the window's pixels, drawn just outside the control.
    static constexpr int focusRingWidth = 2;

    // The ring's colour in `palette`: the accent, made to stand out on every background.
    static QColor focusRingColour(const QPalette& palette);

  private:
    void follow(QWidget* focused);

    QPointer<QFocusFrame> ring_;
};

} // namespace vantorel
