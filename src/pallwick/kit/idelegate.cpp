/*
 * Turns a cell of a node-view model into an editor and the editor's content back into a value. An
 * index is resolved to its node view and select term; then UIReferenceChooser or a switch on the
 * term's value type decides what happens. Creating, filling and writing back run in that order,
 * and their switches must agree on the widget and text form of a type. They share a dynamic
 * property on the editor: filling records what is shown, and writing back skips an editor that
 * still shows it. Painting and mouse handling share the geometry of the action button.
 */
#include "pallwick/kit/idelegate.h"
#include "pallwick/kit/idelegate_p.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/iactionhandler_p.h"
#include "pallwick/kit/uireferencechooser.h"
#include "pallwick/kit/ifileedit.h"
#include "pallwick/kit/uiformats.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/iabstractitemview.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwobject.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/query/fwterm.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/view/fwnodeview.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QTime>

#include <charconv>
#include <cstring>

namespace {

/// The dynamic property that holds what setEditorData showed.
const char *const kShown = "vkShownValue";

// What one cell stands for while a single delegate call runs. The raw pointers do not own: they
// hold as long as the row and its scope item do, so a Cell must not be kept beyond the call.
struct Cell {
    FwNodeView *nodeView = nullptr;
    FwScopeItem *item = nullptr;
    // Null when the cell has no usable select term; callers test this field before they touch the
    // others.
    std::shared_ptr<FwTerm> term;
    std::shared_ptr<FwObject> object; // null for a collection row
};

// Fills the cell as far as it can and leaves the rest null, so there is no separate error result.
// With three select terms, columns 0 to 2 can give a term, while -1 and 3 return with only the
// node view and the scope item set.
Cell cellOf(FwNodeView *nodeView, int column)
{
    Cell cell;
    cell.nodeView = nodeView;
    if (!nodeView || !nodeView->fwScopeItem())
        return cell;
    cell.item = nodeView->fwScopeItem().get();
    if (column < 0 || column >= cell.item->selectTermCount())
        return cell;
    // A select term that is not an FwTerm becomes null here and is then treated like a column that
    // does not exist.
    cell.term = std::dynamic_pointer_cast<FwTerm>(cell.item->selectTerm(column));
    cell.object = std::dynamic_pointer_cast<FwObject>(nodeView->node());
    return cell;
}

// Used both to show and to read numbers, so that the decimal point written is the one accepted
// again. Without group separators 1234567 is shown as 1234567, not split into thousands.
QLocale numberLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

/// The shortest text that reads back as the same float, in the locale.
QString floatText(float value)
{
    char buffer[64];
    // Without a format argument to_chars picks the shortest text that restores the float: 0.1f
    // gives 0.1, where the same value widened to double would show 0.10000000149011612. It writes
    // no terminating zero, so the length comes from result.ptr. It also knows no locale, hence the
    // replaced point.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
    return text.replace(QLatin1Char('.'), numberLocale().decimalPoint());
}

/// What the editor shows now, in the form setEditorData stores it.
QString shownText(QWidget *editor)
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        return line->text();
    // The index, not the text, identifies the choice, so two entries with the same caption still
    // count as different.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return QString::number(combo->currentIndex());
    if (auto *text = qobject_cast<QTextEdit *>(editor))
        return text->toPlainText();
    // Name and path are joined so that a change of either one counts as an edit.
    if (auto *file = qobject_cast<IFileEdit *>(editor))
        return file->fileName() + QLatin1Char(';') + file->filePath();
    // Editors of another kind give the same empty string before and after, and so count as
    // unchanged once setEditorData has recorded it.
    return QString();
}

} // namespace

// ---------------------------------------------------------------- private

IDelegatePrivate::IDelegatePrivate(IDelegate *q) : q(q) {}

// The menu is created without a parent widget, so nothing else deletes it.
IDelegatePrivate::~IDelegatePrivate()
{
    delete contextMenu;
}

