// The fixed pools of action workers: each action that takes time runs on a
// detached thread holding one slot of its pool; a busy slot or a full pool
// drops the action with the pool's warning.
#ifndef ALARMD_ACTION_WORKERS_H
#define ALARMD_ACTION_WORKERS_H

#include <string>

#include "event_action.h"

// Called on the main thread; 0 when the worker started, else 1.
int clip_start(int channel, const SEventActionSet *set);
int detectionSnapshot_start(int channel, const SEventActionSet *set);
int requestedSnapshot_start(int channel, const SEventActionSet *set);
int mail_start(const SEventActionSet *set);
int http_start(const SEventActionSet *set);
int udp_start(int eventType, int source, const SEventActionSet *set);
int multicast_start(int eventType, int source, const SEventActionSet *set);
// The set's speaker clip to the I/O daemon.
int speaker_start(const SEventActionSet *set);

// The notices alarmd composes itself; 0 when sent or not due yet, -1 when
// not sent.
int SendUDPNotify(int eventType, int source, EventUdpTarget udp);
int SendMULTICASTNotify(int eventType, int source, EventMulticastTarget multicast);

// Requests the encoder's on-demand snapshot and claims it under a time-stamped
// name (/tmp/snapshot_cgi/snapshot_<time>.jpg); 0 with its name and camera
// path, 1 after the message when none came.  One taker at a time.
// `checkRename` makes the scheduled snapshot's checks of the renamed file.
int snapshot_take(std::string *name, std::string *file, bool checkRename = false);

// Mail (with `mail`), FTP and Samba of a snapshot, then its copy into the
// card's current folder; each delivery reads its own setting and is skipped
// when that cannot be read.
void snapshot_deliver(const std::string &file, const std::string &name, bool email, bool ftp, bool samba, bool sd,
                      MailInfo *mail);

// Name of an event code in the notices ("UnknowEventType" when unknown).
const char *notice_eventName(int eventType);

#endif
