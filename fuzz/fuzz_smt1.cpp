// Fuzzing harness of the SMT-LIB v1 reader: the input is a benchmark, solved when it reads.
#include "fuzzcommon.h"

namespace {

struct Smt1 {
    static std::unique_ptr<tarn::SmtLib1Interface> make(tarn::CmdLine& cmdline,
                                                        std::ostream& out) {
        return std::make_unique<tarn::SmtLib1Interface>(cmdline.get_config(), &cmdline, out);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const args[] = {"-input=smt"};
    tarn_fuzz::run_front_end<Smt1>(args, 1, data, size);
    return 0;
}
