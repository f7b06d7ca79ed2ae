// Construction, declarations and the document hooks of the SMT-LIB printers: every
// application gets a label bound by a let (flet for Boolean terms in v1) scope, so a document
// is a chain of definitions, one per application of the DAG.
#include "parser/smtlibtermprinter.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "terms/termmanager.h"
#include "terms/termprint.h"

namespace tarn {

// Fills the spelling tables of this printer. Symbols of which the manager has a single instance
// are entered one by one, while families of symbols, such as the bit-vector operators, are entered
// by tag so that one entry serves the whole family.
SmtLibTermPrinter::SmtLibTermPrinter(bool smtlib1, TermManager* mgr, Configuration::Printer* config,
                                     const std::string& logic, const std::string& status)
    : TermPrinter(mgr, config), smtlib1(smtlib1), logic(logic), status(status) {
    name_of_type[mgr->get_real_type()] = "Real";
    name_of_type[mgr->get_int_type()] = "Int";
    // SMT-LIB v1 has no Bool sort, as it splits formulas from terms, so no spelling is entered for
    // it there.
    if (!smtlib1) {
        name_of_type[mgr->get_bool_type()] = "Bool";
        name_of_type[mgr->get_fprounding_type()] = "RoundingMode";
    }

    name_of_symbol[mgr->get_true_symbol()] = "true";
    name_of_symbol[mgr->get_false_symbol()] = "false";
    name_of_symbol[mgr->get_and_symbol()] = "and";
    name_of_symbol[mgr->get_or_symbol()] = "or";
    name_of_symbol[mgr->get_not_symbol()] = "not";
    // SMT-LIB v2 has no iff: equality between Booleans takes its place, so this symbol and the EQ
    // tag both print as "=" in v2.
    name_of_symbol[mgr->get_iff_symbol()] = smtlib1 ? "iff" : "=";
    // The rational and integer variants share one spelling, so the text alone no longer says which
    // was meant. The sorts of the printed arguments decide, which is why wraps_to_real matters for
    // mixed arguments.
    name_of_symbol[mgr->get_rat_plus_symbol()] = "+";
    name_of_symbol[mgr->get_int_plus_symbol()] = "+";
    name_of_symbol[mgr->get_rat_times_symbol()] = "*";
    name_of_symbol[mgr->get_int_times_symbol()] = "*";
    name_of_symbol[mgr->get_rat_leq_symbol()] = "<=";
    name_of_symbol[mgr->get_int_leq_symbol()] = "<=";
    name_of_symbol[mgr->get_floor_symbol()] = "to_int";
    name_of_symbol[mgr->get_rat_divide_symbol()] = "/";
    name_of_symbol[mgr->get_pi_symbol()] = "pi";
    if (!smtlib1) {
        name_of_symbol[mgr->get_fprounding_even()] = "RNE";
        name_of_symbol[mgr->get_fprounding_zero()] = "RTZ";
        name_of_symbol[mgr->get_fprounding_plus_inf()] = "RTP";
        name_of_symbol[mgr->get_fprounding_minus_inf()] = "RTN";
    }

    static const std::pair<SymbolTag::tag, const char*> both[] = {
        {SymbolTag::EQ, "="},
        {SymbolTag::ITE, "ite"},
        {SymbolTag::BV_CONCAT, "concat"},
        {SymbolTag::BV_NOT, "bvnot"},
        {SymbolTag::BV_AND, "bvand"},
        {SymbolTag::BV_OR, "bvor"},
        {SymbolTag::BV_XOR, "bvxor"},
        {SymbolTag::BV_ULT, "bvult"},
        {SymbolTag::BV_SLT, "bvslt"},
        {SymbolTag::BV_ULE, "bvule"},
        {SymbolTag::BV_SLE, "bvsle"},
        {SymbolTag::BV_COMP, "bvcomp"},
        {SymbolTag::BV_NEG, "bvneg"},
        {SymbolTag::BV_ADD, "bvadd"},
        {SymbolTag::BV_SUB, "bvsub"},
        {SymbolTag::BV_MUL, "bvmul"},
        {SymbolTag::BV_UDIV, "bvudiv"},
        {SymbolTag::BV_SDIV, "bvsdiv"},
        {SymbolTag::BV_UREM, "bvurem"},
        {SymbolTag::BV_SREM, "bvsrem"},
        {SymbolTag::BV_LSHL, "bvshl"},
        {SymbolTag::BV_LSHR, "bvlshr"},
        {SymbolTag::BV_ASHR, "bvashr"},
        {SymbolTag::ARRAY_READ, "select"},
        {SymbolTag::ARRAY_WRITE, "store"},
        {SymbolTag::EXP, "exp"},
        {SymbolTag::SIN, "sin"},
        {SymbolTag::LOG, "log"},
        {SymbolTag::POW, "pow"},
        {SymbolTag::ASIN, "asin"},
        {SymbolTag::FORALL, "forall"},
        {SymbolTag::EXISTS, "exists"},
    };
    static const std::pair<SymbolTag::tag, const char*> v2_only[] = {
        {SymbolTag::FP_EQ, "fp.eq"},
        {SymbolTag::FP_LT, "fp.lt"},
        {SymbolTag::FP_LE, "fp.leq"},
        {SymbolTag::FP_NEG, "fp.neg"},
        {SymbolTag::FP_ADD, "fp.add"},
        {SymbolTag::FP_SUB, "fp.sub"},
        {SymbolTag::FP_MUL, "fp.mul"},
        {SymbolTag::FP_DIV, "fp.div"},
        {SymbolTag::FP_SQRT, "fp.sqrt"},
        {SymbolTag::FP_ABS, "fp.abs"},
        {SymbolTag::FP_MIN, "fp.min"},
        {SymbolTag::FP_MAX, "fp.max"},
        {SymbolTag::FP_ROUND_TO_INT, "fp.roundToIntegral"},
        {SymbolTag::FP_AS_IEEEBV, "fp.as_ieee_bv"},
        {SymbolTag::FP_ISNAN, "fp.isNaN"},
        {SymbolTag::FP_ISINF, "fp.isInfinite"},
        {SymbolTag::FP_ISZERO, "fp.isZero"},
        {SymbolTag::FP_ISSUBNORMAL, "fp.isSubnormal"},
        {SymbolTag::FP_ISNORMAL, "fp.isNormal"},
        {SymbolTag::FP_ISNEG, "fp.isNegative"},
        {SymbolTag::FP_ISPOS, "fp.isPositive"},
        {SymbolTag::INT_FROM_UBV, "ubv_to_int"},
        {SymbolTag::INT_FROM_SBV, "sbv_to_int"},
    };
    // The static tables are built once and shared by all printers; each printer copies the entries
    // of its dialect into its own map.
    for (const auto& e : both) {
        name_of_tag[e.first] = e.second;
    }
    if (!smtlib1) {
        for (const auto& e : v2_only) {
            name_of_tag[e.first] = e.second;
        }
    }
}

SmtLibTermPrinter::~SmtLibTermPrinter() = default;
SmtLib1TermPrinter::~SmtLib1TermPrinter() = default;

// The initialisers save the old modes before the body overwrites them, so scopes can nest. in_atom
// is saved although it isn't changed here, so that whatever the printing does to it is undone as
// well.
SmtLibTermPrinter::SingleTermScope::SingleTermScope(SmtLibTermPrinter* p, bool nl)
    : p(p), single_term(p->single_term), newlines(p->newlines), in_atom(p->in_atom) {
    p->single_term = true;
    p->newlines = nl;
}

// Restoring in the destructor puts the modes back even when printing throws, so the same printer
// can go on with a document afterwards.
SmtLibTermPrinter::SingleTermScope::~SingleTermScope() {
    p->single_term = single_term;
    p->newlines = newlines;
    p->in_atom = in_atom;
}

// ---------------------------------------------------------------- declarations

void SmtLibTermPrinter::print_type_declaration(std::ostream& out, Type const* t) {
    TermManager* mgr = term_manager;
    // Built-in and parametric sorts need no declaration, and neither does a sort that isn't
    // simple. A single term is printed without any declarations.
    if (single_term || t == mgr->get_bool_type() || t == mgr->get_real_type() ||
        t == mgr->get_int_type() || t == mgr->get_fprounding_type() || !t->is_simple() ||
        mgr->is_array_type(t) || mgr->is_bv_type(t) || mgr->is_fp_type(t)) {
        return;
    }
    hsh::HashSet<Symbol const*> values;
    bool is_enum = mgr->is_enum_type(t, &values);
    std::string name;
    if (smtlib1) {
        if (is_enum) {
            // Thrown before anything is written or recorded, so the stream and name_of_type stay
            // as they were.
            throw error("can't print enum type " + t->to_str() + " in SMT-LIB format");
        }
        name = to_smtlib(t->get_name());
        out << ":extrasorts (" << name << ")\n";
    } else {
        name = quote_v2(t->get_name(), true);
        if (is_enum) {
            // The order of a hash set isn't meaningful, so the values are sorted to give the
            // declaration a defined order.
            std::vector<Symbol const*> sorted(values.begin(), values.end());
            std::sort(sorted.begin(), sorted.end(), sym_ty_lt());
            // The line is collected in a string first: if to_smtlib throws for one value, no
            // half-written declaration reaches the stream. A sort S with values a and b, sorted
            // that way, gives "(declare-enum-sort S (a b))".
            std::string text = "(declare-enum-sort " + name + " (";
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                text += (i ? " " : "") + to_smtlib(sorted[i]);
            }
            out << text << "))\n";
        } else {
            out << "(declare-sort " << name << " 0)\n";
        }
    }
    // Records the spelling just declared, so that uses of the sort can match its declaration.
    name_of_type[t] = name;
}

