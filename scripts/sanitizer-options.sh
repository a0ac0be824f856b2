# The sanitizers' compiler flags and run-time options, sourced by the scripts that build or run
# under them (sanitize.sh, live-fuzz.sh) so that both test the same thing. Sets
# sanitizer_flags and exports the options.
sanitizer_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Full allocation stacks: the libraries keep no frame pointers, and suppressions match whole stacks.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sanitize.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
