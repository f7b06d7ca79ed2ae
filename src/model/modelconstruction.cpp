// The values of a full model: every class of the model solver that has none gets one, once.
//
// The model solver holds the engine's final classes and the values the theory solvers gave
// (arrays excepted: their values are built here from the classes, as the array solvers reason
// over them). `ModelConstruction::run` values the classes told since it last ran:
//
// 1. Order. A class is valued after the classes its value is made of, by an explicit
//    depth-first walk: the operands of an operator member (its value is their evaluation), the
//    condition and then the selected branch of an if-then-else, the arguments of an
//    application of an uninterpreted function (so that the function's table reads values),
//    for a read its index and the indices of the writes of its array's group (they decide
//    which write or constant array fixes the read; and each array of the group that is an
//    if-then-else no check decided or whose selected branch is another class (one the engine
//    never saw), whose value is a branch's; and each array of the group that is an element
//    another group fixes, a read of a valued array say, whose value is that element, or, for
//    an element no group fixes yet, the indices that decide whether one does), for a
//    write its array, index and element, for a constant array its element, and for an array
//    with no write or constant member, no fixed element and no selected branch in another
//    class the reads, writes and constant arrays of its whole group. A group is a set of
//    array classes joined by writes (the class of a write and the class of its array). The
//    element of a write waits for the write's index and the group's indices only where
//    another class could give it there (a constant array, a class with two writes or a value
//    from elsewhere): else nothing but its own write fixes it, and an index over it (an
//    if-then-else on it, under a write) may wait for it. A dependency already on the walk
//    closes a cycle and is passed over; an if-then-else reached so before its condition has
//    a truth takes one for it first (false), and then its selected branch's value.
// 2. Derived values. A class with a member that evaluates to a value over valued operands
//    takes that value; every member that evaluates is asserted equal to its value, so a class
//    whose members disagree is a fault of the engine's model, not of this construction (the
//    model solver tells numerals apart; two array values in one class are refused here). An
//    array value the formula writes in another form (a store over a constant array) is put in
//    the class of its one form before anything is valued: equal arrays are one value. So is
//    an application of a function (or a read of an array) to a Boolean argument that is no
//    class put in the class of the application to the argument's value: congruence does not
//    see that value.
// 3. Reads. A read's element is fixed where its group fixes it: from the read's array,
//    through writes at other index values, a constant array or a write at the read's index
//    value gives it. Otherwise the read's class is free.
// 4. Free classes take a value that no class of their sort holds: numerals counted up,
//    abstract constants, unused values of a finite sort, arrays with an unused element. So
//    distinct classes get distinct values, and nothing that tells classes apart (an
//    application, a read, a disequality) can be contradicted. A finite sort has a value left
//    for each: where its classes outnumber its values, the engine's cardinality check gave
//    each class one of them, and a group's default takes an unused value only where the sort
//    has more values than the model has classes of it (else its first value). A class that
//    reads a valued array at itself (c = a[c]) is a fixed point of the array: it takes an
//    element the array's value holds. A free Boolean class takes true, unless it holds an
//    equality (met before its sides, through a write index that holds it): false, which the
//    distinct values of distinct classes keep, where true could join two valued arrays.
// 5. Arrays. A group's arrays share one default element: a constant array's element where the group
//    holds one, else the default of a valued class of the group or of a class a write of the group
//    joins (one another group's value reached first), else a free element (as in 4). An array class
//    with no write or constant member (a root) is the default with the points the group fixes for
//    it: each read and write of the group at index value i, with element e, fixes e at i for every
//    class reached from it through writes at index values other than i. The other classes evaluate
//    from the roots. A group whose classes are all writes over other classes (a cycle) is valued
//    from one class of the cycle once the points of the whole group are valued: the writes hung on
//    the cycle evaluate from it, where one of them taken as the root would leave the cycle a root
//    of its own; a cycle left over once a write over it has a value (the cycle hangs on a root
//    valued first) takes that value off the write's index. Where the walk reaches a group before
//    its writes' indices and elements (an index that applies a function to the group's own array),
//    those are valued first, as free classes, so that every write evaluates from its array; so are
//    its constant arrays' elements (an element whose class reads an array written at the constant),
//    which the constants evaluate from. An index or element that is a Boolean term is no class: its
//    value stands for it (a free Boolean constant takes false, once the walk meets it). A root
//    whose value another class holds is changed at an index value nothing fixes and at which no
//    write ties it to another root or value (over a large or infinite index sort, a value no class
//    holds), so that distinct classes get distinct values there too; roots joined by writes all
//    take the first root's change. A read of the group whose element is an array the group does not
//    fix is valued first, from its own reads: a point.
// 6. Determined arrays first. Over a finite index sort, a group whose roots the valued reads
//    and writes fix at every index value has values that nothing chooses, and so has a group
//    without roots whose classes all evaluate from constant arrays and valued classes through
//    writes of valued indices and elements; such groups are valued before the other groups,
//    so that no default can take the one value a determined array must have. Only once its
//    writes' indices and elements and its constants' elements have values: taken earlier,
//    out of the walk's order, it would value those before the classes they wait for (an
//    element array whose own reads are still on the walk would take the default).
// 7. Once, and only read. The engine settles what the values need: with models on, the atoms
//    of the array engine's lemmas (the reads at witness indices, the values of enumerated
//    index classes) are part of the model, so two arrays the engine keeps apart hold
//    different elements at a read the model sees, and an index the engine valued has its
//    value here; arrays that stand as arguments of one function or as indices of one array
//    get the atom of their equality, which the engine decides (kept apart, they differ at its
//    witness), unless nothing is picked for them (an array built on a constant array, whose
//    value the engine's own model compares as a function) or the model tells them apart at
//    an index value no class holds (roots over an infinite index sort). Every value is taken
//    as the steps above give it, never tried: the model is built once, and a class left
//    without a value, or printed values that falsify an assertion, end in "Invalid model", an
//    instance the engine lacks.
// 8. Where values are still picked. With models on, the engine decides the values over small
//    sorts (at most TermManager::small_domain_limit values, Bool aside): the cardinality check
//    gives every class of such a sort that no other solver values its value lemma, and a
//    definition whose value applies a function or an array over such a sort (or over arrays
//    indexed by one) keeps its equation, so the engine sees its terms. What is picked here:
//    values of infinite sorts (numerals counted up, abstract constants), of finite sorts with
//    more values than the model has classes of them (spare_value counts them), free Boolean
//    classes (their truth ties no two classes but an equality's, see 4), and array defaults and
//    changes at index values nothing fixes. A pick takes a value no class holds, so it meets no
//    class it could clash with. Over a small finite sort whose classes the engine valued, the
//    fallbacks (first_unclaimed, unheld) take a value only where the engine left a class
//    without one: array elements at index values no read fixes. A fresh value need not exist
//    there, nor is one needed: no term the model values reads the array there, and two arrays
//    that must differ (told apart, or standing alike as arguments or indices, see 7) differ at
//    a point the engine decided, so a pick joins no two classes that must stay apart.
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <utility>

#include "model/modelrootselector.h"
#include "model/modelstore.h"
#include "rewriting/iesimplifier.h"
#include "rewriting/termsimplifications.h"
#include "terms/termmanager.h"
#include "theories/euf/eufsolver.h"
#include "util/hashmap.h"

namespace tarn {

class ModelConstruction {
  public:
    ModelConstruction(ModelStore& s, int& counter, bool fresh)
        : s(s), mgr(s.mgr), ms(s.model_solver), counter(counter), fresh(fresh) {}

    void run();
    void close_constants();

  private:
    enum Mark : std::uint8_t { NONE = 0, ON_WALK = 1, DONE = 2 };

    struct Group {
        std::vector<Term_ const*> classes;  // representatives when the group was found
        std::vector<Term_ const*> deps;     // the reads, indices and elements of its points
        std::vector<Term_ const*> indices;  // the indices of its writes
        std::vector<Term_ const*> elements;  // its classes that are reads or write elements
        // Classes a write joins that are another group's: a value they took made them one
        // class with a class of that group. They share this group's default.
        std::vector<Term_ const*> joined;
        Type const* index = nullptr;
        Type const* element = nullptr;
        // Every class is a write over another class or holds a constant array: the group is
        // valued from one of its classes, which waits for the whole group's points.
        bool rootless = false;
        // A class holds a write or a constant array: the group may fix the element of a read.
        bool fixes = false;
        // Something other than a write's own element may give its class an element at its
        // index: a constant array, a class with two writes, a class valued or valued from
        // elsewhere (a read, a write's element, a branch, a class of another group).
        bool fixes_writes = false;
    };

