// The SMT-LIB v2 printer of the system: define-fun definitions that take the bound variables
// a sub-term depends on as parameters (so quantified formulas print), per-term annotations,
// and the script-level operations of the script export and the call trace.
#include <ostream>

#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"

namespace tarn {

SmtLib2TermPrinter::SmtLib2TermPrinter(TermManager* mgr, Configuration::Printer* config,
                                       const std::string& logic, const std::string& status,
                                       bool use_defines, AnnotationTable const* annotations)
    : SmtLibTermPrinter(false, mgr, config, logic, status),
      use_defines(use_defines),
      annotation_table(annotations) {}

SmtLib2TermPrinter::~SmtLib2TermPrinter() = default;

void SmtLib2TermPrinter::print_free_variable_list(std::ostream& out, Term_ const*,
                                                  const std::vector<Symbol const*>& vars) {
    for (std::size_t i = 0; i < vars.size(); ++i) {
        out << (i ? " (" : "(") << to_smtlib(vars[i]) << " " << to_smtlib(vars[i]->get_type())
            << ")";
    }
}

void SmtLib2TermPrinter::get_define_label(Term_ const* t, std::string& label) {
    if (t->get_arity() != 0) {
        SmtLibTermPrinter::get_define_label(t, label);
    } else if (annotation_table && annotation_table->find(t) != annotation_table->end()) {
        // An annotated constant is defined so that its annotation is printed once.
        label = make_label("", t);
    } else {
        label.clear();
    }
}

void SmtLib2TermPrinter::print_label_application(std::ostream& out, const std::string& label,
                                                 Term_ const*,
                                                 const std::vector<Symbol const*>& free_vars) {
    if (free_vars.empty()) {
        out << label;
        return;
    }
    out << "(" << label;
    for (Symbol const* v : free_vars) {
        out << " " << to_smtlib(v);
    }
    out << ")";
}

void SmtLib2TermPrinter::print_term_and_children(std::ostream& out, Term_ const* t,
                                                 const std::vector<std::string>& child_texts) {
    auto ann = annotation_table ? annotation_table->find(t) : AnnotationTable::const_iterator();
    if (!annotation_table || ann == annotation_table->end()) {
        SmtLibTermPrinter::print_term_and_children(out, t, child_texts);
        return;
    }
    out << "(! ";
    SmtLibTermPrinter::print_term_and_children(out, t, child_texts);
    for (const Annotation& a : ann->second) {
        out << " :" << a.first << " " << a.second;
    }
    out << ")";
}

void SmtLib2TermPrinter::print_define_section_start(std::ostream& out) {
    if (use_defines || (single_term && !api_trace_mode)) {
        return;
    }
    out << (annotation.empty() ? "(assert " : "(assert (! ");
}

void SmtLib2TermPrinter::print_define_start(std::ostream& out, const std::string& label,
                                            Term_ const* t) {
    if (definition_mode()) {
        out << "(define-fun " << label << " (";
        print_free_variable_list(out, t, free_vars[t]);
        out << ") " << to_smtlib(t->get_symbol()->get_output_type()) << " ";
        return;
    }
    // A let in front of the whole text cannot bind a term over a bound variable (print_atom
    // places such lets inside their quantifier).
    if (!use_defines && !in_atom) {
        auto fv = free_vars.find(t);
        if (fv != free_vars.end() && !fv->second.empty()) {
            throw error("printing without use-defines is not supported for quantified formulas");
        }
    }
    SmtLibTermPrinter::print_define_start(out, label, t);
}

void SmtLib2TermPrinter::print_define_end(std::ostream& out, Term_ const* t) {
    if (definition_mode()) {
        out << ")\n";
    } else {
        SmtLibTermPrinter::print_define_end(out, t);
    }
}

void SmtLib2TermPrinter::print_formula_term(std::ostream& out, const std::string& text,
                                            Term_ const*) {
    if (definition_mode()) {
        out << (annotation.empty() ? "(assert " : "(assert (! ");
    }
    out << text;
}

void SmtLib2TermPrinter::print_end(std::ostream& out) {
    out << std::string(static_cast<std::size_t>(open_defines > 0 ? open_defines : 0), ')');
    if (!single_term || api_trace_mode) {
        if (!annotation.empty()) {
            out << " " << annotation << ")";
        }
        out << ")";
        if (newlines) {
            out << "\n";
        }
    }
    open_defines = 0;
}

void SmtLib2TermPrinter::print_single_term(std::ostream& out, Term_ const* t, bool nl) {
    // Let scopes in front of a quantified term would bind sub-terms outside the quantifier
    // of their variables: such a term prints in the compact form, which places them inside.
    if (use_defines && !term_manager->get_free_variable_set_map(t).empty()) {
        print_atom(out, t, true);
        return;
    }
    SmtLibTermPrinter::print_single_term(out, t, nl);
}

void SmtLib2TermPrinter::print_terms(std::ostream& out, const std::vector<Term_ const*>& terms) {
    SymbolSet symbols;
    TypeSet types;
    for (Term_ const* t : terms) {
        collect_symbols_and_types(term_manager, t, symbols, types);
    }
    print_start(out);
    for (Type const* t : types) {
        print_type_declaration(out, t);
    }
    for (Symbol const* s : symbols) {
        print_symbol_declaration(out, s);
    }
    print_define_section_start(out);
    // Each root that has a label is defined by its own rendering (its text is the label, or
    // the label applied to its free variables); a root without one (a constant without
    // annotation) names nothing and gets no definition.
    TextTable texts;
    for (Term_ const* t : terms) {
        do_print_term(out, t, texts);
    }
    print_formula_term(out, "true", term_manager->make_true());
    print_define_section_end(out);
    print_end(out);
}

void SmtLib2TermPrinter::apitracer_print_term(std::ostream& out, Term_ const* t,
                                              const std::string& a) {
    struct TraceScope {
        SmtLib2TermPrinter* p;
        bool single_term;
        explicit TraceScope(SmtLib2TermPrinter* p) : p(p), single_term(p->single_term) {}
        ~TraceScope() {
            p->annotation.clear();
            p->api_trace_mode = false;
            p->single_term = single_term;
        }
    } scope(this);
    single_term = true;
    api_trace_mode = true;
    annotation = a;
    open_defines = 0;
    if (!use_defines) {
        trace_texts.clear();
        print_define_section_start(out);
    }
    std::string text = do_print_term(out, t, trace_texts);
    print_formula_term(out, text, t);
    print_end(out);
}

}  // namespace tarn
