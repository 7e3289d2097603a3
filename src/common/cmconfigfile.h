// CmConfigFile: the INI configuration of a process.
//
// A configuration file is small (tens of lines) and read once at start-up;
// afterwards it is only read. Its form:
//
//   ; comment              (whole lines starting with ';' or '#')
//   SERVERPORT = 49588     (keys before any section: the unnamed section "")
//   [service]              (a named section, here of one service)
//   DBTYPE = sqlite
//
// Keys and values are the text before and after the first '=', trimmed of
// blanks; section names and keys are matched exactly, case included. Values
// are kept as written: no quotes are removed and ';' or '#' inside a value is
// part of it (connection strings and passwords may hold them).
#pragma once

#include "common_export.h"

#include <string>
#include <utility>
#include <vector>

/// An INI configuration: sections in file order, each with its keys in file
/// order.
///
/// Reentrant; the process's configuration (instance()) is loaded on one
/// thread at start-up, before other threads read it. Loading or changing it
/// while other threads read is not safe. Non-copyable.
class COMMON_EXPORT CmConfigFile {
public:
    /// The keys of a section with their values, in file order.
    using Entries = std::vector<std::pair<std::string, std::string>>;

    struct Section {
        std::string name; ///< "" for the keys before the first [section]
        Entries entries;
    };

    // Keys of the server configuration. Unnamed section:
    static constexpr const char *SERVERPORT = "SERVERPORT";
    static constexpr const char *APPLICATION_TIMEOUT_SEC = "APPLICATION_TIMEOUT_SEC";
    static constexpr const char *LOGFILE = "LOGFILE";
    static constexpr const char *LOGLEVEL = "LOGLEVEL";
    static constexpr const char *USE_SSL = "USE_SSL";
    static constexpr const char *EXTLIBDIR = "EXTLIBDIR";
    /// Directory holding the data directories of all services (serviceDataRoot).
    static constexpr const char *DATAROOT = "DATAROOT";
    /// File holding the key text under which every DBPASSWD is enciphered.
    static constexpr const char *DBPASSWD_KEYFILE = "DBPASSWD_KEYFILE";
    /// Server: certificate chain and private key (PEM files) of the TLS port.
    static constexpr const char *SSL_CERTFILE = "SSL_CERTFILE";
    static constexpr const char *SSL_KEYFILE = "SSL_KEYFILE";
    /// Client: CA certificates (PEM file) that a server's certificate must
    /// chain to; without it the system's store.
    static constexpr const char *SSL_CAFILE = "SSL_CAFILE";
    /// Client: seconds the stub waits for a server to take a connection
    /// and for each part of its answer before it gives the call up.
    static constexpr const char *CLIENT_TIMEOUT_SEC = "CLIENT_TIMEOUT_SEC";
    /// Server: address to listen on; empty or missing: every interface.
    static constexpr const char *LISTEN_ADDRESS = "LISTEN_ADDRESS";
    /// Server: seconds a single read or write of a client connection may take.
    static constexpr const char *CONNECTION_TIMEOUT_SEC = "CONNECTION_TIMEOUT_SEC";
    /// Server: seconds one call of a client connection may wait for its
    /// peer in all (reading the request, writing the reply, a file's bytes
    /// included); the time the server works on the call does not count.
    static constexpr const char *CALL_TIMEOUT_SEC = "CALL_TIMEOUT_SEC";
    /// Server: least bytes per second a peer must take of its reply, judged
    /// over each CONNECTION_TIMEOUT_SEC of waiting for it; 0: none.
    static constexpr const char *MIN_REPLY_BYTES_PER_SEC = "MIN_REPLY_BYTES_PER_SEC";
    /// Server: seconds a remote request's time may lie behind the newest one
    /// accepted for its application.
    static constexpr const char *REQUEST_WINDOW_SEC = "REQUEST_WINDOW_SEC";
    /// Server: most applications registered at once.
    static constexpr const char *MAX_APPLICATIONS = "MAX_APPLICATIONS";
    /// Server: seconds a connection's TLS handshake and request may wait
    /// for the peer in all (file content aside).
    static constexpr const char *REQUEST_TIMEOUT_SEC = "REQUEST_TIMEOUT_SEC";
    /// Server: seconds from a connection's accept for its TLS handshake and
    /// the opening of its request (up to the call's session check).
    static constexpr const char *HANDSHAKE_TIMEOUT_SEC = "HANDSHAKE_TIMEOUT_SEC";
    /// Server: most calls of one user of a service served at once; below
    /// the number of call workers.
    static constexpr const char *MAX_USER_CALLS = "MAX_USER_CALLS";
    /// Server: most calls of one peer address served at once; below the
    /// number of call workers.
    static constexpr const char *MAX_ADDRESS_CALLS = "MAX_ADDRESS_CALLS";
    /// Server: most connections of one peer address opening, waiting or in
    /// work.
    static constexpr const char *MAX_CONNECTIONS_PER_ADDRESS = "MAX_CONNECTIONS_PER_ADDRESS";
    /// Server: most bytes of one request, file content aside.
    static constexpr const char *MAX_REQUEST_BYTES = "MAX_REQUEST_BYTES";
    /// Server: seconds a connected application may stay without a session
    /// before it is dropped.
    static constexpr const char *SIGNIN_TIMEOUT_SEC = "SIGNIN_TIMEOUT_SEC";
    /// Server: most applications of one peer address without a session.
    static constexpr const char *MAX_UNSIGNED_PER_ADDRESS = "MAX_UNSIGNED_PER_ADDRESS";
    /// Server: most bytes of file content one call may carry, all files
    /// together.
    static constexpr const char *MAX_FILE_BYTES = "MAX_FILE_BYTES";
    /// Server: most bytes one registration of user class objects makes the
    /// server hold (decoded size counted).
    static constexpr const char *MAX_REGISTRATION_BYTES = "MAX_REGISTRATION_BYTES";
    /// Server: most applications one user of a service holds sessions on at
    /// once; below MAX_APPLICATIONS.
    static constexpr const char *MAX_USER_APPLICATIONS = "MAX_USER_APPLICATIONS";
    /// Server: most applications registered from one peer address, signed
    /// in or not; below MAX_APPLICATIONS.
    static constexpr const char *MAX_APPLICATIONS_PER_ADDRESS = "MAX_APPLICATIONS_PER_ADDRESS";
    // Keys of a service's section:
    static constexpr const char *DBTYPE = "DBTYPE";
    static constexpr const char *DBUSER = "DBUSER";
    static constexpr const char *DBPASSWD = "DBPASSWD";
    static constexpr const char *DBSTRING = "DBSTRING";
    static constexpr const char *DATADIR = "DATADIR";
    /// Most pooled database connections of the service in use at once.
    static constexpr const char *MAXCONNECTIONS = "MAXCONNECTIONS";
    /// Most own database connections of the service's sessions (those not in
    /// auto-commit mode) open at once.
    static constexpr const char *MAXOWNCONNECTIONS = "MAXOWNCONNECTIONS";
    /// Most open sessions of one application in the service.
    static constexpr const char *MAXAPPSESSIONS = "MAXAPPSESSIONS";
    /// Most own database connections of one user's sessions in the service;
    /// below MAXOWNCONNECTIONS.
    static constexpr const char *MAXUSEROWNCONNECTIONS = "MAXUSEROWNCONNECTIONS";

