// SmtLib2ApiTracer: records the calls on a solving context as an SMT-LIB v2 script, every call
// one command preceded by the declarations of the sorts and symbols it uses first. With global
// declarations every sub-term is written once as a define-fun named by its label (prefix and
// id) and commands name terms by label; with scoped declarations terms are printed in full and
// push/pop are tracked, so that what a pop undeclares is declared again on its next use.
//
// Owns its printer; borrows the configuration (may be null: printer defaults), the term
// manager and the stream, which must outlive it. Also used on its own, outside any context,
// to write a script of assertions. Errors of the printer (a quantified formula in scoped mode)
// leave the text written so far on the stream and the tracer usable.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/apitracer.h"
#include "parser/smtlibtermprinter.h"
#include "util/hashmap.h"

namespace tarn {

class SmtLib2ApiTracer : public apitrace::TracerBase {
  public:
    SmtLib2ApiTracer(Configuration* config, TermManager* mgr, std::ostream* out, bool global_decls,
                     bool dump_config);
    ~SmtLib2ApiTracer() override;

    void trace_type_declaration(Type const* t) override;
    void trace_symbol_declaration(Symbol const* s) override;
    void trace_push_backtrack_point() override;
    void trace_pop_backtrack_point() override;
    void trace_assert_formula(Term_ const* formula) override;
    void trace_check() override;
    void trace_check_allsat(const std::vector<Term_ const*>& important) override;
    void trace_check_with_assumptions(const std::vector<TheoryLit>& assumptions) override;
    void trace_reset_assertions() override;
    void trace_new_interpolation_group() override {}
    void trace_set_interpolation_group(int group) override;
    void trace_get_interpolant(const std::vector<int>& a_groups) override;
    void trace_get_unsat_core() override;
    void trace_get_unsat_assumptions() override;
    void trace_get_model() override;
    void trace_get_model_value(Term_ const* t) override;

    // The label of t (`printer.defines_prefix`, or "." when that is empty, then the id) on
    // `o`, or on the trace's stream when `o` is null.
    std::ostream& outlabel(Term_ const* t, std::ostream* o = nullptr);

  private:
    using SymbolSet = TermPrinter::SymbolSet;
    using TypeSet = TermPrinter::TypeSet;

    void do_print_config(Configuration* cfg);
    // The declared sorts that t mentions (through arrays and function types).
    void visit_type(Type const* t, TypeSet& types);
    void find_symbols_and_types_to_declare(Term_ const* t, SymbolSet& symbols, TypeSet& types);
    void do_print_new_declarations(Term_ const* t);
    // Global mode: a define-fun for every sub-term of t not defined yet, in ascending id.
    void do_print_formula(Term_ const* t);
    std::string define_term(Term_ const* s) override;
    // Declarations (and definitions) of a command's term.
    void prepare(Term_ const* t);
    // A term as a command names it: its label application, or its full text in scoped mode.
    void print_reference(std::ostream& o, Term_ const* t);
    // Undeclares everything after the newest marker (pop) or the oldest one (reset).
    template <class T, class Set>
    static void unwind(std::vector<T const*>& scopes, Set& declared, bool to_oldest);

    SmtLib2TermPrinter printer;
    SymbolSet declared_symbols;
    std::vector<Symbol const*> symbol_scopes;
    TypeSet declared_types;
    std::vector<Type const*> type_scopes;
    SymbolSet new_symbols;
    TypeSet new_types;
    int itp_group = -1;
    bool global_decls;
    std::ostringstream text;
    // Scratch of define_term.
    std::vector<std::string> child_texts;
    std::vector<Symbol const*> vars;
    // Visit marks of the declaration walk by term id, cleared through `marked` after a walk.
    std::vector<bool> visit_marks;
    std::vector<std::uint64_t> marked;
    std::vector<Term_ const*> visit_stack;
    // Free variables of the sub-terms of the term being defined.
    hsh::HashMap<Term_ const*, std::vector<Symbol const*>> free_vars;
};

}  // namespace tarn
