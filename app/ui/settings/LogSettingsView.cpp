/*
 * Builds the settings page for the CSV log and for the scan list kept in the app. The constructor
 * creates the widgets once, and render() and showLog() then refill them from the controller's
 * current state. User actions write through the controller, and the page shows what is stored
 * there rather than a copy of its own. render() covers the settings, the folder and the last write
 * result, and ends with showLog(), which also runs by itself when only the scan list has changed.
 */
#include "app/ui/settings/LogSettingsView.h"

#include "app/controller/ReceiverController.h"
#include "app/history/CSVLogger.h"
#include "app/runtime/SecureFile.h"
#include "app/runtime/XdgPaths.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/settings/FolderDialog.h"
#include "app/ui/settings/SettingsTexts.h"
#include "core/base/Log.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>

#include <chrono>
#include <system_error>

namespace vantorel {

LogSettingsView::LogSettingsView(ReceiverController& controller, SettingsServices services, QWidget* parent)
    : SettingsForm(parent), controller_(controller), services_(std::move(services)) {
    first_ = addSection();
    csv_ = addToggle(first_, tr("Save every scan to a CSV file"));

    auto* folderRow = new QWidget;
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(8);
    auto* label = new QWidget;
    auto* labelLayout = new QHBoxLayout(label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(6);
    folderIcon_ = new QLabel;
    folderIcon_->setFixedSize(16, 16);
    labelLayout->addWidget(folderIcon_);
    folderName_ = new QLabel;
    // A folder name can hold characters such as < or &, so rich text detection is turned off and
    // the name appears literally.
    folderName_->setTextFormat(Qt::PlainText);
    // Ignored lets the label become narrower than its text, so a long folder name cannot force the
    // whole form wider.
    folderName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labelLayout->addWidget(folderName_, 1);
    folderLayout->addWidget(label, 1);
    choose_ = new QPushButton(tr("Choose…"));
    folderLayout->addWidget(choose_);
    first_->addRow(tr("Folder"), folderRow);

    auto* revealRow = new QWidget;
    auto* revealLayout = new QHBoxLayout(revealRow);
    revealLayout->setContentsMargins(0, 0, 0, 0);
    reveal_ = new QPushButton(tr("Show in Files"));
    revealLayout->addWidget(reveal_);
    revealLayout->addStretch(1);
    first_->addRow(revealRow);

    // Icon and text share one row widget, so render() can show or hide both with a single
    // setRowVisible call.
    errorRow_ = new QWidget;
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    errorIcon_ = new QLabel;
    errorIcon_->setPixmap(SymbolIcons::tinted(QStringLiteral("exclamationmark.triangle.fill"), QSize(14, 14),
                                              tintColor(Tint::orange, palette()), devicePixelRatioF()));
    errorLayout->addWidget(errorIcon_, 0, Qt::AlignTop);
    error_ = new QLabel;
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    setForeground(*error_, textTint(warningOrange(), palette()));
    errorLayout->addWidget(error_, 1);
    first_->addRow(errorRow_);

    // Starts empty because the text depends on the date; showLog() fills it in.
    footer_ = addFooter(QString());

    QFormLayout* second = addSection(tr("In Vantorel"));
    count_ = new QLabel;
    count_->setTextFormat(Qt::PlainText);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    second->addRow(tr("Scans in the log"), count_);
    auto* clearRow = new QWidget;
    auto* clearLayout = new QHBoxLayout(clearRow);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clear_ = new QPushButton(tr("Clear Log…"));
    clearLayout->addWidget(clear_);
    clearLayout->addStretch(1);
    second->addRow(clearRow);

    // The new value is stored first and render() runs after it, because render() reads the setting
    // back to decide whether the error row shows.
    connect(csv_, &Switch::toggled, this, [this](bool on) {
        updateSettings(controller_, [on](AppSettings& s) { s.csvEnabled = on; });
        render();
    });
    connect(choose_, &QPushButton::clicked, this, &LogSettingsView::chooseFolder);
    connect(reveal_, &QPushButton::clicked, this, &LogSettingsView::revealFolder);
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (ConfirmationDialog::confirm(
                this, tr("Clear the log?"),
                tr("This removes the scans listed in Vantorel. CSV files you saved are not changed."),
                tr("Clear Log"))) {
            controller_.clearLog();
        }
    });
    // The loop works because both signals have the same member pointer type; a signal with other
    // parameters would need its own connect call.
    for (auto signal : {&ReceiverController::settingsChanged, &ReceiverController::csvWriteResultChanged}) {
        connect(&controller_, signal, this, &LogSettingsView::render);
    }
    // Every scan changes the log: its count and today's file name, without looking at the folder.
    connect(&controller_, &ReceiverController::recentLogChanged, this, &LogSettingsView::showLog);
    // This has to come last, since render() uses nearly every widget created above.
    render();
}

