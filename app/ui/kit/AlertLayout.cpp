#include "app/ui/kit/AlertLayout.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vantorel {
namespace {

constexpr QChar wordJoiner(0x2060);
constexpr QChar zeroWidthSpace(0x200B);

// The widest a QMessageBox makes itself on `screen`: it fixes its width there, and a label that
// asks for more runs past its right edge.
int widestBox(const QScreen& screen) {
    const int width = screen.availableGeometry().width();
    return width <= 1024 ? width : std::min(width - 480, 1000);
}

// `whole` with `mark` at each boundary of `type` inside it.
QString marked(QStringView whole, QTextBoundaryFinder::BoundaryType type, QChar mark) {
    QString kept;
    QTextBoundaryFinder boundaries(type, whole.data(), static_cast<int>(whole.size()));
    qsizetype last = 0;
    while (boundaries.toNextBoundary() > 0 && boundaries.position() < whole.size()) {
        kept += whole.mid(last, boundaries.position() - last);
        kept += mark;
        last = boundaries.position();
    }
    kept += whole.mid(last);
    return kept;
}

// `whole` with a word joiner wherever a line could break within it, so it stays on one line.
QString unbroken(QStringView whole) {
    return marked(whole, QTextBoundaryFinder::Line, wordJoiner);
}

// `whole` that may break only after a slash; a folder name wider than `widest` anywhere.
QString brokenAtSlashes(const QString& whole, const QFontMetrics& metrics, int widest) {
    QString kept;
    const QStringList names = whole.split(QLatin1Char('/'));
    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString& name = names[index];
        if (metrics.horizontalAdvance(name) <= widest) {
            kept += unbroken(name);
        } else {
            kept += marked(name, QTextBoundaryFinder::Grapheme, zeroWidthSpace);
        }
        if (index + 1 < names.size()) {
            kept += QLatin1Char('/');
            // Not after the root or "~/": the line would end in a lone slash.
            if (index > 0 && (index + 2 < names.size() || !names.back().isEmpty())) {
                kept += zeroWidthSpace;
            }
        }
    }
    return kept;
}

struct KeptPaths {
    int widest = 0;      // the widest path kept on one line
    bool broken = false; // a path had to break
};

// Qt would break a path after any of its slashes, even one that fits on a line: such a path
// stays whole. One wider than `widest` breaks after its slashes, never in a folder's name
// unless that alone is wider.
KeptPaths keepPathsTogether(QString& text, const QFontMetrics& metrics, int widest) {
    static const QRegularExpression path(QStringLiteral("(?<=^|\\s)~?/\\S+"));
    QString kept;
    qsizetype from = 0;
    KeptPaths paths;
    for (auto matches = path.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        const QString whole = match.captured();
        kept += QStringView(text).mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
        const int advance = metrics.horizontalAdvance(whole);
        if (advance > widest) {
            kept += brokenAtSlashes(whole, metrics, widest);
            paths.broken = true;
        } else {
            kept += unbroken(whole);
            paths.widest = std::max(paths.widest, advance);
        }
    }
    kept += QStringView(text).mid(from);
    text = kept;
    return paths;
}

} // namespace

void AlertLayout::apply(QMessageBox& box, QLabel& informative, const QString& text) {
    if (auto* title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    const QFontMetrics metrics(informative.font());
    // The icon and the margins beside the text.
    constexpr int probe = 4000;
    informative.setMinimumWidth(probe);
    const int beside = box.layout()->totalMinimumSize().width() - probe;
    const QScreen* screen = box.screen();
    const int widest = screen == nullptr ? QWIDGETSIZE_MAX : widestBox(*screen) - beside;
    QString kept = text;
    const KeptPaths paths = keepPathsTogether(kept, metrics, widest);
    box.setInformativeText(kept);
    const int line = metrics.averageCharWidth() * 64;
    const int wanted =
        paths.broken ? widest : std::max(paths.widest, std::min(line, metrics.horizontalAdvance(text) + 1));
    informative.setMinimumWidth(std::min(wanted, widest));
    box.setMinimumWidth(0);
}

} // namespace vantorel
