// Checks, conflicts, implied literals with their explanations, lemmas and proofs: the
// theory's answers to the engine during search, converted to engine literals. The literal
// buffer is reused by every query, so no answer allocates once it has grown.
#include <cassert>

#include "interpolation/classifier.h"
#include "preprocessing/polaritychecker.h"
#include "rewriting/iesimplifier.h"
#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "theory/cardinalityhook.h"
#include "theory/theoryeqpropagator.h"
#include "theory/theorymanager.h"
#include "util/logger.h"

namespace tarn {

void TheoryManager::run_checks(std::size_t first, bool approx, bool complete) {
    for (std::size_t i = first; i < NUM_SOLVERS && conflict_solver == -1; ++i) {
        if (!enabled[i]) continue;
        ++stats[i].total_calls;
        if (complete) ++stats[i].complete_calls;
        if (!solvers[i]->check(approx)) {
            ++stats[i].conflicts;
            conflict_solver = static_cast<int>(i);
        }
    }
}

bool TheoryManager::check_approx() {
    // With low priority the other solvers check before EUF and, without a conflict, again
    // after it.
    if (config->euf.low_priority) run_checks(EUF + 1, true, false);
    run_checks(0, true, false);
    next_implying = config->euf.low_priority ? 1 : 0;
    return conflict_solver == -1;
}

bool TheoryManager::check_complete() {
    run_checks(0, false, true);
    next_implying = config->euf.low_priority ? 1 : 0;
    if (missing_solver != -1 && conflict_solver == -1 && !has_lemmas()) {
        const int slot = missing_solver;
        missing_solver = -1;
        switch (slot) {
            case LA:
                throw TheorySolver::error(
                    "with theory.la.enabled off no solver decides integer or real arithmetic");
            case BV:
                throw TheorySolver::error(
                    "with theory.bv.enabled off no solver decides bit-vectors");
            case FP:
                throw TheorySolver::error(
                    "with theory.fp.enabled off no solver decides floating-point numbers or "
                    "rounding modes");
            case ARR:
                throw TheorySolver::error("with theory.arr.enabled off no solver decides arrays");
            case NUM_SOLVERS:
                throw TheorySolver::error(
                    "with theory.interface_eq_policy=3 no interface equalities combine the "
                    "theories");
            default:
                throw TheorySolver::error(
                    "with theory.euf.enabled off no solver decides uninterpreted functions or "
                    "equalities of uninterpreted sorts");
        }
    }
    return conflict_solver == -1;
}

void TheoryManager::get_conflict(std::vector<Lit>& out) {
    assert(conflict_solver != -1);
    lit_buffer.clear();
    solvers[conflict_solver]->get_conflict(lit_buffer);
    to_engine(lit_buffer, out);
    Logger& l = log(1) << "Conflict:";
    for (Lit x : out) l << " " << (dpll::sign(x) ? "~" : "") << dpll::var(x);
    l << " .." << endlog;
    if (config->parent->debug.dump_theory_lemmas) dump_tlemma(tlit_Undef, lit_buffer, false);
}

TheoryManager::Lit TheoryManager::get_next_implied() {
    while (next_implying < NUM_SOLVERS) {
        const std::size_t i = next_implying;
        const TheoryLit t = enabled[i] ? solvers[i]->get_next_implied() : tlit_Undef;
        if (t == tlit_Undef) {
            ++next_implying;
            continue;
        }
        const int v = engine->proxy_for_term(t.atom());
        // Atoms without a variable cannot be assigned; the engine decides them if ever told.
        if (v < 0 || !engine->value(v).is_undef()) continue;
        const Lit l = dpll::mk_lit(v, t.negated());
        if (engine->get_level(v) != 0 && filtered(l)) continue;
        ++stats[i].implications;
        implied_by[t] = i;
        return l;
    }
    return dpll::lit_Undef;
}

bool TheoryManager::get_explanation(Lit lit, bool required, std::vector<Lit>& out) {
    const TheoryLit t = to_theory(lit);
    auto it = implied_by.find(t);
    if (it == implied_by.end())
        throw error("no theory solver implied the literal " + t.atom()->to_str());
    const std::size_t i = it->second;
    lit_buffer.clear();
    if (!solvers[i]->get_explanation(t, required, lit_buffer)) return false;
    ++stats[i].explanations;
    to_engine(lit_buffer, out);
    if (config->parent->debug.dump_theory_lemmas) dump_tlemma(t, lit_buffer, false);
    return true;
}

bool TheoryManager::has_lemmas() {
    lemma_solver = nullptr;
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i] && solvers[i]->has_lemmas()) {
            lemma_solver = solvers[i];
            return true;
        }
    }
    return cardinality && cardinality->has_lemmas();
}

