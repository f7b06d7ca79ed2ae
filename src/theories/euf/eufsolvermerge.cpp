// Assertions of the congruence-closure engine: telling atoms, asserting them, the equality step
// that merges classes and finds congruences, the disequality step, the merge test that records
// why two classes may not meet, and the queue of implied atoms.
//
// A merge re-hashes the signatures of the uses of one class only, the one with fewer uses; the
// surviving root then carries the label of the class with more uses, so the signature entries
// of that class stay valid untouched. Each re-hashed use is erased and re-inserted in one
// visit of the use ring. An inconsistency does not stop a merge: the merge that
// fails still happens, so the conflict can be explained along the proof forest.
#include <cassert>
#include <utility>

#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace euf {

namespace {
constexpr std::uint64_t negated_bit = std::uint64_t(1) << 63;
}  // namespace

EqNode* Solver::tell_atom(Term_ const* atom) {
    flush();
    // Told now, the atom no longer waits to be told again (which would tell it twice).
    drop_waiting(atom);
    push_tell(atom);
    return make_node(atom);
}

void Solver::push_constraint(Term_ const* atom, bool value) {
    flush();
    do_push_constraint(atom, value);
}

EqNode* Solver::known_node(Term_ const* t) {
    EqNode* n = lookup(t);
    if (!n) throw error("euf: constraint over a term that was never told: " + t->to_shallow_str());
    return n;
}

void Solver::do_push_constraint(Term_ const* atom, bool value) {
    EqNode* an = known_node(atom);
    // Always logged: a positioned explanation replays the assertions it cuts off.
    push_cell(CONSTRAINT, 0, 0, 0, reinterpret_cast<std::uintptr_t>(atom) | (value ? 1 : 0));
    std::size_t first_implied = implied.size;
    if (is_bool(atom) && !is_eq_atom(atom)) {
        if (!value) {
            if (is_leq_atom(atom)) {
                assert_neq(known_node(atom->get_child(0)), known_node(atom->get_child(1)), atom);
            }
            assert_neq(an, get_true_node(), atom);
            assert_eq(an, get_false_node(), atom);
        } else {
            assert_eq(an, get_true_node(), atom);
        }
    } else {
        EqNode* l = known_node(atom->get_child(0));
        EqNode* r = known_node(atom->get_child(1));
        if (value) {
            assert_eq(l, r, atom);
            assert_eq(an, get_true_node(), atom);
        } else {
            assert_neq(l, r, atom);
            assert_eq(an, get_false_node(), atom);
        }
    }
    stamp_implied(first_implied);
}

void Solver::push_constraint(Term_ const* a, Term_ const* b, bool value) {
    flush();
    do_push_interface_constraint(a, b, value);
}

void Solver::do_push_interface_constraint(Term_ const* a, Term_ const* b, bool value) {
    EqNode* na = known_node(a);
    EqNode* nb = known_node(b);
    push_cell(INTERFACE_CONSTRAINT, reinterpret_cast<std::uintptr_t>(a),
              reinterpret_cast<std::uintptr_t>(b), 0, value ? 1 : 0);
    std::size_t first_implied = implied.size;
    Term_ const* e = make_interface_equality(mgr, a, b);
    EqNode* en = make_node(e);
    // a and b are one term: only asserting it false says anything, and it says true = false.
    if (e != mgr->make_true()) {
        if (value) {
            assert_eq(na, nb, e);
        } else {
            assert_neq(na, nb, e);
        }
    }
    assert_eq(en, value ? get_true_node() : get_false_node(), e);
    stamp_implied(first_implied);
}

void Solver::assert_equal(Term_ const* a, Term_ const* b, Term_ const* reason) {
    flush();
    EqNode* na = known_node(a);
    EqNode* nb = known_node(b);
    std::size_t first_implied = implied.size;
    assert_eq(na, nb, reason);
    stamp_implied(first_implied);
}

// Every implied atom queued by one assertion gets the log size after it as reason position.
void Solver::stamp_implied(std::size_t first) {
    std::uint64_t pos = undo.size();
    for (std::size_t i = first; i < implied.size; ++i) {
        implied[i].word = (implied[i].word & negated_bit) | pos;
    }
}

bool Solver::check() {
    flush();
    return consistent;
}

bool Solver::get_next_implied(Term_ const** atom, bool* negated, std::size_t* position) {
    flush();
    if (implied_head == implied.size) {
        implied.clear();
        implied_head = 0;
        return false;
    }
    const Impl& i = implied[implied_head++];
    *atom = i.atom;
    *negated = (i.word & negated_bit) != 0;
    if (position) *position = static_cast<std::size_t>(i.word & ~negated_bit);
    return true;
}

bool Solver::unmergeable_terms(Term_ const* a, Term_ const* b) {
    flush();
    EqNode* na = lookup(a);
    EqNode* nb = lookup(b);
    if (!na || !nb) return false;
    return unmergeable(na, nb);
}

bool Solver::has_disequalities(Term_ const* t) {
    flush();
    EqNode* n = lookup(t);
    return n && n->root->diseqs;
}

