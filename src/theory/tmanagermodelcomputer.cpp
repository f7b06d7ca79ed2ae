// The array model computer over the theory manager's other solvers.
#include "theory/tmanagermodelcomputer.h"

#include <vector>

#include "terms/termmanager.h"
#include "theory/theorymanager.h"

namespace tarn {

namespace {

// Hides one solver from the manager's loops while the model functions run.
class HiddenSolver {
  public:
    HiddenSolver(std::vector<bool>& enabled, std::size_t index)
        : enabled(enabled), index(index), was(enabled[index]) {
        enabled[index] = false;
    }
    ~HiddenSolver() { enabled[index] = was; }
    HiddenSolver(const HiddenSolver&) = delete;
    HiddenSolver& operator=(const HiddenSolver&) = delete;

  private:
    std::vector<bool>& enabled;
    std::size_t index;
    bool was;
};

}  // namespace

bool TManagerModelComputer::compute() {
    if (!pending) return false;
    HiddenSolver hidden(manager->enabled, arr_index);
    // A solver that queued lemmas in this final check (a branch of the integer layer) has no
    // model to give; the check after those lemmas builds it.
    if (manager->has_lemmas()) return false;
    manager->build_model();
    pending = false;
    return true;
}

bool TManagerModelComputer::is_alien_type(TheorySolver* s, Term_ const* t) {
    Type const* type = t->get_symbol()->get_output_type();
    auto it = type_witnesses.find(type);
    Term_ const* witness;
    if (it != type_witnesses.end()) {
        witness = it->second;
    } else {
        TermManager* tm = manager->manager;
        witness = tm->make_constant(tm->make_unique_symbol(".tp2const", type));
        type_witnesses.insert({type, witness});
    }
    return s->is_alien(witness);
}

TheorySolver* TManagerModelComputer::owner_of(Term_ const* t) {
    for (std::size_t i = 0; i < TheoryManager::NUM_SOLVERS; ++i) {
        if (!manager->enabled[i]) continue;
        TheorySolver* s = manager->solvers[i];
        if (!s->is_euf_extension() && !is_alien_type(s, t)) return s;
    }
    return nullptr;
}

Term_ const* TManagerModelComputer::operator()(Term_ const* t) {
    HiddenSolver hidden(manager->enabled, arr_index);
    if (manager->manager->get_tag(t->get_symbol()) == SymbolTag::ARRAY_READ) {
        if (TheorySolver* owner = owner_of(t)) {
            Term_ const* v = owner->get_model_value(t);
            // A non-linear check confirmed in a nested context values the arithmetic terms
            // anew, as the manager's values do: the read's element must be that value.
            TheorySolver* na = manager->solvers[TheoryManager::NA];
            if (na != owner && manager->enabled[TheoryManager::NA]) {
                if (Term_ const* w = na->get_model_value(t)) v = w;
            }
            return v;
        }
        if (manager->euf_enabled()) {
            return manager->solvers[TheoryManager::EUF]->get_model_value(t);
        }
        return nullptr;
    }
    return manager->get_model_value(t);
}

int TManagerModelComputer::get_hint(Term_ const* t) {
    if (!manager->manager->is_array_read(t->get_symbol())) return -1;
    if (TheorySolver* owner = owner_of(t)) return owner->get_model_value_hint(t);
    if (manager->euf_enabled()) {
        return manager->solvers[TheoryManager::EUF]->get_model_value_hint(t);
    }
    return -1;
}

void TManagerModelComputer::notify(Term_ const* t) {
    typedef TheoryManager::TCombUndoFrame Frame;
    const bool was_interface = manager->is_interface_term(t);
    bool notified = false;
    for (std::size_t i = 0; i < TheoryManager::NUM_SOLVERS; ++i) {
        if (!manager->enabled[i]) continue;
        TheorySolver* s = manager->solvers[i];
        if (s->is_euf_extension() || is_alien_type(s, t)) continue;
        std::uint16_t& mask = manager->notified_solvers[t];
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << i);
        if (mask & bit) continue;
        mask |= bit;
        manager->push_frame(Frame::SOLVER_BIT, static_cast<std::int32_t>(i), t);
        s->notify_interface_term(t);
        notified = true;
    }
    // One interface-term frame, and only for a term that was none: undoing it must not take
    // away a term that detection recorded earlier.
    if (notified && !was_interface) {
        manager->interface_terms.insert(t);
        manager->push_frame(Frame::INTERFACE_TERM, 0, t);
    }
}

Term_ const* TManagerModelComputer::default_element(Type const* e) {
    TermManager* tm = manager->manager;
    std::uint64_t w, ex, m;
    if (e == tm->get_int_type() || e == tm->get_real_type()) return tm->make_number(0);
    if (tm->is_bv_type(e, &w)) return tm->make_bv_number(0, w);
    if (tm->is_fp_type(e, &ex, &m)) return tm->make_fp_bits_number(QNumber(0), ex, m);
    if (e == tm->get_fprounding_type()) return tm->make_fprounding_even();
    return tm->make_constant(tm->make_symbol("@_arr_zero_" + e->to_str(), e));
}

Term_ const* TManagerModelComputer::get_base_array_value(Type const* array_type) {
    TermManager* tm = manager->manager;
    auto is_array = [tm](Type const* t) {
        return t->get_num_components() == 3 && t->get_component(0) == tm->get_array_base_type();
    };
    if (!is_array(array_type)) {
        throw TermManager::error("type error. type " + array_type->to_str() + " is not an array");
    }
    // Nested array types from the outside in; the default is built from the inside out.
    std::vector<Type const*> chain{array_type};
    while (is_array(chain.back()->get_component(2)))
        chain.push_back(chain.back()->get_component(2));
    Term_ const* d = default_element(chain.back()->get_component(2));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) d = tm->make_array_const(*it, d);
    return d;
}

}  // namespace tarn
