// itessary.h: the framework core's public interface for SDK users: the
// object-graph facades that generated model classes derive from (INode,
// IObject, IClassObject, IClassObjectV, IAssocObject, IAssocObjectV), values
// and file attachments, scopes and permissions, and the client runtime
// (service contexts, sessions, requests, node views).
#pragma once

#include "icommon.h"
#include "idefs.h"
#include "ilogger.h"
#include "ischema.h"

#include "tessary/graph/iassocobject.h"
#include "tessary/graph/iassocobjectv.h"
#include "tessary/graph/iattrhist.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/graph/inodev.h"
#include "tessary/graph/iobject.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/roles/irolecontext.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/scope/iscopev.h"
#include "tessary/view/inodeview.h"
