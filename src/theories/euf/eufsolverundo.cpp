// Undoing the congruence-closure engine: single cells, checkpoints, cuts to an exact log size,
// retraction of one told atom, the re-telling of atoms whose tell a backtrack undid, and the
// cut-and-replay that lets an explanation look at an earlier state without losing the later
// one.
//
// Cells are undone in reverse order, so every structure a cell touched is exactly as it was
// right after the cell was pushed: a node leaving a use ring is the member after the ring's
// head, a record leaving a disequality ring the record after its head.
#include <cassert>
#include <utility>

#include "terms/termmanager.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace euf {

namespace {

template <class T>
T* as(std::uintptr_t w) {
    return reinterpret_cast<T*>(w);
}

// Removes a record from the disequality ring headed by `head`.
void unlink_record(DiseqRecord*& head, DiseqRecord* r) {
    if (r->next == r) {
        assert(head == r);
        head = nullptr;
        return;
    }
    DiseqRecord* pred = head;
    while (pred->next != r) pred = pred->next;
    pred->next = r->next;
    if (head == r) head = r->next;
}

}  // namespace

// n is the member after the head, or the head of a ring of one.
void Solver::remove_use(EqNode* root, EqNode* n, bool cons_class) {
    if (root->uses == n) {
        assert(use_link(n, cons_class) == n);
        root->uses = nullptr;
    } else {
        assert(use_link(root->uses, cons_class) == n);
        use_link(root->uses, cons_class) = use_link(n, cons_class);
    }
    root->set_uses(root->get_num_uses() - 1);
}

void Solver::undo_cons(EqNode* l, EqNode* r, EqNode* term_node) {
    std::uint64_t key =
        pair_key(static_cast<std::uint32_t>(l->id), static_cast<std::uint32_t>(r->id));
    EqNode* n = term_node;
    if (!n) {
        auto it = cons_table.find(key);
        assert(it != cons_table.end());
        n = it->second;
        cons_table.erase(key);
    }
    if (n == true_node) true_node = nullptr;
    if (n == false_node) false_node = nullptr;
    if (r != &EqNode::nil_node) remove_use(r->root, n, true);
    remove_use(l->root, n, false);
    signatures.erase_if(signature_of(n), n);
    if (n->get_kind() == EqNode::TERM) term_nodes[n->term->get_id()] = nullptr;
    free_node(n);
}

void Solver::undo_merge(EqNode* a, EqNode* b, EqNode* c) {
    bool cons_class = a->get_kind() == EqNode::CONS;
    std::uint32_t a_uses = a->get_num_uses() - b->get_num_uses();
    std::uint32_t b_uses = b->get_num_uses();
    a->set_uses(a_uses);
    if (b->uses) {
        if (a->uses == b->uses) {
            a->uses = nullptr;
        } else {
            std::swap(use_link(a->uses, cons_class), use_link(b->uses, cons_class));
        }
    }
    if (a_uses < b_uses) std::swap(a->label, b->label);
    a->set_size(a->get_size() - b->get_size());
    std::swap(a->next, b->next);
    EqNode* m = b;
    do {
        m->root = b;
        m = m->next;
    } while (m != b);
    // The uses of c standing for their signature move back from their keys under the label
    // the merge gave them, now the other class's, to their keys under c's own; a use made
    // congruent by the merge (or by what followed it) that no longer is stands for itself
    // again. As in the merge, the two sets of keys differ in the label, so one visit each.
    const std::int32_t merged_label = (c == a ? b : a)->label;
    if (EqNode* head = c->uses) {
        EqNode* u = head;
        do {
            EqNode* w = u->cong;
            if (w == u) {
                const std::uint64_t to = signature_of(u);
                signatures.prefetch(to);
                signatures.erase(signature_with(u, merged_label, cons_class));
                signatures.assign(to, u);
            } else if (u->left->root != w->left->root || u->right->root != w->right->root) {
                signatures.assign(signature_of(u), u);
                u->cong = u;
            }
            u = use_link(u, cons_class);
        } while (u != head);
    }
    if (a->diseqs == b->diseqs) {
        a->diseqs = nullptr;
    } else if (b->diseqs) {
        std::swap(a->diseqs->next, b->diseqs->next);
    }
}

