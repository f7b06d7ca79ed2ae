// ConfigurationSetter: where option settings from every source meet before they reach a
// Configuration record. It owns the OptionParser that holds the declared configuration options
// (initialize_options), stores the settings read from configuration text in named sections,
// applies the unnamed section and then the active one to the parser, copies the parser's
// values into a record with range checks and forced settings (update_config), and writes a
// record back as option text (dump).
//
// Priorities (a smaller number wins; among equal priorities the later setting wins):
// 0 the command line, 1 the SMT-LIB `:config` option, 2 a configuration file, 3 the built-in
// default text. The section store only grows; every parse_active_config re-applies it whole.
// CmdLine derives from this class and declares its own options in `parser` first.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/optparse.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

// The built-in default configuration text: null-terminated strings ended by a null pointer.
extern const char* const tarn_default_config[];

class ConfigurationSetter {
  public:
    // A configuration problem that does not stop the run.
    class warning : public Exception {
      public:
        explicit warning(const std::string& msg);
        ~warning() override;
    };

    // One stored setting of a configuration section.
    struct OptEntry {
        std::string name;
        std::string value;
        int priority;
    };

    // Receives the entries of a dump, one call per option, typed by the option's kind.
    class ConfigEntryPrinter {
      public:
        virtual ~ConfigEntryPrinter();
        virtual void operator()(std::ostream& out, const std::string& name, bool value) const = 0;
        virtual void operator()(std::ostream& out, const std::string& name, int value) const = 0;
        virtual void operator()(std::ostream& out, const std::string& name,
                                unsigned int value) const = 0;
        virtual void operator()(std::ostream& out, const std::string& name, double value) const = 0;
        virtual void operator()(std::ostream& out, const std::string& name,
                                const std::string& value) const = 0;
    };

    // A setter with no option declared yet (call initialize_options before applying settings;
    // dump needs none).
    ConfigurationSetter();
    virtual ~ConfigurationSetter();

    // Declares the configuration options in their six help groups, after whatever the caller
    // declared before.
    void initialize_options();

    // Reads configuration text (name = value lines, '#' comment lines, [section] headers) to
    // its end and appends its settings, with `priority`, to the sections. Throws
    // OptionParser::error "bad format of configuration file" on a malformed header; entries
    // read before it stay.
    void load(std::istream& in, int priority);
    // Loads tarn_default_config with priority 3.
    void load_default();

    // Gives one setting straight to the parser; its errors pass unchanged.
    void set_option(const std::string& name, const std::string& value, int priority);
    // Names the section applied after the unnamed one; empty means none.
    void set_active_config(const std::string& name);
    // Applies the unnamed section, then the active one, to the parser; throws one warning
    // listing every entry that failed, after applying all the others.
    void parse_active_config();

    // Remembers the settings (option values and active section) as they are, and goes back to
    // them: a configuration that turns out unusable is undone to the last one that was kept.
    void keep_settings();
    void restore_settings();

    // Stores one setting only if the record it leads to is usable, so that a refusal comes from
    // the call that makes it. With `whole`, that record is `config` with every stored setting
    // applied (what the next update_config gives; errors of the sections are left to that call)
    // and `config` is not changed. Otherwise this option alone is applied to `config` (unless a
    // stronger source holds the option). An unknown key, a bad value, a value out of range or an
    // unusable combination throws, and the settings and `config` stay as they were.
    void try_option(const std::string& name, const std::string& value, int priority,
                    Configuration* config, bool whole);

    // Applies the sections, then copies every option that has a value into `config`, checking
    // ranges and forcing the settings that others require. A value out of range throws
    // OptionParser::error "invalid value for option <key>" and leaves `config` unchanged; a
    // warning from the sections is thrown after every option has been applied.
    void update_config(Configuration* config);
    // Copies the parser's value of one option into `config` the same way, with the settings
    // that options copied after it force.
    void update_option(const std::string& name, Configuration* config);

    // Hands the 140 dumped settings of `config` to `printer` in their fixed order.
    void dump(const Configuration* config, std::ostream& out,
              const ConfigEntryPrinter& printer) const;
    // Writes `config` in configuration-file form, under "[section]" when section is not empty.
    // Leaves the stream writing Booleans as words.
    void dump(const Configuration* config, std::ostream& out, const std::string& section) const;

  protected:
    OptionParser parser;

  private:
    hsh::HashMap<std::string, std::vector<OptEntry>> sections;
    std::string active_section;
    std::unique_ptr<OptionParser> kept_parser;
    std::string kept_section;
};

}  // namespace tarn
