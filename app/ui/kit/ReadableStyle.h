#pragma once

#include <QPointer>
#include <QProxyStyle>

#include <vector>

class QFocusFrame;

namespace vantorel {

// The desktop's style, with check boxes and radio buttons that can be told apart in every
// palette (styles draw their outlines in faint shades of the window colour, 1.3:1 on a dark
// desktop, so which option is chosen could not be seen), and push buttons with room beside their
// text (Fusion leaves about 2 px once the text is wider than its 80 px minimum).
//
// It also rings whatever has the keyboard focus. Styles mark focus each their own way, many too
// faintly to find (a 1-px frame, a shade of the window colour) and our own painted controls not
// at all; one ring drawn round the control's own shape (a check box's box and label, the open
// menu's title, a list's whole row), in a colour that stands out on every background of the
// windows, shows it alike on every control and every palette. As on the desktops people use, the
// ring marks focus the keyboard moves: a click hides it, the next key brings it back.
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
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QApplication* application) override;
    void unpolish(QApplication* application) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    // The corners of the outline a control draws for itself, for the ring to follow them;
    // `capsuleCorners` rounds them over the whole height. A control whose neighbours touch it (a
    // segment of a picker) is ringed inside its edge.
    static void setOwnOutline(QWidget& control, qreal corners, bool touchesNeighbours = false);
    static constexpr qreal capsuleCorners = -1;
    // Whether the ring shows round `control`: it has the focus, and the keyboard moved it there
    // (or no click came since). A control's own mark of the same place gives way to it.
    static bool showsRing(const QWidget& control);

    // The room at least left on either side of a push button's text.
    static constexpr int buttonSidePadding = 12;
    // The focus ring's width, in the window's pixels, drawn just outside the control.
    static constexpr int focusRingWidth = 2;
    // Where the ring lies inside its control (a tab, a list's row, whose neighbours touch it), it
    // is wider: inside the edge it rounds a shorter line than one outside would.
    static constexpr int insideRingWidth = 3;
    // The room between a table row's ring and its first cell's text.
    static constexpr int firstCellClearance = 3;

    // The ring's colour in `palette`: the accent, made to stand out on every background.
    static QColor focusRingColour(const QPalette& palette);
    // The same, on a chosen row: it stands out on the selection's fill too.
    static QColor chosenRowRingColour(const QPalette& palette);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(QWidget* focused);
    void watch(QWidget& focused);
    void setKeyboardFocus(bool keyboard);
    // How much farther in a table's first cell sets its text than the base style does.
    int firstCellIndent(const QStyleOption* option, const QWidget* widget) const;

    QPointer<QFocusFrame> ring_;
    // What moves the ring within its control (a list's current row, the menu bar's open title).
    std::vector<QMetaObject::Connection> watches_;
    bool keyboardFocus_ = true;
};

} // namespace vantorel
