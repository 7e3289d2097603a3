/*
 * Maps a tree of node views onto Qt's index model and carries edits and row moves back into it. A
 * valid index holds the raw node view of its own row, and nodeViewOf turns it back, with the
 * invalid index standing for the root. Edits run from setData through writeCell and convert into a
 * path term. Drags leave as row positions in mimeData and return through dropMimeData, which
 * reorders the node views under the hub's notifier mutex. Row changes arrive as paired begin and
 * end callbacks, for which setRootNodeView registers the model.
 */
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uinodekind_p.h"

#include "pallwick/kit/uireferencechooser.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/inodeviewtable.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwobject.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/view/fwnodeview.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <QDataStream>
#include <QIODevice>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <mutex>

namespace {

const char *const kMimeType = "nodeview";

bool isAdminSession(const std::shared_ptr<ISession> &session)
{
    return session && session->user() && session->user()->isAdmin();
}

FwScopeItem *fwItem(IScopeItem *item)
{
    return dynamic_cast<FwScopeItem *>(item);
}

/// The value of a cell's QVariant converted for a term of value type `t`.
IVariantEx convert(unsigned char t, const QVariant &value)
{
    // This test must stay ahead of the general one: an invalid QVariant becomes the integer 0 for
    // this type, but an empty value for the others.
    if (t == IV_CHARSTR && !value.isValid())
        return IVariantEx(0);
    if (!value.isValid())
        return IVariantEx();
    switch (t) {
    case IV_SHORT:
        return IVariantEx(static_cast<short>(value.toInt()));
    case IV_INT:
        return IVariantEx(value.toInt());
    case IV_INT64:
        return IVariantEx(static_cast<long long>(value.toLongLong()));
    case IV_FLOAT:
        return IVariantEx(value.toFloat());
    case IV_DOUBLE:
        return IVariantEx(value.toDouble());
    case IV_BOOL:
        return IVariantEx(value.toBool());
    case IV_CHAR:
        return IVariantEx(value.toChar().toLatin1());
    case IV_CHARSTR:
        // Passes the character's code as an integer, not the character itself: "A" is written as
        // 65.
        return IVariantEx(static_cast<int>(value.toChar().unicode()));
    case IV_STRING:
        return IVariantEx(value.toString().toStdString());
    case IV_DATE: {
        const QDate d = value.toDate();
        return d.isValid() ? IVariantEx(IDate(d.year(), d.month(), d.day())) : IVariantEx();
    }
    case IV_TIME: {
        // Milliseconds are kept, so that a time written back is the time read.
        const QTime t = value.toTime();
        return t.isValid() ? IVariantEx(ITime(t.hour(), t.minute(), t.second(), t.msec())) : IVariantEx();
    }
    case IV_DATETIME: {
        const QDateTime dt = value.toDateTime();
        // An invalid date-time is written as an empty value as a whole; date and time are split
        // only after this check.
        if (!dt.isValid())
            return IVariantEx();
        const QDate d = dt.date();
        const QTime t = dt.time();
        return IVariantEx(IDateTime(IDate(d.year(), d.month(), d.day()),
                                    ITime(t.hour(), t.minute(), t.second(), t.msec())));
    }
    default:
        return IVariantEx();
    }
}

} // namespace

UINodeViewMimeData::UINodeViewMimeData(const QAbstractItemModel *source, const FwNodeView *sourceParent)
    : m_source(source), m_sourceParent(sourceParent)
{
}

UINodeViewModel::UINodeViewModel(const std::shared_ptr<INodeView> &root, IAbstractItemView *view,
                                 QObject *parent)
    : QAbstractItemModel(parent), m_view(view)
{
    if (!m_view) {
        m_view = new INodeViewTable(nullptr, true);
        m_ownsView = true;
    }
    // Also registers the model with the hub, so the destructor has to undo that even if no other
    // root is ever set.
    setRootNodeView(root);
}