// Worked out from the current settings on each call, so a newly chosen folder takes effect without
// any cached path to refresh.
std::filesystem::path LogSettingsView::csvFolderPath() const {
    return csvFolder(controller_.settings().csvFolderPath, services_.supportDirectory);
}

void LogSettingsView::chooseFolder() {
    const std::optional<QString> chosen =
        FolderDialog::chooseFolder(this, QString::fromStdString(csvFolderPath().string()), tr("Choose"));
    // Covers both a dialog that returned nothing and one that returned an empty path; either way
    // the stored folder stays as it was.
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    const std::string path = chosen->toStdString();
    updateSettings(controller_, [&path](AppSettings& s) { s.csvFolderPath = path; });
    render();
}

// Prepares the folder before showing it, as it may not exist until something has been written. A
// failure is only logged, and the request to show the folder still goes ahead.
void LogSettingsView::revealFolder() {
    const std::filesystem::path folder = csvFolderPath();
    try {
        SecureFile::ensureSubfolder(folder);
    } catch (const std::system_error& error) {
        static const Logger log(appIdentifier, "csv");
        log.error("could not prepare the CSV folder: " + std::string(error.what()) + " (code " +
                  std::to_string(error.code().value()) + ")");
    } catch (const std::exception& error) {
        static const Logger log(appIdentifier, "csv");
        log.error("could not prepare the CSV folder: " + std::string(error.what()) + " (code 0)");
    }
    // A supplied callback takes the place of the desktop's file manager, so a caller can observe
    // or redirect the request.
    if (services_.revealFolder) {
        services_.revealFolder(folder);
    } else {
        showFolderInFileManager(folder);
    }
}

void LogSettingsView::render() {
    const AppSettings& settings = controller_.settings();
    {
        // Without the blocker, setChecked() would emit toggled when the value differs, and that
        // handler writes the settings and calls render() again.
        const QSignalBlocker blocker(csv_);
        csv_->setChecked(settings.csvEnabled);
    }

    const QString path = QString::fromStdString(csvFolderPath().string());
    const QFileInfo info(path);
    static const QFileIconProvider icons;
    // A folder that does not exist yet has no icon of its own, so the generic folder icon stands
    // in.
    const QIcon icon = info.exists() ? icons.icon(info) : icons.icon(QFileIconProvider::Folder);
    folderIcon_->setPixmap(icon.pixmap(QSize(16, 16), devicePixelRatioF()));
    // QFileInfo::fileName() is empty for the root and for a path ending in a slash. "/data/scans"
    // shows "scans", while "/" shows the path itself instead of a blank label.
    const QString name = info.fileName().isEmpty() ? QDir::toNativeSeparators(path) : info.fileName();
    // Shortens the name in the middle to at most 300 pixels, keeping its start and end readable.
    // The tooltip and the accessible texts set below are not cut this way.
    folderName_->setText(folderName_->fontMetrics().elidedText(name, Qt::ElideMiddle, 300));
    const QString shortPath = abbreviatedPath(path, QDir::homePath());
    setPlainToolTip(*folderName_->parentWidget(), shortPath);
    folderName_->parentWidget()->setAccessibleName(name);
    folderName_->parentWidget()->setAccessibleDescription(shortPath);
    // The folder's name is no stop of Tab; the button beside it is where a reader hears it.
    choose_->setAccessibleDescription(tr("Current folder: %1").arg(shortPath));

    const std::optional<QString> error = csvErrorText(controller_.csvWriteResult());
    error_->setText(error.value_or(QString()));
    // A failed write matters only while saving is on, so switching CSV off hides the row even if
    // the controller still holds the error.
    first_->setRowVisible(errorRow_, settings.csvEnabled && error.has_value());

    showLog();
}

// Refreshes only what a new scan can change and does not touch the file system, which keeps it
// cheap enough to run on every scan.
void LogSettingsView::showLog() {
    // The time is in seconds since the epoch, with fractions. A supplied clock wins over the
    // system clock, and the time zone below follows the same pattern.
    const double now =
        services_.now
            ? services_.now()
            : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const TimeZone zone = services_.timeZone ? services_.timeZone() : TimeZone::current();
    footer_->setText(csvFooterText(CSVLogger::fileName(now, zone)));

    // The unsigned size is cast to a type QLocale::toString() accepts without ambiguity. The
    // locale also groups digits, so 1234 reads as 1,234 in US English.
    const auto entries = static_cast<qlonglong>(controller_.recentLog().size());
    count_->setText(QLocale().toString(entries));
    clear_->setEnabled(entries > 0);
}

} // namespace vantorel
