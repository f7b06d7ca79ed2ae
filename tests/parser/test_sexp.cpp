/*
 * Checks how a SexpManager interns symbols, shares or allocates cells, dumps them as text,
 * annotates them and frees them. Each test builds its own manager, so cell ids, symbol values and
 * reference counts can be compared as exact numbers. An expected count is the sum of the live
 * handles, the car, cdr and annotation slots that point at the cell, and the manager's own
 * references. An extra handle or allocation added to a test therefore shifts the expected numbers
 * and dump strings.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "parser/sexp.h"

namespace tarn {
namespace {

TEST(Sexp, NewManagerAndInterning) {
    SexpManager m;
    Sexp nil = m.nil();
    EXPECT_EQ(0u, nil.id());
    EXPECT_TRUE(nil.is_symbol());
    EXPECT_STREQ("", m.get_symbol_value(0));
    EXPECT_EQ(0u, m.make_symbol(""));
    EXPECT_EQ(nil, m.sh_sym(0));
    EXPECT_TRUE(m.is_nil(nil));
    // A default handle holds no cell at all, whereas nil is a real symbol cell with id 0.
    EXPECT_FALSE(m.is_nil(Sexp()));

    std::uint64_t a = m.make_symbol("a");
    std::uint64_t b = m.make_symbol("b");
    EXPECT_EQ(1u, a);
    EXPECT_EQ(2u, b);
    EXPECT_EQ(a, m.make_symbol(std::string("a")));
    EXPECT_STREQ("b", m.get_symbol_value(b));
    // Symbol values are dense from 0, so num_symbols() is the first value without a name.
    EXPECT_EQ(nullptr, m.get_symbol_value(m.num_symbols()));
}

TEST(Sexp, SharingGivesOneCellAndKeepsIdsDense) {
    SexpManager m;
    Sexp x = m.sh_sym(m.make_symbol("x"));
    Sexp y = m.sh_sym(m.make_symbol("y"));
    Sexp c1 = m.sh_cons(x, y);
    std::uint32_t next = m.get_next_id();
    Sexp c2 = m.sh_cons(x, y);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(next, m.get_next_id());
    EXPECT_EQ(x, m.sh_sym(x.value()));
    // Shared cells stay alive through the table after the handles go.
    EXPECT_EQ(3u, c1->refcount());  // c1, c2, the table

    // Unlike sh_cons, cons allocates a new cell on every call, even for equal parts.
    Sexp p1 = m.cons(x, y);
    Sexp p2 = m.cons(x, y);
    EXPECT_NE(p1, p2);
    EXPECT_EQ(p1.id() + 1, p2.id());
    EXPECT_EQ(x.get(), p1.car().get());
}

TEST(Sexp, DumpLayout) {
    SexpManager m;
    Sexp a = m.sym(m.make_symbol("a"));
    Sexp b = m.sym(m.make_symbol("b"));
    Sexp list = m.cons(a, m.cons(b, m.nil()));
    // Dropping both handles leaves the list cells as sole owners, which is why a and b are dumped
    // with count [1].
    a = Sexp();
    b = Sexp();
    // A symbol prints as {id}[count]<value>|name|. The count 3 of nil comes from the manager, the
    // sharing table and the cdr of the inner cell.
    EXPECT_EQ(
        "{4}[1](cons\n"
        "  {1}[1]<1>|a|\n"
        "  {3}[1](cons\n"
        "    {2}[1]<2>|b|  \n"
        "    {0}[3]<0>||\n"
        "  )\n"
        ")",
        list.debug_to_str());
    std::ostringstream os;
    os << list;
    EXPECT_EQ(list.debug_to_str(), os.str());
    EXPECT_EQ("<NIL>", Sexp().debug_to_str());

    // A name with a bar is escaped; a cell met twice is written as @id.
    Sexp odd = m.sym(m.make_symbol("a|b"));
    Sexp twice = m.cons(odd, odd);
    EXPECT_EQ("{" + std::to_string(twice.id()) + "}[1](cons\n  {5}[3]<3>|a\\|b|\n  @5\n)",
              twice.debug_to_str());
}

TEST(Sexp, DumpShowsAnnotationsAndStopsAtAnUnnamedValue) {
    SexpManager m;
    Sexp key = m.sym(m.make_symbol(":named"));
    Sexp val = m.sym(m.make_symbol("n"));
    Sexp s = m.sym(m.make_symbol("t"));
    s->add_annotation(key.get(), val.get());
    // The key and the value show count 2: the local handle plus the reference the annotation
    // holds.
    EXPECT_EQ("{3}[1]<3>{{ ({1}[2]<1>|:named| : {2}[2]<2>|n|) }}|t|", s.debug_to_str());

    Sexp ptr = m.sym(0xdeadbeefULL);
    std::ostringstream os;
    // The value has no name in the symbol table, so printing throws after the id, count and value
    // have already reached the stream.
    EXPECT_THROW(ptr.print(os), Exception);
    EXPECT_EQ("{4}[1]<3735928559>", os.str());
}

TEST(Sexp, DumpOfCyclicAndDeepAnnotationsTerminates) {
    SexpManager m;
    Sexp key = m.sym(m.make_symbol(":k"));
    Sexp self = m.cons(key, m.nil());
    self->add_annotation(key.get(), self.get());  // a shared cell annotated with itself
    EXPECT_NE(std::string::npos, self.debug_to_str().find(" : @" + std::to_string(self.id()) + ")"));
    // The annotation holds a reference to its own cell, so this cycle has to be broken before the
    // handle can free it.
    self->clear_annotations();

    {
        // Left to the manager: a shared cell annotated with itself, and the shared nil annotated
        // with an unshared cell that has annotations of its own (leak-checked under sanitizers).
        SexpManager m2;
        Sexp k = m2.sh_sym(m2.make_symbol(":k"));
        Sexp cyc = m2.sh_cons(k, m2.nil());
        cyc->add_annotation(k.get(), cyc.get());
        Sexp inner = m2.cons(k, k);
        inner->add_annotation(k.get(), k.get());
        m2.nil()->add_annotation(k.get(), inner.get());
    }

    // Each cell annotated with the next: nesting far deeper than the call stack allows.
    std::vector<Sexp> chain;
    for (int i = 0; i < 200000; ++i) chain.push_back(m.cons(m.sym(m.make_symbol(("c" + std::to_string(i)).c_str())), m.nil()));
    // Stops one short because the last cell has no successor.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->add_annotation(key.get(), chain[i + 1].get());
    EXPECT_GT(chain[0].debug_to_str().size(), 200000u);
}

TEST(Sexp, AnnotationsKeyBySymbolValue) {
    SexpManager m;
    std::uint64_t k = m.make_symbol(":k");
    Sexp j = m.sym(k), kk = m.sym(k);
    Sexp v1 = m.sym(m.make_symbol("v1")), w = m.sym(m.make_symbol("w"));
    Sexp cell = m.cons(m.nil(), m.nil());
    EXPECT_FALSE(cell->has_annotations());
    EXPECT_FALSE(cell->has_annotation(kk.get()));
    cell->add_annotation(j.get(), v1.get());
    // j and kk are different cells with the same symbol value, so this replaces v1 by w and keeps
    // j as the stored key. Hence v1 and kk drop back to count 1 while j stays at 2.
    cell->add_annotation(kk.get(), w.get());
    EXPECT_EQ(1u, std::distance(cell->annotations_begin(), cell->annotations_end()));
    EXPECT_EQ(j.get(), cell->annotations_begin()->first);
    EXPECT_EQ(w.get(), cell->get_annotation(kk.get()));
    EXPECT_EQ(1u, v1->refcount());
    EXPECT_EQ(1u, kk->refcount());
    EXPECT_EQ(2u, j->refcount());

    Sexp other = m.sym(5);
    cell->copy_annotations(other.get());
    EXPECT_EQ(w.get(), other->get_annotation(j.get()));
    // One reference each from the handle, cell and other.
    EXPECT_EQ(3u, w->refcount());
    cell->del_annotation(kk.get());
    EXPECT_FALSE(cell->has_annotation(j.get()));
    EXPECT_EQ(2u, w->refcount());
    other->clear_annotations();
    EXPECT_EQ(1u, w->refcount());
    EXPECT_EQ(1u, j->refcount());
    EXPECT_EQ(cell->annotations_begin(), cell->annotations_end());
}

TEST(Sexp, SetcarAndSetcdrMoveReferences) {
    SexpManager m;
    Sexp a = m.sym(1), b = m.sym(2);
    Sexp c = m.cons(a, a);
    EXPECT_EQ(3u, a->refcount());
    c.setcar(b);
    c.setcdr(b);
    // Each setter releases the old part and takes the new one: a falls from 3 to 1, b rises from 1
    // to 3.
    EXPECT_EQ(1u, a->refcount());
    EXPECT_EQ(3u, b->refcount());
}

TEST(Sexp, LongListsReleaseWithoutRecursionAndCellsAreReused) {
    SexpManager m;
    const int n = 1000000;
    {
        Sexp deep = m.nil();  // nested through the car
        for (int i = 0; i < n; ++i) deep = m.cons(deep, m.nil());
    }
    // Each of the million cells held nil in its cdr, so a cell that was not released would leave
    // this count higher.
    EXPECT_EQ(2u, m.get_nil_cell()->refcount());  // manager and sharing table
    // Holds bare addresses for comparison only; the cells are freed before the lookups below.
    std::unordered_set<const Sexp_*> cells;
    {
        Sexp list = m.nil();
        for (int i = 0; i < n; ++i) {
            list = m.cons(m.sym(i), list);
            cells.insert(list.get());
            cells.insert(list->car());
        }
    }
    // The freed cells head the pool's free list: the next allocations take them.
    std::vector<Sexp> next;
    for (int i = 0; i < 1000; ++i) {
        // Keeping the handles stops a cell from being freed and handed out again within this loop.
        next.push_back(m.sym(i));
        ASSERT_TRUE(cells.count(next.back().get())) << i;
    }
}

}  // namespace
}  // namespace tarn
