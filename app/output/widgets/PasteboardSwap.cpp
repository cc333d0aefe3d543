/*
 * Puts a text on the clipboard for a while and then gives back what was there. write() keeps a
 * snapshot of the current content and offers ours under a fresh number, and the waiting calls
 * learn from shared counters when it is asked for. scheduleRestore() or the destructor leads to
 * restore(), which acts only while our write is still the one on the clipboard. Writing runs on
 * the object's own thread; the counters have a lock, since waiting may happen on another.
 */
#include "app/output/widgets/PasteboardSwap.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QThread>

#include <algorithm>
#include <array>
#include <memory>

namespace vantorel {
namespace {

// Our writes carry their number in this property; no other clipboard content has it.
constexpr const char* writeNumberProperty = "vantorelPasteboardWrite";

// Targets of the selection protocol itself, not content: never kept, never offered again.
bool isProtocolTarget(const QString& format) {
    static const std::array<QString, 7> targets = {
        QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),    QStringLiteral("DELETE"),   QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"),
    };
    return std::find(targets.begin(), targets.end(), format) != targets.end();
}

bool isConcealed(const PasteboardSwap::Item& item) {
    // One marked entry is enough to conceal the whole item. The hint counts only with the value
    // "secret", spaces around it ignored.
    return std::any_of(item.begin(), item.end(), [](const auto& entry) {
        return entry.first == PasteboardSwap::concealedType ||
               (entry.first == PasteboardSwap::passwordManagerHintType && entry.second.trimmed() == "secret");
    });
}

} // namespace

// Our content on the clipboard, telling who asks for it: the X server brings every other
// program's question (its list of formats, or its data) to the GUI thread.
class PasteboardSwap::Content final : public QMimeData {
  public:
    Content(std::shared_ptr<Requests> requests, std::uint64_t write)
        : requests_(std::move(requests)), write_(write) {}

    // Listing the formats marks the content as asked for but does not count as a read;
    // retrieveData() does both.
    QStringList formats() const override {
        asked(false);
        return QMimeData::formats();
    }

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        asked(true);
        return QMimeData::retrieveData(mimeType, type);
    }

  private:
    void asked(bool read) const {
        {
            std::lock_guard guard(requests_->lock);
            // A late question to an earlier write must not count for the present one: with write 3
            // current, content 2 returns here.
            if (requests_->write != write_) {
                return;
            }
            requests_->asked = true;
            requests_->reads += read ? 1 : 0;
        }
        requests_->changed.notify_all();
    }

    std::shared_ptr<Requests> requests_;
    std::uint64_t write_;
};

PasteboardSwap::PasteboardSwap(QClipboard& pasteboard, Scheduler& scheduler, QObject* parent)
    : QObject(parent), pasteboard_(&pasteboard), scheduler_(scheduler) {}

PasteboardSwap::~PasteboardSwap() {
    // A restore still pending is carried out now. It does not change threads, so the object has to
    // be destroyed on its own.
    restore();
}

template <typename Work> void PasteboardSwap::onGuiThread(Work&& work) {
    // A blocking queued call to one's own thread would never return. From another thread the
    // caller sleeps until the work is done, which keeps the text captured by reference alive.
    if (QThread::currentThread() == thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(this, std::forward<Work>(work), Qt::BlockingQueuedConnection);
    }
}

void PasteboardSwap::write(const std::string& text) {
    onGuiThread([this, &text] { writeHere(text); });
}

void PasteboardSwap::scheduleRestore() {
    onGuiThread([this] { scheduleRestoreHere(); });
}

template <typename Done> bool PasteboardSwap::awaitRequests(std::chrono::milliseconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock guard(requests_->lock);
    if (QThread::currentThread() != thread()) {
        return requests_->changed.wait_until(guard, deadline, [&] { return done(*requests_); });
    }
    while (!done(*requests_)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Events are handled here because the questions arrive on this very thread. asked() takes
        // the same lock, so holding it meanwhile would block for good.
        guard.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        guard.lock();
    }
    return true;
}

bool PasteboardSwap::awaitTaken(std::chrono::milliseconds limit) {
    return awaitRequests(limit, [](const Requests& requests) { return requests.asked; });
}

std::uint64_t PasteboardSwap::reads() const {
    std::lock_guard guard(requests_->lock);
    return requests_->reads;
}

