// The item delegate's editors and conversions: what an editor shows for a
// value and what it writes back, per value type.
#include "../kitfixture.h"

#include "pallwick/kit/idelegate.h"
#include "pallwick/kit/idelegate_p.h"
#include "pallwick/kit/ifileedit.h"
#include "pallwick/kit/inodeviewwidget.h"
#include "pallwick/kit/inodeviewwidget_p.h"
#include "pallwick/kit/uiformats.h"
#include "pallwick/kit/uinodeviewtablemodel.h"
#include "pallwick/kit/inodeviewtable.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/schema/fwfield.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

/// A class with one field of every editable kind, one object of it in a
/// collection, shown by a table.
struct TypedTable : nodeviewfixture::Gallery {
    FwClass *typed = new FwClass(ctx.get(), 60, "Typed", false, "", false, gallery, false);
    FwGeneralization *typedGen = new FwGeneralization(ctx.get(), 61, "IClassObject<-Typed", iClassObject, typed, false);
    FwField *fShort = new FwField(ctx.get(), 62, "s16", IV_SHORT, 2, false, typed, false);
    FwField *fBool = new FwField(ctx.get(), 63, "flag", IV_BOOL, 1, false, typed, false);
    FwField *fDate = new FwField(ctx.get(), 64, "day", IV_DATE, 4, false, typed, false);
    FwField *fTime = new FwField(ctx.get(), 65, "at", IV_TIME, 4, false, typed, false);
    FwField *fDouble = new FwField(ctx.get(), 66, "ratio", IV_DOUBLE, 8, false, typed, false);
    FwField *fFloat = new FwField(ctx.get(), 67, "weight", IV_FLOAT, 4, false, typed, false);
    FwField *fFile = new FwField(ctx.get(), 68, "poster", IV_FILEINFO, 1024, false, typed, false);
    FwField *fNotes = new FwField(ctx.get(), 69, "notes", IV_BYTEBUFFER, 4096, false, typed, false);
    std::shared_ptr<FwClassObjectV> list;
    std::shared_ptr<FwClassObject> object;
    std::shared_ptr<IScope> typedScope;
    std::shared_ptr<FwNodeView> view;
    INodeViewTable table{nullptr, false};
    IDelegate *delegate = nullptr;
    UINodeViewModel *model = nullptr;

    TypedTable()
    {
        root->prepare();
        list = FwClassObjectV::Create(ctx, typed);
        object = list->Add(FwClassObject::Create(ctx, typed));
        typedScope = scope("Gallery::Typed(s16, flag, day, at, ratio, weight, poster, notes)");
        typedScope->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
        view = FwNodeView::Create(list, typedScope);
        table.setNodeView(view);
        delegate = table.delegate();
        model = table.nodeViewModel();
    }
    QModelIndex cell(int column) const { return model->index(0, column); }
    std::unique_ptr<QWidget> editor(int column)
    {
        return std::unique_ptr<QWidget>(delegate->createEditor(&table, QStyleOptionViewItem(), cell(column)));
    }
    /// Writes `text` through a fresh editor of the column.
    void write(int column, const QString &text)
    {
        auto e = editor(column);
        delegate->setEditorData(e.get(), cell(column));
        static_cast<QLineEdit *>(e.get())->setText(text);
        delegate->setModelData(e.get(), model, cell(column));
    }
    /// What a fresh editor of the column shows.
    std::string shown(int column)
    {
        auto e = editor(column);
        delegate->setEditorData(e.get(), cell(column));
        if (auto *combo = qobject_cast<QComboBox *>(e.get()))
            return std::to_string(combo->currentIndex());
        return static_cast<QLineEdit *>(e.get())->text().toStdString();
    }
    IVariantEx value(FwField *field) const { return object->valueByTypeId(field->typeId()); }
};

} // namespace

TEST(IDelegateTest, TextEditorsConvertByTheTermsType)
{
    struct Case {
        const char *name;
        int column;
        const char *entered;
        const char *stored; // toString of the stored value; "<empty>" for type 0
    };
    const Case cases[] = {
        {"16-bit integer", 0, "1234", "1234"},
        {"16-bit overflow writes the empty value", 0, "70000", "<empty>"},
        {"not a number writes the empty value", 0, "12x", "<empty>"},
        {"date in the date format", 2, "2024-02-29", "2024-02-29"},
        {"impossible date writes the empty value", 2, "2023-02-29", "<empty>"},
        {"time keeps its milliseconds", 3, "13:45:10.250", "13:45:10.250"},
        {"double keeps full precision", 4, "0.125", "0.125"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TypedTable t;
        t.write(c.column, QString::fromLatin1(c.entered));
        FwField *fields[] = {t.fShort, t.fBool, t.fDate, t.fTime, t.fDouble, t.fFloat};
        const IVariantEx v = t.value(fields[c.column]);
        EXPECT_EQ(v.type() == IV_EMPTY ? std::string("<empty>") : v.toString(), c.stored);
    }
}

TEST(IDelegateTest, BooleanComboOffersEmptyTrueFalse)
{
    TypedTable t;
    auto e = t.editor(1);
    auto *combo = qobject_cast<QComboBox *>(e.get());
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1).toStdString(), "true");
    t.delegate->setEditorData(combo, t.cell(1));
    EXPECT_EQ(combo->currentIndex(), 0);
    combo->setCurrentIndex(2);
    t.delegate->setModelData(combo, t.model, t.cell(1));
    EXPECT_EQ(t.value(t.fBool).type(), IV_BOOL);
    EXPECT_FALSE(t.value(t.fBool).toBool());
    EXPECT_EQ(t.shown(1), "2");
    // Choosing the empty entry writes the empty value.
    t.delegate->setEditorData(combo, t.cell(1));
    combo->setCurrentIndex(0);
    t.delegate->setModelData(combo, t.model, t.cell(1));
    EXPECT_EQ(t.value(t.fBool).type(), IV_EMPTY);
}

