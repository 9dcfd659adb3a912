#pragma once

#include <functional>

namespace orvel {

class OrvelBramilApp;
struct AppEnvironment;

// The program: forwards its arguments to a running instance and returns, or
// becomes the running instance, opens the main window and runs the event loop.
// Returns 0 when the loop ends normally. For a test's own program, the
// application may run on `environment` (made once the Qt application exists;
// none: the real desktop) and `opened` is called once its window is open.
int runOrvelBramil(int argc, char** argv, const std::function<AppEnvironment()>& environment = {},
                   const std::function<void(OrvelBramilApp&)>& opened = {});

// What the process is set to before anything else runs (the first step of
// runOrvelBramil).
void prepareProcess();

}  // namespace orvel
