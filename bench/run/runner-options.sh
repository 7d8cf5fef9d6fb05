# Sourced by the whole-run benchmarks of this folder: the options and checks they share.
# The sourcing script sets `build` (its default) and defines `option`, which takes the words
# from one of its own options on and sets `taken` to how many it used (0: not its own).

# --build DIR, -h/--help (the script's header comment), the work folder as the one word that is
# not an option; the rest goes to the script's `option`. Sets build (made absolute) and work.
parse_runner_options() {
    work=""
    while [ $# -gt 0 ]; do
        taken=0
        case "$1" in
            --build) [ $# -ge 2 ] && { build=$2; taken=2; } ;;
            -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
            -*) option "$@" ;;
            *) work=$1; taken=1 ;;
        esac
        [ "$taken" -gt 0 ] && [ "$taken" -le $# ] || { echo "unknown option or missing value: $1" >&2; exit 2; }
        shift "$taken"
    done
    build=$(cd "$build" && pwd)
}

# The zelm binary of the build (sets zelm), /usr/bin/time and the ffmpeg CLI.
require_runner_tools() {
    zelm="$build/bin/zelm"
    [ -x "$zelm" ] || { echo "no $zelm: build the zelm target first" >&2; exit 1; }
    [ -x /usr/bin/time ] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 1; }
    command -v ffmpeg >/dev/null || { echo "no ffmpeg on PATH" >&2; exit 1; }
}

# require_count OPTION VALUE: a positive whole number.
require_count() {
    case "$2" in ''|*[!0-9]*|0) echo "$1 takes a positive count" >&2; exit 2 ;; esac
}

# require_rounds VALUE: "all" and core counts.
require_rounds() {
    local round
    for round in $1; do
        case "$round" in all) ;; ''|*[!0-9]*|0) echo "--threads takes \"all\" and core counts" >&2; exit 2 ;; esac
    done
}
