// ischema.h: the public interfaces of the schema meta-model for SDK users
// (ISchema, ITypeEx, IClass, IAssociation, IField, IPackage and the roles).
#pragma once

#include "icommon.h"

#include "tessary/schema/ischema.h"
