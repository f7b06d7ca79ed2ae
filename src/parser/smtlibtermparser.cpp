// Name lookup, scopes, defines and numerals of the SMT-LIB term builder; the operator table
// is in smtlibhandlers.cpp.
#include "parser/smtlibtermparser.h"

#include <gmp.h>

#include <cassert>
#include <cctype>

#include "parser/parserinterface.h"

namespace tarn {

SmtLibTermParser::SmtLibTermParser(TermManager* mgr, bool smtlib1, Configuration* config)
    : mgr(mgr), config(config) {
    // A destructor does not run for an object whose constructor throws, so the handlers registered
    // so far have to be deleted here before the exception goes on.
    try {
        // The handlers come first because define_binding checks each new name against them: a
        // constant defined below under the name of an operator would be refused.
        init_symbol_handlers(smtlib1);
        if (smtlib1) {
            define_builtin("bit0", mgr->make_bv_number(0, 1));
            define_builtin("bit1", mgr->make_bv_number(1, 1));
        } else {
            // The long and the short name of a rounding mode are bound to the same term, so
            // formulas that mix the two spellings build identical terms.
            Term_ const* even = mgr->make_fprounding_even();
            Term_ const* zero = mgr->make_fprounding_zero();
            Term_ const* plus_inf = mgr->make_fprounding_plus_inf();
            Term_ const* minus_inf = mgr->make_fprounding_minus_inf();
            define_builtin("roundNearestTiesToEven", even);
            define_builtin("RNE", even);
            define_builtin("roundTowardZero", zero);
            define_builtin("RTZ", zero);
            define_builtin("roundTowardPositive", plus_inf);
            define_builtin("RTP", plus_inf);
            define_builtin("roundTowardNegative", minus_inf);
            define_builtin("RTN", minus_inf);
            define_builtin("pi", mgr->make_pi());
        }
    } catch (...) {
        for (auto& e : handlers) delete e.second;
        throw;
    }
}

SmtLibTermParser::~SmtLibTermParser() {
    for (auto& e : handlers) delete e.second;
}

// The handler belongs to this object from the moment of the call, even when the call fails. The
// first registration of a name wins: a later handler for it is deleted at once, and so is one
// whose insertion throws. Callers must not use the pointer afterwards.
void SmtLibTermParser::add_handler(const char* name, SymbolHandler* h) {
    try {
        auto r = handlers.insert(std::make_pair(std::string(name), h));
        if (!r.second) delete h;
    } catch (...) {
        delete h;
        throw;
    }
}

void SmtLibTermParser::define_builtin(const char* name, Term_ const* t) {
    // The empty parameter list selects the overload that sets has_params, so make_term sends these
    // names through substitute rather than returning the term directly.
    define_binding(name, std::vector<Term_ const*>(), t);
}

// This always throws. make_term ends in a call to it with no return after it, so it must never be
// changed to return.
void SmtLibTermParser::raise_error(const std::string& msg) { throw ParserInterface::error(msg); }

bool SmtLibTermParser::is_builtin(const std::string& name) const {
    return handlers.find(name) != handlers.end();
}

bool SmtLibTermParser::is_builtin_name(const std::string& name) const {
    // With no arguments make_term does not consult the handlers and answers true and false itself,
    // so they have to be listed by name here.
    if (name == "true" || name == "false") return true;
    return name != "forall" && name != "exists" && is_builtin(name);
}

// Numerals, interpreted operators (backquoted), bound variables (single quote) and the solver's
// own symbols ("." or "@" first) live in the signature too, but under names that are no SMT-LIB
// text for them: a name that happens to match one must not reach it, or whether it resolves
// would depend on which terms exist already.
Symbol const* SmtLibTermParser::user_symbol(const std::string& name) const {
    Symbol const* s = mgr->get_signature()->get_symbol(name);
    if (!s || mgr->is_number(s)) return nullptr;
    const char c = s->get_name()[0];
    return c == '`' || c == '\'' || c == '.' || c == '@' ? nullptr : s;
}

// A define takes the names a declaration may take: a built-in name would hide the operator,
// and the term manager's refused ones (empty, backquoted or quoted, spelled like a numeral) are
// its names of operators, bound variables and numerals, which pop and the model listing would
// otherwise take for the defined name.
void SmtLibTermParser::check_define_name(const std::string& name) const {
    if (is_builtin_name(name)) raise_error("`" + name + "' is a built-in function");
    try {
        mgr->check_user_name(name);
    } catch (const TermManager::error& e) {
        // The term manager's exception is turned into the parser's own error type, so callers of
        // the define methods see one kind of error for a bad name.
        raise_error(e.get_msg());
    }
}

// ---------------------------------------------------------------------------------------------
// make_term

Term_ const* SmtLibTermParser::make_term(const std::string& name, Type const* sort,
                                         const std::vector<QNumber>& indices,
                                         const std::vector<Term_ const*>& args) {
    // A name with indices can only be an operator or a bit-vector literal, so lets, bound
    // variables, defines and declared symbols are not consulted. A handler that returns null has
    // declined, and the request then ends in the error below.
    if (!indices.empty()) {
        auto h = handlers.find(name);
        if (h != handlers.end()) {
            Term_ const* t = (*h->second)(mgr, name, sort, indices, args);
            if (t) return t;
        } else if (args.empty() && indices.size() == 1 && name.size() >= 2 && name[0] == 'b' &&
                   name[1] == 'v' && indices[0].fits_int() && indices[0].is_pos()) {
            // (_ bvN w): the literal N of width w.
            bv_digits.assign(name, 2, std::string::npos);
            return make_number_term(bv_digits, static_cast<std::uint64_t>(indices[0].get_long()),
                                    10);
        }
        raise_error("unknown indexed symbol: " + name);
    }

    // The innermost binder of the name: a quantifier variable pushed after the innermost let
    // binding of the name wins over it, and over any define or declared symbol.
    const LetBinding* let = nullptr;
    auto lb = let_bindings.find(name);
    if (lb != let_bindings.end()) let = &lb->second.back();
    if (!bound_vars.empty()) {
        long bi = find_bound_variable(name);
        // bound_depth is the number of bound variables at the time the let binding was made, so a
        // variable at that index or above was pushed later and lies further in. With two variables
        // on the stack when x is let-bound, an x at index 2 wins over the let and an x at index 1
        // does not.
        if (bi >= 0 && (!let || static_cast<std::size_t>(bi) >= let->bound_depth)) {
            return bound_vars[static_cast<std::size_t>(bi)].second;
        }
    }

    Term_ const* bound = nullptr;
    const std::vector<Term_ const*>* params = nullptr;
    if (let) {
        bound = let->term;
    } else {
        auto d = defines.find(name);
        if (d != defines.end()) {
            bound = d->second.term;
            if (d->second.has_params) params = &d->second.params;
        }
    }
    if (bound) {
        if (sort && sort != bound->get_symbol()->get_output_type()) {
            raise_error("bad type requested for symbol `" + name + "'");
        }
        if (params) {
            // Cached results hold for one body and argument list only. Clearing beforehand removes
            // what an earlier call left if substitute threw; clearing afterwards keeps no term
            // pointers that could go stale.
            subst_cache.clear();
            Term_ const* r =
                mgr->substitute(bound, *params, args, subst_cache, mgr->get_visit_marks());
            subst_cache.clear();
            return r;
        }
        // Only let bindings and defines without parameters get this far, and neither can be
        // applied to arguments.
        if (!args.empty()) raise_error("wrong number of arguments for symbol `" + name + "'");
        return bound;
    }

    // A declared symbol is found before any built-in meaning, with or without arguments. Null
    // means that nothing usable was declared under the name.
    Symbol const* s = user_symbol(name);
    if (args.empty()) {
        if (s) {
            if (sort && sort != s->get_output_type()) {
                raise_error("bad type requested for symbol `" + name + "'");
            }
            if (s->get_arity() == 0) return mgr->make_constant(s);
            raise_error("symbol `" + name + "' has non-zero arity");
        }
        if (name == "true") return mgr->make_true();
        if (name == "false") return mgr->make_false();
        raise_error("unknown symbol: " + name);
    }
    if (s) {
        if (sort && sort != s->get_output_type()) {
            raise_error("bad type requested for symbol `" + name + "'");
        }
        return mgr->make_uninterpreted_function(s, args);
    }
    // Handlers are reached only when there are arguments, so an operator name standing alone is
    // reported as an unknown symbol.
    auto h = handlers.find(name);
    if (h != handlers.end()) {
        Term_ const* t = (*h->second)(mgr, name, sort, args);
        if (t) return t;
    }
    raise_error("unknown symbol: " + name);
}

// ---------------------------------------------------------------------------------------------
// Numerals

Term_ const* SmtLibTermParser::make_number_term(const std::string& text, int base) {
    if (base != 10) raise_error("only base-10 numbers implemented");
    return mgr->make_number(QNumber::from_str(text));
}

// Digits in base 2 and 16 are all checked first, because neither conversion below notices a bad
// one: the short loop just computes with it, and the result code of mpz_set_str is not looked at.
Term_ const* SmtLibTermParser::make_number_term(const std::string& digits, std::uint64_t width,
                                                int base) {
    if (base == 10) return mgr->make_bv_number(QNumber::from_str(digits), width);
    if (base == 16) {
        for (char c : digits) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                raise_error("bad value for number in base 16: " + digits);
            }
        }
    } else if (base == 2) {
        for (char c : digits) {
            if (c != '0' && c != '1') raise_error("bad value for number in base 2: " + digits);
        }
    } else {
        raise_error("unsupported base for number: " + std::to_string(base));
    }
    if (digits.empty()) return mgr->make_bv_number(0, width);
    // Literals that fit a machine word skip GMP.
    if (digits.size() <= (base == 16 ? 15u : 62u)) {
        long v = 0;
        for (char c : digits) {
            unsigned char u = static_cast<unsigned char>(c);
            // Setting bit 0x20 turns an upper-case letter into lower case, so "A" and "a" both
            // give 10. For "ff" in base 16, v goes from 15 to 15 * 16 + 15 = 255.
            int d = u <= '9' ? u - '0' : (u | 0x20) - 'a' + 10;
            v = v * base + d;
        }
        return mgr->make_bv_number(QNumber(v), width);
    }
    // GMP converts in subquadratic time, so very long literals stay cheap.
    mpz_t n, one;
    mpz_init(n);
    // QNumber is built from a numerator and a denominator, so an integer needs a denominator of 1.
    mpz_init_set_ui(one, 1);
    mpz_set_str(n, digits.c_str(), base);
    QNumber v;
    try {
        // GMP numbers have no destructor, so both must be cleared on the normal path and on the
        // throwing one. v is declared outside the block because it is still needed after they are
        // gone.
        v = QNumber(n, one);
    } catch (...) {
        mpz_clear(n);
        mpz_clear(one);
        throw;
    }
    mpz_clear(n);
    mpz_clear(one);
    return mgr->make_bv_number(v, width);
}

