// The term factory. A `TermManager` owns one universe of types, symbols and terms (its
// `TypeUniverse`, `Signature` and `TermBank`), declares the standard sorts and interpreted
// symbols when it is made, records the `SymbolTag` of every interpreted symbol, and is the only
// way any component builds a term: every make_ operation ends in the virtual make_term, which
// type-checks the application, offers it to the installed `TermSimplifier`, and otherwise
// hash-conses it. Terms are maximally shared: compare them by pointer.
//
// Whoever creates a manager owns it; terms, symbols and types belong to it and live until its
// garbage collection or destruction. One thread uses a manager. Naming rules the whole system
// relies on: an interpreted symbol's name is its base name between backquotes; a bound
// variable's name starts with a single quote; numerals are named by the text of their value
// and are numerals only through the manager's number table.
//
// Scratch state (argument buffer, type buffer, name buffer, context text) is shared by every
// operation and refilled by each: a simplifier receiving the argument buffer takes what it
// needs before it asks the manager for anything else.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "numbers/ieeefloat.h"
#include "numbers/numbers.h"
#include "terms/signature.h"
#include "terms/symboltag.h"
#include "terms/term.h"
#include "terms/termbank.h"
#include "terms/typeuniverse.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

// Hook through which an installed simplifier sees every application that make_term builds
// while term simplification is on (after the type check). It returns the term to use
// instead, or null to let the manager build the application unchanged. `args` may be the
// manager's argument buffer: copy what is needed before building anything through the
// manager, and once anything was built, return a term (do_make_term of the copy), never null.
class TermSimplifier {
  public:
    virtual ~TermSimplifier();
    virtual Term_ const* operator()(Symbol const* s, const std::vector<Term_ const*>& args) = 0;
};

class TermManager {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // Saves the type-checking, term-simplification and Boolean-argument switches and the
    // installed simplifier, and puts them back when it goes out of scope.
    class SettingsScope {
      public:
        explicit SettingsScope(TermManager* mgr);
        ~SettingsScope();
        SettingsScope(const SettingsScope&) = delete;
        SettingsScope& operator=(const SettingsScope&) = delete;

      private:
        TermManager* mgr;
        bool type_checking;
        bool term_simplification;
        bool forbid_bool_args;
        TermSimplifier* simplifier;
    };

    // Largest bit-vector width, index or amount, and largest bit width 1 + e + m of a
    // floating-point format. Sums of two bounded widths cannot wrap.
    static constexpr std::uint64_t max_width = 2147483647;

    TermManager();
    virtual ~TermManager();
    TermManager(const TermManager&) = delete;
    TermManager& operator=(const TermManager&) = delete;

    // ---------------------------------------------------------------- building terms

    // The checked, possibly simplified, hash-consed application. Throws TermManager::error on
    // a wrong arity or argument type while type checking is on.
    virtual Term_ const* make_term(Symbol const* s, const std::vector<Term_ const*>& args);
    // The hash-consed application with no check and no simplification.
    Term_ const* do_make_term(Symbol const* s, const std::vector<Term_ const*>& args);
    // make_term of s applied to a and b, naming `context` in type errors.
    Term_ const* make_bin(Symbol const* s, Term_ const* a, Term_ const* b, const char* context);
    // The 0-ary application of s.
    Term_ const* make_constant(Symbol const* s);
    // The application of a user function symbol.
    Term_ const* make_uninterpreted_function(Symbol const* s,
                                             const std::vector<Term_ const*>& args);

    // The arity and argument checks make_term runs (nothing when type checking is off).
    void typecheck(Symbol const* s, const std::vector<Term_ const*>& args);
    // Throws unless the type of t is a subtype of `expected`; `context` names the operation.
    void typecheck(Term_ const* t, Type const* expected, const char* context) const;

    // ---------------------------------------------------------------- symbols