void SmtLibTermPrinter::print_symbol_declaration(std::ostream& out, Symbol const* s) {
    TermManager* mgr = term_manager;
    // Interpreted symbols have a fixed meaning, and variables are introduced by their quantifier,
    // so neither is declared.
    if (single_term || is_interpreted(s) || mgr->is_variable(s)) {
        return;
    }
    Type const* sort = s->get_output_type();
    if (smtlib1) {
        // The v1 split follows the result sort, not the arity: a function returning Bool is a
        // predicate and goes under extrapreds.
        out << (sort == mgr->get_bool_type() ? ":extrapreds ((" : ":extrafuns ((");
    } else {
        out << "(declare-fun ";
    }
    std::string name = s->get_name();
    // A name starting with '@' goes through the string overload, any other through the symbol
    // overload. Reading name[0] is defined for an empty string too: it yields the null character,
    // and the symbol overload is taken.
    out << (name[0] == '@' ? to_smtlib(name) : to_smtlib(s));
    if (smtlib1) {
        Type const* t = s->get_type();
        // A Boolean constant p is written as just "((p))", since v1 has no sort to name for it.
        // Everything else lists its type after the name.
        if (s->get_arity() != 0 || t != mgr->get_bool_type()) {
            out << " " << to_smtlib(t);
        }
        out << "))\n";
        return;
    }
    std::vector<Type const*> args;
    Type const* result = nullptr;
    // On success the call fills args and result. A function f from two Int to Bool gives
    // "(declare-fun f (Int Int) Bool)"; a constant c of sort Int takes the other branch and gives
    // "(declare-fun c () Int)".
    if (mgr->is_function_type(s->get_type(), &args, &result)) {
        out << " (";
        for (std::size_t i = 0; i < args.size(); ++i) {
            out << (i ? " " : "") << to_smtlib(args[i]);
        }
        out << ") " << to_smtlib(result);
    } else {
        out << " () " << to_smtlib(s->get_type());
    }
    out << ")\n";
}

