// Explanations of the congruence-closure engine: why two nodes are in one class, read off the
// proof forest edge by edge (an edge is an asserted equality when the hypothesis table holds its
// pair of terms, else a congruence explained through the arguments), and the conflict,
// implied-literal and congruence reasons built from them.
//
// A congruence edge is explained only by edges older than itself, so the mutual descent between
// paths and congruences ends; it runs on an explicit stack of frames because its depth follows
// the nesting depth of terms. Each frame handles its steps in order and suspends on a step that
// needs a sub-explanation, which makes the atoms enter the explanation set, and the congruences
// get recorded, in the same order as a plain recursive descent would. Every explained pair is
// memoized per explanation, so shared sub-explanations are walked once.
#include <cassert>

#include "terms/termmanager.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace euf {

void Solver::explain_clear_helpers() {
    expl_set.clear();
    release_cache();
    congruences.clear();
    congruences_empty_set = false;
}

void Solver::release_cache() {
    for (auto& e : expl_cache) proof::release(e.second);
    expl_cache.clear();
}

Term_ const* Solver::get_hyp(Term_ const* a, Term_ const* b) {
    EqNode* x = lookup(a);
    EqNode* y = lookup(b);
    return x && y ? hyp_of(x, y) : nullptr;
}

EqProof* Solver::get_hyp_proof(Term_ const* a, Term_ const* b) {
    auto it = hyp_proofs.find(ordered(a, b));
    return it == hyp_proofs.end() ? nullptr : share(it->second);
}

EqHyp* Solver::make_hyp_proof(Term_ const* atom) {
    if (is_eq_atom(atom)) return new EqHyp(atom->get_child(0), atom->get_child(1), atom);
    return new EqHyp(atom, mgr->make_true(), atom);
}

EqHyp* Solver::make_negated_hyp_proof(Term_ const* atom) {
    return new EqHyp(atom, mgr->make_false(), mgr->make_not(atom));
}

EqProof* Solver::take_cached(EqNode* x, EqNode* y) {
    auto it = expl_cache.find(node_pair_key(x, y));
    assert(it != expl_cache.end());
    return share(it->second);
}

EqNode* Solver::nearest_common_ancestor(EqNode* x, EqNode* y) {
    if (x == y) return x;
    for (EqNode* n = x; n; n = n->parent) {
        n->set_mark(true);
        if (n == y) break;
    }
    EqNode* c = y;
    while (!c->marked() && c->parent) c = c->parent;
    for (EqNode* n = x; n; n = n->parent) {
        n->set_mark(false);
        if (n == y) break;
    }
    return c;
}

void Solver::push_frame(EqNode* x, EqNode* y, bool congr) {
    if (expl_cache.find(node_pair_key(x, y)) != expl_cache.end()) return;
    ExplFrame f{congr, x, y, expl_steps.size(), 0, 0, 0};
    if (!congr) {
        EqNode* c = nearest_common_ancestor(x, y);
        for (EqNode* n = x; n != c; n = n->parent) expl_steps.push_back(ExplStep{n, n->parent});
        f.split = expl_steps.size();
        for (EqNode* n = y; n != c; n = n->parent) expl_steps.push_back(ExplStep{n, n->parent});
    } else {
        if (record_congruences) {
            congruences.push_back(ordered(x->term, y->term));
            congruences_empty_set = expl_set.empty();
        }
        EqNode* lx = x->right;
        EqNode* ly = y->right;
        while (lx != &EqNode::nil_node) {
            expl_steps.push_back(ExplStep{lx->left, ly->left});
            lx = lx->right;
            ly = ly->right;
        }
        f.split = expl_steps.size();
    }
    f.end = expl_steps.size();
    f.next = f.begin;
    expl_frames.push_back(f);
}

