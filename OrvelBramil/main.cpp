// Application entry.
#include "OrvelBramil/AppShell/AppMain.h"

// The callee's return value becomes the exit status of the process.
int main(int argc, char** argv) { return orvel::runOrvelBramil(argc, argv); }