    // Declares a user symbol, or returns the one of that name and type. Throws TermManager::error
    // for an empty name, a name starting with a backquote or a single quote, the name of a
    // numeral, or the name of a live interpreted symbol; Signature::error when the name is
    // declared with another type.
    Symbol const* make_symbol(const std::string& name, Type const* t);
    // The first of base, base_0, base_1, ... that no live symbol has.
    std::string get_unused_symbol_name(const std::string& base);
    // make_symbol of get_unused_symbol_name(base).
    Symbol const* make_unique_symbol(const std::string& base, Type const* t);
    // Withdraws a live symbol; it stays valid until garbage collection. Throws Signature::error
    // when it is not live.
    void free_symbol(Symbol const* s);
    // Declares the symbol named `base` between backquotes and records its tag (a repeated
    // declaration with the same type returns the existing symbol with the new tag).
    Symbol const* add_interpreted_symbol(const std::string& base, Type const* t,
                                         SymbolTag::tag tag);

    // The recorded tag of s; UNKNOWN for symbols without one.
    SymbolTag::tag get_tag(Symbol const* s) const;
    // A numeral, an enumeration value, or a symbol whose name starts with a backquote.
    bool is_interpreted(Symbol const* s) const;
    // Arity above 0 and not interpreted.
    bool is_uninterpreted_function(Symbol const* s) const;
    // Arity 0, not interpreted and not a bound variable.
    bool is_constant(Symbol const* s) const;
    // Arity 0 and a name starting with a single quote.
    bool is_variable(Symbol const* s) const;

    // ---------------------------------------------------------------- bound variables

    // A new variable named by a single quote and the next counter value. Throws when that
    // name is taken or t is a function type.
    Term_ const* make_fresh_variable(Type const* t);
    // A variable named by a single quote and `name`, made unique ('y, 'y_0, ...). Throws when
    // the name starts with a digit or t is a function type.
    Term_ const* make_named_variable(const std::string& name, Type const* t);

    // ---------------------------------------------------------------- standard items

    Type const* get_bool_type() const { return bool_type; }
    Type const* get_real_type() const { return real_type; }
    Type const* get_int_type() const { return int_type; }
    // First component of every array, bit-vector and floating-point type.
    Type const* get_array_base_type() const { return array_type; }
    Type const* get_bv_base_type() const { return bitvec_type; }
    Type const* get_fp_base_type() const { return fp_type; }
    Type const* get_fprounding_type() const { return fprounding_type; }

    Term_ const* make_true() const { return true_term; }
    Term_ const* make_false() const { return false_term; }

    Symbol const* get_true_symbol() const { return true_sym; }
    Symbol const* get_false_symbol() const { return false_sym; }
    Symbol const* get_and_symbol() const { return and_sym; }
    Symbol const* get_or_symbol() const { return or_sym; }
    Symbol const* get_not_symbol() const { return not_sym; }
    Symbol const* get_iff_symbol() const { return iff_sym; }
    Symbol const* get_rat_eq_symbol() const { return rat_eq_sym; }
    Symbol const* get_rat_leq_symbol() const { return rat_leq_sym; }
    Symbol const* get_rat_plus_symbol() const { return rat_plus_sym; }
    Symbol const* get_rat_times_symbol() const { return rat_times_sym; }
    Symbol const* get_rat_divide_symbol() const { return rat_divide_sym; }
    Symbol const* get_int_eq_symbol() const { return int_eq_sym; }
    Symbol const* get_int_leq_symbol() const { return int_leq_sym; }
    Symbol const* get_int_plus_symbol() const { return int_plus_sym; }
    Symbol const* get_int_times_symbol() const { return int_times_sym; }
    Symbol const* get_floor_symbol() const { return floor_sym; }
    Symbol const* get_pi_symbol() const { return pi_sym; }
    Symbol const* get_exp_symbol() const { return exp_sym; }
    Symbol const* get_sin_symbol() const { return sin_sym; }
    Symbol const* get_log_symbol() const { return log_sym; }
    Symbol const* get_pow_symbol() const { return pow_sym; }
    Symbol const* get_asin_symbol() const { return asin_sym; }

