// The standard table of per-operator simplifications, then the generated rewrite rules.
#include "rewriting/termsimplifications.h"

#include "rewriting/generatedrules.h"

namespace tarn {
namespace termsimpl {

void register_standard_simplifications(TermManager* mgr, StdTermSimplifier* simp) {
    auto reg = [simp](SymbolTag::tag tag, simpl_fun* f) { simp->register_simplification(tag, f); };
    reg(SymbolTag::UNKNOWN, new UfArgArithSimpl(mgr));
    reg(SymbolTag::AND, new AndSimpl());
    reg(SymbolTag::OR, new OrSimpl());
    reg(SymbolTag::NOT, new NotSimpl());
    reg(SymbolTag::IFF, new IffSimpl());
    reg(SymbolTag::PLUS, new PlusSimpl());
    reg(SymbolTag::TIMES, new TimesSimpl());
    reg(SymbolTag::DIVIDE, new DivideSimpl());
    reg(SymbolTag::FLOOR, new FloorSimpl());
    reg(SymbolTag::LEQ, new EqLeqSimpl(mgr));
    reg(SymbolTag::EQ, new EqLeqSimpl(mgr));
    reg(SymbolTag::ITE, new TermIteSimpl());
    reg(SymbolTag::INT_MOD_CONGR, new IntModCongrSimpl());
    reg(SymbolTag::ARRAY_READ, new ArrayReadSimpl(mgr));
    reg(SymbolTag::ARRAY_WRITE, new ArrayWriteSimpl(mgr));
    reg(SymbolTag::POW, new PowSimpl());

    register_generated_rules(mgr, simp->get_normalizer());
}

}  // namespace termsimpl
}  // namespace tarn
