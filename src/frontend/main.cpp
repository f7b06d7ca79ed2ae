/*
 * Passes the arguments to `tarn_main` and returns its result as exit status.
 */
#include "frontend/tarnmain.h"

int main(int argc, char** argv) { return tarn_main(argc, const_cast<const char**>(argv)); }