// Ends the edit from outside the view. The commit must come first: a view answers commitData by
// calling setModelData, and closeEditor by giving the editor up, after which its text could no
// longer be read. NoHint keeps the view from opening a neighbouring cell.
void IDelegatePrivate::commitEditor()
{
    if (!currentEditor)
        return;
    QWidget *editor = currentEditor;
    emit q->commitData(editor);
    emit q->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Commits without closing, unlike commitEditor. Connected to the file edit's editingFinished, so
// the same editor may be committed several times while it stays open.
void IDelegatePrivate::commitMyData(QWidget *editor)
{
    emit q->commitData(editor);
}

// Runs when an editor is destroyed, so that commitEditor finds null instead of a dangling pointer.
void IDelegatePrivate::resetCurrentEditor()
{
    currentEditor = nullptr;
}

// ---------------------------------------------------------------- delegate

IDelegate::IDelegate(QObject *parent) : QStyledItemDelegate(parent), d(new IDelegatePrivate(this))
{
    // The masks derive from the same UIFormats formats that setEditorData writes with and
    // setModelData parses with; all three uses must stay in step, or typed text would no longer
    // parse.
    d->dateMask = UIFormats::inputMask(UIFormats::date());
    d->timeMask = UIFormats::inputMask(UIFormats::time());
    d->dateTimeMask = UIFormats::inputMask(UIFormats::dateTime());
    d->contextMenu = new QMenu;
}

IDelegate::~IDelegate()
{
    delete d;
}

std::shared_ptr<INodeView> IDelegate::modelIndexToNodeView(const QModelIndex &index) const
{
    if (index.row() < 0 || index.column() < 0 || !index.model())
        return nullptr;
    QModelIndex source = index;
    // A proxy's index carries the proxy's own internal pointer, so it has to be mapped to the
    // source before that pointer is read as a node view.
    if (d->viewKind != 2 && d->behindProxy)
        if (auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model()))
            source = proxy->mapToSource(index);
    // The cast is unchecked: the model behind the index must have stored exactly a FwNodeView
    // pointer, or null, in its indexes.
    auto *n = static_cast<FwNodeView *>(source.internalPointer());
    if (!n)
        return nullptr;
    // Shares ownership with an empty pointer, so the result refers to the row but neither keeps it
    // alive nor deletes it. Use it within the call; code that stores a node view needs
    // shared_from_this, as handleEditorEvent does.
    return std::shared_ptr<INodeView>(std::shared_ptr<void>(), static_cast<INodeView *>(n));
}

namespace {

// Maps an index to a select-term column. For view kinds 1 and 2 the columns are the terms; for
// other kinds the scope item's standard term is taken whatever the index says. With standard term
// 2, an index in column 0 leads to term 2. The fallback 0 does no harm, since cellOf finds no term
// without a scope item.
int termColumnOf(const IDelegatePrivate *d, FwNodeView *nodeView, const QModelIndex &index)
{
    if (d->viewKind == 1 || d->viewKind == 2)
        return index.column();
    return nodeView && nodeView->fwScopeItem() ? nodeView->fwScopeItem()->standardTerm() : 0;
}

} // namespace

