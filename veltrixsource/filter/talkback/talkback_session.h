// The talk-back session: the microphone, encoded as G.711, to the camera as RTP
// (after the inbound-channel exchange) or as the body of one HTTP(S) POST, on a
// task scheduler and event-loop thread of its own.
#pragma once
#include "talkback.h"

namespace oska {

// The factory the module installs.
ITalkbackSession *CreateTalkbackSession();

}  // namespace oska
