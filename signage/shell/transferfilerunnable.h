// TransferFileRunnable: loads one attached file (in practice a thumbnail)
// from the server into its file information's memory buffer, on a thread of
// Qt's global pool, so that the icon views draw it without blocking the GUI.
#pragma once

#include <QRunnable>

#include <memory>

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
    ~TransferFileRunnable() override;

    /// Reopens the client context's session when it is closed, fetches the
    /// file into memory and queues the hand-over. Any failure is swallowed:
    /// the file simply stays without a memory image.
    void run() override;

private:
    // The GUI's file information, touched only on the GUI thread. Held
    // weakly: the pool never keeps a file of the graph alive, so a file whose
    // object is gone before the image arrives is simply not filled.
    std::weak_ptr<IFileInfo> m_fileInfo;
    std::shared_ptr<IFileInfo> m_request; // the copy the server fills on the pool thread
    ClientContext *m_context = nullptr;   // the client's context; outlives the pool's work
    QObject *m_receiver = nullptr;        // GUI-thread object that takes the image over; null without application
    QEvent *m_wakeUp = nullptr;           // posted to m_receiver after a fetch; owned until posted
};
