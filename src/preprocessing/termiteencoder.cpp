// Term if-then-else: its two axioms, and the whole-formula simplifications that run before the
// encoding walk. The minimization and the three-argument conversion are described recursively;
// both run on explicit stacks here, keeping the pre-order counting of minimization calls and
// the then-before-else order of conversions.
#include "preprocessing/termiteencoder.h"

#include "util/terminationtest.h"

namespace tarn {

// The inner visitor runs while the outer one is still in the middle of its walk, so it gets
// private marks instead of sharing the manager's.
TermIteEncoder::TermIteEncoder(TermManager* manager, bool ite_minimization,
                               int ite_minimization_call_limit, bool term_ite_simplification)
    : manager(manager),
      ite_minimization(ite_minimization),
      ite_minimization_call_limit(ite_minimization_call_limit),
      term_ite_simplification(term_ite_simplification),
      visitor(this, true, &manager->get_visit_marks()),
      inner_visitor(this, true, &private_marks) {}

// Defines t by two implications written as clauses: c implies t equals the then branch, and not c
// implies t equals the else branch. `out` is left untouched, so no replacement is offered.
bool TermIteEncoder::operator()(TermManager* mgr, Term_ const* t, Term_ const*& out,
                                std::vector<Term_ const*>& axioms,
                                hsh::HashSet<Term_ const*>& added_constants) {
    (void)out;
    (void)added_constants;
    Term_ const* c = t->get_child(0);
    axioms.push_back(mgr->make_or(mgr->make_not(c), mgr->make_equal(t, t->get_child(1))));
    axioms.push_back(mgr->make_or(c, mgr->make_equal(t, t->get_child(2))));
    return true;
}

void TermIteEncoder::poll() const {
    if (termination_test) (*termination_test)();
}

// Minimization comes first and its result feeds the basic simplifications. The minimization state
// is reset on each call, while the caches of the basic pass are kept.
Term_ const* TermIteEncoder::simplify(Term_ const* t) {
    if (ite_minimization) {
        assumed.clear();
        stable.clear();
        calls = 0;
        t = aggressively_simplify(t);
    }
    if (!term_ite_simplification) return t;
    if (!manager->get_term_simplification()) {
        throw ConstraintEncoder::error(
            "can't perform Term-ITE simplifications because they are not enabled in the "
            "TermManager");
    }
    return do_basic_simplifications(t);
}

// ---------------------------------------------------------------- minimization

Term_ const* TermIteEncoder::aggressively_simplify(Term_ const* root) {
    // One activation of the recursion. An ite goes through states 0 to 4: condition, then branch,
    // result. A plain term uses state 1 to say that an argument's result is waiting in `ret`.
    struct Frame {
        Term_ const* t;
        int state;
        std::size_t next;      // next argument (plain terms)
        std::size_t base;      // start of this frame's results on `results`
        bool changed;
        Term_ const* cond;     // c' (ite terms)
    };
    std::vector<Frame> stack;
    std::vector<Term_ const*> results;
    Term_ const* ret = nullptr;
    bool ret_changed = false;
    // A limit of zero or less means no limit.
    const std::uint64_t limit = ite_minimization_call_limit > 0
                                    ? static_cast<std::uint64_t>(ite_minimization_call_limit)
                                    : 0;
    // A call either answers at once (budget spent, stable term) or opens a frame.
    auto call = [&](Term_ const* t) -> bool {
        // Calls answered from `stable` use up budget too. Once it is spent, terms come back as
        // they are, which is still correct because each step preserves equivalence.
        if (limit != 0) {
            if (calls >= limit) {
                ret = t;
                ret_changed = false;
                return false;
            }
            ++calls;
        }
        if (stable.find(t) != stable.end()) {
            ret = t;
            ret_changed = false;
            return false;
        }
        // Pushing may move the stack and invalidate the loop's reference `f`. That is why the loop
        // stores the next state before it calls, and does not touch `f` afterwards.
        stack.push_back(Frame{t, 0, 0, results.size(), false, nullptr});
        return true;
    };
    auto give = [&](Term_ const* r, bool changed) {
        ret = r;
        ret_changed = changed;
        stack.pop_back();
    };
    call(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        Term_ const* t = f.t;
        if (is_ite(t)) {
            switch (f.state) {
                case 0:
                    // A condition that is already assumed needs no simplification of its own.
                    if (assumed.find(t->get_child(0)) != assumed.end()) {
                        f.cond = t->get_child(0);
                        f.state = 2;
                        continue;
                    }
                    f.state = 1;
                    call(t->get_child(0));
                    continue;
                case 1:
                    f.cond = ret;
                    f.state = 2;
                    continue;
                case 2:
                    // Under an assumed condition the ite collapses to its then branch. For ite(c,
                    // f(ite(c, 1, 2)), 3), c is assumed while f(...) is processed, the inner ite
                    // becomes 1, and the result is ite(c, f(1), 3).
                    if (assumed.find(f.cond) != assumed.end()) {
                        f.state = 3;
                    } else {
                        assumed.insert(f.cond);
                        f.state = 4;
                    }
                    call(t->get_child(1));
                    continue;
                case 3:
                    if (!ret_changed) stable.insert(ret);
                    give(ret, ret_changed);
                    continue;
                default: {
                    // State 4 is reached only by the frame that inserted the condition, so erasing
                    // it cannot drop an assumption of an enclosing ite. The else branch is passed
                    // on without being simplified, since the assumption does not hold there.
                    assumed.erase(f.cond);
                    Term_ const* r = manager->make_term_ite(f.cond, ret, t->get_child(2));
                    give(r, true);
                    continue;
                }
            }
        }
        // Also reached when the call was answered at once without a new frame: `ret` is set in
        // both cases.
        if (f.state == 1) {
            results.push_back(ret);
            f.changed = f.changed || ret_changed;
            ++f.next;
        }
        f.state = 1;
        if (f.next < t->get_arity()) {
            call(t->get_child(f.next));
            continue;
        }
        Term_ const* r = t;
        if (t->get_arity() != 0) {
            // Nested frames have cut `results` back to their own base, so everything from f.base
            // on is this term's arguments in order.
            args.assign(results.begin() + f.base, results.end());
            r = manager->do_make_term(t->get_symbol(), args);
        }
        results.resize(f.base);
        // Copied out because `give` pops the frame that `f` refers to. The flag decides only
        // whether the term enters `stable`; the rebuild happens either way.
        const bool changed = f.changed;
        if (!changed) stable.insert(r);
        give(r, changed);
    }
    return ret;
}

// ---------------------------------------------------------------- basic simplifications

Term_ const* TermIteEncoder::do_basic_simplifications(Term_ const* t) {
    mode = 0;
    visitor.visit(t, true);
    return simplified[t];
}

// One callback serves both walks, and `mode` selects the pass. The passes return 1 once a term's
// result is recorded and 2 when its children must be handled first.
int TermIteEncoder::visit(Term_ const* t, bool pre) {
    if (mode == 0) return visit_simpl_1(t, pre);
    if (mode == 1) return visit_simpl_2(t, pre);
    return 0;
}

// On the second call, with `pre` false, the children are in `simplified` and the term is rebuilt
// from them bottom-up.
int TermIteEncoder::visit_simpl_1(Term_ const* u, bool pre) {
    if (simplified.find(u) != simplified.end()) return 1;
    if (pre) return 2;
    poll();
    Term_ const* v = u;
    if (u->get_arity() != 0) {
        args.clear();
        for (Term_ const* a : *u) args.push_back(simplified[a]);
        v = manager->make_term(u->get_symbol(), args);
    }
    Term_ const* r;
    // The rebuilt term can differ from u and may have been simplified before under its own entry;
    // that result is then reused.
    auto it = simplified.find(v);
    if (it != simplified.end()) {
        r = it->second;
    } else if (is_ite(v)) {
        r = do_trivial_ite_simplifications(v);
        simplified[v] = r;
    } else if (v->get_symbol()->get_output_type() == manager->get_bool_type() &&
               v->get_arity() != 0) {
        // Connectives keep their shape. Other Boolean terms, such as comparisons, are candidates
        // for removing the ites below them.
        switch (manager->get_tag(v->get_symbol())) {
            case SymbolTag::AND:
            case SymbolTag::OR:
            case SymbolTag::NOT:
            case SymbolTag::IFF:
                r = v;
                break;
            default:
                r = do_simplify_special_case(v);
        }
    } else {
        r = v;
    }
    simplified[u] = r;
    return 1;
}

// Removes a directly nested ite that tests the same condition or its negation: ite(c, ite(c, x,
// y), b) becomes ite(c, x, b), and with not c inside it becomes ite(c, y, b). The else side is
// treated in mirror image. One level is opened on each side.
Term_ const* TermIteEncoder::do_trivial_ite_simplifications(Term_ const* t) {
    Term_ const* c = t->get_child(0);
    Term_ const* n = manager->make_not(c);
    Term_ const* a = t->get_child(1);
    if (is_ite(a)) {
        if (a->get_child(0) == c) {
            t = manager->make_term_ite(c, a->get_child(1), t->get_child(2));
        } else if (a->get_child(0) == n) {
            t = manager->make_term_ite(c, a->get_child(2), t->get_child(2));
        }
        // The factory may return something other than an ite on c, for example when both branches
        // become equal. Reading child 2 as the else branch would then be wrong, so the work ends
        // here.
        if (!is_ite(t) || t->get_child(0) != c) return t;
    }
    Term_ const* b = t->get_child(2);
    if (is_ite(b)) {
        if (b->get_child(0) == n) {
            t = manager->make_term_ite(c, t->get_child(1), b->get_child(1));
        } else if (b->get_child(0) == c) {
            t = manager->make_term_ite(c, t->get_child(1), b->get_child(2));
        }
    }
    return t;
}

// Converts a binary predicate only if both arguments are ite trees whose leaves are all true,
// false or numerals. Then each leaf comparison is between constants: (ite c 1 2) <= 1 has the
// leaves 1 <= 1 and 2 <= 1, and folds to c.
Term_ const* TermIteEncoder::do_simplify_special_case(Term_ const* u) {
    if (u->get_arity() != 2) return u;
    std::vector<Term_ const*> todo{u->get_child(0), u->get_child(1)};
    hsh::HashSet<Term_ const*> seen;
    while (!todo.empty()) {
        Term_ const* v = todo.back();
        todo.pop_back();
        // A shared subtree is checked once, so the test stays linear in the size of the graph.
        // Conditions are not examined.
        if (!seen.insert(v).second) continue;
        if (is_ite(v)) {
            todo.push_back(v->get_child(1));
            todo.push_back(v->get_child(2));
        } else if (v->get_arity() != 0) {
            return u;
        } else if (v != manager->make_true() && v != manager->make_false() &&
                   !manager->is_number(v->get_symbol())) {
            return u;
        }
    }
    // The nested walk needs `mode` 1, while the outer walk goes on in mode 0 afterwards. The old
    // value is therefore restored on the exception path too, for instance when the termination
    // test throws.
    const int old_mode = mode;
    mode = 1;
    try {
        inner_visitor.visit(u, true);
    } catch (...) {
        mode = old_mode;
        throw;
    }
    mode = old_mode;
    return converted[u];
}

// ---------------------------------------------------------------- simple conversion

bool TermIteEncoder::can_use_simple_conversion(Term_ const* v) const {
    if (v->get_symbol()->get_output_type() != manager->get_bool_type()) return false;
    if (v->get_arity() != 2 || !manager->is_interpreted(v->get_symbol())) return false;
    switch (manager->get_tag(v->get_symbol())) {
        case SymbolTag::TRUE:
        case SymbolTag::FALSE:
        case SymbolTag::AND:
        case SymbolTag::OR:
        case SymbolTag::NOT:
        case SymbolTag::IFF:
            return false;
        default:
            return true;
    }
}

// A convertible predicate is finished on the way down, so its arguments are not visited. Other
// terms are rebuilt on the way up from converted children.
int TermIteEncoder::visit_simpl_2(Term_ const* v, bool pre) {
    if (converted.find(v) != converted.end()) return 1;
    if (pre) {
        if (!can_use_simple_conversion(v)) return 2;
        Term_ const* r = do_simple_conversion(v);
        converted[v] = r;
        return 1;
    }
    poll();
    Term_ const* r = v;
    if (v->get_arity() != 0) {
        std::vector<Term_ const*> a;
        for (Term_ const* x : *v) a.push_back(converted[x]);
        r = manager->make_term(v->get_symbol(), a);
    }
    converted[v] = r;
    return 1;
}

Term_ const* TermIteEncoder::do_simple_conversion(Term_ const* v) {
    if (v->get_arity() != 2) return v;
    auto it = converted.find(v);
    if (it != converted.end()) return it->second;
    return do_simple_conversion(v->get_symbol(), v->get_child(0), v->get_child(1));
}

// Pushes p down to the leaves: p(ite(c, x, y), b) becomes the Boolean choice on c between p(x, b)
// and p(y, b). The left argument is opened until it is no ite, then the right one. Results are
// cached by symbol and argument pair across calls, so pairs reached on several paths are converted
// once.
Term_ const* TermIteEncoder::do_simple_conversion(Symbol const* p, Term_ const* a0,
                                                  Term_ const* b0) {
    struct Frame {
        Term_ const* a;
        Term_ const* b;
        int state;
        Term_ const* first;
    };
    std::vector<Frame> stack;
    Term_ const* ret = nullptr;
    auto call = [&](Term_ const* a, Term_ const* b) {
        auto it = conversions.find(SimpleConvKey{p, a, b});
        if (it != conversions.end()) {
            ret = it->second;
            return;
        }
        poll();
        stack.push_back(Frame{a, b, 0, nullptr});
    };
    auto give = [&](Term_ const* r) {
        // The key is read from the top frame, so the insertion has to come before the pop.
        conversions.insert({SimpleConvKey{p, stack.back().a, stack.back().b}, r});
        ret = r;
        stack.pop_back();
    };
    call(a0, b0);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const bool left = is_ite(f.a);
        Term_ const* ite = left ? f.a : f.b;
        switch (f.state) {
            case 0:
                // Neither side is an ite any more: the predicate is built directly on the two
                // leaves.
                if (!left && !is_ite(f.b)) {
                    give(manager->make_term(p, {f.a, f.b}));
                    continue;
                }
                f.state = 1;
                if (left) {
                    call(ite->get_child(1), f.b);
                } else {
                    call(f.a, ite->get_child(1));
                }
                continue;
            case 1:
                f.first = ret;
                f.state = 2;
                if (left) {
                    call(ite->get_child(2), f.b);
                } else {
                    call(f.a, ite->get_child(2));
                }
                continue;
            default:
                // For (ite c 1 2) <= (ite d 1 3), the then part folds to true and the else part to
                // not d, giving c or (not c and not d) in substance.
                give(make_bool_ite(ite->get_child(0), f.first, ret));
                continue;
        }
    }
    return ret;
}

// Writes the choice between x and y as plain connectives, trying the short forms first. If y is
// the negation of x, the choice equals c iff x; if x is the negation of y, it is the negation of c
// iff y.
Term_ const* TermIteEncoder::make_bool_ite(Term_ const* c, Term_ const* x, Term_ const* y) {
    if (x == y) return x;
    if (x == manager->make_true() && y == manager->make_false()) return c;
    if (x == manager->make_false() && y == manager->make_true()) return manager->make_not(c);
    Symbol const* n = manager->get_not_symbol();
    if (y->get_symbol() == n && y->get_child(0) == x) return manager->make_iff(c, x);
    if (x->get_symbol() == n && x->get_child(0) == y) {
        return manager->make_not(manager->make_iff(c, y));
    }
    // General case: exactly one of the two conjunctions is open, depending on c.
    return manager->make_or(manager->make_and(c, x),
                            manager->make_and(manager->make_not(c), y));
}

}  // namespace tarn
