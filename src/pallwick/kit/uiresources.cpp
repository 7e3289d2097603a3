#include "pallwick/kit/uiresources.h"

#include <QtCore/qglobal.h>

void registerWidgetKitResources()
{
    // Registering the same resource data again is a no-op in Qt.
    Q_INIT_RESOURCE(pallwick_images);
}