unsigned TheoryManager::get_lemma(std::vector<Lit>& out, bool* first, bool* second) {
    missing_solver = -1;
    assert(lemma_solver || (cardinality && cardinality->has_lemmas()));
    unsigned id;
    if (!free_lemma_ids.empty()) {
        id = free_lemma_ids.back();
        free_lemma_ids.pop_back();
    } else {
        id = next_lemma_id++;
    }
    lemma_buffer.clear();
    // Without a lemma solver, the lemma is the cardinality checker's.
    const TheorySolver::LemmaInfo info =
        lemma_solver ? lemma_solver->get_lemma(lemma_buffer) : cardinality->get_lemma(lemma_buffer);
    lemmas[id] = TLemmaInfo{lemma_solver, info.data};

    out.clear();
    out.reserve(lemma_buffer.size());
    const int flags = info.flags;
    *first = flags & TheorySolver::LEMMA_PROBLEM;
    *second = (flags & TheorySolver::LEMMA_PROBLEM) && !(flags & TheorySolver::LEMMA_DELETABLE);
    int dep = -1;
    if ((flags & TheorySolver::LEMMA_DECISION_DEP) && info.term) {
        dep = engine->proxy_for_term(info.term);
    }
    // A problem lemma must be decided over all its atoms, unless its atoms follow a term's
    // decision flag.
    const bool decide_old = (flags & TheorySolver::LEMMA_PROBLEM) && dep < 0;
    const bool problem_vars =
        (flags & TheorySolver::LEMMA_PROBLEM_VARS) && config->parent->model_generation;
    for (TheoryLit l : lemma_buffer) {
        creating_ie_atoms = flags & TheorySolver::LEMMA_NO_IE_DETECT;
        add_lemma_literal(l.atom(), l.negated());
        int v;
        if (engine->make_proxy(l.atom(), &v)) {
            if (creating_ie_atoms) ie_vars.insert(v);
            if (dep >= 0) engine->set_decision_var_dep(v, dep);
            if (classifier && (flags & TheorySolver::LEMMA_ITP_GROUPS)) {
                const int key = info.term ? engine->proxy_for_term(info.term) : -1;
                if (info.term) {
                    classifier->add_atom_to_same_groups(v, key);
                } else {
                    for (int g : classifier->get_compatible_groups(l.atom(), false)) {
                        classifier->add_atom(v, g);
                    }
                }
            }
            if (problem_vars) engine->set_problem_var(v, true);
        } else if (problem_vars && !engine->is_problem_var(v)) {
            // An atom made before for another use (an interface equality the engine decides
            // on its own) enters the model too: the construction must read its value, or it
            // would pick the elements the lemma's premise settled.
            engine->set_problem_var(v, true);
        } else if (!engine->is_decision_var(v) && v != dep) {
            // An existing atom the search never decides (an extra interface equality, or an
            // atom made for one): left unassigned it would leave the lemma open at every total
            // assignment. A lemma of a decided term decides it too.
            if (decide_old) {
                engine->set_decision_var(v, true);
            } else if (dep >= 0) {
                engine->set_decision_var_dep(v, dep);
            }
        }
        out.push_back(dpll::mk_lit(v, l.negated()));
        creating_ie_atoms = false;
    }
    if (config->parent->debug.dump_theory_lemmas) dump_tlemma(tlit_Undef, lemma_buffer, true);
    return id;
}

void TheoryManager::retract_lemma(unsigned id) {
    auto it = lemmas.find(id);
    assert(it != lemmas.end());
    if (it->second.solver) {
        it->second.solver->retract_lemma(it->second.data);
    } else {
        cardinality->retract_lemma(it->second.data);
    }
    free_lemma_ids.push_back(id);
    lemmas.erase(id);
}

