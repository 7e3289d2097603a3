// Fixtures of the widget-kit tests: the gallery graph of the node view tests
// with a folder of three media, a recorder of the kit's message boxes and a
// fake of the server calls.
#pragma once

#include "support/nodeviewfixture.h"

#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiservercalls.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace kitfixture {

/// Records every message box instead of showing it; answers questions with
/// `answer`.
class PromptRecorder : public UIPromptHandler {
public:
    PromptRecorder() { m_previous = setPromptHandler(this); }
    ~PromptRecorder() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind kind, const QString &title, const QString &text) override
    {
        const char *k = kind == UIPromptKind::Critical ? "critical" : kind == UIPromptKind::Warning ? "warning" : "question";
        lines.push_back(std::string(k) + " " + title.toStdString() + ": " + text.toStdString());
        return answer;
    }
    std::vector<std::string> lines;
    bool answer = true;

private:
    UIPromptHandler *m_previous = nullptr;
};

/// Installs itself as the server calls while it lives; each call runs the
/// matching function, which a test sets.
class FakeServer : public UIServerCalls {
public:
    FakeServer() { UIServerCalls::setInstance(this); }
    ~FakeServer() override { UIServerCalls::setInstance(nullptr); }
    void readNode(IServerTask *task, const std::shared_ptr<ISession> &session, const std::shared_ptr<FwNode> &node,
                  const std::shared_ptr<FwScope> &scope) override
    {
        ++calls;
        if (onReadNode)
            onReadNode(task, session, node, scope);
    }
    void saveRoles(IServerTask *task, const std::shared_ptr<ISession> &session, FwSyncEntries *entries) override
    {
        ++calls;
        if (onSaveRoles)
            onSaveRoles(task, session, entries);
    }
    void saveSchema(IServerTask *task, const std::shared_ptr<ISession> &session, FwSyncEntries *entries) override
    {
        ++calls;
        if (onSaveSchema)
            onSaveSchema(task, session, entries);
    }
    void transferFile(IServerTask *task, const std::shared_ptr<ISession> &session,
                      const std::shared_ptr<FwFileInfo> &fileInfo, const std::string &directory,
                      bool toMemory) override
    {
        ++calls;
        if (onTransferFile)
            onTransferFile(task, session, fileInfo, directory, toMemory);
    }
    std::function<void(IServerTask *, const std::shared_ptr<ISession> &, const std::shared_ptr<FwNode> &,
                       const std::shared_ptr<FwScope> &)>
        onReadNode;
    std::function<void(IServerTask *, const std::shared_ptr<ISession> &, FwSyncEntries *)> onSaveRoles;
    std::function<void(IServerTask *, const std::shared_ptr<ISession> &, FwSyncEntries *)> onSaveSchema;
    std::function<void(IServerTask *, const std::shared_ptr<ISession> &, const std::shared_ptr<FwFileInfo> &,
                       const std::string &, bool)>
        onTransferFile;
    int calls = 0;
};

/// A gallery with one folder "F" holding the media "b", "c" and "a".
struct FolderGallery : nodeviewfixture::Gallery {
    std::shared_ptr<FwClassObject> folderObject = makeFolder("F");
    std::shared_ptr<FwClassObject> mb = makeMedia(media, "b");
    std::shared_ptr<FwClassObject> mc = makeMedia(media, "c");
    std::shared_ptr<FwClassObject> ma = makeMedia(media, "a");

    FolderGallery()
    {
        for (const auto &m : {mb, mc, ma})
            mediaOf(folderObject)->Attach(m, nullptr);
    }
};

} // namespace kitfixture
