/*
 * Filters the bounds it is told down to difference constraints and files them as weighted edges in
 * a graph, which does the actual search for negative cycles. An id has to be told before pushing,
 * popping or retracting it has an effect; the set of told ids decides this. The conflict flag
 * holds the outcome of the latest check until a pop of a told id or a new initialization clears
 * it. Lemmas travel the other way, from the graph's terms to signed literals.
 */
#include "theories/dl/dlsolver.h"

#include <ostream>

#include "terms/termmanager.h"
#include "util/exception.h"
#include "util/logger.h"

namespace tarn {
namespace dl {

namespace {

// Edge indices 2c + 1 must fit an int.
constexpr int kMaxId = (1 << 30) - 1;

}  // namespace

Solver::Solver(Configuration::Theory::La* config, la::LinearTermMapper* mapper, TermManager* mgr)
    : config(config), manager(mgr), graph(config, mapper, mgr) {}

bool Solver::initialize() {
    conflict = false;
    return true;
}

void Solver::set_logger(Logger* l) {
    logger = l;
    graph.set_logger(l);
}

Logger* Solver::log(int offset) {
    // The verbosity test first: pushes and pops come at search speed.
    if (logger == nullptr || logger->verbosity < log_level + offset) return nullptr;
    Logger& l = (*logger)("DL") << loglevel(log_level + offset);
    if (!l.enabled()) {
        // The message is already open here, so it is ended before null is returned. On the
        // non-null path the caller must end it with endlog.
        l << endlog;
        return nullptr;
    }
    l << "DL - ";
    return &l;
}

void Solver::do_tell_bound(int id, int var, const la::Equation* row, const la::DNumber& bound,
                           int kind) {
    // At the largest id, 2^30 - 1, the edge index 2c + 1 is 2^31 - 1, the last value a 32-bit int
    // holds.
    if (kind == DISEQ || id < 1 || id > kMaxId) return;
    // With a null row y stays 0, so a bound on one variable becomes a difference against node 0: x
    // <= 5 gives the edge 0 -> x of weight 5.
    int x = var, y = 0;
    if (row != nullptr) {
        // Only x - y: two items with the coefficients +1 and -1 (in either order).
        if (row->size() != 2) return;
        const la::Equation::VarCoeff& a = (*row)[0];
        const la::Equation::VarCoeff& b = (*row)[1];
        if (a.coeff == QNumber(1) && b.coeff == QNumber(-1)) {
            x = a.var;
            y = b.var;
        } else if (a.coeff == QNumber(-1) && b.coeff == QNumber(1)) {
            x = b.var;
            y = a.var;
        } else {
            return;
        }
    }
    Edge first, second;
    switch (kind) {
        case UPPER:
            first = Edge(y, x, bound, id);
            graph.tell_edge(id, first);
            break;
        case LOWER:
            // x - y >= c is the same as y - x <= -c, hence the swapped ends and the negated
            // weight.
            first = Edge(x, y, -bound, id);
            graph.tell_edge(id, first);
            break;
        default:
            // For x - y = 3 the edges weigh 3 and -3 under one id; their cycle sums to 0, so an
            // equality is no conflict by itself.
            first = Edge(y, x, bound, id);
            second = Edge(x, y, -bound, id);
            graph.tell_bi_edge(id, first, second);
            break;
    }
    // Reached only once edges are filed; a bound skipped above stays untold, and later calls with
    // its id do nothing.
    told.insert(id);
    if (Logger* l = log(0)) {
        *l << "tell constraint: " << id << " -- " << first.to_str();
        if (kind == EQUAL) *l << ", " << second.to_str();
        *l << endlog;
    }
}

void Solver::retract_bound(int id) {
    if (!has_constraint(id) || !graph.retract_edge(id)) return;
    told.erase(id);
    if (Logger* l = log(0)) *l << "retract constraint: " << id << endlog;
}

bool Solver::push_constraint(int id) {
    if (has_constraint(id) && graph.push_edge(id)) {
        if (Logger* l = log(2)) *l << "push constraint: " << id << endlog;
    }
    // The result says nothing about consistency; that comes from check.
    return true;
}

void Solver::pop_constraint(int id) {
    if (!has_constraint(id)) return;
    if (graph.pop_edge(id)) {
        if (Logger* l = log(2)) *l << "pop constraint: " << id << endlog;
    }
    conflict = false;
}

bool Solver::check(bool approx) {
    const int r = graph.check(approx) ? 1 : 0;
    if (r == 0) {
        conflict = true;
    } else if (r == 1) {
        conflict = false;
    }
    if (Logger* l = log(1)) {
        *l << "check: " << (r == 0 ? "unsat" : r == 1 ? "sat" : "unknown") << endlog;
    }
    return r != 0;
}

bool Solver::get_conflict_set(std::vector<int>* ids) {
    const bool r = graph.get_conflict_set(ids);
    if (Logger* l = log(0)) {
        *l << "conflict set: { ";
        for (int id : *ids) *l << id << " ";
        *l << "}" << endlog;
    }
    return r;
}

TheorySolver::LemmaInfo Solver::get_lemma(std::vector<TheoryLit>& clause) {
    Graph::Lemma lemma = graph.get_next_lemma();
    clause.clear();
    Symbol const* not_symbol = manager->get_not_symbol();
    for (Term_ const* t : lemma.second) {
        // Without term simplification a negated path literal stays doubly negated.
        bool negated = false;
        // Each `not` flips the sign: not(not a) yields a, positive, and not(a) yields a, negated.
        while (t->get_symbol() == not_symbol) {
            t = t->get_child(0);
            negated = !negated;
        }
        clause.push_back(TheoryLit(t, negated));
    }
    TheorySolver::LemmaInfo info;
    info.data = const_cast<Term_*>(lemma.first);
    info.flags = TheorySolver::LEMMA_PROBLEM | TheorySolver::LEMMA_NO_IE_DETECT |
                 TheorySolver::LEMMA_ITP_GROUPS;
    info.term = nullptr;
    return info;
}

void Solver::get_explanation(std::vector<int>*, int) {
    throw Exception("dl::Solver::get_explanation: the solver implies nothing", true);
}

void Solver::dump_debug_status(std::ostream& os) const {
    // The status is the stored flag, so after a pop it reads "sat" without a new check.
    os << "DL - last status: " << (conflict ? "unsat" : "sat") << "\n";
    graph.dump_debug_status(os);
}

}  // namespace dl
}  // namespace tarn
