// The driver: one run of the program from its arguments to its exit status.
//
// It parses the command line, prints the version banner, the licence or the help text when
// asked, otherwise builds the front end of the chosen input language, runs it once on the
// named file or on standard input, and turns the outcome into an exit status: 0 after a
// normal run, 1 after an error, the signal number after SIGINT. Everything it prints goes to
// standard output.
#pragma once

extern "C" int tarn_main(int argc, const char** argv);