// ---------------------------------------------------------------------------------------------
// Scopes and bindings

Term_ const* SmtLibTermParser::do_get_binding(const std::string& name,
                                              const std::vector<Term_ const*>** params) const {
    // A let binding hides a define of the same name and never has parameters. The pointer handed
    // out refers to the list inside the define, so it is good only while that define stands.
    // Quantifier variables are not looked at here.
    if (params) *params = nullptr;
    auto lb = let_bindings.find(name);
    if (lb != let_bindings.end()) return lb->second.back().term;
    auto d = defines.find(name);
    if (d == defines.end()) return nullptr;
    if (params && d->second.has_params) *params = &d->second.params;
    return d->second.term;
}

void SmtLibTermParser::push_let_namespace(bool param_scope) {
    // The current length of let_names marks where the scope begins; pop_let_namespace removes
    // names until that length is reached again.
    let_scopes.push_back(let_names.size());
    if (param_scope) ++param_scopes;
}

void SmtLibTermParser::define_let_binding(const std::string& name, Term_ const* t,
                                          bool param_scope) {
    if (let_scopes.empty()) raise_error("parse error");
    // A plain let may not reuse the name of a declared symbol or a define. Parameters are exempt
    // and may hide either.
    if (!param_scope && (user_symbol(name) || defines.find(name) != defines.end())) {
        raise_error("symbol `" + name + "' already defined");
    }
    // A name bound earlier in the same scope has its newest binding tagged with this scope.
    // One lookup finds or makes the name's stack; a refused name has a non-empty stack, so
    // nothing is left behind.
    std::size_t scope = let_scopes.size();
    std::vector<LetBinding>& stack = let_bindings[name];
    if (!stack.empty() && stack.back().scope == scope) {
        raise_error("symbol `" + name + "' already defined");
    }
    bool named = false;
    try {
        // let_names and the stacks must agree entry for entry, as popping walks one to find the
        // other. If the second push throws, the flag shows that the first must be undone. An empty
        // stack is erased because lookups call back() on any stack they find.
        let_names.push_back(name);
        named = true;
        stack.push_back(LetBinding{t, scope, bound_vars.size()});
    } catch (...) {
        if (named) let_names.pop_back();
        if (stack.empty()) let_bindings.erase(name);
        throw;
    }
}

