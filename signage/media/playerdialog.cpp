#include "media/playerdialog.h"

PlayerDialog::PlayerDialog(const QString &path, QWidget *parent) : QDialog(parent), m_path(path) {}
