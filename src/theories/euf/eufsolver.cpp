// The data model of the congruence-closure engine: nodes and their curried encoding, the undo
// log, construction, class queries and the text forms.
#include "theories/euf/eufsolver.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <sstream>

#include "terms/termmanager.h"
#include "theories/euf/eufproof.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace euf {

// ---------------------------------------------------------------------- EqNode

EqNode EqNode::nil_node(0, nullptr, nullptr, EqNode::CONS);

EqNode::EqNode(std::int32_t id) { init(id, nullptr, nullptr, nullptr, CONS); }

EqNode::EqNode(std::int32_t id, EqNode* l, EqNode* r, NodeKind kind) {
    init(id, nullptr, l, r, kind);
}

void EqNode::init(std::int32_t n, Term_ const* t, EqNode* l, EqNode* r, NodeKind kind) {
    // The label starts as the node's own id, and signatures are built from the labels of roots. A
    // fresh singleton therefore has a label that no other fresh node shares.
    label = n;
    id = n;
    // Bits 4 and up hold the class size, so 1u << 4 means one member. A new CONS node gets 2 + 16
    // = 18, a TERM node 0 + 16 = 16, both with the numeral and enum bits clear.
    info = static_cast<std::uint32_t>(kind) | (1u << 4);
    use_info = 0;
    root = this;
    next = this;
    cong = this;
    uses = nullptr;
    left = l;
    right = r;
    next_left_use = nullptr;
    next_right_use = nullptr;
    // `term` shares its storage with `key`, so a symbol node's key has to be written after this
    // call, as make_symbol_node does.
    term = t;
    parent = nullptr;
    diseqs = nullptr;
}

std::string EqNode::to_str() const {
    if (this == &nil_node) return "";
    std::ostringstream out;
    out << "(" << static_cast<const void*>(this) << ")[" << label << "]";
    switch (get_kind()) {
        case SYMB:
            out << "(SYMB: " << key << ")";
            break;
        case CONS:
            // Both children go through operator<<, so an argument list prints nested: the left
            // child is a term node, shown shallow, and the right child is the rest of the list,
            // ending in nil_node, which prints nothing. The recursion is as deep as the list is
            // long.
            out << "(CONS:" << left << right << ")";
            break;
        case TERM:
            out << "(TERM: " << term->to_shallow_str() << ")";
            break;
    }
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const EqNode* n) {
    if (n) out << n->to_str();
    return out;
}

EqRootSelector::~EqRootSelector() = default;
EqPropagator::~EqPropagator() = default;

// ---------------------------------------------------------------------- undo log

Solver::UndoStack::~UndoStack() {
    while (first) {
        Chunk* n = first->next;
        std::free(first);
        first = n;
    }
}

// Called by push when there is no current chunk or it is full. Popping moves `cur` back but leaves
// later chunks linked, so they are found here again. For example, cell 1623 opens a second chunk;
// popping it returns to the first with in_cur = 1622, and the next push reuses the second chunk
// without allocating.
void Solver::UndoStack::next_chunk() {
    Chunk* n = cur ? cur->next : first;
    if (!n) {
        // Zeroed memory makes `next` null, which ends the list for the destructor, num_chunks and
        // the next call. The destructor releases chunks with std::free, so the allocation must
        // stay in the malloc family.
        n = static_cast<Chunk*>(std::calloc(1, sizeof(Chunk)));
        if (!n) throw std::bad_alloc();
        n->prev = cur;
        if (cur) {
            cur->next = n;
        } else {
            first = n;
        }
    }
    cur = n;
    in_cur = 0;
}

// Walks the chunks from the bottom, so the cost grows with the index: i = 1700 skips one chunk and
// reads cell 1700 - 1622 = 78 of the second.
const Solver::UndoCell& Solver::UndoStack::at(std::size_t i) const {
    assert(i < total);
    const Chunk* c = first;
    while (i >= chunk_cells) {
        i -= chunk_cells;
        c = c->next;
    }
    return c->cells[i];
}

std::size_t Solver::UndoStack::num_chunks() const {
    std::size_t n = 0;
    // Counts the chunks that pops have emptied as well, since those stay linked; the result
    // reflects the highest fill so far, not the current one.
    for (const Chunk* c = first; c; c = c->next) ++n;
    return n;
}

