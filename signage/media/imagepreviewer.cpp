#include "media/imagepreviewer.h"

ImagePreviewer::ImagePreviewer(const QString &path, QWidget *parent) : QDialog(parent), m_path(path) {}
