// Writes build/.../kit-gallery-1x.png and kit-gallery-2x.png for a person to look at: every
// shared component on one page. The checks below catch what the eye would: text cut off or
// pieces drawn over each other.
#include "app/output/VisibleCode.h"
#include "app/ui/Screenshots.h"
#include "app/ui/kit/AccentLinkButton.h"
#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/Card.h"
#include "app/ui/kit/CodeText.h"
#include "app/ui/kit/ConnectionDot.h"
#include "app/ui/kit/DeviceTexts.h"
#include "app/ui/kit/FlowLayout.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/LogOutcome.h"
#include "app/ui/kit/NumberedStep.h"
#include "app/ui/kit/OverviewStateTexts.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/ResultLabel.h"
#include "app/ui/kit/SectionHeader.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/StatTile.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/kit/SymbologyName.h"
#include "app/ui/kit/TextStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// Builds one page from the shared components with sample data, checks its layout and saves it as a
// picture. buildGallery fills two columns, using plainLabel, stateRow and section for the repeated
// parts. The first test shows the page and lets pending events run before clippedLabels and
// overlappingSiblings look at it, because both pass over invisible widgets; then it grabs the
// picture. The second test starts the same program again at twice the scale, limited to the first
// test, and VANTOREL_GALLERY_NAME tells that child which file to write.
QLabel* plainLabel(const QString& text, QWidget* parent, TextStyle style = TextStyle::body,
                   bool wrap = false) {
    auto* label = new QLabel(parent);
    setPlainText(*label, text);
    label->setFont(textStyleFont(style));
    label->setWordWrap(wrap);
    return label;
}

// Badge, title and message are all looked up from the same state, so a row cannot mix the looks of
// two states.
QWidget* stateRow(OverviewState state, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const OverviewBadge badge = overviewBadge(state);
    auto* symbol =
        new StatusBadge(badge.symbol, tintColor(badge.tint, row->palette()), 44, badge.pulses, row);
    symbol->setReduceMotion(true); // a still frame
    // Aligned to the top, the symbol stays level with the title when the message wraps onto more
    // lines.
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(overviewTitle(state), row, TextStyle::headline));
    auto* message = plainLabel(overviewMessage(state, 2), row, TextStyle::body, true);
    setForeground(*message, secondaryText(row->palette()));
    texts->addWidget(message);
    // Takes up spare height, so title and message stay together at the top instead of drifting
    // apart.
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    return row;
}

// Stacks a header over the content and returns the box that holds both. The caller still has to
// put the box into a layout.
QWidget* section(const QString& title, QWidget* content, QWidget* parent, QWidget* trailing = nullptr) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new SectionHeader(title, trailing, box));
    // The box becomes the owner here, so callers may pass content that was created without a
    // parent.
    content->setParent(box);
    layout->addWidget(content);
    return box;
}

// The page owns its whole widget tree. The table is a plain pointer into that tree once
// buildGallery has set it, so it must not be used after the page is gone.
struct Gallery {
    std::unique_ptr<QWidget> page = std::make_unique<QWidget>();
    QTableView* table = nullptr;
};