void Solver::record_conflict(EqNode* a, EqNode* b, Term_ const* atom, bool values, Term_ const* va,
                             Term_ const* vb) {
    conflict_a = a;
    conflict_b = b;
    conflict_atom = atom;
    conflict_values = values;
    conflict_value_a = values ? va : nullptr;
    conflict_value_b = values ? vb : nullptr;
}

void Solver::queue_implied(EqNode* member, bool negated) {
    EqNode* r = member->root;
    EqNode* m = r;
    do {
        implied.push_back(Impl{m->term, negated ? negated_bit : 0});
        m = m->next;
    } while (m != r);
}

void Solver::assert_eq(EqNode* x, EqNode* y, Term_ const* atom) {
    ++statistics.eqs_asserted;
    if (!consistent) return;
    if (atom && same_class(x, y)) return;
    if (atom && logging()) {
        const std::uint64_t hyp_key = node_pair_key(x, y);
        if (hyps.insert_if_absent(hyp_key, atom)) return;
        push_cell(HYPOTHESIS, reinterpret_cast<std::uintptr_t>(x),
                  reinterpret_cast<std::uintptr_t>(y), hyp_key);
        if (proofs_enabled) {
            TermPair key = ordered(x->term, y->term);
            EqHyp*& slot = hyp_proofs[key];
            // An edge to `false` is an atom asserted false.
            const bool negated = x == false_node || y == false_node;
            Term_ const* leaf = negated ? mgr->make_not(atom) : atom;
            if (!slot || slot->get_atom() != leaf) {
                proof::release(slot);
                slot = negated ? make_negated_hyp_proof(atom) : make_hyp_proof(atom);
            }
        }
    }
    pending.push_back(PendingEq{x, y});
    bool first = atom != nullptr;
    while (!pending.empty()) {
        PendingEq p = pending.back();
        pending.pop_back();
        EqNode* a = p.a;
        EqNode* b = p.b;
        if (same_class(a, b)) {
            first = false;
            continue;
        }
        if (unmergeable(a, b)) consistent = false;
        if (a->get_kind() == EqNode::TERM && b->get_kind() == EqNode::TERM) {
            add_forest_edge(a, b);
            push_cell(FOREST_EDGE, reinterpret_cast<std::uintptr_t>(a),
                      reinterpret_cast<std::uintptr_t>(b));
            if (consistent) {
                // Boolean merges with `false` mean nothing to the other theories.
                if (!first && propagator && !replaying && !in_class_of(a, false_node) &&
                    !in_class_of(b, false_node)) {
                    propagator->propagate(a->term, b->term, undo.size() + 1);
                }
                if (atom && implication_level > 0) {
                    if (in_class_of(b, true_node)) {
                        queue_implied(a, false);
                    } else if (in_class_of(a, true_node)) {
                        queue_implied(b, false);
                    } else if (implication_level > 1) {
                        if (in_class_of(b, false_node)) {
                            queue_implied(a, true);
                        } else if (in_class_of(a, false_node)) {
                            queue_implied(b, true);
                        }
                    }
                }
            }
        }
        merge(a->root, b->root);
        if (!consistent) {
            pending.clear();
            return;
        }
        first = false;
    }
}

void Solver::assert_neq(EqNode* x, EqNode* y, Term_ const* atom) {
    ++statistics.neqs_asserted;
    if (!consistent) return;
    if (same_class(x, y)) {
        consistent = false;
        record_conflict(x, y, atom, false, nullptr, nullptr);
        return;
    }
    EqNode* ra = x->root;
    EqNode* rb = y->root;
    if (ra->is_numeral() && rb->is_numeral() && is_leq_atom(atom)) {
        // (<= x y) asserted false: y < x must hold between the two values.
        QNumber vx, vy;
        mgr->is_number(ra->term->get_symbol(), &vx);
        mgr->is_number(rb->term->get_symbol(), &vy);
        if (!(vy < vx)) {
            consistent = false;
            record_conflict(x, y, atom, true, ra->term, rb->term);
            return;
        }
    }
    auto* in_b = static_cast<DiseqRecord*>(record_pool.alloc());
    auto* in_a = static_cast<DiseqRecord*>(record_pool.alloc());
    *in_b = DiseqRecord{ra, atom, nullptr};
    *in_a = DiseqRecord{rb, atom, nullptr};
    for (auto [root, rec] : {std::make_pair(rb, in_b), std::make_pair(ra, in_a)}) {
        if (!root->diseqs) {
            root->diseqs = rec;
            rec->next = rec;
        } else {
            rec->next = root->diseqs->next;
            root->diseqs->next = rec;
        }
    }
    push_cell(DISEQ, reinterpret_cast<std::uintptr_t>(ra), reinterpret_cast<std::uintptr_t>(rb),
              reinterpret_cast<std::uintptr_t>(in_b), reinterpret_cast<std::uintptr_t>(in_a));
}

