#!/usr/bin/env bash
# cmake/wine-test starts a test program once more only when Wine ended it before it wrote
# anything, with a failure status; every other end is the test's own and passes through.
# A stand-in wine-run beside a copy of wine-test plays each case's ends, one per start.
#   wine_test_test.sh WINE_TEST
set -euo pipefail
wine_test=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$wine_test" "$scratch/wine-test"
chmod +x "$scratch/wine-test"
failed=0

# Each end is STATUS:OUTPUT, OUTPUT one of none, out (a line on stdout) or err (on stderr).
cat >"$scratch/wine-run" <<EOF
#!/usr/bin/env bash
starts=\$(cat "$scratch/starts")
echo \$((starts + 1)) >"$scratch/starts"
read -r -a ends <"$scratch/ends"
IFS=: read -r status output <<<"\${ends[\$starts]}"
case \$output in out) echo "Running main()" ;; err) echo "trouble" >&2 ;; esac
exit "\$status"
EOF
chmod +x "$scratch/wine-run"

# case | the ends of successive starts | status expected | starts expected
while IFS='|' read -r name ends status starts; do
    echo "$ends" >"$scratch/ends"
    echo 0 >"$scratch/starts"
    actual=0
    "$scratch/wine-test" prefix program.exe --gtest_filter=Any >"$scratch/out" 2>"$scratch/err" ||
        actual=$?
    actual_starts=$(cat "$scratch/starts")
    if [ "$actual" != "$status" ] || [ "$actual_starts" != "$starts" ]; then
        echo "FAIL: $name: status $actual after $actual_starts starts, not $status after $starts" >&2
        failed=1
    fi
    if [[ "${ends##* }" == *:out ]] && ! grep -qx "Running main()" "$scratch/out"; then
        echo "FAIL: $name: the program's output was lost" >&2
        failed=1
    fi
    retried=no
    grep -q "Wine did not start it" "$scratch/err" && retried=yes
    [ "$retried" = "$([ "$starts" -eq 2 ] && echo yes || echo no)" ] ||
        { echo "FAIL: $name: the note on starting again is ${retried/no/missing}" >&2; failed=1; }
done <<'EOF'
passes|0:out|0|1
passes without a word|0:none|0|1
fails with its output|1:out|1|1
fails with a line on stderr|3:err|3|1
not started, then passes|1:none 0:out|0|2
not started, then fails|1:none 1:out|1|2
not started twice|1:none 5:none|5|2
EOF

[ "$failed" -eq 0 ] && echo "wine-test starts a program once more only when Wine did not start it"
exit "$failed"
