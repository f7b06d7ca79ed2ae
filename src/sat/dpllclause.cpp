#include "sat/dpllclause.h"

#include <new>

#include "util/exception.h"

namespace tarn {
namespace dpll {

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
    void* mem = std::malloc(words * sizeof(std::uint32_t));
    if (!mem) throw std::bad_alloc();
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
