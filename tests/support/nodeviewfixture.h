// Fixtures of the node view tests: a small gallery graph on the schema of
// graphfixture.h, readable names for nodes and views, a text dump of a
// node view tree, and a recording item model and proxy.
//
// Names: a class object is written "C <name of its core>" ("C null" without
// core), an association object "A <name of its class object's core>", a
// class-object collection "L <name>", an association collection "V <name>".
// A view is written as its node and, in dumps, "[<derived name of its scope
// item>]" and its collapsed collection.
#pragma once

#include "support/graphfixture.h"

#include "tessary/view/fwnodeview.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/iscope.h"
#include "tessary/runtime/uinodeviewmodelinterface.h"
#include "tessary/runtime/uiproxynodeviewmodelinterface.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nodeviewfixture {

using Log = std::vector<std::string>;

/// The gallery schema with named nodes.
struct Gallery : graphfixture::GraphSchema {
    std::map<const void *, std::string> names; // cores and collections

    /// A new folder named `name`.
    std::shared_ptr<FwClassObject> makeFolder(const std::string &name)
    {
        auto object = create(folder);
        object->setValueByTypeId(this->name->typeId(), IVariantEx(name));
        names[object->objCore().get()] = name;
        names[mediaOf(object).get()] = name + ".media";
        names[mediaOf(object)->classObjectV().get()] = name + ".media";
        names[childrenOf(object).get()] = name + ".children";
        names[childrenOf(object)->classObjectV().get()] = name + ".children";
        return object;
    }
    /// A new object of `clazz` (Media, Image or Video) titled `title`.
    std::shared_ptr<FwClassObject> makeMedia(FwClass *clazz, const std::string &title)
    {
        auto object = create(clazz);
        object->setValueByTypeId(this->title->typeId(), IVariantEx(title));
        names[object->objCore().get()] = title;
        return object;
    }
    /// A stand-alone collection of Media named `name`.
    std::shared_ptr<FwClassObjectV> makeList(const std::string &name)
    {
        auto list = FwClassObjectV::Create(ctx, media);
        names[list.get()] = name;
        return list;
    }
    std::shared_ptr<IScope> scope(const std::string &text) const { return IScope::Create(ctx, text); }

    std::string coreName(const FwObjCore *core) const
    {
        if (!core)
            return "null";
        auto it = names.find(core);
        return it != names.end() ? it->second : "core(" + std::to_string(core->id()) + ")";
    }
    std::string nodeName(const FwNode *node) const
    {
        if (!node)
            return "none";
        auto it = names.find(node);
        const std::string name = it != names.end() ? it->second : "?";
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT:
            return "C " + coreName(static_cast<const FwClassObject *>(node)->activeObjCore().get());
        case FW_NODE_CLASSOBJECTV:
            return "L " + name;
        case FW_NODE_ASSOCOBJECT: {
            auto classObject = static_cast<const FwAssocObject *>(node)->classObject();
            return "A " + coreName(classObject ? classObject->activeObjCore().get() : nullptr);
        }
        case FW_NODE_ASSOCOBJECTV:
            return "V " + name;
        default:
            return "?";
        }
    }
    std::string viewName(const FwNodeView *view) const { return view ? nodeName(view->node().get()) : "null"; }

    /// The tree below `view`, one line per view, two spaces per level.
    std::string dump(const FwNodeView *view) const
    {
        std::string out;
        std::vector<std::pair<const FwNodeView *, int>> stack{{view, 0}};
        while (!stack.empty()) {
            auto [v, depth] = stack.back();
            stack.pop_back();
            out += std::string(2 * depth, ' ') + viewName(v);
            if (v->fwScopeItem())
                out += " [" + v->fwScopeItem()->derivedName() + "]";
            if (v->collapsedNode())
                out += " collapsed " + nodeName(v->collapsedNode().get()) + " [" +
                       v->fwCollapsedScopeItem()->derivedName() + "]";
            out += "\n";
            for (size_t i = v->subNodeViewCount(); i > 0; --i)
                stack.push_back({v->fwSubNodeView(i - 1).get(), depth + 1});
        }
        return out;
    }
    /// The names of the rows of `view`, space separated.
    std::string rows(const FwNodeView *view) const
    {
        std::string out;
        for (size_t i = 0; i < view->subNodeViewCount(); ++i)
            out += (i ? " " : "") + viewName(view->fwSubNodeView(i).get());
        return out;
    }
};

