// The constraint encoder's driver: the registry of operator encoders, the walk that calls them
// at the post-visit of every distinct subterm, the substitution of replacements and the
// conjunction of the axioms. Encoders see each term over its arguments' replacements, so the
// axioms mention the terms of the rewritten formula.
#include "preprocessing/constraintencoder.h"

#include <algorithm>
#include <memory>
#include <string>

#include "interpolation/classifier.h"
#include "preprocessing/boolargpurifier.h"
#include "preprocessing/operatorencoders.h"
#include "preprocessing/termiteencoder.h"
#include "terms/rewritestack.h"
#include "util/terminationtest.h"

namespace tarn {

namespace {

// Model building reads it as: the value of src is the value of dst.
class ConstrElimRewriteStep : public RewriteStep {
  public:
    ConstrElimRewriteStep(Term_ const* s, Term_ const* d) : s(s), d(d) {}
    void undo() override {}
    Term_ const* src() const override { return s; }
    Term_ const* dst() const override { return d; }
    RewriteStep* new_copy() const override { return new ConstrElimRewriteStep(s, d); }
    void destroy() override { delete this; }
    bool is_adhoc() const override { return false; }

  private:
    Term_ const* s;
    Term_ const* d;
};

}  // namespace

ConstraintEncoder::enc_fun::~enc_fun() = default;

ConstraintEncoder::chain_enc::~chain_enc() {
    for (enc_fun* e : members) delete e;
}

bool ConstraintEncoder::chain_enc::operator()(TermManager* manager, Term_ const* term,
                                              Term_ const*& out, std::vector<Term_ const*>& axioms,
                                              hsh::HashSet<Term_ const*>& added_constants) {
    bool any = false;
    Term_ const* cur = term;
    Term_ const* last = nullptr;
    for (enc_fun* e : members) {
        Term_ const* o = nullptr;
        const bool r = (*e)(manager, cur, o, axioms, added_constants);
        any = any || r;
        last = o;
        if (o) cur = o;
        if (r && !go_on) break;
    }
    out = last;
    return any;
}

ConstraintEncoder::ConstraintEncoder(TermManager* manager, config cfg, RewriteStack* rewrite_stack)
    : manager(manager),
      cfg(cfg),
      rewrite_stack(rewrite_stack),
      visitor(this, true, &manager->get_visit_marks()) {
    ite_encoder = new TermIteEncoder(manager, cfg.ite_minimization, cfg.ite_minimization_call_limit,
                                     cfg.term_ite_simplification);
    register_encoder(ite_encoder);
    register_encoder(new IntModCongrEncoder());
    register_encoder(new FloorEncoder());
    if (cfg.times_zero_line) {
        auto* chain = new chain_enc(SymbolTag::TIMES, false);
        register_encoder(chain);
        chain->add(new TimesIteEncoder());
        chain->add(new TimesZeroLineEncoder());
    } else {
        register_encoder(new TimesIteEncoder());
    }
    register_encoder(new DivideEncoder(cfg.na_div_by_zero_uf));
    register_encoder(new IntToBvEncoder());
    register_encoder(new IntFromBvEncoder(SymbolTag::INT_FROM_UBV));
    register_encoder(new IntFromBvEncoder(SymbolTag::INT_FROM_SBV));
    register_encoder(new LogEncoder());
    if (cfg.fp_to_bv_overflow_uf) {
        register_encoder(new FpToBvEncoder(SymbolTag::FP_TO_SBV));
        register_encoder(new FpToBvEncoder(SymbolTag::FP_TO_UBV));
    }
    if (cfg.bv_div_by_zero_uf) {
        for (SymbolTag::tag t :
             {SymbolTag::BV_UDIV, SymbolTag::BV_SDIV, SymbolTag::BV_UREM, SymbolTag::BV_SREM}) {
            register_encoder(new BvDivEncoder(t));
        }
    }
    if (cfg.fp_minmax_zero_uf) {
        register_encoder(new FpMinMaxEncoder(SymbolTag::FP_MIN));
        register_encoder(new FpMinMaxEncoder(SymbolTag::FP_MAX));
    }
    register_encoder(new PowEncoder());
    register_encoder(new ASinEncoder());
}

ConstraintEncoder::~ConstraintEncoder() {
    for (auto& e : encoders) delete e.second;
    delete purifier;
}

void ConstraintEncoder::purify_bool_args(std::vector<Term_ const*>& terms, std::size_t first) {
    if (manager->get_forbid_bool_args()) return;
    if (!purifier) purifier = new BoolArgPurifier(manager);
    purifier->begin();
    // The definitions appended meanwhile are purified already.
    const std::size_t last = terms.size();
    for (std::size_t i = first; i < last; ++i) {
        Term_ const* p = (*purifier)(terms[i], &terms);
        terms[i] = p;
    }
}

// Registered first so that a failing allocation later leaves nothing unowned.
void ConstraintEncoder::register_encoder(enc_fun* e) {
    enc_fun*& slot = encoders[e->get_tag()];
    assert(!slot);
    slot = e;
}

void ConstraintEncoder::set_termination_test(TerminationTest const* test) {
    termination_test = test;
    ite_encoder->set_termination_test(test);
}

void ConstraintEncoder::reset(RewriteStack* stack) {
    auto* fresh = new TermIteEncoder(manager, cfg.ite_minimization, cfg.ite_minimization_call_limit,
                                     cfg.term_ite_simplification);
    delete ite_encoder;
    ite_encoder = fresh;
    encoders[SymbolTag::ITE] = fresh;
    replacements.clear();
    marks.clear();
    added_constants.clear();
    axioms.clear();
    constr_terms.clear();
    rewrite_stack = stack;
}

// The work happens at the post-visit, over the term rebuilt from its arguments' replacements:
// the axioms then speak of the very terms the rewritten formula holds. (Axioms of the original
// term would constrain a term the formula no longer contains, leaving its replacement free.)
// Each term's axioms carry the rank of its pre-visit, so that they can be put back into the
// order of a pre-order walk.
int ConstraintEncoder::visit(Term_ const* t, bool pre) {
    if (pre) {
        open_ranks.push_back(next_rank++);
        return 2;
    }
    const std::uint64_t rank = open_ranks.back();
    open_ranks.pop_back();
    Term_ const* cur = t;
    if (!replacements.empty() && t->get_arity() > 0) {
        bool changed = false;
        rebuilt_args.clear();
        for (Term_ const* a : *t) {
            auto r = replacements.find(a);
            Term_ const* b = r != replacements.end() ? r->second : a;
            changed = changed || b != a;
            rebuilt_args.push_back(b);
        }
        if (changed) {
            // make_term may run the simplifiers, which can re-enter the manager: pass a copy.
            std::vector<Term_ const*> args(rebuilt_args);
            cur = manager->make_term(t->get_symbol(), args);
            replacements[t] = cur;
        }
    }
    if (Term_ const* k = fold_numerals(cur)) {
        replacements[t] = k;
        return 2;
    }
    auto it = encoders.find(manager->get_tag(cur->get_symbol()));
    if (it == encoders.end()) return 2;
    if (termination_test) (*termination_test)();
    Term_ const* out = nullptr;
    const bool hide = (*it->second)(manager, cur, out, axioms, added_constants);
    axiom_ranks.resize(axioms.size(), rank);
    if (hide && cfg.interpolation_ite_elimination) {
        constr_terms.push_back(cur);
        constr_ranks.push_back(rank);
    }
    if (out) {
        replacements[t] = out;
        if (rewrite_stack) rewrite_stack->push_rewrite(ConstrElimRewriteStep(cur, out));
    }
    return 2;
}

// A sum, product, quotient or floor of numerals becomes its numeral. The solvers take a factor,
// a divisor or a bound as a constant only when it is a numeral, and a manager that builds terms
// as given leaves such terms standing. A quotient by zero stays for its encoder.
Term_ const* ConstraintEncoder::fold_numerals(Term_ const* t) const {
    const SymbolTag::tag tag = manager->get_tag(t->get_symbol());
    if ((tag != SymbolTag::PLUS && tag != SymbolTag::TIMES && tag != SymbolTag::DIVIDE &&
         tag != SymbolTag::FLOOR) ||
        t->get_arity() == 0) {
        return nullptr;
    }
    for (Term_ const* a : *t) {
        if (!manager->is_number(a->get_symbol())) return nullptr;
    }
    QNumber acc;
    if (!manager->numeral_value(t, &acc)) return nullptr;
    return manager->make_number(acc);
}

namespace {

// Stable reordering of items by their ranks.
void order_by_rank(std::vector<Term_ const*>& items, std::vector<std::uint64_t>& ranks,
                   std::vector<std::size_t>& perm, std::vector<Term_ const*>& scratch) {
    if (std::is_sorted(ranks.begin(), ranks.end())) return;
    perm.resize(items.size());
    for (std::size_t i = 0; i < perm.size(); ++i) perm[i] = i;
    std::stable_sort(perm.begin(), perm.end(),
                     [&ranks](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
    scratch.clear();
    for (std::size_t i : perm) scratch.push_back(items[i]);
    items.swap(scratch);
}

}  // namespace

void ConstraintEncoder::begin_walk() {
    replacements.clear();
    axioms.clear();
    constr_terms.clear();
    open_ranks.clear();
    axiom_ranks.clear();
    constr_ranks.clear();
    next_rank = 0;
}

void ConstraintEncoder::end_walk() {
    order_by_rank(axioms, axiom_ranks, perm, scratch);
    order_by_rank(constr_terms, constr_ranks, perm, scratch);
    axiom_ranks.clear();
    constr_ranks.clear();
}

Term_ const* ConstraintEncoder::make_constr_const(Term_ const* c) {
    // With interpolation the current group joins the name: a term hidden in two groups gets a
    // constant local to each.
    std::string name = ".constr" + std::to_string(c->get_id());
    if (classifier) name += "@" + std::to_string(classifier->current_group);
    Term_ const* k =
        manager->make_constant(manager->make_symbol(name, c->get_symbol()->get_output_type()));
    added_constants.insert(k);
    return k;
}

Term_ const* ConstraintEncoder::operator()(Term_ const* formula) {
    Term_ const* t = ite_encoder->simplify(formula);
    begin_walk();
    visitor.visit(t, true);
    end_walk();
    std::vector<bool>& shared = manager->get_visit_marks();
    if (!replacements.empty()) t = manager->substitute(t, replacements, shared, false);
    for (Term_ const* a : axioms) t = manager->make_and(t, a);
    axioms.clear();
    if (cfg.interpolation_ite_elimination) {
        TermManager::TermMap hide;
        for (Term_ const* c : constr_terms) {
            Term_ const* k = make_constr_const(c);
            hide[c] = k;
            if (rewrite_stack) rewrite_stack->push_rewrite(ConstrElimRewriteStep(c, k));
        }
        if (!hide.empty()) t = manager->substitute(t, hide, shared, false);
    }
    constr_terms.clear();
    if (manager->get_forbid_bool_args()) return t;
    axioms.push_back(t);
    purify_bool_args(axioms, 0);
    t = axioms[0];
    for (std::size_t i = 1; i < axioms.size(); ++i) t = manager->make_and(t, axioms[i]);
    axioms.clear();
    return t;
}

Term_ const* ConstraintEncoder::encode(Term_ const* term, std::vector<Term_ const*>* out) {
    Term_ const* t = ite_encoder->simplify(term);
    begin_walk();
    {
        TermVisitor<ConstraintEncoder> own(this, true, &marks);
        own.visit(t, true);
    }
    end_walk();
    // A replaced term keeps the meaning it has in the asserted formulas (its axioms keep it).
    if (!replacements.empty()) t = manager->substitute(t, replacements, marks, false);
    replacements.clear();
    const std::size_t first = out->size();
    out->insert(out->end(), axioms.begin(), axioms.end());
    axioms.clear();
    if (cfg.interpolation_ite_elimination && !constr_terms.empty()) {
        TermManager::TermMap hide;
        for (Term_ const* c : constr_terms) {
            Term_ const* k = make_constr_const(c);
            hide[c] = k;
            if (rewrite_stack) rewrite_stack->push_rewrite(ConstrElimRewriteStep(c, k));
        }
        // The map memoises the images of the visited terms, valid for every call.
        t = manager->substitute(t, hide, marks, false);
        for (std::size_t i = first; i < out->size(); ++i) {
            (*out)[i] = manager->substitute((*out)[i], hide, marks, false);
        }
    }
    constr_terms.clear();
    if (!manager->get_forbid_bool_args()) {
        // The term goes back to the caller; the axioms and the definitions stay in *out.
        std::vector<Term_ const*> all{t};
        all.insert(all.end(), out->begin() + static_cast<std::ptrdiff_t>(first), out->end());
        purify_bool_args(all, 0);
        t = all[0];
        out->resize(first);
        out->insert(out->end(), all.begin() + 1, all.end());
    }
    return t;
}

std::function<Term_ const*(Term_ const*)> make_trail_dump_encoder(TermManager* manager) {
    ConstraintEncoder::config ec;
    ec.interpolation_ite_elimination = true;
    ec.term_ite_simplification = false;
    ec.ite_minimization = false;
    ec.ite_minimization_call_limit = 0;
    ec.na_div_by_zero_uf = true;
    ec.fp_to_bv_overflow_uf = true;
    auto encoder = std::make_shared<ConstraintEncoder>(manager, ec, nullptr);
    return [encoder](Term_ const* t) {
        std::vector<Term_ const*> axioms;
        return encoder->encode(t, &axioms);
    };
}

}  // namespace tarn