TEST(IDelegateTest, UnchangedEditorsWriteNothingBack)
{
    TypedTable t;
    t.object->setValueByTypeId(t.fDouble->typeId(), IVariantEx(1.0 / 3.0));
    t.object->setValueByTypeId(t.fFloat->typeId(), IVariantEx(1.1f));
    t.object->setValueByTypeId(t.fTime->typeId(), IVariantEx(ITime(8, 5, 1, 999)));
    EXPECT_EQ(t.shown(4), "0.3333333333333333");
    EXPECT_EQ(t.shown(5), "1.1");
    EXPECT_EQ(t.shown(3), "08:05:01.999");
    for (int column : {3, 4, 5}) {
        auto e = t.editor(column);
        t.delegate->setEditorData(e.get(), t.cell(column));
        t.delegate->setModelData(e.get(), t.model, t.cell(column));
    }
    EXPECT_EQ(t.value(t.fDouble).toDouble(), 1.0 / 3.0);
    EXPECT_EQ(t.value(t.fFloat).toFloat(), 1.1f);
    EXPECT_EQ(t.value(t.fTime).toTime(), ITime(8, 5, 1, 999));
}

TEST(IDelegateTest, MasksAndReadOnlyEditors)
{
    EXPECT_EQ(UIFormats::inputMask("yyyy-MM-dd").toStdString(), "0000-00-00");
    EXPECT_EQ(UIFormats::inputMask("hh:mm:ss.SSS").toStdString(), "00:00:00.000");
    EXPECT_EQ(UIFormats::inputMask("hh:mm ??").toStdString(), "00:00 xx");
    TypedTable t;
    auto e = t.editor(2);
    EXPECT_EQ(static_cast<QLineEdit *>(e.get())->inputMask().toStdString(), "0000-00-00");
    auto s16 = t.editor(0);
    t.delegate->setEditorData(s16.get(), t.cell(0));
    static_cast<QLineEdit *>(s16.get())->setText(QStringLiteral("5"));
    static_cast<QLineEdit *>(s16.get())->setReadOnly(true);
    t.delegate->setModelData(s16.get(), t.model, t.cell(0));
    EXPECT_EQ(t.value(t.fShort).type(), IV_EMPTY);
}

TEST(IDelegateTest, ReferenceCellsWriteBackOnlyAChangedChoice)
{
    nodeviewfixture::Gallery g;
    auto folderObject = g.makeFolder("F");
    auto x = g.makeMedia(g.image, "x");
    auto y = g.makeMedia(g.image, "y");
    g.iconOf(folderObject)->Attach(x, nullptr);
    auto folders = FwClassObjectV::Create(g.ctx, g.folder);
    folders->Add(folderObject);
    auto images = FwClassObjectV::Create(g.ctx, g.image);
    images->Add(x);
    images->Add(y);
    auto s = g.scope("Gallery::Folder(name, icon.title){icon(title)}");
    s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
    s->rootScopeItem()->subScopeItem(0)->setScopedClassObjects(std::make_shared<IClassObjectV>(images));
    INodeViewTable table{nullptr, false};
    table.setNodeView(FwNodeView::Create(folders, s));
    IDelegate *delegate = table.delegate();
    UINodeViewModel *model = table.nodeViewModel();
    std::vector<bool> updates;
    QObject::connect(model, &UINodeViewModel::objectsUpdated, [&](bool b) { updates.push_back(b); });
    auto icon = [&] { return g.iconOf(folderObject)->classObject()->activeObjCore(); };

    const QModelIndex cell = model->index(0, 1);
    std::unique_ptr<QWidget> editor(delegate->createEditor(&table, QStyleOptionViewItem(), cell));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(combo, nullptr);
    delegate->setEditorData(combo, cell);
    EXPECT_EQ(combo->currentText().toStdString(), "x");
    // A commit of the untouched editor (as the form's submit does) writes nothing.
    delegate->setModelData(combo, model, cell);
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(icon(), x->activeObjCore());
    combo->setCurrentIndex(combo->findText(QStringLiteral("y")));
    delegate->setModelData(combo, model, cell);
    EXPECT_EQ(updates, std::vector<bool>{true});
    EXPECT_EQ(icon(), y->activeObjCore());
    // Committed again without a new choice: still one write.
    delegate->setModelData(combo, model, cell);
    EXPECT_EQ(updates.size(), 1u);
}