// ---------------------------------------------------------------------- construction

Solver::Solver(TermManager* mgr)
    : mgr(mgr), own_logger(new Logger()), node_pool(9362, 1.0f, 0), record_pool(43690, 1.0f, 0) {
    logger = own_logger.get();
    // These are the engine's first nodes. Each constant takes a symbol node and then a term node,
    // so `true` gets ids 1 and 2, and `false` gets 3 and 4.
    get_true_node();
    get_false_node();
}

// Every node, record and table is the engine's own memory: nothing needs undoing first.
Solver::~Solver() {
    drop_replay();
    // Each map entry holds one reference to its hypothesis proof. A proof that a caller still
    // holds outlives the engine through the caller's own reference.
    for (auto& e : hyp_proofs) proof::release(e.second);
    release_cache();
}

void Solver::reset() {
    // Cut operations are already undone, so they are discarded rather than undone again. If they
    // stayed queued, the next flush() would replay them into the emptied engine.
    drop_replay();
    while (!undo.empty()) backtrack_one(false);
    implied.clear();
    implied_head = 0;
    retell.clear();
    waiting.clear();
    consistent = true;
}

void Solver::set_logger(Logger* l) {
    // Destroys the logger made by the constructor, so l must not be that one. The new logger stays
    // the caller's property and must not be null when log() runs, which dereferences it untested.
    own_logger.reset();
    logger = l;
}

Logger& Solver::log(int lvl) {
    (*logger)("EUF_SOLVER") << loglevel(lvl) << "EUF_SOLVER - ";
    return *logger;
}

// ---------------------------------------------------------------------- nodes

EqNode* Solver::new_node() {
    ++statistics.nodes_created;
    // Ids start at 1 because nil_node has id 0. Callers read next_id for init right after this
    // call, so no other node may be created in between.
    ++next_id;
    assert(next_id > 0 && "node ids exhausted");
    return static_cast<EqNode*>(node_pool.alloc());
}

void Solver::free_node(EqNode* n) {
    ++statistics.nodes_deleted;
    node_pool.free(n);
}

std::int64_t Solver::symbol_key(Term_ const* t) const {
    // The sign keeps the two key ranges apart: an if-then-else term with id 17 has key -17, while
    // the symbol with id 17 has key 17. Two different if-then-else terms thus get different symbol
    // nodes and are not congruent merely by having the same head.
    if (mgr->is_term_ite(t->get_symbol())) return -static_cast<std::int64_t>(t->get_id());
    return static_cast<std::int64_t>(t->get_symbol()->get_id());
}

EqNode* Solver::make_symbol_node(Term_ const* t) {
    std::int64_t key = symbol_key(t);
    auto it = symbol_nodes.find(key);
    if (it != symbol_nodes.end()) return it->second;
    EqNode* n = new_node();
    n->init(next_id, nullptr, nullptr, nullptr, EqNode::SYMB);
    n->key = key;
    symbol_nodes[key] = n;
    push_cell(SYMBOL_NODE, 0, 0, 0, reinterpret_cast<std::uintptr_t>(t));
    return n;
}

// Inserts after the ring's head member, or forms the ring alone.
void Solver::add_use(EqNode* root, EqNode* n, bool cons_class) {
    if (!root->uses) {
        root->uses = n;
        use_link(n, cons_class) = n;
    } else {
        use_link(n, cons_class) = use_link(root->uses, cons_class);
        use_link(root->uses, cons_class) = n;
    }
    root->set_uses(root->get_num_uses() + 1);
}

