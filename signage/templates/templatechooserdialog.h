// TemplateChooserDialog: the modal "Choose Template" dialog over the
// template library's shared node view, in which the user picks the template
// a new playlist is made from.
#pragma once

#include "tessary/scope/iscopeitem.h"

#include <QDialog>

#include <memory>

class QDialogButtonBox;
class QModelIndex;
class Template;
class TemplateList;

/// GUI thread only. Constructed without parent and run modally by its
/// caller. From construction until it closes (or is destroyed) the shared
/// template node view offers no New and Delete entries, on the template page
/// too; the entries come back when it closes.
class TemplateChooserDialog : public QDialog {
    Q_OBJECT
public:
    /// Shows the shared template node view, loading the templates first
    /// when the template page never did (a failed load shows "Error" and
    /// leaves the list empty).
    explicit TemplateChooserDialog(QWidget *parent = nullptr);
    ~TemplateChooserDialog() override;

    /// After an accepted run the chosen template, otherwise an empty
    /// reference (a null template).
    std::shared_ptr<Template> selectedTemplate() const { return m_selected; }
    TemplateList *list() const { return m_list; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    /// Takes the first selected template and closes as accepted; without a
    /// selection it shows "Please choose a format" under "Format" and stays.
    void accept() override;
    void reject() override;
    void listDoubleClicked(const QModelIndex &index);
    /// Ok is enabled exactly when the last press hit a template.
    void listClickedValid(bool valid);

private:
    /// Puts the saved node actions back on the shared scope item, once.
    void restoreNodeActions();

    std::shared_ptr<Template> m_selected;
    TemplateList *m_list;
    QDialogButtonBox *m_buttons;
    std::weak_ptr<IScopeItem> m_hiddenItem;    // the shared scope item whose actions this dialog hid
    INodeAction m_savedNodeActions = INA_NONE; // its actions before
};