void SmtLibTermParser::pop_let_namespace(bool param_scope) {
    if (let_scopes.empty()) return;
    std::size_t start = let_scopes.back();
    // Names are removed newest first, so the last binding on a name's stack is the one that
    // belongs to this scope.
    while (let_names.size() > start) {
        const std::string& name = let_names.back();
        auto lb = let_bindings.find(name);
        assert(lb != let_bindings.end());
        Term_ const* t = lb->second.back().term;
        lb->second.pop_back();
        // A name without bindings must leave the map altogether: make_term and do_get_binding take
        // the mere presence of an entry as proof of a binding.
        if (lb->second.empty()) let_bindings.erase(name);
        // When a parameter scope closes, variables made by make_fresh_variable go back to the pool
        // for the next binder of the same sort. The check of the first character spares most other
        // terms the set lookup, which is what really decides.
        if (param_scope && t->get_symbol()->get_name()[0] == '\'' &&
            fresh_vars.find(t) != fresh_vars.end()) {
            fresh_pool.push_back(t);
        }
        // The name is popped last because the reference above points into let_names and is still
        // used by the lookup and the erase.
        let_names.pop_back();
    }
    let_scopes.pop_back();
    if (param_scope && param_scopes > 0) --param_scopes;
}

void SmtLibTermParser::define_binding(const std::string& name, Term_ const* t) {
    check_define_name(name);
    // get_binding sees lets as well as defines, so a define is also refused while a let binding of
    // its name is open. All checks come before the map is touched, and a refused name leaves no
    // entry.
    if (user_symbol(name) || get_binding(name)) {
        raise_error("symbol `" + name + "' already defined");
    }
    Define& d = defines[name];
    d.term = t;
}