// The TERM node of a term (t given) is made once per term and found through `term_nodes`:
// only argument lists, which terms share, go through `cons_table`.
EqNode* Solver::cons(EqNode* l, EqNode* r, Term_ const* t) {
    // The key uses the children's own ids, not the labels of their roots, so sharing of list nodes
    // depends on structure alone and merges do not disturb it. Congruence up to equality is the
    // business of `signatures` below.
    std::uint64_t key =
        pair_key(static_cast<std::uint32_t>(l->id), static_cast<std::uint32_t>(r->id));
    if (!t) {
        auto it = cons_table.find(key);
        // An entry with a null node counts as absent; a new node is then made and overwrites it.
        if (it != cons_table.end() && it->second) return it->second;
    }

    EqNode* n = new_node();
    n->init(next_id, t, l, r, t ? EqNode::TERM : EqNode::CONS);
    if (t) {
        Symbol const* s = t->get_symbol();
        if (mgr->is_number(s)) {
            // Set directly in `info` after init. set_size keeps the low four bits, so the flag
            // survives later changes of the class size.
            n->info |= 4u;
        } else if (s->get_arity() == 0 &&
                   (mgr->is_enum_value(s) || mgr->is_fprounding_value(s))) {
            n->info |= 8u;
        }
    }
    // The use is registered at the children's current roots, because a signature depends on root
    // labels and a merge has to find every user of the class it re-labels. nil_node is skipped: it
    // is shared by all engines and must not carry one engine's ring.
    add_use(l->root, n, false);
    if (r != &EqNode::nil_node) add_use(r->root, n, true);
    if (!t) cons_table[key] = n;
    // A term node is not in cons_table, so its cell must carry the node itself; a list node can be
    // found again from its two children. The cell goes in before the merge below, so undoing in
    // reverse order takes back the merge before the node.
    push_cell(CONS_NODE, reinterpret_cast<std::uintptr_t>(l), reinterpret_cast<std::uintptr_t>(r),
              t ? reinterpret_cast<std::uintptr_t>(n) : 0);

    // With a and b already in one class, building f(b) beside f(a) first finds the list node of a
    // under the signature of b's list. Once those lists share a root, the node of f(b) has the
    // signature of f(a) and meets it here in turn.
    EqNode* o = signatures.insert_if_absent(signature_of(n), n);
    if (o && o != n) {
        // Marks n as represented by o, which keeps the table entry. The null atom tells assert_eq
        // that no asserted atom stands behind this equality.
        n->cong = o;
        assert_eq(n, o, nullptr);
    }
    return n;
}

// Every child must already have its node, since the results of lookup are used untested; make_node
// ensures this. For an if-then-else term the list stays nil, so its children play no part in
// congruence.
void Solver::build_node(Term_ const* t) {
    EqNode* s = make_symbol_node(t);
    EqNode* list = &EqNode::nil_node;
    std::uint64_t n = t->get_arity();
    if (n > 0 && !mgr->is_term_ite(t->get_symbol())) {
        // Built from the last argument forward, so lists with a common tail share nodes: f(a, b)
        // and g(c, b) both use the node CONS(b, nil).
        for (std::uint64_t i = n; i-- > 0;) list = cons(lookup(t->get_child(i)), list, nullptr);
    }
    EqNode* node = cons(s, list, t);
    std::uint64_t id = t->get_id();
    if (term_nodes.size <= id) term_nodes.resize(id + 1);
    // Entered only after cons has returned: while cons merges the new node with a congruent one,
    // lookup does not yet find t.
    term_nodes[id] = node;
}

// Iterative: terms may be nested far deeper than the call stack allows.
EqNode* Solver::make_node(Term_ const* root) {
    if (EqNode* n = lookup(root)) return n;
    build_stack.clear();
    build_stack.push_back(root);
    while (!build_stack.empty()) {
        Term_ const* t = build_stack.back();
        // A term can be on the stack more than once, as f(a, a) pushes a twice. The first
        // occurrence handled builds the node and the others are dropped here.
        if (lookup(t)) {
            build_stack.pop_back();
            continue;
        }
        bool ready = true;
        if (!mgr->is_term_ite(t->get_symbol())) {
            for (Term_ const* c : *t) {
                if (!lookup(c)) {
                    build_stack.push_back(c);
                    ready = false;
                }
            }
        }
        // The term stays below its children and is examined again once they are built. For f(g(a))
        // the stack grows to f, g(a), a, and the nodes are made in the order a, g(a), f(g(a)).
        if (!ready) continue;
        // The low ten bits of the counter are zero once in 1024 built terms. The counter is a
        // member and runs on across calls, so many small terms reach the poll as well.
        if (termination && (++build_polls & 0x3ff) == 0) (*termination)();
        build_stack.pop_back();
        build_node(t);
    }
    return lookup(root);
}

EqNode* Solver::get_true_node() {
    if (!true_node) true_node = make_node(mgr->make_true());
    return true_node;
}

EqNode* Solver::get_false_node() {
    if (!false_node) false_node = make_node(mgr->make_false());
    return false_node;
}

