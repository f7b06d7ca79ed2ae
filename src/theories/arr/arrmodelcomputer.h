// `arr::ModelBuilder` turns EUF classes of array terms, the reads the engine propagated to them
// and the constant arrays that reach them into value terms of the shape
// (store ... (store B i_n e_n) ... i_1 e_1), B a constant array, indices sorted so that equal
// array values are one hash-consed term. An engine makes a new builder per abstract model.
// `arr::ModelEvaluator` evaluates a term in the current model by rebuilding it over the values
// of its arguments. Both ask other theories for values through `arr::ModelComputer`
// (theory/arraymodelcomputer.h).
#pragma once

#include <cstdint>
#include <vector>

#include "terms/term.h"
#include "terms/termvisitor.h"
#include "theory/arraymodelcomputer.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TermManager;
class TerminationTest;
namespace euf {
class Solver;
}

namespace arr {

class ModelBuilder {
  public:
    ModelBuilder(TermManager* manager, ModelComputer* model_computer, euf::Solver* euf);
    ModelBuilder(const ModelBuilder&) = delete;
    ModelBuilder& operator=(const ModelBuilder&) = delete;

    void set_logger(Logger* l) { logger = l; }
    // Polled while values are computed; null: none. The engine keeps it current.
    void set_termination_test(const TerminationTest* t) { termination_test = t; }
    // The read applies to the array term (recorded again when repeated).
    void add_read(Term_ const* read, Term_ const* array);
    // The Boolean read's value is its literal's (kept across build_model).
    void add_atom_value(Term_ const* read, bool value);
    // The constant array's value reaches the array term (replaces an earlier entry).
    void add_base_value(Term_ const* const_array, Term_ const* array);
    // The first base found along the list: a recorded one, the innermost constant array of a
    // store chain, or a constant array itself; null when none.
    Term_ const* get_base_value(const std::vector<Term_ const*>& terms) const;
    // Rebuilds the classes from the EUF engine's current state.
    void build_model();
    // The value term of an array term, or null.
    Term_ const* get_value(Term_ const* t);
    Logger& log(int level);

  private:
    Term_ const* finite_value(Term_ const* d);
    // The value of an index or element term: an array's from this builder, any other from the
    // model computer.
    Term_ const* element_value(Term_ const* e);
    // The value of a non-array read or index: the value its EUF class held when the model
    // was built, else the model computer's.
    Term_ const* scalar_value(Term_ const* e);
    // The value of a read's index: a read no solver values (a rounding mode only the
    // congruence engine knows) reads its array's value at its own index's value.
    Term_ const* index_value(Term_ const* i);
    Term_ const* compute_value(Term_ const* t);
    // t itself, as its class in the engine, for a non-array term that no solver values.
    Term_ const* unvalued_scalar(Term_ const* t) const;

    TermManager* manager;
    ModelComputer* model_computer;
    euf::Solver* euf;
    Logger* logger = nullptr;
    const TerminationTest* termination_test = nullptr;
    std::vector<Term_ const*> scratch;
    hsh::HashMap<Term_ const*, std::uint64_t> class_of;
    std::vector<std::vector<Term_ const*>> classes;
    std::vector<Term_ const*> class_base;
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> reads;
    hsh::HashMap<Term_ const*, Term_ const*> base_values;
    // Reads and indices (not arrays) whose EUF class held a value at build_model, to that
    // value: the class decides where the solver owning the sort was never told the equality.
    hsh::HashMap<Term_ const*, Term_ const*> class_held_values;
    hsh::HashMap<Term_ const*, Term_ const*> atom_values;
    // Values of the classes computed since the last change of the classes, reads or bases:
    // every member of a class, and every read of an enclosing class (arrays of arrays), has
    // its class's value, computed once (null while it is computed); depth of the nesting.
    hsh::HashMap<std::uint64_t, Term_ const*> class_values;
    unsigned value_depth = 0;
    // Reads valued through array values nest at most this deep.
    static constexpr unsigned max_value_depth = 64;
};

class ModelEvaluator : public TermVisitorCallback {
  public:
    ModelEvaluator(TermManager* manager, hsh::HashMap<Term_ const*, Term_ const*>& values,
                   ModelComputer* model_computer)
        : manager(manager), values(values), model_computer(model_computer) {}
    int visit(Term_ const* t, bool pre) override;

  private:
    TermManager* manager;
    hsh::HashMap<Term_ const*, Term_ const*>& values;
    ModelComputer* model_computer;
    std::vector<Term_ const*> args;
};

}  // namespace arr
}  // namespace tarn
