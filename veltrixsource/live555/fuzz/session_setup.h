#pragma once
#include "MediaSession.hh"

// Creates the sockets and sources of a subsession, unless its connection
// address is a multicast group (joining one would reach beyond loopback).
bool initiateOnLoopback(MediaSubsession& subsession);
