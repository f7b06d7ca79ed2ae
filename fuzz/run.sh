#!/bin/sh
# Seeds and runs the reader fuzzing harnesses, by hand. Build them first with clang:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#       -DTARN_SANITIZE=ON -DTARN_FUZZ=ON -DBUILD_TESTING=OFF
#   cmake --build build-fuzz -j4 --target fuzz_smt2 fuzz_smt1 fuzz_dimacs fuzz_sexp fuzz_cmdline
# then: fuzz/run.sh BUILD_DIR WORK_DIR SECONDS [HARNESS...]
# Each harness runs in WORK_DIR/HARNESS (its corpus in corpus/, findings beside it) for SECONDS,
# all at once, and prints its last status line. Seeds come from the project's tests, from
# scripts of the differential generators (scripts/diff_smt2.py --emit) and, when present, from the
# small scripts of the shared benchmark set (read in place).
set -eu
build=$(cd "$1" && pwd)
work=$2
secs=$3
shift 3
src=$(cd "$(dirname "$0")/.." && pwd)
harnesses=${*:-fuzz_smt2 fuzz_smt1 fuzz_dimacs fuzz_sexp fuzz_cmdline}
bench="$src/../shared/bench/smt"
[ -d "$bench" ] || bench="$src/../../shared/bench/smt"
mkdir -p "$work"
work=$(cd "$work" && pwd)

seed() {
    dir=$work/$1/corpus
    mkdir -p "$dir"
    shift
    for f in "$@"; do
        [ -f "$f" ] && cp "$f" "$dir/$(echo "$f" | tr '/' '_')"
    done
    return 0
}

# Scripts of the differential generators, every logic with bit-vectors, floats or non-linear
# arithmetic (and a few of the older ones).
gen=$work/generated
if [ ! -d "$gen" ]; then
    for l in QF_BV QF_ABV QF_UFBV QF_AUFBV QF_UFBVLIA QF_FP QF_BVFP QF_ABVFP QF_NRA QF_NIA \
        QF_UFNRA QF_UFNIA QF_NRAT QF_AUFLIA QF_UFLRA; do
        python3 "$src/scripts/diff_smt2.py" --logic $l -n 25 --emit "$gen" > /dev/null
    done
fi

for h in $harnesses; do
    case $h in
    fuzz_smt2|fuzz_sexp)
        seed "$h" $(find "$src/tests/regress" -name '*.smt2')
        if [ -d "$bench" ]; then
            seed "$h" $(find "$bench" -name '*.smt2' -size -3k | sort | awk 'NR % 4 == 0')
            # Every small bit-vector, floating-point and non-linear script.
            seed "$h" $(find "$bench" -name '*.smt2' -size -8k | sort |
                xargs grep -l -E 'BitVec|FloatingPoint|QF_(UF)?N[IR]A' || true)
        fi
        seed "$h" $(find "$gen" -name '*.smt2' -size -8k) ;;
    fuzz_smt1) seed "$h" $(find "$src/tests/regress" -name '*.smt') ;;
    fuzz_dimacs)
        seed "$h" $(find "$src/tests/regress" "$src/tests/frontend/cnf" -name '*.cnf' -size -8k) ;;
    fuzz_cmdline)
        mkdir -p "$work/$h/corpus"
        printf '\000-input=smt2\n-timeout=100\n-model\n-stats\n' > "$work/$h/corpus/args1"
        printf '\000-input=dimacs\n-random_seed=7\n-model_generation=true\n-unsat_core_generation=1\n' \
            > "$work/$h/corpus/args2"
        printf '\001[default]\nverbosity = 0\nrandom_seed = 3\nmodel_generation = true\n[other]\nunsat_core_generation = 2\n' \
            > "$work/$h/corpus/conf1" ;;
    esac
done

for h in $harnesses; do
    (cd "$work/$h" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/$h" -max_total_time="$secs" -timeout=25 -rss_limit_mb=2560 \
        -max_len=8192 -print_final_stats=1 corpus > log.txt 2>&1 || true) &
done
wait
for h in $harnesses; do
    echo "$h: $(grep -E '^#[0-9]+' "$work/$h/log.txt" | tail -1)"
    ls "$work/$h" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' || true
done