// ---------------------------------------------------------------- labels and applications

std::string SmtLibTermPrinter::label_prefix() const {
    // An empty configured prefix is honoured in v1, where the head "$" or "?" still starts the
    // label, but falls back to ".def_" in v2, where a bare number would not be a symbol. A null
    // config also gives ".def_".
    if (config && (smtlib1 || !config->defines_prefix.empty())) {
        return config->defines_prefix;
    }
    return ".def_";
}

std::string SmtLibTermPrinter::make_label(const std::string& head, Term_ const* t) const {
    // The term id keeps labels of different terms apart. With the default prefix in v2, id 17
    // gives ".def_17", or ".def_17_" if a symbol already has that name.
    std::string label = head + label_prefix() + std::to_string(t->get_id());
    Signature const* sig = term_manager->get_signature();
    // Neither a declared symbol nor a bound variable may have the label's name.
    while (sig->get_symbol(label) || sig->get_symbol("'" + label)) {
        label += "_";
    }
    // Quoting comes last because the signature is searched by the unquoted name.
    return smtlib1 ? label : quote_v2(label, false);
}

void SmtLibTermPrinter::get_define_label(Term_ const* t, std::string& label) {
    Symbol const* s = t->get_symbol();
    if (s->get_arity() == 0) {
        // Constants and variables get the empty label. The string must be cleared explicitly, as
        // it may still hold the label of an earlier term.
        label.clear();
        return;
    }
    std::string head;
    if (smtlib1) {
        // v1 marks formula variables with "$" and term variables with "?". The test must agree
        // with the one in print_define_start, which picks flet or let.
        head = s->get_output_type() == term_manager->get_bool_type() ? "$" : "?";
    }
    label = make_label(head, t);
}

