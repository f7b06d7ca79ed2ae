// The termination test lives with the utilities, below the engines that poll it; this header
// keeps the front end's include path.
#pragma once

#include "util/terminationtest.h"
