// Owner of every term node of one term manager, and the hash-consing table that keeps them
// maximally shared: make_term returns the one node with a given head and children, creating
// it on first request. The bank checks and simplifies nothing (the manager does both first).
//
// Nodes of arity 0 to 3 live in pool cells (chunks of 1024 cells); larger nodes get a heap
// block of their exact size. Ids are given in entry order from 1, so a node's id exceeds its
// children's. The head symbols must outlive the bank: destroying a node reads its arity.
#pragma once

#include <cstdint>
#include <vector>

#include "terms/term.h"
#include "util/hashmap.h"
#include "util/mempool.h"

namespace tarn {

class TermBank {
  public:
    struct Term_hash {
        std::size_t operator()(Term_ const* t) const;
    };
    struct Term_eq {
        bool operator()(Term_ const* a, Term_ const* b) const;
    };
    using TermSet = hsh::HashSet<Term_*, Term_hash, Term_eq>;
    using const_iterator = TermSet::const_iterator;

    TermBank();
    ~TermBank();
    TermBank(const TermBank&) = delete;
    TermBank& operator=(const TermBank&) = delete;

    // The unique term with this head and these children (as many as the head's arity; may be
    // null for arity 0). A hit allocates nothing once the pools hold a free cell (wide nodes
    // are looked up in a scratch node before a heap block is taken).
    Term_ const* make_term(Symbol const* symbol, Term_ const* const* children);

    // Frees every term whose bit in `seen` (indexed by id) is clear or missing, and lowers the
    // next id to one above the largest kept id. Returns the number of terms freed. The kept
    // terms must be closed under children. Allocates nothing.
    std::uint64_t remove_unseen(const std::vector<bool>& seen);
    // Gives the chunks of node and table cells that hold no term back to the system, and
    // shrinks a table left mostly empty. On std::bad_alloc the bank is unchanged but for
    // chunks already given back.
    void release_free_memory();

    std::size_t size() const { return terms.size(); }
    std::uint64_t get_next_id() const { return next_id; }

    // All terms, in no meaningful order; invalidated by any insertion or removal.
    const_iterator begin() const { return terms.begin(); }
    const_iterator end() const { return terms.end(); }

  private:
    void* take_cell(std::uint64_t arity);
    void give_back(Term_* t, std::uint64_t arity);

    MemoryPool<16> pool0;
    MemoryPool<24> pool1;
    MemoryPool<32> pool2;
    MemoryPool<40> pool3;
    TermSet terms;
    std::uint64_t next_id = 1;
    // Entered nodes of arity 4 or more (heap blocks); when 0, destruction skips the walk.
    std::size_t wide_terms = 0;
    // Scratch node (header and children) in which wide candidates are looked up.
    std::vector<std::uint64_t> wide_probe;
};

}  // namespace tarn