void SmtLibTermPrinter::print_label_application(std::ostream& out, const std::string& label,
                                                Term_ const*, const std::vector<Symbol const*>&) {
    out << label;
}

bool SmtLibTermPrinter::wraps_to_real(Symbol const* s, std::size_t i, Term_ const* child) const {
    // The sort of argument i sits at component i + 1, so i must be below the arity. An Int child
    // in a Real position needs an explicit conversion in v2: x under a rational "+" prints as
    // "(to_real x)".
    return !smtlib1 && s->get_type()->get_components()[i + 1] == term_manager->get_real_type() &&
           child->get_symbol()->get_output_type() == term_manager->get_int_type();
}

void SmtLibTermPrinter::print_term_and_children(std::ostream& out, Term_ const* t,
                                                const std::vector<std::string>& child_texts) {
    Symbol const* s = t->get_symbol();
    // Looked up before the first character is written, so a symbol without an SMT-LIB spelling
    // throws without leaving an open parenthesis behind.
    std::string name = to_smtlib(s);
    std::uint64_t arity = s->get_arity();
    if (arity != 0) {
        out << "(";
    }
    out << name;
    Type const* var_sort = nullptr;
    // Child 0 is the bound variable and child 1 the body, giving for example "(forall ((x Int))
    // body)". This branch closes its own parenthesis and returns.
    if (term_manager->is_quantifier(s, &var_sort)) {
        out << " ((" << child_texts[0] << " " << to_smtlib(var_sort) << ")) " << child_texts[1]
            << ")";
        return;
    }
    // A congruence between children a and b is printed as a test on their difference, "(name (- a
    // b))", so an extra parenthesis is opened here and closed after the arguments.
    bool congruence = term_manager->get_tag(s) == SymbolTag::INT_MOD_CONGR;
    if (congruence) {
        out << " (-";
    }
    if (arity == 0) {
        return;
    }
    for (std::uint64_t i = 0; i < arity; ++i) {
        if (wraps_to_real(s, i, t->get_child(i))) {
            out << " (to_real " << child_texts[i] << ")";
        } else {
            out << " " << child_texts[i];
        }
    }
    if (congruence) {
        out << ")";
    }
    out << ")";
}

// ---------------------------------------------------------------- document frame

void SmtLibTermPrinter::print_define_start(std::ostream& out, const std::string& label,
                                           Term_ const* t) {
    bool flet = smtlib1 && t->get_symbol()->get_output_type() == term_manager->get_bool_type();
    // Writes "(let ((.def_5 " in v2 and "(let (?.def_5 " or "(flet ($.def_5 " in v1; the text of
    // the term must follow, then print_define_end.
    out << "(" << (flet ? "flet" : "let") << " " << (smtlib1 ? "" : "(") << "(" << label << " ";
    // Counts the let forms left open, which print_end has to close.
    ++open_defines;
}

