#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# The last line printed is ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
cd build
set +e
ctest --output-on-failure -j "$jobs" --timeout 1800 2>&1 | tee ctest.log
rc=${PIPESTATUS[0]}
set -e
# ctest prints its timing and the list of failures after the summary; repeat the summary last.
grep -E 'tests passed, [0-9]+ tests? failed out of' ctest.log | tail -n 1
exit "$rc"
