// `TermVisitor`: the iterative depth-first traversal of the term DAG that every walker of the
// system instantiates. It never recurses (an explicit stack holds the path), so term depth is
// bounded by memory only, and with visit_once a shared sub-term is entered once however often
// it occurs.
//
// Protocol: the callback's visit(t, true) runs before t's children and answers 0 (stop the
// whole traversal), 1 (skip the children: the post-visit follows at once) or 2 (descend);
// visit(t, false) runs after the children and answers 0 to stop, anything else to go on.
// Children are pushed in index order, so the LAST child is entered first. The callback is
// called directly (not virtually); any class with that `visit` works.
//
// Marks: two bits per term id, bit 2*id "done" (post-visit ran; kept only with visit_once) and
// bit 2*id+1 "open" (pre-visit ran, post-visit pending), in the visitor's own vector or in an
// external one (usually TermManager::get_visit_marks()). A traversal started from inside a
// callback must use another mark vector than the running one. visit(root, true) clears every
// mark this visitor set since the last reset, also when an exception passes; without reset the
// marks stay, so a later visit with visit_once skips every finished term.
#pragma once

#include <cstdint>
#include <vector>

#include "terms/term.h"

namespace tarn {

class TermVisitorCallback {
  public:
    virtual ~TermVisitorCallback();
    // The base descends everywhere.
    virtual int visit(Term_ const* t, bool pre);
};

template <class Callback>
class TermVisitor {
  public:
    // `marks` (not owned) replaces the visitor's own mark vector when given.
    TermVisitor(Callback* callback, bool visit_once, std::vector<bool>* marks = nullptr)
        : callback(callback), visit_once(visit_once), marks(marks ? marks : &own_marks) {}
    TermVisitor(const TermVisitor&) = delete;
    TermVisitor& operator=(const TermVisitor&) = delete;

    // Traverses root; with reset, clears the marks set since the last reset on the way out.
    // Not re-entrant: a callback must not call visit on the visitor that calls it.
    void visit(Term_ const* root, bool reset);

    // Clears the marks set since the last reset (for callers that never pass reset).
    void clear_marks() { CacheCleaner(true, marks, &touched); }

  private:
    struct CacheCleaner {
        bool active;
        std::vector<bool>* marks;
        std::vector<Term_ const*>* touched;
        CacheCleaner(bool active, std::vector<bool>* marks, std::vector<Term_ const*>* touched)
            : active(active), marks(marks), touched(touched) {}
        CacheCleaner(const CacheCleaner&) = delete;
        CacheCleaner& operator=(const CacheCleaner&) = delete;
        ~CacheCleaner() {
            if (!active) {
                return;
            }
            std::vector<bool>& m = *marks;
            for (Term_ const* t : *touched) {
                std::uint64_t b = 2 * t->get_id();
                if (b + 1 < m.size()) {
                    m[b] = false;
                    m[b + 1] = false;
                }
            }
            touched->clear();
        }
    };

    bool done(Term_ const* t) const {
        std::uint64_t b = 2 * t->get_id();
        return b < marks->size() && (*marks)[b];
    }
    bool open(Term_ const* t) const {
        std::uint64_t b = 2 * t->get_id() + 1;
        return b < marks->size() && (*marks)[b];
    }
    // Grows the vector to hold both bits of t: to max(2*id + 2, twice its size).
    void reserve_bits(Term_ const* t) {
        std::uint64_t need = 2 * t->get_id() + 2;
        std::size_t n = marks->size();
        if (n < need) {
            marks->resize(need > 2 * n ? need : 2 * n, false);
        }
    }

    Callback* callback;
    bool visit_once;
    std::vector<bool> own_marks;
    std::vector<bool>* marks;
    std::vector<Term_ const*> touched;
    std::vector<Term_ const*> stack;  // reused across calls; empty between them
};

template <class Callback>
void TermVisitor<Callback>::visit(Term_ const* root, bool reset) {
    CacheCleaner cleaner(reset, marks, &touched);
    stack.clear();
    stack.push_back(root);
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        if (visit_once && done(t)) {
            stack.pop_back();
            continue;
        }
        bool post = open(t);
        if (!post) {
            int g = callback->visit(t, true);
            reserve_bits(t);
            (*marks)[2 * t->get_id() + 1] = true;
            touched.push_back(t);
            if (g == 0) {
                stack.clear();
                return;
            }
            if (g == 1) {
                post = true;
            } else {
                std::size_t before = stack.size();
                for (Term_ const* c : *t) {
                    if (!visit_once || !done(c)) {
                        stack.push_back(c);
                    }
                }
                post = (stack.size() == before);
            }
        }
        if (post) {
            stack.pop_back();
            int g = callback->visit(t, false);
            std::uint64_t b = 2 * t->get_id();
            if (visit_once) {
                (*marks)[b] = true;
            } else {
                (*marks)[b + 1] = false;
            }
            if (g == 0) {
                stack.clear();
                return;
            }
        }
    }
}

}  // namespace tarn