// Only builds the widget; setEditorData puts the value in. Returns null when there is no term or
// its type has no editor. Exceptions pass to the caller, which for views is createEditor.
QWidget *IDelegate::createTermEditor(QWidget *parent, const std::shared_ptr<INodeView> &nodeView, int column) const
{
    Cell cell = cellOf(dynamic_cast<FwNodeView *>(nodeView.get()), column);
    if (!cell.term)
        return nullptr;
    UIReferenceChooser chooser(cell.item, cell.term.get(), d->model);
    // References are settled before the type switch, because the chooser decides by scope item and
    // term, not by value type.
    if (chooser.isChooser()) {
        QComboBox *combo = chooser.createEditor(parent);
        announceEdits(combo);
        return combo;
    }
    QWidget *editor = nullptr;
    switch (cell.term->type()) {
    case IV_SHORT: case IV_INT: case IV_INT64: case IV_FLOAT: case IV_DOUBLE: case IV_STRING:
        editor = new QLineEdit(parent);
        break;
    case IV_BOOL: {
        auto *combo = new QComboBox(parent);
        // The order is fixed: setEditorData selects 0 for empty, 1 for true and 2 for false. The
        // first entry carries no data, so choosing it yields an invalid QVariant on writing.
        combo->addItem(QString());
        combo->addItem(QStringLiteral("true"), true);
        combo->addItem(QStringLiteral("false"), false);
        editor = combo;
        break;
    }
    case IV_CHAR: case IV_CHARSTR: {
        auto *line = new QLineEdit(parent);
        // The lower-case x allows one character but does not demand it, so the field can also be
        // left blank.
        line->setInputMask(QStringLiteral("x"));
        editor = line;
        break;
    }
    case IV_DATE: case IV_TIME: case IV_DATETIME: {
        auto *line = new QLineEdit(parent);
        const unsigned char t = cell.term->type();
        line->setInputMask(t == IV_DATE ? d->dateMask : t == IV_TIME ? d->timeMask : d->dateTimeMask);
        editor = line;
        break;
    }
    case IV_FILEINFO: {
        auto *file = new IFileEdit(parent);
        file->setSession(d->session);
        // The file edit reports its own end of editing, and the value is written at that moment
        // instead of when the view closes the editor.
        connect(file, &IFileEdit::editingFinished, d, &IDelegatePrivate::commitMyData);
        editor = file;
        break;
    }
    case IV_BYTEBUFFER:
        editor = new QTextEdit(parent);
        break;
    default:
        return nullptr;
    }
    announceEdits(editor);
    d->currentEditor = editor;
    connect(editor, &QObject::destroyed, d, &IDelegatePrivate::resetCurrentEditor);
    return editor;
}

void IDelegate::announceEdits(QWidget *editor) const
{
    // An edit under way is a change to save: a save takes the editors'
    // values first, so the views offer it before the editor is left. Only
    // the person's edits count, not the values the delegate shows.
    auto announce = [p = d] {
        // The model is looked up when the edit happens, not when the editor is made, so a model
        // set or replaced in between is the one that signals.
        if (p->model)
            emit p->model->objectsUpdated(true);
    };
    // textEdited and activated are emitted for user input only; setText and setCurrentIndex do not
    // trigger them, so filling the editor in setEditorData announces nothing.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        connect(line, &QLineEdit::textEdited, d, announce);
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        connect(combo, &QComboBox::activated, d, announce);
}

// Called by Qt, whose event handling must not be crossed by exceptions. A failure is logged, and
// the null result makes the view open no editor.
QWidget *IDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    try {
        auto nodeView = modelIndexToNodeView(index);
        return createTermEditor(parent, nodeView, termColumnOf(d, dynamic_cast<FwNodeView *>(nodeView.get()), index));
    } catch (...) {
        logCurrentException("IDelegate::createEditor");
        return nullptr;
    }
}

