#pragma once
// A request to stop, made by SIGINT, SIGTERM or SIGHUP.
//
// The signal handler only records the signal (and puts the terminal back):
// the walk, the drive loop and the key reads look at the request at their
// next safe point and leave through the normal path, which writes and
// closes every open table. Nothing that allocates, locks or writes a table
// ever runs inside the handler.

namespace platform {

// The signal that asked the program to stop, or 0.
int stopRequested();
// The handler's one act; async-signal-safe.
void requestStop(int signalNumber);
// Forgets a request (tests, and a front end that has answered it).
void clearStopRequest();

}  // namespace platform
