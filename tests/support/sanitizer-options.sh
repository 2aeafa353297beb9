# The sanitizers' run-time settings, for every binary built with them (the native tests, the shell of
# the sanitizer tree and the fuzz targets). Sourced from the repository's root by
# tests/support/sanitizer-tree.sh and scripts/fuzz.sh.
# Any finding ends the program with a failure; leaks count, except those the suppressions name.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan-suppressions.txt:print_suppressions=0"
# Reports name functions and lines (Debian keeps the symbolizer out of the PATH).
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
