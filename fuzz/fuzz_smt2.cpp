// Fuzzing harness of the SMT-LIB v2 script reader and interpreter: the input is a script.
#include "fuzzcommon.h"
#include "frontend/smtlib2interface.h"

namespace {

struct Smt2 {
    static std::unique_ptr<tarn::SmtLib2Interface> make(tarn::CmdLine& cmdline,
                                                        std::ostream& out) {
        return std::make_unique<tarn::SmtLib2Interface>(cmdline.get_config(), &cmdline, &out);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarn_fuzz::run_front_end<Smt2>(nullptr, 0, data, size);
    return 0;
}
