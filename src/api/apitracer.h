// ApiTracer: the recorder of the calls made on a solving context. The context owns at most one
// tracer, calls the matching operation from inside each recorded call and deletes the tracer
// before it closes the tracer's stream. A tracer only writes; it never reads its stream back and
// owns neither the configuration, the term manager nor the stream it was given.
//
// The slot order below is fixed: the concrete tracers (an SMT-LIB v2 script writer and a C
// program writer) implement every operation; the optimization operations and trace_ignore do
// nothing in both.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "config/configurationsetter.h"
#include "terms/termfwd.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

class Configuration;
class Symbol;
class TermManager;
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

    // The tracer of a `debug.api_call_trace` mode over the stream: 1 and 3 an SMT-LIB v2
    // script (global, scoped declarations), 2 a C program; null for any other mode. The
    // tracer writes its opening text at once.
    static ApiTracer* make(int mode, Configuration* config, TermManager* mgr, std::ostream* out,
                           bool dump_config);
    static bool is_tracing_mode(int mode) { return mode >= 1 && mode <= 3; }
};

namespace apitrace {

// Base of the two tracers: holds what they borrow, does nothing for the optimization operations
// and trace_ignore, and writes each sub-term once: `collect_new_terms` walks the sub-terms not
// written yet (children first, explicit stack) and keeps each one's `define_term` text,
// `write_new_terms` writes the kept texts in ascending term id, so a term's text comes after
// those of its children.
class TracerBase : public ApiTracer {
  public:
    void trace_make_minimize(opt::OptSearch*, Term_ const*, const std::string&, bool) override {}
    void trace_make_maximize(opt::OptSearch*, Term_ const*, const std::string&, bool) override {}
    void trace_make_minmax(opt::OptSearch*, const std::vector<Term_ const*>&, const std::string&,
                           bool) override {}
    void trace_make_maxmin(opt::OptSearch*, const std::vector<Term_ const*>&, const std::string&,
                           bool) override {}
    void trace_assert_optsearch(opt::OptSearch*) override {}
    void trace_destroy_optsearch(opt::OptSearch*) override {}
    void trace_assert_soft_formula(Term_ const*, Term_ const*, const std::string&) override {}
    void trace_load_objective_model(int) override {}
    void trace_load_objective_model(opt::OptSearch*) override {}
    void trace_get_objectives() override {}
    void trace_ignore(bool) override {}

  protected:
    TracerBase(Configuration* config, TermManager* mgr, std::ostream* out)
        : config(config), term_manager(mgr), out(out) {}

    // The text that writes s, whose children are written already.
    virtual std::string define_term(Term_ const* s) = 0;
    // Drops the texts kept so far, then keeps those of t's sub-terms not written yet.
    void collect_new_terms(Term_ const* t);
    void write_new_terms();

    Configuration* config;
    TermManager* term_manager;
    std::ostream* out;
    hsh::HashSet<Term_ const*> defined_terms;

  private:
    std::vector<std::pair<Term_ const*, std::size_t>> walk_stack;
    std::vector<std::pair<Term_ const*, std::string>> pending_defs;
};

// The local date and time of "now" in strftime's "%c" form, or "" when it has none. Tests
// replace the source to get exact texts; null restores the clock.
std::string date_text();
void set_date_source(std::string (*source)());

// Base of the tracers' settings printers: drops every option whose name starts with
// "debug.api_call_trace" (the tracing settings themselves), and hands the others' value texts
// (true/false, decimal, %g, the raw string) to `line`.
class SettingsPrinter : public ConfigurationSetter::ConfigEntryPrinter {
  public:
    void operator()(std::ostream& out, const std::string& name, bool value) const override;
    void operator()(std::ostream& out, const std::string& name, int value) const override;
    void operator()(std::ostream& out, const std::string& name, unsigned int value) const override;
    void operator()(std::ostream& out, const std::string& name, double value) const override;
    void operator()(std::ostream& out, const std::string& name,
                    const std::string& value) const override;

  protected:
    // One line for the option; `text` is the value unescaped.
    virtual void line(std::ostream& out, const std::string& name,
                      const std::string& text) const = 0;
};

}  // namespace apitrace

}  // namespace tarn
