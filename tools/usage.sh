# usage.sh - the command line of the shell tools, as tools/usage.h is for the
# programs.  check_usage MIN MAX "$@", with $usage set: "--help" prints the
# usage on standard output (exit 0); an option ("-..."), or fewer than MIN or
# more than MAX arguments, print it on standard error (exit 2).
check_usage() {
    min=$1 max=$2
    shift 2
    for word in "$@"; do
        case $word in
        --help) echo "$usage"; exit 0 ;;
        -*) echo "$usage" >&2; exit 2 ;;
        esac
    done
    if [ $# -lt "$min" ] || [ $# -gt "$max" ]; then
        echo "$usage" >&2
        exit 2
    fi
}
