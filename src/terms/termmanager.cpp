// Term manager core: construction with the standard signature, the single make_term entry with
// its type check and simplifier hook, the naming rules of user symbols, and bound variables.
#include "terms/termmanager.h"

#include <cassert>
#include <cstring>

namespace tarn {

TermSimplifier::~TermSimplifier() = default;

// Copies the four settings and changes none of them; code inside the scope does that. The
// destructor puts the copies back even when an exception leaves the scope. Nested scopes must end
// in reverse order, and the manager must outlive them.
TermManager::SettingsScope::SettingsScope(TermManager* mgr)
    : mgr(mgr),
      type_checking(mgr->type_checking),
      term_simplification(mgr->term_simplification),
      forbid_bool_args(mgr->forbid_bool_args),
      simplifier(mgr->simplifier) {}

TermManager::SettingsScope::~SettingsScope() {
    mgr->type_checking = type_checking;
    mgr->term_simplification = term_simplification;
    mgr->forbid_bool_args = forbid_bool_args;
    mgr->simplifier = simplifier;
}

// The signature receives the raw universe pointer, so `universe` has to be declared before
// `signature` in the class: members are initialized in declaration order, not in the order written
// here.
TermManager::TermManager()
    : universe(new TypeUniverse()), signature(new Signature(universe.get())), bank(new TermBank()) {
    initialize_standard_signature();
}

TermManager::~TermManager() {
    // Terms read their head's arity when freed, and symbols point at types.
    bank.reset();
    signature.reset();
    universe.reset();
}

// Puts the application type in front of the given components, so slot 0 is never an argument:
// {Bool, Bool, Bool} becomes (application, Bool, Bool, Bool), with the result last. This is why
// typecheck reads argument i at slot i + 1. The shared buffer is overwritten by the next call.
Type const* TermManager::make_function_type_unchecked(std::initializer_list<Type const*> comps) {
    type_buf.clear();
    type_buf.push_back(universe->get_application_type());
    type_buf.insert(type_buf.end(), comps.begin(), comps.end());
    return universe->make_type(type_buf);
}

// The creation order below fixes the ids of the standard types (Bool 2 ... FP 8, then the
// function types 9 to 16), symbols (1 to 26) and terms (true 1, false 2); names of per-type
// symbols and id-based orders elsewhere depend on it.
void TermManager::initialize_standard_signature() {
    bool_type = universe->make_type("Bool");
    real_type = universe->make_type("Real");
    int_type = universe->make_type("Int");
    array_type = universe->make_type("Array");
    bitvec_type = universe->make_type("BitVec");
    fprounding_type = universe->make_type("FPRounding");
    fp_type = universe->make_type("FP");
    for (Type const* t :
         {bool_type, real_type, int_type, array_type, bitvec_type, fprounding_type, fp_type}) {
        universe->set_permanent(t);
    }
    // The supertype comes first. This relation lets typecheck accept an Int argument where a
    // symbol such as +_rat declares Real.
    universe->set_subtype(real_type, int_type);

    true_sym = add_interpreted_symbol("true", bool_type, SymbolTag::TRUE);
    false_sym = add_interpreted_symbol("false", bool_type, SymbolTag::FALSE);
    true_term = bank->make_term(true_sym, nullptr);
    false_term = bank->make_term(false_sym, nullptr);

    Type const* b_b = make_function_type_unchecked({bool_type, bool_type});
    not_sym = add_interpreted_symbol("not", b_b, SymbolTag::NOT);
    Type const* bb_b = make_function_type_unchecked({bool_type, bool_type, bool_type});
    and_sym = add_interpreted_symbol("and", bb_b, SymbolTag::AND);
    or_sym = add_interpreted_symbol("or", bb_b, SymbolTag::OR);
    iff_sym = add_interpreted_symbol("iff", bb_b, SymbolTag::IFF);

    Type const* rr_r = make_function_type_unchecked({real_type, real_type, real_type});
    rat_plus_sym = add_interpreted_symbol("+_rat", rr_r, SymbolTag::PLUS);
    rat_times_sym = add_interpreted_symbol("*_rat", rr_r, SymbolTag::TIMES);
    rat_divide_sym = add_interpreted_symbol("/_rat", rr_r, SymbolTag::DIVIDE);
    Type const* rr_b = make_function_type_unchecked({real_type, real_type, bool_type});
    rat_leq_sym = add_interpreted_symbol("<=_rat", rr_b, SymbolTag::LEQ);
    rat_eq_sym = make_equality_symbol(real_type);

    Type const* ii_i = make_function_type_unchecked({int_type, int_type, int_type});
    // The Int and Real versions are separate symbols under one tag, so a dispatch on PLUS, TIMES
    // or LEQ must look at the symbol or its type to tell the two sorts apart.
    int_plus_sym = add_interpreted_symbol("+_int", ii_i, SymbolTag::PLUS);
    int_times_sym = add_interpreted_symbol("*_int", ii_i, SymbolTag::TIMES);
    Type const* ii_b = make_function_type_unchecked({int_type, int_type, bool_type});
    int_leq_sym = add_interpreted_symbol("<=_int", ii_b, SymbolTag::LEQ);
    int_eq_sym = make_equality_symbol(int_type);

    floor_sym = add_interpreted_symbol("floor", make_function_type_unchecked({real_type, int_type}),
                                       SymbolTag::FLOOR);
    pi_sym = add_interpreted_symbol("pi", real_type, SymbolTag::PI);
    Type const* r_r = make_function_type_unchecked({real_type, real_type});
    exp_sym = add_interpreted_symbol("exp", r_r, SymbolTag::EXP);
    sin_sym = add_interpreted_symbol("sin", r_r, SymbolTag::SIN);
    log_sym = add_interpreted_symbol("log", r_r, SymbolTag::LOG);
    asin_sym = add_interpreted_symbol("asin", r_r, SymbolTag::ASIN);
    pow_sym = add_interpreted_symbol("pow", rr_r, SymbolTag::POW);

    // The rounding modes carry UNKNOWN, so the tag cannot tell them from each other or from an
    // untagged symbol; compare the symbol pointers instead. Their backquoted names still make them
    // interpreted.
    rm_even_sym = add_interpreted_symbol("fprounding_even", fprounding_type, SymbolTag::UNKNOWN);
    rm_zero_sym = add_interpreted_symbol("fprounding_zero", fprounding_type, SymbolTag::UNKNOWN);
    rm_plus_inf_sym =
        add_interpreted_symbol("fprounding_plus_inf", fprounding_type, SymbolTag::UNKNOWN);
    rm_minus_inf_sym =
        add_interpreted_symbol("fprounding_minus_inf", fprounding_type, SymbolTag::UNKNOWN);
}

// ------------------------------------------------------------------ building terms

Term_ const* TermManager::make_term(Symbol const* s, const std::vector<Term_ const*>& a) {
    // The check comes before the simplifier, so with type checking on the simplifier is handed
    // only well-typed applications. The call is needed even with checking off, because it also
    // consumes the pending context text.
    typecheck(s, a);
    if (term_simplification && simplifier) {
        // A non-null answer replaces the application, which then never enters the bank; null means
        // there was nothing to simplify and the node is built as given.
        if (Term_ const* r = (*simplifier)(s, a)) {
            return r;
        }
    }
    return do_make_term(s, a);
}

// Goes to the bank with neither type check nor simplifier. The bank reads as many children as the
// arity of s, so a shorter vector would be read past its end; in builds with NDEBUG the assert is
// gone and the caller alone must guarantee the size.
Term_ const* TermManager::do_make_term(Symbol const* s, const std::vector<Term_ const*>& a) {
    assert(a.size() == s->get_arity());
    return bank->make_term(s, a.empty() ? nullptr : a.data());
}

// The fixed-arity builders share `args`, whose contents last only until the next builder call. The
// context is set right before make_term because the type check there takes it for its error
// message and clears it.
Term_ const* TermManager::make_bin(Symbol const* s, Term_ const* a, Term_ const* b,
                                   const char* ctx) {
    args.clear();
    args.push_back(a);
    args.push_back(b);
    context = ctx;
    return make_term(s, args);
}

Term_ const* TermManager::make_unary(Symbol const* s, Term_ const* t, const char* ctx) {
    args.clear();
    args.push_back(t);
    context = ctx;
    return make_term(s, args);
}

Term_ const* TermManager::make_ternary(Symbol const* s, Term_ const* a, Term_ const* b,
                                       Term_ const* c, const char* ctx) {
    args.clear();
    args.push_back(a);
    args.push_back(b);
    args.push_back(c);
    context = ctx;
    return make_term(s, args);
}

// Works for symbols of arity 0 only: with type checking on, a function symbol is refused with the
// wrong arity error.
Term_ const* TermManager::make_constant(Symbol const* s) {
    args.clear();
    context = "make_constant";
    return make_term(s, args);
}

// Hands the caller's vector straight on, leaving the shared `args` buffer untouched.
Term_ const* TermManager::make_uninterpreted_function(Symbol const* s,
                                                      const std::vector<Term_ const*>& a) {
    context = "make_uninterpreted_function";
    return make_term(s, a);
}

void TermManager::typecheck(Symbol const* s, const std::vector<Term_ const*>& a) {
    // The context text names one operation only: it is consumed here whatever the outcome, so
    // a later check never reports a stale operation.
    const char* ctx = context;
    context = "";
    if (!type_checking) {
        return;
    }
    std::uint64_t arity = s->get_arity();
    if (a.size() != arity) {
        throw error(std::string("wrong arity for symbol ") + s->get_name() + ". expected " +
                    std::to_string(arity) + ", got " + std::to_string(a.size()));
    }
    if (arity == 0) {
        return;
    }
    // With no operation named by a builder, the error message falls back to the name of the head
    // symbol.
    if (*ctx == '\0') {
        ctx = s->get_name();
    }
    const auto& comps = s->get_type()->get_components();
    for (std::uint64_t i = 0; i < arity; ++i) {
        // Slot 0 holds the application type, so the arguments start at slot 1.
        Type const* expected = comps[i + 1];
        Type const* actual = output_type(a[i]);
        if (actual == expected || universe->is_subtype(actual, expected)) {
            continue;
        }
        // A Real position takes Int as well: beside arguments that are all Int, the sort the
        // script expects there is Int.
        if (expected == real_type) {
            // The failing argument is part of this scan but is itself neither Int nor Real, or it
            // would have passed above. For +_rat over (Int, Bool), the Int sets the flag, the Bool
            // leaves it set, and the message expects Int. Over (Real, Bool) the Real ends the
            // scan, and over (Bool, Bool) the flag is never set; both messages expect Real.
            bool all_int = false;
            for (Term_ const* b : a) {
                Type const* tb = output_type(b);
                if (tb == real_type) {
                    all_int = false;
                    break;
                }
                all_int = all_int || tb == int_type;
            }
            if (all_int) {
                expected = int_type;
            }
        }
        throw_type_error(a[i], expected, ctx);
    }
}

// Checks a single term against a given type. Unlike the overload above it ignores the
// `type_checking` setting and takes its context as a parameter, leaving the pending one alone.
void TermManager::typecheck(Term_ const* t, Type const* expected, const char* ctx) const {
    Type const* actual = output_type(t);
    if (actual == expected || universe->is_subtype(actual, expected)) {
        return;
    }
    throw_type_error(t, expected, ctx);
}

// Prints the term one level deep, since the nested text of a shared graph can be far larger than
// the graph itself.
void TermManager::throw_type_error(Term_ const* t, Type const* expected, const char* ctx) const {
    throw error("type error. term " + t->to_shallow_str() + " has type " +
                sort_text(output_type(t)) + ", but " + sort_text(expected) + " was expected. (" +
                ctx + ")");
}

// ------------------------------------------------------------------ symbols

namespace {

// Moves i past a run of ASCII digits and returns false if there was none, so an empty string or a
// position at the end fails.
bool skip_digits(const std::string& s, std::size_t& i) {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
    }
    return i > start;
}

// Whether `name` has the shape of a numeral's name: a rational value text (optionally negative,
// optionally a fraction) followed by at most two "_" and a decimal index (bit-vector width,
// floating-point format).
bool has_numeral_shape(const std::string& name) {
    std::size_t i = 0;
    if (i < name.size() && name[i] == '-') {
        ++i;
    }
    // A lone "-" or a name starting with a letter stops here.
    if (!skip_digits(name, i)) {
        return false;
    }
    if (i < name.size() && name[i] == '/') {
        ++i;
        if (!skip_digits(name, i)) {
            return false;
        }
    }
    // Each underscore must be followed by digits: "3/4_8" and "1_8_24" match, "5_" does not.
    for (int k = 0; k < 2 && i < name.size() && name[i] == '_'; ++k) {
        ++i;
        if (!skip_digits(name, i)) {
            return false;
        }
    }
    // Leftover text means an ordinary name: "12a" stops at the letter, and "1_2_3_4" stops at the
    // third underscore.
    return i == name.size();
}

}  // namespace

