/*
 * Holds the semantic side of the SMT-LIB 1 front end. `parse` runs the generated scanner and
 * grammar with this object as context; the handlers record attributes, the `make_sort` overloads
 * map sort names to types, and the term methods delegate to an SmtLibTermParser, turning its
 * exceptions into parser errors with a line number. Once the grammar is done, `parse` joins the
 * formula and the assumptions into one term. Each run starts from `reset`, but symbols declared in
 * the manager are not undone by it.
 */
#include "frontend/smtlib1parser.h"

#include <new>

#include "frontend/smtlib1grammar.tab.h"
#include "parser/smtlibtermparser.h"
#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {

SmtLib1Parser::SmtLib1Parser(TermManager* mgr)
    : mgr(mgr), term_parser(new SmtLibTermParser(mgr, true, nullptr)) {
    reset();
}

SmtLib1Parser::~SmtLib1Parser() { delete term_parser; }

// Rebuilds the sort table from scratch, so that extra sorts and the `Array` that QF_AX redefines
// do not carry over into the next input. The term parser is left alone, which is why `parse` must
// itself close the scopes of a failed run.
void SmtLib1Parser::reset() {
    formula = nullptr;
    assumptions.clear();
    logic.clear();
    status = 0;
    sorts.clear();
    sorts["Int"] = mgr->get_int_type();
    sorts["Real"] = mgr->get_real_type();
    sorts["Array"] = mgr->get_array_type(mgr->get_int_type(), mgr->get_int_type());
    sorts["U"] = mgr->get_simple_type("U", false);
}

const Term_* SmtLib1Parser::parse(std::istream& input) {
    reset();
    yyscan_t sc;
    if (tarn_smtlib1_parser_lex_init(&sc) != 0) throw std::bad_alloc();
    // The scanner keeps a pointer to this local, so it has to be destroyed before `parse` returns;
    // both exits below do that.
    ScannerExtra extra(&input, nullptr);
    tarn_smtlib1_parser_set_extra(&extra, sc);
    scanner = sc;
    try {
        tarn_smtlib1_parser_parse(sc, this);
    } catch (...) {
        // Let scopes a failed parse left open would leak their names into the next one.
        for (; open_scopes > 0; --open_scopes) term_parser->pop_let_namespace(false);
        // Cleared before the scanner is destroyed, because `raise_error` takes a non-null
        // `scanner` as one it can ask for the line.
        scanner = nullptr;
        tarn_smtlib1_parser_lex_destroy(sc);
        throw;
    }
    scanner = nullptr;
    tarn_smtlib1_parser_lex_destroy(sc);

    // Without a formula the conjunction starts from true, so assumptions alone still give a term.
    // With formula f and assumptions a, b the result is ((f and a) and b).
    Term_ const* result = formula != nullptr ? formula : mgr->make_true();
    for (Term_ const* a : assumptions) result = mgr->make_and(result, a);
    return result;
}

// Does not return: both paths throw. Callers rely on this, having no return after their catch
// blocks and using looked-up values without a further check.
void SmtLib1Parser::raise_error(const std::string& msg) {
    if (scanner == nullptr) throw ParserInterface::error(msg);
    throw ParserInterface::error(
        msg + " (line: " + std::to_string(tarn_smtlib1_parser_get_lineno(scanner)) + ")");
}

// ------------------------------------------------------------------------- attributes

void SmtLib1Parser::handle_logic(const std::string& name) {
    logic = name;
    // Other logics are only recorded. Here `Array` changes from Int-to-Int to Index-to-Element,
    // which affects later lookups only: a type that `make_sort` has already returned stays as it
    // was.
    if (name == "QF_AX") {
        Type const* index = mgr->get_simple_type("Index", false);
        Type const* element = mgr->get_simple_type("Element", false);
        sorts["Index"] = index;
        sorts["Element"] = element;
        sorts["Array"] = mgr->get_array_type(index, element);
    }
}

// Stores 1 for unsat, 2 for sat and 0 for unknown. As `reset` also sets 0, an input without a
// status looks the same as one that says unknown.
void SmtLib1Parser::handle_status(const std::string& name) {
    if (name == "unsat") {
        status = 1;
    } else if (name == "sat") {
        status = 2;
    } else if (name == "unknown") {
        status = 0;
    } else {
        raise_error("unrecognized status: " + name);
    }
}

void SmtLib1Parser::handle_assumption(Term_ const* t) {
    // Types are compared by pointer, which relies on the manager returning the same object for the
    // Boolean type each time.
    if (t->get_symbol()->get_output_type() != mgr->get_bool_type()) {
        raise_error("assumptions must be predicates (term: " + t->to_shallow_str() + ")");
    }
    assumptions.push_back(t);
}

void SmtLib1Parser::handle_formula(Term_ const* t) {
    // A non-null `formula` doubles as the mark that the section was seen.
    if (formula != nullptr) raise_error("only one :formula section can be present");
    if (t->get_symbol()->get_output_type() != mgr->get_bool_type()) {
        raise_error("formula must be a predicate (term: " + t->to_shallow_str() + ")");
    }
    formula = t;
}