// Shows the cell's value and then records the shown text in the editor's property, the baseline
// against which setModelData detects a change. Views may call this again for an open editor, which
// renews the baseline.
void IDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto nodeView = modelIndexToNodeView(index);
    auto *n = dynamic_cast<FwNodeView *>(nodeView.get());
    if (!n || !editor)
        return;
    try {
        Cell cell = cellOf(n, termColumnOf(d, n, index));
        if (!cell.term)
            return;
        UIReferenceChooser chooser(cell.item, cell.term.get(), d->model);
        if (chooser.isChooser()) {
            if (auto *combo = qobject_cast<QComboBox *>(editor); combo && cell.object)
                chooser.setEditorData(combo, cell.object);
            editor->setProperty(kShown, shownText(editor));
            return;
        }
        IVariantEx value;
        // The value stays empty for a collection row, without a model or without read permission.
        // The editor is then blank and the blank becomes the baseline, so leaving it untouched
        // does not overwrite a value the user may not see.
        if (cell.object && d->model && d->model->termPermitted(cell.object.get(), cell.item, cell.term.get(), IFP_READ))
            value = cell.term->value(cell.object);
        const bool empty = value.type() == IV_EMPTY;
        const QLocale locale = numberLocale();
        auto *line = qobject_cast<QLineEdit *>(editor);
        switch (cell.term->type()) {
        case IV_SHORT: case IV_INT: case IV_INT64:
            if (line)
                line->setText(empty ? QString() : locale.toString(static_cast<qlonglong>(value.toInt64())));
            break;
        case IV_FLOAT:
            // A float has its own conversion because going through double would show digits the
            // float never had.
            if (line)
                line->setText(empty ? QString() : floatText(value.toFloat()));
            break;
        case IV_DOUBLE:
            // The shortest form still reads back as the same double, so 0.1 appears as 0.1 and not
            // rounded to a fixed number of digits.
            if (line)
                line->setText(empty ? QString() : locale.toString(value.toDouble(), 'g', QLocale::FloatingPointShortest));
            break;
        case IV_BOOL:
            if (auto *combo = qobject_cast<QComboBox *>(editor))
                combo->setCurrentIndex(empty ? 0 : value.toBool() ? 1 : 2);
            break;
        case IV_CHAR:
            if (line)
                line->setText(empty ? QString() : QString(QChar::fromLatin1(value.toChar())));
            break;
        case IV_CHARSTR:
            if (line)
                line->setText(value.type() == IV_CHARSTR ? QString::fromStdString(value.toString()) : QString());
            break;
        case IV_STRING:
            if (line)
                line->setText(empty ? QString() : QString::fromStdString(value.toString()));
            break;
        case IV_DATE:
            if (line)
                line->setText(empty ? QString() : QString::fromStdString(value.toDate().toString(UIFormats::date())));
            break;
        case IV_TIME:
            if (line)
                line->setText(empty ? QString() : QString::fromStdString(value.toTime().toString(UIFormats::time())));
            break;
        case IV_DATETIME:
            if (line)
                line->setText(empty ? QString()
                                    : QString::fromStdString(value.toDateTime().toString(UIFormats::dateTime())));
            break;
        case IV_FILEINFO:
            if (auto *file = qobject_cast<IFileEdit *>(editor)) {
                auto info = std::dynamic_pointer_cast<FwFileInfo>(value.toFileInfo());
                file->setFileInfo(info);
                if (!info) {
                    file->clear();
                } else {
                    file->nameField()->setText(QString::fromStdString(info->fileName()));
                    file->setFilePath(QString::fromStdString(info->filePath()));
                }
                // The buttons follow the file now shown: one just stored
                // can be fetched from the server.
                file->setReadOnly(file->isReadOnly());
            }
            break;
        case IV_BYTEBUFFER:
            if (auto *text = qobject_cast<QTextEdit *>(editor)) {
                auto buffer = value.toByteBuffer();
                if (!buffer) {
                    text->clear();
                } else {
                    const char *bytes = reinterpret_cast<const char *>(buffer->data());
                    // The buffer need not end in a zero byte, so the search for one is bounded by
                    // its size. Five bytes a, b, 0, c, d show as "ab"; five bytes without a zero
                    // show in full.
                    text->setPlainText(QString::fromUtf8(bytes, static_cast<qsizetype>(strnlen(bytes, buffer->size()))));
                }
            }
            break;
        default:
            return;
        }
        // Read back from the widget rather than taken from the value, because a widget can alter
        // text: a blank line edit with the mask 99.99.9999 returns "..", and the later comparison
        // sees the same.
        editor->setProperty(kShown, shownText(editor));
    } catch (...) {
        showCurrentException(editor);
    }
}