void SmtLibTermParser::define_binding(const std::string& name,
                                      const std::vector<Term_ const*>& params, Term_ const* body) {
    check_define_name(name);
    if (user_symbol(name) || get_binding(name)) {
        raise_error("symbol `" + name + "' already defined");
    }
    // The define is put together in a local and moved in, so a failure while copying the
    // parameters leaves no half-filled entry. has_params is set even for an empty list.
    Define d;
    d.term = body;
    d.has_params = true;
    d.params = params;
    defines[name] = std::move(d);
}

void SmtLibTermParser::set_declared_real(const std::string& name) {
    auto d = defines.find(name);
    if (d != defines.end()) d->second.declared_real = true;
}

bool SmtLibTermParser::is_declared_real(const std::string& name) const {
    auto d = defines.find(name);
    return d != defines.end() && d->second.declared_real;
}

// Outside every binder a term has no free variables; inside one only a walk tells.
void SmtLibTermParser::check_closed(const std::string& name, Term_ const* t) const {
    if (param_scopes == 0 && bound_vars.empty()) return;
    const auto free = mgr->get_free_variable_set_map(t);
    // The map has an entry for t just when t has free variables, so finding one is enough to
    // refuse it.
    if (free.find(t) != free.end()) {
        raise_error("`" + name + "' names a term with free variables");
    }
}

