// Fuzzing harness of the DIMACS reader: the input is a CNF file, solved when it reads.
#include "fuzzcommon.h"
#include "frontend/dimacsinterface.h"

namespace {

struct Dimacs {
    static std::unique_ptr<tarn::DimacsInterface> make(tarn::CmdLine& cmdline,
                                                       std::ostream& out) {
        return std::make_unique<tarn::DimacsInterface>(cmdline.get_config(), out);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const args[] = {"-input=dimacs"};
    tarn_fuzz::run_front_end<Dimacs>(args, 1, data, size);
    return 0;
}