void Solver::backtrack_one(bool keep) {
    UndoCell c = undo.top();
    undo.pop();
    switch (c.kind) {
        case CHECKPOINT:
            --level;
            break;
        case SYMBOL_NODE: {
            std::int64_t key = symbol_key(as<Term_ const>(c.d));
            auto it = symbol_nodes.find(key);
            assert(it != symbol_nodes.end());
            EqNode* n = it->second;
            symbol_nodes.erase(key);
            free_node(n);
            break;
        }
        case CONS_NODE:
            undo_cons(as<EqNode>(c.a), as<EqNode>(c.b), as<EqNode>(c.c));
            break;
        case TELL: {
            Term_ const* atom = as<Term_ const>(c.d);
            auto it = tell_cells.find(atom);
            assert(it != tell_cells.end());
            if (--it->second == 0) tell_cells.erase(atom);
            if (keep) add_waiting(c.d);
            break;
        }
        case MERGE:
            ++statistics.merges_undone;
            undo_merge(as<EqNode>(c.a), as<EqNode>(c.b), as<EqNode>(c.c));
            break;
        case HYPOTHESIS: {
            hyps.erase(c.c);
            if (proofs_enabled && releasing) {
                TermPair key = ordered(as<EqNode>(c.a)->term, as<EqNode>(c.b)->term);
                auto it = hyp_proofs.find(key);
                if (it != hyp_proofs.end()) {
                    proof::release(it->second);
                    hyp_proofs.erase(key);
                }
            }
            break;
        }
        case DISEQ: {
            auto* in_b = as<DiseqRecord>(c.c);
            auto* in_a = as<DiseqRecord>(c.d);
            unlink_record(as<EqNode>(c.a)->diseqs, in_a);
            unlink_record(as<EqNode>(c.b)->diseqs, in_b);
            record_pool.free(in_a);
            record_pool.free(in_b);
            break;
        }
        case FOREST_EDGE: {
            EqNode* a = as<EqNode>(c.a);
            EqNode* b = as<EqNode>(c.b);
            if (a->parent == b) {
                a->parent = nullptr;
            } else if (b->parent == a) {
                b->parent = nullptr;
            }
            break;
        }
        default:  // constraints and node requests leave nothing to undo
            break;
    }
}

void Solver::push_tell(Term_ const* atom) {
    if (!logging()) return;
    push_cell(TELL, 0, 0, 0, reinterpret_cast<std::uintptr_t>(atom));
    ++tell_cells[atom];
}

void Solver::add_waiting(std::uintptr_t atom) {
    drop_waiting(as<Term_ const>(atom));
    waiting[as<Term_ const>(atom)] = retell.size;
    retell.push_back(atom);
}

void Solver::drop_waiting(Term_ const* atom) {
    auto it = waiting.find(atom);
    if (it == waiting.end()) return;
    retell[it->second] = 0;
    waiting.erase(atom);
}

void Solver::retell_loop() {
    while (retell.size) {
        std::uintptr_t w = retell.back();
        if (w & 1) {
            std::size_t k = w >> 1;
            if (level < k && level < keep_told_limit) return;
            retell.pop_back();
        } else if (w) {
            retell.pop_back();
            waiting.erase(as<Term_ const>(w));
            push_tell(as<Term_ const>(w));
            make_node(as<Term_ const>(w));
            ++statistics.atoms_retold;
        } else {
            retell.pop_back();
        }
    }
}

void Solver::push_checkpoint() {
    flush();
    push_cell(CHECKPOINT);
    ++level;
    implied.clear();
    implied_head = 0;
    retell_loop();
}

// Closes one level. Operations cut off by a positioned explanation are later than every cell
// in the log, so they are closed first, without being replayed.
void Solver::close_level(bool keep) {
    std::size_t closing = get_level();
    while (replay_lo < replay.size) {
        const UndoCell& op = replay[replay_lo++];
        if (op.kind == TELL && keep) add_waiting(op.d);
        if (op.kind == CHECKPOINT) {
            --replay_checkpoints;
            if (keep) retell.push_back(2 * closing + 1);
            if (replay_lo == replay.size) drop_replay();
            return;
        }
    }
    drop_replay();
    while (!undo.empty()) {
        bool checkpoint = undo.top().kind == CHECKPOINT;
        backtrack_one(keep);
        if (checkpoint) break;
    }
    if (keep) retell.push_back(2 * closing + 1);
}