bool Solver::advance_frame(ExplFrame& f) {
    while (f.next < f.end) {
        ExplStep s = expl_steps[f.next++];
        if (f.congr && s.n == s.m) continue;
        if (Term_ const* atom = hyp_of(s.n, s.m)) {
            // An edge to `false` is an atom asserted false.
            const bool negated = s.n == false_node || s.m == false_node;
            expl_set.insert(negated ? mgr->make_not(atom) : atom);
            continue;
        }
        if (expl_cache.find(node_pair_key(s.n, s.m)) != expl_cache.end()) continue;
        // A forest edge without hypothesis is a congruence; an argument pair is a path.
        push_frame(s.n, s.m, !f.congr);
        return false;
    }
    return true;
}

void Solver::finish_frame(const ExplFrame& f) {
    EqProof* result = nullptr;
    if (proofs_enabled) {
        auto step_proof = [this](const ExplStep& s) -> EqProof* {
            if (s.n == s.m) return nullptr;
            if (hyp_of(s.n, s.m)) return get_hyp_proof(s.n->term, s.m->term);
            return take_cached(s.n, s.m);
        };
        if (f.congr) {
            auto* p = new EqCongr(f.x->term, f.y->term);
            for (std::size_t i = f.begin; i < f.end; ++i) p->add_arg(step_proof(expl_steps[i]));
            result = p;
        } else {
            std::size_t nx = f.split - f.begin;
            std::size_t ny = f.end - f.split;
            EqNode* c = nx ? expl_steps[f.split - 1].m : f.x;
            EqProof* px = nullptr;
            if (nx == 1) {
                px = step_proof(expl_steps[f.begin]);
            } else if (nx > 1) {
                auto* t = new EqTrans(f.x->term, c->term);
                for (std::size_t i = f.begin; i < f.split; ++i)
                    t->append(step_proof(expl_steps[i]));
                px = t;
            }
            EqProof* py = nullptr;
            if (ny == 1) {
                py = step_proof(expl_steps[f.split]);
            } else if (ny > 1) {
                // Runs from c down to y.
                auto* t = new EqTrans(c->term, f.y->term);
                for (std::size_t i = f.end; i-- > f.split;) t->append(step_proof(expl_steps[i]));
                py = t;
            }
            if (px && py) {
                auto* t = new EqTrans(f.x->term, f.y->term);
                t->append(px);
                t->append(py);
                result = t;
            } else if (px || py) {
                result = px ? px : py;
            } else {
                result = new EqTrans(f.x->term, f.y->term);
            }
        }
    }
    // A path of one congruence edge is cached under the same pair by its own frame first.
    EqProof*& slot = expl_cache[node_pair_key(f.x, f.y)];
    proof::release(slot);
    slot = result;
}

EqProof* Solver::explain(EqNode* x, EqNode* y, bool congr) {
    assert(same_class(x, y));
    std::size_t base = expl_frames.size();
    push_frame(x, y, congr);
    while (expl_frames.size() > base) {
        if (advance_frame(expl_frames.back())) {
            ExplFrame f = expl_frames.back();
            expl_frames.pop_back();
            finish_frame(f);
            expl_steps.resize(f.begin);
        }
    }
    return take_cached(x, y);
}

EqProof* Solver::explain_by_trans(EqNode* x, EqNode* y) { return explain(x, y, false); }

EqProof* Solver::explain_by_congr(EqNode* x, EqNode* y) { return explain(x, y, true); }

void Solver::append_set(std::vector<Term_ const*>& out) const {
    for (Term_ const* t : expl_set) out.push_back(t);
}

EqProof* Solver::get_conflict(std::vector<Term_ const*>& out, bool& first_negated) {
    flush();
    explain_clear_helpers();
    EqProof* p = conflict_proof(&out, first_negated);
    release_cache();
    return p;
}

