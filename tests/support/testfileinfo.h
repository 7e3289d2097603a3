// A small file info for tests of file values: it keeps its fields in memory,
// follows the naming, copy, reset and rollback rules of file attachments in
// their simplest form, and writes a short record (name, path, action) so
// that value records can be compared byte for byte.
#pragma once

#include "tessary/schema/fwfield.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "ibytebuffer.h"
#include "iistream.h"
#include "ivariant.h"

#include <memory>
#include <string>

namespace testfileinfo {

// Keeps a file value's name, path and one-character action in memory and can stand in for the
// library's file infos while a MakersScope lives. Renames go through setFileName, which notes the
// old name so that rollback can restore it; setFilePath and copy both build on it. A record
// written by serialize is read back by read in the same field order. Call counters and the last
// target directory let a test see what its callers did.
class TestFileInfo : public IFileInfo {
public:
    TestFileInfo() = default;
    TestFileInfo(std::string name, std::string path, char action = 'N')
        : m_name(std::move(name)), m_path(std::move(path)), m_action(action)
    {
    }
    TestFileInfo(const TestFileInfo &) = default;

    std::string fileName() const override { return m_name; }
    bool setFileName(const std::string &name) override
    {
        if (name == m_name)
            return false;
        // Only the first rename from action ' ' saves a backup. Renaming "a.txt" to "b.txt" and
        // then "c.txt" keeps "a.txt", because the action is already 'U' the second time.
        if (m_action == ' ') {
            m_action = 'U';
            m_backupName = m_name;
        }
        m_name = name;
        return true;
    }
    std::string filePath() const override { return m_path; }
    bool setFilePath(const std::string &path, bool setName) override
    {
        ++setFilePathCalls;
        if (path == m_path)
            return false;
        m_path = path;
        // An empty path is stored but leaves the name alone and reports false, although the path
        // did change.
        if (path.empty())
            return false;
        // "/tmp/b.txt" yields "b.txt". Without a slash, npos + 1 wraps to 0 and the whole path
        // becomes the name.
        if (setName)
            setFileName(path.substr(path.find_last_of('/') + 1));
        return true;
    }
    int64_t objectId() const override { return m_objCoreId; }
    IField *field() const override { return m_field; }
    std::shared_ptr<IByteBuffer> memCache() const override { return m_memCache; }
    bool serializeWithFile() const override { return m_serializeWithFile; }
    void setSerializeWithFile(bool on) override { m_serializeWithFile = on; }
    uint64_t fileSize() const override { return 0; }
    std::string toBackendFilename() const override { return m_name; }
    std::string signature() const override { return m_signature; }
    void loadFileIntoMemory() override {}

    char action() const override { return m_action; }
    void setAction(char action) override { m_action = action; }
    void setField(FwField *field) override { m_field = field; }
    void setObjCore(FwObjCore *core) override { m_objCore = core; }
    void setObjCoreId(int64_t id) override { m_objCoreId = id; }
    void setMemCache(std::shared_ptr<CmByteBuffer> memCache) override { m_memCache = std::move(memCache); }
    bool copy(const std::shared_ptr<IFileInfo> &other) override
    {
        ++copyCalls;
        // Compared before the setters below overwrite the old values.
        const bool differed = m_name != other->fileName() || m_path != other->filePath();
        setFilePath(other->filePath(), true);
        // Needed besides the path, since the other's name may differ from its path's last part, or
        // its path may be empty.
        setFileName(other->fileName());
        m_signature = other->signature();
        m_objCoreId = other->objectId();
        // Must follow the setters: a rename can turn ' ' into 'U', and the copy has to end with
        // the other's action.
        m_action = other->action();
        m_serializeWithFile = other->serializeWithFile();
        return differed;
    }
    // Clears the name directly, not through setFileName, so no backup is taken and the action
    // stays as it was.
    void reset() override
    {
        m_name.clear();
        m_path.clear();
        m_serializeWithFile = true;
    }
    void rollback() override
    {
        // Without a recorded rename there is no backup to restore, so other actions leave
        // everything untouched.
        if (m_action != 'U')
            return;
        m_name = m_backupName;
        m_path.clear();
        m_backupName.clear();
        m_action = ' ';
    }
    uint64_t dataSize() const override { return 48 + m_name.size() + m_path.size() + m_signature.size(); }
    // The copy constructor also carries over the counters and the raw pointers, and shares the
    // memory cache.
    std::shared_ptr<IFileInfo> clone() const override { return std::make_shared<TestFileInfo>(*this); }
    void serialize(IServerTask *task) const override
    {
        const std::shared_ptr<IIStream> stream = task->p()->istream();
        IVariant(m_name).serialize(stream);
        IVariant(m_path).serialize(stream);
        IVariant(m_action).serialize(stream);
    }

    static std::shared_ptr<IFileInfo> make() { return std::make_shared<TestFileInfo>(); }
    static std::shared_ptr<IFileInfo> read(IServerTask *task, const std::string &targetDir)
    {
        lastTargetDir() = targetDir;
        const std::shared_ptr<IIStream> stream = task->p()->istream();
        auto info = std::make_shared<TestFileInfo>();
        // These three reads must match the order in serialize, as the record carries no field
        // names.
        info->m_name = IVariant::deserialize(stream).toString();
        info->m_path = IVariant::deserialize(stream).toString();
        info->m_action = IVariant::deserialize(stream).toChar();
        return info;
    }
    static std::string &lastTargetDir()
    {
        // Shared by the whole process, so a value from an earlier read persists until the next
        // one.
        static std::string dir = "(none)";
        return dir;
    }

    FwField *fwField() const { return m_field; }
    FwObjCore *objCore() const { return m_objCore; }
    const std::string &backupName() const { return m_backupName; }

    int copyCalls = 0;
    int setFilePathCalls = 0;

private:
    std::string m_name;
    std::string m_path;
    std::string m_backupName;
    std::string m_signature;
    FwField *m_field = nullptr;
    FwObjCore *m_objCore = nullptr;
    int64_t m_objCoreId = 0;
    std::shared_ptr<IByteBuffer> m_memCache;
    bool m_serializeWithFile = true;
    char m_action = 'N';
};

/// Installs the test makers while it lives.
class MakersScope {
public:
    MakersScope() { IFileInfo::setMakers(&TestFileInfo::make, &TestFileInfo::read); }
    // Puts the library's own file infos back, so that later tests in the
    // same process create real ones.
    ~MakersScope() { FwFileInfo::installMakers(); }
    MakersScope(const MakersScope &) = delete;
    MakersScope &operator=(const MakersScope &) = delete;
};

// Bypasses the installed makers and returns the concrete type, which keeps the counters and
// backupName reachable.
inline std::shared_ptr<TestFileInfo> fileInfo(const std::string &name, const std::string &path = "",
                                               char action = 'N')
{
    return std::make_shared<TestFileInfo>(name, path, action);
}

} // namespace testfileinfo