void Solver::backtrack(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) close_level(keep_told_atoms);
    flush();
    implied.clear();
    implied_head = 0;
    consistent = true;
    retell_loop();
}

void Solver::backtrack_at(std::size_t size) {
    flush();
    while (undo.size() > size) {
        bool checkpoint = undo.top().kind == CHECKPOINT;
        std::size_t closing = level;
        backtrack_one(keep_told_atoms);
        if (checkpoint && keep_told_atoms) retell.push_back(2 * closing + 1);
    }
    implied.clear();
    implied_head = 0;
    consistent = true;
    retell_loop();
}

void Solver::retract_atom(Term_ const* atom) {
    flush();
    // A retracted atom never comes back, and when the log holds no tell of it (its tell was
    // undone and it waited) there is nothing of it to undo: cutting on would take checkpoints
    // and facts of surviving atoms with it.
    drop_waiting(atom);
    if (tell_cells.find(atom) == tell_cells.end()) return;
    releasing = true;
    std::uintptr_t w = reinterpret_cast<std::uintptr_t>(atom);
    while (!undo.empty()) {
        bool hit = undo.top().kind == TELL && undo.top().d == w;
        backtrack_one(false);
        if (hit) break;
    }
    releasing = false;
}

void Solver::set_backtrack_keep_told_checkpoint_limit(std::size_t k) {
    // Only waiting atoms are dropped: with none, the markers need no walk.
    if (k < keep_told_limit && !waiting.empty()) {
        bool seen_marker = false;
        std::size_t marker_level = 0;
        for (std::size_t i = retell.size; i-- > 0;) {
            std::uintptr_t w = retell[i];
            if (w & 1) {
                seen_marker = true;
                marker_level = w >> 1;
            } else if (w && seen_marker && marker_level > k) {
                waiting.erase(as<Term_ const>(w));
                retell[i] = 0;
            }
        }
    }
    keep_told_limit = k;
}

void Solver::undo_temporarily_to(std::size_t size, bool was_consistent) {
    while (undo.size() > size) backtrack_one(false);
    consistent = was_consistent;
}

// ---------------------------------------------------------------------- cut and replay

void Solver::cut_to(std::size_t size) {
    if (replay_lo == replay.size) {
        drop_replay();
        for (std::size_t i = implied_head; i < implied.size; ++i) {
            saved_implied.push_back(implied[i]);
        }
    }
    while (undo.size() > size) {
        const UndoCell& c = undo.top();
        switch (c.kind) {
            case CHECKPOINT:
                ++replay_checkpoints;
                replay.push_back(c);
                break;
            case TELL:
            case CONSTRAINT:
            case INTERFACE_CONSTRAINT:
            case NODE_REQUEST:
                replay.push_back(c);
                break;
            default:
                break;
        }
        backtrack_one(false);
    }
    implied.clear();
    implied_head = 0;
    consistent = true;
}

void Solver::replay_one() {
    UndoCell op = replay.back();
    replay.pop_back();
    replaying = true;
    switch (op.kind) {
        case CHECKPOINT:
            --replay_checkpoints;
            push_cell(CHECKPOINT);
            ++level;
            break;
        case TELL:
            push_tell(as<Term_ const>(op.d));
            make_node(as<Term_ const>(op.d));
            break;
        case CONSTRAINT:
            do_push_constraint(as<Term_ const>(op.d & ~std::uintptr_t(1)), op.d & 1);
            break;
        case INTERFACE_CONSTRAINT:
            do_push_interface_constraint(as<Term_ const>(op.a), as<Term_ const>(op.b), op.d);
            break;
        case NODE_REQUEST:
            push_cell(NODE_REQUEST, 0, 0, op.c, op.d);
            if (op.c) {
                make_symbol_node(as<Term_ const>(op.d));
            } else {
                make_node(as<Term_ const>(op.d));
            }
            break;
        default:
            assert(false);
    }
    replaying = false;
    if (replay_lo == replay.size) {
        // Everything is back: the queue is what it was before the first cut.
        implied.clear();
        implied_head = 0;
        for (const Impl& i : saved_implied) implied.push_back(i);
        drop_replay();
    }
}

void Solver::replay_all() {
    while (replay_lo < replay.size) replay_one();
}

void Solver::drop_replay() {
    replay.clear();
    replay_lo = 0;
    replay_checkpoints = 0;
    saved_implied.clear();
}

}  // namespace euf
}  // namespace tarn
