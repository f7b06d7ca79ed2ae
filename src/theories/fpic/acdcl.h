// `acdcl::Acdcl`: conflict-driven clause learning over an abstract domain. Literals are bound
// elements, clauses are constraints (assumed literals and learnt disjunctions of bounds), the
// assignment is a trail of bounds narrowing one interval per term, unit propagation is
// interval propagation through the deduction manager, decisions split intervals, and conflict
// analysis walks the trail back to the first unique implication point, asking the abduction
// manager for (possibly generalized) premises at each step.
//
// One engine per full check: constraints are added at level 0, do_search runs once, the owner
// reads the unsat proof and the trail and destroys the engine. The engine owns its
// constraints, its proof nodes and the final constraint; elements come from the domain's pool
// and go back to it when popped. The owner's termination test is polled at every decision,
// every conflict and every 1024 examined constraints.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/exception.h"
#include "util/hashmap.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace acdcl {

struct SearchStats {
    std::uint64_t decisions = 0;
    std::uint64_t conflicts = 0;
    std::uint64_t propagations = 0;
    std::uint64_t learnts = 0;
    std::uint64_t restarts = 0;
};

template <class Traits>
class Acdcl {
  public:
    using Domain = typename Traits::Domain;
    using Element = typename Traits::Element;
    using Constraint = typename Traits::Constraint;
    using Trail = typename Traits::Trail;
    using DeductionManager = typename Traits::DeductionManager;
    using DepManager = typename Traits::DepManager;
    using DecisionHeuristic = typename Traits::DecisionHeuristic;
    using AbductionManager = typename Traits::AbductionManager;
    using ChoiceHeuristic = typename Traits::ChoiceHeuristic;
    using ProofManager = typename Traits::ProofManager;
    using Elem = Element const*;

    // A counted node of the engine's own derivation DAG: a leaf names a constraint (not
    // owned), an inner node owns one reference on each child. Freed without recursion.
    class InternalProof {
      public:
        // The top bit of word marks a leaf and the other 63 bits count references, so ref() can
        // increment the whole word without touching the mark.
        static constexpr std::uint64_t LEAF = std::uint64_t(1) << 63;

        static InternalProof* new_leaf(Constraint* c) {
            InternalProof* p = new InternalProof();
            // The creator holds the first reference and must drop it with unref or hand it over,
            // as do_search does by giving a proof to do_add_constraint.
            p->word = LEAF | 1;
            p->payload = c;
            return p;
        }
        static InternalProof* new_inner() {
            InternalProof* p = new InternalProof();
            p->word = 1;
            p->payload = new std::vector<InternalProof*>();
            return p;
        }
        bool is_leaf() const { return word & LEAF; }
        std::uint64_t refs() const { return word & ~LEAF; }
        Constraint* constraint() const {
            assert(is_leaf());
            return static_cast<Constraint*>(payload);
        }
        std::vector<InternalProof*>& children() const {
            assert(!is_leaf());
            return *static_cast<std::vector<InternalProof*>*>(payload);
        }
        void ref() { ++word; }
        void add_child(InternalProof* c) {
            c->ref();
            children().push_back(c);
        }
        // Drops one reference; at zero frees the node and what only it kept alive.
        static void unref(InternalProof* p) {
            // Each stack entry stands for one reference to drop. A node with two parents is pushed
            // once per freed parent and goes only when its count reaches zero.
            std::vector<InternalProof*> stack;
            stack.push_back(p);
            while (!stack.empty()) {
                InternalProof* n = stack.back();
                stack.pop_back();
                if (!n) continue;
                assert(n->refs() > 0);
                --n->word;
                if (n->refs() > 0) continue;
                if (!n->is_leaf()) {
                    std::vector<InternalProof*>* ch = &n->children();
                    for (InternalProof* c : *ch) stack.push_back(c);
                    delete ch;
                }
                delete n;
            }
        }

        std::uint64_t word = 0;
        void* payload = nullptr;

      private:
        InternalProof() = default;
    };

