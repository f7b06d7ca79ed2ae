// The SMT-LIB v2 call trace. Global mode writes its own define-fun lines: each sub-term once,
// parameterised by the bound variables free in it (computed along the walk from its children,
// so a formula costs only its new sub-terms), children named by label applications. The
// declaration walk marks terms by id and clears exactly the marks it set, so it costs the
// formula's size, not the number of terms ever made.
#include "api/smtlib2apitracer.h"

#include <algorithm>
#include <ostream>

#include "config/configuration.h"
#include "terms/termmanager.h"

namespace tarn {

namespace {

// One `(set-option :config "name=value")` line; quotes doubled as SMT-LIB 2.6 strings read.
class TraceConfigPrinter : public apitrace::SettingsPrinter {
  protected:
    // Doubling is applied to the whole "name=value" text, so a quote in either part stays inside
    // the string literal: name `p` with value `a"b` gives `"p=a""b"`.
    void line(std::ostream& out, const std::string& name, const std::string& value) const override {
        out << "(set-option :config \"";
        for (char c : name + "=" + value) {
            out << c;
            if (c == '"') out << c;
        }
        out << "\")\n";
    }
};

Configuration::Printer* printer_settings(Configuration* config) {
    return config ? &config->printer : nullptr;
}

}  // namespace

// Writes the head of the script at once. The global-declarations option has to precede the first
// declaration, as SMT-LIB accepts it only at the start. The settings are written only if they are
// asked for and a configuration exists.
SmtLib2ApiTracer::SmtLib2ApiTracer(Configuration* config, TermManager* mgr, std::ostream* out,
                                   bool global_decls, bool dump_config)
    : TracerBase(config, mgr, out),
      printer(mgr, printer_settings(config), "", "", global_decls, nullptr),
      global_decls(global_decls) {
    *out << ";; Tarnsol API call trace\n";
    const std::string date = apitrace::date_text();
    if (!date.empty()) *out << ";; generated on " << date << "\n";
    if (global_decls) *out << "(set-option :global-declarations true)\n";
    if (dump_config && config) do_print_config(config);
    out->flush();
}

SmtLib2ApiTracer::~SmtLib2ApiTracer() {}

void SmtLib2ApiTracer::do_print_config(Configuration* cfg) {
    ConfigurationSetter().dump(cfg, *out, TraceConfigPrinter());
    *out << "\n";
    out->flush();
}

// Definitions and references both get their names here, so they agree as long as the prefix stays
// the same. Term 42 is ".42" with an empty or "." prefix; with prefix "t" the name "t42" goes
// through the printer's symbol conversion. A null `o` selects the trace stream.
std::ostream& SmtLib2ApiTracer::outlabel(Term_ const* t, std::ostream* o) {
    std::ostream& s = o ? *o : *out;
    const std::string prefix =
        config && !config->printer.defines_prefix.empty() ? config->printer.defines_prefix : ".";
    if (prefix == ".") {
        s << "." << t->get_id();
    } else {
        s << printer.to_smtlib(prefix + std::to_string(t->get_id()));
    }
    return s;
}

// ---------------------------------------------------------------- declarations

void SmtLib2ApiTracer::visit_type(Type const* t, TypeSet& types) {
    // Sort nesting is shallow (arrays of arrays at most a few levels), but input-controlled:
    // walk it with a stack anyway.
    std::vector<Type const*> stack{t};
    // Array and function sorts are taken apart, not inserted themselves; only simple sorts reach
    // `types`. Parts are pushed last to first, so they are popped in written order: index before
    // element, arguments before result.
    while (!stack.empty()) {
        Type const* d = stack.back();
        stack.pop_back();
        Type const* index = nullptr;
        Type const* element = nullptr;
        std::vector<Type const*> args;
        Type const* result = nullptr;
        if (d->is_simple()) {
            if (term_manager->is_enum_type(d) ||
                term_manager->get_simple_type(d->get_name(), true) == d) {
                // Built-in sorts are found by name too; the printer declares none of them.
                if (d != term_manager->get_bool_type() && d != term_manager->get_int_type() &&
                    d != term_manager->get_real_type() &&
                    d != term_manager->get_fprounding_type() &&
                    term_manager->get_width_from_type(d) == 0) {
                    types.insert(d);
                }
            }
        } else if (term_manager->is_array_type(d, &index, &element)) {
            stack.push_back(element);
            stack.push_back(index);
        } else if (term_manager->is_function_type(d, &args, &result)) {
            stack.push_back(result);
            for (std::size_t i = args.size(); i-- > 0;) stack.push_back(args[i]);
        }
    }
}

void SmtLib2ApiTracer::trace_type_declaration(Type const* t) {
    // The insertion itself is the test for a repeat, so callers may pass sorts that are already
    // declared. The scope entry lets a pop forget the sort again; with global declarations nothing
    // is recorded, as declarations then outlive pops.
    if (declared_types.insert(t).second) {
        printer.print_type_declaration(*out, t);
        if (!global_decls) type_scopes.push_back(t);
    }
    out->flush();
}

void SmtLib2ApiTracer::trace_symbol_declaration(Symbol const* s) {
    if (!declared_symbols.insert(s).second) {
        out->flush();
        return;
    }
    new_types.clear();
    visit_type(s->get_type(), new_types);
    // The sorts are copied: a declaration below may run another walk into new_types.
    const std::vector<Type const*> sorts(new_types.begin(), new_types.end());
    for (Type const* t : sorts) trace_type_declaration(t);
    printer.print_symbol_declaration(*out, s);
    if (!global_decls) symbol_scopes.push_back(s);
    out->flush();
}

// Collects the uninterpreted symbols of t not declared yet, and the sorts of its sub-terms,
// declared or not, since trace_type_declaration drops repeats. The marks make a shared sub-term
// count once, so a DAG isn't unfolded into a tree.
void SmtLib2ApiTracer::find_symbols_and_types_to_declare(Term_ const* t, SymbolSet& symbols,
                                                         TypeSet& types) {
    symbols.clear();
    types.clear();
    visit_stack.assign(1, t);
    while (!visit_stack.empty()) {
        Term_ const* s = visit_stack.back();
        visit_stack.pop_back();
        const std::uint64_t id = s->get_id();
        // Growth at least doubles the table, so rising ids stay cheap: with 4 entries, id 4 gives
        // max(5, 8) = 8 and id 10 gives max(11, 8) = 11.
        if (id >= visit_marks.size())
            visit_marks.resize(std::max<std::uint64_t>(id + 1, 2 * visit_marks.size()));
        if (visit_marks[id]) continue;
        visit_marks[id] = true;
        marked.push_back(id);
        Symbol const* f = s->get_symbol();
        if (!term_manager->is_interpreted(f) &&
            declared_symbols.find(f) == declared_symbols.end()) {
            symbols.insert(f);
        }
        visit_type(f->get_output_type(), types);
        for (std::size_t i = s->get_arity(); i-- > 0;) visit_stack.push_back(s->get_child(i));
    }
    // The marks must all be false again here, or the next walk would skip these terms and miss
    // their symbols.
    for (std::uint64_t id : marked) visit_marks[id] = false;
    marked.clear();
}

void SmtLib2ApiTracer::do_print_new_declarations(Term_ const* t) {
    find_symbols_and_types_to_declare(t, new_symbols, new_types);
    const std::vector<Type const*> sorts(new_types.begin(), new_types.end());
    const std::vector<Symbol const*> symbols(new_symbols.begin(), new_symbols.end());
    for (Type const* s : sorts) trace_type_declaration(s);
    for (Symbol const* s : symbols) trace_symbol_declaration(s);
}

// ---------------------------------------------------------------- definitions

void SmtLib2ApiTracer::do_print_formula(Term_ const* t) {
    collect_new_terms(t);
    write_new_terms();
}

// Builds the define-fun line of one term and returns it without writing it. Children referred to
// by label must have been through here before, because their free variables are read from
// free_vars. For a quantifier over x whose body has x and y free, the definition gets the single
// parameter y.
std::string SmtLib2ApiTracer::define_term(Term_ const* s) {
    Symbol const* f = s->get_symbol();
    // Bound variables free in s: its own variable, or its children's less what it binds.
    vars.clear();
    if (term_manager->is_variable(f)) {
        vars.push_back(f);
    } else {
        Symbol const* bound =
            term_manager->is_quantifier(f) ? s->get_child(0)->get_symbol() : nullptr;
        for (Term_ const* c : *s) {
            // A child without an entry is closed, because only non-empty lists are stored below.
            auto fv = free_vars.find(c);
            if (fv == free_vars.end()) continue;
            for (Symbol const* v : fv->second) {
                if (v != bound) vars.push_back(v);
            }
        }
        // unique removes adjacent repeats only, hence the sort: children with x, y and y give x,
        // y. This also fixes the parameter order, which print_reference follows by passing the
        // same stored list as arguments.
        std::sort(vars.begin(), vars.end(), TermPrinter::sym_ty_lt());
        vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    }
    if (!vars.empty()) free_vars[s] = vars;

    text.str("");
    text << "(define-fun ";
    outlabel(s, &text);
    text << " (";
    printer.print_free_variable_list(text, s, vars);
    text << ") " << printer.to_smtlib(f->get_output_type()) << " ";
    if (s->get_arity() == 0) {
        text << printer.to_smtlib(f);
    } else {
        child_texts.clear();
        const bool quantifier = term_manager->is_quantifier(f);
        for (std::size_t i = 0; i < s->get_arity(); ++i) {
            Term_ const* c = s->get_child(i);
            std::ostringstream ref;
            // The first child of a quantifier is the variable it binds, so it appears as a bare
            // symbol; a label application can't stand in a binder.
            if (quantifier && i == 0) {
                ref << printer.to_smtlib(c->get_symbol());
            } else {
                print_reference(ref, c);
            }
            child_texts.push_back(ref.str());
        }
        printer.print_term_and_children(text, s, child_texts);
    }
    text << ")\n";
    return text.str();
}

void SmtLib2ApiTracer::print_reference(std::ostream& o, Term_ const* t) {
    // Labels are defined only with global declarations, so otherwise the term is written out in
    // full. A term with free bound variables becomes its label applied to them; a closed one
    // passes the empty list.
    if (!global_decls) {
        printer.print_term(o, t, false);
        return;
    }
    std::ostringstream label;
    outlabel(t, &label);
    auto fv = free_vars.find(t);
    static const std::vector<Symbol const*> none;
    printer.print_label_application(o, label.str(), t, fv == free_vars.end() ? none : fv->second);
}

void SmtLib2ApiTracer::prepare(Term_ const* t) {
    // Declarations come first, since a define-fun line may use only names already introduced.
    do_print_new_declarations(t);
    if (global_decls) do_print_formula(t);
}

// ---------------------------------------------------------------- commands

void SmtLib2ApiTracer::trace_assert_formula(Term_ const* formula) {
    prepare(formula);
    if (global_decls) {
        // A negative group means that none is set. The bare label is enough for a formula without
        // free bound variables, as its define-fun then has no parameters.
        if (itp_group < 0) {
            *out << "(assert ";
            outlabel(formula);
            *out << ")\n";
        } else {
            *out << "(assert (! ";
            outlabel(formula);
            *out << " :interpolation-group .g" << itp_group << "))\n";
        }
    } else {
        const std::string annotation =
            itp_group >= 0 ? ":interpolation-group .g" + std::to_string(itp_group) : "";
        // Composed first: a formula the printer refuses leaves no half command in the script.
        text.str("");
        printer.apitracer_print_term(text, formula, annotation);
        *out << text.str();
    }
    out->flush();
}

void SmtLib2ApiTracer::trace_check() {
    *out << "(check-sat)\n";
    out->flush();
}

// The atoms are written out, not referenced by labels: each model names them as written.
void SmtLib2ApiTracer::trace_check_allsat(const std::vector<Term_ const*>& important) {
    // Declarations go straight to the trace, so they are all written before the command is
    // started; definitions aren't needed, as the list uses no labels.
    for (Term_ const* t : important) do_print_new_declarations(t);
    std::ostringstream line;
    line << "(check-allsat (";
    for (Term_ const* t : important) {
        printer.print_term(line, t, false);
        line << " ";
    }
    line << "))\n";
    *out << line.str();
    out->flush();
}

void SmtLib2ApiTracer::trace_check_with_assumptions(const std::vector<TheoryLit>& assumptions) {
    // Everything the command refers to is written before it is composed. It is the atom that gets
    // defined, and a negated literal wraps the reference, as in "(not .7)".
    for (const TheoryLit& l : assumptions) do_print_new_declarations(l.atom());
    if (global_decls) {
        for (const TheoryLit& l : assumptions) do_print_formula(l.atom());
    }
    std::ostringstream line;
    line << "(check-sat-assuming (";
    for (const TheoryLit& l : assumptions) {
        if (l.negated()) line << "(not ";
        print_reference(line, l.atom());
        if (l.negated()) line << ")";
        line << " ";
    }
    line << "))\n";
    *out << line.str();
    out->flush();
}

void SmtLib2ApiTracer::trace_get_model_value(Term_ const* t) {
    prepare(t);
    std::ostringstream line;
    line << "(get-value (";
    print_reference(line, t);
    line << "))\n";
    *out << line.str();
    out->flush();
}

void SmtLib2ApiTracer::trace_get_model() {
    *out << "(get-model)\n";
    out->flush();
}

void SmtLib2ApiTracer::trace_get_unsat_core() {
    *out << "(get-unsat-core)\n";
    out->flush();
}

void SmtLib2ApiTracer::trace_get_unsat_assumptions() {
    *out << "(get-unsat-assumptions)\n";
    out->flush();
}

void SmtLib2ApiTracer::trace_get_interpolant(const std::vector<int>& a_groups) {
    *out << "(get-interpolant (";
    for (std::size_t i = 0; i < a_groups.size(); ++i) {
        *out << (i ? " " : "") << ".g" << a_groups[i];
    }
    *out << "))\n";
    out->flush();
}

void SmtLib2ApiTracer::trace_set_interpolation_group(int group) {
    // Leaving a group asserts `true` in it, so its name occurs in the script even if no formula
    // was added to it. Going from group 1 to 2 writes the line for .g1; setting the same group
    // again, or leaving the negative "no group" state, writes nothing.
    if (group != itp_group && itp_group >= 0) {
        *out << "(assert (! true :interpolation-group .g" << itp_group << "))\n";
    }
    itp_group = group;
}

// ---------------------------------------------------------------- scopes

template <class T, class Set>
void SmtLib2ApiTracer::unwind(std::vector<T const*>& scopes, Set& declared, bool to_oldest) {
    // Null entries mark pushes, and a marker equal to the size means that none was found. For [a,
    // null, b, null, c] a pop settles on index 3, forgets c and leaves [a, null, b]; to_oldest
    // stops at index 1 instead. Without a marker nothing changes, which is the case with global
    // declarations, where none are pushed.
    std::size_t marker = scopes.size();
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        if (scopes[i] == nullptr) {
            marker = i;
            if (to_oldest) break;
        }
    }
    if (marker == scopes.size()) return;
    for (std::size_t i = marker + 1; i < scopes.size(); ++i) {
        if (scopes[i]) declared.erase(scopes[i]);
    }
    scopes.resize(marker);
}

void SmtLib2ApiTracer::trace_push_backtrack_point() {
    *out << "(push 1)\n";
    out->flush();
    if (!global_decls) {
        symbol_scopes.push_back(nullptr);
        type_scopes.push_back(nullptr);
    }
}

void SmtLib2ApiTracer::trace_pop_backtrack_point() {
    *out << "(pop 1)\n";
    out->flush();
    // The script's pop drops what was declared since the matching push, so the sets must forget it
    // too; otherwise a later use would go without its declaration.
    unwind(symbol_scopes, declared_symbols, false);
    unwind(type_scopes, declared_types, false);
}

void SmtLib2ApiTracer::trace_reset_assertions() {
    unwind(symbol_scopes, declared_symbols, true);
    unwind(type_scopes, declared_types, true);
    // Set directly, because trace_set_interpolation_group would write one more assertion for the
    // group being left.
    itp_group = -1;
    *out << "(reset-assertions)\n";
    out->flush();
}

}  // namespace tarn
