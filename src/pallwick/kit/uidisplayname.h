// toDisplayName: how the widget kit shows a model name to users.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QString>

#include <string>

/// The UTF-8 model name with every "_" shown as a blank. All column headers,
/// tab titles and menu entries that show model names go through it.
PALLWICK_EXPORT QString toDisplayName(const std::string &name);
