#include "dornhall/service/svrschematexts.h"

#include "dornhall/service/svrcontextlock.h"

size_t SvrSchemaTexts::KeyHash::operator()(const Key &key) const
{
    const std::hash<const void *> hash;
    size_t seed = hash(key.first);
    seed ^= hash(key.second) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<int>()(key.kind) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

SvrSchemaTexts::SvrSchemaTexts(const SvrContextLock &lock) : m_lock(lock) {}

std::string SvrSchemaTexts::text(const Key &key, const std::function<std::string()> &make)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A change released since the texts were made may have changed or freed
    // the elements they were made of (and a new element may sit at a freed
    // one's address): none of them holds any longer.
    const uint64_t changes = m_lock.changes();
    if (changes != m_changes) {
        m_texts.clear();
        m_changes = changes;
    }
    if (const auto kept = m_texts.find(key); kept != m_texts.end())
        return kept->second;
    std::string made = make();
    // A writer in work may change the schema after this text was made, and
    // its release is what tells the texts apart.
    if (!m_lock.writing())
        m_texts.emplace(key, made);
    return made;
}

size_t SvrSchemaTexts::size() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_texts.size();
}
