// TemplateChooserDialog: the modal "Choose Template" dialog over the
// template library's shared node view.
#pragma once

#include <QDialog>

#include <memory>

class Template;

/// Picks the template a new playlist is made from. GUI thread only.
class TemplateChooserDialog : public QDialog {
    Q_OBJECT
public:
    explicit TemplateChooserDialog(QWidget *parent = nullptr);
    ~TemplateChooserDialog() override;

    /// After an accepted run the chosen template, otherwise an empty
    /// reference (a null template).
    std::shared_ptr<Template> selectedTemplate() const { return m_selected; }

private:
    std::shared_ptr<Template> m_selected;
};