/// An item model that records every callback as "<name> <callback>
/// <arguments>", views written by the gallery's names. Registered for the
/// views given to watch; unregisters from them in its destructor.
class RecordingModel : public UINodeViewModelInterface {
public:
    RecordingModel(std::string name, Log &log, const Gallery &gallery)
        : m_name(std::move(name)), m_log(log), m_gallery(gallery)
    {
    }
    ~RecordingModel()
    {
        for (FwNodeView *view : m_watched)
            FwMain::instance().UnregisterNodeViewModel(view, this);
    }
    RecordingModel(const RecordingModel &) = delete;
    RecordingModel &operator=(const RecordingModel &) = delete;

    void watch(FwNodeView *view)
    {
        FwMain::instance().registerNodeViewModel(view, this);
        m_watched.push_back(view);
    }
    void unwatch(FwNodeView *view)
    {
        FwMain::instance().UnregisterNodeViewModel(view, this);
        for (auto it = m_watched.begin(); it != m_watched.end(); ++it) {
            if (*it == view) {
                m_watched.erase(it);
                break;
            }
        }
    }

    /// Runs after each callback is recorded, with the callback's name.
    std::function<void(const std::string &)> after;

    void beginInsertNodeRows(FwNodeView *p, int f, int l) override { range("beginInsertNodeRows", p, f, l); }
    void endInsertNodeRows() override { plain("endInsertNodeRows"); }
    void beginRemoveNodeRows(FwNodeView *p, int f, int l) override { range("beginRemoveNodeRows", p, f, l); }
    void endRemoveNodeRows() override { plain("endRemoveNodeRows"); }
    void beginInsertNodeColumns(FwNodeView *p, int f, int l) override { range("beginInsertNodeColumns", p, f, l); }
    void endInsertNodeColumns() override { plain("endInsertNodeColumns"); }
    void beginRemoveNodeColumns(FwNodeView *p, int f, int l) override { range("beginRemoveNodeColumns", p, f, l); }
    void endRemoveNodeColumns() override { plain("endRemoveNodeColumns"); }
    void nodeDataChanged(FwNodeView *top, int topRow, int left, FwNodeView *bottom, int bottomRow,
                         int right) override
    {
        m_log.push_back(m_name + " nodeDataChanged " + m_gallery.viewName(top) + " " + std::to_string(topRow) +
                        " " + std::to_string(left) + " " + m_gallery.viewName(bottom) + " " +
                        std::to_string(bottomRow) + " " + std::to_string(right));
        if (after)
            after("nodeDataChanged");
    }
    void refreshSelection() override { plain("refreshSelection"); }
    void releaseNodeView() override { plain("releaseNodeView"); }

private:
    void plain(const char *what)
    {
        m_log.push_back(m_name + " " + what);
        if (after)
            after(what);
    }
    void range(const char *what, FwNodeView *parent, int first, int last)
    {
        m_log.push_back(m_name + " " + what + " " + m_gallery.viewName(parent) + " " + std::to_string(first) + " " +
                        std::to_string(last));
        if (after)
            after(what);
    }

    std::string m_name;
    Log &m_log;
    const Gallery &m_gallery;
    std::vector<FwNodeView *> m_watched;
};

/// A proxy that records refreshFilter; paired with a model while it lives.
class RecordingProxy : public UIProxyNodeViewModelInterface {
public:
    RecordingProxy(std::string name, Log &log, UINodeViewModelInterface *model)
        : m_name(std::move(name)), m_log(log), m_model(model)
    {
        FwMain::instance().registerProxyNodeViewModel(m_model, this);
    }
    ~RecordingProxy() { FwMain::instance().UnregisterProxyNodeViewModel(m_model, this); }
    RecordingProxy(const RecordingProxy &) = delete;
    RecordingProxy &operator=(const RecordingProxy &) = delete;

    void refreshFilter() override { m_log.push_back(m_name + " refreshFilter"); }

private:
    std::string m_name;
    Log &m_log;
    UINodeViewModelInterface *m_model;
};

/// Lines joined with newlines, for readable failure output.
inline std::string joined(const Log &log)
{
    return graphfixture::lines(log);
}

} // namespace nodeviewfixture
