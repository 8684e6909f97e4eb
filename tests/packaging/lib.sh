# What the packaging tests share, read with `source "$(dirname "$0")/lib.sh"`: a scratch
# folder, removed when the test ends, and fail, which names a fault and lets the test go on to
# find the others; the test ends with `exit "$failed"`.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

fail() {
    echo "FAIL: $*" >&2
    failed=1
}
