#include "terms/termbank.h"

#include <cstdlib>
#include <new>

namespace tarn {

std::size_t TermBank::Term_hash::operator()(Term_ const* t) const {
    std::uint64_t h = t->get_symbol()->get_id();
    for (Term_ const* c : *t) {
        h = hsh::combine(h, c->get_id());
    }
    return h;
}

bool TermBank::Term_eq::operator()(Term_ const* a, Term_ const* b) const {
    if (a->get_symbol() != b->get_symbol()) {
        return false;
    }
    Term_ const* const* ca = a->children();
    Term_ const* const* cb = b->children();
    for (std::uint64_t i = 0, n = a->get_arity(); i < n; ++i) {
        if (ca[i]->get_id() != cb[i]->get_id()) {
            return false;
        }
    }
    return true;
}

TermBank::TermBank()
    : pool0(1024, 1.0f, 0), pool1(1024, 1.0f, 0), pool2(1024, 1.0f, 0), pool3(1024, 1.0f, 0) {}

TermBank::~TermBank() {
    // Pool cells go with their chunks; only the heap blocks of wide nodes need freeing.
    if (wide_terms == 0) {
        return;
    }
    for (Term_* t : terms) {
        if (t->get_arity() > 3) {
            std::free(t);
        }
    }
}

void* TermBank::take_cell(std::uint64_t arity) {
    switch (arity) {
        case 0:
            return pool0.alloc();
        case 1:
            return pool1.alloc();
        case 2:
            return pool2.alloc();
        case 3:
            return pool3.alloc();
        default: {
            void* p = std::malloc(Term_::size_for_arity(arity));
            if (!p) {
                throw std::bad_alloc();
            }
            return p;
        }
    }
}

void TermBank::give_back(Term_* t, std::uint64_t arity) {
    switch (arity) {
        case 0:
            pool0.free(t);
            break;
        case 1:
            pool1.free(t);
            break;
        case 2:
            pool2.free(t);
            break;
        case 3:
            pool3.free(t);
            break;
        default:
            std::free(t);
            break;
    }
}

Term_ const* TermBank::make_term(Symbol const* symbol, Term_ const* const* children) {
    std::uint64_t arity = symbol->get_arity();
    if (arity > 3) {
        // A wide node would cost a heap block per lookup: probe in scratch memory first.
        if (wide_probe.size() < 2 + arity) {
            wide_probe.resize(2 + arity);
        }
        Term_* probe = ::new (wide_probe.data()) Term_(0, symbol);
        for (std::uint64_t i = 0; i < arity; ++i) {
            probe->set_child(i, children[i]);
        }
        auto it = terms.find(probe);
        if (it != terms.end()) {
            return *it;
        }
    }
    // The candidate is built in its final cell; on a hit the cell goes straight back.
    Term_* cand = ::new (take_cell(arity)) Term_(0, symbol);
    for (std::uint64_t i = 0; i < arity; ++i) {
        cand->set_child(i, children[i]);
    }
    std::pair<TermSet::iterator, bool> res;
    try {
        res = terms.insert(cand);
    } catch (...) {
        give_back(cand, arity);
        throw;
    }
    if (!res.second) {
        give_back(cand, arity);
        return *res.first;
    }
    cand->id = next_id++;
    if (arity > 3) {
        ++wide_terms;
    }
    return cand;
}

void TermBank::release_free_memory() {
    pool0.release_free_chunks();
    pool1.release_free_chunks();
    pool2.release_free_chunks();
    pool3.release_free_chunks();
    // A table left mostly empty (by a collection after a large popped level) is rebuilt at
    // the size its terms need: its bucket array would otherwise stay resident.
    if (terms.bucket_count() > hsh::primes[10] && terms.size() * 8 < terms.bucket_count()) {
        TermSet fitted;
        for (Term_* t : terms) fitted.insert(t);
        terms.swap(fitted);
    }
    terms.release_free_nodes();
}

std::uint64_t TermBank::remove_unseen(const std::vector<bool>& seen) {
    // Allocates nothing: a collection often runs where memory is exhausted. A dead term is
    // unhashed while every term whose hash or equality may read it (its dead parents, its
    // chain neighbours) is still allocated, so nothing is freed until all dead non-constants
    // are out of the table; they wait in a list linked through their first child slot, which
    // nothing reads once the term is unhashed (a parent's hash reads only the child's id).
    // Dead constants go last: no dead parent is left to read their ids. Each walk steps past
    // a term before unhashing it, which leaves the iterator valid.
    auto dead = [&seen](Term_ const* t) {
        std::uint64_t id = t->get_id();
        return id >= seen.size() || !seen[id];
    };
    std::uint64_t max_kept = 0;
    std::uint64_t removed = 0;
    Term_* freed = nullptr;
    for (auto it = terms.begin(); it != terms.end();) {
        Term_* t = *it;
        ++it;
        if (!dead(t)) {
            if (t->get_id() > max_kept) max_kept = t->get_id();
        } else if (t->get_arity() > 0) {
            terms.erase(t);
            t->set_child(0, freed);
            freed = t;
        }
    }
    for (auto it = terms.begin(); it != terms.end();) {
        Term_* t = *it;
        ++it;
        if (dead(t)) {
            terms.erase(t);
            give_back(t, 0);
            ++removed;
        }
    }
    while (freed != nullptr) {
        Term_* t = freed;
        freed = const_cast<Term_*>(t->get_child(0));
        std::uint64_t arity = t->get_arity();
        if (arity > 3) --wide_terms;
        give_back(t, arity);
        ++removed;
    }
    next_id = max_kept + 1;
    return removed;
}

}  // namespace tarn