UINodeViewModel::~UINodeViewModel()
{
    // The hub was given a raw pointer to this model, so it must be withdrawn before the object
    // goes away.
    if (m_root)
        FwMain::instance().UnregisterNodeViewModel(m_root.get(), this);
    // The hidden view was made without a parent, so nothing else deletes it. The cast goes from
    // the view interface to the QObject whose virtual destructor runs.
    if (m_ownsView)
        delete dynamic_cast<QObject *>(m_view);
}

// The old root is unregistered first, while m_root still names it. Registration for the new one
// follows the reset, so the row callbacks it brings are not asked for while Qt is between begin
// and end. A root that is not an FwNodeView casts to null and leaves the model empty and
// unregistered.
void UINodeViewModel::setRootNodeView(const std::shared_ptr<INodeView> &root)
{
    if (m_root)
        FwMain::instance().UnregisterNodeViewModel(m_root.get(), this);
    beginResetModel();
    m_resetting = true;
    m_root = std::dynamic_pointer_cast<FwNodeView>(root);
    endResetModel();
    m_resetting = false;
    if (m_root)
        FwMain::instance().registerNodeViewModel(m_root.get(), this);
}

std::shared_ptr<INodeView> UINodeViewModel::rootNodeView() const
{
    return m_root;
}

FwNodeView *UINodeViewModel::nodeViewOf(const QModelIndex &index) const
{
    // Qt names the parent of the top-level rows by an invalid index, which therefore has to lead
    // to the root. The result is null when there is no root.
    if (index.isValid() && index.internalPointer())
        return static_cast<FwNodeView *>(index.internalPointer());
    return m_root.get();
}

QModelIndex UINodeViewModel::parentIndexOf(FwNodeView *nodeView) const
{
    // A node view without a parent is treated like the root, since it has no position to build an
    // index from.
    if (!nodeView || nodeView == m_root.get() || !nodeView->parentView())
        return QModelIndex();
    return createIndex(static_cast<int>(nodeView->position()), 0, nodeView);
}

QModelIndex UINodeViewModel::index(int row, int column, const QModelIndex &parent) const
{
    FwNodeView *p = nodeViewOf(parent);
    if (!p || row < 0 || static_cast<size_t>(row) >= p->subNodeViewCount())
        return QModelIndex();
    // The pointer stored is that of the row's own node view, not of its parent, and the columns of
    // a row share it. It is not owning, so an index is usable only while the tree keeps that node
    // view. The column is not checked here.
    return createIndex(row, column, p->fwSubNodeView(static_cast<size_t>(row)).get());
}

QModelIndex UINodeViewModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    FwNodeView *q = nodeViewOf(index);
    FwNodeView *pp = q ? q->parentView() : nullptr;
    // A parent that is the root must come out as the invalid index, the counterpart of nodeViewOf.
    // Other parents get column 0, the column under which Qt models hang their children.
    if (pp && pp != m_root.get() && pp->parentView())
        return createIndex(static_cast<int>(pp->position()), 0, pp);
    return QModelIndex();
}

int UINodeViewModel::rowCount(const QModelIndex &parent) const
{
    if (!m_root)
        return 0;
    FwNodeView *p = nodeViewOf(parent);
    return p ? static_cast<int>(p->subNodeViewCount()) : 0;
}

// Scope mode looks at the term and the item alone. User mode ignores the item's own field
// permissions and asks the scope items of the node, where one that grants is enough; without a
// node only an administrator session passes. A missing item or term is refused in every mode.
bool UINodeViewModel::termPermitted(const FwNode *node, const FwScopeItem *item, const FwTerm *term,
                                    IFieldPerm perm) const
{
    if (!item || !term)
        return false;
    switch (item->appliedPermissionsMode()) {
    case IAPPLIED_PERMISSIONS_SCOPE:
        return (term->termPerm() & perm) != 0 || item->hasFieldPerm(perm, term);
    case IAPPLIED_PERMISSIONS_NONE:
        return true;
    case IAPPLIED_PERMISSIONS_USER:
        if (isAdminSession(m_session))
            return true;
        if (node)
            for (IScopeItem *granting : node->permScopeItems())
                if (FwScopeItem *g = fwItem(granting); g && g->hasFieldPerm(perm, term))
                    return true;
        return false;
    default:
        return false;
    }
}

