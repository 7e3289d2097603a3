// Small layouts for the canvas tests: a playlist of a given screen size with
// a root item and nested children, built in memory on the rig's service.
#pragma once

#include "rig/clientsignin.h"
#include "signagemodel.h"

#include "pallwick/kit/uiprompt.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace screentest {

/// Sets the geometry of `item`.
inline void place(const std::shared_ptr<PlaylistItem> &item, int x, int y, int w, int h)
{
    item->setX(x);
    item->setY(y);
    item->setWidth(w);
    item->setHeight(h);
}

/// A playlist of `width` x `height` with `root` as its root item.
inline std::shared_ptr<Playlist> makePlaylist(const std::shared_ptr<IServiceCtx> &ctx, int width, int height,
                                              const std::shared_ptr<PlaylistItem> &root,
                                              const char *format = "Landscape")
{
    auto playlist = Playlist::Create(ctx);
    playlist->setWidth(width);
    playlist->setHeight(height);
    playlist->setFormat(format);
    playlist->setIsTemplatePlaylist(true);
    if (root)
        playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
    return playlist;
}

/// Appends `child` to `parent`'s children with the display `position`.
inline void addChild(const std::shared_ptr<NestedItem> &parent, const std::shared_ptr<PlaylistItem> &child,
                     short position)
{
    auto links = parent->getChildItemAssocV();
    links->Attach(child);
    links->at(links->size() - 1)->setPosition(position);
}

/// Records every box and answers questions with `answer`.
class AnsweringSpy : public UIPromptHandler {
public:
    explicit AnsweringSpy(bool answer = true) : answer(answer), m_previous(setPromptHandler(this)) {}
    ~AnsweringSpy() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind kind, const QString &title, const QString &text) override
    {
        boxes.push_back({kind, title, text});
        return answer;
    }
    struct Box {
        UIPromptKind kind;
        QString title;
        QString text;
    };
    bool answer;
    std::vector<Box> boxes;

private:
    UIPromptHandler *m_previous;
};

} // namespace screentest