EqNode* Solver::node_of_term(Term_ const* t, bool create) {
    flush();
    if (EqNode* n = lookup(t)) return n;
    if (!create) throw error("euf: no node for the term " + t->to_shallow_str());
    // Logged below the cells of the nodes it causes, so in reverse order the nodes are undone
    // before their request. A term that already has a node adds no cell.
    push_cell(NODE_REQUEST, 0, 0, 0, reinterpret_cast<std::uintptr_t>(t));
    return make_node(t);
}

bool Solver::has_node(Term_ const* t) {
    flush();
    return lookup(t) != nullptr;
}

EqNode* Solver::get_symbol_node(Term_ const* t, bool create) {
    flush();
    auto it = symbol_nodes.find(symbol_key(t));
    if (it != symbol_nodes.end()) return it->second;
    if (!create) return nullptr;
    push_cell(NODE_REQUEST, 0, 0, 1, reinterpret_cast<std::uintptr_t>(t));
    return make_symbol_node(t);
}

bool Solver::get_node_symbol_id(Term_ const* t, long& key) {
    flush();
    auto it = symbol_nodes.find(symbol_key(t));
    if (it == symbol_nodes.end()) return false;
    key = static_cast<long>(static_cast<std::int32_t>(it->second->key));
    return true;
}

bool Solver::equivalent_symbol_nodes(Term_ const* a, Term_ const* b) {
    return get_symbol_node(a, false) == get_symbol_node(b, false);
}

bool Solver::is_bool(Term_ const* t) const {
    return t->get_symbol()->get_output_type() == mgr->get_bool_type();
}

bool Solver::is_eq_atom(Term_ const* t) const { return mgr->is_equality(t->get_symbol()); }

bool Solver::is_leq_atom(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    return s == mgr->get_rat_leq_symbol() || s == mgr->get_int_leq_symbol();
}

bool Solver::is_up(Term_ const* t) const { return is_bool(t) && !is_eq_atom(t); }

// ---------------------------------------------------------------------- class queries

Term_ const* Solver::get_representative(Term_ const* t) {
    flush();
    EqNode* n = lookup(t);
    // Reading `term` without a kind check is valid because a class holds nodes of one shape: the
    // root of a term node is a term node too.
    return n ? n->root->term : nullptr;
}

void Solver::get_congruence_class(Term_ const* t, std::vector<Term_ const*>& out) {
    flush();
    out.clear();
    EqNode* n = lookup(t);
    if (!n) return;
    EqNode* r = n->root;
    EqNode* m = r;
    // A singleton's `next` points to itself, so the test comes after the first step; testing first
    // would return an empty class.
    do {
        out.push_back(m->term);
        m = m->next;
    } while (m != r);
}

Solver::congruence_class_iterator Solver::congruence_class_begin(Term_ const* t) {
    flush();
    EqNode* n = lookup(t);
    // An unknown term yields the same pair of nulls as congruence_class_end, hence an empty walk.
    // Otherwise `first` remembers the root, and the increment turns both fields to null on coming
    // back to it. The ring must not change during the walk.
    if (!n) return {};
    return {n->root, n->root};
}

void Solver::get_all_representatives(std::vector<Term_ const*>* out) {
    flush();
    out->clear();
    for (std::size_t i = 0; i < term_nodes.size; ++i) {
        EqNode* n = term_nodes.data[i];
        if (n && n->root == n) out->push_back(n->term);
    }
}

bool Solver::collect_disequalities(Term_ const* a, Term_ const* b, std::vector<Term_ const*>& out) {
    flush();
    if (!conflict_a || !conflict_b || !conflict_atom) return false;
    EqNode* na = lookup(a);
    EqNode* nb = lookup(b);
    if (!na || !nb) return false;
    // The records of a class live at its root: a's own node may never have had a ring.
    DiseqRecord* head = na->root->diseqs;
    if (!head) return false;
    bool found = false;
    DiseqRecord* r = head;
    do {
        // `other` is the node recorded at assertion time and may have been absorbed since, so its
        // current root is compared. If a != c was asserted and c later joined b's class, asking
        // for a and b yields the atom a != c.
        if (r->other->root == nb->root) {
            out.push_back(r->atom);
            found = true;
        }
        r = r->next;
    } while (r != head);
    return found;
}

