/*
 * Titles the add-on dialog and stores the mode it is given.
 */
#include "shell/webaddondialog.h"

WebAddOnDialog::WebAddOnDialog(QWidget *parent, int mode) : QDialog(parent), m_mode(mode)
{
    setWindowTitle(tr("Manage AddOns"));
}