// Take readsBefore from reads() after the write, as each write sets the count to 0. With 2 before,
// the third read ends the wait.
bool PasteboardSwap::awaitRead(std::uint64_t readsBefore, std::chrono::milliseconds limit) {
    return awaitRequests(limit,
                         [readsBefore](const Requests& requests) { return requests.reads > readsBefore; });
}

std::optional<std::uint64_t> PasteboardSwap::changeCount() const {
    if (!pasteboard_) {
        return std::nullopt;
    }
    // On X11 Qt asks the server who owns the selection, so another client's copy shows at once.
    const QMimeData* current = pasteboard_->mimeData();
    if (current == nullptr) {
        return std::nullopt;
    }
    const QVariant number = current->property(writeNumberProperty);
    if (!number.isValid()) {
        return std::nullopt;
    }
    return number.toULongLong();
}

std::vector<PasteboardSwap::Item> PasteboardSwap::takeSnapshot() const {
    const QMimeData* current = pasteboard_ ? pasteboard_->mimeData() : nullptr;
    // An empty snapshot differs from none: restore() then leaves the clipboard cleared.
    if (current == nullptr) {
        return {};
    }
    const QStringList formats = current->formats();
    if (formats.isEmpty()) {
        return {};
    }
    Item item;
    QElapsedTimer elapsed;
    elapsed.start();
    qsizetype kept = 0;
    for (const QString& format : formats) {
        if (isProtocolTarget(format)) {
            continue;
        }
        if (elapsed.hasExpired(snapshotTimeBudget.count())) {
            break;
        }
        const QByteArray data = current->data(format);
        // Only this format is left out; a smaller one later may still fit.
        if (data.size() > snapshotByteBudget - kept) {
            continue;
        }
        kept += data.size();
        item.emplace_back(format, data);
    }
    return {std::move(item)};
}

void PasteboardSwap::writeHere(const std::string& text) {
    restoreTask_.cancel();
    // The clipboard still holds our previous write: what we kept then is still the user's.
    const bool keepSnapshot = snapshot_ && ourChangeCount_ && changeCount() == ourChangeCount_;
    if (!keepSnapshot) {
        snapshot_ = takeSnapshot();
    }
    if (!pasteboard_) {
        return;
    }
    ++lastWrite_;
    {
        // Set before the content is offered, so that its first question is counted and the old
        // content's are dropped.
        std::lock_guard guard(requests_->lock);
        requests_->write = lastWrite_;
        requests_->asked = false;
        requests_->reads = 0;
    }
    auto data = std::make_unique<Content>(requests_, lastWrite_);
    data->setText(QString::fromStdString(text));
    data->setData(transientType, {});
    data->setData(autoGeneratedType, {});
    data->setProperty(writeNumberProperty, QVariant::fromValue<qulonglong>(lastWrite_));
    pasteboard_->setMimeData(data.release());
    // Read back rather than taken from lastWrite_: if our content did not arrive there is no
    // number, and restore() leaves the clipboard alone.
    ourChangeCount_ = changeCount();
}

void PasteboardSwap::scheduleRestoreHere() {
    restoreTask_ = scheduler_.schedule(restoreDelay, [this] { restore(); });
}

void PasteboardSwap::restore() {
    restoreTask_.cancel();
    if (!snapshot_) {
        ourChangeCount_.reset();
        return;
    }
    // Both are taken out first, so a second call does nothing. A missing number has to be checked
    // on its own: two empty optionals compare equal, and another program's content would pass for
    // ours.
    const std::vector<Item> kept = std::exchange(snapshot_, std::nullopt).value();
    const std::optional<std::uint64_t> ours = std::exchange(ourChangeCount_, std::nullopt);
    // Someone wrote after us: their content stays.
    if (!ours || !pasteboard_ || changeCount() != ours) {
        return;
    }
    // Our text goes in either case, even if nothing is put back.
    pasteboard_->clear();
    if (kept.empty() || std::any_of(kept.begin(), kept.end(), isConcealed)) {
        return; // left empty: concealed content is never put back
    }
    // The X11 clipboard holds one item: the formats of all items go into it, the first
    // item's bytes winning where two items share a format.
    auto data = std::make_unique<QMimeData>();
    for (const Item& item : kept) {
        for (const auto& [format, bytes] : item) {
            if (!data->hasFormat(format)) {
                data->setData(format, bytes);
            }
        }
    }
    pasteboard_->setMimeData(data.release());
}

} // namespace vantorel
