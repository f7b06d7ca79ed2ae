// A stand-in group-MUS program for the extractor tests. It reads a GCNF problem on standard
// input and, by default, answers a minimal unsatisfiable set of groups found by deletion, each
// candidate decided by a small backtracking search (problems of the tests are tiny).
//
// GCNF_STUB_MODE picks a misbehaviour, since the program is run without arguments:
//   answer   read everything, print $GCNF_STUB_ANSWER, exit with $GCNF_STUB_EXIT (default 20)
//   hang     read everything, then sleep without answering
//   linger   answer correctly, then sleep without exiting
//   flood    write 1 MiB of comment lines before reading, then answer correctly
//   early    exit at once without reading
//   killed   read everything, then die by SIGKILL
// GCNF_STUB_INPUT, when set, names a file that receives a copy of the problem text.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Problem {
    int vars = 0;
    std::vector<std::vector<int>> clauses;
    std::vector<int> groups;
    int max_group = 0;
};

bool parse(const std::string& text, Problem& p) {
    std::istringstream in(text);
    std::string word;
    std::size_t count = 0;
    if (!(in >> word) || word != "p" || !(in >> word) || word != "gcnf") return false;
    if (!(in >> p.vars >> count >> p.max_group)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        char open = 0, close = 0;
        int g;
        if (!(in >> open >> g >> close) || open != '{' || close != '}') return false;
        std::vector<int> c;
        int l;
        while (in >> l && l != 0) c.push_back(l);
        p.clauses.push_back(c);
        p.groups.push_back(g);
    }
    return true;
}

// Backtracking over the variables in order with unit propagation; enough for test sizes.
struct Search {
    const Problem& p;
    const std::vector<bool>& on;  // groups taken
    std::vector<int> value;       // 0 unknown, 1 true, -1 false (index: variable)

    Search(const Problem& p, const std::vector<bool>& on) : p(p), on(on), value(p.vars + 1, 0) {}

    int lit_value(int l) const { return l > 0 ? value[l] : -value[-l]; }

    // False on a falsified clause; assigns forced literals.
    bool propagate(std::vector<int>& trail) {
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t i = 0; i < p.clauses.size(); ++i) {
                if (!on[p.groups[i]]) continue;
                int open = 0, unit = 0;
                bool sat = false;
                for (int l : p.clauses[i]) {
                    const int v = lit_value(l);
                    if (v > 0) {
                        sat = true;
                        break;
                    }
                    if (v == 0) {
                        ++open;
                        unit = l;
                    }
                }
                if (sat) continue;
                if (open == 0) return false;
                if (open == 1) {
                    value[std::abs(unit)] = unit > 0 ? 1 : -1;
                    trail.push_back(std::abs(unit));
                    changed = true;
                }
            }
        }
        return true;
    }

    bool solve() {
        std::vector<int> trail;
        bool ok = propagate(trail);
        if (ok) {
            int v = 1;
            while (v <= p.vars && value[v] != 0) ++v;
            if (v > p.vars) return true;
            for (int s : {1, -1}) {
                value[v] = s;
                if (solve()) return true;
            }
            value[v] = 0;
        }
        for (int u : trail) value[u] = 0;
        return false;
    }
};

bool satisfiable(const Problem& p, const std::vector<bool>& on) {
    Search s(p, on);
    return s.solve();
}

std::string read_all() {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

void sleep_forever() {
    for (;;) pause();
}

int answer(const std::string& text) {
    Problem p;
    if (!parse(text, p)) {
        std::cout << "c cannot parse the problem" << std::endl;
        return 1;
    }
    std::vector<bool> on(p.max_group + 1, true);
    if (satisfiable(p, on)) {
        std::cout << "s SATISFIABLE" << std::endl;
        return 10;
    }
    for (int g = 1; g <= p.max_group; ++g) {
        on[g] = false;
        if (satisfiable(p, on)) on[g] = true;
    }
    std::cout << "c group-MUS by deletion\ns UNSATISFIABLE\nv";
    for (int g = 1; g <= p.max_group; ++g) {
        if (on[g]) std::cout << ' ' << g;
    }
    std::cout << " 0" << std::endl;
    return 20;
}

}  // namespace

int main() {
    const char* m = std::getenv("GCNF_STUB_MODE");
    const std::string mode = m ? m : "";
    if (mode == "early") return 0;
    if (mode == "flood") {
        const std::string line(1023, 'x');
        for (int i = 0; i < 1024; ++i) std::cout << "c" << line.substr(1) << "\n";
        std::cout.flush();
    }
    const std::string text = read_all();
    if (const char* copy = std::getenv("GCNF_STUB_INPUT")) {
        if (std::FILE* f = std::fopen(copy, "w")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    if (mode == "hang") sleep_forever();
    if (mode == "killed") raise(SIGKILL);
    if (mode == "answer") {
        const char* a = std::getenv("GCNF_STUB_ANSWER");
        const char* e = std::getenv("GCNF_STUB_EXIT");
        std::cout << (a ? a : "") << std::flush;
        return e ? std::atoi(e) : 20;
    }
    const int status = answer(text);
    if (mode == "linger") sleep_forever();
    return status;
}
