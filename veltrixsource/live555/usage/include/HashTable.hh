#pragma once
#include "Boolean.hh"

// A string-keyed table of opaque values (keys are copied).
class HashTable {
public:
  static HashTable* create(int keyType = 0);
  virtual ~HashTable();
  void* Add(char const* key, void* value);   // returns the old value, or null
  Boolean Remove(char const* key);
  void* Lookup(char const* key) const;
  unsigned numEntries() const;
  Boolean IsEmpty() const { return numEntries() == 0; }
  void* RemoveNext();   // removes and returns some value, null when empty

  class Iterator {
  public:
    static Iterator* create(HashTable const& table);
    virtual ~Iterator();
    void* next(char const*& key);   // null at the end
  private:
    Iterator(HashTable const& table);
    struct Impl;
    Impl* fImpl;
  };

private:
  HashTable();
  struct Impl;
  Impl* fImpl;
  friend class Iterator;
};
