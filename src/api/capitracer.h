// CApiTracer: records the calls on a solving context as a C program that replays them through
// the solver's public C API (functions `tarn_...`, macros `TARN_...`), printing the results of
// the checks. The constructor writes the program's start, every call its statements, the
// destructor the end of `main`, so a context that is destroyed leaves a complete program, also
// after a trace operation failed. Each type, symbol and term gets one variable ("tp" + number,
// "d" + symbol id, "t" + term id), declared by the statement that first builds it.
//
// Borrows the configuration (may be null), the term manager and the stream. Every C string it
// writes is escaped, so names and settings cannot change the program's text.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/apitracer.h"
#include "util/hashmap.h"

namespace tarn {

class CApiTracer : public apitrace::TracerBase {
  public:
    CApiTracer(Configuration* config, TermManager* mgr, std::ostream* out, bool dump_config);
    ~CApiTracer() override;

    void trace_type_declaration(Type const* t) override;
    void trace_symbol_declaration(Symbol const* s) override;
    void trace_push_backtrack_point() override;
    void trace_pop_backtrack_point() override;
    void trace_assert_formula(Term_ const* formula) override;
    void trace_check() override;
    void trace_check_allsat(const std::vector<Term_ const*>& important) override;
    void trace_check_with_assumptions(const std::vector<TheoryLit>& assumptions) override;
    void trace_reset_assertions() override;
    void trace_new_interpolation_group() override;
    void trace_set_interpolation_group(int group) override;
    void trace_get_interpolant(const std::vector<int>& a_groups) override;
    void trace_get_unsat_core() override;
    void trace_get_unsat_assumptions() override;
    void trace_get_model() override;
    void trace_get_model_value(Term_ const* t) override;

    // The program's include line of the C API's header and the line that creates the
    // environment from `cfg`, each with its newline.
    virtual std::string do_get_tarnsol_include();
    virtual std::string do_get_make_env();

    // A C string literal of s: quotes and backslashes escaped, control characters and bytes
    // above 127 as octal escapes.
    static std::string c_string(const std::string& s);

  protected:
    void print_header(Configuration* cfg);
    void print_footer();

  private:
    std::string do_get_type(Type const* t);
    std::string do_get_str(Symbol const* f);
    void do_print_formula(Term_ const* t);
    std::string define_term(Term_ const* s) override;
    // The declaration of a symbol's variable, at indent 4.
    std::string declaration_line(Symbol const* s, const std::string& type_var);

    std::vector<std::pair<Symbol const*, std::string>> pre_lines;
    hsh::HashSet<Symbol const*> declared_symbols;
    hsh::HashMap<Type const*, std::string> type_names;
    int next_type_number = 1;
    std::vector<std::string> type_lines;
    std::ostringstream text;
};

}  // namespace tarn