// Sections appear in each column in the order they are added here. The page comes back sized but
// not yet shown; the caller must show it before checking the layout.
Gallery buildGallery() {
    Gallery gallery;
    QWidget* page = gallery.page.get();
    page->setAutoFillBackground(true);
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(24, 24, 24, 24);
    columns->setSpacing(24);
    auto* left = new QVBoxLayout;
    left->setSpacing(24);
    auto* right = new QVBoxLayout;
    right->setSpacing(24);
    // Equal stretch shares the width evenly: 1000 less two margins of 24 and a gap of 24 leaves
    // 928, so 464 for each column unless some content needs more.
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // Overview states, as the state card shows them.
    auto* states = new Card(16);
    // The rows come from allCases, so a state added to that list gets its row without a change
    // here.
    for (const OverviewState state : allCases<OverviewState>()) {
        states->contentLayout()->addWidget(stateRow(state, states));
    }
    left->addWidget(section(QStringLiteral("States"), states, page));

    // Today's tiles.
    auto* tiles = new QWidget;
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(12);
    // The three counts have four digits, one digit and the value zero, to show the tile with wide
    // and narrow numbers. The tiles need no parent of their own, as the layout hands them to its
    // widget.
    tileRow->addWidget(new StatTile(1234, QStringLiteral("Typed"), QStringLiteral("checkmark.circle.fill"),
                                    tintColor(Tint::accent, page->palette())));
    tileRow->addWidget(new StatTile(7, QStringLiteral("Not typed"),
                                    QStringLiteral("exclamationmark.triangle.fill"), warningOrange()));
    tileRow->addWidget(
        new StatTile(0, QStringLiteral("Rejected"), QStringLiteral("xmark.octagon.fill"), errorRed()));
    right->addWidget(section(QStringLiteral("Today"), tiles, page));

    // Recent scans: codes, results, symbologies; a hostile code and a long one.
    auto* recent = new Card(16);
    // One sample scan, used twice: for the rows of the recent list and again for the log table
    // further down.
    struct Scan {
        std::string code;
        const char* symbology;
        AckResult result;
        std::optional<AckReason> reason;
        std::optional<LogNote> note;
    };
    // The samples cover each mix of the two optional fields: neither, both, a reason alone and a
    // note alone. The log table reserves height for exactly five rows, so a change in the number
    // of samples must be carried over there.
    const Scan scans[] = {
        {"4006381333931", "ean13", AckResult::typed, std::nullopt, std::nullopt},
        {"https://example.org/item?id=00012345678901234567890123456789-end", "qr", AckResult::duplicate,
         std::nullopt, std::nullopt},
        {"<b>big</b>\tTAB\u200B", "dataMatrix", AckResult::logged, AckReason::blockedApp, LogNote::ownApp()},
        {"ABC-123", "code128", AckResult::rejected, AckReason::invalidCharacters, std::nullopt},
        {"0123456789", "gs1DataBar", AckResult::typed, std::nullopt, LogNote::interrupted(12)},
    };
    for (const Scan& scan : scans) {
        auto* row = new QWidget(recent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new CodeText(scan.code, TextStyle::body, true, row));
        auto* type = plainLabel(symbologyName(scan.symbology), row, TextStyle::subheadline);
        setForeground(*type, secondaryText(row->palette()));
        texts->addWidget(type);
        layout->addLayout(texts, 1);
        auto* result = new ResultLabel(row);
        result->setResult(scan.result, scan.reason, scan.note);
        // True when either optional holds a value, whatever that value is. The first two samples
        // give false, the other three true.
        result->setShowsReason(scan.reason || scan.note);
        layout->addWidget(result, 0, Qt::AlignRight | Qt::AlignVCenter);
        recent->contentLayout()->addWidget(row);
    }
    left->addWidget(section(QStringLiteral("Recent Scans"), recent, page, new AccentLinkButton("Show All")));

    // Connected devices, one with a hostile name.
    auto* devices = new Card(16);
    // The first phone is connected and has both platform and version; the second is not connected
    // and lacks the platform, so the summary is also built from partial data.
    const std::tuple<const char*, const char*, bool, std::optional<std::string>, std::optional<std::string>>
        phones[] = {{"Anna's iPhone", "3f9ab04411cd2e77", true, "iOS 18.2", "1.4.0"},
                    {"<img src=x>", "be77c01d2e3f4a5b", false, std::nullopt, "1.3"}};
    for (const auto& [name, id, connected, platform, version] : phones) {
        auto* row = new QWidget(devices);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new ConnectionDot(connected, row), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(deviceLabel(name, id), row));
        // If versionSummary has nothing to say, the label stays empty. clippedLabels then passes
        // over it, since it holds neither text nor picture.
        auto* summary =
            plainLabel(versionSummary(platform, version).value_or(QString()), row, TextStyle::subheadline);
        setForeground(*summary, secondaryText(row->palette()));
        texts->addWidget(summary);
        layout->addLayout(texts, 1);
        devices->contentLayout()->addWidget(row);
    }
    auto* idLine = plainLabel(QStringLiteral("Device ID: ") + groupedInFours("3f9ab04411cd2e77"), devices,
                              TextStyle::footnote);
    devices->contentLayout()->addWidget(idLine);
    devices->contentLayout()->addWidget(new SettingsNote(
        QStringLiteral(
            "Turn a phone off to ignore its scans without unpairing it. Removed phones must pair again "
            "before they can send scans."),
        devices));
    right->addWidget(
        section(QStringLiteral("Connected Devices"), devices, page, new AccentLinkButton("Change…")));

    // How it works.
    auto* steps = new Card(16);
    steps->contentLayout()->setSpacing(10);
    steps->contentLayout()->addWidget(
        new NumberedStep(1, QStringLiteral("Open Vantorel on your iPhone."), steps));
    steps->contentLayout()->addWidget(new NumberedStep(
        2, QStringLiteral("Scan the pairing code, then check that both screens show the same six digits."),
        steps));
    // The jump from 2 to 12 is deliberate sample data: it puts a two-digit number on the page.
    steps->contentLayout()->addWidget(
        new NumberedStep(12, QStringLiteral("Scan barcodes: they are typed into the app in front."), steps));
    right->addWidget(section(QStringLiteral("How It Works"), steps, page));

    // Chips flowing over rows, and the app's icons.
    auto* chips = new Card(16);
    auto* flowHost = new QWidget(chips);
    auto* flow = new FlowLayout(6, 6, flowHost);
    for (const char* text :
         {"Barcode", "Enter", "Tab", "Date", "Device name", "Quantity", "Space", "Prefix"}) {
        auto* chip = new QLabel(QString::fromUtf8(text), flowHost);
        // Without this, QLabel would guess the format from the text itself.
        chip->setTextFormat(Qt::PlainText);
        chip->setFrameShape(QFrame::StyledPanel);
        chip->setContentsMargins(6, 2, 6, 2);
        flow->addWidget(chip);
    }
    chips->contentLayout()->addWidget(flowHost);
    auto* icons = new QHBoxLayout;
    icons->setSpacing(12);
    auto* appIcon = new QLabel(chips);
    appIcon->setPixmap(AppAssets::applicationIcon().pixmap(64, 64));
    auto* trayIcon = new QLabel(chips);
    trayIcon->setPixmap(AppAssets::menuBarIcon().pixmap(22, 22));
    icons->addWidget(appIcon);
    icons->addWidget(trayIcon, 0, Qt::AlignVCenter);
    icons->addStretch(1);
    chips->contentLayout()->addLayout(icons);
    right->addWidget(section(QStringLiteral("Assets"), chips, page));

    // A log table with the result delegate; its second row selected.
    auto* model = new QStandardItemModel(0, 2, page);
    model->setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("Result")});
    for (const Scan& scan : scans) {
        // The table cell is an ordinary text item, so the code is passed through visibleCode first
        // rather than handed over raw.
        auto* code = new QStandardItem(QString::fromStdString(visibleCode(scan.code)));
        auto* result = new QStandardItem(resultText(scan.result, scan.reason, scan.note));
        // The item's text carries the wording, while this role carries the result itself as a
        // number for the delegate to read.
        result->setData(static_cast<int>(scan.result), ResultLabelDelegate::resultRole);
        model->appendRow(QList<QStandardItem*>{code, result});
    }
    gallery.table = new QTableView;
    gallery.table->setModel(model);
    // Setting a delegate does not hand over ownership; the table deletes it because it is passed
    // as the parent.
    gallery.table->setItemDelegateForColumn(1, new ResultLabelDelegate(gallery.table));
    gallery.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows count from 0, so this is the second sample. It has to come after setModel, which gives
    // the view a fresh selection.
    gallery.table->selectRow(1);
    gallery.table->horizontalHeader()->setStretchLastSection(true);
    gallery.table->setColumnWidth(0, 140);
    gallery.table->verticalHeader()->hide();
    gallery.table->setWordWrap(false);
    // Room for the header, five rows and 4 pixels to spare. With a header of 24 and rows of 30,
    // that makes 24 + 150 + 4 = 178.
    gallery.table->setMinimumHeight(gallery.table->horizontalHeader()->sizeHint().height() +
                                    5 * gallery.table->verticalHeader()->defaultSectionSize() + 4);
    left->addWidget(section(QStringLiteral("Log"), gallery.table, page));

    // The stretch at the end of both columns keeps the sections packed at the top; the shorter
    // column ends in blank space instead of being pulled apart.
    left->addStretch(1);
    right->addStretch(1);
    // With the width fixed first, adjustSize can change only the height.
    page->setFixedWidth(1000);
    page->adjustSize();
    return gallery;
}

