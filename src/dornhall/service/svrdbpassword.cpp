/*
 * Turns a stored database password into clear text with a key read from a separate file. The
 * deciphering function fetches the key itself and keeps no copy between calls, so callers need
 * only the stored value and the configuration.
 */
#include "dornhall/service/svrdbpassword.h"

#include "cmconfigfile.h"
#include "cmcrypto.h"
#include "cmfile.h"
#include "ibytebuffer.h"
#include "iexception.h"

namespace {

const char *const sourceFile = "src/dornhall/svrdbpassword";

} // namespace

std::string dbPasswordKey(const CmConfigFile &config)
{
    std::string path = config.value(std::string(), CmConfigFile::DBPASSWD_KEYFILE);
    if (path.empty())
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "dbPasswordKey", "DBPASSWD_KEYFILE is not set");
    // With the configuration loaded from /etc/app/server.conf, keys/db.key becomes
    // /etc/app/keys/db.key; without a known configuration path, a relative name stays as it is.
    if (path[0] != '/' && !config.path().empty())
        path = joinPath(dirName(config.path()), path);
    const std::shared_ptr<IByteBuffer> content = IByteBuffer::fromFile(path);
    std::string key(reinterpret_cast<const char *>(content->data()), content->size());
    // Only the tail is cut: "abc \r\n" gives "abc", while leading blanks stay part of the key.
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ' || key.back() == '\t'))
        key.pop_back();
    if (key.empty())
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "dbPasswordKey",
                         "DBPASSWD_KEYFILE names an empty file: " + path);
    return key;
}

std::string decipherDbPassword(const std::string &stored, const CmConfigFile &config)
{
    // Returns before the key is looked up, so a service without a password needs no
    // DBPASSWD_KEYFILE.
    if (stored.empty())
        return std::string();
    return decrPassword(stored, dbPasswordKey(config));
}