dpll::proof::TheoryProof* TheoryManager::get_conflict_proof() {
    assert(conflict_solver != -1);
    TheorySolver* s = solvers[conflict_solver];
    return new dpll::proof::TheoryProof(s, s->get_conflict_proof());
}

dpll::proof::TheoryProof* TheoryManager::get_implied_proof(Lit lit) {
    const TheoryLit t = to_theory(lit);
    auto it = implied_by.find(t);
    if (it == implied_by.end())
        throw error("no theory solver implied the literal " + t.atom()->to_str());
    TheorySolver* s = solvers[it->second];
    return new dpll::proof::TheoryProof(s, s->get_implied_proof(t));
}

dpll::proof::TheoryProof* TheoryManager::get_lemma_proof(unsigned id) {
    auto it = lemmas.find(id);
    assert(it != lemmas.end());
    TheorySolver* s = it->second.solver;
    proof::Proof* p =
        s ? s->get_lemma_proof(it->second.data) : cardinality->get_lemma_proof(it->second.data);
    return new dpll::proof::TheoryProof(s, p);
}

ExternalProof* TheoryManager::get_external_proof(ProofManager* pm, dpll::proof::TheoryProof* tp) {
    // Combination chains nest through the theory proofs of their start and steps, as deep as
    // the exchanges of equalities go: they are expanded with an explicit stack. Their nodes are
    // not cached in the proof manager, only remembered for this call, so a chain shared inside
    // one proof is converted once.
    hsh::HashMap<proof::Proof*, ExternalProof*> chains;
    auto convert = [&](dpll::proof::TheoryProof* q,
                       proof::TheoryCombinationChain** expand) -> ExternalProof* {
        *expand = nullptr;
        proof::Proof* p = q ? q->get_proof() : nullptr;
        if (!p) return nullptr;
        if (ExternalProof* e = pm->find_in_cache(p)) return e;
        if (auto* chain = dynamic_cast<proof::TheoryCombinationChain*>(p)) {
            auto it = chains.find(p);
            if (it != chains.end()) return it->second;
            *expand = chain;
            return nullptr;
        }
        TheorySolver* s = q->get_solver();
        return s ? s->get_external_proof(pm, p) : nullptr;
    };

    proof::TheoryCombinationChain* chain;
    ExternalProof* result = convert(tp, &chain);
    if (!chain) return result;

    // Positions of a chain's children: 0 the start, then per step its equality leaf (odd)
    // and its proof (even). The children of every open chain lie on `kids` from its `base`.
    struct Frame {
        proof::TheoryCombinationChain* chain;
        std::size_t next;
        std::size_t base;
    };
    std::vector<Frame> frames{{chain, 0, 0}};
    std::vector<ExternalProof*> kids;
    for (;;) {
        Frame& f = frames.back();
        const auto& steps = f.chain->get_steps();
        if (f.next == 1 + 2 * steps.size()) {
            ExternalProof* node = pm->new_ExternalProof(
                "nelson-oppen", static_cast<unsigned>(kids.size() - f.base), kids.data() + f.base);
            kids.resize(f.base);
            chains[f.chain] = node;
            frames.pop_back();
            if (frames.empty()) return node;
            kids.push_back(node);
            ++frames.back().next;
            continue;
        }
        ExternalProof* e;
        if (f.next % 2 == 1) {
            const TheoryEq* eq = steps[f.next / 2].eq;
            if (!eq) return nullptr;
            e = pm->get_term_proof(make_interface_equality(manager, eq->lhs, eq->rhs));
        } else {
            proof::TheoryCombinationChain* sub;
            e = convert(f.next == 0 ? f.chain->get_start() : steps[f.next / 2 - 1].proof, &sub);
            if (sub) {
                frames.push_back(Frame{sub, 0, kids.size()});
                continue;
            }
            // A part without an external proof leaves the whole chain without one.
            if (!e) return nullptr;
        }
        kids.push_back(e);
        ++f.next;
    }
}

// The checker's lemmas are the manager's own: their proofs name no solver.
Term_ const* TheoryManager::cardinality_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) {
    if (!cardinality) throw error("interpolation not supported for cardinality constraints");
    return cardinality->get_theory_interpolant(c, p);
}

}  // namespace tarn
