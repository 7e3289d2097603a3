// TransferFileRunnable: loads one attached file (in practice a thumbnail)
// from the server into its file information's memory buffer, on a thread of
// Qt's global pool, so that the icon views draw it without blocking the GUI.
#pragma once

#include <QRunnable>

#include <memory>

class IFileInfo;

/// Created on the GUI thread and handed to QThreadPool::globalInstance() at
/// once; the pool runs it on one of its threads and deletes it afterwards.
///
/// The pool thread never touches the file information the GUI's graph owns:
/// the server fills a private copy made at construction, and the fetched
/// buffer is handed to the GUI thread by a queued call, which makes it the
/// file information's memory image there. So a delegate painting on the GUI
/// thread never reads a buffer that is being replaced. Needs a
/// QCoreApplication for the hand-over; without one the image is dropped.
class TransferFileRunnable : public QRunnable {
public:
    /// Prepares the load of `fileInfo` (must not be empty).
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
    std::shared_ptr<IFileInfo> m_request;  // the copy the server fills on the pool thread
};
