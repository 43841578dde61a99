/*
 * Keeps the installed talk-back factory in an atomic pointer, null until one is set.
 */
#include "talkback.h"

#include <atomic>

namespace oska {

namespace {
std::atomic<TalkbackFactory *> gFactory{nullptr};
}

void SetTalkbackFactory(TalkbackFactory *factory) { gFactory.store(factory); }
TalkbackFactory *GetTalkbackFactory() { return gFactory.load(); }

}  // namespace oska
