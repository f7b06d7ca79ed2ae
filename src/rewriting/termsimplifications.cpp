// The standard table of per-operator simplifications, then the generated rewrite rules.
#include "rewriting/termsimplifications.h"

#include "rewriting/generatedrules.h"

namespace tarn {
namespace termsimpl {

// Fills the simplifier's table with one freshly allocated object per operator tag, then adds the
// generated rewrite rules to that simplifier's normalizer. An entry receives the arguments of an
// application and returns the term that stands for it. Entries depend on each other indirectly:
// many build their results with the manager's make_ operations, which enter the simplifier again,
// so dropping one entry also changes what others produce. The objects are handed over as raw
// pointers, and nothing here keeps or deletes them.
void register_standard_simplifications(TermManager* mgr, StdTermSimplifier* simp) {
    auto reg = [simp](SymbolTag::tag tag, simpl_fun* f) { simp->register_simplification(tag, f); };
    // Symbols tagged UNKNOWN just get their arithmetic arguments put into linear form; the two
    // array entries embed the same class for their plain builds.
    reg(SymbolTag::UNKNOWN, new UfArgArithSimpl(mgr));
    reg(SymbolTag::AND, new AndSimpl());
    reg(SymbolTag::OR, new OrSimpl());
    reg(SymbolTag::NOT, new NotSimpl());
    reg(SymbolTag::IFF, new IffSimpl());
    // One entry serves Int and Real sums alike, since the result symbol is picked from the types
    // of the final arguments and not from the symbol passed in. TIMES works the same way.
    reg(SymbolTag::PLUS, new PlusSimpl());
    reg(SymbolTag::TIMES, new TimesSimpl());
    reg(SymbolTag::DIVIDE, new DivideSimpl());
    reg(SymbolTag::FLOOR, new FloorSimpl());
    // EqLeqSimpl tells the two relations apart by the symbol's tag. Each instance has its own
    // scratch polynomial, cleared at the start of a computation.
    reg(SymbolTag::LEQ, new EqLeqSimpl(mgr));
    reg(SymbolTag::EQ, new EqLeqSimpl(mgr));
    reg(SymbolTag::ITE, new TermIteSimpl());
    reg(SymbolTag::INT_MOD_CONGR, new IntModCongrSimpl());
    reg(SymbolTag::BV_CONCAT, new BVConcatSimpl());
    reg(SymbolTag::BV_EXTRACT, new BVSelectSimpl());
    reg(SymbolTag::BV_NOT, new BVNotSimpl());
    reg(SymbolTag::BV_AND, new BVAndSimpl());
    reg(SymbolTag::BV_OR, new BVOrSimpl());
    reg(SymbolTag::BV_XOR, new BVXorSimpl());
    reg(SymbolTag::BV_ULT, new BVUltSimpl());
    reg(SymbolTag::BV_SLT, new BVSltSimpl());
    reg(SymbolTag::BV_ULE, new BVUleSimpl());
    reg(SymbolTag::BV_SLE, new BVSleSimpl());
    reg(SymbolTag::BV_COMP, new BVCompSimpl());
    reg(SymbolTag::BV_NEG, new BVNegSimpl());
    reg(SymbolTag::BV_ADD, new BVAddSimpl());
    reg(SymbolTag::BV_SUB, new BVSubSimpl());
    reg(SymbolTag::BV_MUL, new BVMulSimpl());
    reg(SymbolTag::BV_UDIV, new BVUdivSimpl());
    reg(SymbolTag::BV_SDIV, new BVSdivSimpl());
    reg(SymbolTag::BV_UREM, new BVUremSimpl());
    reg(SymbolTag::BV_SREM, new BVSremSimpl());
    reg(SymbolTag::BV_LSHL, new BVLslSimpl());
    reg(SymbolTag::BV_LSHR, new BVLsrSimpl());
    reg(SymbolTag::BV_ASHR, new BVAsrSimpl());
    reg(SymbolTag::BV_ROL, new BVRolSimpl());
    reg(SymbolTag::BV_ROR, new BVRorSimpl());
    reg(SymbolTag::BV_ZEXT, new BVZextSimpl());
    reg(SymbolTag::BV_SEXT, new BVSextSimpl());
    reg(SymbolTag::ARRAY_READ, new ArrayReadSimpl(mgr));
    reg(SymbolTag::ARRAY_WRITE, new ArrayWriteSimpl(mgr));
    reg(SymbolTag::FP_EQ, new FpEqSimpl());
    reg(SymbolTag::FP_LT, new FpLtSimpl());
    reg(SymbolTag::FP_LE, new FpLeSimpl());
    reg(SymbolTag::FP_NEG, new FpNegSimpl());
    reg(SymbolTag::FP_ADD, new FpAddSimpl());
    reg(SymbolTag::FP_SUB, new FpSubSimpl());
    reg(SymbolTag::FP_MUL, new FpMulSimpl());
    reg(SymbolTag::FP_DIV, new FpDivSimpl());
    reg(SymbolTag::FP_SQRT, new FpSqrtSimpl());
    reg(SymbolTag::FP_ABS, new FpAbsSimpl());
    reg(SymbolTag::FP_MIN, new FpMinSimpl());
    reg(SymbolTag::FP_MAX, new FpMaxSimpl());
    reg(SymbolTag::FP_CAST, new FpCastSimpl());
    reg(SymbolTag::FP_ROUND_TO_INT, new FpRoundToIntSimpl());
    reg(SymbolTag::FP_FROM_SBV, new FpFromSBvSimpl());
    reg(SymbolTag::FP_FROM_UBV, new FpFromUBvSimpl());
    // With true, NaN, infinities and out-of-range values stay unfolded; false would give them a
    // definite bit-vector, as model evaluation wants.
    reg(SymbolTag::FP_TO_SBV, new FpToSBvSimpl(true));
    reg(SymbolTag::FP_TO_UBV, new FpToUBvSimpl(true));
    reg(SymbolTag::FP_AS_IEEEBV, new FpAsIEEEBvSimpl());
    reg(SymbolTag::FP_ISNAN, new FpIsNaNSimpl());
    reg(SymbolTag::FP_ISINF, new FpIsInfSimpl());
    reg(SymbolTag::FP_ISZERO, new FpIsZeroSimpl());
    reg(SymbolTag::FP_ISSUBNORMAL, new FpIsSubnormalSimpl());
    reg(SymbolTag::FP_ISNORMAL, new FpIsNormalSimpl());
    reg(SymbolTag::FP_ISNEG, new FpIsNegSimpl());
    reg(SymbolTag::FP_ISPOS, new FpIsPosSimpl());
    reg(SymbolTag::FP_FROM_IEEEBV, new FpFromIEEEBvSimpl());
    reg(SymbolTag::INT_FROM_UBV, new IntFromUBvSimpl());
    reg(SymbolTag::INT_FROM_SBV, new IntFromSBvSimpl());
    reg(SymbolTag::INT_TO_BV, new IntToBvSimpl());
    reg(SymbolTag::POW, new PowSimpl());

    register_generated_rules(mgr, simp->get_normalizer());
}

}  // namespace termsimpl
}  // namespace tarn
