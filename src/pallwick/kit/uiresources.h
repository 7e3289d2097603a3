// The widget kit's image resources (the icons under ":/images/").
#pragma once

#include "pallwick/pallwick_export.h"

/// Registers the kit's images with Qt's resource system. Loading the library
/// registers them too; widgets that show them call this to make sure.
/// Calling it again does nothing.
PALLWICK_EXPORT void registerWidgetKitResources();
