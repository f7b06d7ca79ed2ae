// Boolean, arithmetic, transcendental, equality, if-then-else, quantifier and modular
// congruence terms. Constructors only choose the symbol, fill the argument buffer, set the
// context text and call make_term: they never fold or reorder. Their own checks (Boolean
// equality or ite arguments, bound variables, moduli) run whatever the switches say.
#include "terms/termmanager.h"

namespace tarn {

namespace {

// Types are compared by address, so this holds only when both are exactly Int. One Int and one
// Real gives false, which sends the caller to the rational symbol.
bool both_int(Type const* a, Type const* b, Type const* int_type) {
    return a == int_type && b == int_type;
}

}  // namespace

Term_ const* TermManager::make_not(Term_ const* t) { return make_unary(not_sym, t, "make_not"); }

Term_ const* TermManager::make_and(Term_ const* a, Term_ const* b) {
    return make_bin(and_sym, a, b, "make_and");
}

Term_ const* TermManager::make_or(Term_ const* a, Term_ const* b) {
    return make_bin(or_sym, a, b, "make_or");
}

Term_ const* TermManager::make_iff(Term_ const* a, Term_ const* b) {
    return make_bin(iff_sym, a, b, "make_iff");
}

Term_ const* TermManager::make_plus(Term_ const* a, Term_ const* b) {
    // Two Int arguments select int_plus_sym; Int with Real, in either order, selects rat_plus_sym,
    // and no conversion term is inserted. make_times and make_leq choose in the same way.
    bool i = both_int(output_type(a), output_type(b), int_type);
    return make_bin(i ? int_plus_sym : rat_plus_sym, a, b, "make_plus");
}

Term_ const* TermManager::make_times(Term_ const* a, Term_ const* b) {
    bool i = both_int(output_type(a), output_type(b), int_type);
    return make_bin(i ? int_times_sym : rat_times_sym, a, b, "make_times");
}

Term_ const* TermManager::make_leq(Term_ const* a, Term_ const* b) {
    bool i = both_int(output_type(a), output_type(b), int_type);
    return make_bin(i ? int_leq_sym : rat_leq_sym, a, b, "make_leq");
}

// There is no integer variant here: even two Int arguments get rat_divide_sym.
Term_ const* TermManager::make_divide(Term_ const* a, Term_ const* b) {
    return make_bin(rat_divide_sym, a, b, "make_divide");
}

Term_ const* TermManager::make_floor(Term_ const* t) {
    return make_unary(floor_sym, t, "make_floor");
}

Term_ const* TermManager::make_pi() {
    // The buffer is a member reused from call to call, so it may still hold the arguments of an
    // earlier term. A constant has to hand make_term an empty one.
    args.clear();
    context = "";
    return make_term(pi_sym, args);
}

Term_ const* TermManager::make_exp(Term_ const* t) { return make_unary(exp_sym, t, "make_exp"); }

Term_ const* TermManager::make_sin(Term_ const* t) { return make_unary(sin_sym, t, "make_sin"); }

Term_ const* TermManager::make_log(Term_ const* t) { return make_unary(log_sym, t, "make_log"); }

Term_ const* TermManager::make_asin(Term_ const* t) { return make_unary(asin_sym, t, "make_asin"); }

Term_ const* TermManager::make_pow(Term_ const* a, Term_ const* b) {
    return make_bin(pow_sym, a, b, "make_pow");
}

Term_ const* TermManager::make_equal(Term_ const* a, Term_ const* b) {
    Type const* ta = output_type(a);
    Symbol const* s;
    // Numeric equalities use two fixed symbols instead of one per type. With a of type Int and b
    // of type Real, the subtype test passes, both_int fails and rat_eq_sym is taken, so mixed
    // arguments are accepted.
    if (universe->is_subtype(ta, real_type)) {
        s = both_int(ta, output_type(b), int_type) ? int_eq_sym : rat_eq_sym;
    } else {
        // Outside the numbers the symbol depends on the type of a alone; the type of b plays no
        // part in the choice. A Boolean a is rejected inside this call, whatever type_checking
        // says.
        s = make_equality_symbol(ta);
    }
    return make_bin(s, a, b, "make_equal");
}

Term_ const* TermManager::make_term_ite(Term_ const* c, Term_ const* t, Term_ const* e) {
    Type const* ta = output_type(t);
    // The ite symbol is keyed by one branch type, so numeric branches must first agree on it. Int
    // then with Real else gives real_type, as does the reverse; only Int with Int stays int_type.
    // Other sorts take the type of the then branch.
    Type const* branch = ta;
    if (universe->is_subtype(ta, real_type)) {
        branch = both_int(ta, output_type(e), int_type) ? int_type : real_type;
    }
    return make_ternary(make_term_ite_symbol(branch), c, t, e, "make_term_ite");
}

Term_ const* TermManager::make_forall(Term_ const* v, Term_ const* b) {
    return make_quantifier_in(SymbolTag::FORALL, v, b, "make_forall");
}

Term_ const* TermManager::make_exists(Term_ const* v, Term_ const* b) {
    return make_quantifier_in(SymbolTag::EXISTS, v, b, "make_exists");
}

Term_ const* TermManager::make_quantifier(SymbolTag::tag tag, Term_ const* v, Term_ const* b) {
    return make_quantifier_in(tag, v, b, "");
}

Term_ const* TermManager::make_quantifier_in(SymbolTag::tag tag, Term_ const* v, Term_ const* b,
                                             const char* ctx) {
    // This test comes first so that a bad binder creates no quantifier symbol. The variable
    // becomes child 0 and the body child 1, an order the free-variable walk depends on.
    if (!is_variable(v->get_symbol())) {
        throw error("type error. term " + v->to_shallow_str() + " is not a variable");
    }
    return make_bin(make_quantifier_symbol(tag, output_type(v)), v, b, ctx);
}

Term_ const* TermManager::make_int_modular_congruence(const QNumber& n, Term_ const* a,
                                                      Term_ const* b) {
    Symbol const* s = make_int_modular_congruence_symbol(n);
    return make_bin(s, a, b, "make_int_modular_congruence");
}

// ------------------------------------------------------------------ family symbols

Symbol const* TermManager::make_equality_symbol(Type const* t) {
    // make_equal on Booleans ends here with an error; make_iff is the constructor for that case.
    if (t == bool_type) {
        throw error("Equality arguments can't be Boolean");
    }
    auto it = eq_cache.find(t);
    if (it != eq_cache.end()) {
        return it->second;
    }
    // The signature is two arguments of type t and a Bool result. is_equality later reads the
    // argument type back out of it by position, so the two must change together.
    Type const* ft = make_function_type_unchecked({t, t, bool_type});
    Symbol const* s = add_family_symbol("=_" + type_text(t), ft, SymbolTag::EQ);
    // The symbol is recorded twice: eq_symbols lets is_equality recognise it, and eq_cache makes
    // the next request for the same type return this very pointer instead of adding the name
    // again.
    eq_symbols.insert(s);
    eq_cache.insert(std::make_pair(t, s));
    return s;
}

Symbol const* TermManager::make_term_ite_symbol(Type const* t) {
    if (t == bool_type) {
        throw error("Term-ITE arguments can't be Boolean");
    }
    auto it = ite_cache.find(t);
    if (it != ite_cache.end()) {
        return it->second;
    }
    // The condition comes first, then both branches, then the result, all but the condition of
    // type t. is_term_ite relies on this order.
    Type const* ft = make_function_type_unchecked({bool_type, t, t, t});
    Symbol const* s = add_family_symbol("ite_" + type_text(t), ft, SymbolTag::ITE);
    ite_symbols.insert(s);
    ite_cache.insert(std::make_pair(t, s));
    return s;
}

Symbol const* TermManager::make_quantifier_symbol(SymbolTag::tag tag, Type const* t) {
    bool forall = (tag == SymbolTag::FORALL);
    // The tag selects the cache, the name prefix and the symbol set. These have to agree, because
    // is_quantifier decides by set membership and not by the name.
    auto& cache = forall ? forall_cache : exists_cache;
    auto it = cache.find(t);
    if (it != cache.end()) {
        return it->second;
    }
    // The arguments are the bound variable and the Boolean body, and the result is Boolean. One
    // symbol therefore serves all quantifiers of the same kind over the same type.
    Type const* ft = make_function_type_unchecked({t, bool_type, bool_type});
    std::string base = (forall ? "forall_" : "exists_") + type_text(t);
    Symbol const* s = add_family_symbol(base, ft, tag);
    (forall ? forall_symbols : exists_symbols).insert(s);
    cache.insert(std::make_pair(t, s));
    return s;
}

Symbol const* TermManager::make_int_modular_congruence_symbol(const QNumber& n) {
    // Looking up before validating is sound because a modulus enters the map only after passing
    // the check below. New values of 0, -3 or 1/2 throw, while 3 yields the symbol
    // int_mod_congr_3.
    auto it = modulus_symbols.find(n);
    if (it != modulus_symbols.end()) {
        return it->second;
    }
    if (!n.is_integer() || !n.is_pos()) {
        throw Exception("invalid modulus in make_int_modular_congruence_symbol: " + n.to_str());
    }
    Type const* ft = make_function_type_unchecked({int_type, int_type, bool_type});
    Symbol const* s =
        add_family_symbol("int_mod_congr_" + n.to_str(), ft, SymbolTag::INT_MOD_CONGR);
    modulus_symbols.insert(std::make_pair(n, s));
    // The reverse map is what is_int_modular_congruence consults, so the modulus never has to be
    // parsed back out of the symbol name.
    symbol_moduli.insert(std::make_pair(s, n));
    return s;
}

// ------------------------------------------------------------------ recognisers

bool TermManager::is_equality(Symbol const* s, Type const** arg_type) const {
    if (eq_symbols.find(s) == eq_symbols.end()) {
        return false;
    }
    // The out-parameter is optional and stays untouched when the answer is false. Component 0 of a
    // function type is the application marker, so the first argument is at 1.
    if (arg_type) {
        *arg_type = s->get_type()->get_components()[1];
    }
    return true;
}

bool TermManager::is_term_ite(Symbol const* s, Type const** branch_type) const {
    if (ite_symbols.find(s) == ite_symbols.end()) {
        return false;
    }
    // Component 1 is the Bool condition, so the branch type is first found at 2.
    if (branch_type) {
        *branch_type = s->get_type()->get_components()[2];
    }
    return true;
}

bool TermManager::is_quantifier(SymbolTag::tag tag, Symbol const* s, Type const** var_type) const {
    const auto& set = (tag == SymbolTag::FORALL) ? forall_symbols : exists_symbols;
    if (set.find(s) == set.end()) {
        return false;
    }
    if (var_type) {
        *var_type = s->get_type()->get_components()[1];
    }
    return true;
}

bool TermManager::is_int_modular_congruence(Symbol const* s, QNumber* modulus) const {
    auto it = symbol_moduli.find(s);
    if (it == symbol_moduli.end()) {
        return false;
    }
    if (modulus) {
        *modulus = it->second;
    }
    return true;
}

}  // namespace tarn
