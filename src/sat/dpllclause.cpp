#include "sat/dpllclause.h"

#include <sys/mman.h>

#include <new>

#include "util/exception.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TARN_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TARN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TARN_POISON(p, n) ((void)(p), (void)(n))
#define TARN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tarn {
namespace dpll {

namespace clause_arena {

std::uint32_t* base = nullptr;

namespace {

// The range reserved: 2^31 words when the system grants it, less under an address-space limit
// or strict overcommit. Pages are committed only when touched.
std::size_t range_words = 0;
std::size_t used_words = 0;
constexpr unsigned EXACT_CLASSES = 64;
constexpr unsigned CLASSES = EXACT_CLASSES + 1 + 26;

// Free lists: exact sizes up to 64 words, then powers of two. A free block's first word holds
// the reference of the next one (0: none; word 0 of the range is never handed out).
std::uint32_t free_heads[CLASSES];
std::size_t live = 0;

unsigned size_class(std::size_t words, std::size_t& rounded) {
    if (words <= EXACT_CLASSES) {
        rounded = words;
        return static_cast<unsigned>(words);
    }
    unsigned k = 7;
    while ((std::size_t(1) << k) < words) ++k;
    rounded = std::size_t(1) << k;
    return EXACT_CLASSES + (k - 6);
}

void reserve_range() {
    for (std::size_t words = std::size_t(1) << 31; words >= (std::size_t(1) << 24); words /= 2) {
        void* p = mmap(nullptr, words * 4, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) {
            base = static_cast<std::uint32_t*>(p);
            range_words = words;
            used_words = 1;
            return;
        }
    }
    throw std::bad_alloc();
}

}  // namespace

void* allocate(std::size_t words) {
    if (words == 0) words = 1;
    std::size_t rounded;
    const unsigned cls = size_class(words, rounded);
    if (free_heads[cls]) {
        std::uint32_t* p = base + free_heads[cls];
        TARN_UNPOISON(p, rounded * 4);
        free_heads[cls] = p[0];
        ++live;
        return p;
    }
    if (!base) reserve_range();
    if (rounded > range_words - used_words) throw std::bad_alloc();
    std::uint32_t* p = base + used_words;
    used_words += rounded;
    ++live;
    return p;
}

void deallocate(void* block, std::size_t words) {
    if (words == 0) words = 1;
    --live;
    std::uint32_t* p = static_cast<std::uint32_t*>(block);
    std::size_t rounded;
    const unsigned cls = size_class(words, rounded);
    p[0] = free_heads[cls];
    free_heads[cls] = ref_of(block);
    // A large block's pages go back to the system until the block is reused.
    if (rounded >= (std::size_t(1) << 16)) {
        const std::uintptr_t page = 4096;
        std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p + 1) + page - 1) & ~(page - 1);
        std::uintptr_t to = reinterpret_cast<std::uintptr_t>(p + rounded) & ~(page - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
    TARN_POISON(p + 1, (rounded - 1) * 4);
}

std::size_t live_blocks() { return live; }

}  // namespace clause_arena

void Clause::compute_signature(int skip_var) {
    std::uint32_t sig = 0;
    for (Lit p : *this) {
        if (var(p) != skip_var) sig |= 1u << (static_cast<unsigned>(var(p)) % 32);
    }
    set_signature(sig);
}

Clause* Clause_new(bool ext, int id, const Lit* lits, std::uint32_t n, bool learnt, bool theory) {
    if (n > Clause::MAX_SIZE) {
        throw Exception("max clause size exceeded (size: ")
            << n << ", max: " << Clause::MAX_SIZE << ")";
    }
    std::size_t words = static_cast<std::size_t>(n) + (ext ? 6 : 4);
    void* mem = clause_arena::allocate(words);
    Clause* c = new (mem) Clause;
    c->header = n;
    if (n) std::memcpy(c->lits, lits, n * sizeof(Lit));
    c->trailer(0) = (static_cast<std::uint32_t>(id) << 1) | (ext ? 1u : 0u);
    c->trailer(1) = 1u | (learnt ? 1u << 30 : 0u) | (theory ? Clause::THEORY_BIT : 0u);
    if (learnt) {
        c->set_activity(0.0f);
    } else {
        c->compute_signature();
    }
    if (ext) {
        c->trailer(3) = 0;
        c->trailer(4) = static_cast<std::uint32_t>(-1);
    }
    return c;
}

Clause* Clause_new(bool ext, int id, const std::vector<Lit>& lits, bool learnt, bool theory) {
    if (lits.size() > Clause::MAX_SIZE) {
        throw Exception("max clause size exceeded (size: ")
            << lits.size() << ", max: " << Clause::MAX_SIZE << ")";
    }
    return Clause_new(ext, id, lits.data(), static_cast<std::uint32_t>(lits.size()), learnt,
                      theory);
}

std::ostream& operator<<(std::ostream& out, const Clause& c) {
    static const char* const states[] = {"A", "N", "I", "L", "D"};
    out << "C" << c.id();
    if (c.learnt()) out << "L";
    if (c.theory()) out << "T";
    out << "(";
    for (std::uint32_t i = 0; i < c.size(); ++i) {
        if (i) out << " ";
        if (sign(c[i])) out << "~";
        out << var(c[i]);
    }
    const char* state = "A";
    int label = -1;
    if (c.ext()) {
        std::uint32_t s = c.pre_state() & 0x3FFFFFFFu;
        state = s < 5 ? states[s] : "?";
        label = c.label_var();
    }
    out << " S:" << state << " L:" << label << " lrnt:" << (c.learnt() ? 1 : 0) << ")";
    return out;
}

}  // namespace dpll
}  // namespace tarn
