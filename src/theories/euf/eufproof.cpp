#include "theories/euf/eufproof.h"

#include <cassert>
#include <utility>

#include "terms/termmanager.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace euf {

namespace {
// Nodes whose count reached zero while an outer release was deleting: the outer call deletes
// them, so a destructor never deletes its children itself.
thread_local std::vector<EqProof*>* release_queue = nullptr;
}  // namespace

EqProof::~EqProof() = default;

Term_ const* EqProof::get_left() const { return nullptr; }
Term_ const* EqProof::get_right() const { return nullptr; }

void EqProof::release(EqProof* p) {
    if (!p) return;
    assert(p->count > 0);
    if (--p->count > 0) return;
    if (release_queue) {
        release_queue->push_back(p);
        return;
    }
    std::vector<EqProof*> queue;
    release_queue = &queue;
    queue.push_back(p);
    while (!queue.empty()) {
        EqProof* q = queue.back();
        queue.pop_back();
        delete q;
    }
    release_queue = nullptr;
}

EqTrans::~EqTrans() {
    for (EqProof* p : steps) release(p);
}

EqCongr::~EqCongr() {
    for (EqProof* p : args) release(p);
}

EqNeq::~EqNeq() { release(proof); }

Term_ const* EqNeq::get_left() const { return second ? atom : atom->get_child(0); }
Term_ const* EqNeq::get_right() const { return second ? second : atom->get_child(1); }

EqNumericNeq::~EqNumericNeq() { release(proof); }

EqNumericRel::~EqNumericRel() {
    release(first);
    release(second);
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
