// `arr::ModelComputer`: what the array solver asks of the world outside it when it builds array
// models. The values of index and element terms belong to other theories (arithmetic decides an
// integer read, the bit-vector solver a bit-vector read), which the array solver does not know;
// the theory manager implements this interface over them and installs it in the array solver.
// The array solver does not own it.
#pragma once

#include "terms/term.h"

namespace tarn {

class Type;

namespace arr {

class ModelComputer {
  public:
    virtual ~ModelComputer() {}

    // Builds the combined model of the other theories when one is due; true when it did.
    virtual bool compute() = 0;
    // The value of t in the combined model, or null.
    virtual Term_ const* operator()(Term_ const* t) = 0;
    // t (an index or element term) needs a value from the theory of its type.
    virtual void notify(Term_ const* t) = 0;
    // A value hint for an array read, or -1.
    virtual int get_hint(Term_ const* t) = 0;
    // The default constant array of `array_type`; throws TermManager::error for any other type.
    virtual Term_ const* get_base_array_value(Type const* array_type) = 0;
};

}  // namespace arr
}  // namespace tarn
