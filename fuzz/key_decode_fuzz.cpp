// Feeds terminal input made of fuzzed bytes to the key decoder. The first
// byte says how often the caller's Esc wait runs out (after every n-th
// byte; 0: only at the end), the rest is the input. Whatever comes in, each
// byte makes at most one keystroke, and once the wait has run out at the
// end nothing is left pending: no input can hold keys back for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t every = data[0];
  terminal::KeyDecoder decoder;
  size_t fed = 0;
  size_t keys = 0;
  for (size_t i = 1; i < size; ++i) {
    decoder.feed(data[i]);
    ++fed;
    if (every != 0 && fed % every == 0) decoder.timeout();
    while (decoder.hasKey()) {
      decoder.take();
      ++keys;
    }
  }
  decoder.timeout();
  while (decoder.hasKey()) {
    decoder.take();
    ++keys;
  }
  if (decoder.pending() || keys > fed) std::abort();
  return 0;
}