EqProof* Solver::conflict_proof(std::vector<Term_ const*>* out, bool& first_negated) {
    assert(!consistent);
    EqProof* proof = nullptr;
    Term_ const* first = nullptr;
    if (conflict_values && !conflict_atom) {
        // Two distinct values merged.
        EqProof* e = explain(known_node(conflict_value_a), known_node(conflict_value_b), false);
        first_negated = false;
        if (proofs_enabled) proof = new EqNumericNeq(conflict_value_a, conflict_value_b, e);
    } else if (conflict_values) {
        // A `<=` asserted false between values that satisfy it.
        EqNode* va = known_node(conflict_value_a);
        EqNode* vb = known_node(conflict_value_b);
        EqProof* ea = conflict_a != va ? explain(conflict_a, va, false) : nullptr;
        EqProof* eb = conflict_b != vb ? explain(conflict_b, vb, false) : nullptr;
        first = conflict_atom;
        first_negated = is_eq_atom(conflict_atom) || is_leq_atom(conflict_atom);
        if (proofs_enabled) {
            proof = new EqNumericRel(conflict_value_a, conflict_value_b, conflict_atom, ea, eb);
        }
    } else if (conflict_atom) {
        first = conflict_atom;
        if (in_class_of(conflict_a, true_node) || in_class_of(conflict_b, true_node)) {
            // A predicate asserted false that became true.
            EqProof* e = explain(known_node(conflict_atom), true_node, false);
            first_negated = true;
            if (proofs_enabled) proof = new EqNeq(conflict_atom, e, mgr->make_true());
        } else {
            EqProof* e = explain(known_node(conflict_atom->get_child(0)),
                                 known_node(conflict_atom->get_child(1)), false);
            first_negated = is_eq_atom(conflict_atom) || is_leq_atom(conflict_atom);
            if (proofs_enabled) proof = new EqNeq(conflict_atom, e, nullptr);
        }
    } else {
        // `true` = `false`: conflict_a is joined to `false` by one edge, whose atom was asserted
        // false, and is now also equal to `true`.
        EqProof* e1 = explain(conflict_a, false_node, false);
        assert(expl_set.size() == 1);
        first = *expl_set.begin();
        assert(first->get_symbol() == mgr->get_not_symbol());
        first = first->get_child(0);
        first_negated = true;
        expl_set.clear();
        release_cache();
        EqProof* e2 = explain(conflict_a, true_node, false);
        proof::release(e1);
        if (proofs_enabled) proof = new EqNeq(first, e2, mgr->make_true());
    }
    if (out) {
        if (first) out->push_back(first);
        append_set(*out);
    }
    return proof;
}

EqProof* Solver::get_congruence_reason(Term_ const* a, Term_ const* b,
                                       std::vector<Term_ const*>& out) {
    flush();
    explain_clear_helpers();
    EqProof* p = explain(known_node(a), known_node(b), false);
    append_set(out);
    release_cache();
    return p;
}

EqProof* Solver::get_implied_reason(Term_ const* atom, bool negated, std::vector<Term_ const*>& out,
                                    bool& first_negated) {
    flush();
    return implied_reason(atom, negated, out, first_negated);
}

EqProof* Solver::get_implied_reason(Term_ const* atom, std::size_t position, bool negated,
                                    std::vector<Term_ const*>& out, bool& first_negated) {
    // Move to the state right after the assertion that implied the atom: replay what an
    // earlier cut took off up to there, or cut further back.
    while (undo.size() < position && replay_lo < replay.size) replay_one();
    if (undo.size() > position) cut_to(position);
    return implied_reason(atom, negated, out, first_negated);
}