// Follows the same modes as termPermitted, so a change to the rules of one usually concerns the
// other as well.
bool UINodeViewModel::fieldPermitted(const FwNode *node, const FwScopeItem *item, const FwField *field,
                                     ISchemaType typeExType, IFieldPerm perm) const
{
    if (!item || !field)
        return false;
    switch (item->appliedPermissionsMode()) {
    case IAPPLIED_PERMISSIONS_SCOPE:
        return item->hasFieldPerm(perm, field, typeExType);
    case IAPPLIED_PERMISSIONS_NONE:
        return true;
    case IAPPLIED_PERMISSIONS_USER:
        if (isAdminSession(m_session))
            return true;
        if (node)
            for (IScopeItem *granting : node->permScopeItems())
                if (FwScopeItem *g = fwItem(granting); g && g->hasFieldPerm(perm, field, typeExType))
                    return true;
        return false;
    default:
        return false;
    }
}

// Passes the cell through a row of tests, each of which ends in read-only flags; only a cell that
// passes them becomes editable. The order matters: the node kind is tested before the node is cast
// to FwObject, and the column range before the select term is fetched.
Qt::ItemFlags UINodeViewModel::cellFlags(const QModelIndex &index) const
{
    const Qt::ItemFlags readOnly = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    // Only the invalid index accepts drops. The cells lack that flag, so Qt places a drop between
    // rows instead of on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    FwNodeView *n = nodeViewOf(index);
    std::shared_ptr<FwNode> node = n ? n->node() : nullptr;
    if (!isObjectNode(node.get()))
        return readOnly;
    FwScopeItem *item = n->fwScopeItem().get();
    const int column = termColumn(index);
    if (!item || column < 0 || column >= item->selectTermCount())
        return readOnly;
    auto term = std::dynamic_pointer_cast<FwTerm>(item->selectTerm(column));
    auto object = std::static_pointer_cast<FwObject>(node);
    UIReferenceChooser chooser(item, term.get(), this);
    // For a chooser cell its own isEditable decides alone; the changeable and permission tests
    // below are not reached.
    if (chooser.isChooser())
        return chooser.isEditable(object) ? readOnly | Qt::ItemIsEditable : readOnly;
    if (!term || !term->changeable())
        return readOnly;
    const IVariantEx value = term->value(object);
    // The no-value marker is not real data of the object, so such a cell stays read-only whatever
    // the permissions say.
    if (isNoValue(value))
        return readOnly;
    return termPermitted(node.get(), item, term.get(), IFP_WRITE) ? readOnly | Qt::ItemIsEditable : readOnly;
}

Qt::ItemFlags UINodeViewModel::flags(const QModelIndex &index) const
{
    try {
        return cellFlags(index);
    } catch (...) {
        logCurrentException("UINodeViewModel::flags");
        // After an exception the cell can still be selected and dragged but not edited.
        return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    }
}

