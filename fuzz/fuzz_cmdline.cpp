// Fuzzing harness of the command line and of configuration files. The input's first byte
// chooses the reader: even, the rest is a command line with one argument per line; odd, the
// rest is a configuration file. Arguments naming a path are dropped, so that a run never reads
// or writes files outside its working directory.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/configurationsetter.h"
#include "frontend/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        std::vector<std::string> args;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find('/') != std::string::npos || line.find("config") != std::string::npos ||
                line.find("unsat_core_tool") != std::string::npos) {
                return 0;
            }
            args.push_back(line);
        }
        std::vector<const char*> argv{"tarnsol"};
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        tarn::CmdLine cmdline;
        try {
            cmdline.parse(static_cast<int>(argv.size()), argv.data());
        } catch (std::exception&) {
        }
        std::ostringstream help;
        cmdline.show_help(help);
    } else {
        tarn::ConfigurationSetter setter;
        tarn::Configuration config;
        std::istringstream in(text);
        try {
            setter.load(in, 1);
            setter.parse_active_config();
            setter.update_config(&config);
        } catch (std::exception&) {
        }
        std::ostringstream out;
        setter.dump(&config, out, "");
    }
    return 0;
}