EqProof* Solver::implied_reason(Term_ const* atom, bool negated, std::vector<Term_ const*>& out,
                                bool& first_negated) {
    out.clear();
    explain_clear_helpers();
    EqNode* an = known_node(atom);
    EqProof* proof = nullptr;
    if (is_up(atom)) {
        if (!negated) {
            EqProof* e = explain(an, get_true_node(), false);
            first_negated = false;
            if (proofs_enabled) proof = new EqNeq(atom, e, mgr->make_true());
            append_set(out);
        } else {
            // Assert the atom true for a moment: the conflict with `false` explains it.
            int saved_level = implication_level;
            implication_level = 0;
            std::size_t size = undo.size();
            bool was_consistent = consistent;
            consistent = true;
            assert_eq(an, get_true_node(), atom);
            if (consistent) {
                undo_temporarily_to(size, was_consistent);
                implication_level = saved_level;
                throw error("euf: the atom is not implied false: " + atom->to_shallow_str());
            }
            proof = conflict_proof(&out, first_negated);
            undo_temporarily_to(size, was_consistent);
            implication_level = saved_level;
            // Drop the temporary hypothesis: the atom among the atoms asserted true. When the
            // atom itself was asserted false it also leads the list, and stays there.
            for (std::size_t i = first_negated ? 1 : 0; i < out.size(); ++i) {
                if (out[i] == atom) {
                    out[i] = out.back();
                    out.pop_back();
                    break;
                }
            }
        }
        release_cache();
        return proof;
    }

    EqNode* x = known_node(atom->get_child(0));
    EqNode* y = known_node(atom->get_child(1));
    if (!negated) {
        EqProof* e = explain(x, y, false);
        first_negated = false;
        if (proofs_enabled) proof = new EqNeq(atom, e, nullptr);
        append_set(out);
        release_cache();
        return proof;
    }

    EqNode* rx = x->root;
    EqNode* ry = y->root;
    DiseqRecord* found = nullptr;
    if (!(rx->is_numeral() && ry->is_numeral()) && rx->diseqs) {
        DiseqRecord* r = rx->diseqs;
        do {
            if (r->other->root == ry) {
                found = r;
                break;
            }
            r = r->next;
        } while (r != rx->diseqs);
    }
    EqNode* u;
    EqNode* v;
    if (found) {
        Term_ const* p = found->atom;
        u = known_node(p->get_child(0));
        v = known_node(p->get_child(1));
        if (u->root != rx) std::swap(u, v);
        assert(u->root == rx && v->root == ry);
        first_negated = is_eq_atom(p) || is_leq_atom(p);
        out.push_back(p);
    } else {
        // Two distinct values.
        first_negated = false;
        u = rx;
        v = ry;
    }
    EqProof* eu = u != x ? explain(u, x, false) : nullptr;
    EqProof* ev = v != y ? explain(v, y, false) : nullptr;
    if (proofs_enabled) {
        auto* chain = new EqTrans(u->term, v->term);
        if (eu) chain->append(eu);
        chain->append(make_hyp_proof(atom));
        if (ev) chain->append(ev);
        if (found) {
            proof = new EqNeq(found->atom, chain, nullptr);
        } else {
            proof = new EqNumericNeq(u->term, v->term, chain);
        }
    }
    append_set(out);
    release_cache();
    return proof;
}

EqProof* Solver::get_proof(const std::vector<Term_ const*>& literals) {
    flush();
    push_checkpoint();
    std::vector<std::pair<Term_ const*, bool>> lits;
    lits.reserve(literals.size());
    for (Term_ const* l : literals) {
        bool value = true;
        while (l->get_symbol() == mgr->get_not_symbol()) {
            l = l->get_child(0);
            value = !value;
        }
        lits.emplace_back(l, value);
        push_tell(l);
        make_node(l);
    }
    for (const auto& l : lits) do_push_constraint(l.first, l.second);
    if (consistent) {
        backtrack(1);
        throw error("euf: the literals of a conflict proof are not contradictory");
    }
    explain_clear_helpers();
    bool first_negated = false;
    EqProof* p = conflict_proof(nullptr, first_negated);
    release_cache();
    backtrack(1);
    return p;
}

EqProof* Solver::get_real_proof(EqConflict* c) { return get_proof(c->get_literals()); }

}  // namespace euf
}  // namespace tarn