    // The four rounding-mode constants (interpreted, tag UNKNOWN, recognised by identity).
    Symbol const* get_fprounding_even() const { return rm_even_sym; }
    Symbol const* get_fprounding_zero() const { return rm_zero_sym; }
    Symbol const* get_fprounding_plus_inf() const { return rm_plus_inf_sym; }
    Symbol const* get_fprounding_minus_inf() const { return rm_minus_inf_sym; }
    Symbol const* make_fprounding_even_symbol() const { return rm_even_sym; }
    Symbol const* make_fprounding_zero_symbol() const { return rm_zero_sym; }
    Symbol const* make_fprounding_plus_inf_symbol() const { return rm_plus_inf_sym; }
    Symbol const* make_fprounding_minus_inf_symbol() const { return rm_minus_inf_sym; }
    bool is_fprounding_even(Symbol const* s) const { return s == rm_even_sym; }
    bool is_fprounding_zero(Symbol const* s) const { return s == rm_zero_sym; }
    bool is_fprounding_plus_inf(Symbol const* s) const { return s == rm_plus_inf_sym; }
    bool is_fprounding_minus_inf(Symbol const* s) const { return s == rm_minus_inf_sym; }
    Term_ const* make_fprounding_even() { return make_constant(rm_even_sym); }
    Term_ const* make_fprounding_zero() { return make_constant(rm_zero_sym); }
    Term_ const* make_fprounding_plus_inf() { return make_constant(rm_plus_inf_sym); }
    Term_ const* make_fprounding_minus_inf() { return make_constant(rm_minus_inf_sym); }

    // ---------------------------------------------------------------- switches

    bool get_type_checking() const { return type_checking; }
    void set_type_checking(bool on) { type_checking = on; }
    bool get_term_simplification() const { return term_simplification; }
    void set_term_simplification(bool on) { term_simplification = on; }
    // When set (the default), Bool is refused as a function argument, an array index or
    // element, and a component of a tuple-like type.
    bool get_forbid_bool_args() const { return forbid_bool_args; }
    void set_forbid_bool_args(bool on) { forbid_bool_args = on; }
    // The installed simplifier (not owned), or null.
    TermSimplifier* get_simplifier() const { return simplifier; }
    void set_simplifier(TermSimplifier* s) { simplifier = s; }

    // ---------------------------------------------------------------- types

