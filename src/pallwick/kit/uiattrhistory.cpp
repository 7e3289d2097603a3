/*
 * Lists the entries of an attribute history as rows of text and follows changes reported by the
 * hub. setAttrHistList does the full cycle of unregistering, refilling and registering; the insert
 * and delete events run it again on the same list, while an update event rewrites just one row.
 * Events for a list other than the one shown are ignored.
 */
#include "pallwick/kit/uiattrhistory.h"

#include "pallwick/kit/uiformats.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/runtime/fwmain.h"

#include <QLocale>

UIAttrHistory::UIAttrHistory(const std::shared_ptr<FwAttrHistList> &list, QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("Valid From"), QStringLiteral("Valid Until"), QStringLiteral("Value")});
    setAttrHistList(list);
    setIndentation(0);
}

UIAttrHistory::~UIAttrHistory()
{
    FwMain::instance().UnregisterDataHistory(m_list.get(), this);
}

void UIAttrHistory::setAttrHistList(const std::shared_ptr<FwAttrHistList> &list)
{
    // Must come before m_list changes, because the hub is given the old list's pointer; on the
    // constructor's call that pointer is still null.
    FwMain::instance().UnregisterDataHistory(m_list.get(), this);
    // The insert and delete events pass m_list itself, so this can be a self-assignment, which
    // keeps the list alive.
    m_list = list;
    clear();
    if (!m_list)
        return;
    // Row i shows entry i, and update events rely on this match. The cast is unchecked, so the
    // list's entries must be FwAttrHist objects.
    for (int i = 0; i < m_list->count(); ++i)
        insertDataHist(static_cast<const FwAttrHist *>(m_list->attrHist(i).get()), i);
    FwMain::instance().registerDataHistory(m_list.get(), this);
}

void UIAttrHistory::insertDataHist(const FwAttrHist *entry, int index)
{
    auto *row = new QTreeWidgetItem({qstrValidFrom(entry), qstrValidUntil(entry), qstrValue(entry)});
    insertTopLevelItem(index, row);
    for (int column = 0; column < 3; ++column)
        resizeColumnToContents(column);
}

void UIAttrHistory::updateDataHist(const FwAttrHist *entry, int index)
{
    // topLevelItem gives null for an index outside the rows, so such an update changes nothing.
    QTreeWidgetItem *row = topLevelItem(index);
    if (!row)
        return;
    row->setText(0, qstrValidFrom(entry));
    row->setText(1, qstrValidUntil(entry));
    row->setText(2, qstrValue(entry));
}

QString UIAttrHistory::qstrValidFrom(const FwAttrHist *entry)
{
    return QString::fromStdString(entry->validFrom().toString(UIFormats::dateTime()));
}

QString UIAttrHistory::qstrValidUntil(const FwAttrHist *entry)
{
    return QString::fromStdString(entry->validUntil().toString(UIFormats::dateTime()));
}

QString UIAttrHistory::qstrValue(const FwAttrHist *entry)
{
    const IVariantEx value = entry->dhValue();
    QLocale locale;
    // Without group separators 1234567 stays "1234567" instead of "1,234,567" in an English
    // locale.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    switch (value.type()) {
    case IV_SHORT: case IV_INT: case IV_INT64:
        return locale.toString(static_cast<qlonglong>(value.toInt64()));
    case IV_FLOAT:
        // Floats keep six significant digits and doubles two decimals: 3.14159265 reads "3.14159"
        // here but "3.14" as a double, and a double of 0.004 reads "0.00".
        return locale.toString(static_cast<double>(value.toFloat()), 'g', 6);
    case IV_DOUBLE:
        return locale.toString(value.toDouble(), 'f', 2);
    case IV_BOOL:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case IV_CHAR:
        return QString(QChar::fromLatin1(value.toChar()));
    case IV_CHARSTR: case IV_STRING: case IV_BYTEBUFFER:
        return QString::fromStdString(value.toString());
    case IV_DATE:
        return QString::fromStdString(value.toDate().toString(UIFormats::date()));
    case IV_TIME:
        return QString::fromStdString(value.toTime().toString(UIFormats::time()));
    case IV_DATETIME:
        return QString::fromStdString(value.toDateTime().toString(UIFormats::dateTime()));
    default:
        return QString();
    }
}

void UIAttrHistory::attrHistInsertedEvent(FwAttrHistList *list, int)
{
    // The index is not used: a full refill renumbers the rows behind the changed entry.
    if (list == m_list.get())
        setAttrHistList(m_list);
}

void UIAttrHistory::attrHistUpdatedEvent(FwAttrHistList *list, int index)
{
    if (list == m_list.get() && index >= 0 && index < m_list->count())
        updateDataHist(static_cast<const FwAttrHist *>(m_list->attrHist(index).get()), index);
}

void UIAttrHistory::attrHistDeletedEvent(FwAttrHistList *list, int)
{
    if (list == m_list.get())
        setAttrHistList(m_list);
}
