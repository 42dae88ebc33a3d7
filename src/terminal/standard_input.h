#pragma once
// Standard input for tools that read nothing from it but may meet the
// engine's console report, which waits for a key.

namespace terminal {

bool standardInputIsTerminal();

// Points standard input at an empty source, so that a wait for a key ends
// at once. For a run with no terminal, where no key can come.
void detachStandardInput();

}  // namespace terminal
