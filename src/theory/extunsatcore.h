// External unsat-core extraction: the store hands a Boolean group-oriented CNF problem to an
// extractor and gets back the groups of an unsatisfiable subset.
//
// BooleanUnsatCoreExtractor is the interface the unsat-core store calls. GCnfUnsatCoreExtractor
// runs a user-named group-MUS program as a child process and talks the GCNF text exchange with
// it through CommunicateGcnf. The program's answer is outside input: only group numbers that
// were sent are accepted, anything else fails the extraction. The child never outlives a call:
// it is waited for, or killed and reaped when the exchange fails or the termination test fires.
// The front end creates, installs and deletes the extractor; the store does not own it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/osutils.h"

namespace tarn {

class TerminationTest;

class BooleanUnsatCoreExtractor {
  public:
    virtual ~BooleanUnsatCoreExtractor() = default;

    // `clauses[i]` in DIMACS numbering (engine variable v is v + 1, negative when negated) lies
    // in group `groups[i]`; group 0 holds background clauses. On success appends the groups of
    // an unsatisfiable subset to `core` and returns true.
    virtual bool operator()(const std::vector<std::vector<int>>& clauses,
                            const std::vector<int>& groups, std::vector<int>& core) = 0;
};

class GCnfUnsatCoreExtractor : public BooleanUnsatCoreExtractor {
  public:
    // `command` is the program's path, taken literally (no shell, no PATH search, no
    // arguments besides itself as argv[0]).
    explicit GCnfUnsatCoreExtractor(const std::string& command);
    ~GCnfUnsatCoreExtractor() override;

    // The test polled at least every 100 ms while the program runs (null: none). When it
    // throws, the child is killed and reaped and the exception propagates unchanged.
    void set_termination_test(const TerminationTest* test) { termination_test = test; }

    // True when the program gave a complete, well-formed answer naming only groups that were
    // sent, and exited with status 0 or 20.
    bool operator()(const std::vector<std::vector<int>>& clauses, const std::vector<int>& groups,
                    std::vector<int>& core) override;

  private:
    std::string command;
    const TerminationTest* termination_test = nullptr;
};

// Incremental reader of a GCNF answer: comment lines ("c ..."), an optional status line that
// must read "s UNSATISFIABLE", and "v" lines of group numbers ended by 0. Characters are fed as
// they arrive, so the reader never waits for more output than the answer needs.
class GcnfAnswerReader {
  public:
    enum : int { MORE = -2, INCOMPLETE = -1, DONE = 0, MALFORMED = 1 };

    // Group numbers outside 1..max_group are malformed.
    GcnfAnswerReader(int max_group, std::vector<int>& core) : max_group(max_group), core(core) {}

    // Consumes characters; returns MORE, or DONE / MALFORMED once the answer is decided (the
    // rest of the input is then of no interest).
    int feed(const char* data, std::size_t n);
    // The input has ended: DONE when the answer was complete, else INCOMPLETE or MALFORMED.
    int finish();

  private:
    enum State { LINE_START, COMMENT, STATUS_BLANKS, STATUS_WORD, STATUS_END, VALUES, NUMBER };

    int step(char ch);
    int end_number();

    int max_group;
    std::vector<int>& core;
    State state = LINE_START;
    std::size_t word_pos = 0;
    std::int64_t number = 0;
    bool any_group = false;
};

// Writes the problem to the child's standard input and reads its answer from its standard
// output, interleaving both with poll so that a program that writes before it has read all its
// input cannot deadlock the exchange. Returns 0 after a complete answer, 1 after a malformed
// one, -1 when a pipe fails (the program stopped reading early) or the answer ends too early.
// Closes both descriptors on every path. `poll` is called at least every 100 ms.
class CommunicateGcnf : public os::SubprocessCommunicateFunc {
  public:
    CommunicateGcnf(const std::vector<std::vector<int>>& clauses, const std::vector<int>& groups,
                    std::vector<int>& core, std::function<void()> poll)
        : clauses(clauses), groups(groups), core(core), poll(std::move(poll)) {}

    int operator()(int in, int out, int err) override;

    // The result of the last call; -1 before any.
    int result() const { return last_result; }

  private:
    // Appends the next piece of the problem text to `buf`; false when nothing is left.
    bool fill(std::string& buf);

    const std::vector<std::vector<int>>& clauses;
    const std::vector<int>& groups;
    std::vector<int>& core;
    std::function<void()> poll;
    int last_result = -1;
    // Writing position: -1 the header, then the clause index.
    std::ptrdiff_t next_clause = -1;
};

}  // namespace tarn
