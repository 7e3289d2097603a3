/*
 * Parses INI text into a list of named sections and answers lookups on it by linear search. The
 * two load calls hand their text to one parser, which builds a separate section list and swaps it
 * in after the last line has passed, so a malformed line leaves the object as it was. Loading a
 * file also records its absolute directory, against which the data root is later resolved. Lookups
 * and edits work on the same section list, so an edit or a new load ends the validity of pointers
 * handed out before.
 */
#include "cmconfigfile.h"

#include "iexception.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// '\r' has to count as blank: getline splits at '\n' alone, so a file with CR LF line ends leaves
// a '\r' at the end of each line for trim to take off.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string trim(const std::string &s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    // Stopping at b keeps an all-blank string from running past its start; it yields an empty
    // result.
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Expects trimmed, non-empty text; parse tests for empty before each call.
bool isComment(const std::string &trimmed) { return trimmed[0] == ';' || trimmed[0] == '#'; }

std::string withSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// The pointer refers into the vector, so a later push_back on it may leave the pointer dangling.
CmConfigFile::Section *findSection(std::vector<CmConfigFile::Section> &sections, const std::string &name)
{
    for (auto &s : sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

// Overwrites a known key where it stands, which is how a repeated key keeps its first position but
// takes its last value.
void setEntry(CmConfigFile::Section &section, const std::string &key, const std::string &value)
{
    for (auto &entry : section.entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    section.entries.emplace_back(key, value);
}

} // namespace

CmConfigFile::CmConfigFile() = default;
CmConfigFile::~CmConfigFile() = default;

CmConfigFile &CmConfigFile::instance()
{
    static CmConfigFile config;
    return config;
}

void CmConfigFile::loadConfigFile(const std::string &path)
{
    // With the error code a missing path gives false here instead of throwing, and the open below
    // reports it. The directory test comes first because some platforms let a directory be opened
    // as a stream and fail only on reading.
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw IException(IEX_FILE, "src/common/cmconfigfile", __LINE__, "CmConfigFile::loadConfigFile",
                         "Cannot open config file (a directory): " + path, {IVariant(path)});
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw IException(IEX_FILE, "src/common/cmconfigfile", __LINE__, "CmConfigFile::loadConfigFile",
                         "Cannot open config file: " + path, {IVariant(path)});
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw IException(IEX_UNREADABLE, "src/common/cmconfigfile", __LINE__,
                         "CmConfigFile::loadConfigFile", "Cannot read config file: " + path,
                         {IVariant(path)});
    parse(text.str(), path);
}

void CmConfigFile::loadConfigText(const std::string &text) { parse(text, std::string()); }

void CmConfigFile::parse(const std::string &text, const std::string &path)
{
    std::vector<Section> sections;
    // The unnamed section exists before the first line is read, so index 0 is valid for keys that
    // precede any header.
    sections.push_back(Section{std::string(), Entries()});
    // An index rather than a pointer, because adding a section can move the others in memory.
    std::size_t current = 0;

    const auto malformed = [&path](int lineNumber, const std::string &line) {
        std::string message = "Malformed line " + std::to_string(lineNumber);
        if (!path.empty())
            message += " of " + path;
        message += ": " + line;
        return IException(IEX_PARSE, "src/common/cmconfigfile", __LINE__, "CmConfigFile::parse", message,
                          {IVariant(lineNumber)});
    };

    std::istringstream lines(text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(lines, raw)) {
        ++lineNumber;
        // Left in place, the mark would become part of the first key or hide a leading '['.
        if (lineNumber == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
            raw.erase(0, 3); // UTF-8 byte order mark
        const std::string line = trim(raw);
        if (line.empty() || isComment(line))
            continue;

        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string::npos)
                throw malformed(lineNumber, line);
            // "[ a ] ; note" gives the name "a" and the rest "; note", which is accepted; "[a] x"
            // is malformed.
            const std::string name = trim(line.substr(1, close - 1));
            const std::string rest = trim(line.substr(close + 1));
            if (name.empty() || (!rest.empty() && !isComment(rest)))
                throw malformed(lineNumber, line);
            // The size stands for "not found" and is also the index a newly added section
            // receives, so current is right in both cases.
            current = sections.size();
            for (std::size_t i = 0; i < sections.size(); ++i) {
                if (sections[i].name == name) {
                    current = i;
                    break;
                }
            }
            if (current == sections.size())
                sections.push_back(Section{name, Entries()});
            continue;
        }

        // Only the first '=' splits: "DBSTRING = host=a;port=1" gives the key "DBSTRING" and the
        // value "host=a;port=1". "KEY =" is accepted with an empty value.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw malformed(lineNumber, line);
        const std::string key = trim(line.substr(0, eq));
        if (key.empty())
            throw malformed(lineNumber, line);
        setEntry(sections[current], key, trim(line.substr(eq + 1)));
    }

    std::string directory;
    if (!path.empty()) {
        std::error_code ec;
        // Fixed at load time, so a later change of the working directory does not shift paths
        // resolved against the file.
        fs::path absolute = fs::absolute(fs::path(path), ec);
        if (ec)
            absolute = fs::path(path);
        directory = withSlash(absolute.lexically_normal().parent_path().generic_string());
    }

    // No member is touched before this point; that is what preserves the former content when a
    // line is rejected.
    m_sections = std::move(sections);
    m_path = path;
    m_directory = std::move(directory);
}

void CmConfigFile::clear()
{
    m_sections.clear();
    m_path.clear();
    m_directory.clear();
}

const CmConfigFile::Section *CmConfigFile::section(const std::string &name) const
{
    for (const auto &s : m_sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

std::string CmConfigFile::value(const std::string &sectionName, const std::string &key,
                                const std::string &defaultValue) const
{
    // A key present with an empty value returns that empty value, not the default.
    const Section *s = section(sectionName);
    if (!s)
        return defaultValue;
    for (const auto &entry : s->entries) {
        if (entry.first == key)
            return entry.second;
    }
    return defaultValue;
}

void CmConfigFile::setValue(const std::string &sectionName, const std::string &key, const std::string &value)
{
    if (m_sections.empty())
        m_sections.push_back(Section{std::string(), Entries()}); // the unnamed section leads
    Section *s = findSection(m_sections, sectionName);
    if (!s) {
        m_sections.push_back(Section{sectionName, Entries()});
        // Taken after the push_back, since the insertion may have moved the whole vector.
        s = &m_sections.back();
    }
    setEntry(*s, key, value);
}

std::string CmConfigFile::serviceDataRoot(const std::string &serviceName) const
{
    (void)serviceName; // every service's data directory lies under the same root
    const std::string root = value(std::string(), DATAROOT);
    if (!root.empty()) {
        const fs::path rootPath(root);
        if (rootPath.is_absolute())
            return withSlash(rootPath.generic_string());
        // With the file in /etc/app/ and DATAROOT = ../data, the joined path /etc/app/../data is
        // normalized to "/etc/data/".
        if (!m_directory.empty())
            return withSlash((fs::path(m_directory) / rootPath).lexically_normal().generic_string());
        std::error_code ec;
        const fs::path absolute = fs::absolute(rootPath, ec);
        return withSlash((ec ? rootPath : absolute.lexically_normal()).generic_string());
    }
    if (!m_directory.empty())
        return m_directory + "data/";
    // An empty HOME is treated like a missing one; otherwise the result would start at the file
    // system root.
    if (const char *home = std::getenv("HOME"); home && *home)
        return withSlash(home) + ".vkb/data/";
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return withSlash(ec ? std::string("/tmp") : temp.generic_string()) + "vkb/data/";
}