// Text that does not fit where it is drawn.
std::vector<std::string> clippedLabels(const QWidget& page) {
    // Collects the text of each label that is smaller than its content needs. The search covers
    // the whole tree below the page, so labels deep inside cards count as well.
    std::vector<std::string> clipped;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        if (!label->isVisible() || qobject_cast<const CodeText*>(label) != nullptr) {
            continue; // a code elides in the middle on purpose
        }
        // A label without text may still hold a picture, which must fit in both directions. One
        // with neither is skipped.
        if (label->text().isEmpty()) {
            if (!label->pixmap().isNull() && (label->width() < label->sizeHint().width() ||
                                              label->height() < label->sizeHint().height())) {
                // A picture has no text to report, so it is named by the class of the widget
                // around it.
                clipped.push_back("picture in " +
                                  std::string(label->parentWidget()->metaObject()->className()));
            }
            continue;
        }
        // A wrapping label can trade width for lines, so only its height is tested, at the width
        // it really has; the 0 lets the width test pass. A text needing three lines of 16 pixels
        // needs 48, so a height of 32 is reported. Other labels need their full size hint both
        // ways.
        const QSize needed =
            label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
        if (label->height() < needed.height() || label->width() < needed.width()) {
            clipped.push_back(label->text().toStdString());
        }
    }
    return clipped;
}