void TermManager::check_user_name(const std::string& name) const {
    if (name.empty()) {
        throw error("Empty name for symbol");
    }
    // The first character classifies a symbol: is_interpreted looks for a backquote and
    // is_variable for a single quote. A user symbol starting with either would be mistaken for an
    // operator or a bound variable.
    if (name[0] == '`' || name[0] == '\'') {
        throw error(std::string("Symbols can't start with the \"") + name[0] + "\" character");
    }
    // Numerals are found by name: a user symbol of that name would be taken for the numeral.
    if (has_numeral_shape(name)) {
        throw error("Symbols can't be named like numerals: " + name);
    }
}

Symbol const* TermManager::make_symbol(const std::string& name, Type const* t) {
    check_user_name(name);
    Symbol const* live = signature->get_symbol(name);
    if (live && is_interpreted(live)) {
        // An enumeration value is not a user symbol, even with the same type.
        throw error("A symbol with name `" + name +
                    "' already exists, with type: " + sort_text(live->get_type()));
    }
    // Types are compared by pointer. A live user symbol with the same name and type is not refused
    // here but passed on to the signature.
    if (live && live->get_type() != t) {
        // The signature's own refusal, with the sort written as a script writes it.
        throw Signature::error("A symbol with name `" + name +
                               "' already exists, with type: " + sort_text(live->get_type()));
    }
    return signature->add_symbol(name, t);
}

