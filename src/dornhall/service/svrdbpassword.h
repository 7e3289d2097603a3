// The enciphered database passwords of the server configuration: a service's
// DBPASSWD value is AES-256-GCM cipher text (encrPassword of common) under a
// key text kept in a file of its own, which the unnamed section's
// DBPASSWD_KEYFILE setting names. Neither the key nor a password is ever
// logged or put into an exception text.
#pragma once

#include "dornhall/dornhall_export.h"

#include <string>

class CmConfigFile;

/// The key text: the content of the file DBPASSWD_KEYFILE names (a relative
/// path is taken from the directory of the loaded configuration file), without
/// trailing line ends and blanks. Throws IException kind 0 "DBPASSWD_KEYFILE
/// is not set" when the setting is missing or empty, kind 1 or 9 when the
/// file cannot be read, kind 0 "DBPASSWD_KEYFILE names an empty file: " and
/// the path when no key text is left.
DORNHALL_EXPORT std::string dbPasswordKey(const CmConfigFile &config);

/// The clear password of a DBPASSWD value under the key of `config`; the
/// empty value stands for no password. Throws as dbPasswordKey and as
/// decrPassword ("Cannot decipher password: ...").
DORNHALL_EXPORT std::string decipherDbPassword(const std::string &stored, const CmConfigFile &config);
