// ilogger.h: the base library's main log for SDK users.
#pragma once

#include "idefs.h"

#include "common/ilogger.h"
