#pragma once
// SIGINT, SIGTERM and SIGHUP ask a shelf command to stop: the handler only
// records the request (platform/stop_request.h), and the work ends at its
// next safe point through its normal path, which leaves no partial file
// list and gives every lock back. A second signal while the first is
// pending ends the process at once, as nothing else will.

void installStopSignals();
