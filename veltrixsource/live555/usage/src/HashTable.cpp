/*
 * Wraps a std::map, so entries are held in key order and RemoveNext() takes the smallest key
 * first. The table stores bare pointers and never frees what they point to. An iterator takes its
 * keys from a copy but its values from the live table, which must therefore outlive it.
 */
#include "HashTable.hh"
#include <map>
#include <string>

struct HashTable::Impl {
  std::map<std::string, void*> entries;
};

HashTable::HashTable() : fImpl(new Impl) {}
HashTable::~HashTable() { delete fImpl; }
HashTable* HashTable::create(int) { return new HashTable; }

void* HashTable::Add(char const* key, void* value) {
  // A new key gets a null slot here, so null is returned for it, just as for a key stored with
  // null.
  auto& slot = fImpl->entries[key];
  void* old = slot;
  slot = value;
  return old;
}

Boolean HashTable::Remove(char const* key) { return fImpl->entries.erase(key) > 0; }

void* HashTable::Lookup(char const* key) const {
  auto it = fImpl->entries.find(key);
  return it == fImpl->entries.end() ? NULL : it->second;
}

unsigned HashTable::numEntries() const { return (unsigned)fImpl->entries.size(); }

void* HashTable::RemoveNext() {
  if (fImpl->entries.empty()) return NULL;
  auto it = fImpl->entries.begin();
  void* value = it->second;
  fImpl->entries.erase(it);
  return value;
}

// The iterator walks a snapshot of the keys so that removing the current
// entry while iterating is safe.
struct HashTable::Iterator::Impl {
  HashTable const* table;
  std::map<std::string, void*> snapshot;
  std::map<std::string, void*>::iterator pos;
};

HashTable::Iterator::Iterator(HashTable const& table) : fImpl(new Impl) {
  fImpl->table = &table;
  fImpl->snapshot = table.fImpl->entries;
  fImpl->pos = fImpl->snapshot.begin();
}
HashTable::Iterator::~Iterator() { delete fImpl; }
HashTable::Iterator* HashTable::Iterator::create(HashTable const& table) {
  return new Iterator(table);
}

void* HashTable::Iterator::next(char const*& key) {
  while (fImpl->pos != fImpl->snapshot.end()) {
    auto cur = fImpl->pos++;
    // An entry whose stored value is null is skipped as well. Keys added after the iterator was
    // created are not visited.
    if (fImpl->table->Lookup(cur->first.c_str()) == NULL) continue;   // removed meanwhile
    key = cur->first.c_str();
    return fImpl->table->Lookup(key);
  }
  key = NULL;
  return NULL;
}
