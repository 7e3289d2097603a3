// SvrSchemaTexts: SQL texts that follow from a service's schema in memory
// alone (the FROM of a type's read through an association end, a type's
// SELECT list), kept across calls so that every read does not write them
// anew.
//
// A text is kept for the schema as it stands: once a writer of the
// service's context lock has released it (a schema or role change ran), the
// next look-up drops every kept text, and none is kept while a writer holds
// the lock. The keys are the schema's own elements, so the store holds at
// most a few texts per type and association of the schema, whatever the
// peers ask.
#pragma once

#include "dornhall/dornhall_export.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

class SvrContextLock;

/// The store. Thread-safe; used under a Reader of the context lock it is
/// bound to, as every call that reads the schema is.
class DORNHALL_EXPORT SvrSchemaTexts {
public:
    /// What a text is of: two elements of the schema (the second may be
    /// null) and which text of them.
    struct Key {
        const void *first = nullptr;
        const void *second = nullptr;
        int kind = 0;
        bool operator==(const Key &) const = default;
    };

    explicit SvrSchemaTexts(const SvrContextLock &lock);
    SvrSchemaTexts(const SvrSchemaTexts &) = delete;
    SvrSchemaTexts &operator=(const SvrSchemaTexts &) = delete;

    /// The text kept under `key`; when there is none, what `make` returns,
    /// kept unless a writer holds the lock. `make` runs under the store's
    /// mutex and must not use the store.
    std::string text(const Key &key, const std::function<std::string()> &make);

    /// Texts kept now (tests).
    size_t size() const;

private:
    struct KeyHash {
        size_t operator()(const Key &key) const;
    };

    const SvrContextLock &m_lock;
    mutable std::mutex m_mutex;                       // guards the two below
    uint64_t m_changes = 0;                           // the lock's changes() the texts were made under
    std::unordered_map<Key, std::string, KeyHash> m_texts;
};