void Solver::merge(EqNode* a, EqNode* b) {
    ++statistics.merges;
    if (root_selector) {
        (*root_selector)(a, b);
    } else {
        if (a->id > b->id) std::swap(a, b);
        if (a->get_size() < b->get_size()) std::swap(a, b);
        if (b->is_numeral() && !a->is_numeral()) std::swap(a, b);
        if (b->is_enum_value() && !a->is_enum_value()) std::swap(a, b);
    }
    // Disequality rings.
    if (b->diseqs) {
        if (!a->diseqs) {
            a->diseqs = b->diseqs;
        } else {
            std::swap(a->diseqs->next, b->diseqs->next);
        }
    }
    bool cons_class = a->get_kind() == EqNode::CONS;
    std::uint32_t a_uses = a->get_num_uses();
    std::uint32_t b_uses = b->get_num_uses();
    EqNode* c = a_uses < b_uses ? a : b;
    const std::int32_t old_label = c->label;
    EqNode* m = b;
    do {
        m->root = a;
        m = m->next;
    } while (m != b);
    std::swap(a->next, b->next);
    a->set_size(a->get_size() + b->get_size());
    if (a_uses < b_uses) std::swap(a->label, b->label);
    // Each use of c standing for its signature moves from its key under c's old label to its
    // key under the new one. Old keys carry old_label where new keys carry the survivor's
    // label, so moving the uses one at a time meets no key of another use of c.
    if (EqNode* head = c->uses) {
        EqNode* u = head;
        do {
            if (u->cong == u) {
                const std::uint64_t to = signature_of(u);
                signatures.prefetch(to);
                signatures.erase(signature_with(u, old_label, cons_class));
                if (EqNode* o = signatures.insert_if_absent(to, u)) {
                    u->cong = o;
                    pending.push_back(PendingEq{u, o});
                }
            }
            u = use_link(u, cons_class);
        } while (u != head);
    }
    if (b->uses) {
        if (!a->uses) {
            a->uses = b->uses;
        } else {
            std::swap(use_link(a->uses, cons_class), use_link(b->uses, cons_class));
        }
    }
    a->set_uses(a_uses + b_uses);
    push_cell(MERGE, reinterpret_cast<std::uintptr_t>(a), reinterpret_cast<std::uintptr_t>(b),
              reinterpret_cast<std::uintptr_t>(c));
}

bool Solver::unmergeable(EqNode* x, EqNode* y) {
    EqNode* ra = x->root;
    EqNode* rb = y->root;
    if (ra == rb) return false;
    if (ra->get_kind() == EqNode::TERM) {
        if (ra->is_numeral() && rb->is_numeral()) {
            QNumber va, vb;
            mgr->is_number(ra->term->get_symbol(), &va);
            mgr->is_number(rb->term->get_symbol(), &vb);
            if (!(va == vb)) {
                record_conflict(x, y, nullptr, true, ra->term, rb->term);
                return true;
            }
        }
        bool x_false = in_class_of(x, false_node);
        bool y_false = in_class_of(y, false_node);
        if ((x_false && in_class_of(y, true_node)) || (y_false && in_class_of(x, true_node))) {
            EqNode* p = x_false ? x : y;
            EqNode* q = x_false ? y : x;
            EqNode* z = p == false_node ? q : neighbour_of_false(p);
            record_conflict(z, q, nullptr, false, nullptr, nullptr);
            return true;
        }
        if (ra->is_enum_value() && rb->is_enum_value()) {
            record_conflict(x, y, nullptr, true, ra->term, rb->term);
            return true;
        }
    }
    // Every disequality sits in both rings, so walking the shorter one suffices.
    DiseqRecord* ha = ra->diseqs;
    DiseqRecord* hb = rb->diseqs;
    if (ha && hb) {
        DiseqRecord* da = ha;
        DiseqRecord* db = hb;
        do {
            if (da->other->root == rb) {
                record_conflict(x, y, da->atom, false, nullptr, nullptr);
                return true;
            }
            if (db->other->root == ra) {
                record_conflict(x, y, db->atom, false, nullptr, nullptr);
                return true;
            }
            da = da->next;
            db = db->next;
        } while (da != ha && db != hb);
    }
    return false;
}

// The node next to `false` on the forest path between p (a member of false's class) and
// `false`: its only edge to `false` carries the atom asserted false that the conflict negates.
EqNode* Solver::neighbour_of_false(EqNode* p) {
    for (EqNode* n = p; n; n = n->parent) n->set_mark(true);
    EqNode* z;
    if (false_node->marked()) {
        z = p;
        while (z->parent != false_node) z = z->parent;
    } else {
        z = false_node->parent;
    }
    for (EqNode* n = p; n; n = n->parent) n->set_mark(false);
    return z;
}

void Solver::add_forest_edge(EqNode* a, EqNode* b) {
    if (!a->parent) {
        a->parent = b;
        return;
    }
    if (!b->parent) {
        b->parent = a;
        return;
    }
    // Re-root the tree of the smaller class at its node, then hang it below the other.
    EqNode* from = a->root->get_size() < b->root->get_size() ? a : b;
    EqNode* to = from == a ? b : a;
    EqNode* prev = nullptr;
    EqNode* cur = from;
    while (cur) {
        EqNode* up = cur->parent;
        cur->parent = prev;
        prev = cur;
        cur = up;
    }
    from->parent = to;
}

}  // namespace euf
}  // namespace tarn
