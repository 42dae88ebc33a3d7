#pragma once
// A test hook for crash tests: the k-th step of an index update from now
// on (a write, a sync, a rename) ends the process with SIGKILL before it is
// taken, as a crash or a kill at that very moment would.

namespace search {

// 0 disarms it.
void killAtStep(int k);
// Called before each step.
void killPoint();

}  // namespace search
