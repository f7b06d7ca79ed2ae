// ApiTracer: the recorder of the calls made on a solving context. The context owns at most one
// tracer, calls the matching operation from inside each recorded call and deletes the tracer
// before it closes the tracer's stream. A tracer only writes; it never reads its stream back and
// owns neither the configuration, the term manager nor the stream it was given.
//
// The slot order below is fixed: the concrete tracers (an SMT-LIB v2 script writer and a C
// program writer) implement every operation; the optimization operations and trace_ignore do
// nothing in both.
#pragma once

#include <string>
#include <vector>

#include "terms/termfwd.h"
#include "theory/theorysolver.h"

namespace tarn {

class Symbol;
class Type;

namespace opt {
class OptSearch;
}

class ApiTracer {
  public:
    virtual ~ApiTracer() = default;

    virtual void trace_type_declaration(Type const* t) = 0;
    virtual void trace_symbol_declaration(Symbol const* s) = 0;
    virtual void trace_push_backtrack_point() = 0;
    virtual void trace_pop_backtrack_point() = 0;
    virtual void trace_assert_formula(Term_ const* formula) = 0;
    virtual void trace_check() = 0;
    virtual void trace_check_allsat(const std::vector<Term_ const*>& important) = 0;
    // A negated assumption is written as the negation of its atom.
    virtual void trace_check_with_assumptions(const std::vector<TheoryLit>& assumptions) = 0;
    virtual void trace_reset_assertions() = 0;
    virtual void trace_new_interpolation_group() = 0;
    virtual void trace_set_interpolation_group(int group) = 0;
    virtual void trace_get_interpolant(const std::vector<int>& a_groups) = 0;
    virtual void trace_get_unsat_core() = 0;
    virtual void trace_get_unsat_assumptions() = 0;
    virtual void trace_get_model() = 0;
    virtual void trace_get_model_value(Term_ const* t) = 0;

    virtual void trace_make_minimize(opt::OptSearch* s, Term_ const* t, const std::string& id,
                                     bool strict) = 0;
    virtual void trace_make_maximize(opt::OptSearch* s, Term_ const* t, const std::string& id,
                                     bool strict) = 0;
    virtual void trace_make_minmax(opt::OptSearch* s, const std::vector<Term_ const*>& terms,
                                   const std::string& id, bool strict) = 0;
    virtual void trace_make_maxmin(opt::OptSearch* s, const std::vector<Term_ const*>& terms,
                                   const std::string& id, bool strict) = 0;
    virtual void trace_assert_optsearch(opt::OptSearch* s) = 0;
    virtual void trace_destroy_optsearch(opt::OptSearch* s) = 0;
    virtual void trace_assert_soft_formula(Term_ const* formula, Term_ const* weight,
                                           const std::string& id) = 0;
    virtual void trace_load_objective_model(int index) = 0;
    virtual void trace_load_objective_model(opt::OptSearch* s) = 0;
    virtual void trace_get_objectives() = 0;
    virtual void trace_ignore(bool on) = 0;
};

}  // namespace tarn
