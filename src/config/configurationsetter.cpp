/*
 * Turns configuration text into stored entries and replays those entries into the option parser.
 * Loading only appends to the section store; no loaded entry reaches the parser until
 * parse_active_config applies the unnamed section and then the active one, so the active section
 * has to be named before that call. Trying, keeping and restoring settings work by copying the
 * parser, which lets a refused setting be rolled back. The section store is outside those copies,
 * so entries added by load stay.
 */
#include "config/configurationsetter.h"

#include <sstream>

#include "util/strutils.h"

namespace tarn {

// The null pointer ends the loop in load_default and must stay last. The only text is a comment
// line, which load skips, so the defaults add no entry.
const char* const tarn_default_config[] = {"# default configuration settings (empty)\n", nullptr};

namespace {

// Exactly the six standard white-space characters, whatever the locale says.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && is_blank(s[b])) {
        ++b;
    }
    while (e > b && is_blank(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

[[noreturn]] void bad_format(const std::string& line) {
    throw OptionParser::error("bad format of configuration file", line, "", "");
}

}  // namespace

ConfigurationSetter::warning::warning(const std::string& msg) : Exception(msg) {}

ConfigurationSetter::warning::~warning() {}

ConfigurationSetter::ConfigEntryPrinter::~ConfigEntryPrinter() {}

ConfigurationSetter::ConfigurationSetter() : parser(OPT_BOOL_EXPLICIT, false) {}

ConfigurationSetter::~ConfigurationSetter() {}

void ConfigurationSetter::load(std::istream& in, int priority) {
    // Stored elements never move, so the target pointers stay valid while sections are added.
    std::vector<OptEntry>* target = &sections[std::string()];
    std::vector<std::vector<OptEntry>*> extra_targets;

    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            extra_targets.clear();
            // The line is already trimmed, so ']' must be its last character; "[a] # note" is
            // rejected.
            if (line.size() < 2 || line.back() != ']') {
                bad_format(line);
            }
            const std::string inner = trim(line.substr(1, line.size() - 2));
            if (inner.empty()) {
                bad_format(line);
            }
            if (inner == "default") {
                target = &sections[std::string()];
            } else if (inner.find(',') == std::string::npos) {
                target = &sections[inner];
            } else {
                std::vector<std::string> names;
                auto pieces = str::get_tokenizer(inner, ",");
                for (auto it = pieces->begin(); it != pieces->end(); ++it) {
                    // Names are checked before the list touches the store, so "[a, ,b]" fails
                    // without creating a section.
                    names.push_back(trim(*it));
                    if (names.back().empty()) {
                        bad_format(line);
                    }
                }
                // Inside a list "default" is an ordinary section name.
                for (size_t i = 0; i + 1 < names.size(); ++i) {
                    extra_targets.push_back(&sections[names[i]]);
                }
                // The last name becomes the main target and the others are extras: after "[a, b]"
                // each entry is stored in both sections.
                target = &sections[names.back()];
            }
            continue;
        }
        OptEntry entry;
        entry.priority = priority;
        // Only the first '=' splits the line: "a = b=c" gives the name "a" and the value "b=c".
        // Without '=' the value stays empty.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            entry.name = line;
        } else {
            entry.name = trim(line.substr(0, eq));
            entry.value = trim(line.substr(eq + 1));
        }
        target->push_back(entry);
        for (std::vector<OptEntry>* extra : extra_targets) {
            extra->push_back(entry);
        }
    }
}

void ConfigurationSetter::load_default() {
    std::string text;
    for (const char* const* p = tarn_default_config; *p; ++p) {
        text += *p;
    }
    std::istringstream in(text);
    load(in, 3);
}

void ConfigurationSetter::set_option(const std::string& name, const std::string& value,
                                     int priority) {
    parser.parse_option(name, value, priority);
}

void ConfigurationSetter::set_active_config(const std::string& name) { active_section = name; }

void ConfigurationSetter::keep_settings() {
    kept_parser.reset(new OptionParser(parser));
    kept_section = active_section;
}

void ConfigurationSetter::restore_settings() {
    // Does nothing before the first keep_settings. The kept copy is not used up, so a later call
    // returns to the same state.
    if (!kept_parser) return;
    parser = *kept_parser;
    active_section = kept_section;
}

void ConfigurationSetter::try_option(const std::string& name, const std::string& value,
                                     int priority, Configuration* config, bool whole) {
    // Both copies are taken before anything changes: the first restores the parser, and the second
    // takes the changes to the record, so config is written only after the checks have passed.
    const OptionParser before(parser);
    Configuration trial(*config);
    try {
        parser.parse_option(name, value, priority);
        if (whole) {
            try {
                update_config(&trial);
            } catch (const warning&) {
                // The sections' own errors; the record is complete.
            }
        } else if (parser.get_option(name)->priority >= priority) {
            // Skipped when a stronger source holds the option: with a stored priority of 0 and a
            // call at 1, 0 >= 1 is false and trial keeps its value.
            update_option(name, &trial);
        }
        const std::string clash = trial.unsupported_combination();
        if (!clash.empty()) throw Exception(clash);
    } catch (...) {
        parser = before;
        throw;
    }
    if (whole) {
        // Applying the sections stored their entries; keep only this setting.
        parser = before;
        parser.parse_option(name, value, priority);
    } else {
        trial.copy_to(config);
    }
}

void ConfigurationSetter::parse_active_config() {
    std::vector<std::string> errors;
    auto apply = [&](const std::vector<OptEntry>& entries) {
        for (const OptEntry& e : entries) {
            try {
                set_option(e.name, e.value, e.priority);
            } catch (const Exception& ex) {
                errors.push_back(ex.get_msg());
            }
        }
    };
    // The order decides ties: at equal priority the later setting wins, so the active section
    // overrides the unnamed one.
    apply(sections[std::string()]);
    if (!active_section.empty()) {
        // Looking up with find keeps a name that has no section from creating one; such a name is
        // passed over without an error.
        auto it = sections.find(active_section);
        if (it != sections.end()) {
            apply(it->second);
        }
    }
    if (errors.empty()) {
        return;
    }
    std::ostringstream msg;
    msg << errors.size() << " error(s) while parsing the configuration file:";
    for (const std::string& e : errors) {
        msg << "\n" << e;
    }
    throw warning(msg.str());
}

}  // namespace tarn