// Finds the model to write to, leaves if nothing changed, converts the editor's content to a
// QVariant by term type, writes it and renews the baseline. Conversion must mirror the text forms
// of setEditorData.
void IDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto nodeView = modelIndexToNodeView(index);
    auto *n = dynamic_cast<FwNodeView *>(nodeView.get());
    if (!n || !editor || !model)
        return;
    // The node-view model behind the given one, and the index in it.
    UINodeViewModel *target = qobject_cast<UINodeViewModel *>(model);
    QModelIndex targetIndex = index;
    // Proxies are recognised by class name. If the source is a UINodeViewModel, the write goes to
    // it with the mapped index. For other proxies the target stays null, and the given model
    // receives the original index through setData.
    if (QString::fromLatin1(model->metaObject()->className()).startsWith(QLatin1String("UIProxy")))
        if (auto *proxy = qobject_cast<QAbstractProxyModel *>(model)) {
            target = qobject_cast<UINodeViewModel *>(proxy->sourceModel());
            targetIndex = proxy->mapToSource(index);
        }
    try {
        Cell cell = cellOf(n, termColumnOf(d, n, index));
        if (!cell.term)
            return;
        // An editor the user did not change writes nothing: the stored value
        // must not pass through the editor's text form, and an unchanged
        // reference must not be attached again.
        const QVariant shown = editor->property(kShown);
        // An editor that was never filled has no such property and is written. Typing 8 over 7 and
        // then restoring 7 writes nothing, since only the final text counts.
        if (shown.isValid() && shown.toString() == shownText(editor))
            return;
        UIReferenceChooser chooser(cell.item, cell.term.get(), d->model);
        if (chooser.isChooser()) {
            auto *combo = qobject_cast<QComboBox *>(editor);
            if (!combo || !cell.object)
                return;
            // The chooser changes the object itself, so writeCell is not involved and the model
            // only has to signal the result.
            const bool changed = chooser.setModelData(combo, cell.object);
            editor->setProperty(kShown, shownText(editor));
            if (target)
                emit target->objectsUpdated(changed);
            return;
        }
        const unsigned char t = cell.term->type();
        auto *line = qobject_cast<QLineEdit *>(editor);
        auto *combo = qobject_cast<QComboBox *>(editor);
        auto *text = qobject_cast<QTextEdit *>(editor);
        auto *file = qobject_cast<IFileEdit *>(editor);
        if ((combo && !combo->isEnabled()) || (file && file->isReadOnly()) || (text && text->isReadOnly()) ||
            (line && line->isReadOnly()))
            return;
        const QLocale locale = numberLocale();
        // Text that does not parse or fit leaves ok false and is passed on as an invalid QVariant,
        // just like a blank field. For IV_SHORT, 32767 gives a value, but 32768 is out of range
        // and gives the invalid one.
        bool ok = false;
        QVariant value;
        const QString entered = line ? line->text() : QString();
        switch (t) {
        case IV_SHORT: {
            const short v = locale.toShort(entered, &ok);
            value = ok ? QVariant(static_cast<int>(v)) : QVariant();
            break;
        }
        case IV_INT: {
            const int v = locale.toInt(entered, &ok);
            value = ok ? QVariant(v) : QVariant();
            break;
        }
        case IV_INT64: {
            const qlonglong v = locale.toLongLong(entered, &ok);
            value = ok ? QVariant(v) : QVariant();
            break;
        }
        case IV_FLOAT: {
            const float v = locale.toFloat(entered, &ok);
            value = ok ? QVariant(v) : QVariant();
            break;
        }
        case IV_DOUBLE: {
            const double v = locale.toDouble(entered, &ok);
            value = ok ? QVariant(v) : QVariant();
            break;
        }
        case IV_BOOL:
            value = combo ? combo->currentData() : QVariant();
            break;
        case IV_CHAR:
            value = entered.isEmpty() ? QVariant() : QVariant(entered.at(0));
            break;
        case IV_CHARSTR:
            value = entered.isEmpty() ? QVariant() : QVariant(entered);
            break;
        case IV_STRING:
            // Unlike the character types, a blank string is passed on as an empty string, not as
            // an invalid QVariant.
            value = entered;
            break;
        case IV_DATE: {
            // The text was produced from the UIFormats format, so that format is translated to
            // Qt's pattern letters for parsing. The whole text must match: a half-filled mask
            // gives an invalid date and thus an invalid QVariant. Time and date-time work alike.
            const QDate date = QDate::fromString(entered, UIFormats::toQt(UIFormats::date()));
            value = date.isValid() ? QVariant(date) : QVariant();
            break;
        }
        case IV_TIME: {
            const QTime time = QTime::fromString(entered, UIFormats::toQt(UIFormats::time()));
            value = time.isValid() ? QVariant(time) : QVariant();
            break;
        }
        case IV_DATETIME: {
            const QDateTime dateTime = QDateTime::fromString(entered, UIFormats::toQt(UIFormats::dateTime()));
            value = dateTime.isValid() ? QVariant(dateTime) : QVariant();
            break;
        }
        case IV_FILEINFO:
            // The same form as in shownText, name first: "plan.txt" in "/tmp/plan.txt" is passed
            // on as "plan.txt;/tmp/plan.txt".
            value = file ? file->fileName() + QLatin1Char(';') + file->filePath() : QVariant();
            break;
        case IV_BYTEBUFFER:
            value = text ? text->toPlainText() : QVariant();
            break;
        default:
            return;
        }
        // Model and index belong together: the mapped index is valid only for the target, the
        // original one only for the given model.
        if (target)
            target->writeCell(targetIndex, value);
        else
            model->setData(index, value, Qt::EditRole);
        // The written text becomes the new baseline, so a second commit of a still open editor
        // does not write again. If the write throws, this step is skipped and the text still
        // counts as changed at the next commit.
        editor->setProperty(kShown, shownText(editor));
    } catch (...) {
        showCurrentException(editor);
    }
}