    Acdcl(Logger* logger, Domain* domain, DeductionManager* deduction, Trail* trail,
          DepManager* deps, DecisionHeuristic* decision, AbductionManager* abduction,
          ChoiceHeuristic* choice, SearchStats* stats)
        : logger(logger),
          domain(domain),
          deduction(deduction),
          trail(trail),
          deps(deps),
          decision(decision),
          abduction(abduction),
          choice(choice),
          stats(stats) {}
    Acdcl(const Acdcl&) = delete;
    Acdcl& operator=(const Acdcl&) = delete;

    // proof_map holds one reference per recorded proof, and unsat_proof is a reference of its own,
    // so nodes shared by both go with the last of them. unref does not look into a leaf's
    // constraint; the constraints are deleted last.
    ~Acdcl() {
        if (unsat_proof) InternalProof::unref(unsat_proof);
        for (auto& kv : proof_map) {
            if (kv.second) InternalProof::unref(kv.second);
        }
        delete final_constraint;
        for (std::size_t i = constraints.size(); i-- > 0;) delete constraints[i];
    }

    void set_proof_manager(ProofManager* pm) { proof_manager = pm; }
    void set_no_learning(bool on) { no_learning = on; }
    void set_termination_test(const TerminationTest* t) { termination_test = t; }

    // Takes over the caller's reference on proof, which may be null; a proof already held for c is
    // released first. The constraint is registered with deps so that propagation finds it by its
    // terms, but it is not propagated here.
    void do_add_constraint(Constraint* c, InternalProof* proof, std::vector<Constraint*>& list) {
        list.push_back(c);
        auto ins = proof_map.insert({c, proof});
        if (!ins.second) {
            if (ins.first->second) InternalProof::unref(ins.first->second);
            ins.first->second = proof;
        }
        deps->register_constraint(c);
        if (proof_manager) proof_manager->set_proof(*c);
        if (logs(4)) log(4) << "added constraint: " << (c ? c->to_str() : "NULL") << endlog;
    }

    // True: satisfiable (nothing left to decide); false: unsatisfiable.
    bool do_search() {
        // A destructor does the copy so that the numbers also reach stats when the search is left
        // by an exception, for instance from the termination test.
        struct StatsCopy {
            Acdcl& e;
            ~StatsCopy() { e.copy_stats(); }
        } copy{*this};
        // Later propagation starts from bounds on the trail, so a constraint that can deduce
        // something before any bound exists has to be examined once here. A failure sets conflict,
        // which skips the inner loop below and ends in the level 0 case.
        for (Constraint* c : constraints) {
            if (!propagate(c)) break;
        }
        // The limit counts constraints learnt since the last restart and grows by half, rounded
        // down: 10, 15, 22, 33, 49.
        std::uint64_t restart_limit = 10, since_restart = 0;
        while (true) {
            copy_stats();
            while (!conflict) {
                while (prop_head < trail->elements.size() && !conflict) {
                    Elem e = trail->elements[prop_head++];
                    if (logs(4)) log(4) << "propagating: " << e->to_str() << endlog;
                    auto* list = e->term() ? deps->lookup(e->term()) : nullptr;
                    if (!list) continue;
                    for (std::size_t i = 0; i < list->size(); ++i) {
                        if ((++examined & 1023) == 0) poll();
                        if (!propagate((*list)[i])) {
                            ++conflicts;
                            poll();
                            break;
                        }
                    }
                }
                if (conflict) break;
                // The level opens at the position its decision will take. If decide() answers top
                // there is no decision, and the empty level is removed before returning.
                level_starts.push_back(static_cast<std::uint32_t>(trail->elements.size()));
                poll();
                Elem d = decision->decide();
                if (d == &domain->top) {
                    if (logs(4)) log(4) << "no decision possible" << endlog;
                    level_starts.pop_back();
                    return true;
                }
                if (logs(2)) log(2) << "got decision: " << d->to_str() << endlog;
                // A null reason marks a decision; analysis stops before it would have to explain
                // one.
                enqueue(d, nullptr);
                ++decisions;
            }
            if (level_starts.empty()) {
                unsat_proof = build_unsat_proof();
                return false;
            }
            scratch.clear();
            InternalProof* proof = nullptr;
            const int b = analyze(scratch, proof);
            if (b < 0) {
                unsat_proof = proof;
                return false;
            }
            // Together the premises are contradictory, so at least one must fail: their negations
            // form the learnt disjunction. The elements are rewritten in place.
            for (Elem e : scratch) negate(const_cast<Element*>(e));
            domain->remove_redundant(scratch, proof_manager);
            // The first element comes from the newest marked position, provided remove_redundant
            // leaves it in front. After backtracking to b the other disjuncts are still refuted,
            // so this one is implied with c as its reason and can be enqueued without calling
            // propagate.
            Elem a = scratch[0];
            Constraint* c = domain->get_constraint(scratch);
            if (logs(4)) log(4) << "learnt constraint: " << c->to_str() << endlog;
            do_add_constraint(c, proof, constraints);
            ++learnts;
            backtrack(static_cast<std::size_t>(b));
            conflict = nullptr;
            enqueue(a, c);
            if (++since_restart == restart_limit) {
                if (logs(2)) log(2) << "restarting after " << conflicts << " conflicts" << endlog;
                restart_limit = static_cast<std::uint64_t>(restart_limit * 1.5);
                backtrack(0);
                ++restarts;
                since_restart = 0;
            }
        }
    }

