// CmdLine: the program's arguments. It is a ConfigurationSetter: on top of every configuration
// option it declares the twelve command-line options (input language, configuration file and
// dump, limits, output switches, help, version, licence), loads a configuration file or the
// built-in defaults, and fills the embedded Configuration that the front ends receive.
//
// Built once by the driver; `parse` runs once, then only the accessors are used. It outlives
// the front end, which may keep a pointer to it (the SMT-LIB v2 front end reads the garbage
// collection period and the unsat-core tool from it and applies logic sections through the
// ConfigurationSetter base).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "config/configuration.h"
#include "config/configurationsetter.h"
#include "util/exception.h"

namespace tarn {

class CmdLine : public ConfigurationSetter {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // Input languages, as `get_mode` reports them.
    enum Mode { MODE_SMTLIB1 = 0, MODE_SMTLIB2 = 1, MODE_DIMACS = 2, MODE_HELP = 3 };

    CmdLine();
    ~CmdLine() override;

    // Reads argv[1..argc-1]. Throws OptionParser::error for a malformed or unknown option or a
    // bad value, CmdLine::error for a second file name, an unknown input language, an
    // unreadable configuration file or an unwritable dump file, and, as its very last act once
    // every setting is in place, ConfigurationSetter::warning for configuration entries that
    // failed to apply. With -help it reads nothing but the file names.
    void parse(int argc, const char** argv);

    // The usage header and every option, grouped, with wrapped help texts.
    void show_help(std::ostream& out) const;

    Configuration* get_config() { return &config; }
    const std::string& get_input_file() const { return input_file; }
    int get_mode() const { return mode; }
    bool stats_enabled() const { return stats; }
    bool model_enabled() const { return model; }
    bool show_version() const { return version; }
    bool show_license() const { return license; }
    // Milliseconds; 0 means none.
    std::uint64_t get_timeout() const { return timeout_ms; }
    // Megabytes; 0 means none.
    std::uint64_t get_mem_limit_mb() const { return memlimit_mb; }
    const std::string& get_ext_unsat_core_extractor() const { return unsat_core_tool; }
    // Pops between garbage collections; 0 means never.
    int get_gc_period() const { return gc_period; }

  private:
    void initialize_options();
    // The value of an unsigned option, if given.
    bool get_uint_option(const std::string& name, std::uint32_t& out) const;
    void dump_config(const std::string& target);

    Configuration config;
    std::string input_file;
    int mode = MODE_SMTLIB2;
    bool stats = false;
    bool model = false;
    bool version = false;
    bool license = false;
    std::uint64_t timeout_ms = 0;
    std::uint64_t memlimit_mb = 0;
    std::string unsat_core_tool;
    int gc_period = 0;
};

}  // namespace tarn
