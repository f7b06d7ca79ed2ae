// Statistics and debug dumps of the difference-logic graph.
#include <ios>
#include <ostream>
#include <sstream>

#include "theories/dl/graph.h"
#include "util/logger.h"

namespace tarn {
namespace dl {

namespace {

// The averages exist once a search ran (so a conflict too).
struct Averages {
    // do_check_edge counts a conflict before starting its search, and a search skipped for its
    // mode, an empty previous cycle or too little overlap is not counted, so there the ratio stays
    // at or below 1.
    float searches_per_conflict;
    // Counts queued lemmas only, as duplicates have their own counters; it can exceed 1, since one
    // divergence may queue a lemma for each of the two paths.
    float short_per_search;
    float long_per_search;
};

// Callers must rule out zero searches first, because s is a divisor. With 8 conflicts, 4 searches,
// 6 short and 2 long lemmas the result is 0.5, 1.5 and 0.5, in field order.
Averages averages(std::uint64_t conflicts, std::uint64_t searches, std::uint64_t short_lemmas,
                  std::uint64_t long_lemmas) {
    const float s = static_cast<float>(searches);
    return {s / static_cast<float>(conflicts), static_cast<float>(short_lemmas) / s,
            static_cast<float>(long_lemmas) / s};
}

// Restores the caller's flags and precision afterwards, so numbers written later to the same
// stream keep their format.
void print_fixed(std::ostream& os, float v) {
    const std::ios_base::fmtflags flags = os.flags();
    const std::streamsize precision = os.precision();
    // The floatfield mask clears a scientific setting before fixed is set; precision then counts
    // digits after the point, so 0.5 prints as 0.50.
    os.setf(std::ios_base::fixed, std::ios_base::floatfield);
    os.precision(2);
    os << v;
    os.flags(flags);
    os.precision(precision);
}

}  // namespace

void Graph::print_stats(std::ostream& os) const {
    os << "DL - Conflicts: " << conflicts_ << "\n"
       << "DL - TLemma Searches: " << searches_ << "\n"
       << "DL - Short TLemmas: " << short_lemmas_ << "\n"
       << "DL - Long TLemmas: " << long_lemmas_ << "\n"
       << "DL - Dup Short TLemmas: " << dup_short_lemmas_ << "\n"
       << "DL - Dup Long TLemmas: " << dup_long_lemmas_ << "\n";
    if (searches_ == 0) return;
    const Averages a = averages(conflicts_, searches_, short_lemmas_, long_lemmas_);
    os << "DL - Avg. Searches for Conflicts: ";
    print_fixed(os, a.searches_per_conflict);
    // The leading newline ends the previous average's line, since print_fixed writes the number
    // alone.
    os << "\nDL - Avg. Short TLemmas for search: ";
    print_fixed(os, a.short_per_search);
    os << "\nDL - Avg. Long TLemmas for search: ";
    print_fixed(os, a.long_per_search);
    os << "\n";
}

// Appends to out without clearing it: six entries before the first search, nine afterwards.
void Graph::get_stats(std::vector<std::pair<std::string, std::string>>& out) const {
    out.emplace_back("dl conflicts", std::to_string(conflicts_));
    out.emplace_back("dl tlemma searches", std::to_string(searches_));
    out.emplace_back("dl short tlemmas", std::to_string(short_lemmas_));
    out.emplace_back("dl long tlemmas", std::to_string(long_lemmas_));
    out.emplace_back("dl dup short tlemmas", std::to_string(dup_short_lemmas_));
    out.emplace_back("dl dup long tlemmas", std::to_string(dup_long_lemmas_));
    if (searches_ == 0) return;
    const Averages a = averages(conflicts_, searches_, short_lemmas_, long_lemmas_);
    const std::pair<const char*, float> avg[] = {
        {"dl avg searches for conflicts", a.searches_per_conflict},
        {"dl avg short tlemmas for search", a.short_per_search},
        {"dl avg long tlemmas for search", a.long_per_search}};
    for (const auto& p : avg) {
        // A fresh stream for each value keeps every string to a single number.
        std::ostringstream os;
        print_fixed(os, p.second);
        out.emplace_back(p.first, os.str());
    }
}

void Graph::dump_debug_status(std::ostream& os) const {
    const std::pair<const char*, const Beta*> sections[] = {{"saved_beta_[", &saved_beta_},
                                                            {"cur_beta_[", &cur_beta_}};
    os << "DL - Saved Beta:\n";
    for (const auto& s : sections) {
        // The second heading is written from inside the loop, on reaching the working potentials.
        if (s.second == &cur_beta_) os << "DL - Current Beta:\n";
        for (std::size_t n = 0; n < s.second->size(); ++n) {
            // Ids may have gaps, so absent ones are skipped instead of read.
            if (!s.second->has(static_cast<int>(n))) continue;
            os << s.first << n << "]: " << s.second->at(static_cast<int>(n)).to_str() << "\n";
        }
    }
    os << "DL - Graph:\n";
    const Node empty;
    // Walks the potentials, not nodes_, so that nodes without a record are listed too.
    for (std::size_t n = 0; n < cur_beta_.size(); ++n) {
        const int id = static_cast<int>(n);
        if (!cur_beta_.has(id)) continue;
        // After a reset that kept the potentials a node may have no record: show it empty.
        const Node& node = nodes_.has(id) ? nodes_.at(id) : empty;
        os << "nodes_[" << n << "] - pushed: { ";
        // Each listed index must still be filed, as the edge is fetched by at().
        for (int e : node.pushed) os << edges_.at(e) << ", ";
        os << "}, notified: { ";
        for (int e : node.notified) os << edges_.at(e) << ", ";
        os << "}\n";
    }
}

// Indices 6 and 7 print as "{ 6, 7 }" in the brief form, and an empty list as "{ }". The full form
// looks up each edge, so it needs indices that are still filed.
void Graph::dump_edge_list(const std::vector<int>& edges, std::ostream& os, bool full) const {
    os << "{ ";
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (i > 0) os << ", ";
        if (full) {
            os << edges_.at(edges[i]);
        } else {
            os << edges[i];
        }
    }
    if (!edges.empty()) os << " ";
    os << "}";
}

void Graph::dump_conflict_sets() {
    if (logger_ == nullptr) return;
    const std::pair<const char*, const std::vector<int>*> lines[] = {
        {"cur_conflict_:  ", &cur_conflict_}, {"prev_conflict_: ", &prev_conflict_}};
    for (const auto& line : lines) {
        Logger& l = (*logger_)("DL") << loglevel(log_level_);
        // The edge text is built only when the message will be written, while endlog closes the
        // message in both cases.
        if (l.enabled()) {
            std::ostringstream os;
            dump_edge_list(*line.second, os, true);
            l << "DL(graph) - " << line.first << os.str();
        }
        l << endlog;
    }
}

}  // namespace dl
}  // namespace tarn