void SmtLibTermPrinter::print_define_end(std::ostream& out, Term_ const*) {
    // Closes the binding but not the let itself: v1 has one parenthesis around the binding, v2 has
    // two. The let stays open so that later definitions and the final formula lie in its scope.
    out << (smtlib1 ? ")" : "))") << (newlines ? "\n" : " ");
}

void SmtLibTermPrinter::print_define_section_start(std::ostream& out) {
    if (single_term) {
        return;
    }
    // The v2 "(assert" opened here is closed in print_end, under the same single_term test; the
    // mode must not change in between.
    out << (smtlib1 ? "\n:formula\n" : "(assert\n");
}

void SmtLibTermPrinter::print_formula_term(std::ostream& out, const std::string& text,
                                           Term_ const*) {
    if (!newlines) {
        out << text;
    } else if (smtlib1) {
        out << "\n" << text << "\n";
    } else {
        out << text << "\n";
    }
}

void SmtLibTermPrinter::print_start(std::ostream& out) {
    // Reset here as well as in print_end, because a print that ended in an exception never reached
    // print_end and may have left a count behind.
    open_defines = 0;
    if (single_term) {
        return;
    }
    if (smtlib1) {
        out << "(benchmark unnamed\n";
        if (!status.empty()) out << ":status " << status << "\n";
        if (!logic.empty()) out << ":logic " << logic << "\n";
        out << ":source { printed by Tarnsol }\n";
    } else {
        if (!logic.empty()) out << "(set-logic " << logic << ")\n";
        if (!status.empty()) out << "(set-info :status " << status << ")\n";
        out << "(set-info :source |printed by Tarnsol|)\n";
    }
}

void SmtLibTermPrinter::print_end(std::ostream& out) {
    // One parenthesis per open let: after three definitions this writes ")))". The clamp to 0
    // keeps a negative count from turning into a huge size in the cast.
    out << std::string(static_cast<std::size_t>(std::max(open_defines, 0)), ')');
    if (!single_term) {
        // The last parenthesis closes "(benchmark" in v1 and "(assert" in v2.
        out << (smtlib1 ? "\n)\n" : ")\n");
    }
    open_defines = 0;
}

void SmtLibTermPrinter::print_single_term(std::ostream& out, Term_ const* t, bool nl) {
    // The guard must outlive print_formula, since the frame hooks consult single_term and newlines
    // while it runs.
    SingleTermScope scope(this, nl);
    print_formula(out, t);
}

// ---------------------------------------------------------------- log lines

namespace {

void log_term(std::ostream& out, TermManager const* mgr, Term_ const* t) {
    // The text is buffered so that a failure halfway leaves nothing in the log stream, and the
    // fallback below then writes the term from its beginning.
    std::ostringstream text;
    try {
        // The printer only reads the manager (labels look up names, free variables are
        // computed); it is not const-qualified because documents use its visit marks.
        SmtLib2TermPrinter printer(const_cast<TermManager*>(mgr), nullptr, "", "", true, nullptr);
        printer.print_atom(text, t, true);
    } catch (const Exception&) {
        print_term_internal(out, t);
        return;
    }
    out << text.str();
}

}  // namespace

// log_term is local to its translation unit; this registration hands out the pointer through which
// other code reaches it.
void install_smtlib_term_log_printer() { set_term_log_printer(&log_term); }

std::string smtlib_operator_text(TermManager* mgr, Symbol const* s) {
    try {
        SmtLib2TermPrinter printer(mgr, nullptr, "", "", true, nullptr);
        return printer.to_smtlib(s);
    } catch (const TermPrinter::error&) {
        // Falls back to the manager's own name, which need not be SMT-LIB syntax. Exceptions other
        // than TermPrinter::error reach the caller.
        return s->get_name();
    }
}

}  // namespace tarn