    // ---- state the owner and the tests read ------------------------------------------------
    Logger* logger;
    Domain* domain;
    DeductionManager* deduction;
    Trail* trail;
    DepManager* deps;
    DecisionHeuristic* decision;
    AbductionManager* abduction;
    ChoiceHeuristic* choice;
    ProofManager* proof_manager = nullptr;
    std::vector<Constraint*> constraints;
    std::size_t prop_head = 0;
    Constraint const* conflict = nullptr;
    // Parallel to trail->elements: the constraint that produced each bound, null for a decision.
    std::vector<Constraint const*> reasons;
    // Trail position at which each level above 0 starts, so its size is the current level. With
    // {3, 7}, positions 0 to 2 are level 0, 3 to 6 are level 1, and the rest are level 2.
    std::vector<std::uint32_t> level_starts;
    hsh::HashMap<Constraint const*, InternalProof*> proof_map;
    InternalProof* unsat_proof = nullptr;
    bool no_learning = false;
    // During analysis, maps a trail position to the bound needed from it, which may be weaker than
    // the bound the trail has there.
    hsh::HashMap<std::uint64_t, Elem> marking;
    std::vector<Elem> scratch;
    std::vector<Elem> premises;
    std::vector<std::pair<std::uint64_t, Elem>> marked_pairs;
    SearchStats* stats;
    std::uint64_t propagations = 0, conflicts = 0, decisions = 0, learnts = 0, restarts = 0;
    Constraint* final_constraint = nullptr;

  private:
    bool logs(int level) const { return logger && logger->verbosity >= level; }
    Logger& log(int level) { return (*logger)("ACDCL") << loglevel(level) << "ACDCL - "; }
    static std::string list_str(const std::vector<Elem>& l) {
        std::string s = "[";
        for (Elem e : l) s += " " + e->to_str();
        return s + " ]";
    }
    void poll() {
        // The result is ignored, so a test can end the search only by throwing.
        if (termination_test) (*termination_test)();
    }
    void copy_stats() {
        if (!stats) return;
        stats->decisions = decisions;
        stats->conflicts = conflicts;
        stats->propagations = propagations;
        stats->learnts = learnts;
        stats->restarts = restarts;
    }
    void free_elem(Elem e) { domain->free_bound(e); }

    // not (t >= v) is t <= below(v); not (t <= v) is t >= above(v).
    static void negate(Element* e) {
        const bool was_lower = e->is_lower();
        e->term_word ^= 1;
        Traits::step(e->value, was_lower ? false : true);
    }

    void enqueue(Elem e, Constraint const* r) {
        if (logs(4))
            log(4) << "enqueuing: " << e->to_str() << " with reason: " << (r ? r->to_str() : "NULL")
                   << endlog;
        // A push that adds to pushed_terms has tightened its term's interval, and only such
        // positions enter tight. The others get key 0, which tells pop_trail that there is nothing
        // to undo.
        const std::size_t before = trail->pushed_terms.size();
        const std::uint32_t pos = static_cast<std::uint32_t>(trail->elements.size());
        trail->push(e);
        reasons.push_back(r);
        if (trail->pushed_terms.size() > before) {
            tight_key.push_back(e->term_word);
            tight[e->term_word].push_back(pos);
        } else {
            tight_key.push_back(0);
        }
        choice->notify_push();
        if (level_starts.empty()) choice->root_trail_size = trail->elements.size();
    }

