// Switches the term manager's type checking off for a scope and puts the previous setting back
// on every exit. Only that switch: a rebuild inside the scope may install a new simplifier,
// which must stay.
#pragma once

#include "terms/termmanager.h"

namespace tarn {

class TypeCheckingOff {
  public:
    explicit TypeCheckingOff(TermManager* m) : manager(m), saved(m->get_type_checking()) {
        m->set_type_checking(false);
    }
    ~TypeCheckingOff() { manager->set_type_checking(saved); }
    TypeCheckingOff(const TypeCheckingOff&) = delete;
    TypeCheckingOff& operator=(const TypeCheckingOff&) = delete;

  private:
    TermManager* manager;
    bool saved;
};

}  // namespace tarn
