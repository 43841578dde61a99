/*
 * Gives each medium a generated name and keeps a table per environment through which media are
 * found and closed by that name. The constructor registers the object, lookupByName finds it, and
 * close deletes it and then removes its entry. The table is created with the first medium and
 * freed with the last. The destructor does not touch the table, so media have to be ended through
 * close, or a dangling entry would remain.
 */
#include "Media.hh"
#include "HashTable.hh"
#include <stdio.h>

// The per-environment table of named media, kept in liveMediaPriv.
class MediaLookupTable {
public:
  static MediaLookupTable* ourMedia(UsageEnvironment& env) {
    if (env.liveMediaPriv == NULL) env.liveMediaPriv = new MediaLookupTable;
    return static_cast<MediaLookupTable*>(env.liveMediaPriv);
  }
  // Unlike ourMedia this does not create a table, so it returns NULL before the first medium and
  // after the last.
  static MediaLookupTable* existing(UsageEnvironment& env) {
    return static_cast<MediaLookupTable*>(env.liveMediaPriv);
  }
  void generateNewName(char* name, unsigned maxLen) {
    snprintf(name, maxLen, "liveMedia%u", fNameGenerator++);
  }
  void addNew(Medium* medium, char const* name) { fTable->Add(name, medium); }
  Medium* lookup(char const* name) const { return static_cast<Medium*>(fTable->Lookup(name)); }
  // Removes the entry; frees the table (and detaches it) once empty.
  static void remove(UsageEnvironment& env, char const* name) {
    MediaLookupTable* t = existing(env);
    if (t == NULL) return;
    t->fTable->Remove(name);
    if (t->fTable->IsEmpty()) {
      delete t;
      // The next medium then gets a new table, whose numbering starts again at liveMedia0.
      env.liveMediaPriv = NULL;
    }
  }
  ~MediaLookupTable() { delete fTable; }

private:
  MediaLookupTable() : fTable(HashTable::create()), fNameGenerator(0) {}
  HashTable* fTable;
  unsigned fNameGenerator;
};

Medium::Medium(UsageEnvironment& env) : fEnviron(env), fNextTask(NULL) {
  MediaLookupTable* t = MediaLookupTable::ourMedia(env);
  t->generateNewName(fMediumName, sizeof fMediumName);
  // Leaves the new name as the environment's result message, where the creator can read it.
  env.setResultMsg(fMediumName);
  t->addNew(this, fMediumName);
}

// A delayed task still pending would otherwise run later with a pointer to the deleted object.
Medium::~Medium() { envir().taskScheduler().unscheduleDelayedTask(fNextTask); }

Boolean Medium::lookupByName(UsageEnvironment& env, char const* mediumName, Medium*& resultMedium) {
  MediaLookupTable* t = MediaLookupTable::existing(env);
  resultMedium = t ? t->lookup(mediumName) : NULL;
  if (resultMedium == NULL) {
    env.setResultMsg("Medium ", mediumName, " does not exist");
    return False;
  }
  return True;
}

void Medium::close(UsageEnvironment& env, char const* mediumName) {
  Medium* m = NULL;
  if (mediumName == NULL || !lookupByName(env, mediumName, m)) return;
  close(m);
}

void Medium::close(Medium* medium) {
  if (medium == NULL) return;
  UsageEnvironment& env = medium->envir();
  // The environment and the name are saved first, because the members are gone after the delete.
  // The copy has the size of the original, so the name is not cut.
  char name[sizeof medium->fMediumName];
  snprintf(name, sizeof name, "%s", medium->fMediumName);
  delete medium;
  MediaLookupTable::remove(env, name);
}

Boolean Medium::isSource() const { return False; }
Boolean Medium::isSink() const { return False; }
Boolean Medium::isRTCPInstance() const { return False; }
Boolean Medium::isRTSPClient() const { return False; }
Boolean Medium::isMediaSession() const { return False; }