// Returns a free name without reserving it: until the caller registers a symbol under it, a second
// call with the same base gives the same answer.
std::string TermManager::get_unused_symbol_name(const std::string& base) {
    if (!signature->get_symbol(base)) {
        return base;
    }
    // Names only become free when a symbol is withdrawn, which empties the hints; so every
    // candidate below the hint is still taken and the scan resumes there.
    std::uint64_t& hint = unused_name_hint[base];
    std::string cand;
    for (std::uint64_t k = hint;; ++k) {
        cand = base;
        cand += '_';
        cand += std::to_string(k);
        if (!signature->get_symbol(cand)) {
            // With x, x_0 and x_1 taken, the scan returns x_2 and stores 2. The hint stays on the
            // returned number, not one above it, because the caller may never register that name.
            hint = k;
            return cand;
        }
    }
}

// The chosen name still passes through make_symbol, so the base must obey the user naming rules: a
// base such as "7" is rejected as a numeral, with or without a suffix.
Symbol const* TermManager::make_unique_symbol(const std::string& base, Type const* t) {
    return make_symbol(get_unused_symbol_name(base), t);
}

// Withdrawing the same symbol twice throws, whether its name is now free or belongs to another
// symbol. The name is read from s, so the object must still exist.
void TermManager::free_symbol(Symbol const* s) {
    // Withdraw s itself: another live symbol may have taken its name since.
    if (signature->get_symbol(s->get_name()) != s) {
        throw Signature::error(std::string("No symbol with name `") + s->get_name() +
                               "' is present");
    }
    signature->remove_symbol(s->get_name());
    // A hint of 5 kept after x_1 is withdrawn would make later scans skip that free name.
    unused_name_hint.clear();
}