// Checks the node kind and the term kind before the static casts that rely on them, then writes in
// one of three ways: into a file info, into a byte buffer, or as a converted plain value. File
// infos and buffers that already exist are changed in place. An exception leaves before
// objectsUpdated is emitted.
void UINodeViewModel::writeCell(const QModelIndex &index, const QVariant &value)
{
    FwNodeView *n = nodeViewOf(index);
    std::shared_ptr<FwNode> node = n ? n->node() : nullptr;
    FwScopeItem *item = n ? n->fwScopeItem().get() : nullptr;
    if (!isObjectNode(node.get()) || !item)
        throw IException(IEX_INTERNAL, "src/pallwick/uinodeviewmodel", __LINE__, "UINodeViewModel::setData",
                         "The cell does not show an object");
    auto object = std::static_pointer_cast<FwObject>(node);
    auto term = std::dynamic_pointer_cast<FwTerm>(item->selectTerm(termColumn(index)));
    if (!term || term->fwType() != T_PATH_TERM)
        throw IException(IEX_MISSING_ARGUMENT, "src/pallwick/uinodeviewmodel", __LINE__,
                         "UINodeViewModel::setData", "Term is not changeable");
    auto *path = static_cast<FwPathTerm *>(term.get());
    const unsigned char t = path->type();
    bool changed = false;
    if (t == IV_FILEINFO && value.isValid()) {
        // The text is "name;path": "plan.pdf;/tmp/plan.pdf" sets both parts. Empty parts are kept,
        // so "plan.pdf;" still counts as two and sets an empty path. Any other number of parts
        // sets both to empty.
        const QStringList parts = value.toString().split(QLatin1Char(';'), Qt::KeepEmptyParts);
        const std::string name = parts.size() == 2 ? parts[0].toStdString() : std::string();
        const std::string filePath = parts.size() == 2 ? parts[1].toStdString() : std::string();
        std::shared_ptr<IFileInfo> file = path->value(object).toFileInfo();
        const bool made = !file;
        if (made)
            file = IFileInfo::Create();
        // Both setters run before their results are combined; joined directly with ||, a changed
        // path would skip the name.
        const bool pathChanged = file->setFilePath(filePath, true);
        const bool nameChanged = file->setFileName(name);
        // A new file info is stored once it is filled: storing it tells the
        // views, which then show the chosen file, not an empty one.
        if (made)
            path->setValue(object, IVariantEx(file));
        changed = pathChanged || nameChanged;
    } else if (t == IV_BYTEBUFFER && value.isValid()) {
        std::shared_ptr<IByteBuffer> buffer = path->value(object).toByteBuffer();
        const bool made = !buffer;
        if (made)
            buffer = IByteBuffer::Create();
        const QByteArray bytes = value.toString().toUtf8();
        // The added one takes in the terminating zero that QByteArray keeps behind its data, so
        // "abc" is stored as 4 bytes.
        changed = buffer->assign(bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
        // Stored once filled, as a new file info is.
        if (made)
            path->setValue(object, IVariantEx(buffer));
    } else {
        // An invalid QVariant for a file info or byte buffer also ends here and is written as an
        // empty value.
        changed = path->setValue(object, convert(t, value));
    }
    emit objectsUpdated(changed);
}

bool UINodeViewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    try {
        writeCell(index, value);
        // True means that the write went through, even when the value was the same as before;
        // objectsUpdated tells the difference.
        return true;
    } catch (...) {
        logCurrentException("UINodeViewModel::setData");
        return false;
    }
}

QStringList UINodeViewModel::mimeTypes() const
{
    return {QString::fromLatin1(kMimeType)};
}

// Writes one qint32 position per valid index, in the order of the list, and takes the source
// parent from the first one. dropMimeData relies on both. The caller takes over the returned
// object, as Qt expects.
QMimeData *UINodeViewModel::mimeData(const QModelIndexList &indexes) const
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    FwNodeView *sourceParent = nullptr;
    for (const QModelIndex &index : indexes) {
        if (!index.isValid())
            continue;
        FwNodeView *n = nodeViewOf(index);
        if (!sourceParent)
            sourceParent = n->parentView();
        stream << static_cast<qint32>(n->position());
    }
    auto *data = new UINodeViewMimeData(this, sourceParent);
    data->setData(QString::fromLatin1(kMimeType), payload);
    return data;
}

