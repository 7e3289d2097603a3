// TransferFileRunnable: loads attached files (in practice thumbnails) from
// the server into their file informations' memory buffers, on a thread of
// Qt's global pool, so that the icon views draw them without blocking the
// GUI.
#pragma once

#include <QRunnable>

#include <memory>
#include <vector>

class ClientContext;
class IFileInfo;
class QEvent;
class QObject;

/// Created on the GUI thread, with the client context signed in, and handed
/// to QThreadPool::globalInstance() at once; the pool runs it on one of its
/// threads and deletes it afterwards.
///
/// The pool thread never touches the file information the GUI's graph owns:
/// the server fills a private copy made at construction, and the fetched
/// buffer is handed to the GUI thread by a queued event, which makes it the
/// file information's memory image there. So a delegate painting on the GUI
/// thread never reads a buffer that is being replaced. Needs a
/// QCoreApplication for the hand-over, and the pool's work must end before it
/// goes (the main window's teardown waits for the pool); without one the
/// image is dropped.
///
/// Both hand-overs (construction to run, run to the GUI thread) pass a
/// std::mutex, and the event that wakes the GUI thread is made on the GUI
/// thread, so that ThreadSanitizer sees every hand-over: it does not see Qt's
/// own synchronisation in an uninstrumented Qt.
class TransferFileRunnable : public QRunnable {
public:
    /// Prepares the load of `fileInfo` for the session of the client
    /// context (ClientContext::instance()). An empty `fileInfo` loads
    /// nothing.
    explicit TransferFileRunnable(const std::shared_ptr<IFileInfo> &fileInfo);
    /// Prepares the loads of `fileInfos`, one after the other on one pool
    /// thread; empty entries load nothing.
    explicit TransferFileRunnable(const std::vector<std::shared_ptr<IFileInfo>> &fileInfos);
    ~TransferFileRunnable() override;

    /// Starts the loads of `fileInfos` on QThreadPool::globalInstance(), in
    /// their order, up to kBatch files per runnable: a page's thousands of
    /// thumbnails cost a few hand-overs to the pool, not one each. Returns
    /// the number of runnables started.
    static int startAll(const std::vector<std::shared_ptr<IFileInfo>> &fileInfos);
    static constexpr size_t kBatch = 64;

    /// Reopens the client context's session when it is closed, fetches the
    /// files into memory and queues their hand-over. Any failure is
    /// swallowed: the file simply stays without a memory image.
    void run() override;

private:
    struct Load {
        // The GUI's file information, touched only on the GUI thread. Held
        // weakly: the pool never keeps a file of the graph alive, so a file
        // whose object is gone before the image arrives is simply not
        // filled.
        std::weak_ptr<IFileInfo> target;
        std::shared_ptr<IFileInfo> request; // the copy the server fills on the pool thread
    };
    std::vector<Load> m_loads;
    ClientContext *m_context = nullptr; // the client's context; outlives the pool's work
    QObject *m_receiver = nullptr;      // GUI-thread object that takes the images over; null without application
    QEvent *m_wakeUp = nullptr;         // posted to m_receiver after the fetches; owned until posted
};
