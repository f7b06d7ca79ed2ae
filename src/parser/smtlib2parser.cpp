/*
 * Answers the callbacks of the generated SMT-LIB grammar by building sorts and terms in the
 * caller's term manager. parse_list sets up a scanner, runs the grammar until the input ends or
 * the script exits, and returns the terms the callbacks collected; parse and parse_named are thin
 * layers over it. Sort names are resolved here against tables and the manager, while term names,
 * definitions and scopes live in the term builder. Scopes opened there are also tracked here, so
 * that a read cut off by an exception can close them. Sort tables, definitions and annotations
 * outlast a read; the scanner does not.
 */
#include "parser/smtlib2parser.h"

#include <exception>

#include "parser/smtlib2grammar.tab.h"
#include "parser/smtlibtermparser.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "util/sort.h"

namespace tarn {

namespace {

// A `:named` value is a symbol: a quoted one loses its bars.
std::string symbol_name(const std::string& text) {
    // The length test matters for a lone bar, which is both first and last character: "|" stays as
    // it is, while "|a b|" becomes "a b".
    if (text.size() >= 2 && text.front() == '|' && text.back() == '|') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

}  // namespace

SmtLib2Parser::SmtLib2Parser(TermManager* mgr, bool record_named)
    : mgr(mgr), term_parser(new SmtLibTermParser(mgr, false, nullptr)), record_named(record_named) {
    init_builtin_sorts(builtin_sorts, mgr);
}

// The term builder belongs to this object, and copying is disabled so that it is deleted once; the
// manager is borrowed.
SmtLib2Parser::~SmtLib2Parser() { delete term_parser; }

void SmtLib2Parser::init_builtin_sorts(SortTable& table, TermManager* mgr) {
    table["Bool"] = mgr->get_bool_type();
    table["Int"] = mgr->get_int_type();
    table["Real"] = mgr->get_real_type();
    table["RoundingMode"] = mgr->get_fprounding_type();
    // The widths are the exponent and the significand without its hidden bit, so Float16 is 1 sign
    // bit + 5 + 10 = 16 bits.
    table["Float16"] = mgr->get_fp_type(5, 10);
    table["Float32"] = mgr->get_fp_type(8, 23);
    table["Float64"] = mgr->get_fp_type(11, 52);
    table["Float128"] = mgr->get_fp_type(15, 112);
}

// ------------------------------------------------------------------------- entry points

const std::vector<Term_ const*>& SmtLib2Parser::parse_list(std::istream& in) {
    // Callers get a reference to this member, so a new read overwrites the result of the one
    // before.
    parsed_terms.clear();
    yyscan_t sc;
    if (tarn_smtlib2_parser_lex_init(&sc) != 0) throw std::bad_alloc();
    ScannerExtra extra(&in, token_buffer);
    tarn_smtlib2_parser_set_extra(&extra, sc);
    // An exit in an earlier script must not stop this one.
    exit_seen = false;
    scanner = sc;
    try {
        while (!extra.at_end && !exit_seen) {
            // release frees what is listed here, so entries left from an earlier command would let
            // a later define-sort free sorts that were declared for good.
            sort_params.clear();
            tarn_smtlib2_parser_parse(sc, this);
        }
    } catch (...) {
        // A define-sort cut short leaves its parameters declared, and a failed command its
        // scopes open.
        sort_params.release(mgr);
        // The count is passed by value and brings open_bound back to zero. The let loop after it
        // ends because pop_let_namespace drops one flag per pass.
        if (open_bound != 0) pop_bound_variables(open_bound);
        while (!open_lets.empty()) pop_let_namespace(open_lets.back());
        // Cleared so that a later raise outside a read does not ask a destroyed scanner for its
        // line.
        scanner = nullptr;
        tarn_smtlib2_parser_lex_destroy(sc);
        throw;
    }
    sort_params.clear();
    scanner = nullptr;
    tarn_smtlib2_parser_lex_destroy(sc);
    return parsed_terms;
}

Term_ const* SmtLib2Parser::parse(std::istream& in) {
    const auto& terms = parse_list(in);
    // A script without assertions gives true; assertions a and b give make_and(make_and(true, a),
    // b).
    if (terms.size() == 1) return terms[0];
    Term_ const* result = mgr->make_true();
    for (Term_ const* t : terms) result = mgr->make_and(result, t);
    return result;
}

const std::vector<SmtLib2Parser::NamedTerm>& SmtLib2Parser::parse_named(std::istream& in) {
    // annotate_term fills the list if record_named was set; otherwise it stays empty. Names from
    // earlier reads are still in it.
    parse_list(in);
    return named_terms;
}

const SmtLib2AbstractParser::Attributes* SmtLib2Parser::get_annotations(Term_ const* t) const {
    auto it = annotations.find(t);
    return it == annotations.end() ? nullptr : &it->second;
}

void SmtLib2Parser::get_annotated_terms(std::vector<Term_ const*>& out) const {
    out.clear();
    out.reserve(annotations.size());
    for (const auto& entry : annotations) out.push_back(entry.first);
    // Hash map order is arbitrary, so the sort is what makes the result repeatable.
    sortimpl::sort(out.data(), out.size(), term_lt);
}

// ------------------------------------------------------------------------- errors

void SmtLib2Parser::raise(const std::string& msg) const {
    // A callback used outside parse_list has no scanner and so no line to report.
    if (scanner == nullptr) throw ParserInterface::error(msg);
    throw ParserInterface::error(msg + " (line: " +
                                 std::to_string(tarn_smtlib2_parser_get_lineno(scanner)) + ")");
}

void SmtLib2Parser::handle_error(const char* msg) { raise(msg); }

void SmtLib2Parser::check_not_reserved(const std::string& name) const {
    if (is_reserved_name(name)) raise("`" + name + "' is a reserved name");
}

// ------------------------------------------------------------------------- commands

void SmtLib2Parser::set_logic(const std::string& name) {
    // Nothing sets the flag again, so one parser object accepts a single set-logic over all its
    // reads.
    if (!logic_allowed) raise("set-logic is invalid at this point");
    logic_allowed = false;
    logic = name;
}

// ------------------------------------------------------------------------- sorts

Type const* SmtLib2Parser::make_sort(const std::string& name) {
    check_not_reserved(name);
    auto b = builtin_sorts.find(name);
    if (b != builtin_sorts.end()) return b->second;
    // Templates come before the manager's simple sorts because declare_sort and define_sort enter
    // a template's name there too; the other order would return the bare name.
    auto t = sort_templates.find(name);
    if (t != sort_templates.end()) {
        if (t->second.num_params != 0) raise("wrong number of parameters for sort " + name);
        return t->second.body;
    }
    // With true the manager only looks the name up, so a misspelt sort is reported and not
    // created.
    if (Type const* s = mgr->get_simple_type(name, true)) return s;
    raise("undeclared sort " + name);
}

Type const* SmtLib2Parser::make_sort(const std::string& name,
                                     const std::vector<unsigned>& indices) {
    if (name == "BitVec" && indices.size() == 1) return mgr->get_bv_type(indices[0]);
    // The test on the second index keeps the unsigned subtraction from wrapping at 0; that case
    // ends in the error below. FloatingPoint 8 24 asks for widths 8 and 23, the same as Float32.
    if (name == "FloatingPoint" && indices.size() == 2 && indices[1] > 0) {
        // The index counts the hidden bit, the manager's width does not; the manager's refusal
        // names the widths as written.
        return mgr->get_fp_type(indices[0], indices[1] - 1);
    }
    std::string msg = "Unknown indexed sort " + name;
    for (unsigned i : indices) msg += " " + std::to_string(i);
    raise(msg);
}

Type const* SmtLib2Parser::make_parametric_sort(const std::string& name, const Sorts& args) {
    check_not_reserved(name);
    if (args.empty()) raise("parse error");
    // Array has no template, so it is handled before the lookup.
    if (name == "Array") {
        if (args.size() != 2) raise("wrong number of parameters for sort Array");
        return mgr->get_array_type(args[0], args[1]);
    }
    auto t = sort_templates.find(name);
    if (t == sort_templates.end()) raise("sort " + name + " is not parametric");
    if (t->second.num_params != args.size()) raise("wrong number of parameters for sort " + name);
    // Placeholders count from 1, arguments from 0: for arguments Int and Real, .sort_param_1 maps
    // to Int and .sort_param_2 to Real.
    ParametricType::Map map;
    for (std::size_t i = 0; i < args.size(); ++i) {
        map[ParametricType::placeholder(mgr, i + 1)] = args[i];
    }
    return t->second.instantiate(map);
}

Type const* SmtLib2Parser::make_function_sort(const Sorts& sorts) {
    if (sorts.empty()) raise("parse error");
    // The last sort is the result, so Int Real Bool is a function from Int and Real to Bool. A
    // sort on its own is that of a constant and needs no function type.
    if (sorts.size() == 1) return sorts[0];
    Sorts args(sorts.begin(), sorts.end() - 1);
    return mgr->get_function_type(args, sorts.back());
}

void SmtLib2Parser::declare_sort(const std::string& name, unsigned long arity) {
    check_not_reserved(name);
    // sort_params notes whether the name is new. The parameters of a define-sort are declared the
    // same way, and define_sort relies on these notes to check and free them.
    if (arity == 0) {
        sort_params.declared(mgr, name);
        return;
    }
    Sorts comps;
    comps.reserve(arity + 1);
    // The template body is a compound headed by the sort's own name; arity 2 gives name,
    // .sort_param_1, .sort_param_2. Instantiation replaces the placeholders and keeps the name.
    comps.push_back(mgr->get_simple_type(name, false));
    for (unsigned long i = 1; i <= arity; ++i) {
        comps.push_back(ParametricType::placeholder(mgr, i));
    }
    sort_templates[name] = ParametricType(mgr, mgr->get_compound_type(comps), arity);
}

void SmtLib2Parser::define_sort(const std::string& name, const Sorts& params, Type const* body) {
    // The parameters are temporary sorts that exist for reading the body, so they are released on
    // refusal, on an exception and on success.
    const std::string refused = sort_params.check(params);
    if (!refused.empty()) {
        sort_params.release(mgr);
        raise(refused);
    }
    try {
        check_not_reserved(name);
        // The result is not needed: entering the name makes a later define-sort parameter of that
        // name count as an existing sort, which SortParams::check refuses.
        mgr->get_simple_type(name, false);
        if (params.empty()) {
            sort_templates[name] = ParametricType(mgr, body, 0);
        } else {
            ParametricType::Map map;
            for (std::size_t i = 0; i < params.size(); ++i) {
                map[params[i]] = ParametricType::placeholder(mgr, i + 1);
            }
            // The body must be rewritten over placeholders before the parameters are freed, or the
            // template would refer to them. Parameter A with body Array A Int is stored as Array
            // .sort_param_1 Int.
            Type const* over = ParametricType(mgr, body, params.size()).instantiate(map);
            sort_templates[name] = ParametricType(mgr, over, params.size());
        }
    } catch (...) {
        sort_params.release(mgr);
        throw;
    }
    sort_params.release(mgr);
}

void SmtLib2Parser::declare_enum_sort(const std::string& name,
                                      const std::vector<std::string>& values) {
    check_not_reserved(name);
    // The values are checked before the sort is made, so a refused name leaves no enumeration
    // behind.
    for (const auto& v : values) check_function_name(v);
    mgr->get_enum_type(name, values);
}

// ------------------------------------------------------------------------- declarations

// A new symbol takes no built-in name and no name a definition holds (definitions apply the
// same rule in the term builder); the term manager's own rule follows when it makes the symbol.
void SmtLib2Parser::check_function_name(const std::string& name) const {
    check_not_reserved(name);
    if (term_parser->is_builtin_name(name)) raise("`" + name + "' is a built-in function");
    if (term_parser->get_binding(name) != nullptr) raise("`" + name + "' is already defined");
}

void SmtLib2Parser::declare_function(const std::string& name, Type const* sort) {
    check_function_name(name);
    mgr->make_symbol(name, sort);
}

void SmtLib2Parser::define_function(const std::string& name, Type const*, Term_ const* body) {
    // A definition declares no symbol; the name is bound to the body in the term builder, where
    // get_binding finds it.
    term_parser->define_binding(name, body);
}

void SmtLib2Parser::define_function(const std::string& name, const Terms& params,
                                    Type const* sort, Term_ const* body) {
    if (params.empty()) {
        define_function(name, sort, body);
        return;
    }
    term_parser->define_binding(name, params, body);
}

// ------------------------------------------------------------------------- terms

Term_ const* SmtLib2Parser::make_term(const std::string& name, Type const* sort) {
    // The scratch vectors stand in, empty, for missing indices or arguments, so that the short
    // forms end in the full overload, which applies the reserved-name rule.
    index_scratch.clear();
    arg_scratch.clear();
    return make_term(name, sort, index_scratch, arg_scratch);
}

Term_ const* SmtLib2Parser::make_term(const std::string& name, Type const* sort,
                                      const std::vector<QNumber>& indices) {
    arg_scratch.clear();
    return make_term(name, sort, indices, arg_scratch);
}

Term_ const* SmtLib2Parser::make_term(const std::string& name, Type const* sort,
                                      const Terms& args) {
    index_scratch.clear();
    return make_term(name, sort, index_scratch, args);
}

Term_ const* SmtLib2Parser::make_term(const std::string& name, Type const* sort,
                                      const std::vector<QNumber>& indices, const Terms& args) {
    // A reserved name is found only as a binding (a let, a definition or a :named name).
    if (is_reserved_name(name) && term_parser->get_binding(name) == nullptr) {
        raise("`" + name + "' is a reserved name");
    }
    return term_parser->make_term(name, sort, indices, args);
}

Term_ const* SmtLib2Parser::make_number_term(const std::string& text) {
    return term_parser->make_number_term(text, 10);
}

Term_ const* SmtLib2Parser::make_number_term(const std::string& digits, unsigned long width,
                                             unsigned base) {
    return term_parser->make_number_term(digits, static_cast<std::uint64_t>(width),
                                         static_cast<int>(base));
}

Term_ const* SmtLib2Parser::make_fresh_variable(Type const* sort) {
    return term_parser->make_fresh_variable(sort);
}

Term_ const* SmtLib2Parser::make_named_variable(const std::string& name, Type const* sort) {
    check_not_reserved(name);
    return term_parser->make_named_variable(name, sort);
}

void SmtLib2Parser::push_let_namespace(bool define_fun) {
    term_parser->push_let_namespace(define_fun);
    // Recorded after the builder has opened the scope; if that call throws, the cleanup in
    // parse_list does not close a scope that was not opened.
    open_lets.push_back(define_fun);
}

void SmtLib2Parser::pop_let_namespace(bool define_fun) {
    term_parser->pop_let_namespace(define_fun);
    if (!open_lets.empty()) open_lets.pop_back();
}

void SmtLib2Parser::define_let_binding(const std::string& name, Term_ const* value,
                                       bool define_fun) {
    term_parser->define_let_binding(name, value, define_fun);
}

void SmtLib2Parser::push_bound_variable(const std::string& name, Term_ const* var) {
    term_parser->push_bound_variable(name, var);
    ++open_bound;
}

void SmtLib2Parser::pop_bound_variables(unsigned count) {
    term_parser->pop_bound_variables(count);
    // Subtracts at most what is open, so the unsigned counter stops at zero: 3 popped with 2 open
    // leaves 0.
    open_bound -= count < open_bound ? count : open_bound;
}

Term_ const* SmtLib2Parser::make_forall_term(const Terms& vars, Term_ const* body) {
    return make_quantifier_term("forall", vars, body);
}

Term_ const* SmtLib2Parser::make_exists_term(const Terms& vars, Term_ const* body) {
    return make_quantifier_term("exists", vars, body);
}

// Nested one-variable quantifiers, the outermost over the first variable. Built directly, not
// by name: a variable, let binding or definition named |forall| must not stand in for it.
Term_ const* SmtLib2Parser::make_quantifier_term(const char* quantifier, const Terms& vars,
                                                 Term_ const* body) {
    const bool forall = quantifier[0] == 'f';
    Term_ const* result = body;
    // Runs from the last variable to the first, as the innermost quantifier is built first: x, y
    // gives x over (y over body). Without variables the body is returned unchanged.
    for (std::size_t i = vars.size(); i-- > 0;) {
        result = forall ? mgr->make_forall(vars[i], result) : mgr->make_exists(vars[i], result);
    }
    // The scopes are closed here, so a caller that pushed one name per variable must not pop them
    // again.
    pop_bound_variables(static_cast<unsigned>(vars.size()));
    return result;
}

Term_ const* SmtLib2Parser::annotate_term(Term_ const* term, const Attributes& attrs) {
    // Collected apart and stored after the loop, so a refused name leaves the annotation table
    // untouched.
    Attributes recorded;
    recorded.reserve(attrs.size());
    for (const auto& attr : attrs) {
        if (attr.first != ":named") {
            recorded.push_back(attr);
            continue;
        }
        const std::string name = symbol_name(attr.second);
        Term_ const* bound = term_parser->get_binding(name);
        if (bound == nullptr) {
            // Must precede the definition, so that a term refused here does not get the name.
            term_parser->check_closed(name, term);
            define_function(name, term->get_symbol()->get_output_type(), term);
            // Reached on the first use of a name, so naming the same term the same way twice lists
            // it once.
            if (record_named) named_terms.push_back(NamedTerm{name, term});
        } else if (bound != term) {
            raise("name `" + name + "' already used");
        }
        recorded.emplace_back(attr.first, name);
    }
    // Creates the entry if the term has none; a second "!" on the same term adds to the first
    // one's attributes.
    Attributes& list = annotations[term];
    list.insert(list.end(), recorded.begin(), recorded.end());
    return term;
}

}  // namespace tarn
