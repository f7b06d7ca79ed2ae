// The constraint encoder's driver: the registry of operator encoders, the walk that calls them
// at the pre-visit of every distinct subterm, the substitution of replacements and the
// conjunction of the axioms. Encoders see the terms as they stand in the walk's input, so the
// axioms mention the original terms and the formula is rewritten only afterwards.
#include "preprocessing/constraintencoder.h"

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

int ConstraintEncoder::visit(Term_ const* t, bool pre) {
    if (!pre) return 1;
    auto it = encoders.find(manager->get_tag(t->get_symbol()));
    if (it == encoders.end()) return 2;
    if (termination_test) (*termination_test)();
    Term_ const* out = nullptr;
    const bool hide = (*it->second)(manager, t, out, axioms, added_constants);
    if (hide && cfg.interpolation_ite_elimination) constr_terms.push_back(t);
    if (out) {
        replacements[t] = out;
        if (rewrite_stack) rewrite_stack->push_rewrite(ConstrElimRewriteStep(t, out));
    }
    return 2;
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
    replacements.clear();
    axioms.clear();
    constr_terms.clear();
    visitor.visit(t, true);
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
    replacements.clear();
    axioms.clear();
    constr_terms.clear();
    {
        TermVisitor<ConstraintEncoder> own(this, true, &marks);
        own.visit(t, true);
    }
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
