# Sourced by the end-to-end drivers: case_input STEM sets `input` (the file beside STEM.expected
# with the same stem and another extension, empty when none), `args` (from the first line of
# STEM.args; each further line is another option set the case runs under, see run_case.sh) and
# `vlimit` (from STEM.ulimit: the address-space limit in KB the case runs under, `ulimit -v`;
# empty when none, or when TARN_NO_ULIMIT is set, as in sanitizer builds, whose shadow memory
# cannot run under one).
case_input() {
  local stem=$1 f
  input=""
  for f in "$stem".*; do
    case "$f" in
      *.expected|*.args|*.status|*.ulimit) ;;
      *) input=$f; break ;;
    esac
  done
  args=()
  [ -f "$stem.args" ] && read -r -a args < "$stem.args"
  vlimit=""
  [ -f "$stem.ulimit" ] && [ -z "${TARN_NO_ULIMIT:-}" ] && read -r vlimit < "$stem.ulimit"
  return 0
}
