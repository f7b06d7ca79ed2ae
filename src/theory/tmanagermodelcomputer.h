// `TManagerModelComputer`: the theory manager's answer to the array solver's questions about
// values other theories own (the value of an integer index comes from arithmetic, of a
// bit-vector element from the bit-vector solver, ...), and the default array of each array
// type. The manager creates exactly one, owns it, and hands it to the array solver.
//
// While compute and operator() run, the array solver's enabled flag in the manager is cleared
// (and restored on every exit), so that the manager's model functions never call back into
// the array solver. At most one combined model is built per total assignment: `pending` is set
// by the manager when an assignment is final and cleared by compute.
#pragma once

#include <cstddef>

#include "terms/typeuniverse.h"
#include "theory/arraymodelcomputer.h"
#include "util/hashmap.h"

namespace tarn {

class TheoryManager;
class TheorySolver;

class TManagerModelComputer : public arr::ModelComputer {
  public:
    TManagerModelComputer(TheoryManager* manager, std::size_t arr_index)
        : manager(manager), arr_index(arr_index) {}
    TManagerModelComputer(const TManagerModelComputer&) = delete;
    TManagerModelComputer& operator=(const TManagerModelComputer&) = delete;
    // The witness constants stay with the term manager.
    ~TManagerModelComputer() override {}

    bool compute() override;
    Term_ const* operator()(Term_ const* t) override;
    // Makes t an interface term of every non-EUF solver that owns its type, notifying each of
    // them once; follows the manager's backtracking.
    void notify(Term_ const* t) override;
    int get_hint(Term_ const* t) override;
    Term_ const* get_base_array_value(Type const* array_type) override;

    // Whether s treats the type of t as foreign (asked on a fresh constant of that type).
    bool is_alien_type(TheorySolver* s, Term_ const* t);

    void set_pending() { pending = true; }
    bool is_pending() const { return pending; }

  private:
    // The first enabled non-EUF solver owning the type of t, or null.
    TheorySolver* owner_of(Term_ const* t);
    // The default element of an array whose elements are of type t (not an array type).
    Term_ const* default_element(Type const* t);

    TheoryManager* manager;
    bool pending = false;
    std::size_t arr_index;
    struct TypeHash {
        std::size_t operator()(Type const* t) const { return t->get_id(); }
    };
    hsh::HashMap<Type const*, Term_ const*, TypeHash> type_witnesses;
};

}  // namespace tarn