void SmtLibTermParser::undefine_binding(const std::string& name) {
    if (!defines.erase(name)) raise_error("symbol `" + name + "' is not defined");
}

void SmtLibTermParser::push_bound_variable(const std::string& name, Term_ const* var) {
    // Positions in this stack are compared with the bound_depth of let bindings, so variables may
    // only be added and removed at the end.
    bound_vars.emplace_back(name, var);
}

void SmtLibTermParser::pop_bound_variables(unsigned count) {
    // Both numbers are unsigned, so without this check the subtraction below would wrap to a huge
    // size.
    if (count > bound_vars.size()) raise_error("pop_bound_variables: not enough variables to pop");
    bound_vars.resize(bound_vars.size() - count);
}

long SmtLibTermParser::find_bound_variable(const std::string& name) const {
    // The search runs from the newest variable, so an inner quantifier hides an outer one that
    // uses the same name.
    for (std::size_t i = bound_vars.size(); i-- > 0;) {
        if (bound_vars[i].first == name) return static_cast<long>(i);
    }
    return -1;
}

Term_ const* SmtLibTermParser::get_bound_variable(const std::string& name) const {
    // Let bindings are not considered here, so the answer can differ from make_term, where a let
    // further in wins.
    long i = find_bound_variable(name);
    return i < 0 ? nullptr : bound_vars[static_cast<std::size_t>(i)].second;
}

Term_ const* SmtLibTermParser::make_fresh_variable(Type const* sort) {
    for (std::size_t i = 0; i < fresh_pool.size(); ++i) {
        Term_ const* v = fresh_pool[i];
        if (v->get_symbol()->get_output_type() == sort) {
            // The last entry fills the gap, which avoids shifting the rest; the order of the pool
            // carries no meaning. If i is already the last, the assignment changes nothing.
            fresh_pool[i] = fresh_pool.back();
            fresh_pool.pop_back();
            return v;
        }
    }
    Term_ const* v = mgr->make_fresh_variable(sort);
    // Recording the variable is what lets pop_let_namespace recognise it later and return it to
    // the pool.
    fresh_vars.insert(v);
    return v;
}

void SmtLibTermParser::collect_terms_to_keep(std::vector<Term_ const*>& out) const {
    // The list may name a term more than once: pooled variables are also in fresh_vars, and two
    // names can share one term, as the rounding modes do. Callers must cope with duplicates.
    for (Term_ const* v : fresh_vars) out.push_back(v);
    out.insert(out.end(), fresh_pool.begin(), fresh_pool.end());
    for (auto& e : let_bindings) {
        for (const LetBinding& b : e.second) out.push_back(b.term);
    }
    for (auto& e : defines) out.push_back(e.second.term);
    // A parameterised define needs its parameters as well as its body, since substitute is given
    // both and a parameter need not occur in the body.
    for (auto& e : defines) {
        if (e.second.has_params)
            out.insert(out.end(), e.second.params.begin(), e.second.params.end());
    }
}

}  // namespace tarn
