#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Warnings are errors. A test that sets no timeout of its own gets 300 s (the fuzzers and the Wine
# tests set longer ones). The last line printed is ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DVORNAK_WERROR=ON
jobs=$(nproc 2>/dev/null || echo 2)
cd build
set +e
ctest --output-on-failure -j "$jobs" --timeout 300 2>&1 | tee ctest.log
rc=${PIPESTATUS[0]}
set -e
# ctest prints its timing and the list of failures after the summary; repeat the summary last.
grep -E 'tests passed, [0-9]+ tests? failed out of' ctest.log | tail -n 1
exit "$rc"
