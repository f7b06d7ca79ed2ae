/*
 * Checks how the base exception's message grows through <<, that a copy then grows on its own, and
 * which handler a streamed throw reaches.
 */
#include <gtest/gtest.h>

#include "util/exception.h"

namespace tarn {
namespace {

struct Derived {
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };
};

TEST(Exception, AccumulatesMessage) {
    Exception e("");
    EXPECT_STREQ("", e.what());
    e << "a" << 3;
    EXPECT_STREQ("a3", e.what());
    e << "b";
    EXPECT_EQ("a3b", e.get_msg());
}

TEST(Exception, CopyCarriesTextOnly) {
    Exception src("p: ");
    src << "x";
    Exception copy(src);
    copy << "y";
    EXPECT_EQ("p: xy", copy.get_msg());
    EXPECT_EQ("p: x", src.get_msg());
}

TEST(Exception, StreamedThrowIsSlicedToBase) {
    bool caught_derived = false;
    std::string msg;
    try {
        // The inherited << yields the base type, so the throw copies out a plain Exception: the
        // first handler is passed over and the second sees "mn".
        throw Derived::error("m") << "n";
    } catch (const Derived::error&) {
        caught_derived = true;
    } catch (const Exception& e) {
        msg = e.get_msg();
    }
    EXPECT_FALSE(caught_derived);
    EXPECT_EQ("mn", msg);
}

}  // namespace
}  // namespace tarn