std::size_t Solver::undo_size() {
    // Without the replay the size would be that of the shortened log, and a caller using it as a
    // position would undo too much.
    flush();
    return undo.size();
}

const Solver::UndoStack& Solver::get_undo_stack() {
    flush();
    return undo;
}

// ---------------------------------------------------------------------- debug dump

void Solver::debug_dump() {
    flush();
    std::ostream& out = std::cout;
    auto tid = [](const EqNode* n) -> long long {
        return n->get_kind() == EqNode::TERM ? static_cast<long long>(n->term->get_id()) : -1;
    };
    out << "BEGIN EUF DUMP\n"
        << "UNDO STACK\n";
    std::size_t checkpoints = 0;
    for (std::size_t i = 0; i < undo.size(); ++i) {
        const UndoCell& c = undo.at(i);
        auto a = reinterpret_cast<EqNode*>(c.a);
        auto b = reinterpret_cast<EqNode*>(c.b);
        // Bit 0 of `d` carries the value in a CONSTRAINT cell and is masked off to recover the
        // pointer. For kinds whose `d` is not a term, the result is meaningless and is not used.
        auto term = reinterpret_cast<Term_ const*>(c.d & ~std::uintptr_t(1));
        switch (c.kind) {
            case CHECKPOINT:
                out << "CHECKPOINT: --- " << checkpoints++ << " ---\n";
                break;
            case SYMBOL_NODE:
                out << "SYMBOL[" << symbol_key(term) << "]: " << term->get_symbol()->get_name()
                    << "\n";
                break;
            case CONS_NODE:
                // Labels are read from the nodes now, so after merges they can differ from those
                // at the time the cell was pushed. A left child of kind TERM marks an
                // argument-list node, and its term id is added.
                out << "CONS: " << a->label << " " << b->label;
                if (a->get_kind() == EqNode::TERM) out << " [" << a->term->get_id() << "]";
                out << "\n";
                break;
            case TELL: {
                EqNode* n = lookup(term);
                out << "TELL[" << term->get_id() << ":" << (n ? n->label : 0) << ":"
                    << (n ? n->id : 0) << "]: " << term->to_str() << "\n";
                break;
            }
            case MERGE:
                out << "MERGE: " << a->label << " " << b->label << " "
                    << reinterpret_cast<EqNode*>(c.c)->label << "\n";
                break;
            case HYPOTHESIS:
            case DISEQ:
                out << (c.kind == HYPOTHESIS ? "EQ: " : "NEQ: ") << tid(a) << "[" << a->label
                    << "] " << tid(b) << "[" << b->label << "]\n";
                break;
            case FOREST_EDGE:
                out << "PROOF: " << a->label << " " << b->label << "\n";
                break;
            case CONSTRAINT:
                out << "CONSTR[" << term->get_id() << ":" << (c.d & 1) << "]: " << term->to_str()
                    << "\n";
                break;
            case INTERFACE_CONSTRAINT:
                out << "ICONSTR[" << reinterpret_cast<Term_ const*>(c.a)->get_id() << ":"
                    << reinterpret_cast<Term_ const*>(c.b)->get_id() << ":" << c.d << "]\n";
                break;
            case NODE_REQUEST:
                out << "NODE[" << term->get_id() << ":" << c.c << "]: " << term->to_str() << "\n";
                break;
        }
    }
    out << "\nCONGRUENCE CLASSES:\n";
    std::vector<EqNode*> roots;
    for (std::size_t i = 0; i < term_nodes.size; ++i) {
        EqNode* n = term_nodes.data[i];
        if (n && n->root == n) roots.push_back(n);
    }
    std::vector<std::uint64_t> ids;
    for (EqNode* r : roots) {
        out << "--- " << r->term->get_id() << " ---\n";
        ids.clear();
        EqNode* m = r;
        do {
            ids.push_back(m->term->get_id());
            m = m->next;
        } while (m != r);
        // Sorting makes the member line independent of ring order: a ring 9, 4, 7 prints under the
        // heading 9 as 4 7 9.
        std::sort(ids.begin(), ids.end());
        for (std::uint64_t id : ids) out << id << " ";
        out << "\n------------\n";
    }
    out << "END EUF DUMP" << std::endl;
}

}  // namespace euf
}  // namespace tarn
