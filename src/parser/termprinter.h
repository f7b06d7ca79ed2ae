// `TermPrinter`: the language-independent half of every text printer of terms. It gathers the
// symbols and sorts a document must declare (ordered by `sym_ty_lt`, so declaration order
// depends on creation order only), walks a term DAG bottom-up so that every sub-term is
// rendered once, asks a hook which sub-terms get a definition label, writes each definition
// as soon as its sub-term is finished, and frames the whole through further hooks. The
// concrete syntax belongs to the derived printers (smtlibtermprinter.h).
//
// A printer belongs to one task (a trace, a front end, a dump) and one term manager; it prints
// any number of documents in turn. Every walk is iterative: terms of any depth print without
// exhausting the call stack. Errors of the hooks (TermPrinter::error) leave the text written so
// far on the stream and the printer usable.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "terms/signature.h"
#include "terms/term.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

class TermPrinter {
  public:
    // What the chosen syntax cannot express.
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // The order of declarations. Symbols by id. Sorts: simple sorts first, by id; sorts with
    // components by their number of components, then component by component under this
    // same order. Depends on creation order and shape only; allocates nothing.
    struct sym_ty_lt {
        bool operator()(Symbol const* a, Symbol const* b) const {
            return a->get_id() < b->get_id();
        }
        bool operator()(Type const* a, Type const* b) const;
    };

    using SymbolSet = std::set<Symbol const*, sym_ty_lt>;
    using TypeSet = std::set<Type const*, sym_ty_lt>;
    // Rendered sub-terms: their full text or, for a labelled one, the label application.
    using TextTable = hsh::HashMap<Term_ const*, std::string>;
    using FreeVarMap = hsh::HashMap<Term_ const*, std::vector<Symbol const*>>;
    using FreeVarSetMap = hsh::HashMap<Term_ const*, hsh::HashSet<Symbol const*>>;

    // `config` may be null (default settings).
    TermPrinter(TermManager* mgr, Configuration::Printer* config);
    virtual ~TermPrinter();
    TermPrinter(const TermPrinter&) = delete;
    TermPrinter& operator=(const TermPrinter&) = delete;

    // ---------------------------------------------------------------- hooks (slot order)

    // The declaration of one sort, or nothing for a sort that needs none.
    virtual void print_type_declaration(std::ostream& out, Type const* t) = 0;
    // The declaration of one symbol, or nothing (interpreted symbols, bound variables).
    virtual void print_symbol_declaration(std::ostream& out, Symbol const* s) = 0;
    // One term without document frame; `newlines` chooses the layout.
    virtual void print_single_term(std::ostream& out, Term_ const* t, bool newlines) = 0;
    // Sets `label` to the name under which t is defined, or "" to write t out in full.
    virtual void get_define_label(Term_ const* t, std::string& label) = 0;
    // The text by which a labelled term is referred to.
    virtual void print_label_application(std::ostream& out, const std::string& label,
                                         Term_ const* t,
                                         const std::vector<Symbol const*>& free_vars) = 0;
    // One application from its head and the texts of its children.
    virtual void print_term_and_children(std::ostream& out, Term_ const* t,
                                         const std::vector<std::string>& child_texts) = 0;
    // Before the first and after the last definition of a document.
    virtual void print_define_section_start(std::ostream& out);
    virtual void print_define_section_end(std::ostream& out);
    // Open and close the definition of a labelled term; its text is written in between.
    virtual void print_define_start(std::ostream& out, const std::string& label,
                                    Term_ const* t) = 0;
    virtual void print_define_end(std::ostream& out, Term_ const* t) = 0;
    // Document header and trailer (the trailer also closes what definitions left open).
    virtual void print_start(std::ostream& out);
    virtual void print_end(std::ostream& out);
    // The root's text in its place in the document.
    virtual void print_formula_term(std::ostream& out, const std::string& text, Term_ const* t) = 0;

    // ---------------------------------------------------------------- operations

    // A whole document for one formula: header, declarations, definitions, the formula.
    void print_formula(std::ostream& out, Term_ const* root);
    // One term without document frame (print_single_term).
    void print_term(std::ostream& out, Term_ const* t, bool newlines);
    // Renders root and every sub-term not yet in `texts`, writing each definition to `out` as
    // its sub-term is finished (post-order, last child first); returns the root's text.
    std::string do_print_term(std::ostream& out, Term_ const* root, TextTable& texts);
    // Adds to the two sets the head symbols and the sorts (with their components) that the
    // DAG of root uses. Uses the manager's visit marks and clears them, also on an exception.
    static void collect_symbols_and_types(TermManager* mgr, Term_ const* root, SymbolSet& symbols,
                                          TypeSet& types);

    TermManager* get_term_manager() const { return term_manager; }

    // The callback of do_print_term's walk: renders a term when its children are finished.
    class VisitorCallback {
      public:
        VisitorCallback(TermPrinter* printer, std::ostream* out, TextTable* texts)
            : printer(printer), out(out), texts(texts) {}
        // 1 (skip) for a term already in the table, 2 otherwise.
        int visit(Term_ const* t, bool pre);

      private:
        TermPrinter* printer;
        std::ostream* out;
        TextTable* texts;
        std::vector<std::string> child_texts;
        std::ostringstream buffer;
        std::string label;
    };

  protected:
    TermManager* term_manager;
    Configuration::Printer* config;
    // Bound variables free in each sub-term of the last root given to do_print_term, sorted
    // by symbol id; sub-terms without free variables have no entry.
    FreeVarMap free_vars;
    // The same as sets, filled only during a sharing print_atom.
    FreeVarSetMap free_var_sets;

    // free_vars of the manager's map of root, each vector in ascending symbol id.
    void compute_free_vars(Term_ const* root);
};

}  // namespace tarn