// The backquotes put the name, such as `and`, out of reach of make_symbol and are what
// is_interpreted recognises.
Symbol const* TermManager::add_interpreted_symbol(const std::string& base, Type const* t,
                                                  SymbolTag::tag tag) {
    name_buf.assign(1, '`');
    name_buf += base;
    name_buf += '`';
    Symbol const* s = signature->add_symbol(name_buf, t);
    // The tag is stored twice, in the table and in the symbol itself; both writes must stay
    // together so that the two ways of reading it agree. The cast is needed because the signature
    // hands out pointers to const.
    tags[s] = tag;
    const_cast<Symbol*>(s)->tag = tag;
    return s;
}

// Registers an operator whose name is composed from its indices or sorts. The symbol may end up
// with a suffixed name, so callers must keep the returned pointer instead of looking the base name
// up again.
Symbol const* TermManager::add_family_symbol(const std::string& base, Type const* t,
                                             SymbolTag::tag tag) {
    Symbol const* live = signature->get_symbol("`" + base + "`");
    if (!live || live->get_type() == t) {
        return add_interpreted_symbol(base, t, tag);
    }
    // The composed name belongs to another key (a sort declared again after being withdrawn,
    // or a sort whose name collides with another key's text): pick a free variant.
    std::string cand;
    // If the base name and its _0 variant are both held with other types, the result is the _1
    // variant. A variant already live with type t is accepted as well, so a repeated request does
    // not pile up new names.
    for (std::uint64_t k = 0;; ++k) {
        cand = base + "_" + std::to_string(k);
        live = signature->get_symbol("`" + cand + "`");
        if (!live || live->get_type() == t) {
            return add_interpreted_symbol(cand, t, tag);
        }
    }
}