// "Open from Server..." follows the file a file editor shows: off while the
// file is only attached, on once it is stored, also in an editor made before
// the save; off in a read-only editor.
TEST(IDelegateTest, FileEditorOffersTheStoredFileFromTheServer)
{
    TypedTable t;
    auto file = std::make_shared<FwFileInfo>();
    file->setFilePath("/tmp/poster.png", /*setName=*/true);
    file->setAction('N');
    t.object->setValueByTypeId(t.fFile->typeId(), IVariantEx(std::static_pointer_cast<IFileInfo>(file)));
    auto e = t.editor(6);
    auto *edit = qobject_cast<IFileEdit *>(e.get());
    ASSERT_NE(edit, nullptr);
    t.delegate->setEditorData(edit, t.cell(6));
    EXPECT_EQ(edit->fileName().toStdString(), "poster.png");
    EXPECT_FALSE(edit->openServerButton()->isEnabled());
    file->setAction(' ');
    t.delegate->setEditorData(edit, t.cell(6));
    EXPECT_TRUE(edit->openServerButton()->isEnabled());
    edit->setReadOnly(true);
    t.delegate->setEditorData(edit, t.cell(6));
    EXPECT_FALSE(edit->openServerButton()->isEnabled());
}

// A file or a text written into a cell that had none is stored filled: when
// the views hear of the change, the cell already holds what was written, so
// an editor refreshed then shows it.
TEST(IDelegateTest, AFileOrTextWrittenIntoAnEmptyCellIsStoredFilled)
{
    TypedTable t;
    std::vector<std::string> seen;
    QObject::connect(t.model, &QAbstractItemModel::dataChanged, [&] {
        auto file = t.value(t.fFile).toFileInfo();
        auto notes = t.value(t.fNotes).toByteBuffer();
        const std::string text =
            notes && notes->size() > 0 ? std::string(reinterpret_cast<const char *>(notes->data())) : "none";
        seen.push_back((file ? file->fileName() + ";" + file->filePath() : std::string("none")) + " " + text);
    });
    ASSERT_TRUE(t.model->setData(t.cell(6), QStringLiteral("poster.png;/tmp/poster.png"), Qt::EditRole));
    ASSERT_TRUE(t.model->setData(t.cell(7), QStringLiteral("a note"), Qt::EditRole));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "poster.png;/tmp/poster.png none");
    EXPECT_EQ(seen[1], "poster.png;/tmp/poster.png a note");
}

// The person's edits, and only they, are reported as updates: typing in a
// line edit and a choice in a combo box, not the values the delegate shows.
TEST(IDelegateTest, EditsUnderWayAreReportedAsUpdates)
{
    TypedTable t;
    int updates = 0;
    QObject::connect(t.model, &UINodeViewModel::objectsUpdated, [&](bool changed) { updates += changed ? 1 : 0; });
    auto line = t.editor(0);
    auto combo = t.editor(1);
    t.delegate->setEditorData(line.get(), t.cell(0));
    t.delegate->setEditorData(combo.get(), t.cell(1));
    static_cast<QLineEdit *>(line.get())->setText(QStringLiteral("4"));
    EXPECT_EQ(updates, 0);
    emit static_cast<QLineEdit *>(line.get())->textEdited(QStringLiteral("4"));
    EXPECT_EQ(updates, 1);
    emit static_cast<QComboBox *>(combo.get())->activated(1);
    EXPECT_EQ(updates, 2);
}

// A form whose editors all wait to write (none was left yet) writes every
// one of them when its edits are committed: the first cell written does not
// reset the others to the stored values.
TEST(IDelegateTest, AFormCommitsEveryEditorThatWaits)
{
    TypedTable t;
    INodeViewWidget widget(t.view->subNodeView(0));
    auto *form = qobject_cast<INodeViewMaskWidget *>(widget.roleWidget(std::string()));
    ASSERT_NE(form, nullptr);
    auto *s16 = qobject_cast<QLineEdit *>(form->nodeViewEditorEntry("s16").editor);
    auto *flag = qobject_cast<QComboBox *>(form->nodeViewEditorEntry("flag").editor);
    ASSERT_TRUE(s16 && flag);
    s16->setText(QStringLiteral("7"));
    flag->setCurrentIndex(1);
    widget.p()->commitEditors();
    EXPECT_EQ(t.value(t.fShort).toString(), "7");
    EXPECT_EQ(t.value(t.fBool).type(), IV_BOOL);
    EXPECT_TRUE(t.value(t.fBool).toBool());
}
