// Tracer choice, the date line, the settings lines and the term walk both call traces share.
#include "api/apitracer.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <ostream>

#include "api/capitracer.h"
#include "api/smtlib2apitracer.h"
#include "terms/term.h"
#include "util/rusage.h"

namespace tarn {

// Chooses the tracer for a mode and holds what both tracers share: dates, option texts and the
// writing of sub-terms. Modes 1 and 3 differ only in the flag passed on, and the caller owns the
// returned tracer. A term is written in two steps: collect_new_terms gathers the missing
// definitions through the tracer's define_term, then write_new_terms puts them on the stream. The
// date source is one variable for the whole process.
ApiTracer* ApiTracer::make(int mode, Configuration* config, TermManager* mgr, std::ostream* out,
                           bool dump_config) {
    switch (mode) {
        case 1:
        case 3:
            return new SmtLib2ApiTracer(config, mgr, out, mode == 1, dump_config);
        case 2:
            return new CApiTracer(config, mgr, out, dump_config);
        default:
            return nullptr;
    }
}

namespace apitrace {

namespace {

std::string clock_date_text() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = get_local_time(&now);
    char buf[255];
    // strftime returns 0 when the text does not fit, and the string is then empty; the buffer is
    // not read in that case.
    const std::size_t n = std::strftime(buf, sizeof buf, "%c", &local);
    return std::string(buf, n);
}

std::string (*date_source)() = clock_date_text;

const char kTracePrefix[] = "debug.api_call_trace";

bool skipped(const std::string& name) {
    // The length leaves out the terminating zero, so longer names with this prefix match too,
    // while a shorter name such as "debug" does not.
    return name.compare(0, sizeof kTracePrefix - 1, kTracePrefix) == 0;
}

}  // namespace

void TracerBase::collect_new_terms(Term_ const* t) {
    // Texts still pending are lost here although their terms stay marked as defined, so
    // write_new_terms must run between two collections.
    pending_defs.clear();
    walk_stack.clear();
    if (defined_terms.find(t) == defined_terms.end()) walk_stack.emplace_back(t, 0);
    while (!walk_stack.empty()) {
        Term_ const* s = walk_stack.back().first;
        std::size_t& next = walk_stack.back().second;
        if (next < s->get_arity()) {
            // Advance the index before pushing: emplace_back may move the stack's storage and
            // leave the reference dangling.
            Term_ const* c = s->get_child(next++);
            if (defined_terms.find(c) == defined_terms.end()) walk_stack.emplace_back(c, 0);
            continue;
        }
        walk_stack.pop_back();
        // Marked only once its children are done. For f(a, a) the first a is finished before the
        // second is looked at, so a is defined once.
        defined_terms.insert(s);
        pending_defs.emplace_back(s, define_term(s));
    }
}

void TracerBase::write_new_terms() {
    // The walk yields children in argument order: with ids a = 1, b = 2 and f(b, a) = 3 it
    // collects b, a, f, and sorting writes a, b, f.
    std::sort(pending_defs.begin(), pending_defs.end(),
              [](const std::pair<Term_ const*, std::string>& a,
                 const std::pair<Term_ const*, std::string>& b) {
                  return a.first->get_id() < b.first->get_id();
              });
    for (const auto& d : pending_defs) *out << d.second;
    pending_defs.clear();
}

std::string date_text() { return date_source(); }

void set_date_source(std::string (*source)()) { date_source = source ? source : clock_date_text; }

void SettingsPrinter::operator()(std::ostream& out, const std::string& name, bool value) const {
    if (!skipped(name)) line(out, name, value ? "true" : "false");
}

void SettingsPrinter::operator()(std::ostream& out, const std::string& name, int value) const {
    if (!skipped(name)) line(out, name, std::to_string(value));
}

void SettingsPrinter::operator()(std::ostream& out, const std::string& name,
                                 unsigned int value) const {
    if (!skipped(name)) line(out, name, std::to_string(value));
}

void SettingsPrinter::operator()(std::ostream& out, const std::string& name, double value) const {
    if (skipped(name)) return;
    char buf[64];
    // %g keeps six significant digits, so 1234567.0 is written as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%g", value);
    line(out, name, buf);
}

void SettingsPrinter::operator()(std::ostream& out, const std::string& name,
                                 const std::string& value) const {
    if (!skipped(name)) line(out, name, value);
}

}  // namespace apitrace
}  // namespace tarn
