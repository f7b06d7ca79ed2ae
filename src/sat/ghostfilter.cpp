#include "sat/ghostfilter.h"

#include <algorithm>

#include "sat/dpllsolver.h"
#include "sat/theorymanagerinterface.h"

namespace tarn {
namespace dpll {

typedef TheoryManagerInterface::AtomKind AtomKind;

namespace {

Clause* clause_of(std::uint64_t w) {
    return reinterpret_cast<Clause*>(static_cast<std::uintptr_t>(w & ~std::uint64_t(3)));
}
std::uint64_t word_of(Clause* c, std::uint64_t tag) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(c)) | tag;
}

}  // namespace

GhostFilter::GhostFilter(const DpllSolver* engine, bool minimise)
    : engine(engine), minimise(minimise) {}

GhostFilter::~GhostFilter() {
    for (auto& list : occurs) {
        for (Clause* c : list) c->release();
    }
    for (std::uint64_t w : undo) {
        if ((w & 3) == 3) clause_of(w)->release();
    }
}

bool GhostFilter::filters(int v) const {
    return theory_manager && theory_manager->atom_kind(v) == AtomKind::Theory;
}

bool GhostFilter::tracked(Lit l) const { return minimise || filters(var(l)); }

void GhostFilter::cover(Lit l) {
    // Both literals of a variable are covered together.
    const std::size_t need = (static_cast<std::size_t>(l) | 1) + 1;
    if (occurs.size() < need) occurs.resize(std::max(need, occurs.size() * 2));
}

void GhostFilter::tell_clause(Clause* c) {
    bool any = false;
    for (Lit l : *c) {
        if (!tracked(l)) continue;
        cover(l);
        c->retain();
        occurs[l].push_back(c);
        any = true;
    }
    if (any && !undo.empty()) undo.push_back(word_of(c, 1));
}

bool GhostFilter::is_ghost(Lit l, bool honour_never_ghost) const {
    const int v = var(l);
    if (!minimise && !filters(v)) return false;
    if (honour_never_ghost && never_ghost.find(v) != never_ghost.end()) return false;
    if (static_cast<std::size_t>(l) >= occurs.size()) return true;
    const int t = engine->get_trail_pos(v);
    for (const Clause* c : occurs[l]) {
        bool satisfied = false;
        for (Lit q : *c) {
            if (q != l && engine->value_lit(q) == l_True && engine->get_trail_pos(var(q)) < t) {
                satisfied = true;
                break;
            }
        }
        if (!satisfied) return false;
    }
    return true;
}

bool GhostFilter::is_ghost(int v) const {
    if (!minimise && !filters(v)) return false;
    if (never_ghost.find(v) != never_ghost.end()) return false;
    for (Lit l : {mk_lit(v), mk_lit(v, true)}) {
        if (static_cast<std::size_t>(l) >= occurs.size()) return true;
        for (const Clause* c : occurs[l]) {
            bool satisfied = false;
            for (Lit q : *c) {
                if (engine->value_lit(q) == l_True) {
                    satisfied = true;
                    break;
                }
            }
            if (!satisfied) return false;
        }
    }
    return true;
}

void GhostFilter::set_never_ghost(int v) {
    // Only a new mark is logged: a pop must not erase a mark set before its push.
    if (never_ghost.insert(v).second && !undo.empty()) {
        undo.push_back(static_cast<std::uint64_t>(v) * 2);
    }
}

void GhostFilter::retract_lemma(Clause* c) {
    unsigned removed = 0;
    for (Lit l : *c) {
        if (static_cast<std::size_t>(l) >= occurs.size()) continue;
        std::vector<Clause*>& list = occurs[l];
        // The newest occurrence goes, so that occurrences told inside a frame stay the tail of
        // their list until the frame's pop.
        for (std::size_t i = list.size(); i-- > 0;) {
            if (list[i] == c) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                ++removed;
                break;
            }
        }
    }
    if (removed == 0) return;
    // Inside a frame one reference stays with the log, so that the address cannot be reused by
    // another clause before the pop has read it.
    if (!undo.empty()) {
        undo.push_back(word_of(c, 3));
        --removed;
    }
    while (removed-- > 0) c->release();
}

void GhostFilter::push_backtrack_point() { undo.push_back(MARK); }

void GhostFilter::pop_backtrack_point() {
    // Net number of occurrence sets each clause gained inside the frame.
    hsh::HashMap<Clause*, int> net;
    std::vector<Clause*> retracted;
    while (!undo.empty()) {
        const std::uint64_t w = undo.back();
        undo.pop_back();
        if (w == MARK) break;
        if ((w & 3) == 1) {
            ++net[clause_of(w)];
        } else if ((w & 3) == 3) {
            --net[clause_of(w)];
            retracted.push_back(clause_of(w));
        } else {
            never_ghost.erase(static_cast<int>(w / 2));
        }
    }

    // How many entries of each list were added inside the frame; they are among its newest.
    hsh::HashMap<Lit, std::size_t> expect;
    for (const auto& e : net) {
        if (e.second <= 0) continue;
        for (Lit l : *e.first) {
            if (static_cast<std::size_t>(l) < occurs.size()) expect[l] += e.second;
        }
    }
    std::vector<Clause*> dropped;
    std::vector<Clause*> tail;
    hsh::HashMap<Clause*, int> taken;
    for (const auto& x : expect) {
        std::vector<Clause*>& list = occurs[x.first];
        std::size_t want = x.second;
        std::size_t i = list.size();
        std::size_t first_kept_tail = list.size();
        const std::size_t from = dropped.size();
        tail.clear();
        while (want > 0 && i > 0) {
            Clause* c = list[--i];
            auto n = net.find(c);
            bool drop = false;
            if (n != net.end() && n->second > 0) {
                // Each telling listed c once per occurrence of the literal in c.
                const int times = static_cast<int>(std::count(c->begin(), c->end(), x.first));
                int& t = taken[c];
                drop = t < n->second * times;
                if (drop) ++t;
            }
            if (drop) {
                --want;
                dropped.push_back(c);
            } else {
                tail.push_back(c);
            }
            first_kept_tail = i;
        }
        list.resize(first_kept_tail);
        list.insert(list.end(), tail.rbegin(), tail.rend());
        for (std::size_t k = from; k < dropped.size(); ++k) taken.erase(dropped[k]);
    }
    for (Clause* c : dropped) c->release();
    // A clause retracted more often than told inside the frame lost occurrences told in an
    // outer frame, whose log still names it: those retractions keep their references and move
    // to the outer frame, to be settled when its pop reads the told word. Without an outer
    // frame no log word names the clause any more.
    for (Clause* c : retracted) {
        auto n = net.find(c);
        if (n->second < 0 && !undo.empty()) {
            ++n->second;
            undo.push_back(word_of(c, 3));
        } else {
            c->release();
        }
    }
}

}  // namespace dpll
}  // namespace tarn
