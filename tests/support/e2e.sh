#!/usr/bin/env bash
# Runs the end-to-end suites: the browser suites (Chromium, tests/e2e/) and the desktop suites (the
# shell, tests/desktop/) side by side, each group in a desktop session of its own (its own display,
# session bus, keyring and notification server, see session.sh), so that neither sees the other's
# windows or notifications. Within a group the suites run one after another. Much of
# either group's time is waiting (for polls, windows and answers), so the two together take little
# longer than the slower one alone. Each line of output names its group; the status is 0 only when
# both groups pass.
# Usage: tests/support/e2e.sh [GROUP...]   (GROUP: e2e, desktop; default both)
set -uo pipefail
cd "$(dirname "$0")/../.."

groups=("$@")
((${#groups[@]})) || groups=(e2e desktop)

declare -A pids=()
for group in "${groups[@]}"; do
  case "$group" in
    e2e | desktop) ;;
    *)
      echo "e2e: unknown group $group (e2e, desktop)" >&2
      exit 2
      ;;
  esac
  compgen -G "tests/$group/*.e2e.ts" >/dev/null || continue
  (
    set -o pipefail
    tests/support/session.sh npx vitest run -c vitest.e2e.config.ts "tests/$group/" 2>&1 |
      sed -u "s/^/[$group] /"
  ) &
  pids[$group]=$!
done

failed=0
for group in "${!pids[@]}"; do
  if wait "${pids[$group]}"; then
    echo "e2e: $group: passed"
  else
    echo "e2e: $group: FAILED"
    failed=1
  fi
done
exit "$failed"