    // The declared sort of that name. With lookup_only, null when undeclared; otherwise
    // declares it (the universe interns by name, so "Int" gives the standard Int).
    Type const* get_simple_type(const std::string& name, bool lookup_only);
    // The simple type named by w in decimal, remembered as a width type.
    Type const* get_type_from_width(std::uint64_t w);
    // The width of a width type (0 for a type that is not one).
    std::uint64_t get_width_from_type(Type const* t) const;
    // BitVec(w); throws TermManager::error above max_width.
    Type const* get_bv_type(std::uint64_t w);
    // Whether t is BitVec(w) for a width type w; stores w when asked.
    bool is_bv_type(Type const* t, std::uint64_t* w = nullptr) const;
    // FP(e, m) (m without the hidden bit). Throws TermManager::error when e or m is below 2
    // while type checking is on, and when 1 + e + m exceeds max_width.
    Type const* get_fp_type(std::uint64_t e, std::uint64_t m);
    // Whether t is FP(e, m) for a format type; stores e and m where asked.
    bool is_fp_type(Type const* t, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const;
    // Array(index, element); throws for function types, and for Bool while Bool arguments are
    // forbidden.
    Type const* get_array_type(Type const* index, Type const* element);
    // The function type args -> result; throws for higher-order types, and for Bool arguments
    // while they are forbidden. With no arguments the type is not a function type.
    Type const* get_function_type(const std::vector<Type const*>& args, Type const* result);
    // The compound type of exactly these components; throws for function components, and for
    // Bool while Bool arguments are forbidden.
    Type const* get_compound_type(const std::vector<Type const*>& components);
    // Whether t is a function type (at least one argument); fills args and result when asked.
    bool is_function_type(Type const* t, std::vector<Type const*>* args = nullptr,
                          Type const** result = nullptr) const;
    bool is_subtype(Type const* a, Type const* b) const { return universe->is_subtype(a, b); }
    // The larger of two related types; throws TermManager::error "unrelated types: ...".
    Type const* get_supertype(Type const* a, Type const* b) const;
    // Declares the enumerated sort `name` with these values, or returns the identical one
    // declared before. Everything is validated before anything is created.
    Type const* get_enum_type(const std::string& name, const std::vector<std::string>& values);
    // Whether t is an enumerated sort; `values` (when given) becomes a copy of its values.
    bool is_enum_type(Type const* t, hsh::HashSet<Symbol const*>* values = nullptr) const;
    // Whether s is a value of an enumerated sort.
    bool is_enum_value(Symbol const* s) const;
    // Withdraws a declared sort (and its enumeration record). Built-in types (standard
    // sorts, width and format types) stay in place.
    void free_type(Type const* t);

    // ---------------------------------------------------------------- Boolean, arithmetic

    Term_ const* make_not(Term_ const* t);
    Term_ const* make_and(Term_ const* a, Term_ const* b);
    Term_ const* make_or(Term_ const* a, Term_ const* b);
    Term_ const* make_iff(Term_ const* a, Term_ const* b);
    // The _int symbol when both arguments are Int, else the _rat one.
    Term_ const* make_plus(Term_ const* a, Term_ const* b);
    Term_ const* make_times(Term_ const* a, Term_ const* b);
    Term_ const* make_leq(Term_ const* a, Term_ const* b);
    Term_ const* make_divide(Term_ const* a, Term_ const* b);
    Term_ const* make_floor(Term_ const* t);
    Term_ const* make_pi();
    Term_ const* make_exp(Term_ const* t);
    Term_ const* make_sin(Term_ const* t);
    Term_ const* make_log(Term_ const* t);
    Term_ const* make_asin(Term_ const* t);
    Term_ const* make_pow(Term_ const* a, Term_ const* b);

    // ---------------------------------------------------------------- equality, ite, quantifiers

    // Equality of a and b; the symbol is chosen from a's type. Throws for a Boolean a.
    Term_ const* make_equal(Term_ const* a, Term_ const* b);
    // if c then t else e; throws for Boolean branches.
    Term_ const* make_term_ite(Term_ const* c, Term_ const* t, Term_ const* e);
    // Quantifier binding the variable v in body b; throws when v is not a variable.
    Term_ const* make_forall(Term_ const* v, Term_ const* b);
    Term_ const* make_exists(Term_ const* v, Term_ const* b);
    Term_ const* make_quantifier(SymbolTag::tag tag, Term_ const* v, Term_ const* b);
    // a = b modulo n for a positive integer n.
    Term_ const* make_int_modular_congruence(const QNumber& n, Term_ const* a, Term_ const* b);

    // Family symbols, made on the first request for their key.
    Symbol const* make_equality_symbol(Type const* t);
    Symbol const* make_term_ite_symbol(Type const* t);
    Symbol const* make_forall_symbol(Type const* t) {
        return make_quantifier_symbol(SymbolTag::FORALL, t);
    }
    Symbol const* make_exists_symbol(Type const* t) {
        return make_quantifier_symbol(SymbolTag::EXISTS, t);
    }
    Symbol const* make_quantifier_symbol(SymbolTag::tag tag, Type const* t);
    // Throws Exception "invalid modulus ..." unless n is a positive integer.
    Symbol const* make_int_modular_congruence_symbol(const QNumber& n);

    // Recognisers: one lookup; the out-parameter may be null and is written only on true.
    bool is_equality(Symbol const* s, Type const** arg_type = nullptr) const;
    bool is_term_ite(Symbol const* s, Type const** branch_type = nullptr) const;
    bool is_quantifier(SymbolTag::tag tag, Symbol const* s, Type const** var_type = nullptr) const;
    bool is_forall(Symbol const* s, Type const** var_type = nullptr) const {
        return is_quantifier(SymbolTag::FORALL, s, var_type);
    }
    bool is_exists(Symbol const* s, Type const** var_type = nullptr) const {
        return is_quantifier(SymbolTag::EXISTS, s, var_type);
    }
    bool is_quantifier(Symbol const* s, Type const** var_type = nullptr) const {
        return is_forall(s, var_type) || is_exists(s, var_type);
    }
    bool is_int_modular_congruence(Symbol const* s, QNumber* modulus = nullptr) const;

    // ---------------------------------------------------------------- numerals

    // The rational numeral of v: Int when v is an integer, else Real.
    Term_ const* make_number(const QNumber& v);
    Term_ const* make_number(int v) { return make_number(QNumber(v)); }
    // The bit-vector numeral of v at width w. While type checking is on, v must be a
    // non-negative integer below 2^w (the fit failure is a plain Exception).
    Term_ const* make_bv_number(const QNumber& v, std::uint64_t w);
    Term_ const* make_bv_number(int v, std::uint64_t w) { return make_bv_number(QNumber(v), w); }
    // The floating-point numeral of FP(e, m) with this bit pattern (any NaN pattern becomes the
    // canonical NaN). While type checking is on the pattern must be a non-negative integer of at
    // most 1 + e + m bits (the fit failure is a plain Exception).
    Term_ const* make_fp_bits_number(const QNumber& bits, std::uint64_t e, std::uint64_t m);
    // The numeral of FP(e, m) nearest to `value` under the rounding mode of `rm`, which must be
    // one of the four rounding-mode constants.
    Term_ const* make_fp_rat_number(const QNumber& value, std::uint64_t e, std::uint64_t m,
                                    Term_ const* rm);
    Term_ const* make_fp_plus_inf(std::uint64_t e, std::uint64_t m);
    Term_ const* make_fp_minus_inf(std::uint64_t e, std::uint64_t m);
    Term_ const* make_fp_nan(std::uint64_t e, std::uint64_t m);
    // Whether s is a numeral of any kind; stores its value (the rational, the unsigned
    // bit-vector value, or the IEEE bit pattern) when asked.
    bool is_number(Symbol const* s, QNumber* value = nullptr) const;

    // ---------------------------------------------------------------- access

    TypeUniverse* get_type_universe() const { return universe.get(); }
    Signature* get_signature() const { return signature.get(); }
    TermBank* get_term_bank() const { return bank.get(); }
    // The term with that id, by a linear scan; null when none has it.
    Term_ const* debug_get_term(std::uint64_t id) const;

  private:
    struct QNumber_hash {
        std::size_t operator()(const QNumber& q) const { return q.hash(); }
    };
    struct NumberCache_hash_eq {
        std::size_t operator()(QNumber const* q) const { return q->hash(); }
        bool operator()(QNumber const* a, QNumber const* b) const { return *a == *b; }
    };
    // (value, width) of a bit-vector numeral; the value points into the number table.
    struct BvNumeralKey {
        QNumber const* value;
        std::uint64_t width;
    };
    struct BvNumeralKey_hash_eq {
        std::size_t operator()(const BvNumeralKey& k) const {
            return hsh::combine(k.value->hash(), k.width);
        }
        bool operator()(const BvNumeralKey& a, const BvNumeralKey& b) const {
            return a.width == b.width && *a.value == *b.value;
        }
    };

    void initialize_standard_signature();
    // A backquoted family symbol; when the composed name is live with another type (a
    // re-declared sort, or a sort whose text collides with another key's), the base gets a
    // suffix _0, _1, ... until the name is free.
    Symbol const* add_family_symbol(const std::string& base, Type const* t, SymbolTag::tag tag);
    // The text of t inside family names: "rat", "int", else Type::to_str.
    std::string type_text(Type const* t) const;
    Type const* make_function_type_unchecked(std::initializer_list<Type const*> components);
    Type const* output_type(Term_ const* t) const { return t->get_symbol()->get_output_type(); }
    // Throws TermManager::error unless `name` may name a user symbol or an enumeration value.
    void check_user_name(const std::string& name) const;
    [[noreturn]] void throw_numeral_clash(const std::string& name, Type const* t) const;
    // The fit checks of a numeral's value against `width` bits; `kind` is "bv" or "FP".
    void check_numeral_value(const QNumber& v, std::uint64_t width, const char* kind) const;
    // Declares (or finds) the numeral symbol `name` of type t holding v; returns its term and
    // sets *stored to its number-table value.
    Term_ const* make_indexed_numeral(const std::string& name, const QNumber& v, Type const* t,
                                      QNumber const** stored);
    // Throws TermManager::error when 1 + e + m exceeds max_width.
    void check_fp_size(std::uint64_t e, std::uint64_t m) const;
    Term_ const* make_fp_special(std::uint64_t e, std::uint64_t m, int kind);
    Term_ const* make_unary(Symbol const* s, Term_ const* t, const char* context);
    Term_ const* make_quantifier_in(SymbolTag::tag tag, Term_ const* v, Term_ const* b,
                                    const char* context);

    std::unique_ptr<TypeUniverse> universe;
    std::unique_ptr<Signature> signature;
    std::unique_ptr<TermBank> bank;

    Type const* bool_type = nullptr;
    Type const* real_type = nullptr;
    Type const* int_type = nullptr;
    Type const* array_type = nullptr;
    Type const* bitvec_type = nullptr;
    Type const* fprounding_type = nullptr;
    Type const* fp_type = nullptr;

    hsh::HashMap<std::uint64_t, Type const*> width_types;
    hsh::HashMap<Type const*, std::uint64_t> type_widths;
    hsh::HashMap<IEEEFloat::format, Type const*, Hasher<IEEEFloat::format>> format_types;
    hsh::HashMap<Type const*, IEEEFloat::format> type_formats;
    hsh::HashMap<std::string, Type const*> declared_sorts;
    hsh::HashMap<Type const*, hsh::HashSet<Symbol const*>> enum_types;

    hsh::HashMap<Symbol const*, SymbolTag::tag> tags;

    Symbol const* true_sym = nullptr;
    Symbol const* false_sym = nullptr;
    Symbol const* and_sym = nullptr;
    Symbol const* or_sym = nullptr;
    Symbol const* not_sym = nullptr;
    Symbol const* iff_sym = nullptr;
    Symbol const* rat_eq_sym = nullptr;
    Symbol const* rat_leq_sym = nullptr;
    Symbol const* rat_plus_sym = nullptr;
    Symbol const* rat_times_sym = nullptr;
    Symbol const* rat_divide_sym = nullptr;
    Symbol const* int_eq_sym = nullptr;
    Symbol const* int_leq_sym = nullptr;
    Symbol const* int_plus_sym = nullptr;
    Symbol const* int_times_sym = nullptr;
    Symbol const* floor_sym = nullptr;
    Symbol const* pi_sym = nullptr;
    Symbol const* exp_sym = nullptr;
    Symbol const* sin_sym = nullptr;
    Symbol const* log_sym = nullptr;
    Symbol const* pow_sym = nullptr;
    Symbol const* asin_sym = nullptr;

    Term_ const* true_term = nullptr;
    Term_ const* false_term = nullptr;

    hsh::HashSet<Symbol const*> eq_symbols;
    hsh::HashMap<Type const*, Symbol const*> eq_cache;
    hsh::HashSet<Symbol const*> ite_symbols;
    hsh::HashMap<Type const*, Symbol const*> ite_cache;
    hsh::HashMap<Symbol const*, QNumber> number_table;
    hsh::HashMap<QNumber const*, Term_ const*, NumberCache_hash_eq, NumberCache_hash_eq>
        number_cache;
    // Bit-vector numerals by value and width, so that a repeated request builds no name.
    hsh::HashMap<BvNumeralKey, Term_ const*, BvNumeralKey_hash_eq, BvNumeralKey_hash_eq>
        bv_number_cache;
    hsh::HashMap<QNumber, Symbol const*, QNumber_hash> modulus_symbols;
    hsh::HashMap<Symbol const*, QNumber> symbol_moduli;

    Symbol const* rm_even_sym = nullptr;
    Symbol const* rm_zero_sym = nullptr;
    Symbol const* rm_plus_inf_sym = nullptr;
    Symbol const* rm_minus_inf_sym = nullptr;

    hsh::HashSet<Symbol const*> forall_symbols;
    hsh::HashMap<Type const*, Symbol const*> forall_cache;
    hsh::HashSet<Symbol const*> exists_symbols;
    hsh::HashMap<Type const*, Symbol const*> exists_cache;

    // Next counter to try per base of get_unused_symbol_name: every name below it was taken
    // when it was set. Emptied whenever a symbol is withdrawn.
    hsh::HashMap<std::string, std::uint64_t> unused_name_hint;

    std::vector<Type const*> type_buf;
    std::vector<Term_ const*> args;
    const char* context = "";
    std::string name_buf;

    bool type_checking = true;
    bool term_simplification = false;
    bool forbid_bool_args = true;
    TermSimplifier* simplifier = nullptr;
    std::uint32_t fresh_var_counter = 1;
};

}  // namespace tarn
