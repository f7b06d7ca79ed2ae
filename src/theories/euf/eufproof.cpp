#include "theories/euf/eufproof.h"

#include <cassert>
#include <utility>

#include "terms/termmanager.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace euf {

Term_ const* EqProof::get_left() const { return nullptr; }
Term_ const* EqProof::get_right() const { return nullptr; }

EqTrans::~EqTrans() {
    for (EqProof* p : steps) tarn::proof::release(p);
}

EqCongr::~EqCongr() {
    for (EqProof* p : args) tarn::proof::release(p);
}

EqNeq::~EqNeq() { tarn::proof::release(proof); }

Term_ const* EqNeq::get_left() const { return second ? atom : atom->get_child(0); }
Term_ const* EqNeq::get_right() const { return second ? second : atom->get_child(1); }

EqNumericNeq::~EqNumericNeq() { tarn::proof::release(proof); }

EqNumericRel::~EqNumericRel() {
    tarn::proof::release(first);
    tarn::proof::release(second);
}

EqConflict::EqConflict(Solver* engine, const std::vector<Term_ const*>& lits)
    : engine(engine), literals(lits) {
    assert(!literals.empty());
    std::swap(literals.front(), literals.back());
}

EqConflict::EqConflict(Solver* engine, Term_ const* t, const std::vector<Term_ const*>& lits)
    : engine(engine), literals(lits) {
    literals.push_back(engine->get_term_manager()->make_not(t));
}

EqProof* EqConflict::compute() { return engine->get_real_proof(this); }

}  // namespace euf
}  // namespace tarn
