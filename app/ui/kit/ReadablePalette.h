#pragma once

#include <QObject>
#include <QPalette>

namespace vantorel {

// `palette` with its accent (the selection colour) made readable under the selection's text,
// in every colour group; the windows fill selected rows and main buttons with it.
QPalette readablePalette(const QPalette& palette);

// Keeps the application's palette readable, now and whenever the desktop changes it, and its
// check boxes and radio buttons drawn so they can be told apart (`ReadableStyle`).
class ReadablePalette final : public QObject {
    Q_OBJECT

  public:
    explicit ReadablePalette(QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static void apply();
};

} // namespace vantorel
