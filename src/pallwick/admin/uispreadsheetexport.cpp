/*
 * Copies a class-object collection into a new workbook, cell by cell, through the MSExcel
 * wrappers. canExportToSpreadsheet is the gate: the export calls it itself and relies on it for
 * its casts. Writing the sheet and publishing the workbook are separate attempts on one
 * Application object, and their errors are gathered and shown together at the end.
 */
#include "pallwick/admin/uispreadsheetexport.h"

#include "pallwick/kit/uinodekind_p.h"
#include "pallwick/kit/uiprompt.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/query/fwterm.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/view/inodeview.h"

#include "iexception.h"
#include "msexcel.h"

#include <QApplication>
#include <QString>
#include <QStringList>

namespace {

// Values Excel must not interpret: booleans, characters and texts.
bool writtenAsText(uint8_t type)
{
    return type == IV_BOOL || type == IV_CHAR || type == IV_CHARSTR || type == IV_STRING;
}

void writeSheet(MSExcel::Application &excel, const FwScopeItem &item, const FwClassObjectV &objects)
{
    excel.PutVisible(true);
    MSExcel::Workbooks books = excel.GetWorkbooks();
    MSExcel::Workbook book = books.Add(IVariant());
    MSExcel::Worksheet sheet = book.GetWorksheets().GetItem(1);
    MSExcel::Range cells = sheet.GetCells();
    MSExcel::Range cell(nullptr);

    const int terms = item.selectTermCount();
    for (int j = 0; j < terms; ++j) {
        cell = cells.GetItem(1, j + 1);
        cell.GetFont().PutBold(true);
        cell.PutFormulaR1C1(item.selectTerm(j)->displayName());
    }
    for (uint64_t i = 0; i < objects.size(); ++i) {
        const std::shared_ptr<FwClassObject> object = objects.at(i);
        for (int j = 0; j < terms; ++j) {
            // A select term that is no FwTerm gives an empty value, but its cell is written all
            // the same, so the later values stay under their headers.
            auto term = std::dynamic_pointer_cast<FwTerm>(item.selectTerm(j));
            const IVariantEx value = term ? term->value(object) : IVariantEx();
            cell = cells.GetItem(static_cast<int>(i) + 2, j + 1);
            // The format goes on before the value, as Excel interprets an entry when it is made:
            // "007" would already have become the number 7.
            if (writtenAsText(value.type()))
                cell.PutNumberFormat("@");
            cell.PutFormulaR1C1(value.toString());
        }
    }
    sheet.GetColumns().GetEntireColumn().AutoFit();
}

} // namespace

bool canExportToSpreadsheet(const std::shared_ptr<INodeView> &nodeView)
{
    if (!nodeView || !std::dynamic_pointer_cast<FwScopeItem>(nodeView->scopeItem()))
        return false;
    const std::shared_ptr<FwNode> node = nodeView->node();
    return node && node->nodeType() == FW_NODE_CLASSOBJECTV;
}

void exportNodeViewToSpreadsheet(const std::shared_ptr<INodeView> &nodeView)
{
    if (!canExportToSpreadsheet(nodeView))
        return;
    auto item = std::dynamic_pointer_cast<FwScopeItem>(nodeView->scopeItem());
    // The unchecked cast rests on the node type that canExportToSpreadsheet has just compared with
    // FW_NODE_CLASSOBJECTV.
    auto objects = std::static_pointer_cast<FwClassObjectV>(nodeView->node());

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList errors;
    // Keeps the text instead of showing it, so the second step runs after a failed first one and
    // the box opens only when the wait cursor is gone.
    const auto attempt = [&errors](const auto &step) {
        try {
            step();
        } catch (const IException &e) {
            errors << QString::fromStdString(e.formatAll());
        } catch (const std::exception &e) {
            errors << QString::fromLocal8Bit(e.what());
        }
    };
    MSExcel::Application excel;
    attempt([&] { writeSheet(excel, *item, *objects); });
    // Cells written before a failure stay in the workbook, which is handed
    // on all the same; a failure to write it is reported, not only logged.
    attempt([&] { excel.Publish(); });
    QApplication::restoreOverrideCursor();
    if (!errors.isEmpty())
        showCritical(nullptr, QStringLiteral("Error"), errors.join(QLatin1Char('\n')));
}
