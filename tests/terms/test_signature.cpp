/*
 * Checks how a Signature hands out symbols: one live symbol per name, ids counted up from 1, and
 * removed symbols kept readable until they are collected. Adding, removing and looking up share
 * that state, so an expected id depends on the calls before it in the same test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "terms/error_text.h"
#include "terms/signature.h"

namespace tarn {
namespace {

struct SignatureTest : ::testing::Test {
    TypeUniverse u;
    // Takes the address of u, so u has to be declared first: it is then built earlier and
    // destroyed later.
    Signature sig{&u};
    Type const* int_t = u.make_type("Int");
    Type const* real_t = u.make_type("Real");
};

TEST_F(SignatureTest, AddFindAndTypeClash) {
    Symbol const* x = sig.add_symbol("x", int_t);
    EXPECT_EQ(1u, x->get_id());
    EXPECT_EQ(x, sig.add_symbol(std::string("x"), int_t));
    EXPECT_EQ("A symbol with name `x' already exists, with type: Int",
              error_of([&] { sig.add_symbol("x", real_t); }));
    EXPECT_EQ(x, sig.get_symbol("x"));
    EXPECT_EQ(nullptr, sig.get_symbol("y"));
    // The signature keeps its own copy of the name.
    std::string name = "tmp";
    Symbol const* t = sig.add_symbol(name, int_t);
    name[0] = 'X';
    EXPECT_STREQ("tmp", t->get_name());
}

TEST_F(SignatureTest, RemoveAndBringBack) {
    Symbol const* x = sig.add_symbol("x", int_t);
    sig.remove_symbol("x");
    EXPECT_EQ(nullptr, sig.get_symbol("x"));
    EXPECT_EQ("No symbol with name `x' is present", error_of([&] { sig.remove_symbol("x"); }));
    EXPECT_EQ("No symbol with name `z' is present", error_of([&] { sig.remove_symbol("z"); }));
    // Same type: the very same symbol and id come back, and no id is consumed.
    EXPECT_EQ(x, sig.add_symbol("x", int_t));
    EXPECT_EQ(2u, sig.add_symbol("y", int_t)->get_id());
    // Another type: a new symbol; the old one stays readable (retired).
    sig.remove_symbol("x");
    Symbol const* x2 = sig.add_symbol("x", real_t);
    EXPECT_NE(x, x2);
    EXPECT_EQ(3u, x2->get_id());
    EXPECT_EQ(x2, sig.get_symbol("x"));
    EXPECT_STREQ("x", x->get_name());
    EXPECT_EQ(int_t, x->get_type());
    // One retired symbol is collected, the Int x; x2 is live and does not count.
    EXPECT_EQ(1u, sig.gc_removed());
}

TEST_F(SignatureTest, ArityFromType) {
    Type const* ap = u.get_application_type();
    Type const* f = u.make_type({ap, int_t, int_t, real_t});
    Symbol const* fs = sig.add_symbol("f", f);
    // Of the four entries in f, the leading ap and the final output type are not arguments, which
    // leaves 4 - 2 = 2.
    EXPECT_EQ(2u, fs->get_arity());
    EXPECT_EQ(real_t, fs->get_output_type());
    Type const* bv = u.make_type({u.make_type("BitVec"), u.make_type("8")});
    // There is no leading ap, so this two-part type is not a function type.
    EXPECT_EQ(0u, sig.compute_arity(bv));
    EXPECT_EQ(0u, sig.compute_arity(u.make_type({ap, int_t})));
    EXPECT_EQ(int_t, sig.add_symbol("c", int_t)->get_output_type());
}

}  // namespace
}  // namespace tarn
