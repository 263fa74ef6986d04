// The entry of the batch program TEV.
#pragma once

// Opens the system console, runs TEV with the real tasks and restores the
// terminal.  On a terminal, what the run leaves on the screen (the help page,
// an error message) is printed once more after the terminal is given back,
// so it stays readable.  Returns the exit code.
int tev_main(int argc, const char* const* argv);