    Term_ const* rep(Term_ const* t) { return ms->get_representative(t); }
    // The class of t, or the value of a Boolean term, which is no class; an array value in its
    // one form, so that two forms of one array are one index value.
    Term_ const* class_or_value(Term_ const* t) {
        Term_ const* r = s.should_tell_to_model_solver(t) ? rep(t) : s.get_normalized(t, false);
        return is_array(r) && s.is_good_model_value(r) ? s.one_form(r) : r;
    }
    bool valued(Term_ const* t) { return s.is_good_model_value(rep(t)); }
    bool is_array(Term_ const* t) const {
        return mgr->is_array_type(t->get_symbol()->get_output_type());
    }
    bool is_operator(Term_ const* t) const;
    void members(Term_ const* r, std::vector<Term_ const*>& out);
    void visit(Term_ const* t);
    // An array value the formula writes otherwise than in its one form (a store over a
    // constant array) is that form: equal arrays are one value.
    void take_one_form(Term_ const* t);
    // An application of a function to a Boolean argument that is no class (a Boolean
    // constant, a connective) is the application to the argument's value: congruence does
    // not see that value, the function's table reads it. So is a read at such an index: the
    // array's value is read at the index value.
    void take_boolean_arguments(Term_ const* t);
    // A Boolean term that is no class stands for its value: its Boolean constants without a
    // value are free and take false; the classes it is made of are put in out.
    void free_booleans(Term_ const* t, std::vector<Term_ const*>& out);
    void dependencies(Term_ const* r, std::vector<Term_ const*>& out);
    // A write's index and the indices of its group (a valued group excepted).
    void write_keys(Term_ const* p, std::vector<Term_ const*>& out);
    // The classes that decide the element the groups fix for the class of ms_members
    // (`fixed_element_of`): the index of each read and the indices of its array's group (a
    // group with a write or a constant array that has no value yet), and the keys of each
    // write the class is the element of.
    void element_keys(const std::vector<Term_ const*>& ms_members, std::vector<Term_ const*>& out);
    // The keys of each write whose element is m.
    void element_write_keys(Term_ const* m, std::vector<Term_ const*>& out);
    void value_class(Term_ const* r);
    bool take_derived(Term_ const* r);
    Term_ const* fixed_read_element(Term_ const* r, bool& open);
    Term_ const* fixed_element(Term_ const* start, Term_ const* i, Term_ const* rr, bool& open);
    // The element the groups fix for the class r as a read or as the element of a write.
    Term_ const* fixed_element_of(Term_ const* r, const std::vector<Term_ const*>& ms_members);
    std::size_t group_of(Term_ const* r);
    // The group of the class r was found in, also under an earlier representative (a term
    // told since may represent the class now); `groups.size()` for none.
    std::size_t found_group(Term_ const* r);
    void value_group(std::size_t g);
    // An array read p of group g whose element the group does not fix is valued first, from
    // its own reads (the group takes it as a point); true while that is open (an index of
    // the group without a value).
    bool value_element_read(std::size_t g, Term_ const* p);
    // Values the indices and elements of the write m, or the element of the constant array m,
    // that have none; true if it valued one.
    bool value_parts(Term_ const* m);
    // An array class with no constant array and no write over another class: its value is
    // chosen, not evaluated.
    bool is_root(Term_ const* c);
    Term_ const* cycle_class(Term_ const* c);
    // The value of a valued write over c at a valued index, else null.
    Term_ const* valued_write_over(Term_ const* c);
    // An array class that is an element its groups fix (a read of a valued array, or one a
    // write or constant array fixes): its value is that element, not one built from its reads.
    bool fixed_array(Term_ const* c);
    // An array class holding an if-then-else whose condition no check decided, or whose
    // selected branch is another class (one the engine never saw): it takes that branch's value.
    bool takes_branch(Term_ const* c);
    // The branch of an if-then-else that its condition selects, where a check decided it.
    Term_ const* selected_branch(Term_ const* ite);
    void group_values(std::size_t g, Term_ const* d);
    struct Point {
        Term_ const* at;  // the class the point is fixed in
        Term_ const* i;
        Term_ const* e;
    };
    // The points the group's valued reads and writes fix, for the classes points lists.
    void fixed_points(const Group& group, std::vector<Point>& all,
                      hsh::HashMap<Term_ const*, std::vector<Term_ const*>>& points);
    // A group over a finite index sort whose roots its valued reads and writes fix at every
    // index value, and whose writes and constants are made of valued classes: its value is
    // chosen by nothing, so it is taken before any choice.
    bool determined(std::size_t g);
    // Every class of a group without roots evaluates from values already there.
    bool evaluates(const Group& group);
    // Values the determined groups (but `except`) before a group whose values are chosen.
    void take_determined(std::size_t except);
    void group_points(const Group& group, Term_ const* d, const std::vector<Term_ const*>& roots,
                      hsh::HashMap<Term_ const*, std::vector<Term_ const*>>&
                                              points);
    void value_free(Term_ const* r);
    // An element of a valued array that the class reads at itself (c = a[c]) and that the
    // array's value holds at itself.
    Term_ const* fixed_point(Term_ const* r);
    // Whether the class holds an equality of two terms that are not Boolean.
    bool holds_equality(Term_ const* r);
    // The array value v of the root c, or, where another class holds v, v changed at an index
    // value of a finite index sort that the points pts do not fix and that ties c to no other
    // root (`tied_at`; roots that all take the change, `group_wide`, do not count), to an
    // element other than the default d: the first such change no class holds (its index and
    // element in at).
    Term_ const* unheld(Term_ const* c, Term_ const* v, const Group& group,
                        const std::vector<Term_ const*>& pts, Term_ const* d,
                        std::pair<Term_ const*, Term_ const*>* at = nullptr,
                        bool group_wide = false);
    // Whether the classes that agree with the root c at the index value i (through writes at
    // other index values) hold another root (unless roots_follow: the roots all take c's
    // change), a value or a constant array: c's element at i is theirs.
    bool tied_at(Term_ const* c, Term_ const* i, bool roots_follow = false);
    // r takes the value v, and the classes that evaluate from it theirs.
    void take_value(Term_ const* r, Term_ const* v);
    void assert_value(Term_ const* r, Term_ const* v);
    // The member m of a class evaluates to the value v.
    void take_evaluation(Term_ const* m, Term_ const* v);
    void evaluate_dependents(Term_ const* r);
    void evaluate_dependents(std::vector<Term_ const*> todo);
    // A value of the sort that no class holds and that `taken` does not list.
    Term_ const* fresh_value(Type const* type, const std::vector<Term_ const*>* taken = nullptr);
    // A value no class holds, where the sort has more values than the model has classes of
    // it: a default over a finite sort takes none that a free class will need.
    Term_ const* spare_value(Type const* type);
    // The first value of a finite sort that no class holds but its own (a value met only
    // inside another value, such as an index of an array value) and that no disequality keeps
    // apart from the class r (where given), then one that none keeps apart, else the first.
    Term_ const* first_unclaimed(Type const* type, Term_ const* r = nullptr);
    Term_ const* other_than(Type const* type, Term_ const* d);
    void finite_values(Type const* type, std::vector<Term_ const*>& out);
    void make_finite_values(Type const* type, std::vector<Term_ const*>& out);
    Mark& mark(Term_ const* r) { return marks[r]; }
    [[noreturn]] void fail(const char* what, Term_ const* r) {
        Logger& l = s.log(2);
        if (l.enabled()) l << "No value for " << what << " " << r->to_shallow_str();
        l << endlog;
        throw ModelStore::error("Invalid model");
    }