    /// An empty configuration: no sections, no path.
    CmConfigFile();
    ~CmConfigFile();
    CmConfigFile(const CmConfigFile &) = delete;
    CmConfigFile &operator=(const CmConfigFile &) = delete;

    /// The configuration of the process. Empty until something loads it; lives
    /// until the process ends (clear() empties it).
    static CmConfigFile &instance();

    /// Reads the INI file at `path`, replacing the present content.
    ///
    /// Throws IException kind 1 (IEX_FILE) when the file cannot be opened and
    /// kind 2 (IEX_PARSE, argument 0 the line number, counted from 1) for a
    /// malformed line: neither blank, a comment, "[name]" with a non-empty name
    /// (a comment may follow the bracket) nor "key = value" with a non-empty
    /// key. On an exception the present content is kept unchanged.
    void loadConfigFile(const std::string &path);

    /// As loadConfigFile for a text in memory; path() becomes empty.
    /// Throws IException kind 2 for a malformed line.
    void loadConfigText(const std::string &text);

    /// Empties the configuration and forgets its path.
    void clear();

    /// The path given to the last successful loadConfigFile; empty when none.
    const std::string &path() const { return m_path; }

    /// All sections, in file order. After a load the unnamed section "" is
    /// always the first, empty when the file has no keys before its first
    /// section; a name that appears again continues its first section. Empty
    /// before anything was loaded.
    const std::vector<Section> &sections() const { return m_sections; }

    /// The section of that name ("" for the unnamed one), or null when absent.
    /// The pointer stays valid until the configuration is loaded, changed or
    /// cleared.
    const Section *section(const std::string &name) const;

    /// The value of `key` in `section`, or `defaultValue` when the section or
    /// the key is absent. A key given twice in a section has the value of its
    /// last occurrence and keeps the place of its first.
    std::string value(const std::string &section, const std::string &key,
                      const std::string &defaultValue = std::string()) const;

    /// Sets a key, appending the section and the key when they are new
    /// (configurations built in code, as by tests and tools).
    void setValue(const std::string &section, const std::string &key, const std::string &value);

    /// The directory, ending in '/', under which the data directory of the
    /// service `serviceName` lies (the data directory is this followed by the
    /// service name). The same for every service:
    ///  - the unnamed section's DATAROOT value when not empty; a relative path
    ///    is taken relative to the directory of the loaded file (to the working
    ///    directory when no file was loaded);
    ///  - otherwise "data/" in the directory of the loaded file;
    ///  - otherwise, with no file loaded, "$HOME/.vkb/data/", or "vkb/data/" in
    ///    the system's temporary directory when HOME is not set.
    /// A service section's DATADIR key does not move it. Never throws.
    std::string serviceDataRoot(const std::string &serviceName) const;

private:
    void parse(const std::string &text, const std::string &path);

    std::string m_path;
    std::string m_directory; // absolute directory of m_path, ending in '/'; empty without a file
    std::vector<Section> m_sections;
};
