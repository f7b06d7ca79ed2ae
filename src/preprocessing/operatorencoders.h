// The operator encoders of the constraint encoder other than term if-then-else: arithmetic
// (products with ite factors, the sign structure of products, division, floor, congruences,
// powers, logarithm, arcsine) and the bit-vector / floating-point ones (conversions between
// integers and bit-vectors, division by zero, minimum and maximum of zeros, conversion to
// bit-vectors out of range). Each appends its axioms in a fixed order; only FpToBvEncoder sets a
// replacement. Fresh function symbols are kept for the encoder's life.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "numbers/numbers.h"
#include "preprocessing/constraintencoder.h"

namespace tarn {

using EncAxioms = std::vector<Term_ const*>;
using EncConstants = hsh::HashSet<Term_ const*>;

#define TARN_ENC_CALL                                                                   \
    bool operator()(TermManager* manager, Term_ const* term, Term_ const*& out,        \
                    EncAxioms& axioms, EncConstants& added_constants) override

class TimesIteEncoder : public ConstraintEncoder::enc_fun {
  public:
    SymbolTag::tag get_tag() const override { return SymbolTag::TIMES; }
    TARN_ENC_CALL;
    // The leaves of an ite tree of numerals with their path conditions (else branches first);
    // false at a non-numeral leaf or an ite shared within the tree.
    static bool collect_terminals(TermManager* manager, Term_ const* ite,
                                  std::vector<Term_ const*>& conditions,
                                  std::vector<Term_ const*>& values);
    static void add_axioms(TermManager* manager, Term_ const* t, Term_ const* other,
                           const std::vector<Term_ const*>& conditions,
                           const std::vector<Term_ const*>& values, EncAxioms& axioms);
};

class TimesZeroLineEncoder : public ConstraintEncoder::enc_fun {
  public:
    SymbolTag::tag get_tag() const override { return SymbolTag::TIMES; }
    TARN_ENC_CALL;
};

class DivideEncoder : public ConstraintEncoder::enc_fun {
  public:
    explicit DivideEncoder(bool na_div_by_zero_uf) : na_div_by_zero_uf(na_div_by_zero_uf) {}
    SymbolTag::tag get_tag() const override { return SymbolTag::DIVIDE; }
    TARN_ENC_CALL;

  private:
    bool na_div_by_zero_uf;
    Symbol const* div_fun = nullptr;
};

class FloorEncoder : public ConstraintEncoder::enc_fun {
  public:
    SymbolTag::tag get_tag() const override { return SymbolTag::FLOOR; }
    TARN_ENC_CALL;
};

class IntModCongrEncoder : public ConstraintEncoder::enc_fun {
  public:
    SymbolTag::tag get_tag() const override { return SymbolTag::INT_MOD_CONGR; }
    TARN_ENC_CALL;
};

class PowEncoder : public ConstraintEncoder::enc_fun {
  public:
    SymbolTag::tag get_tag() const override { return SymbolTag::POW; }
    TARN_ENC_CALL;
};

class LogEncoder : public ConstraintEncoder::enc_fun {
  public:
    SymbolTag::tag get_tag() const override { return SymbolTag::LOG; }
    TARN_ENC_CALL;
};

class ASinEncoder : public ConstraintEncoder::enc_fun {
  public:
    SymbolTag::tag get_tag() const override { return SymbolTag::ASIN; }
    TARN_ENC_CALL;
};

class IntToBvEncoder : public ConstraintEncoder::enc_fun {
  public:
    SymbolTag::tag get_tag() const override { return SymbolTag::INT_TO_BV; }
    TARN_ENC_CALL;
};

class IntFromBvEncoder : public ConstraintEncoder::enc_fun {
  public:
    explicit IntFromBvEncoder(SymbolTag::tag tag) : tag(tag) {}
    SymbolTag::tag get_tag() const override { return tag; }
    TARN_ENC_CALL;

  private:
    SymbolTag::tag tag;
};

class BvDivEncoder : public ConstraintEncoder::enc_fun {
  public:
    explicit BvDivEncoder(SymbolTag::tag tag) : tag(tag) {}
    SymbolTag::tag get_tag() const override { return tag; }
    TARN_ENC_CALL;

  private:
    SymbolTag::tag tag;
    hsh::HashMap<std::uint64_t, Symbol const*> funs;
};

class FpMinMaxEncoder : public ConstraintEncoder::enc_fun {
  public:
    explicit FpMinMaxEncoder(SymbolTag::tag tag) : tag(tag) {}
    SymbolTag::tag get_tag() const override { return tag; }
    TARN_ENC_CALL;

  private:
    SymbolTag::tag tag;
    hsh::HashMap<std::uint64_t, Symbol const*> funs;  // key: e << 32 | s
};

class FpToBvEncoder : public ConstraintEncoder::enc_fun {
  public:
    explicit FpToBvEncoder(SymbolTag::tag tag) : tag(tag) {}
    SymbolTag::tag get_tag() const override { return tag; }
    TARN_ENC_CALL;

  private:
    SymbolTag::tag tag;
};

#undef TARN_ENC_CALL

// The unsigned value of the w-bit term b as an integer term: a left-nested sum from 0 of
// ite(bit i of b, 2^i, 0), bit 0 first; each ite left standing gets its two axioms.
Term_ const* mksum(TermManager* manager, Term_ const* b, std::uint64_t w, EncAxioms& axioms,
                   EncConstants& added_constants);

}  // namespace tarn
