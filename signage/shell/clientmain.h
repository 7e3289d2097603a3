// The entry of the signage client VelkarisTQ, as a library function so that
// tests run the same start-up as the program.
#pragma once

/// Runs the client with the program's arguments and returns its exit code.
int clientMain(int argc, char **argv);
