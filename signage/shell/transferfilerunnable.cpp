#include "shell/transferfilerunnable.h"

#include "shell/clientcontext.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservertask.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <QCoreApplication>
#include <QMetaObject>

TransferFileRunnable::TransferFileRunnable(const std::shared_ptr<IFileInfo> &fileInfo)
    : m_fileInfo(fileInfo), m_request(fileInfo ? fileInfo->clone() : nullptr)
{
    // The copy names the same stored file but belongs to no object, so that
    // filling it on the pool thread sends no change event into the graph.
    if (m_request)
        m_request->setObjCore(nullptr);
}

TransferFileRunnable::~TransferFileRunnable() = default;

void TransferFileRunnable::run()
{
    if (!m_request)
        return;
    IServerTask task;
    ClientContext &context = *ClientContext::instance();
    std::shared_ptr<CmByteBuffer> buffer;
    try {
        context.ensureSessionOpen(task);
        task.transferFile(context.session, m_request, std::string(), /*toMemory=*/true);
        buffer = std::dynamic_pointer_cast<CmByteBuffer>(m_request->memCache());
    } catch (const IException &) {
        // The view keeps its fallback icon; the next load of the page tries
        // again.
        return;
    }
    QCoreApplication *application = QCoreApplication::instance();
    if (!buffer || !application)
        return;
    // The node may have gone while the file travelled; then nobody waits for
    // the image.
    QMetaObject::invokeMethod(
        application,
        [target = m_fileInfo, buffer]() {
            const std::shared_ptr<IFileInfo> fileInfo = target.lock();
            if (!fileInfo)
                return;
            try {
                fileInfo->setMemCache(buffer);
            } catch (const IException &e) {
                qWarning("TransferFileRunnable: %s", e.formatAll().c_str());
            }
        },
        Qt::QueuedConnection);
}