// Gives the editor the whole cell, in place of the style-dependent rectangle of the base class.
void IDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

namespace {

/// Whether `index` is the last select-term column of its row under a model
/// that shows the action button.
bool isButtonCell(const IDelegatePrivate *d, FwNodeView *n, const QModelIndex &index)
{
    // A true result also guarantees that the model, the node view and its scope item exist;
    // handleEditorEvent uses them afterwards without testing. With four select terms the button
    // cell is column 3.
    return d->model && d->model->showActionButton() && n && n->fwScopeItem() &&
           index.column() == n->fwScopeItem()->selectTermCount() - 1;
}

} // namespace

void IDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cell is drawn first so that the button lies on top of it.
    QStyledItemDelegate::paint(painter, option, index);
    auto nodeView = modelIndexToNodeView(index);
    if (!isButtonCell(d, dynamic_cast<FwNodeView *>(nodeView.get()), index))
        return;
    QStyleOptionButton button;
    // A square of 30 pixels at the right edge: a cell with left 100 and width 120 has its button
    // from x = 190. The hit test in handleEditorEvent repeats these numbers, so change both
    // together.
    button.rect = QRect(option.rect.left() + option.rect.width() - 30, option.rect.top(), 30, 30);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, nullptr);
}

// Keeps exceptions out of Qt's event delivery; after a failure the event counts as not handled.
bool IDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                            const QModelIndex &index)
{
    try {
        return handleEditorEvent(event, model, option, index);
    } catch (...) {
        logCurrentException("IDelegate::editorEvent");
        return false;
    }
}

bool IDelegate::handleEditorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    auto nodeView = modelIndexToNodeView(index);
    auto *n = dynamic_cast<FwNodeView *>(nodeView.get());
    // Presses, double clicks and releases in other cells keep their normal effect through the base
    // class. The type test also has to precede the cast to QMouseEvent below.
    if (event->type() != QEvent::MouseButtonRelease || !isButtonCell(d, n, index))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->position().toPoint();
    const QRect &r = option.rect;
    // The borders themselves do not count: for left 100, width 120 and top 50, x must be 191 to
    // 219 and y 51 to 79.
    if (!(r.left() + r.width() - 30 < pos.x() && pos.x() < r.left() + r.width() && r.top() < pos.y() &&
          pos.y() < r.top() + 30))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    IActionHandler *handler = d->model->view() ? d->model->view()->actionHandler() : nullptr;
    // The click hit the button, so it is consumed even though there is no menu to open.
    if (!handler)
        return true;
    // Must come before the menu opens: it aims the shared actions at this row and renews their
    // enabled states. The handler stores the list, so it gets an owning pointer from
    // shared_from_this instead of the non-owning one above.
    handler->p()->setNodeViews({n->shared_from_this()});
    // One menu serves every row, so the entries of the previous click go first. Clearing deletes
    // only actions that belong to the menu itself, not those of the handler.
    d->contextMenu->clear();
    const int actions = n->fwScopeItem()->visibleNodeActions();
    if (actions & INA_DELETE)
        d->contextMenu->addAction(handler->delAction());
    if (actions & INA_DETACH)
        d->contextMenu->addAction(handler->detAction());
    d->contextMenu->addActions(handler->userActionList());
    // popup returns at once while the menu stays open, which is why the menu lives in the private
    // object and not on the stack.
    d->contextMenu->popup(mouse->globalPosition().toPoint());
    return true;
}
