// icommon.h: the base library's public values for SDK users: IVariant and its
// stream, IException, dates and times, byte buffers.
#pragma once

#include "idefs.h"

#include "common/ibytebuffer.h"
#include "common/idatetime.h"
#include "common/iexception.h"
#include "common/iistream.h"
#include "common/ivariant.h"
