/*
 * Drives a RewriteStack with steps that write to a log instead of changing anything, so that order
 * and ownership can be read off as strings. Pushing a step stores a copy, popping undoes and
 * destroys the copies above the latest backtrack point, and iteration walks the stored steps while
 * passing over the backtrack points. The log is declared before the stack in each test, because
 * the stack still writes to it when it is destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terms/rewritestack.h"

namespace tarn {
namespace {

// A step that logs its undo and destroy calls by name.
class LoggingStep : public RewriteStep {
  public:
    LoggingStep(std::string name, std::vector<std::string>* log)
        : name(std::move(name)), log(log) {}
    void undo() override { log->push_back("undo " + name); }
    Term_ const* src() const override { return nullptr; }
    Term_ const* dst() const override { return nullptr; }
    // The copy shares the log pointer, so undo and destroy calls on the stack's copies show up in
    // the test's vector.
    RewriteStep* new_copy() const override { return new LoggingStep(name, log); }
    void destroy() override {
        // Log first: name and log are members and are gone after the delete.
        log->push_back("destroy " + name);
        delete this;
    }
    bool is_adhoc() const override { return false; }
    const std::string& get_name() const { return name; }

  private:
    std::string name;
    std::vector<std::string>* log;
};

std::vector<std::string> names(RewriteStack& st) {
    std::vector<std::string> out;
    for (RewriteStep* s : st) {
        // The cast holds because these tests push nothing but LoggingStep.
        out.push_back(static_cast<LoggingStep*>(s)->get_name());
    }
    return out;
}

TEST(RewriteStack, IterationSkipsBacktrackPoints) {
    std::vector<std::string> log;
    RewriteStack st;
    EXPECT_TRUE(st.begin() == st.end());
    st.push_backtrack_point();
    st.push_backtrack_point();
    EXPECT_TRUE(st.begin() == st.end());
    st.push_rewrite(LoggingStep("a", &log));
    st.push_backtrack_point();
    st.push_rewrite(LoggingStep("b", &log));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), names(st));
    auto it = st.begin();
    // Post-increment hands back the old position, so old stays at a while it moves on to b.
    auto old = it++;
    EXPECT_EQ("a", static_cast<LoggingStep*>(*old)->get_name());
    EXPECT_EQ("b", static_cast<LoggingStep*>(*it)->get_name());
    EXPECT_TRUE(++it == st.end());
    EXPECT_TRUE(st.begin()->is_active());
}

TEST(RewriteStack, PopUndoesNewestFirstDownToTheMarker) {
    std::vector<std::string> log;
    {
        RewriteStack st;
        LoggingStep local("a", &log);
        st.push_rewrite(local);
        st.push_backtrack_point();
        st.push_backtrack_point();
        st.push_rewrite(LoggingStep("b", &log));
        st.push_rewrite(LoggingStep("c", &log));
        log.clear();  // the locals' own destruction is not the stack's business
        st.pop_backtrack_point();
        EXPECT_EQ((std::vector<std::string>{"undo c", "destroy c", "undo b", "destroy b"}), log);
        EXPECT_EQ(std::vector<std::string>{"a"}, names(st));
        log.clear();
        st.pop_backtrack_point();  // only the upper of two markers went
        EXPECT_TRUE(log.empty());
        st.push_rewrite(LoggingStep("d", &log));
        log.clear();
        st.pop_backtrack_point();  // no marker left: everything goes
        EXPECT_EQ((std::vector<std::string>{"undo d", "destroy d", "undo a", "destroy a"}), log);
        EXPECT_TRUE(st.begin() == st.end());
        // With neither steps nor markers left, a pop must do nothing and leave the stack usable
        // for e.
        st.pop_backtrack_point();
        st.push_rewrite(LoggingStep("e", &log));
        log.clear();
    }
    // Destruction destroys without undoing.
    EXPECT_EQ(std::vector<std::string>{"destroy e"}, log);
}

}  // namespace
}  // namespace tarn