// Gives Real and Int the same spelling as the suffixes of the standard arithmetic names, such as
// +_rat and <=_int.
std::string TermManager::type_text(Type const* t) const {
    if (t == real_type) {
        return "rat";
    }
    if (t == int_type) {
        return "int";
    }
    return t->to_str();
}

bool TermManager::is_interpreted(Symbol const* s) const {
    if (s->get_name()[0] == '`') {
        return true;
    }
    if (s->get_arity() != 0) {
        return false;
    }
    // Numerals and enumeration values carry no backquote, so they are recognised by lookup. Both
    // have arity 0, which is why function symbols are answered before this point.
    return number_table.find(s) != number_table.end() || is_enum_value(s);
}

bool TermManager::is_uninterpreted_function(Symbol const* s) const {
    return s->get_arity() != 0 && !is_interpreted(s);
}

// Leaves the user's own constants: arity 0, with bound variables, numerals, enumeration values and
// backquoted constants such as `pi` excluded.
bool TermManager::is_constant(Symbol const* s) const {
    return s->get_arity() == 0 && !is_variable(s) && !is_interpreted(s);
}

// Relies on the quote that both variable makers below put in front and that check_user_name
// refuses to users.
bool TermManager::is_variable(Symbol const* s) const {
    return s->get_arity() == 0 && s->get_name()[0] == '\'';
}

// ------------------------------------------------------------------ bound variables

Term_ const* TermManager::make_fresh_variable(Type const* t) {
    std::string name = "'" + std::to_string(fresh_var_counter);
    // Advanced before the checks, so a failed attempt uses up its number and a retry moves on to
    // the next name.
    ++fresh_var_counter;
    if (signature->get_symbol(name)) {
        throw error("impossible to create variable " + name +
                    ", because there's already a symbol with the same name");
    }
    if (is_function_type(t)) {
        throw error("Higher-order variables are not supported");
    }
    // Registers with the signature directly, because make_symbol would reject the leading quote.
    // The term is entered in the bank without type check or simplifier.
    return bank->make_term(signature->add_symbol(name, t), nullptr);
}

Term_ const* TermManager::make_named_variable(const std::string& name, Type const* t) {
    // Names made of a quote and a number belong to make_fresh_variable; a variable called "0" here
    // could take the name it needs next.
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
        throw error("Variable names can't start with a number");
    }
    if (is_function_type(t)) {
        throw error("Higher-order variables are not supported");
    }
    // Every call makes a new variable, even for a repeated name: asking for x twice gives 'x and
    // then, if that is free, 'x_0. Keep the returned term, since the name given does not lead back
    // to it.
    std::string vname = get_unused_symbol_name("'" + name);
    return bank->make_term(signature->add_symbol(vname, t), nullptr);
}

// Walks the whole bank, so the cost grows with the number of terms. Ids start at 1, so 0 finds
// nothing. After a collection lowers the next id, a number may belong to a different term than
// before.
Term_ const* TermManager::debug_get_term(std::uint64_t id) const {
    for (Term_ const* t : *bank) {
        if (t->get_id() == id) {
            return t;
        }
    }
    return nullptr;
}

}  // namespace tarn
