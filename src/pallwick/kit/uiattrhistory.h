// UIAttrHistory: the value history of one field of one object, one row per
// history entry (valid from, valid until, value), kept current through the
// hub while it shows a list.
#pragma once

#include "pallwick/pallwick_export.h"
#include "tessary/runtime/uiattrhistoryinterface.h"

#include <QString>
#include <QTreeWidget>

#include <memory>

class FwAttrHist;
class FwAttrHistList;

/// GUI thread only; the hub calls it synchronously from the code that
/// changes the list, which must run on the same thread. Registered with the
/// hub exactly while it shows a non-empty list.
class PALLWICK_EXPORT UIAttrHistory : public QTreeWidget, public UIAttrHistoryInterface {
    Q_OBJECT
public:
    UIAttrHistory(const std::shared_ptr<FwAttrHistList> &list, QWidget *parent = nullptr);
    ~UIAttrHistory() override;

    /// Unregisters from the old list, shows `list` (one row per entry) and
    /// registers for it when it is not empty.
    void setAttrHistList(const std::shared_ptr<FwAttrHistList> &list);
    const std::shared_ptr<FwAttrHistList> &attrHistList() const { return m_list; }
    void insertDataHist(const FwAttrHist *entry, int index);
    void updateDataHist(const FwAttrHist *entry, int index);

    static QString qstrValidFrom(const FwAttrHist *entry);
    static QString qstrValidUntil(const FwAttrHist *entry);
    static QString qstrValue(const FwAttrHist *entry);

    void attrHistInsertedEvent(FwAttrHistList *list, int index) override;
    void attrHistUpdatedEvent(FwAttrHistList *list, int index) override;
    void attrHistDeletedEvent(FwAttrHistList *list, int index) override;

private:
    std::shared_ptr<FwAttrHistList> m_list; // the list shown; may be empty
};
