#include "sat/dpllclause.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

// The range is reserved in proportion to use: it starts at 1 MB and doubles in place, up to
// 2^31 words. Pages are committed only when touched. Under an address-space limit a big
// reservation made up front would starve every other allocation.
constexpr std::size_t MAX_WORDS = std::size_t(1) << 31;
constexpr std::size_t FIRST_WORDS = std::size_t(1) << 18;
constexpr std::size_t STEP_WORDS = std::size_t(1) << 18;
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

// Maps the words at `at` exactly, or nothing.
bool map_at(std::uint32_t* at, std::size_t words) {
    void* p = mmap(at, words * 4, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    if (p != at) {
        munmap(p, words * 4);
        return false;
    }
    return true;
}

// Where the range can grow in place: mid-way between the heap, which grows up, and the
// mapping area, which grows down from near the top of the address space.
std::uint32_t* place_range() {
    const std::uintptr_t heap = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* probe = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return nullptr;
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(probe);
    munmap(probe, 4096);
    const std::uintptr_t room = MAX_WORDS * 4;
    if (heap == std::uintptr_t(-1) || top < heap || top - heap < 4 * room) return nullptr;
    const std::uintptr_t at = (heap + (top - heap) / 2) & ~(room - 1);
    return reinterpret_cast<std::uint32_t*>(at);
}

void reserve_range() {
    std::uint32_t* at = place_range();
    if (at && map_at(at, FIRST_WORDS)) {
        base = at;
        range_words = FIRST_WORDS;
        used_words = 1;
        return;
    }
    // No room to grow in place: one range up front, the largest power of two that maps within
    // a quarter of what an address-space limit allows.
    std::size_t cap = MAX_WORDS;
    struct rlimit lim;
    if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        cap = std::min<std::size_t>(cap, lim.rlim_cur / 16);
    }
    for (std::size_t words = MAX_WORDS; words >= FIRST_WORDS; words /= 2) {
        if (words > cap && words > FIRST_WORDS) continue;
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

// Extends the range in place to hold `words` more: doubled when that maps, else by what is
// needed in steps of 1 MB; the standard allocation failure when neither maps.
void grow_range(std::size_t words) {
    const std::size_t need = used_words + words;
    if (need > MAX_WORDS) throw std::bad_alloc();
    // Whole steps, so the range ends on a page boundary (MAX_WORDS is a whole number of them).
    const std::size_t stepped = (need + STEP_WORDS - 1) / STEP_WORDS * STEP_WORDS;
    const std::size_t doubled = std::min(MAX_WORDS, std::max(range_words * 2, stepped));
    for (std::size_t target : {doubled, stepped}) {
        if (map_at(base + range_words, target - range_words)) {
            range_words = target;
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
    if (rounded > range_words - used_words) grow_range(rounded);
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