    ModelStore& s;
    TermManager* mgr;
    euf::Solver* ms;
    int& counter;
    const bool fresh;
    hsh::HashMap<Term_ const*, Mark> marks;
    hsh::HashMap<Term_ const*, std::size_t> group_index;
    std::deque<Group> groups;  // a deque: a group found while another is valued moves none
    std::vector<Term_ const*> scratch;
    std::vector<std::size_t> small_groups;  // groups over index sorts of at most 256 values
    bool small_groups_found = false;
    std::unordered_map<Type const*, std::vector<Term_ const*>> finite_cache;
    bool taking_determined = false;
    // The roots that took their group's change: they follow it where the roots they are
    // tied to take it too.
    hsh::HashSet<Term_ const*> following;
    std::unordered_map<Type const*, std::size_t> classes_of_sort;  // for `spare_value`
};

bool ModelConstruction::is_operator(Term_ const* t) const {
    Symbol const* f = t->get_symbol();
    if (t->get_arity() == 0 || mgr->is_uninterpreted_function(f) || mgr->is_array_read(f) ||
        mgr->is_array_write(f) || mgr->is_array_const(f) || mgr->is_term_ite(f)) {
        return false;
    }
    return mgr->get_tag(f) != SymbolTag::UNKNOWN;
}

void ModelConstruction::members(Term_ const* r, std::vector<Term_ const*>& out) {
    out.clear();
    for (auto it = ms->congruence_class_begin(r); it != ms->congruence_class_end(r); ++it) {
        out.push_back(*it);
    }
}

void ModelConstruction::close_constants() {
    // Every element a constant array's class holds is the constant's element: the element of
    // each write in the class, of each other constant array in it, and each read of it.
    // Merged before any value is chosen, so that the arrays those elements are made of are
    // valued for them.
    std::vector<Term_ const*> ms_members;
    std::vector<std::pair<Term_ const*, Term_ const*>> merges;
    for (std::size_t k = s.told_done; k < s.told.size(); ++k) {
        Term_ const* t = s.told[k];
        if (!ms->has_node(t) || !mgr->is_array_const(t->get_symbol()) ||
            s.is_good_model_value(t)) {
            continue;
        }
        Term_ const* e = t->get_child(0);
        if (!s.should_tell_to_model_solver(e)) continue;
        members(rep(t), ms_members);
        for (Term_ const* m : ms_members) {
            if (mgr->is_array_write(m->get_symbol())) merges.emplace_back(m->get_child(2), e);
            // Equal constant arrays have one element.
            if (m != t && mgr->is_array_const(m->get_symbol())) {
                merges.emplace_back(m->get_child(0), e);
            }
            for (Term_ const* p : s.parents_of(m)) {
                if (ms->has_node(p) && p->get_child(0) == m &&
                    mgr->is_array_read(p->get_symbol())) {
                    merges.emplace_back(p, e);
                }
            }
        }
    }
    for (const auto& [a, b] : merges) {
        if (a->get_symbol()->get_output_type() != mgr->get_bool_type() &&
            s.representative(a) != rep(b)) {
            s.add_model_equality(make_interface_equality(mgr, a, b));
        }
    }
}

void ModelConstruction::run() {
    s.index_parents();
    close_constants();
    // Before any class is valued: a class holding such a term has a value already.
    for (std::size_t k = s.told_done; k < s.told.size(); ++k) {
        if (!ms->has_node(s.told[k])) continue;
        take_one_form(s.told[k]);
        take_boolean_arguments(s.told[k]);
    }
    // Operators over the theories' values (x - 3 where x has one) evaluate before anything is
    // valued: an index or element they are waits for nothing, and no array is valued before
    // the index values its reads stand at. Operands have smaller ids than their operators.
    {
        std::vector<Term_ const*> ops;
        for (std::size_t k = s.told_done; k < s.told.size(); ++k) {
            Term_ const* t = s.told[k];
            if (ms->has_node(t) && s.should_tell_to_model_solver(t) && is_operator(t) &&
                !is_array(t) && t->get_symbol()->get_output_type() != mgr->get_bool_type()) {
                ops.push_back(t);
            }
        }
        std::sort(ops.begin(), ops.end(),
                  [](Term_ const* a, Term_ const* b) { return a->get_id() < b->get_id(); });
        for (Term_ const* t : ops) {
            if (valued(rep(t))) continue;
            if (Term_ const* v = s.evaluate_member(t)) take_evaluation(t, v);
        }
    }
    // Terms told while values are chosen (values, evaluated members) join the list: the walk
    // goes on until every told term's class has a value.
    for (; s.told_done < s.told.size(); ++s.told_done) {
        Term_ const* t = s.told[s.told_done];
        if (!ms->has_node(t) || !s.should_tell_to_model_solver(t)) continue;
        take_one_form(t);
        take_boolean_arguments(t);
        visit(t);
    }
}

void ModelConstruction::take_one_form(Term_ const* t) {
    if (t->get_arity() == 0 || !is_array(t) || !s.is_good_model_value(t)) return;
    Term_ const* v = s.one_form(t);
    if (v != t) s.add_model_equality(make_interface_equality(mgr, t, v));
}

void ModelConstruction::take_boolean_arguments(Term_ const* t) {
    if (t->get_arity() == 0 || !(mgr->is_uninterpreted_function(t->get_symbol()) ||
                                 mgr->is_array_read(t->get_symbol()))) {
        return;
    }
    bool any = false;
    for (Term_ const* a : *t) any = any || !s.should_tell_to_model_solver(a);
    if (!any) return;
    std::vector<Term_ const*> args;
    std::vector<Term_ const*> classes;
    for (Term_ const* a : *t) {
        if (s.should_tell_to_model_solver(a)) {
            args.push_back(a);
            continue;
        }
        // A Boolean constant without a value is free, and takes false (as on the walk).
        free_booleans(a, classes);
        Term_ const* v = s.get_normalized(a, false);
        if (v != mgr->make_true() && v != mgr->make_false()) return;
        args.push_back(v);
    }
    Term_ const* at = mgr->make_term(t->get_symbol(), args);
    if (at == t || (ms->has_node(at) && rep(at) == rep(t))) return;
    if (t->get_symbol()->get_output_type() != mgr->get_bool_type()) {
        s.add_model_equality(make_interface_equality(mgr, t, at));
        return;
    }
    // An atom: the application to the value has its truth, where the model has one; else the
    // application has the truth of the application to the value, where congruence gives one.
    Term_ const* v = rep(t);
    if (v == mgr->make_true() || v == mgr->make_false()) {
        s.add_model_constraint(at, v == mgr->make_true());
        return;
    }
    if (!ms->has_node(at)) s.tell(at);
    v = rep(at);
    if (v == mgr->make_true() || v == mgr->make_false()) {
        s.add_model_constraint(t, v == mgr->make_true());
    }
}

void ModelConstruction::visit(Term_ const* t) {
    std::vector<Term_ const*> stack{rep(t)};
    std::vector<Term_ const*> deps;
    std::uint32_t steps = 0;
    while (!stack.empty()) {
        if ((++steps & 255) == 0) s.poll();
        Term_ const* r = rep(stack.back());
        if (valued(r) || mark(r) == DONE) {
            mark(r) = DONE;
            stack.pop_back();
            continue;
        }
        mark(r) = ON_WALK;
        dependencies(r, deps);
        // A dependency that is no class (a Boolean index of a write of the group) has its
        // value now: its Boolean constants take false, its atoms are dependencies.
        for (std::size_t k = 0, n = deps.size(); k < n; ++k) {
            if (!s.should_tell_to_model_solver(deps[k])) free_booleans(deps[k], deps);
        }
        bool ready = true;
        // The first dependency on top: valued first, as the model order has them.
        std::reverse(deps.begin(), deps.end());
        for (Term_ const* d : deps) {
            if (!s.should_tell_to_model_solver(d)) continue;
            if (!ms->has_node(d)) s.tell(d);
            Term_ const* rd = rep(d);
            if (rd == r || valued(rd)) continue;
            const Mark m = mark(rd);
            if (m == NONE) {
                stack.push_back(rd);
                ready = false;
            }
        }
        if (!ready) continue;
        stack.pop_back();
        value_class(r);
        mark(rep(r)) = DONE;
        mark(r) = DONE;
    }
}

void ModelConstruction::free_booleans(Term_ const* t, std::vector<Term_ const*>& out) {
    for (scratch.assign(1, t); !scratch.empty();) {
        Term_ const* u = scratch.back();
        scratch.pop_back();
        if (s.should_tell_to_model_solver(u)) {
            out.push_back(u);
        } else if (u->get_arity() > 0) {
            for (Term_ const* a : *u) scratch.push_back(a);
        } else if (mgr->is_constant(u->get_symbol()) && s.values.find(u) == s.values.end()) {
            s.put_value(u, mgr->make_false());
        }
    }
}

void ModelConstruction::dependencies(Term_ const* r, std::vector<Term_ const*>& out) {
    out.clear();
    std::vector<Term_ const*> ms_members;
    members(r, ms_members);
    bool root_array = is_array(r);
    for (Term_ const* m : ms_members) {
        Symbol const* f = m->get_symbol();
        if (m->get_arity() == 0) continue;
        // A connective is no class: its atoms are the dependencies; a Boolean constant without
        // a value is free, and takes false.
        for (Term_ const* c : *m) {
            if (!s.should_tell_to_model_solver(c)) free_booleans(c, out);
        }
        if (mgr->is_term_ite(f)) {
            Term_ const* cond = m->get_child(0);
            if (s.should_tell_to_model_solver(cond)) out.push_back(cond);
            Term_ const* branch = selected_branch(m);
            if (!branch) continue;
            out.push_back(branch);
            // Its value is the branch's: not chosen where the branch is another class.
            if (!ms->has_node(branch) || rep(branch) != r) root_array = false;
            continue;
        }
        if (mgr->is_array_write(f)) {
            if (rep(m->get_child(0)) != r) root_array = false;
        } else if (mgr->is_array_const(f)) {
            root_array = false;
        }
        // A read's array is valued from its reads: the read waits for its index only.
        for (std::size_t k = mgr->is_array_read(f) ? 1 : 0; k < m->get_arity(); ++k) {
            Term_ const* c = m->get_child(k);
            if (s.should_tell_to_model_solver(c)) out.push_back(c);
        }
        // An array that takes a branch's value (`takes_branch`) is not built from its reads:
        // the read waits for it.
        if (mgr->is_array_read(f) && !valued(rep(m->get_child(0))) &&
            takes_branch(rep(m->get_child(0)))) {
            out.push_back(m->get_child(0));
        }
        // (Once the array has a value its group is done: a read evaluates from it.) So does it
        // for an array of the group that is an element another group fixes, or that takes a
        // branch's value (an if-then-else under a write).
        if (mgr->is_array_read(f) && !valued(rep(m->get_child(0)))) {
            const std::size_t gi = group_of(rep(m->get_child(0)));
            out.insert(out.end(), groups[gi].indices.begin(), groups[gi].indices.end());
            // (`element_keys` may find new groups: the group is read by its index.)
            std::vector<Term_ const*> element_members;
            for (std::size_t k = 0; k < groups[gi].elements.size(); ++k) {
                Term_ const* c = groups[gi].elements[k];
                if (valued(rep(c))) continue;
                // Whether the element is fixed is known once its keys have values.
                if (fixed_array(rep(c))) {
                    out.push_back(c);
                } else {
                    members(rep(c), element_members);
                    element_keys(element_members, out);
                }
            }
            for (Term_ const* c : groups[gi].classes) {
                if (!valued(rep(c)) && takes_branch(rep(c))) out.push_back(c);
            }
        }
    }
    if ((root_array && !fixed_array(r)) || (is_array(r) && groups[group_of(r)].rootless)) {
        const Group& g = groups[group_of(r)];
        out.insert(out.end(), g.deps.begin(), g.deps.end());
    }
    // The element of a write waits for the write's index and its group's indices.
    for (Term_ const* m : ms_members) element_write_keys(m, out);
    // A class whose element its group fixes waits for that element.
    if (Term_ const* e = fixed_element_of(r, ms_members)) out.push_back(e);
}

void ModelConstruction::write_keys(Term_ const* p, std::vector<Term_ const*>& out) {
    // Where nothing else gives the write's class an element at its index, the element waits
    // for nothing: its index may wait for it (an if-then-else over the element).
    if (valued(rep(p))) {
        out.push_back(p->get_child(1));
        return;
    }
    const Group& g = groups[group_of(rep(p))];
    if (!g.fixes_writes) return;
    out.push_back(p->get_child(1));
    out.insert(out.end(), g.indices.begin(), g.indices.end());
}

void ModelConstruction::element_keys(const std::vector<Term_ const*>& ms_members,
                                     std::vector<Term_ const*>& out) {
    for (Term_ const* m : ms_members) {
        if (mgr->is_array_read(m->get_symbol()) && !valued(rep(m->get_child(0)))) {
            const Group& g = groups[group_of(rep(m->get_child(0)))];
            if (g.fixes) {
                out.push_back(m->get_child(1));
                out.insert(out.end(), g.indices.begin(), g.indices.end());
            }
        }
        element_write_keys(m, out);
    }
}

void ModelConstruction::element_write_keys(Term_ const* m, std::vector<Term_ const*>& out) {
    for (Term_ const* p : s.parents_of(m)) {
        if (ms->has_node(p) && mgr->is_array_write(p->get_symbol()) && p->get_child(2) == m) {
            write_keys(p, out);
        }
    }
}

std::size_t ModelConstruction::found_group(Term_ const* r) {
    auto it = group_index.find(r);
    if (it != group_index.end()) return it->second;
    std::vector<Term_ const*> ms_members;
    members(r, ms_members);
    for (Term_ const* m : ms_members) {
        it = group_index.find(m);
        if (it == group_index.end()) continue;
        const std::size_t g = it->second;
        group_index[r] = g;
        return g;
    }
    return groups.size();
}

std::size_t ModelConstruction::group_of(Term_ const* r) {
    const std::size_t found = found_group(r);
    if (found < groups.size()) return found;
    const std::size_t g = groups.size();
    groups.emplace_back();
    Group group;
    mgr->is_array_type(r->get_symbol()->get_output_type(), &group.index, &group.element);
    std::vector<Term_ const*> todo{r};
    std::vector<Term_ const*> ms_members;
    group_index[r] = g;
    while (!todo.empty()) {
        Term_ const* c = todo.back();
        todo.pop_back();
        group.classes.push_back(c);
        members(c, ms_members);
        bool element = false;
        int writes = 0;
        group.fixes_writes = group.fixes_writes || valued(c);
        auto join = [&](Term_ const* a) {
            Term_ const* ra = rep(a);
            const std::size_t other = found_group(ra);
            if (other != groups.size()) {
                if (other != g) group.joined.push_back(ra);
                return;
            }
            group_index[ra] = g;
            todo.push_back(ra);
        };
        for (Term_ const* m : ms_members) {
            Symbol const* f = m->get_symbol();
            group.fixes = group.fixes || mgr->is_array_write(f) || mgr->is_array_const(f);
            writes += mgr->is_array_write(f);
            group.fixes_writes = group.fixes_writes || mgr->is_array_const(f) || writes > 1 ||
                                 mgr->is_term_ite(f);
            if (mgr->is_array_write(f)) {
                join(m->get_child(0));
                group.indices.push_back(m->get_child(1));
                group.deps.push_back(m->get_child(1));
                group.deps.push_back(m->get_child(2));
            } else if (mgr->is_array_const(f)) {
                group.deps.push_back(m->get_child(0));
            }
            element = element || mgr->is_array_read(f);
            for (Term_ const* p : s.parents_of(m)) {
                if (!ms->has_node(p)) continue;
                element = element || (mgr->is_array_write(p->get_symbol()) && p->get_child(2) == m);
                if (p->get_child(0) != m) continue;
                if (mgr->is_array_write(p->get_symbol())) {
                    join(p);
                } else if (mgr->is_array_read(p->get_symbol())) {
                    group.deps.push_back(p->get_child(1));
                    group.deps.push_back(p);
                }
            }
        }
        if (element) group.elements.push_back(c);
    }
    group.fixes_writes =
        group.fixes_writes || !group.elements.empty() || !group.joined.empty();
    group.rootless = true;
    for (Term_ const* c : group.classes) group.rootless = group.rootless && !is_root(c);
    groups[g] = std::move(group);
    return g;
}

Term_ const* ModelConstruction::fixed_read_element(Term_ const* read, bool& open) {
    return fixed_element(rep(read->get_child(0)), class_or_value(read->get_child(1)), rep(read),
                         open);
}

Term_ const* ModelConstruction::fixed_element(Term_ const* start, Term_ const* i,
                                              Term_ const* rr, bool& open) {
    // Walks the group from the array class through writes at other index values; a constant
    // array, a write at the index value, or a read at it past a write, gives the element (one
    // other than the class rr asked about).
    open = false;
    std::vector<Term_ const*> ms_members;
    if (!s.is_good_model_value(i)) {
        // A constant array has its element at every index.
        members(start, ms_members);
        for (Term_ const* m : ms_members) {
            if (mgr->is_array_const(m->get_symbol()) && rep(m->get_child(0)) != rr) {
                return m->get_child(0);
            }
        }
        open = true;
        return nullptr;
    }
    std::vector<Term_ const*> todo{start};
    hsh::HashSet<Term_ const*> seen;
    // A copy: valuing an index that is no class (a connective) tells new terms, which index
    // their parents.
    std::vector<Term_ const*> parents;
    while (!todo.empty()) {
        Term_ const* c = todo.back();
        todo.pop_back();
        if (!seen.insert(c).second) continue;
        members(c, ms_members);
        for (Term_ const* m : ms_members) {
            Symbol const* f = m->get_symbol();
            if (mgr->is_array_const(f) && rep(m->get_child(0)) != rr) return m->get_child(0);
            if (mgr->is_array_write(f)) {
                Term_ const* j = class_or_value(m->get_child(1));
                if (j == i) {
                    if (rep(m->get_child(2)) != rr) return m->get_child(2);
                } else if (s.is_good_model_value(j)) {
                    todo.push_back(rep(m->get_child(0)));
                } else {
                    open = true;
                }
            }
            parents = s.parents_of(m);
            for (Term_ const* p : parents) {
                if (!ms->has_node(p) || p->get_child(0) != m) continue;
                // Reached through writes at other index values, a read at the index value
                // reads the same element (congruence joins only reads of one class).
                if (mgr->is_array_read(p->get_symbol())) {
                    if (c != start && class_or_value(p->get_child(1)) == i && rep(p) != rr) {
                        return p;
                    }
                    continue;
                }
                if (!mgr->is_array_write(p->get_symbol())) continue;
                Term_ const* j = class_or_value(p->get_child(1));
                if (j != i && s.is_good_model_value(j)) {
                    todo.push_back(rep(p));
                } else if (j != i) {
                    open = true;
                }
            }
        }
    }
    return nullptr;
}

Term_ const* ModelConstruction::fixed_element_of(Term_ const* r,
                                                 const std::vector<Term_ const*>& ms_members) {
    bool open = false;
    std::vector<Term_ const*> parents;  // a copy: `fixed_element` may tell new terms
    for (Term_ const* m : ms_members) {
        if (mgr->is_array_read(m->get_symbol())) {
            if (Term_ const* e = fixed_read_element(m, open)) return e;
        }
        // The element of a write is its class's element at the write's index.
        parents = s.parents_of(m);
        for (Term_ const* p : parents) {
            if (!ms->has_node(p) || !mgr->is_array_write(p->get_symbol()) || p->get_child(2) != m) {
                continue;
            }
            Term_ const* e = fixed_element(rep(p), class_or_value(p->get_child(1)), r, open);
            if (e) return e;
        }
    }
    return nullptr;
}

void ModelConstruction::value_class(Term_ const* r) {
    if (take_derived(r)) return;
    r = rep(r);
    if (valued(r)) return;
    // A read whose element its group fixes takes that element, also when it is an array.
    std::vector<Term_ const*> ms_members;
    members(r, ms_members);
    if (Term_ const* e = fixed_element_of(r, ms_members)) {
        // A Boolean constant is no class: its value is its own (false while it has none).
        if (!s.should_tell_to_model_solver(e) && e->get_arity() == 0 &&
            mgr->is_constant(e->get_symbol()) && s.values.find(e) == s.values.end()) {
            s.put_value(e, mgr->make_false());
        }
        Term_ const* v = s.should_tell_to_model_solver(e) ? rep(e) : s.get_normalized(e, false);
        if (s.is_good_model_value(v)) {
            assert_value(r, v);
            return;
        }
        // An element on the walk (a cycle through the read) is this class's too.
        if (r->get_symbol()->get_output_type() != mgr->get_bool_type()) {
            s.add_model_equality(make_interface_equality(mgr, r, e));
            r = rep(r);
            if (valued(r)) return;
        }
    }
    // An if-then-else valued before its condition (a cycle through the condition's operands)
    // is no free class: the condition takes a truth first (false), and the class takes the
    // selected branch's value; so does one reached before its branch (an index of an array
    // valued first), which is no root of its own.
    for (Term_ const* m : ms_members) {
        if (!mgr->is_term_ite(m->get_symbol())) continue;
        Term_ const* branch = selected_branch(m);
        if (!branch) {
            Term_ const* cond = m->get_child(0);
            if (!s.should_tell_to_model_solver(cond) || valued(rep(cond))) continue;
            take_value(rep(cond), mgr->make_false());
            branch = selected_branch(m);
            if (!branch) continue;
        }
        if (ms->has_node(branch) && rep(branch) == rep(r)) continue;
        visit(branch);
        if (take_derived(rep(r))) return;
    }
    if (is_array(r)) {
        value_group(group_of(r));
        if (!valued(r)) take_derived(r);
        if (!valued(r)) fail("an array class", r);
        return;
    }
    // A selected branch may have joined the class to a value already (an index that is an
    // if-then-else whose condition just took its truth).
    r = rep(r);
    if (!valued(r)) value_free(r);
}

bool ModelConstruction::take_derived(Term_ const* r) {
    std::vector<Term_ const*> ms_members;
    members(r, ms_members);
    bool any = false;
    for (Term_ const* m : ms_members) {
        Symbol const* f = m->get_symbol();
        if (m->get_arity() > 0 && (mgr->is_uninterpreted_function(f) || mgr->is_array_read(f))) {
            // Its Boolean arguments may have taken values since the run began.
            take_boolean_arguments(m);
            continue;
        }
        if (m->get_arity() == 0) continue;
        Term_ const* v = s.evaluate_member(m);
        if (!v) continue;
        if (v == mgr->make_true() || v == mgr->make_false()) {
            s.add_model_constraint(m, v == mgr->make_true());
        } else {
            take_evaluation(m, v);
        }
        any = true;
    }
    return any && valued(r);
}

// ---------------------------------------------------------------- free classes

void ModelConstruction::value_free(Term_ const* r) {
    Type const* type = r->get_symbol()->get_output_type();
    // A query after the build: an application takes the value its function's listing gives
    // every argument it does not name (Boolean ones too).
    Symbol const* function = nullptr;
    if (!fresh) {
        std::vector<Term_ const*> ms_members;
        members(r, ms_members);
        for (Term_ const* m : ms_members) {
            if (m->get_arity() > 0 && mgr->is_uninterpreted_function(m->get_symbol())) {
                function = m->get_symbol();
                break;
            }
        }
        if (Term_ const* dv = function ? s.function_default(function) : nullptr) {
            take_value(r, dv);
            return;
        }
    }
    // A fixed point of a valued array the class reads at itself, else the first value no
    // class holds (a query after the build: the sort's default first), else the first value
    // of a finite sort.
    Term_ const* v = fixed_point(r);
    bool listed = false;  // the value stands for the function's listing default
    if (!v && type == mgr->get_bool_type()) {
        // An equality valued before its sides (a cycle through them: a side's write index
        // holds it) takes false: distinct classes take distinct values, where true would join
        // classes that may hold different ones already.
        if (holds_equality(r)) {
            v = mgr->make_false();
        } else {
            v = mgr->make_true();
            listed = true;
        }
    } else if (!v) {
        v = fresh ? fresh_value(type) : is_array(r) ? nullptr : s.default_value(type);
        listed = v != nullptr;
        if (!v && !fresh) v = fresh_value(type);
        if (!v) v = first_unclaimed(type, r);
    }
    if (!v) fail("a class", r);
    take_value(r, v);
    if (function && listed) s.note_function_default(function, v);
}

bool ModelConstruction::holds_equality(Term_ const* r) {
    std::vector<Term_ const*> ms_members;
    members(r, ms_members);
    for (Term_ const* m : ms_members) {
        if (mgr->is_equality(m->get_symbol()) &&
            m->get_child(0)->get_symbol()->get_output_type() != mgr->get_bool_type()) {
            return true;
        }
    }
    return false;
}

Term_ const* ModelConstruction::fixed_point(Term_ const* r) {
    // c = a[c] over a valued a: an element e the value holds with a[e] = e.
    std::vector<Term_ const*> ms_members;
    members(r, ms_members);
    for (Term_ const* m : ms_members) {
        if (!mgr->is_array_read(m->get_symbol()) || class_or_value(m->get_child(1)) != r) {
            continue;
        }
        Term_ const* value = rep(m->get_child(0));
        if (!s.is_good_model_value(value)) continue;
        for (Term_ const* a = value;;) {
            Term_ const* e = nullptr;
            if (mgr->is_array_write(a->get_symbol())) {
                e = a->get_child(2);
            } else if (mgr->is_array_const(a->get_symbol())) {
                e = a->get_child(0);
            }
            if (!e) break;
            if (termsimpl::array_value_element(mgr, value, e) == e) return e;
            if (!mgr->is_array_write(a->get_symbol())) break;
            a = a->get_child(0);
        }
    }
    return nullptr;
}

void ModelConstruction::take_value(Term_ const* r, Term_ const* v) {
    // A value no class holds binds nothing else; a used one binds what evaluates from it.
    if (!ms->has_node(v)) {
        assert_value(r, v);
        return;
    }
    std::vector<Term_ const*> before;
    members(rep(r), before);
    assert_value(r, v);
    evaluate_dependents(before);
}

void ModelConstruction::assert_value(Term_ const* r, Term_ const* v) {
    if (v == mgr->make_true() || v == mgr->make_false()) {
        s.add_model_constraint(r, v == mgr->make_true());
    } else {
        s.add_model_equality(make_interface_equality(mgr, r, v));
    }
}

void ModelConstruction::take_evaluation(Term_ const* m, Term_ const* v) {
    Term_ const* r = rep(m);
    if (r == v) return;
    // The model solver tells numerals apart, not array values: two in one class are no model.
    if (is_array(m) && s.is_good_model_value(r) && s.one_form(r) != v) {
        throw ModelStore::error("Invalid model");
    }
    s.add_model_equality(make_interface_equality(mgr, m, v));
}

void ModelConstruction::evaluate_dependents(Term_ const* r) {
    std::vector<Term_ const*> start;
    members(rep(r), start);
    evaluate_dependents(std::move(start));
}

void ModelConstruction::evaluate_dependents(std::vector<Term_ const*> todo) {
    // The operators, reads, writes and constant arrays over the terms, and over those in turn,
    // as far as they evaluate to values: their values meet what the model keeps apart now.
    // A class that takes a value is followed through the members it had before (the class of
    // a value such as true may hold every atom).
    hsh::HashMap<Term_ const*, std::size_t> seen;
    std::vector<Term_ const*> ms_members;
    std::vector<Term_ const*> parents;
    while (!todo.empty()) {
        Term_ const* u = todo.back();
        todo.pop_back();
        // A copy: the equalities below tell new terms, which index their parents.
        parents = s.parents_of(u);
        for (Term_ const* p : parents) {
            // Met once through each argument at most: one not evaluated yet is met again
            // through its other arguments as they are valued.
            if (++seen[p] > p->get_arity() || !ms->has_node(p)) continue;
            Symbol const* f = p->get_symbol();
            if (mgr->is_uninterpreted_function(f)) continue;
            if (f->get_output_type() == mgr->get_bool_type()) {
                // A read of Boolean elements meets its class (true or false) here; it is not
                // followed (the class of true may hold every atom).
                if (!mgr->is_array_read(f)) continue;
                Term_ const* v = s.evaluate_member(p);
                if (v && rep(p) != v) s.add_model_constraint(p, v == mgr->make_true());
                continue;
            }
            Term_ const* v = s.evaluate_member(p);
            if (!v) continue;
            seen[p] = p->get_arity();
            // A class that has a value already meets the evaluation: nothing to follow.
            if (s.is_good_model_value(rep(p))) {
                take_evaluation(p, v);
                continue;
            }
            members(rep(p), ms_members);
            s.add_model_equality(make_interface_equality(mgr, p, v));
            todo.insert(todo.end(), ms_members.begin(), ms_members.end());
        }
    }
}

Term_ const* ModelConstruction::fresh_value(Type const* type,
                                            const std::vector<Term_ const*>* taken) {
    auto free = [&](Term_ const* c) {
        return !ms->has_node(c) &&
               (!taken || std::find(taken->begin(), taken->end(), c) == taken->end());
    };
    if (type == mgr->get_bool_type()) return nullptr;
    if (mgr->is_array_type(type)) {
        Term_ const* v = s.unused_value(type, counter);
        if (v && free(v)) return v;
        // Over finite sorts, the first array no class holds.
        std::vector<Term_ const*> vals;
        finite_values(type, vals);
        for (Term_ const* c : vals) {
            if (free(c)) return c;
        }
        return nullptr;
    }
    if (type == mgr->get_int_type() || type == mgr->get_real_type()) {
        int k = counter;
        while (!free(s.make_number(QNumber(k), type))) ++k;
        counter = k;
        return s.make_number(QNumber(k), type);
    }
    if (s.declared_sort(type)) {
        for (;;) {
            Term_ const* c = s.unused_abstract(type, counter);
            if (free(c)) return c;
            ++counter;
        }
    }
    QNumber size;
    if (!mgr->is_finite_domain_type(type, &size)) return nullptr;
    const bool numbers = mgr->is_bv_type(type) || mgr->is_fp_type(type);
    if (numbers) {
        // From the counter up, then below it: the counter runs over every sort.
        for (QNumber k(counter); k < size; k = k + QNumber(1)) {
            Term_ const* c = s.make_number(k, type);
            if (free(c)) {
                counter = static_cast<int>(k.get_long());
                return c;
            }
        }
        for (QNumber k(0); k < size && k < QNumber(counter); k = k + QNumber(1)) {
            Term_ const* c = s.make_number(k, type);
            if (free(c)) return c;
        }
        return nullptr;
    }
    std::vector<Term_ const*> vals;
    finite_values(type, vals);
    for (Term_ const* c : vals) {
        if (free(c)) return c;
    }
    return nullptr;
}

Term_ const* ModelConstruction::spare_value(Type const* type) {
    Term_ const* v = fresh_value(type);
    QNumber size;
    if (!v || !mgr->is_finite_domain_type(type, &size) || QNumber(1 << 20) < size) return v;
    // The classes of the sort, counted once per run; each default taken adds one.
    auto counted = classes_of_sort.find(type);
    if (counted == classes_of_sort.end()) {
        std::vector<Term_ const*> reps;
        ms->get_all_representatives(&reps);
        std::size_t n = 0;
        for (Term_ const* r : reps) n += r->get_symbol()->get_output_type() == type;
        counted = classes_of_sort.emplace(type, n).first;
    }
    if (QNumber(static_cast<long>(counted->second)) >= size) return nullptr;
    ++counted->second;
    return v;
}

Term_ const* ModelConstruction::first_unclaimed(Type const* type, Term_ const* r) {
    std::vector<Term_ const*> vals;
    finite_values(type, vals);
    auto apart = [&](Term_ const* v) { return r && ms->unmergeable_terms(r, v); };
    for (Term_ const* v : vals) {
        if (!ms->has_node(v)) return v;
        auto it = ms->congruence_class_begin(rep(v));
        if (*it == v && ++it == ms->congruence_class_end(rep(v)) && !apart(v)) return v;
    }
    for (Term_ const* v : vals) {
        if (!apart(v)) return v;
    }
    return vals.empty() ? nullptr : vals.front();
}

Term_ const* ModelConstruction::other_than(Type const* type, Term_ const* d) {
    // A value of the sort other than d: the next one of a finite sort, d + 1, a fresh
    // abstract constant, or d changed at one index.
    if (type == mgr->get_bool_type()) {
        return d == mgr->make_true() ? mgr->make_false() : mgr->make_true();
    }
    QNumber q;
    if ((type == mgr->get_int_type() || type == mgr->get_real_type()) &&
        mgr->is_number(d->get_symbol(), &q)) {
        return s.make_number(q + QNumber(1), type);
    }
    if (s.declared_sort(type)) return s.unused_abstract(type, counter);
    Type const* index = nullptr;
    Type const* element = nullptr;
    if (mgr->is_array_type(type, &index, &element)) {
        Term_ const* i = s.default_value(index);
        Term_ const* e = termsimpl::array_value_element(mgr, d, i);
        Term_ const* e2 = e ? other_than(element, e) : nullptr;
        return e2 ? s.one_form(mgr->make_array_write(d, i, e2)) : nullptr;
    }
    std::vector<Term_ const*> vals;
    mgr->get_finite_domain(type, &vals, 2);
    for (Term_ const* x : vals) {
        if (x != d) return x;
    }
    return nullptr;
}

void ModelConstruction::finite_values(Type const* type, std::vector<Term_ const*>& out) {
    // Made once per sort: the arrays over finite sorts are terms built and put in their one
    // form, and a group asks for its index values at every step.
    auto it = finite_cache.find(type);
    if (it == finite_cache.end()) {
        std::vector<Term_ const*> made;
        make_finite_values(type, made);
        it = finite_cache.emplace(type, std::move(made)).first;
    }
    out = it->second;
}

void ModelConstruction::make_finite_values(Type const* type, std::vector<Term_ const*>& out) {
    // The values of a finite sort in their order (enumerations as declared, rounding modes
    // from nearest-even); large sorts only as far as the classes could use them.
    out.clear();
    constexpr std::uint64_t most = 4096;
    Type const* index = nullptr;
    Type const* element = nullptr;
    if (mgr->is_array_type(type, &index, &element)) {
        // Arrays over finite sorts: every map from index values to element values, as many as
        // there are up to `most`.
        std::vector<Term_ const*> ivals, evals;
        finite_values(index, ivals);
        finite_values(element, evals);
        if (ivals.empty() || evals.empty()) return;
        std::uint64_t count = 1;
        for (std::size_t k = 0; k < ivals.size() && count <= most; ++k) count *= evals.size();
        if (count > most) return;
        for (std::uint64_t n = 0; n < count; ++n) {
            Term_ const* v = mgr->make_array_const(type, evals[0]);
            std::uint64_t digits = n;
            for (Term_ const* i : ivals) {
                v = mgr->make_array_write(v, i, evals[digits % evals.size()]);
                digits /= evals.size();
            }
            out.push_back(s.one_form(v));
        }
        return;
    }
    if (!mgr->get_finite_domain(type, &out, most)) return;
    if (mgr->is_enum_type(type)) {
        std::sort(out.begin(), out.end(), [](Term_ const* x, Term_ const* y) {
            return x->get_symbol()->get_id() < y->get_symbol()->get_id();
        });
    }
    if (mgr->is_fp_type(type)) {
        // Bit patterns from +0 up, as the fresh values count.
        out.clear();
        QNumber size;
        mgr->is_finite_domain_type(type, &size);
        for (QNumber k(0); k < size && k < QNumber(static_cast<long>(most)); k = k + QNumber(1)) {
            out.push_back(s.make_number(k, type));
        }
    }
}

// ---------------------------------------------------------------- arrays

void ModelConstruction::fixed_points(
    const Group& group, std::vector<Point>& all,
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>>& points) {
    // points[class] holds index value, element value pairs (flattened).
    std::vector<Term_ const*> ms_members;
    std::vector<Term_ const*> parents;  // a copy: valuing an index may tell new terms
    all.clear();
    // Over a small finite index sort a constant array fixes its element at every index value;
    // the arrays written from it, and those it is written from, agree with it wherever no
    // write on the way intervenes. (Over an infinite sort the group's default holds it.)
    std::vector<Term_ const*> ivals;
    finite_values(group.index, ivals);
    if (ivals.size() > 256) ivals.clear();
    for (Term_ const* c0 : group.classes) {
        Term_ const* c = rep(c0);
        members(c, ms_members);
        for (Term_ const* m : ms_members) {
            if (mgr->is_array_write(m->get_symbol())) {
                all.push_back(
                    {c, class_or_value(m->get_child(1)), class_or_value(m->get_child(2))});
            } else if (mgr->is_array_const(m->get_symbol()) && !ivals.empty()) {
                Term_ const* k = m->get_child(0);
                k = ms->has_node(k) ? rep(k) : k;
                for (Term_ const* i : ivals) all.push_back({c, i, k});
            }
            parents = s.parents_of(m);
            for (Term_ const* p : parents) {
                if (!ms->has_node(p) || p->get_child(0) != m ||
                    !mgr->is_array_read(p->get_symbol())) {
                    continue;
                }
                all.push_back({c, class_or_value(p->get_child(1)), class_or_value(p)});
            }
        }
    }
    std::vector<Term_ const*> todo;
    hsh::HashSet<Term_ const*> seen;
    for (const Point& pt : all) {
        if (!s.is_good_model_value(pt.i) || !s.is_good_model_value(pt.e)) continue;
        todo.assign(1, pt.at);
        seen.clear();
        while (!todo.empty()) {
            Term_ const* c = todo.back();
            todo.pop_back();
            if (!seen.insert(c).second) continue;
            auto it = points.find(c);
            if (it != points.end()) {
                it->second.push_back(pt.i);
                it->second.push_back(pt.e);
            }
            members(c, ms_members);
            for (Term_ const* m : ms_members) {
                if (mgr->is_array_write(m->get_symbol())) {
                    Term_ const* j = class_or_value(m->get_child(1));
                    if (j != pt.i && s.is_good_model_value(j)) todo.push_back(rep(m->get_child(0)));
                }
                parents = s.parents_of(m);
                for (Term_ const* p : parents) {
                    if (!ms->has_node(p) || p->get_child(0) != m ||
                        !mgr->is_array_write(p->get_symbol())) {
                        continue;
                    }
                    Term_ const* j = class_or_value(p->get_child(1));
                    if (j != pt.i && s.is_good_model_value(j)) todo.push_back(rep(p));
                }
            }
        }
    }
}

void ModelConstruction::group_points(
    const Group& group, Term_ const* d, const std::vector<Term_ const*>& roots,
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>>& points) {
    std::vector<Point> all;
    std::vector<Term_ const*> parents;  // a copy: valuing an index may tell new terms
    fixed_points(group, all, points);
    std::vector<Term_ const*> ms_members;
    std::vector<Term_ const*> todo;
    hsh::HashSet<Term_ const*> seen;
    // At a write's index value, the arrays the write joins may differ: an array reached from a
    // root only through writes at other index values, where no read or write fixes the value,
    // takes an element of its own there, so that classes the model keeps apart can differ.
    // In the order met (the walk's order is the run's own, not the addresses').
    std::vector<Term_ const*> write_indices;
    hsh::HashSet<Term_ const*> met;
    for (const Point& pt : all) {
        if (s.is_good_model_value(pt.i) && met.insert(pt.i).second) write_indices.push_back(pt.i);
    }
    std::vector<Term_ const*> component;
    std::vector<Term_ const*> written;
    for (Term_ const* i : write_indices) {
        for (Term_ const* r : roots) {
            std::vector<Term_ const*>& pts = points[r];
            bool has = false;
            for (std::size_t k = 0; k + 1 < pts.size(); k += 2) has = has || pts[k] == i;
            if (has) continue;
            // The classes that agree with r at i.
            component.clear();
            todo.assign(1, r);
            seen.clear();
            bool fixed = false;
            written.clear();
            while (!todo.empty()) {
                Term_ const* c = todo.back();
                todo.pop_back();
                if (!seen.insert(c).second) continue;
                component.push_back(c);
                members(c, ms_members);
                for (Term_ const* m : ms_members) {
                    if (mgr->is_array_const(m->get_symbol())) fixed = true;
                    if (mgr->is_array_write(m->get_symbol())) {
                        Term_ const* j = class_or_value(m->get_child(1));
                        if (j == i) {
                            fixed = true;
                        } else if (s.is_good_model_value(j)) {
                            todo.push_back(rep(m->get_child(0)));
                        }
                    }
                    parents = s.parents_of(m);
                    for (Term_ const* p : parents) {
                        if (!ms->has_node(p) || p->get_child(0) != m) continue;
                        if (mgr->is_array_read(p->get_symbol()) &&
                            class_or_value(p->get_child(1)) == i) {
                            fixed = true;
                        }
                        if (!mgr->is_array_write(p->get_symbol())) continue;
                        Term_ const* j = class_or_value(p->get_child(1));
                        if (j == i) {
                            written.push_back(class_or_value(p->get_child(2)));
                        } else if (s.is_good_model_value(j)) {
                            todo.push_back(rep(p));
                        }
                    }
                }
            }
            if (fixed) continue;
            // Not an element that a write out of the component puts at i: the write's class
            // would take the component's value. Where the default is none, it stays at i.
            auto is_written = [&](Term_ const* x) {
                x = ms->has_node(x) ? rep(x) : x;
                return std::find(written.begin(), written.end(), x) != written.end();
            };
            Term_ const* e = fresh_value(group.element);
            if (!e) e = other_than(group.element, d);
            if (e && is_written(e)) {
                if (!is_written(d)) continue;
                finite_values(group.element, scratch);
                for (Term_ const* x : scratch) {
                    if (!is_written(x)) {
                        e = x;
                        break;
                    }
                }
            }
            if (!e) continue;
            for (Term_ const* c : component) {
                auto it = points.find(c);
                if (it == points.end()) continue;
                it->second.push_back(i);
                it->second.push_back(e);
            }
            // Taken: the next component needs another.
            s.tell(e);
        }
    }
}

bool ModelConstruction::determined(std::size_t g) {
    const Group& group = groups[g];
    std::vector<Term_ const*> ivals;
    finite_values(group.index, ivals);
    if (ivals.empty() || ivals.size() > 256) return false;
    // A write's index or element, or a constant's element, without a value is valued in the
    // walk's order, after the classes it waits for: the group waits for it.
    std::vector<Term_ const*> ms_members;
    for (Term_ const* c0 : group.classes) {
        members(rep(c0), ms_members);
        for (Term_ const* m : ms_members) {
            Symbol const* f = m->get_symbol();
            if (!mgr->is_array_const(f) && !mgr->is_array_write(f)) continue;
            for (std::size_t a = mgr->is_array_const(f) ? 0 : 1; a < m->get_arity(); ++a) {
                if (!s.is_good_model_value(class_or_value(m->get_child(a)))) return false;
            }
        }
    }
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> points;
    for (Term_ const* c0 : group.classes) {
        Term_ const* c = rep(c0);
        if (!valued(c) && is_root(c)) points[c];
    }
    if (points.empty()) return evaluates(group);
    std::vector<Point> all;
    fixed_points(group, all, points);
    hsh::HashSet<Term_ const*> at;
    for (const auto& [c, pts] : points) {
        at.clear();
        for (std::size_t k = 0; k < pts.size(); k += 2) at.insert(pts[k]);
        if (at.size() < ivals.size()) return false;
    }
    return true;
}

bool ModelConstruction::evaluates(const Group& group) {
    // From the valued classes and the constant arrays of valued elements, through writes of
    // valued indices and elements.
    hsh::HashSet<Term_ const*> classes;
    hsh::HashSet<Term_ const*> known;
    std::vector<Term_ const*> todo;
    std::vector<Term_ const*> ms_members;
    std::vector<Term_ const*> parents;  // a copy: valuing an index may tell new terms
    auto is_valued = [&](Term_ const* t) { return s.is_good_model_value(class_or_value(t)); };
    bool open = false;  // a group valued whole is done, not determined
    for (Term_ const* c0 : group.classes) {
        Term_ const* c = rep(c0);
        if (!classes.insert(c).second) continue;
        bool from = valued(c);
        open = open || !from;
        members(c, ms_members);
        for (Term_ const* m : ms_members) {
            from = from || (mgr->is_array_const(m->get_symbol()) && is_valued(m->get_child(0)));
        }
        if (from && known.insert(c).second) todo.push_back(c);
    }
    while (!todo.empty()) {
        Term_ const* c = todo.back();
        todo.pop_back();
        members(c, ms_members);
        for (Term_ const* m : ms_members) {
            parents = s.parents_of(m);
            for (Term_ const* p : parents) {
                if (!ms->has_node(p) || p->get_child(0) != m ||
                    !mgr->is_array_write(p->get_symbol()) || !is_valued(p->get_child(1)) ||
                    !is_valued(p->get_child(2)) || classes.find(rep(p)) == classes.end() ||
                    !known.insert(rep(p)).second) {
                    continue;
                }
                todo.push_back(rep(p));
            }
        }
    }
    return open && known.size() == classes.size();
}

void ModelConstruction::take_determined(std::size_t except) {
    if (taking_determined) return;
    if (!small_groups_found) {
        small_groups_found = true;
        std::vector<Term_ const*> reps;
        ms->get_all_representatives(&reps);
        std::vector<Term_ const*> ivals;
        hsh::HashSet<std::size_t> met;
        for (Term_ const* r : reps) {
            Type const* index = nullptr;
            Type const* element = nullptr;
            if (!mgr->is_array_type(r->get_symbol()->get_output_type(), &index, &element)) continue;
            finite_values(index, ivals);
            if (ivals.empty() || ivals.size() > 256) continue;
            const std::size_t g = group_of(r);
            if (met.insert(g).second) small_groups.push_back(g);
        }
    }
    taking_determined = true;
    // A group every class of which has a value is done: it leaves the list.
    std::size_t kept = 0;
    for (std::size_t g : small_groups) {
        if (g != except && determined(g)) value_group(g);
        bool done = true;
        for (Term_ const* c : groups[g].classes) done = done && valued(rep(c));
        if (!done) small_groups[kept++] = g;
    }
    small_groups.resize(kept);
    taking_determined = false;
}

void ModelConstruction::value_group(std::size_t g) {
    take_determined(g);
    const Group& group = groups[g];
    std::vector<Term_ const*> ms_members;
    // On a cycle (an index or element that is an application of a function of the group's own
    // arrays) the walk reaches the group before its writes' indices and elements: those are
    // valued first, so that every write evaluates from its array rather than taking a value of
    // its own that its index and element would later contradict. An element whose class holds
    // a read of the group is valued as such a read: from the points its group fixes, else free.
    // Likewise a read's index on the walk (its class waits for the group): valued first, so that
    // the read fixes a point of its array rather than evaluating from it to another element; an
    // index not reached yet (the group reached through a write whose array closes a cycle, before
    // its roots' reads) is walked first; and
    // an array read whose element the group does not fix, so that the group takes its value at
    // the read's index rather than its default over the read's own reads.
    // And a constant array's element on the walk: valued first, the default is its value.
    std::vector<Term_ const*> parents;
    std::vector<Term_ const*> deferred;
    for (std::size_t k = 0; k < group.classes.size(); ++k) {
        members(rep(group.classes[k]), ms_members);
        for (Term_ const* m : ms_members) {
            // A copy: valuing a class tells new terms, which index their parents.
            parents = s.parents_of(m);
            for (Term_ const* p : parents) {
                if (!ms->has_node(p) || p->get_child(0) != m ||
                    !mgr->is_array_read(p->get_symbol())) {
                    continue;
                }
                Term_ const* i = p->get_child(1);
                if (s.should_tell_to_model_solver(i) && !valued(rep(i))) {
                    if (mark(rep(i)) == ON_WALK) {
                        value_class(rep(i));
                    } else if (mark(rep(i)) == NONE) {
                        for (Term_ const* c : group.classes) {
                            if (!valued(rep(c)) && mark(rep(c)) == NONE) mark(rep(c)) = ON_WALK;
                        }
                        visit(rep(i));
                    }
                }
                // An array read that the group does not fix is a class of its own, valued
                // (with what it waits for) from its own reads first: the group takes it as a
                // point. The walk from it does not come back to the group's classes.
                // Open while a write index of the group has no value yet (the group's own
                // read, say): looked at again once the others are valued.
                if (value_element_read(g, p)) deferred.push_back(p);
            }
            // The element of a constant array likewise, which the constant evaluates from.
            value_parts(m);
        }
    }
    for (bool progress = true; progress;) {
        progress = false;
        for (Term_ const*& p : deferred) {
            if (p && !value_element_read(g, p)) {
                p = nullptr;
                progress = true;
            }
        }
    }
    // A constant array of the group gives the default; else a free element. Looked up once
    // the writes' elements are valued: one of them may be the constant's element (its class
    // holds the writes in the constant's class), which is no free element.
    Term_ const* d = nullptr;
    for (Term_ const* c : group.classes) {
        members(rep(c), ms_members);
        for (Term_ const* m : ms_members) {
            if (mgr->is_array_const(m->get_symbol()) &&
                s.is_good_model_value(rep(m->get_child(0)))) {
                d = rep(m->get_child(0));
                break;
            }
        }
        if (d) break;
    }
    // Else the default of a class of the group valued already (an element another group
    // fixed, or a class joined to another group by its value): the roots agree with it off
    // the writes' indices.
    for (std::size_t k = 0; !d && k < group.classes.size() + group.joined.size(); ++k) {
        Term_ const* v = rep(k < group.classes.size() ? group.classes[k]
                                                     : group.joined[k - group.classes.size()]);
        if (!s.is_good_model_value(v)) continue;
        while (mgr->is_array_write(v->get_symbol())) v = v->get_child(0);
        if (mgr->is_array_const(v->get_symbol())) d = v->get_child(0);
    }
    // Else a value no class holds and none needs, or the first value of the element sort.
    if (!d) d = fresh ? spare_value(group.element) : s.default_value(group.element);
    if (!d && !mgr->is_array_type(group.element)) d = first_unclaimed(group.element);
    if (!d) {
        d = mgr->is_bv_type(group.element) || group.element == mgr->get_int_type() ||
                    group.element == mgr->get_real_type()
                ? s.make_number(QNumber(0), group.element)
                : s.default_value(group.element);
    }
    if (!d) fail("the arrays of", group.classes.front());
    group_values(g, d);
}

bool ModelConstruction::value_parts(Term_ const* m) {
    std::size_t first = 1;
    if (mgr->is_array_const(m->get_symbol())) {
        first = 0;
    } else if (!mgr->is_array_write(m->get_symbol())) {
        return false;
    }
    bool any = false;
    auto value = [&](Term_ const* u) {
        if (!ms->has_node(u)) s.tell(u);
        if (valued(rep(u))) return;
        value_class(rep(u));
        any = true;
    };
    for (std::size_t a = first; a < m->get_arity(); ++a) {
        Term_ const* c = m->get_child(a);
        if (s.should_tell_to_model_solver(c)) {
            value(c);
            continue;
        }
        // A Boolean index or element that is no class: its value stands for it.
        std::vector<Term_ const*> made_of;
        free_booleans(c, made_of);
        for (Term_ const* u : made_of) value(u);
    }
    return any;
}

bool ModelConstruction::value_element_read(std::size_t g, Term_ const* p) {
    Term_ const* rp = rep(p);
    if (!is_array(p) || valued(rp) || mark(rp) == DONE || found_group(rp) == g) return false;
    bool open = false;
    if (fixed_read_element(p, open)) return false;
    if (open) return true;
    for (Term_ const* c : groups[g].classes) {
        if (!valued(rep(c)) && mark(rep(c)) == NONE) mark(rep(c)) = ON_WALK;
    }
    visit(rp);
    return false;
}

Term_ const* ModelConstruction::unheld(Term_ const* c, Term_ const* v, const Group& group,
                                       const std::vector<Term_ const*>& pts, Term_ const* d,
                                       std::pair<Term_ const*, Term_ const*>* at,
                                       bool group_wide) {
    if (!ms->has_node(v) || rep(v) == c) return v;
    // Roots of one group that their points give one value may be one array (a write that
    // keeps its array's element joins them); the group's other alternatives tell them apart.
    for (Term_ const* o : group.classes) {
        if (rep(o) == rep(v)) return v;
    }
    // Over a large or infinite index sort, at an index value no class holds.
    std::vector<Term_ const*> ivals;
    finite_values(group.index, ivals);
    if (ivals.size() > 256) ivals.clear();
    if (ivals.empty()) {
        Term_ const* i = fresh_value(group.index);
        if (!i) return v;
        ivals.push_back(i);
    }
    std::vector<Term_ const*> evals;
    finite_values(group.element, evals);
    if (evals.empty() || evals.size() > 256) {
        evals.clear();
        if (Term_ const* e = fresh_value(group.element)) evals.push_back(e);
        if (Term_ const* e = other_than(group.element, d)) evals.push_back(e);
    }
    for (Term_ const* i : ivals) {
        bool fixed = false;
        for (std::size_t k = 0; k + 1 < pts.size() && !fixed; k += 2) fixed = pts[k] == i;
        if (fixed || tied_at(c, i, group_wide)) continue;
        for (Term_ const* e : evals) {
            if (e == d) continue;
            Term_ const* w = s.one_form(mgr->make_array_write(v, i, e));
            if (ms->has_node(w)) continue;
            if (at) *at = {i, e};
            return w;
        }
    }
    return v;
}

bool ModelConstruction::tied_at(Term_ const* c, Term_ const* i, bool roots_follow) {
    std::vector<Term_ const*> todo{c};
    hsh::HashSet<Term_ const*> seen;
    std::vector<Term_ const*> ms_members;
    std::vector<Term_ const*> parents;
    while (!todo.empty()) {
        Term_ const* x = todo.back();
        todo.pop_back();
        if (!seen.insert(x).second) continue;
        const bool follows = following.find(x) != following.end();
        if (x != c && ((valued(x) && !follows) || (!roots_follow && is_root(x)))) {
            return true;
        }
        members(x, ms_members);
        for (Term_ const* m : ms_members) {
            // A value the model gave a class ties nothing: its form is no constraint.
            if (s.is_good_model_value(m)) continue;
            if (mgr->is_array_const(m->get_symbol())) return true;
            if (mgr->is_array_write(m->get_symbol())) {
                Term_ const* j = class_or_value(m->get_child(1));
                if (j != i && s.is_good_model_value(j)) todo.push_back(rep(m->get_child(0)));
            }
            parents = s.parents_of(m);
            for (Term_ const* p : parents) {
                if (!ms->has_node(p) || p->get_child(0) != m ||
                    !mgr->is_array_write(p->get_symbol()) || s.is_good_model_value(p)) {
                    continue;
                }
                Term_ const* j = class_or_value(p->get_child(1));
                if (j != i && s.is_good_model_value(j)) todo.push_back(rep(p));
            }
        }
    }
    return false;
}

bool ModelConstruction::is_root(Term_ const* c) {
    std::vector<Term_ const*> ms_members;
    members(c, ms_members);
    for (Term_ const* m : ms_members) {
        Symbol const* f = m->get_symbol();
        if (mgr->is_array_const(f) || (mgr->is_array_write(f) && rep(m->get_child(0)) != c)) {
            return false;
        }
    }
    return true;
}

Term_ const* ModelConstruction::selected_branch(Term_ const* ite) {
    Term_ const* c = s.get_normalized(ite->get_child(0), false);
    if (c == mgr->make_true()) return ite->get_child(1);
    if (c == mgr->make_false()) return ite->get_child(2);
    return nullptr;
}

bool ModelConstruction::takes_branch(Term_ const* c) {
    std::vector<Term_ const*> ms_members;
    members(c, ms_members);
    for (Term_ const* a : ms_members) {
        if (!mgr->is_term_ite(a->get_symbol())) continue;
        Term_ const* branch = selected_branch(a);
        if (!branch || !ms->has_node(branch) || rep(branch) != c) return true;
    }
    return false;
}

bool ModelConstruction::fixed_array(Term_ const* c) {
    std::vector<Term_ const*> ms_members;
    members(c, ms_members);
    for (Term_ const* m : ms_members) {
        if (mgr->is_array_read(m->get_symbol()) && valued(rep(m->get_child(0)))) return true;
    }
    return fixed_element_of(c, ms_members) != nullptr;
}

Term_ const* ModelConstruction::valued_write_over(Term_ const* c) {
    std::vector<Term_ const*> ms_members;
    members(c, ms_members);
    for (Term_ const* m : ms_members) {
        for (Term_ const* p : s.parents_of(m)) {
            if (ms->has_node(p) && p->get_child(0) == m && mgr->is_array_write(p->get_symbol()) &&
                valued(rep(p)) && s.is_good_model_value(class_or_value(p->get_child(1)))) {
                return rep(p);
            }
        }
    }
    return nullptr;
}

// A class of a cycle of writes that c's writes reach through their arrays: taken as the root,
// every class of the cycle and every write over it evaluates from it. A write over the cycle
// taken as the root leaves its array for a root of its own, which need not agree with it.
Term_ const* ModelConstruction::cycle_class(Term_ const* c) {
    std::vector<Term_ const*> ms_members;
    hsh::HashSet<Term_ const*> seen;
    for (;;) {
        if (!seen.insert(c).second) return c;
        members(c, ms_members);
        Term_ const* base = nullptr;
        for (Term_ const* m : ms_members) {
            if (!mgr->is_array_write(m->get_symbol())) continue;
            Term_ const* b = rep(m->get_child(0));
            if (b != c && !valued(b)) {
                base = b;
                break;
            }
        }
        if (!base) return c;
        c = base;
    }
}

void ModelConstruction::group_values(std::size_t g, Term_ const* d) {
    const Group& group = groups[g];
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> points;
    std::vector<Term_ const*> ms_members;
    std::vector<Term_ const*> roots;
    for (Term_ const* c0 : group.classes) {
        Term_ const* c = rep(c0);
        if (valued(c)) continue;
        if (is_root(c)) roots.push_back(c);
    }
    // The other classes in the order the writes reach them from the roots, so that each is
    // evaluated over its array's value once (evaluated before it, a long chain of writes
    // would be evaluated down to its root again from every class).
    std::vector<Term_ const*> pending(roots);
    {
        hsh::HashSet<Term_ const*> met;
        for (Term_ const* c : roots) met.insert(c);
        for (std::size_t k = 0; k < pending.size(); ++k) {
            members(pending[k], ms_members);
            for (Term_ const* m : ms_members) {
                for (Term_ const* p : s.parents_of(m)) {
                    if (ms->has_node(p) && p->get_child(0) == m &&
                        mgr->is_array_write(p->get_symbol()) && met.insert(rep(p)).second) {
                        pending.push_back(rep(p));
                    }
                }
            }
        }
        for (Term_ const* c : group.classes) {
            if (met.insert(rep(c)).second) pending.push_back(rep(c));
        }
    }
    Type const* type = group.classes.front()->get_symbol()->get_output_type();
    // The points of every root at once: roots that agree at an index value share its element.
    points.clear();
    for (Term_ const* c : roots) points[c];
    if (!roots.empty()) group_points(group, d, roots, points);
    // The default is taken: a free class chosen later gets another value.
    if (s.should_tell_to_model_solver(d) && !ms->has_node(d)) s.tell(d);
    // Roots joined by writes agree off the writes' indices, so a root is told apart from a
    // class that holds its value only at an index value no root's points fix, and every root
    // of the group takes that change; only the first root valued can make it.
    std::vector<Term_ const*> fixed_all;
    for (auto& kv : points) fixed_all.insert(fixed_all.end(), kv.second.begin(), kv.second.end());
    std::pair<Term_ const*, Term_ const*> shared{nullptr, nullptr};
    bool shared_open = true;
    auto value_root = [&](Term_ const* c) {
        // The points are kept at representatives: evaluating the other classes may have
        // told a term that represents c's class now.
        c = rep(c);
        if (points.find(c) == points.end()) {
            points.clear();
            points[c];
            group_points(group, d, std::vector<Term_ const*>{c}, points);
        }
        Term_ const* v = mgr->make_array_const(type, d);
        const std::vector<Term_ const*>& pts = points[c];
        // A class of a cycle of writes taken as the root after a write over it has a value
        // (the cycle hangs on a root valued first) is that value off the write's index.
        Term_ const* over = std::find(roots.begin(), roots.end(), c) == roots.end()
                                ? valued_write_over(c)
                                : nullptr;
        if (over) v = over;
        for (std::size_t k = 0; k + 1 < pts.size(); k += 2) {
            v = mgr->make_array_write(v, pts[k], pts[k + 1]);
        }
        if (over) {
            s.add_model_equality(make_interface_equality(mgr, c, s.one_form(v)));
            return;
        }
        bool follows = false;
        if (roots.size() <= 1) {
            v = unheld(c, s.one_form(v), group, pts, d);
        } else if (shared_open) {
            v = unheld(c, s.one_form(v), group, fixed_all, d, &shared, true);
            follows = shared.first != nullptr;
        } else if (shared.first) {
            bool fixed = false;
            for (std::size_t k = 0; k + 1 < pts.size() && !fixed; k += 2) {
                fixed = pts[k] == shared.first;
            }
            if (!fixed && !tied_at(c, shared.first, true)) {
                v = s.one_form(mgr->make_array_write(v, shared.first, shared.second));
                follows = true;
            }
        }
        shared_open = false;
        // Changes made after the first form leave writes over writes: equal arrays are one value.
        v = s.one_form(v);
        // The classes the root's value evaluates follow its change too.
        std::vector<Term_ const*> open;
        if (follows) {
            for (Term_ const* o : group.classes) {
                if (!valued(rep(o))) open.push_back(o);
            }
        }
        s.add_model_equality(make_interface_equality(mgr, c, v));
        if (follows) following.insert(rep(c));
        for (Term_ const* o : open) {
            if (valued(rep(o))) following.insert(rep(o));
        }
    };
    for (Term_ const* c : roots) {
        if (!valued(c)) value_root(c);
    }
    // The other classes evaluate from the roots; a cycle of writes left over takes a root.
    for (;;) {
        bool progress = true;
        while (progress) {
            progress = false;
            for (Term_ const*& c : pending) {
                if (!c) continue;
                c = rep(c);
                if (valued(c)) {
                    take_derived(c);
                    c = nullptr;
                    continue;
                }
                if (take_derived(c)) {
                    c = nullptr;
                    progress = true;
                }
            }
        }
        Term_ const* left = nullptr;
        for (Term_ const* c : pending) {
            if (c && !valued(c)) {
                left = c;
                break;
            }
        }
        if (!left) break;
        // A write can wait for an index or element that the group's walk never reached (its
        // class joined the group after the group was found): those are valued first, and
        // only a cycle of writes takes a root.
        bool parts = false;
        for (Term_ const* c : pending) {
            if (!c || valued(rep(c))) continue;
            members(rep(c), ms_members);
            for (Term_ const* m : ms_members) parts = value_parts(m) || parts;
        }
        if (parts) continue;
        value_root(cycle_class(left));
    }
    for (Term_ const* c : group.classes) evaluate_dependents(c);
}

void ModelStore::value_classes(bool fresh) {
    ModelConstruction(*this, fresh_counter, fresh).run();
}

}  // namespace tarn
