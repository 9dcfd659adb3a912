#pragma once

namespace orvel {

// The program: forwards its arguments to a running instance and returns, or
// becomes the running instance, opens the main window and runs the event loop.
// Returns 0 when the loop ends normally.
int runOrvelBramil(int argc, char** argv);

// What the process is set to before anything else runs (the first step of
// runOrvelBramil).
void prepareProcess();

}  // namespace orvel