    void pop_trail() {
        reasons.pop_back();
        // The key comes from tight_key rather than from the element, because analysis may have put
        // the domain's bottom in that slot. Positions leave tight in the reverse order of
        // entering, so the one to remove is at the back.
        const std::uintptr_t key = tight_key.back();
        tight_key.pop_back();
        if (key) tight[key].pop_back();
        choice->notify_pop();
        trail->pop();
    }

    bool propagate(Constraint const* c) {
        if (logs(4)) log(4) << "examining: " << c->to_str() << endlog;
        assert(!trail->conflict_term);
        scratch.clear();
        if (deduction->deduce(*trail, *c, scratch)) {
            for (Elem e : scratch) {
                enqueue(e, c);
                ++propagations;
            }
            return true;
        }
        if (logs(4)) log(4) << "conflict found" << endlog;
        conflict = c;
        prop_head = trail->elements.size();
        return false;
    }

    void backtrack(std::size_t level) {
        if (logs(2)) log(2) << "backtracking to level: " << level << endlog;
        // When the level is not above the asked one nothing changes, prop_head included: a bound
        // enqueued at level 0 just before a restart still waits to be propagated.
        if (level >= level_starts.size()) return;
        while (trail->elements.size() > level_starts[level]) pop_trail();
        // What is left was fully propagated before the next level was opened, so the queue resumes
        // at the end.
        prop_head = trail->elements.size();
        level_starts.resize(level);
    }

    // Asks for bounds from the trail up to position pos that force e through r. For a conflict e
    // is the domain's bottom. final is true for the requests made by explain_all and
    // build_unsat_proof, false for those analyze makes itself.
    void generalize(std::uint64_t pos, Elem e, Constraint const* r, bool final,
                    std::vector<Elem>& out) {
        if (logs(2))
            log(2) << "updating marking from deduction: " << e->to_str()
                   << ", reason: " << (r ? r->to_str() : "NULL") << endlog;
        abduction->abduce(*choice, *trail, pos, e, *r, final, out);
        if (logs(2)) log(2) << "generalized to " << list_str(out) << endlog;
    }

