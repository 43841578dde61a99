// Plain getters and setters: one whole-record load or save each, generated
// from the accessor lists.
#include "record_engine.h"
#include "settings/accessors.h"

#define RL_DEFINE_PLAIN(T, repo, set, get)                                                                      \
    extern "C" int set(T *record) { return rl_utilitybyAction(repo, record, (int)sizeof(T), RL_MODE_SAVE, 1); } \
    extern "C" int get(T *record) { return rl_utilitybyAction(repo, record, (int)sizeof(T), RL_MODE_LOAD, 0); }
RL_PLAIN_ACCESSORS(RL_DEFINE_PLAIN)
#undef RL_DEFINE_PLAIN

#define RL_DEFINE_GETTER(T, repo, get) \
    extern "C" int get(T *record) { return rl_utilitybyAction(repo, record, (int)sizeof(T), RL_MODE_LOAD, 0); }
RL_LIST_GETTERS(RL_DEFINE_GETTER)
#undef RL_DEFINE_GETTER
