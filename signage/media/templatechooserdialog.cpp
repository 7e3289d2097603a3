/*
 * Constructs the dialog on its Qt parent; the selection starts as a null reference.
 */
#include "media/templatechooserdialog.h"

#include "Template.h"

TemplateChooserDialog::TemplateChooserDialog(QWidget *parent) : QDialog(parent) {}

TemplateChooserDialog::~TemplateChooserDialog() = default;
