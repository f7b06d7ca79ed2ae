// Registration of the preprocessing normalizations, the generated bit-vector rules of
// preprocrules.def and the two global rules on asserted conjunctions.
#include "preprocessing/normalizer.h"

#include <memory>

#include "preprocessing/arrayrules.h"
#include "preprocessing/multchain.h"
#include "preprocessing/pbitesum.h"
#include "terms/termmanager.h"
#include "terms/theorylit.h"

namespace tarn {
namespace norm {

namespace generated {
// The rule list is expanded three times in this file, each time with another meaning of TARN_RULE:
// classes here, then objects, then catalogue entries. A rule added to the list therefore reaches
// all three. The macro has to be undefined after each pass so that the next one can define it
// anew.
#define TARN_RULE TARN_RULE_CLASS
#include "preprocessing/preprocrules.def"
#undef TARN_RULE
}  // namespace generated

// The caller owns the raw pointers collected in out, also when creation stops halfway with an
// exception.
void create_bv_preprocessing_rules(std::vector<TermNormalizer::norm_fun*>& out,
                                   const Configuration::Theory::Bv* settings) {
    using namespace generated;
#define TARN_RULE TARN_RULE_CREATE
#include "preprocessing/preprocrules.def"
#undef TARN_RULE
}

const std::vector<rules::RuleEntry>& bv_preprocessing_rule_catalogue() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const std::vector<rules::RuleEntry> entries = {
#define TARN_RULE TARN_RULE_ENTRY
#include "preprocessing/preprocrules.def"
#undef TARN_RULE
    };
    return entries;
}

// Flattens the nested conjunction and records each conjunct as an atom with a sign. In p & (q &
// ~p) the walk records ~p and q first, then meets p, finds its complement and rewrites the whole
// term to false.
bool GlobalRewriteRule_contradiction_and::operator()(TermManager* mgr, Term_ const* t,
                                                     Term_ const** out) const {
    hsh::HashSet<TheoryLit> seen;
    std::vector<Term_ const*> stack{t};
    Symbol const* and_sym = mgr->get_and_symbol();
    Symbol const* not_sym = mgr->get_not_symbol();
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        if (u->get_symbol() == and_sym) {
            // A conjunction that is reached must itself hold, so it is recorded as a positive
            // literal. This keeps a shared node from being opened twice and lets a conjunct ~(a &
            // b) met later clash with it.
            if (!seen.insert(TheoryLit(u, false)).second) continue;
            for (Term_ const* a : *u) stack.push_back(a);
            continue;
        }
        bool negated = false;
        // Only the parity of stacked negations counts: ~~~p is recorded as p with a negative sign.
        while (u->get_symbol() == not_sym) {
            u = u->get_child(0);
            negated = !negated;
        }
        if (seen.find(TheoryLit(u, !negated)) != seen.end()) {
            *out = mgr->make_false();
            return true;
        }
        seen.insert(TheoryLit(u, negated));
    }
    return false;
}

// Merges x <= y and y <= x among the conjuncts into x = y. Conjuncts of other kinds go straight
// into acc, while inequalities wait in bounds until the walk ends, since a partner may still turn
// up.
bool GlobalRewriteRule_leq_geq_eq::operator()(TermManager* mgr, Term_ const* t,
                                              Term_ const** out) const {
    // bounds[x] lists every y of an inequality x <= y that has no partner yet.
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> bounds;
    hsh::HashSet<Term_ const*> visited;
    std::vector<Term_ const*> stack{t};
    Term_ const* acc = mgr->make_true();
    bool changed = false;
    Symbol const* and_sym = mgr->get_and_symbol();
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        // Besides saving work on shared nodes, this keeps an inequality that was already paired
        // from being met again and entered in bounds as if it were open.
        if (!visited.insert(u).second) continue;
        if (u->get_symbol() == and_sym) {
            for (Term_ const* a : *u) stack.push_back(a);
        } else if (mgr->get_tag(u->get_symbol()) == SymbolTag::LEQ) {
            Term_ const* x = u->get_child(0);
            Term_ const* y = u->get_child(1);
            // The partner of x <= y is y <= x, which would be waiting under y with x in its list.
            auto it = bounds.find(y);
            bool paired = false;
            if (it != bounds.end()) {
                std::vector<Term_ const*>& list = it->second;
                for (std::size_t i = 0; i < list.size(); ++i) {
                    if (list[i] == x) {
                        // Taking the partner out makes the equality replace both inequalities;
                        // left in, it would be added again by the final loop.
                        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                        paired = true;
                        break;
                    }
                }
            }
            if (paired) {
                acc = mgr->make_and(acc, mgr->make_equal(x, y));
                changed = true;
            } else {
                bounds[x].push_back(y);
            }
        } else {
            acc = mgr->make_and(acc, u);
        }
    }
    // Without a pair the rebuilt acc is dropped and t stays as it is, so mere regrouping of
    // conjuncts is not reported as a change.
    if (!changed) return false;
    // The walk above still built its terms under the caller's settings. Only the leftover
    // inequalities are added back with checking and simplification off; they were already terms of
    // this form inside t.
    TermManager::SettingsScope keep(mgr);
    mgr->set_type_checking(false);
    mgr->set_term_simplification(false);
    // Lists emptied by pairing are still in the table and add nothing here.
    for (auto& entry : bounds) {
        for (Term_ const* y : entry.second) {
            acc = mgr->make_and(acc, mgr->make_leq(entry.first, y));
        }
    }
    *out = acc;
    return true;
}

}  // namespace norm