void SmtLib1Parser::handle_extrasort(const std::string& name) {
    // The predefined names count as taken too, so an extra sort called `U` or `Int` is refused.
    if (sorts.find(name) != sorts.end()) {
        raise_error("a sort with name `" + name + "' is already present");
    }
    sorts[name] = mgr->get_simple_type(name, false);
}

void SmtLib1Parser::handle_declaration(const std::string& name, Type const* sort) {
    mgr->make_symbol(name, sort);
}

// ------------------------------------------------------------------------- sorts

Type const* SmtLib1Parser::make_bool_sort() { return mgr->get_bool_type(); }

Type const* SmtLib1Parser::make_sort(const std::string& name) {
    auto it = sorts.find(name);
    if (it == sorts.end()) raise_error("unknown sort: " + name);
    return it->second;
}

Type const* SmtLib1Parser::make_sort(const std::string& name, unsigned long width) {
    if (name != "BitVec") raise_error("only BitVec sort can have a width");
    return mgr->get_bv_type(width);
}

// The first width is that of the index and the second that of the element: Array[32:8] maps 32-bit
// indices to 8-bit values.
Type const* SmtLib1Parser::make_sort(const std::string& name, unsigned long w1, unsigned long w2) {
    if (name != "Array") raise_error("only Array sort can have [w1:w2] widths");
    return mgr->get_array_type(mgr->get_bv_type(w1), mgr->get_bv_type(w2));
}

// The last entry is the result sort and those before it are the arguments: {Int, Real, Bool} gives
// a function from Int and Real to Bool, while a single entry is returned as it is, for a constant.
// The list must not be empty, since its last element is read unconditionally.
Type const* SmtLib1Parser::make_sort(const std::vector<Type const*>& list) {
    if (list.size() == 1) return list[0];
    std::vector<Type const*> args(list.begin(), list.end() - 1);
    return mgr->get_function_type(args, list.back());
}

// ------------------------------------------------------------------------- terms

// Names starting with "." belong to the solver's internal constants and functions; v1
// declarations cannot make one, so a term naming one is refused.
Term_ const* SmtLib1Parser::build(const std::string& name, const std::vector<Term_ const*>& args) {
    if (!name.empty() && name[0] == '.') raise_error("`" + name + "' is a reserved name");
    try {
        return term_parser->make_term(name, nullptr, indices, args);
    } catch (Exception& e) {
        // Rethrown through `raise_error` so that the message gains the current line.
        raise_error(e.what());
    }
}

Term_ const* SmtLib1Parser::make_term(const std::string& name) {
    // `indices` is a member shared by the `make_term` overloads and read by `build`; without
    // clearing, the indices of an earlier indexed term would attach to this one.
    indices.clear();
    return build(name, no_args);
}

Term_ const* SmtLib1Parser::make_term(const std::string& name,
                                      const std::vector<Term_ const*>& args) {
    indices.clear();
    return build(name, args);
}

Term_ const* SmtLib1Parser::make_term(const std::string& name, const std::string& index,
                                      const std::vector<Term_ const*>& args) {
    indices.clear();
    indices.push_back(QNumber::from_str(index));
    return build(name, args);
}

Term_ const* SmtLib1Parser::make_term(const std::string& name, const std::string& index1,
                                      const std::string& index2,
                                      const std::vector<Term_ const*>& args) {
    indices.clear();
    // Indices keep their written order: for extract[7:0] the list is 7, then 0.
    indices.push_back(QNumber::from_str(index1));
    indices.push_back(QNumber::from_str(index2));
    return build(name, args);
}

Term_ const* SmtLib1Parser::make_number_term(const std::string& text) {
    try {
        return term_parser->make_number_term(text, 10);
    } catch (Exception& e) {
        raise_error(e.what());
    }
}

// Takes the digits apart from their width and base, unlike the overload above, which reads plain
// decimal text without a width.
Term_ const* SmtLib1Parser::make_number_term(const std::string& digits, unsigned long width,
                                             int base) {
    try {
        return term_parser->make_number_term(digits, static_cast<std::uint64_t>(width), base);
    } catch (Exception& e) {
        raise_error(e.what());
    }
}

void SmtLib1Parser::push_define_namespace() {
    term_parser->push_let_namespace(false);
    // Counted only after the push has succeeded, so that `parse` never pops a scope that was not
    // opened.
    ++open_scopes;
}

void SmtLib1Parser::pop_define_namespace() {
    try {
        term_parser->pop_let_namespace(false);
        // Skipped when the pop throws; the scope then stays counted and is left to the cleanup in
        // `parse`.
        --open_scopes;
    } catch (Exception& e) {
        raise_error(e.what());
    }
}

// A failed binding does not close its scope here: the error travels up to `parse`, which pops
// every scope still counted.
void SmtLib1Parser::define_symbol(const std::string& name, Term_ const* t) {
    try {
        term_parser->define_let_binding(name, t, false);
    } catch (Exception& e) {
        raise_error(e.what());
    }
}

}  // namespace tarn
