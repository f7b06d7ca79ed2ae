// Pools of words for the bit-blasters: a word is a vector of bits (bit literals or AIG edges)
// handed out by pointer. Word objects live in an `ObjectPool` (1024 per chunk); a released
// word keeps its storage on the free list, so the next take of a word of similar width costs
// no allocation. The pool destroys every word it made when it dies, so a word that an
// exception dropped between its take and its owner's records leaks nothing.
#pragma once

#include <cstddef>
#include <vector>

#include "util/mempool.h"

namespace tarn {
namespace bv {

template <class Bit>
class WordPool {
  public:
    using Word = std::vector<Bit>;

    WordPool() : objects(1024, 1.0f, 0) {}
    WordPool(const WordPool&) = delete;
    WordPool& operator=(const WordPool&) = delete;
    ~WordPool() {
        for (Word* w : made) objects.free(w);
    }

    // A word of n entries, all Bit().
    Word* alloc(std::size_t n) {
        Word* w;
        if (spare.empty()) {
            made.push_back(nullptr);
            try {
                w = objects.alloc();
            } catch (...) {
                made.pop_back();
                throw;
            }
            made.back() = w;
        } else {
            w = spare.back();
            spare.pop_back();
        }
        w->assign(n, Bit());
        return w;
    }

    // A copy of `src`.
    Word* copy(const Word& src) {
        Word* w = alloc(0);
        w->assign(src.begin(), src.end());
        return w;
    }

    void release(Word* w) {
        w->clear();
        spare.push_back(w);
    }

  private:
    ObjectPool<Word> objects;
    std::vector<Word*> made;  // every word, held or spare
    std::vector<Word*> spare;
};

// A pooled temporary given back when the scope ends.
template <class Bit>
class PooledWord {
  public:
    PooledWord(WordPool<Bit>& pool, std::size_t n) : pool(pool), w(pool.alloc(n)) {}
    PooledWord(WordPool<Bit>& pool, typename WordPool<Bit>::Word* taken) : pool(pool), w(taken) {}
    PooledWord(const PooledWord&) = delete;
    PooledWord& operator=(const PooledWord&) = delete;
    ~PooledWord() {
        if (w) pool.release(w);
    }

    typename WordPool<Bit>::Word& operator*() const { return *w; }
    typename WordPool<Bit>::Word* operator->() const { return w; }
    typename WordPool<Bit>::Word* get() const { return w; }
    // Hands the word over to the caller.
    typename WordPool<Bit>::Word* take() {
        auto* r = w;
        w = nullptr;
        return r;
    }

  private:
    WordPool<Bit>& pool;
    typename WordPool<Bit>::Word* w;
};

}  // namespace bv
}  // namespace tarn