Qt::DropActions UINodeViewModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// Validates the whole payload before it touches the tree, so a refused drop changes nothing. The
// row signals are not emitted here but by the begin and end callbacks below.
bool UINodeViewModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)) || column > 0)
        return false;
    if (action == Qt::IgnoreAction)
        return true;
    FwNodeView *p = nodeViewOf(parent);
    if (!p)
        return false;
    // Only rows dragged from this model, from the parent they are dropped
    // under, can be moved: the payload names positions only.
    auto *own = qobject_cast<const UINodeViewMimeData *>(data);
    if (!own || own->source() != this || own->sourceParent() != p)
        return false;
    // A drop on the empty area comes with row -1 and an invalid parent and means the end of the
    // list.
    if (row == -1)
        row = parent.isValid() ? parent.row() : rowCount(QModelIndex());
    QByteArray payload = data->data(QString::fromLatin1(kMimeType));
    QDataStream stream(&payload, QIODevice::ReadOnly);
    qint32 first = 0;
    qint32 previous = 0;
    int count = 0;
    while (!stream.atEnd()) {
        qint32 value = 0;
        stream >> value;
        // A payload cut off inside a number, such as 6 bytes, fails on the second read and is
        // refused.
        if (stream.status() != QDataStream::Ok)
            return false;
        // The positions must form one ascending run without gaps: 3, 4, 5 passes, while 3, 5 or 4,
        // 3 is refused. First and count then describe the block completely.
        if (count == 0)
            first = value;
        else if (value != previous + 1)
            return false;
        previous = value;
        ++count;
    }
    const int size = static_cast<int>(p->subNodeViewCount());
    if (count == 0 || first < 0 || first + count > size || row < 0 || row > size)
        return false;
    // A drop inside the dragged block, or right behind it, leaves it where it is.
    if (row >= first && row <= first + count)
        return false;
    // The target row was counted with the block still in place. Moving rows 1 and 2 of six in
    // front of row 5 gives 5 - 2 = 3, as removing them shifts the later rows up by two.
    if (first < row)
        row -= count;
    try {
        // Held over both loops, so that other holders of this mutex never meet the tree with the
        // block taken out.
        std::lock_guard<std::recursive_mutex> lock(FwMain::instance().notifierMutex());
        std::vector<std::shared_ptr<FwNodeView>> moved;
        // The index stays at first because the next row of the block moves up into it after each
        // removal. The vector keeps the node views alive while they are outside the tree.
        for (int i = 0; i < count; ++i)
            moved.push_back(p->remove(static_cast<size_t>(first)));
        for (int i = 0; i < count; ++i)
            p->insert(static_cast<size_t>(row + i), moved[static_cast<size_t>(i)]);
    } catch (...) {
        logCurrentException("UINodeViewModel::dropMimeData");
        return false;
    }
    return true;
}

// Qt needs this call before the rows change and endInsertNodeRows after it. The range is
// inclusive: two rows inserted at 3 arrive as 3 and 4.
void UINodeViewModel::beginInsertNodeRows(FwNodeView *parent, int first, int last)
{
    beginInsertRows(parentIndexOf(parent), first, last);
}

void UINodeViewModel::endInsertNodeRows()
{
    endInsertRows();
}

// Must come while the rows are still present, since Qt uses the range to adjust its persistent
// indexes.
void UINodeViewModel::beginRemoveNodeRows(FwNodeView *parent, int first, int last)
{
    beginRemoveRows(parentIndexOf(parent), first, last);
}

void UINodeViewModel::endRemoveNodeRows()
{
    endRemoveRows();
}

// Column and cell changes are dropped at this level; a subclass that shows them overrides these
// callbacks.
void UINodeViewModel::beginInsertNodeColumns(FwNodeView *, int, int) {}
void UINodeViewModel::endInsertNodeColumns() {}
void UINodeViewModel::beginRemoveNodeColumns(FwNodeView *, int, int) {}
void UINodeViewModel::endRemoveNodeColumns() {}
void UINodeViewModel::nodeDataChanged(FwNodeView *, int, int, FwNodeView *, int, int) {}

void UINodeViewModel::refreshSelection()
{
    emit refreshNodeViewSelection();
}

// Goes through setRootNodeView so that the model unregisters while it still holds the root, then
// shows no rows.
void UINodeViewModel::releaseNodeView()
{
    setRootNodeView(nullptr);
}
