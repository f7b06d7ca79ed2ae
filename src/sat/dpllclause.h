// SAT literals and clause blocks of the CDCL engine.
//
// A `dpll::Lit` is 2v + sign (sign 1 = negated). A `dpll::Clause` is one malloc'd block of
// 32-bit words: header (size in the low 24 bits, LBD in the top 8), the literals, then a
// trailer: [id << 1 | ext], [refs (30 bits) | learnt << 30 | theory << 31], [float activity of a
// learnt clause, or the variable signature of any other], and, when `ext` is set, two words of
// the SAT-level preprocessor ([pre_state], [label_var]).
//
// Blocks are reference counted by hand: every list, proof node or table holding a clause owns
// one reference; `release` frees the block when the count reaches zero. Literal positions 0 and
// 1 are the watched literals of an attached clause.
//
// Blocks live in a process-wide arena (`clause_arena`): one reserved address range carved by a
// bump pointer and recycled through free lists per block size, so a block costs its words and
// nothing more, and is named by a 31-bit reference (its word offset from the base) that a watch
// stores in 4 bytes. Not thread-safe: engines run on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

namespace tarn {
namespace dpll {

typedef int Lit;

constexpr Lit lit_Undef = -2;
constexpr Lit lit_Error = -1;

inline int var(Lit p) { return p >> 1; }
inline bool sign(Lit p) { return p & 1; }
inline Lit mk_lit(int v, bool negated = false) { return v + v + static_cast<int>(negated); }
inline Lit neg(Lit p) { return p ^ 1; }

class Clause;

namespace clause_arena {
// Base of the arena's address range (reserved as it fills, committed as pages are touched).
extern std::uint32_t* base;

inline Clause* deref(std::uint32_t ref) { return reinterpret_cast<Clause*>(base + ref); }
inline std::uint32_t ref_of(const void* block) {
    return static_cast<std::uint32_t>(static_cast<const std::uint32_t*>(block) - base);
}
// A block of that many words (at least 1); the standard allocation failure when the arena's
// range (up to 2^31 words) or the system's memory runs out.
void* allocate(std::size_t words);
void deallocate(void* block, std::size_t words);
// Blocks allocated and not yet freed, over all engines (for leak checks in tests).
std::size_t live_blocks();
}  // namespace clause_arena

class Clause {
  public:
    static constexpr std::uint32_t MAX_SIZE = 0xFFFFFF;

    Clause(const Clause&) = delete;
    Clause& operator=(const Clause&) = delete;

    std::uint32_t size() const { return header & MAX_SIZE; }
    unsigned lbd() const { return header >> 24; }
    // Caps at 255.
    void set_lbd(unsigned l) { header = (header & MAX_SIZE) | ((l > 255 ? 255u : l) << 24); }

    Lit& operator[](std::uint32_t i) { return lits[i]; }
    Lit operator[](std::uint32_t i) const { return lits[i]; }
    Lit* begin() { return lits; }
    Lit* end() { return lits + size(); }
    const Lit* begin() const { return lits; }
    const Lit* end() const { return lits + size(); }

    bool ext() const { return trailer(0) & 1; }
    int id() const { return static_cast<std::int32_t>(trailer(0)) >> 1; }
    void set_id(int id) { trailer(0) = (static_cast<std::uint32_t>(id) << 1) | (trailer(0) & 1); }

    std::uint32_t refs() const { return trailer(1) & REFS_MASK; }
    bool learnt() const { return (trailer(1) >> 30) & 1; }
    bool theory() const { return trailer(1) >> 31; }
    void set_theory(bool t) { trailer(1) = (trailer(1) & ~THEORY_BIT) | (t ? THEORY_BIT : 0u); }

    float activity() const {
        float f;
        std::memcpy(&f, &trailer(2), sizeof f);
        return f;
    }
    void set_activity(float f) { std::memcpy(&trailer(2), &f, sizeof f); }
    std::uint32_t signature() const { return trailer(2); }
    void set_signature(std::uint32_t s) { trailer(2) = s; }
    // OR of 1 << (variable mod 32) over the literals whose variable is not `skip_var`.
    void compute_signature(int skip_var = -1);

    // Preprocessor words; only valid when ext() holds.
    std::uint32_t pre_state() const { return trailer(3); }
    void set_pre_state(std::uint32_t s) { trailer(3) = s; }
    int label_var() const { return static_cast<std::int32_t>(trailer(4)); }
    void set_label_var(int v) { trailer(4) = static_cast<std::uint32_t>(v); }

    // Takes one more reference.
    void retain() { ++trailer(1); }
    // Drops one reference and frees the block at zero; returns whether it was freed.
    bool release() {
        if ((--trailer(1) & REFS_MASK) != 0) return false;
        clause_arena::deallocate(this, size() + (ext() ? 6 : 4));
        return true;
    }

    // Transient detach mark used while many clauses leave the watch lists in one pass; it
    // lives in a reference-count bit that real counts never reach.
    bool detach_marked() const { return trailer(1) & DETACH_MARK; }
    void set_detach_mark(bool m) {
        trailer(1) = (trailer(1) & ~DETACH_MARK) | (m ? DETACH_MARK : 0u);
    }

  private:
    friend Clause* Clause_new(bool, int, const Lit*, std::uint32_t, bool, bool);

    static constexpr std::uint32_t REFS_MASK = 0x3FFFFFFF;
    static constexpr std::uint32_t THEORY_BIT = 0x80000000u;
    static constexpr std::uint32_t DETACH_MARK = 0x20000000u;

    Clause() = default;
    std::uint32_t& trailer(unsigned i) {
        return reinterpret_cast<std::uint32_t*>(lits)[size() + i];
    }
    const std::uint32_t& trailer(unsigned i) const {
        return reinterpret_cast<const std::uint32_t*>(lits)[size() + i];
    }

    std::uint32_t header;
    Lit lits[];
};

// Log and debug forms of literals: "~" for a negative literal, then the variable.
struct outlit {
    Lit lit;
};
inline std::ostream& operator<<(std::ostream& out, outlit p) {
    if (sign(p.lit)) out << "~";
    return out << var(p.lit);
}
// The literals of a vector, separated by single blanks.
struct outlits {
    const std::vector<Lit>& lits;
};
inline std::ostream& operator<<(std::ostream& out, const outlits& l) {
    for (std::size_t i = 0; i < l.lits.size(); ++i) out << (i ? " " : "") << outlit{l.lits[i]};
    return out;
}

// Allocates and fills one block: refs 1, activity 0.0 for a learnt clause, else the signature;
// with `ext` the preprocessor words are pre_state 0 and label_var -1. Throws `Exception` for more
// than 16,777,215 literals; the standard allocation failure when malloc fails.
Clause* Clause_new(bool ext, int id, const Lit* lits, std::uint32_t n, bool learnt, bool theory);
Clause* Clause_new(bool ext, int id, const std::vector<Lit>& lits, bool learnt, bool theory);

// Debug form: "C" id ["L"] ["T"] "(" literals " S:" state " L:" label " lrnt:" 0|1 ")".
std::ostream& operator<<(std::ostream& out, const Clause& c);

}  // namespace dpll
}  // namespace tarn
