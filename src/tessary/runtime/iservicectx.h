// IServiceCtx: the exported face of a service context, one named service of
// a server as seen by one process (its name, schema, roles and local
// temporary directory).
#pragma once

#include "tessary/core/tessary_export.h"

#include <memory>
#include <string>

class IIStream;
class IPackage;
class IRoleContext;

/// A service as one process sees it. Implemented by FwServiceCtx; held by
/// shared pointers. Its accessors may be called from any thread once the
/// context is set up; setting it up belongs to one thread.
class TESSARY_EXPORT IServiceCtx {
public:
    virtual ~IServiceCtx();
    IServiceCtx(const IServiceCtx &) = delete;
    IServiceCtx &operator=(const IServiceCtx &) = delete;

    /// The service's name.
    virtual const std::string &serviceName() const = 0;
    /// This process's private temporary directory of the service, ending
    /// in '/'.
    virtual const std::string &tmpDir() const = 0;
    /// Writes the writer's system schema version (1) and then the service
    /// context record on `stream`. Throws IException as the record writer and
    /// the stream do.
    virtual void serialize(const std::shared_ptr<IIStream> &stream) const = 0;
    /// The service's schema (its root container package); null when unset.
    virtual IPackage *rootPackage() const = 0;
    /// The service's users, groups and permissions; null when unset.
    virtual IRoleContext *roleContext() const = 0;
    /// The service's user schema version; 0 until set.
    virtual int userSchemaVersion() const = 0;

    /// Reads what serialize(stream) wrote: a new context (building its local
    /// directories on this machine). Throws IException as the record reader
    /// and the stream do.
    static std::shared_ptr<IServiceCtx> deserialize(const std::shared_ptr<IIStream> &stream);

protected:
    IServiceCtx() = default;
};
