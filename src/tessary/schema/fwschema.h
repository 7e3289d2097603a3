// FwSchema: the common part of every schema element: identity, owning
// service context, local-copy flag, temporary ids, the common frame of every
// element record and the whole element record led by its kind.
//
// Local copies. An element constructed with its local-copy flag set (or made
// by cloneLocal) never links itself into a live tree: every element it
// refers to is replaced by a reference copy (same kind, id, name and type id,
// local-copy flag clear, no owner) that the local copy owns. Change records
// carry local copies; a receiver resolves their references by id.
#pragma once

#include "tessary/schema/ischema.h"
#include "tessary/core/tessary_export.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class IIStream;
class IServerTask;

/// Base of every schema element. Owner thread only (a schema tree is used
/// by one thread at a time); newId alone may be called from any thread.
class TESSARY_EXPORT FwSchema : public virtual ISchema {
public:
    /// Copies all seven fields; links nothing.
    FwSchema(const FwSchema &other);
    FwSchema &operator=(const FwSchema &other);
    ~FwSchema() override;

    /// The service the element belongs to (not owned).
    IServiceCtx *serviceCtx() const { return m_serviceCtx; }
    int id() const override;
    ISchemaType fwType() const override;
    const std::string &name() const override;
    int64_t typeId() const override;
    std::string qualifiedName() const override;
    bool localCopy() const { return m_localCopy; }

    /// Setters store the value and recompute nothing: the qualified name and
    /// type id stay as they are until the next prepare.
    void setId(int id) { m_id = id; }
    void setTypeId(int64_t typeId) { m_typeId = typeId; }
    void setLocalCopy(bool localCopy) { m_localCopy = localCopy; }
    virtual void setName(const std::string &name);

    /// The next temporary id: -11 on the first call of a process, then -12,
    /// and so on; shared by all element kinds. Thread-safe.
    static int newId();

    /// Computes the qualified name and type id (hash of the qualified name)
    /// of the element and of the elements it owns, as each kind defines.
    virtual void prepare() = 0;
    /// A detached copy of the element (same class, service context, id, name
    /// and kind values, local-copy flag set) whose references are reference
    /// copies; type id 0 and empty qualified name until prepared. The caller
    /// owns it.
    virtual FwSchema *cloneLocal() const = 0;

    /// Writes the element's kind code (int) and then the record of its kind
    /// on the task's stream. Kinds without a record (1, 6, and those whose
    /// writer is not linked in) write the code alone. Stream failures
    /// (IException) pass through.
    void serializeSchema(IServerTask *task) const;
    /// Reads a kind code and the record of that kind; returns the new
    /// element (owned by the caller), or null for a kind without a reader
    /// (nothing after the code is consumed then). The task's service context
    /// and root package must be set. Stream failures and the readers'
    /// IExceptions pass through; a partly read element is not handed out.
    static FwSchema *deserializeSchema(IServerTask *task);

    /// The process-wide counter behind newId; starts at -10.
    static std::atomic<int> seq_temp;

protected:
    /// Sets the five given values; type id 0 and empty qualified name.
    FwSchema(IServiceCtx *serviceCtx, int id, ISchemaType fwType, const std::string &name,
             bool localCopy);

    /// The common frame on the task's stream: id, kind, local-copy flag,
    /// name, type id.
    void serialize(IServerTask *task) const;
    void deserialize(IServerTask *task);
    void writeFrame(const std::shared_ptr<IIStream> &stream) const;
    /// Reads the frame into this element; the kind read replaces the
    /// constructor's.
    void readFrame(const std::shared_ptr<IIStream> &stream);
    /// Reads the frame into this element and refuses a record that claims
    /// another kind than the element's own: IException kind 0 "<what> record
    /// carries element kind <read> where kind <own> was expected" (`file`
    /// and `function` name the reader); the element keeps its own kind.
    void readOwnFrame(const std::shared_ptr<IIStream> &stream, const char *file, const char *function,
                      const char *what);

    void setFwType(ISchemaType fwType) { m_fwType = fwType; }
    void setQualifiedName(const std::string &qualifiedName) { m_qualifiedName = qualifiedName; }
    /// Stores `qualifiedName` and its hash as the type id.
    void applyQualifiedName(const std::string &qualifiedName);

    /// Reads an element count. Throws IException kind 0 naming the count
    /// when it is negative or above the stream's length limit.
    static int readCount(const std::shared_ptr<IIStream> &stream, const char *file,
                         const char *function, const char *what);

private:
    IServiceCtx *m_serviceCtx = nullptr;
    int m_id = 0;
    ISchemaType m_fwType = IST_PACKAGE;
    std::string m_name;
    bool m_localCopy = false;
    int64_t m_typeId = 0;
    std::string m_qualifiedName;
};

/// `prefix`, "::" when `prefix` is not empty, and `name`.
TESSARY_EXPORT std::string joinQualifiedName(const std::string &prefix, const std::string &name);
