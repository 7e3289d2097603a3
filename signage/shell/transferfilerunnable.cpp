#include "shell/transferfilerunnable.h"

#include "shell/clientcontext.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservertask.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <vector>

namespace {

/// Orders each runnable's construction before its run for the race
/// detector. Constant-initialised, so it exists before any thread uses it.
std::mutex g_handOverMutex;

/// A fetched image on its way to the GUI thread.
struct Delivery {
    std::weak_ptr<IFileInfo> target;      // the GUI's file information
    std::shared_ptr<CmByteBuffer> buffer; // its new memory image
};

/// Images fetched by the pool and not yet taken over by the GUI thread.
struct Mailbox {
    std::mutex mutex;
    std::vector<Delivery> pending;
};

Mailbox &mailbox()
{
    static Mailbox theMailbox;
    return theMailbox;
}

QEvent::Type wakeUpType();

/// How long one wake-up delivers before it leaves the rest to the next: a
/// page's thousand thumbnails arriving while the GUI thread was busy would
/// otherwise hold it for one long stretch.
constexpr std::chrono::milliseconds kDeliverySlice{10};

/// On the GUI thread: makes the pending images their files' memory images,
/// for one slice of time; what is left waits for another wake-up, posted to
/// `receiver`. Files that are gone get nothing.
void deliverPending(QObject *receiver)
{
    std::vector<Delivery> deliveries;
    {
        std::lock_guard<std::mutex> lock(mailbox().mutex);
        deliveries.swap(mailbox().pending);
    }
    const auto end = std::chrono::steady_clock::now() + kDeliverySlice;
    size_t done = 0;
    while (done < deliveries.size() && std::chrono::steady_clock::now() < end) {
        const Delivery &delivery = deliveries[done++];
        const std::shared_ptr<IFileInfo> fileInfo = delivery.target.lock();
        if (!fileInfo)
            continue;
        try {
            fileInfo->setMemCache(delivery.buffer);
        } catch (const IException &e) {
            qWarning("TransferFileRunnable: %s", e.formatAll().c_str());
        }
    }
    if (done == deliveries.size())
        return;
    {
        std::lock_guard<std::mutex> lock(mailbox().mutex);
        std::vector<Delivery> &pending = mailbox().pending;
        pending.insert(pending.begin(), std::make_move_iterator(deliveries.begin() + static_cast<std::ptrdiff_t>(done)),
                       std::make_move_iterator(deliveries.end()));
    }
    QCoreApplication::postEvent(receiver, new QEvent(wakeUpType()));
}

/// The event type that tells the receiver to deliver the pending images.
QEvent::Type wakeUpType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

/// Lives on the GUI thread as a child of the application; delivers the
/// pending images when woken.
class DeliveryReceiver : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent *event) override
    {
        if (event->type() != wakeUpType())
            return QObject::event(event);
        deliverPending(this);
        return true;
    }
};

/// The receiver, made on the GUI thread on first use; null without
/// application. GUI thread only.
QObject *deliveryReceiver()
{
    static QObject *receiver = nullptr;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    if (!receiver) {
        receiver = new DeliveryReceiver(application);
        QObject::connect(receiver, &QObject::destroyed, [] { receiver = nullptr; });
    }
    return receiver;
}

} // namespace

TransferFileRunnable::TransferFileRunnable(const std::shared_ptr<IFileInfo> &fileInfo)
    : TransferFileRunnable(std::vector<std::shared_ptr<IFileInfo>>{fileInfo})
{
}

TransferFileRunnable::TransferFileRunnable(const std::vector<std::shared_ptr<IFileInfo>> &fileInfos)
{
    std::lock_guard<std::mutex> lock(g_handOverMutex);
    m_context = ClientContext::instance();
    m_loads.reserve(fileInfos.size());
    for (const std::shared_ptr<IFileInfo> &fileInfo : fileInfos) {
        if (!fileInfo)
            continue;
        // The copy names the same stored file but belongs to no object, so
        // that filling it on the pool thread sends no change event into the
        // graph.
        std::shared_ptr<IFileInfo> request = fileInfo->clone();
        request->setObjCore(nullptr);
        m_loads.push_back({fileInfo, std::move(request)});
    }
    if (m_loads.empty())
        return;
    m_receiver = deliveryReceiver();
    if (m_receiver)
        m_wakeUp = new QEvent(wakeUpType());
}

TransferFileRunnable::~TransferFileRunnable()
{
    delete m_wakeUp;
}

int TransferFileRunnable::startAll(const std::vector<std::shared_ptr<IFileInfo>> &fileInfos)
{
    int started = 0;
    for (size_t first = 0; first < fileInfos.size(); first += kBatch) {
        const auto from = fileInfos.begin() + static_cast<std::ptrdiff_t>(first);
        const auto to = fileInfos.begin() + static_cast<std::ptrdiff_t>(std::min(first + kBatch, fileInfos.size()));
        QThreadPool::globalInstance()->start(new TransferFileRunnable(std::vector(from, to)));
        ++started;
    }
    return started;
}

void TransferFileRunnable::run()
{
    {
        // Takes over what the constructor wrote on the GUI thread.
        std::lock_guard<std::mutex> lock(g_handOverMutex);
    }
    if (m_loads.empty())
        return;
    IServerTask task;
    try {
        m_context->ensureSessionOpen(task);
    } catch (const IException &) {
        // The views keep their fallback icons; the next load of the page
        // tries again.
        return;
    }
    std::vector<Delivery> deliveries;
    for (const Load &load : m_loads) {
        try {
            task.transferFile(m_context->session, load.request, std::string(), /*toMemory=*/true);
        } catch (const IException &) {
            continue; // this view keeps its fallback icon
        }
        if (auto buffer = std::dynamic_pointer_cast<CmByteBuffer>(load.request->memCache()))
            deliveries.push_back({load.target, std::move(buffer)});
    }
    if (deliveries.empty() || !m_receiver)
        return;
    {
        std::lock_guard<std::mutex> mailboxLock(mailbox().mutex);
        std::vector<Delivery> &pending = mailbox().pending;
        pending.insert(pending.end(), std::make_move_iterator(deliveries.begin()),
                       std::make_move_iterator(deliveries.end()));
    }
    QCoreApplication::postEvent(m_receiver, std::exchange(m_wakeUp, nullptr));
}