// Fills the normalizer with the rule groups picked by the configuration. The groups are
// independent of each other, and a value with none of the tested bits set registers nothing.
void register_preprocessing_normalizations(const Configuration* config, TermNormalizer* normalizer,
                                           RewriteStack* rewrites) {
    // A bit mask: 2 selects the bit-vector rules, 4 arrays, 8 the global rules, 16 products and 32
    // the ite sums. A setting of 18, which is 16 + 2, gives bit-vector and product rules only.
    const int bits = config->preprocessor.simplification;
    if (bits & 2) {
        std::vector<TermNormalizer::norm_fun*> rules;
        rules.reserve(36);
        // The vector holds raw pointers and would not free them, so a failure during creation
        // deletes the rules made so far before it is passed on.
        try {
            norm::create_bv_preprocessing_rules(rules, &config->theory.bv);
        } catch (...) {
            for (TermNormalizer::norm_fun* r : rules) delete r;
            throw;
        }
        for (TermNormalizer::norm_fun* r : rules) normalizer->register_rule(r);
    }
    if (bits & 4) {
        std::unique_ptr<TermNormalizer::norm_fun> r(new norm::RewriteRule_array_write_eq());
        normalizer->register_rule(r.release());
        r.reset(new norm::RewriteRule_array_write_uf());
        normalizer->register_rule(r.release());
        r.reset(new norm::RewriteRule_array_write_ite());
        normalizer->register_rule(r.release());
        // Of the four array rules only this one is given the rewrite stack.
        r.reset(new norm::RewriteRule_array_read(rewrites));
        normalizer->register_rule(r.release());
    }
    if (bits & 16) {
        using norm::RewriteRule_mult_chain;
        // Everything in this block must get this same state. A session handler with a state of its
        // own would empty tables that no rule fills, and the cached terms of one run would stay
        // for the next.
        SharedPtr<RewriteRule_mult_chain::State> state(new RewriteRule_mult_chain::State());
        auto add = [&](TermNormalizer::norm_fun* r) { normalizer->register_rule(r); };
        // Each object is owned by a unique_ptr until the engine takes it.
        auto own = [&](auto* r) {
            std::unique_ptr<std::remove_pointer_t<decltype(r)>> p(r);
            add(p.get());
            p.release();
        };
        // A rule names a single applicant tag, so the same rewrite is registered once for each
        // kind of term below which products are to be found.
        own(new norm::RewriteRule_mult_chain_EQ(state));
        own(new norm::RewriteRule_mult_chain_LEQ(state));
        own(new norm::RewriteRule_mult_chain_ITE(state));
        own(new norm::RewriteRule_mult_chain_FLOOR(state));
        own(new norm::RewriteRule_mult_chain_INT_MOD_CONGR(state));
        own(new norm::RewriteRule_mult_chain_UNKNOWN(state));
        own(new norm::RewriteRule_mult_chain_ARRAY_READ(state));
        own(new norm::RewriteRule_mult_chain_ARRAY_WRITE(state));
        own(new norm::RewriteRule_mult_chain_ARRAY_CONST(state));
        std::unique_ptr<norm::MultChain_session_handler> h(new norm::MultChain_session_handler(state));
        normalizer->register_session_handler(h.get());
        h.release();
        // Its embedded chain rule writes to the shared cache too, so the handler above also clears
        // what the expansion leaves there.
        own(new norm::RewriteRule_mult_distributivity(state));
    }
    if (bits & 32) {
        std::unique_ptr<TermNormalizer::norm_fun> r(new norm::RewriteRule_pb_ite_sum());
        normalizer->register_rule(r.release());
    }
    // The global rules see a whole conjunction instead of one node, hence the separate
    // registration call; the contradiction check is registered before the pairing of inequalities.
    if (bits & 8) {
        std::unique_ptr<TermNormalizer::global_norm_fun> c(
            new norm::GlobalRewriteRule_contradiction_and());
        normalizer->register_global_rule(c.release());
        std::unique_ptr<TermNormalizer::global_norm_fun> l(new norm::GlobalRewriteRule_leq_geq_eq());
        normalizer->register_global_rule(l.release());
    }
}

}  // namespace tarn
