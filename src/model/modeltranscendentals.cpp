/*
 * Spots transcendental operators by their tags, and folds the few applications whose result is
 * rational; callers that can do neither report the shared error text instead of guessing a value.
 */
#include "model/modeltranscendentals.h"

#include "terms/termvisitor.h"

namespace tarn {

const char* const transcendental_model_error =
    "unimplemented: model generation with transcendental functions";

bool is_transcendental_tag(SymbolTag::tag tag) {
    switch (tag) {
        case SymbolTag::PI:
        case SymbolTag::EXP:
        case SymbolTag::SIN:
        case SymbolTag::LOG:
        case SymbolTag::POW:
        case SymbolTag::ASIN:
            return true;
        default:
            return false;
    }
}

namespace {

class TranscendentalFinder {
  public:
    explicit TranscendentalFinder(TermManager* mgr) : mgr(mgr) {}

    int visit(Term_ const* t, bool pre) {
        if (!pre) return 2;
        if (is_transcendental_tag(mgr->get_tag(t->get_symbol()))) {
            found = true;
            return 0;
        }
        return 2;
    }

    // Set once and not reset, so a finder answers for one set of roots.
    bool found = false;

  private:
    TermManager* mgr;
};

}  // namespace

bool has_transcendental(TermManager* mgr, const std::vector<Term_ const*>& roots,
                        std::vector<bool>* marks) {
    TranscendentalFinder finder(mgr);
    TermVisitor<TranscendentalFinder> walk(&finder, true, marks);
    for (Term_ const* r : roots) {
        walk.visit(r, false);
        if (finder.found) break;
    }
    // Runs after an early break too: the marks belong to the caller, and a leftover mark could
    // hide a term from the next walk that uses them.
    walk.clear_marks();
    return finder.found;
}

Term_ const* exact_transcendental_value(TermManager* mgr, Symbol const* s,
                                        const std::vector<Term_ const*>& args) {
    // Turns away pi, which has no argument, and pow, which has two.
    if (args.size() != 1) return nullptr;
    QNumber a;
    if (!mgr->is_number(args[0]->get_symbol(), &a)) return nullptr;
    // Zero is the only rational where exp, sin and asin are rational, and 1 the only one for log:
    // log 1 gives 0, exp 1 gives null.
    switch (mgr->get_tag(s)) {
        case SymbolTag::EXP:
            return a == QNumber(0) ? mgr->make_number(1) : nullptr;
        case SymbolTag::SIN:
        case SymbolTag::ASIN:
            return a == QNumber(0) ? mgr->make_number(0) : nullptr;
        case SymbolTag::LOG:
            return a == QNumber(1) ? mgr->make_number(0) : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace tarn
