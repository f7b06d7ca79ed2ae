// The solving context's implementation of the nested contexts theory solvers ask for: a
// plain `Environment` over the outer term manager, with model errors turned into "no value".
#pragma once

#include "theory/nestedcontext.h"

namespace tarn {

// The shared, stateless factory handed to every theory manager the contexts build.
NestedContextFactory* environment_nested_context_factory();

}  // namespace tarn
