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
#include "terms/symbolfamily.h"
#include "terms/symboltag.h"
#include "terms/term.h"
#include "terms/termbank.h"
#include "terms/typeuniverse.h"
#include "util/exception.h"
#include "util/hashmap.h"
#include "util/terminationtest.h"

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
    SymbolTag::tag get_tag(Symbol const* s) const { return s->tag; }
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
    // One of the four rounding-mode constants (pairwise distinct values, like numerals).
    bool is_fprounding_value(Symbol const* s) const {
        return s == rm_even_sym || s == rm_zero_sym || s == rm_plus_inf_sym ||
               s == rm_minus_inf_sym;
    }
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
    // The limit test that builds of many terms from one operator (a wide `distinct`) poll,
    // or null; not owned. Installed by whoever runs a command under limits.
    const TerminationTest* get_termination_test() const { return termination_test; }
    void set_termination_test(const TerminationTest* t) { termination_test = t; }
    // Polls the installed test, if any: returns, or throws `TerminationTest::terminated`.
    void poll_limits() const {
        if (termination_test) (*termination_test)();
    }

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
    // The sort as a script writes it, for messages: "Int", "(_ BitVec 8)",
    // "(_ FloatingPoint 8 24)", "RoundingMode", "(Array Int U)", a declared sort applied as
    // "(S Int)".
    std::string sort_text(Type const* t) const;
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
    bool is_number(Symbol const* s, QNumber* value = nullptr) const {
        return s->numeral && (!value || number_value(s, value));
    }
    // Whether t is a numeral or a sum, product, quotient or floor over such terms, as a manager
    // that builds terms as given leaves them; stores its value. False for a quotient by zero.
    bool numeral_value(Term_ const* t, QNumber* value) const;
    // Throws TermManager::error unless `name` may name a user symbol or an enumeration value
    // (empty, backquoted, quoted and numeral-shaped names are the manager's own).
    void check_user_name(const std::string& name) const;

    // ---------------------------------------------------------------- bit-vectors
    //
    // One interpreted symbol per operator and width (or indices and width), made on the first
    // request; recognisers read the width and indices back from the family's table and write
    // the non-null out-parameters only when they answer true. A term constructor takes the
    // width from its first bit-vector argument (a second argument is checked by make_term's
    // type check) and throws TermManager::error "type error. term ... is not a bit-vector" (one
    // argument) or "... is not a bit vector" (two arguments, conversions to Int) otherwise,
    // whatever the switches say. Widths above max_width are refused.

    using BVIndex1 = termkeys::BVIndex1;
    using BVIndex2 = termkeys::BVIndex2;
    using FPFormatCast = termkeys::FPFormatCast;
    using ArrIndex = termkeys::ArrIndex;

    Symbol const* make_bv_not_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_NOT, w);
    }
    Symbol const* make_bv_and_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_AND, w);
    }
    Symbol const* make_bv_or_symbol(std::uint64_t w) { return make_bv_symbol(SymbolTag::BV_OR, w); }
    Symbol const* make_bv_xor_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_XOR, w);
    }
    Symbol const* make_bv_ult_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_ULT, w);
    }
    Symbol const* make_bv_slt_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_SLT, w);
    }
    Symbol const* make_bv_ule_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_ULE, w);
    }
    Symbol const* make_bv_sle_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_SLE, w);
    }
    Symbol const* make_bv_comp_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_COMP, w);
    }
    Symbol const* make_bv_neg_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_NEG, w);
    }
    Symbol const* make_bv_add_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_ADD, w);
    }
    Symbol const* make_bv_sub_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_SUB, w);
    }
    Symbol const* make_bv_mul_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_MUL, w);
    }
    Symbol const* make_bv_udiv_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_UDIV, w);
    }
    Symbol const* make_bv_sdiv_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_SDIV, w);
    }
    Symbol const* make_bv_urem_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_UREM, w);
    }
    Symbol const* make_bv_srem_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_SREM, w);
    }
    Symbol const* make_bv_lshl_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_LSHL, w);
    }
    Symbol const* make_bv_lshr_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_LSHR, w);
    }
    Symbol const* make_bv_ashr_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::BV_ASHR, w);
    }
    Symbol const* make_int_from_sbv_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::INT_FROM_SBV, w);
    }
    Symbol const* make_int_from_ubv_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::INT_FROM_UBV, w);
    }
    // int2bv_w : Int -> BV(w).
    Symbol const* make_int_to_bv_symbol(std::uint64_t w) {
        return make_bv_symbol(SymbolTag::INT_TO_BV, w);
    }
    // bvconcat_w1_w2 : BV(w1), BV(w2) -> BV(w1 + w2).
    Symbol const* make_bv_concat_symbol(std::uint64_t w1, std::uint64_t w2);
    // bvextract_high_low_w : BV(w) -> BV(high - low + 1). Throws the empty-range Exception when
    // low > high.
    Symbol const* make_bv_extract_symbol(std::uint64_t high, std::uint64_t low, std::uint64_t w);
    // Any amount is accepted (a rotation amount may exceed the width).
    Symbol const* make_bv_rotate_left_symbol(std::uint64_t amount, std::uint64_t w) {
        return make_bv_index_symbol(SymbolTag::BV_ROL, amount, w);
    }
    Symbol const* make_bv_rotate_right_symbol(std::uint64_t amount, std::uint64_t w) {
        return make_bv_index_symbol(SymbolTag::BV_ROR, amount, w);
    }
    // BV(w) -> BV(w + amount).
    Symbol const* make_bv_zero_extend_symbol(std::uint64_t amount, std::uint64_t w) {
        return make_bv_index_symbol(SymbolTag::BV_ZEXT, amount, w);
    }
    Symbol const* make_bv_sign_extend_symbol(std::uint64_t amount, std::uint64_t w) {
        return make_bv_index_symbol(SymbolTag::BV_SEXT, amount, w);
    }

    Term_ const* make_bv_not(Term_ const* t) {
        return make_bv_unary(SymbolTag::BV_NOT, t, "make_bv_not");
    }
    Term_ const* make_bv_neg(Term_ const* t) {
        return make_bv_unary(SymbolTag::BV_NEG, t, "make_bv_neg");
    }
    Term_ const* make_bv_and(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_AND, a, b, "make_bv_and");
    }
    Term_ const* make_bv_or(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_OR, a, b, "make_bv_or");
    }
    Term_ const* make_bv_xor(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_XOR, a, b, "make_bv_xor");
    }
    Term_ const* make_bv_ult(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_ULT, a, b, "make_bv_ult");
    }
    Term_ const* make_bv_slt(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_SLT, a, b, "make_bv_slt");
    }
    Term_ const* make_bv_ule(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_ULE, a, b, "make_bv_ule");
    }
    Term_ const* make_bv_sle(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_SLE, a, b, "make_bv_sle");
    }
    Term_ const* make_bv_comp(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_COMP, a, b, "make_bv_comp");
    }
    Term_ const* make_bv_add(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_ADD, a, b, "make_bv_add");
    }
    Term_ const* make_bv_sub(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_SUB, a, b, "make_bv_sub");
    }
    Term_ const* make_bv_mul(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_MUL, a, b, "make_bv_mul");
    }
    Term_ const* make_bv_udiv(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_UDIV, a, b, "make_bv_udiv");
    }
    Term_ const* make_bv_sdiv(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_SDIV, a, b, "make_bv_sdiv");
    }
    Term_ const* make_bv_urem(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_UREM, a, b, "make_bv_urem");
    }
    Term_ const* make_bv_srem(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_SREM, a, b, "make_bv_srem");
    }
    Term_ const* make_bv_lshl(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_LSHL, a, b, "make_bv_lshl");
    }
    Term_ const* make_bv_lshr(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_LSHR, a, b, "make_bv_lshr");
    }
    Term_ const* make_bv_ashr(Term_ const* a, Term_ const* b) {
        return make_bv_binary(SymbolTag::BV_ASHR, a, b, "make_bv_ashr");
    }
    Term_ const* make_int_from_sbv(Term_ const* t);
    Term_ const* make_int_from_ubv(Term_ const* t);
    // t is checked against Int by make_term's type check only.
    Term_ const* make_int_to_bv(std::uint64_t w, Term_ const* t);
    // The first argument gives the high bits.
    Term_ const* make_bv_concat(Term_ const* a, Term_ const* b);
    // Bits high down to low of t. Throws Exception "bv extraction of an empty range: [h:l]"
    // when high < low (before t is looked at), and "range too large in bv extraction. ..."
    // when high is not below the width of t.
    Term_ const* make_bv_extract(std::uint64_t high, std::uint64_t low, Term_ const* t);
    Term_ const* make_bv_rotate_left(std::uint64_t amount, Term_ const* t) {
        return make_bv_indexed(SymbolTag::BV_ROL, amount, t, "make_bv_rotate_left");
    }
    Term_ const* make_bv_rotate_right(std::uint64_t amount, Term_ const* t) {
        return make_bv_indexed(SymbolTag::BV_ROR, amount, t, "make_bv_rotate_right");
    }
    Term_ const* make_bv_zero_extend(std::uint64_t amount, Term_ const* t) {
        return make_bv_indexed(SymbolTag::BV_ZEXT, amount, t, "make_bv_zero_extend");
    }
    Term_ const* make_bv_sign_extend(std::uint64_t amount, Term_ const* t) {
        return make_bv_indexed(SymbolTag::BV_SEXT, amount, t, "make_bv_sign_extend");
    }

    bool is_bv_not(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_NOT, s, w);
    }
    bool is_bv_and(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_AND, s, w);
    }
    bool is_bv_or(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_OR, s, w);
    }
    bool is_bv_xor(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_XOR, s, w);
    }
    bool is_bv_ult(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_ULT, s, w);
    }
    bool is_bv_slt(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_SLT, s, w);
    }
    bool is_bv_ule(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_ULE, s, w);
    }
    bool is_bv_sle(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_SLE, s, w);
    }
    bool is_bv_comp(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_COMP, s, w);
    }
    bool is_bv_neg(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_NEG, s, w);
    }
    bool is_bv_add(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_ADD, s, w);
    }
    bool is_bv_sub(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_SUB, s, w);
    }
    bool is_bv_mul(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_MUL, s, w);
    }
    bool is_bv_udiv(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_UDIV, s, w);
    }
    bool is_bv_sdiv(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_SDIV, s, w);
    }
    bool is_bv_urem(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_UREM, s, w);
    }
    bool is_bv_srem(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_SREM, s, w);
    }
    bool is_bv_lshl(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_LSHL, s, w);
    }
    bool is_bv_lshr(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_LSHR, s, w);
    }
    bool is_bv_ashr(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::BV_ASHR, s, w);
    }
    bool is_int_from_sbv(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::INT_FROM_SBV, s, w);
    }
    bool is_int_from_ubv(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::INT_FROM_UBV, s, w);
    }
    bool is_int_to_bv(Symbol const* s, std::uint64_t* w = nullptr) const {
        return is_bv_symbol(SymbolTag::INT_TO_BV, s, w);
    }
    // The widths of the high and the low part.
    bool is_bv_concat(Symbol const* s, std::uint64_t* w1 = nullptr,
                      std::uint64_t* w2 = nullptr) const;
    bool is_bv_extract(Symbol const* s, std::uint64_t* high = nullptr, std::uint64_t* low = nullptr,
                       std::uint64_t* w = nullptr) const;
    bool is_bv_rotate_left(Symbol const* s, std::uint64_t* amount = nullptr,
                           std::uint64_t* w = nullptr) const {
        return is_bv_index_symbol(SymbolTag::BV_ROL, s, amount, w);
    }
    bool is_bv_rotate_right(Symbol const* s, std::uint64_t* amount = nullptr,
                            std::uint64_t* w = nullptr) const {
        return is_bv_index_symbol(SymbolTag::BV_ROR, s, amount, w);
    }
    bool is_bv_zero_extend(Symbol const* s, std::uint64_t* amount = nullptr,
                           std::uint64_t* w = nullptr) const {
        return is_bv_index_symbol(SymbolTag::BV_ZEXT, s, amount, w);
    }
    bool is_bv_sign_extend(Symbol const* s, std::uint64_t* amount = nullptr,
                           std::uint64_t* w = nullptr) const {
        return is_bv_index_symbol(SymbolTag::BV_SEXT, s, amount, w);
    }

    // ---------------------------------------------------------------- floating point
    //
    // One symbol per operator and format (e, m), or per pair of formats / format and width
    // for the conversions, made on the first request (get_fp_type may refuse the format).
    // A rounding-mode argument always comes first. A term constructor reads the format from
    // its deciding operand (t, or t1) and throws TermManager::error "type error. term ... is
    // not a FP" (" is not a BV" for the conversions from bit-vectors, " is not of the correct
    // BV type" for make_fp_from_ieeebv) otherwise; other operands are checked by make_term.

    Symbol const* make_fp_equal_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_EQ, e, m);
    }
    Symbol const* make_fp_lt_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_LT, e, m);
    }
    Symbol const* make_fp_le_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_LE, e, m);
    }
    Symbol const* make_fp_neg_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_NEG, e, m);
    }
    Symbol const* make_fp_add_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ADD, e, m);
    }
    Symbol const* make_fp_sub_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_SUB, e, m);
    }
    Symbol const* make_fp_mul_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_MUL, e, m);
    }
    Symbol const* make_fp_div_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_DIV, e, m);
    }
    Symbol const* make_fp_sqrt_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_SQRT, e, m);
    }
    Symbol const* make_fp_abs_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ABS, e, m);
    }
    Symbol const* make_fp_min_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_MIN, e, m);
    }
    Symbol const* make_fp_max_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_MAX, e, m);
    }
    Symbol const* make_fp_round_to_int_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ROUND_TO_INT, e, m);
    }
    Symbol const* make_fp_isnan_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ISNAN, e, m);
    }
    Symbol const* make_fp_isinf_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ISINF, e, m);
    }
    Symbol const* make_fp_iszero_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ISZERO, e, m);
    }
    Symbol const* make_fp_issubnormal_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ISSUBNORMAL, e, m);
    }
    Symbol const* make_fp_isnormal_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ISNORMAL, e, m);
    }
    Symbol const* make_fp_isneg_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ISNEG, e, m);
    }
    Symbol const* make_fp_ispos_symbol(std::uint64_t e, std::uint64_t m) {
        return make_fp_symbol(SymbolTag::FP_ISPOS, e, m);
    }
    // fpcast__e1_m1_e2_m2 : RM, FP(e1, m1) -> FP(e2, m2).
    Symbol const* make_fp_cast_symbol(std::uint64_t e1, std::uint64_t m1, std::uint64_t e2,
                                      std::uint64_t m2) {
        return make_fp_conv_symbol(SymbolTag::FP_CAST, FPFormatCast{e1, m1, e2, m2});
    }
    // RM, BV(w) -> FP(e, m).
    Symbol const* make_fp_from_sbv_symbol(std::uint64_t w, std::uint64_t e, std::uint64_t m) {
        return make_fp_conv_symbol(SymbolTag::FP_FROM_SBV, FPFormatCast{0, w, e, m});
    }
    Symbol const* make_fp_from_ubv_symbol(std::uint64_t w, std::uint64_t e, std::uint64_t m) {
        return make_fp_conv_symbol(SymbolTag::FP_FROM_UBV, FPFormatCast{0, w, e, m});
    }
    // RM, FP(e, m) -> BV(w).
    Symbol const* make_fp_to_sbv_symbol(std::uint64_t e, std::uint64_t m, std::uint64_t w) {
        return make_fp_conv_symbol(SymbolTag::FP_TO_SBV, FPFormatCast{e, m, 0, w});
    }
    Symbol const* make_fp_to_ubv_symbol(std::uint64_t e, std::uint64_t m, std::uint64_t w) {
        return make_fp_conv_symbol(SymbolTag::FP_TO_UBV, FPFormatCast{e, m, 0, w});
    }
    // FP(e, m) -> BV(1 + e + m), and back.
    Symbol const* make_fp_as_ieeebv_symbol(std::uint64_t e, std::uint64_t m);
    Symbol const* make_fp_from_ieeebv_symbol(std::uint64_t e, std::uint64_t m);

    Term_ const* make_fp_equal(Term_ const* a, Term_ const* b) {
        return make_fp_binary(SymbolTag::FP_EQ, a, b, "make_fp_equal");
    }
    Term_ const* make_fp_lt(Term_ const* a, Term_ const* b) {
        return make_fp_binary(SymbolTag::FP_LT, a, b, "make_fp_lt");
    }
    Term_ const* make_fp_le(Term_ const* a, Term_ const* b) {
        return make_fp_binary(SymbolTag::FP_LE, a, b, "make_fp_le");
    }
    Term_ const* make_fp_min(Term_ const* a, Term_ const* b) {
        return make_fp_binary(SymbolTag::FP_MIN, a, b, "make_fp_min");
    }
    Term_ const* make_fp_max(Term_ const* a, Term_ const* b) {
        return make_fp_binary(SymbolTag::FP_MAX, a, b, "make_fp_max");
    }
    Term_ const* make_fp_neg(Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_NEG, nullptr, t, "make_fp_neg");
    }
    Term_ const* make_fp_abs(Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_ABS, nullptr, t, "make_fp_abs");
    }
    Term_ const* make_fp_isnan(Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_ISNAN, nullptr, t, "make_fp_isnan");
    }
    Term_ const* make_fp_isinf(Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_ISINF, nullptr, t, "make_fp_isinf");
    }
    Term_ const* make_fp_iszero(Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_ISZERO, nullptr, t, "make_fp_iszero");
    }
    Term_ const* make_fp_issubnormal(Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_ISSUBNORMAL, nullptr, t, "make_fp_issubnormal");
    }
    Term_ const* make_fp_isnormal(Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_ISNORMAL, nullptr, t, "make_fp_isnormal");
    }
    Term_ const* make_fp_isneg(Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_ISNEG, nullptr, t, "make_fp_isneg");
    }
    Term_ const* make_fp_ispos(Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_ISPOS, nullptr, t, "make_fp_ispos");
    }
    Term_ const* make_fp_sqrt(Term_ const* rm, Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_SQRT, rm, t, "make_fp_sqrt");
    }
    Term_ const* make_fp_round_to_int(Term_ const* rm, Term_ const* t) {
        return make_fp_unary(SymbolTag::FP_ROUND_TO_INT, rm, t, "make_fp_round_to_int");
    }
    Term_ const* make_fp_add(Term_ const* rm, Term_ const* a, Term_ const* b) {
        return make_fp_rounded(SymbolTag::FP_ADD, rm, a, b, "make_fp_add");
    }
    Term_ const* make_fp_sub(Term_ const* rm, Term_ const* a, Term_ const* b) {
        return make_fp_rounded(SymbolTag::FP_SUB, rm, a, b, "make_fp_sub");
    }
    Term_ const* make_fp_mul(Term_ const* rm, Term_ const* a, Term_ const* b) {
        return make_fp_rounded(SymbolTag::FP_MUL, rm, a, b, "make_fp_mul");
    }
    Term_ const* make_fp_div(Term_ const* rm, Term_ const* a, Term_ const* b) {
        return make_fp_rounded(SymbolTag::FP_DIV, rm, a, b, "make_fp_div");
    }
    // t of FP(e1, m1) to FP(e2, m2).
    Term_ const* make_fp_cast(std::uint64_t e2, std::uint64_t m2, Term_ const* rm, Term_ const* t);
    // A bit-vector t, read as signed or unsigned, to FP(e, m).
    Term_ const* make_fp_from_sbv(std::uint64_t e, std::uint64_t m, Term_ const* rm,
                                  Term_ const* t);
    Term_ const* make_fp_from_ubv(std::uint64_t e, std::uint64_t m, Term_ const* rm,
                                  Term_ const* t);
    // An FP t to a w-bit signed or unsigned bit-vector.
    Term_ const* make_fp_to_sbv(std::uint64_t w, Term_ const* rm, Term_ const* t);
    Term_ const* make_fp_to_ubv(std::uint64_t w, Term_ const* rm, Term_ const* t);
    // The bit pattern of t, and the FP(e, m) value of a (1 + e + m)-bit pattern t.
    Term_ const* make_fp_as_ieeebv(Term_ const* t);
    Term_ const* make_fp_from_ieeebv(std::uint64_t e, std::uint64_t m, Term_ const* t);

    bool is_fp_equal(Symbol const* s, std::uint64_t* e = nullptr,
                     std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_EQ, s, e, m);
    }
    bool is_fp_lt(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_LT, s, e, m);
    }
    bool is_fp_le(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_LE, s, e, m);
    }
    bool is_fp_neg(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_NEG, s, e, m);
    }
    bool is_fp_add(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ADD, s, e, m);
    }
    bool is_fp_sub(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_SUB, s, e, m);
    }
    bool is_fp_mul(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_MUL, s, e, m);
    }
    bool is_fp_div(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_DIV, s, e, m);
    }
    bool is_fp_sqrt(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_SQRT, s, e, m);
    }
    bool is_fp_abs(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ABS, s, e, m);
    }
    bool is_fp_min(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_MIN, s, e, m);
    }
    bool is_fp_max(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_MAX, s, e, m);
    }
    bool is_fp_round_to_int(Symbol const* s, std::uint64_t* e = nullptr,
                            std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ROUND_TO_INT, s, e, m);
    }
    bool is_fp_isnan(Symbol const* s, std::uint64_t* e = nullptr,
                     std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ISNAN, s, e, m);
    }
    bool is_fp_isinf(Symbol const* s, std::uint64_t* e = nullptr,
                     std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ISINF, s, e, m);
    }
    bool is_fp_iszero(Symbol const* s, std::uint64_t* e = nullptr,
                      std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ISZERO, s, e, m);
    }
    bool is_fp_issubnormal(Symbol const* s, std::uint64_t* e = nullptr,
                           std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ISSUBNORMAL, s, e, m);
    }
    bool is_fp_isnormal(Symbol const* s, std::uint64_t* e = nullptr,
                        std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ISNORMAL, s, e, m);
    }
    bool is_fp_isneg(Symbol const* s, std::uint64_t* e = nullptr,
                     std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ISNEG, s, e, m);
    }
    bool is_fp_ispos(Symbol const* s, std::uint64_t* e = nullptr,
                     std::uint64_t* m = nullptr) const {
        return is_fp_symbol(SymbolTag::FP_ISPOS, s, e, m);
    }
    bool is_fp_cast(Symbol const* s, std::uint64_t* e1 = nullptr, std::uint64_t* m1 = nullptr,
                    std::uint64_t* e2 = nullptr, std::uint64_t* m2 = nullptr) const;
    bool is_fp_from_sbv(Symbol const* s, std::uint64_t* w = nullptr, std::uint64_t* e = nullptr,
                        std::uint64_t* m = nullptr) const {
        return is_fp_from_bv(SymbolTag::FP_FROM_SBV, s, w, e, m);
    }
    bool is_fp_from_ubv(Symbol const* s, std::uint64_t* w = nullptr, std::uint64_t* e = nullptr,
                        std::uint64_t* m = nullptr) const {
        return is_fp_from_bv(SymbolTag::FP_FROM_UBV, s, w, e, m);
    }
    bool is_fp_to_sbv(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr,
                      std::uint64_t* w = nullptr) const {
        return is_fp_to_bv(SymbolTag::FP_TO_SBV, s, e, m, w);
    }
    bool is_fp_to_ubv(Symbol const* s, std::uint64_t* e = nullptr, std::uint64_t* m = nullptr,
                      std::uint64_t* w = nullptr) const {
        return is_fp_to_bv(SymbolTag::FP_TO_UBV, s, e, m, w);
    }
    bool is_fp_as_ieeebv(Symbol const* s, std::uint64_t* e = nullptr,
                         std::uint64_t* m = nullptr) const {
        return is_fp_to_bv(SymbolTag::FP_AS_IEEEBV, s, e, m, nullptr);
    }
    bool is_fp_from_ieeebv(Symbol const* s, std::uint64_t* e = nullptr,
                           std::uint64_t* m = nullptr) const {
        return is_fp_from_bv(SymbolTag::FP_FROM_IEEEBV, s, nullptr, e, m);
    }

    // ---------------------------------------------------------------- arrays
    //
    // read_I_E : Array(I, E), I -> E; write_I_E : Array(I, E), I, E -> Array(I, E);
    // const_I_E : E -> Array(I, E). One symbol per operator and (I, E), made on the first
    // request (get_array_type may refuse the pair). Recognised by tag; the out-parameters
    // receive I and E.

    Symbol const* make_array_read_symbol(Type const* index, Type const* element) {
        return make_array_symbol(SymbolTag::ARRAY_READ, index, element);
    }
    Symbol const* make_array_write_symbol(Type const* index, Type const* element) {
        return make_array_symbol(SymbolTag::ARRAY_WRITE, index, element);
    }
    Symbol const* make_array_const_symbol(Type const* index, Type const* element) {
        return make_array_symbol(SymbolTag::ARRAY_CONST, index, element);
    }
    // Throw TermManager::error "type error. term ... is not an array" when a is not an array.
    Term_ const* make_array_read(Term_ const* a, Term_ const* i);
    Term_ const* make_array_write(Term_ const* a, Term_ const* i, Term_ const* e);
    // The array of type `array_type` all of whose elements are v. Throws TermManager::error
    // "type error. type ... is not an array" for another type.
    Term_ const* make_array_const(Type const* array_type, Term_ const* v);
    bool is_array_read(Symbol const* s, Type const** index = nullptr,
                       Type const** element = nullptr) const {
        return is_array_symbol(SymbolTag::ARRAY_READ, s, index, element);
    }
    bool is_array_write(Symbol const* s, Type const** index = nullptr,
                        Type const** element = nullptr) const {
        return is_array_symbol(SymbolTag::ARRAY_WRITE, s, index, element);
    }
    bool is_array_const(Symbol const* s, Type const** index = nullptr,
                        Type const** element = nullptr) const {
        return is_array_symbol(SymbolTag::ARRAY_CONST, s, index, element);
    }
    // Whether t is Array(I, E); stores I and E where asked.
    bool is_array_type(Type const* t, Type const** index = nullptr,
                       Type const** element = nullptr) const;

    // ---------------------------------------------------------------- finite domains

    // Largest number of values get_finite_domain appends in one call.
    static constexpr std::uint64_t max_finite_domain = std::uint64_t(1) << 20;

    // Whether t has finitely many values (Bool 2, BitVec(w) 2^w, FPRounding 4, FP(e, m) its
    // 2^(1+e+m) bit patterns, an enumeration its values); stores the exact count when asked.
    bool is_finite_domain_type(Type const* t, QNumber* count = nullptr) const;
    // Whether t has finitely many values, arrays over such index and element sorts included.
    bool is_finite_sort(Type const* t) const;
    // The number of values of t, arrays over finite sorts included, or `cap` when t has at
    // least `cap` values or infinitely many.
    std::uint64_t value_count(Type const* t, std::uint64_t cap) const;
    // Sorts other than Bool with at most small_domain_limit values: a value a model chose
    // there could clash with the others, so with models on the engine decides such values.
    static constexpr std::uint64_t small_domain_limit = 16;
    // Whether t is such a sort; its number of values in *count.
    bool is_small_domain_type(Type const* t, std::uint64_t* count = nullptr) const;
    // Appends the values of a finite t to *out (false, true; bit-vector numerals from 0 up;
    // FP numerals from NaN through minus infinity, the negatives, -0, +0, the positives to
    // plus infinity; the rounding modes even, zero, plus_inf, minus_inf; enumeration values)
    // and answers true; with max not 0, *out is then cut to its first max entries (entries
    // that were there count too). Answers false and appends nothing for any other sort, and
    // when more than max_finite_domain values would be appended (pass a maximum).
    bool get_finite_domain(Type const* t, std::vector<Term_ const*>* out, std::uint64_t max);

    // ---------------------------------------------------------------- traversal services

    using TermMap = hsh::HashMap<Term_ const*, Term_ const*>;
    using TermIter = std::vector<Term_ const*>::const_iterator;
    using SymbolSet = hsh::HashSet<Symbol const*>;

    // The shared mark vector of short traversals (two bits per term id, see TermVisitor).
    // Whoever uses it clears the marks it set before returning.
    std::vector<bool>& get_visit_marks() { return visit_marks; }

    // Rebuilds t bottom-up through make_term, replacing every sub-term that is a key of `map`
    // by its value, simultaneously (images are not traversed) and without regard to binders;
    // the interior of a replaced term is not visited. Every visited sub-term's image is added
    // to `map`, which so doubles as a memo for later calls. `marks` serves the traversal and
    // is left clear. With check_types every entry is checked first (TermManager::error
    // "substitution between terms of incompatible types" unless the image's type is a
    // subtype of the key's); type checking is set to check_types while rebuilding and
    // restored afterwards, also when an error escapes.
    Term_ const* substitute(Term_ const* t, TermMap& map, std::vector<bool>& marks,
                            bool check_types);
    // Sends from[i] to to[i] in `map` (overwriting), walking both ranges in step until one
    // ends; each pair is type-checked as above while type checking is on. Then rebuilds
    // without type checking.
    Term_ const* substitute(Term_ const* t, TermIter from_first, TermIter from_last,
                            TermIter to_first, TermIter to_last, TermMap& map,
                            std::vector<bool>& marks);
    // Throws TermManager::error "Incompatible arguments to substitute" when the vectors differ
    // in length, before the map is touched.
    Term_ const* substitute(Term_ const* t, const std::vector<Term_ const*>& from,
                            const std::vector<Term_ const*>& to, TermMap& map,
                            std::vector<bool>& marks);
    // The same with a fresh map and the shared mark vector.
    Term_ const* substitute(Term_ const* t, const std::vector<Term_ const*>& from,
                            const std::vector<Term_ const*>& to);
    Term_ const* substitute(Term_ const* t, TermIter from_first, TermIter from_last,
                            TermIter to_first, TermIter to_last);

    // t with each term of vars replaced by a fresh variable of its type and existentially
    // bound, the variable of vars[0] outermost; t itself when vars is empty.
    Term_ const* existentially_quantify(Term_ const* t, const std::vector<Term_ const*>& vars);

    // For every sub-term of t with free variables, the symbols of those variables (a bound
    // variable is free below its quantifier only). Sub-terms without any have no entry.
    hsh::HashMap<Term_ const*, SymbolSet> get_free_variable_set_map(Term_ const* t) const;
    // The same with each set as a vector (in the set's order, which follows addresses).
    hsh::HashMap<Term_ const*, std::vector<Symbol const*>> get_free_variable_map(
        Term_ const* t) const;

    // The text of a literal for logs: names of 0-ary terms, applications down to depth 10
    // ("(f _)" at depth 10), and/or/iff one level only, each term-ite as its name and id.
    std::string to_shallow_str_literal(Term_ const* t) const;

    // ---------------------------------------------------------------- memory

    // Frees every term, symbol and type that is neither a root, nor reached from a root (a
    // term reaches its sub-terms, a term its head symbol, a symbol its type, a type its
    // components), nor a standard item, nor a value of a kept enumeration; withdrawn symbols
    // and types go too unless reached. Every table of the manager is purged first, the numeral
    // caches emptied; id counters drop to one above the largest surviving id, so ids are given
    // out again. Whoever caches terms, symbols or types outside the manager must drop them.
    void gc(const std::vector<Term_ const*>& terms, const std::vector<Symbol const*>& symbols,
            const std::vector<Type const*>& types);

    // ---------------------------------------------------------------- copying

    // Copies of another manager's terms, symbols and types in this one, rebuilt through this
    // manager's constructors (so type checking, the simplifier and hash-consing apply). A
    // symbol of an indexed family becomes this manager's symbol of the same family and key;
    // any other symbol is taken by name when this manager has one of that name (whatever its
    // type), else recreated (variables keep their names, numerals their values, enumerations
    // come with all their values). Errors of this manager's operations end the copy; what
    // was created until then stays.
    Term_ const* copy_term(TermManager const* src, Term_ const* t);
    // The copy of t with every sub-term that is a key of `map` replaced by its value (a term
    // of this manager, used unchanged); the interior of a replaced sub-term is not visited.
    Term_ const* copy_term_with_subst(TermManager const* src, Term_ const* t, const TermMap& map);
    // Appends the copy of each term to out, sharing the caches of one copy operation; with
    // use_visit_marks the traversal uses this manager's shared mark vector.
    void copy_terms(TermManager const* src, const std::vector<Term_ const*>& in,
                    std::vector<Term_ const*>& out, bool use_visit_marks);
    void copy_symbols(TermManager const* src, const std::vector<Symbol const*>& in,
                      std::vector<Symbol const*>& out);
    void copy_types(TermManager const* src, const std::vector<Type const*>& in,
                    std::vector<Type const*>& out);

    // ---------------------------------------------------------------- access

    TypeUniverse* get_type_universe() const { return universe.get(); }
    Signature* get_signature() const { return signature.get(); }
    TermBank* get_term_bank() const { return bank.get(); }
    // The term with that id, by a linear scan; null when none has it.
    Term_ const* debug_get_term(std::uint64_t id) const;

  private:
    friend class TermCopyCallback;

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
    // "type error. term <t> has type <sort>, but <expected> was expected. (<ctx>)".
    [[noreturn]] void throw_type_error(Term_ const* t, Type const* expected, const char* ctx) const;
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
    Term_ const* make_ternary(Symbol const* s, Term_ const* a, Term_ const* b, Term_ const* c,
                              const char* context);
    Term_ const* make_quantifier_in(SymbolTag::tag tag, Term_ const* v, Term_ const* b,
                                    const char* context);

    // Indexed operator families, one slot per operator (see the *_slot functions).
    using WidthFamily = SymbolFamily<std::uint64_t>;
    using Index1Family = SymbolFamily<BVIndex1, Hasher<BVIndex1>>;
    using Index2Family = SymbolFamily<BVIndex2, Hasher<BVIndex2>>;
    using FormatFamily = SymbolFamily<IEEEFloat::format, Hasher<IEEEFloat::format>>;
    using CastFamily = SymbolFamily<FPFormatCast, Hasher<FPFormatCast>>;
    using ArrayCache = hsh::HashMap<ArrIndex, Symbol const*, Hasher<ArrIndex>>;

    // BV_NOT .. BV_ASHR, then INT_FROM_UBV, INT_FROM_SBV, INT_TO_BV.
    static constexpr unsigned bv_width_slot(SymbolTag::tag t) {
        return t <= SymbolTag::BV_ASHR ? t - SymbolTag::BV_NOT : 20 + (t - SymbolTag::INT_FROM_UBV);
    }
    // BV_ROL, BV_ROR, BV_ZEXT, BV_SEXT.
    static constexpr unsigned bv_index1_slot(SymbolTag::tag t) { return t - SymbolTag::BV_ROL; }
    // BV_CONCAT, BV_EXTRACT.
    static constexpr unsigned bv_index2_slot(SymbolTag::tag t) { return t - SymbolTag::BV_CONCAT; }
    // FP_EQ .. FP_MAX, FP_ROUND_TO_INT, FP_ISNAN .. FP_ISPOS.
    static constexpr unsigned fp_format_slot(SymbolTag::tag t) {
        return t <= SymbolTag::FP_MAX            ? t - SymbolTag::FP_EQ
               : t == SymbolTag::FP_ROUND_TO_INT ? 12
                                                 : 13 + (t - SymbolTag::FP_ISNAN);
    }
    // FP_CAST, FP_FROM_SBV .. FP_AS_IEEEBV, FP_FROM_IEEEBV.
    static constexpr unsigned fp_cast_slot(SymbolTag::tag t) {
        return t == SymbolTag::FP_CAST          ? 0
               : t == SymbolTag::FP_FROM_IEEEBV ? 6
                                                : 1 + (t - SymbolTag::FP_FROM_SBV);
    }

    Symbol const* make_bv_symbol(SymbolTag::tag tag, std::uint64_t w);
    Symbol const* make_bv_index_symbol(SymbolTag::tag tag, std::uint64_t amount, std::uint64_t w);
    bool is_bv_symbol(SymbolTag::tag tag, Symbol const* s, std::uint64_t* w) const {
        std::uint64_t const* k = bv_width_families[bv_width_slot(tag)].key_of(s);
        if (k && w) {
            *w = *k;
        }
        return k != nullptr;
    }
    bool is_bv_index_symbol(SymbolTag::tag tag, Symbol const* s, std::uint64_t* amount,
                            std::uint64_t* w) const;
    // The width of t's type; throws "type error. term t is not a bit-vector" (`hyphen`) or
    // "... is not a bit vector".
    std::uint64_t bv_width_of(Term_ const* t, bool hyphen) const;
    // a + b, refused above max_width.
    std::uint64_t bv_width_sum(std::uint64_t a, std::uint64_t b) const;
    Term_ const* make_bv_unary(SymbolTag::tag tag, Term_ const* t, const char* ctx);
    Term_ const* make_bv_binary(SymbolTag::tag tag, Term_ const* a, Term_ const* b,
                                const char* ctx);
    Term_ const* make_bv_indexed(SymbolTag::tag tag, std::uint64_t amount, Term_ const* t,
                                 const char* ctx);

    Symbol const* make_fp_symbol(SymbolTag::tag tag, std::uint64_t e, std::uint64_t m);
    Symbol const* make_fp_conv_symbol(SymbolTag::tag tag, const FPFormatCast& key);
    bool is_fp_symbol(SymbolTag::tag tag, Symbol const* s, std::uint64_t* e,
                      std::uint64_t* m) const {
        IEEEFloat::format const* k = fp_format_families[fp_format_slot(tag)].key_of(s);
        if (!k) {
            return false;
        }
        if (e) {
            *e = k->exp_width;
        }
        if (m) {
            *m = k->mant_width;
        }
        return true;
    }
    bool is_fp_from_bv(SymbolTag::tag tag, Symbol const* s, std::uint64_t* w, std::uint64_t* e,
                       std::uint64_t* m) const;
    bool is_fp_to_bv(SymbolTag::tag tag, Symbol const* s, std::uint64_t* e, std::uint64_t* m,
                     std::uint64_t* w) const;
    // The format of t's type; throws "type error. term t is not a FP".
    IEEEFloat::format fp_format_of(Term_ const* t) const;
    Term_ const* make_fp_binary(SymbolTag::tag tag, Term_ const* a, Term_ const* b,
                                const char* ctx);
    // rm null: the operator takes no rounding mode.
    Term_ const* make_fp_unary(SymbolTag::tag tag, Term_ const* rm, Term_ const* t,
                               const char* ctx);
    Term_ const* make_fp_rounded(SymbolTag::tag tag, Term_ const* rm, Term_ const* a,
                                 Term_ const* b, const char* ctx);
    Term_ const* make_fp_conv_term(Symbol const* s, Term_ const* rm, Term_ const* t,
                                   const char* ctx);

    Symbol const* make_array_symbol(SymbolTag::tag tag, Type const* index, Type const* element);
    bool is_array_symbol(SymbolTag::tag tag, Symbol const* s, Type const** index,
                         Type const** element) const;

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
    // The value of a symbol marked as a numeral (false when it is not in the table).
    bool number_value(Symbol const* s, QNumber* value) const;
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

    WidthFamily bv_width_families[23];
    Index1Family bv_index1_families[4];
    Index2Family bv_index2_families[2];
    FormatFamily fp_format_families[20];
    CastFamily fp_cast_families[7];
    ArrayCache array_caches[3];

    // Next counter to try per base of get_unused_symbol_name: every name below it was taken
    // when it was set. Emptied whenever a symbol is withdrawn.
    hsh::HashMap<std::string, std::uint64_t> unused_name_hint;

    std::vector<bool> visit_marks;
    std::vector<Type const*> type_buf;
    std::vector<Term_ const*> args;
    const char* context = "";
    std::string name_buf;

    bool type_checking = true;
    bool term_simplification = false;
    bool forbid_bool_args = true;
    TermSimplifier* simplifier = nullptr;
    const TerminationTest* termination_test = nullptr;
    std::uint32_t fresh_var_counter = 1;
};

}  // namespace tarn
