// Fixtures of the schema tree and schema editor tests: the schema of
// support/schemafixture.h published as UIMain's service context, a fake
// server that stores schema entries the way the server's store applies them
// (stored ids for new elements, then the service's tree synchronized), a
// text dump of a tree for whole-tree comparisons, and a driver for the
// modal dialogs the tree opens.
#pragma once

#include "kitfixture.h"
#include "support/schemafixture.h"

#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

namespace schematreefixture {

/// The fixture schema behind UIMain, a prompt recorder and a fake server
/// whose saveSchema applies the entries to the schema (ids from 1000 up for
/// new elements); `failSave` makes it throw instead.
struct SchemaKit : schemafixture::SchemaFixture {
    kitfixture::PromptRecorder prompts;
    kitfixture::FakeServer server;
    std::vector<std::string> sent; // one line per entry of every save: action, kind, id, name
    bool failSave = false;
    int nextId = 1000;

    SchemaKit()
    {
        UIMain::instance()->setServiceCtx(ctx);
        server.onSaveSchema = [this](IServerTask *, const std::shared_ptr<ISession> &, FwSyncEntries *entries) {
            if (failSave)
                throw IException(IEX_INTERNAL, "tests/pallwick/schematree_fixture", __LINE__, "saveSchema",
                                 "store refused");
            // Temporary ids of elements new in this list, as the store maps
            // them: later entries name those elements by reference copies.
            std::map<int, int> stored;
            auto map = [&](FwSchema *ref) {
                if (ref && stored.count(ref->id()))
                    ref->setId(stored[ref->id()]);
            };
            for (int i = 0; i < entries->syncEntryCount(); ++i) {
                FwSyncEntry *e = entries->syncEntry(i);
                if (FwSchema *n = e->newSchema()) {
                    if (auto *f = dynamic_cast<FwField *>(n))
                        map(f->ownerType());
                    if (auto *g = dynamic_cast<FwGeneralization *>(n)) {
                        map(g->parentClass());
                        map(g->subTypeEx());
                    }
                    if (auto *a = dynamic_cast<FwAssociation *>(n)) {
                        map(a->endTypeEx(0));
                        map(a->endTypeEx(1));
                    }
                }
                if (e->action() == 'N' && e->newSchema()->id() < 0) {
                    stored[e->newSchema()->id()] = nextId;
                    e->newSchema()->setId(nextId++);
                }
                sent.push_back(line(e));
                root->synchronize(e);
            }
        };
    }
    ~SchemaKit() { UIMain::instance()->setServiceCtx(nullptr); }

    static std::string line(const FwSyncEntry *e)
    {
        const FwSchema *s = e->newSchema() ? e->newSchema() : e->oldSchema();
        return std::string(1, e->action()) + " " + std::to_string(e->fwType()) + " " +
               (e->action() == 'N' ? std::string("new") : std::to_string(s->id())) + " " + s->name();
    }
};

/// The kind of a resource icon, by comparing images with the kit's icons.
inline std::string iconKind(const QIcon &icon)
{
    static const char *const names[] = {"package", "class", "module", "field", "assoc", "general"};
    if (icon.isNull())
        return "none";
    const QImage image = icon.pixmap(24, 24).toImage();
    for (const char *n : names) {
        const QImage ref = QIcon(QStringLiteral(":/images/%1.png").arg(QLatin1String(n))).pixmap(24, 24).toImage();
        if (ref == image)
            return n;
    }
    return "other";
}

/// One line per item in pre-order: depth, text, icon kind, step and fill
/// state, the children in the tree's order.
inline std::string dump(const QTreeWidgetItem *item, int depth = 0)
{
    std::string out;
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem *c = item->child(i);
        out += std::string(depth * 2, ' ') + c->text(0).toStdString() + " [" + iconKind(c->icon(0)) + "]";
        if (c->type() == UITreeWidgetItem::Type) {
            const FwScopePathEntry &s = static_cast<const UITreeWidgetItem *>(c)->scopePathEntry();
            out += " (" + std::to_string(s.elementId) + "," + std::to_string(s.schemaType) + "," +
                   std::to_string(s.fromClassId) + "," + std::to_string(s.toClassId) + "," +
                   std::to_string(s.toClassPos) + "," + std::to_string(s.scopeItemType) + ")";
        }
        out += c->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator ? " +" : "";
        out += "\n" + dump(c, depth + 1);
    }
    return out;
}

inline std::string dump(const QTreeWidget &tree)
{
    return dump(tree.invisibleRootItem());
}

/// Runs `action`, which opens a modal dialog; `fill` gets the dialog once it
/// shows, then OK is pressed (and Cancel, should a refused input keep it
/// open, so that the test never waits for a person).
template <typename Dialog>
void driveDialog(const std::function<void()> &action, const std::function<void(Dialog *)> &fill, bool ok = true)
{
    bool reached = false;
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!d) {
            if (auto *any = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                any->reject();
            return;
        }
        reached = true;
        fill(d);
        if (ok)
            d->accept();
        if (d->isVisible())
            d->reject();
    });
    action();
    // Without a dialog the timer is still due: let it pass here, not in the
    // next dialog.
    if (!reached)
        QCoreApplication::processEvents();
    EXPECT_TRUE(reached) << "the expected dialog did not open";
}

/// The first item whose text is `text`, searched in all levels.
inline UITreeWidgetItem *findItem(const QTreeWidget &tree, const QString &text)
{
    const auto found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    for (QTreeWidgetItem *i : found) {
        if (i->type() == UITreeWidgetItem::Type)
            return static_cast<UITreeWidgetItem *>(i);
    }
    return nullptr;
}

} // namespace schematreefixture
