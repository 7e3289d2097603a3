// ipallwick.h: the widget kit's public interface for SDK users. The widget
// kit builds on the framework core; until it declares widgets of its own this
// header gives the core's interface.
#pragma once

#include "itessary.h"
