# Sourced by the end-to-end drivers: case_input STEM sets `input` (the file beside STEM.expected
# with the same stem and another extension, empty when none) and `args` (from the first line of
# STEM.args; each further line is another option set the case runs under, see run_case.sh).
case_input() {
  local stem=$1 f
  input=""
  for f in "$stem".*; do
    case "$f" in
      *.expected|*.args|*.status) ;;
      *) input=$f; break ;;
    esac
  done
  args=()
  [ -f "$stem.args" ] && read -r -a args < "$stem.args"
  return 0
}
