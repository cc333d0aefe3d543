#pragma once

#include "app/output/LogNote.h"
#include "protocol/wire/WireTypes.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QLabel;

namespace vantorel {

// The symbol and its colour for a scan's result; typed and duplicate look the same.
QString resultSymbol(AckResult result);
QColor resultColour(AckResult result, const QPalette& palette, bool emphasized);

// A handled scan's result as a symbol and a short text, with or without the reason.
class ResultLabel final : public QWidget {
    Q_OBJECT

  public:
    explicit ResultLabel(QWidget* parent = nullptr);

    void setResult(AckResult result, const std::optional<AckReason>& reason,
                   const std::optional<LogNote>& note);
    template <typename Entry> void setEntry(const Entry& entry) {
        setResult(entry.result, entry.reason, entry.note);
    }
    void setShowsReason(bool showsReason);
    // On an accent-filled selection every symbol takes the selection's text colour.
    void setEmphasized(bool emphasized);

    QString text() const;
    QString symbol() const { return resultSymbol(result_); }
    QColor symbolColour() const { return resultColour(result_, palette(), emphasized_); }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void render();

    QLabel* icon_;
    QLabel* title_;
    AckResult result_ = AckResult::typed;
    std::optional<AckReason> reason_;
    std::optional<LogNote> note_;
    bool showsReason_ = false;
    bool emphasized_ = false;
};

// Paints a result cell of a table like a ResultLabel: the symbol comes from the AckResult (as
// int) under `resultRole`, the text from the display role. Selected rows draw the symbol in
// the selection's text colour.
class ResultLabelDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int resultRole = Qt::UserRole + 40;

    explicit ResultLabelDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace vantorel