// Siblings laid over each other.
std::vector<std::string> overlappingSiblings(const QWidget& page) {
    std::vector<std::string> overlaps;
    // findChildren returns only descendants, so the page itself is put in first; otherwise the two
    // columns would not be compared.
    QList<const QWidget*> parents{&page};
    for (const QWidget* child : page.findChildren<QWidget*>()) {
        parents.append(child);
    }
    for (const QWidget* parent : parents) {
        const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (qsizetype i = 0; i < children.size(); ++i) {
            // Starting after i compares each pair once and no widget with itself: four children
            // give six pairs.
            for (qsizetype j = i + 1; j < children.size(); ++j) {
                const QWidget* a = children[i];
                const QWidget* b = children[j];
                // Hidden and zero-width widgets cover nothing. A child that is a window of its own
                // has its geometry in screen coordinates, which cannot be compared with that of
                // its siblings.
                if (!a->isVisible() || !b->isVisible() || a->isWindow() || b->isWindow() || a->width() == 0 ||
                    b->width() == 0 || a->parentWidget() != b->parentWidget()) {
                    continue;
                }
                // Siblings share their parent's coordinates, so their rectangles compare directly.
                // Touching is allowed: columns 0 to 99 and 100 to 199 share no pixel. Scroll
                // areas, tables and headers arrange their inner parts themselves, so pairs
                // directly under them are excused; deeper widgets are still compared under their
                // own parents.
                if (a->geometry().intersects(b->geometry()) &&
                    parent->inherits("QAbstractScrollArea") == false && !parent->inherits("QHeaderView") &&
                    !parent->inherits("QTableView")) {
                    overlaps.push_back(std::string(a->metaObject()->className()) + " / " +
                                       b->metaObject()->className() + " in " +
                                       parent->metaObject()->className());
                }
            }
        }
    }
    return overlaps;
}

TEST(GalleryScreenshotTest, WritesTheKitGalleryAsPNG) {
    Gallery gallery = buildGallery();
    gallery.page->show();
    // Delivers the pending layout and show events, so the checks and the picture see final
    // positions.
    QApplication::processEvents();
    // Comparing with an empty list makes a failure print the offending entries. These two checks
    // do not stop the test, so the picture is still written for a look at what went wrong.
    EXPECT_EQ(clippedLabels(*gallery.page), std::vector<std::string>{});
    EXPECT_EQ(overlappingSiblings(*gallery.page), std::vector<std::string>{});
    const QByteArray name = qEnvironmentVariableIsSet("VANTOREL_GALLERY_NAME")
                                ? qgetenv("VANTOREL_GALLERY_NAME")
                                : QByteArray("kit-gallery-1x.png");
    // The picture is taken in device pixels: where the scale factor of 2 is the only scaling, the
    // page of 1000 comes out 2000 pixels wide.
    const QImage shot = gallery.page->grab().toImage();
    ASSERT_TRUE(shot.save(testing::screenshotPath(name.constData())));
}

TEST(GalleryScreenshotTest, WritesTheKitGalleryAtTwiceTheScale) {
    // A process that already has the name set does not start a further child.
    if (qEnvironmentVariableIsSet("VANTOREL_GALLERY_NAME")) {
        GTEST_SKIP() << "inside the scaled run";
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt reads this factor while the application starts up, so the running process cannot switch
    // to it and a new one is needed.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    environment.insert(QStringLiteral("VANTOREL_GALLERY_NAME"), QStringLiteral("kit-gallery-2x.png"));
    child.setProcessEnvironment(environment);
    // Joins error output to normal output, so that readAll below can put both into the failure
    // message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=GalleryScreenshotTest.WritesTheKitGalleryAsPNG")});
    // Allows two minutes. The result is also false when the child could not be started at all.
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    // Reads the file back under the name given to the child; a missing or unreadable picture loads
    // as a null image.
    const QImage shot(testing::screenshotPath("kit-gallery-2x.png"));
    EXPECT_FALSE(shot.isNull());
}

} // namespace
} // namespace vantorel