    // The first trail position whose element implies x: always one whose push tightened x's
    // term in x's direction, and those values are monotone, so a binary search finds it.
    std::uint64_t first_implying(Elem x) {
        auto it = tight.find(x->term_word);
        if (it != tight.end()) {
            const std::vector<std::uint32_t>& ps = it->second;
            std::size_t lo = 0, hi = ps.size();
            while (lo < hi) {
                // Example: tightening positions 2, 5 and 9 with lower bounds 1, 3 and 4, and the
                // premise t >= 2. Position 5 implies it and position 2 does not, so the answer is
                // 5.
                const std::size_t mid = (lo + hi) / 2;
                if (domain->leq(trail->elements[ps[mid]], x))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            if (lo < ps.size()) return ps[lo];
        }
        assert(!"no trail bound implies a premise");
        throw Exception("internal error: no trail bound implies a premise", true);
    }

    void update_marking(const std::vector<Elem>& prem, std::uint64_t& count,
                        std::size_t& backjump) {
        if (logs(4)) log(4) << "decomposed: " << list_str(prem) << endlog;
        for (Elem x : prem) {
            if (logs(4)) log(4) << "looking at: " << x->to_str() << endlog;
            const std::uint64_t q = first_implying(x);
            // The number of levels starting at or before q: with level_starts {3, 7}, q = 2 gives
            // 0, q = 3 gives 1 and q = 7 gives 2.
            const std::size_t level = static_cast<std::size_t>(
                std::upper_bound(level_starts.begin(), level_starts.end(), q) -
                level_starts.begin());
            auto it = marking.find(q);
            if (it == marking.end()) {
                // count is the number of marked positions on the current level; marks below it
                // only raise the level to jump back to. A position that already has a mark was
                // counted then, so only its bound is updated.
                if (level == level_starts.size()) {
                    ++count;
                } else if (backjump < level) {
                    if (logs(4))
                        log(4) << "updated backtrack level from " << backjump << " to " << level
                               << endlog;
                    backjump = level;
                }
                if (logs(4)) log(4) << "marking " << q << " with " << x->to_str() << endlog;
                marking.insert({q, x});
                continue;
            }
            Elem y = it->second;
            if (logs(4)) log(4) << "updating marking of " << q << " from " << y->to_str() << endlog;
            // leq(x, y) means x implies y, so the stronger of the two demands is kept: t >= 2 and
            // t >= 3 on one position leave t >= 3, which covers both.
            if (domain->leq(x, y)) {
                if (proof_manager) proof_manager->add_marking_proof(q, x, y);
                it->second = x;
            } else if (proof_manager) {
                proof_manager->add_marking_proof(q, y, x);
            }
            if (logs(4)) log(4) << "   updated to " << it->second->to_str() << endlog;
        }
    }

    // Explains every marked position from the end of the trail down to 0 (final requests).
    void explain_all(InternalProof* root, std::uint64_t& count, std::size_t& backjump) {
        // Each mark is replaced by premises at earlier positions, so one pass from the end is
        // enough. This runs only with no level open, so no decision is on the trail and the
        // reasons met are non-null.
        while (!trail->elements.empty()) {
            const std::uint64_t p = trail->elements.size() - 1;
            auto it = marking.find(p);
            if (it == marking.end()) {
                pop_trail();
                continue;
            }
            // The needed bound is explained, not the trail's own: with t >= 5 on the trail and t
            // >= 2 marked, weaker premises may do.
            Elem m = it->second;
            marking.erase(p);
            Constraint const* r = reasons[p];
            assert(r);
            Elem kept = trail->elements[p];
            // Popping gives an element back to the pool, but the proof manager still needs this
            // one, so bottom takes its place and kept is freed afterwards.
            if (proof_manager) trail->elements[p] = &domain->bottom;
            premises.clear();
            // Position 0 has no earlier bounds to rest on, and p - 1 would wrap around.
            if (p > 0) {
                // Popped first, so that the trail and tight hold just the positions before p when
                // the premises are sought.
                pop_trail();
                generalize(p - 1, m, r, true, premises);
                update_marking(premises, count, backjump);
            }
            if (InternalProof* rp = proof_map[r]) root->add_child(rp);
            if (proof_manager) {
                proof_manager->add_res_proof(p, kept, m, *r, premises);
                free_elem(kept);
            }
            if (p == 0) break;
        }
    }

    // Puts the newest position first, whatever the hash map's iteration order; do_search relies on
    // this to find the bound it enqueues at the front.
    void sorted_marks() {
        marked_pairs.clear();
        for (const auto& kv : marking) marked_pairs.push_back(kv);
        std::sort(
            marked_pairs.begin(), marked_pairs.end(),
            [](const std::pair<std::uint64_t, Elem>& a, const std::pair<std::uint64_t, Elem>& b) {
                if (a.first != b.first) return a.first > b.first;
                return a.second < b.second;
            });
    }

    // Turns the conflict into premises in out and returns the level to backtrack to, or -1 for a
    // refutation. Example with level_starts {3, 7} and marks at 12, 9 and 4: position 12 is
    // replaced by its premises, say one at 9; then 9 is the only mark on level 2, so out holds the
    // marks of 9 and 4 and the result is 1.
    int analyze(std::vector<Elem>& out, InternalProof*& proof) {
        // Without learning the premises are simply the decisions of all open levels, newest first,
        // and the result is the level below the current one. Bounds are copied because do_search
        // negates in place what it gets.
        if (no_learning) {
            proof = nullptr;
            for (std::size_t l = level_starts.size(); l-- > 0;) {
                Elem d = trail->elements[level_starts[l]];
                if (d == &domain->top || d == &domain->bottom)
                    out.push_back(d);
                else
                    out.push_back(domain->new_bound(d->term(), d->is_lower(), d->value));
            }
            return out.size() == 1 ? 0 : static_cast<int>(level_starts.size()) - 1;
        }
        if (proof_manager) proof_manager->begin_proof();
        marking.clear();
        std::uint64_t count = 0;
        std::size_t backjump = 0;
        premises.clear();
        generalize(trail->elements.size() - 1, &domain->bottom, conflict, false, premises);
        update_marking(premises, count, backjump);
        // No premise lies on the current level, so the conflict already holds lower down. The
        // search drops to the highest level involved and marks the same premises again, which now
        // count as current. With premises on levels 1 and 2 found at level 3, it drops to level 2
        // and backjump becomes 1.
        if (count == 0) {
            marking.clear();
            backtrack(backjump);
            backjump = 0;
            update_marking(premises, count, backjump);
        }
        // This reference goes to the caller on success; if a step throws, the handler below drops
        // it together with the references on the children.
        proof = InternalProof::new_inner();
        try {
            if (InternalProof* cp = proof_map[conflict]) proof->add_child(cp);
            if (proof_manager)
                proof_manager->add_res_proof(trail->elements.size(), &domain->bottom,
                                             &domain->bottom, *conflict, premises);
            if (level_starts.empty()) {
                // Conflict at level 0: the refutation must rest on every marked position,
                // the implication point's support included.
                explain_all(proof, count, backjump);
                if (proof_manager) {
                    proof_manager->end_proof();
                    proof_manager->set_unsat_proof();
                }
                marking.clear();
                return -1;
            }
            while (count > 0) {
                const std::uint64_t p = trail->elements.size() - 1;
                auto it = marking.find(p);
                if (it == marking.end()) {
                    pop_trail();
                    continue;
                }
                // The last mark on the current level is the implication point: with the marks
                // below that level, it is enough for the conflict. A decision is the first element
                // of its level, so the walk does not go past one.
                if (count == 1) break;
                --count;
                Elem m = it->second;
                marking.erase(p);
                // Another mark lies earlier on this level, so p is not the level's decision: it
                // has a reason, and p - 1 cannot wrap.
                Constraint const* r = reasons[p];
                assert(r);
                Elem kept = trail->elements[p];
                if (proof_manager) trail->elements[p] = &domain->bottom;
                pop_trail();
                premises.clear();
                generalize(p - 1, m, r, false, premises);
                update_marking(premises, count, backjump);
                if (InternalProof* rp = proof_map[r]) proof->add_child(rp);
                if (proof_manager) {
                    proof_manager->add_res_proof(p, kept, m, *r, premises);
                    free_elem(kept);
                }
            }
            sorted_marks();
            for (const auto& mp : marked_pairs) out.push_back(mp.second);
            if (proof_manager) proof_manager->end_proof();
        } catch (...) {
            InternalProof::unref(proof);
            proof = nullptr;
            throw;
        }
        marking.clear();
        return out.size() == 1 ? 0 : static_cast<int>(backjump);
    }

    // Builds the refutation for a conflict with no level open, or returns null without learning.
    // explain_all uses up the trail down to position 0, so the bounds are gone afterwards.
    InternalProof* build_unsat_proof() {
        if (no_learning) return nullptr;
        if (proof_manager) proof_manager->begin_proof();
        marking.clear();
        premises.clear();
        std::uint64_t count = 0;
        std::size_t backjump = 0;
        generalize(trail->elements.size() - 1, &domain->bottom, conflict, true, premises);
        update_marking(premises, count, backjump);
        InternalProof* root = InternalProof::new_inner();
        try {
            if (InternalProof* cp = proof_map[conflict]) root->add_child(cp);
            if (proof_manager)
                proof_manager->add_res_proof(trail->elements.size(), &domain->bottom,
                                             &domain->bottom, *conflict, premises);
            explain_all(root, count, backjump);
            sorted_marks();
            std::vector<Elem> elems;
            for (const auto& mp : marked_pairs) {
                negate(const_cast<Element*>(mp.second));
                elems.push_back(mp.second);
            }
            marking.clear();
            final_constraint = domain->get_constraint(elems);
            if (proof_manager) {
                proof_manager->end_proof();
                proof_manager->set_unsat_proof();
            }
        } catch (...) {
            InternalProof::unref(root);
            throw;
        }
        return root;
    }

    const TerminationTest* termination_test = nullptr;
    // Constraints examined in the main loop of do_search; each 1024th triggers a poll before it is
    // propagated.
    std::uint64_t examined = 0;
    // Per bound key, the trail positions whose push tightened it; per position its key or 0.
    hsh::HashMap<std::uintptr_t, std::vector<std::uint32_t>> tight;
    std::vector<std::uintptr_t> tight_key;
};

}  // namespace acdcl
}  // namespace tarn
