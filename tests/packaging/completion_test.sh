#!/usr/bin/env bash
# The bash completion of tarvik-cli: what it offers after each kind of word, and that its chip
# names are the catalogue's, as --chip takes them.
# Usage: completion_test.sh COMPLETION_FILE CHIP_PRODUCT_IDS_PROGRAM
# bash-completion's helpers are stood in for by the two the file uses, so the test needs only bash.
set -euo pipefail
completion=$1
catalogue=$2
export LC_ALL=C
source "$(dirname "$0")/lib.sh"

# The completion under test reads cur and prev as bash-completion's helper leaves them.
# shellcheck disable=SC2034
_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${words[cword]}
    prev=${words[cword - 1]}
}
_filedir() { COMPREPLY=("<files>"); }
compopt() { :; }
# shellcheck source=/dev/null
source "$completion"

# offers "WORDS BEFORE THE CURSOR|CURRENT WORD" EXPECTED: what the completion gives, sorted.
offers() {
    local line=$1 expected=$2
    local before=${line%%|*} current=${line#*|}
    read -r -a COMP_WORDS <<<"tarvik-cli $before"
    COMP_WORDS+=("$current")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tarvik_cli || true
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    [ "$actual" = "$expected " ] || fail "after \"$before\" with \"$current\": [$actual], not [$expected ]"
}

offers "|" "eeprom erase flash info list read start verify"
offers "|e" "eeprom erase"
offers "|v" "verify"
offers "|--f" "--force"
offers "--quiet|r" "read"
offers "--chip atmega32u4|l" "list"
offers "|--ch" "--chip="
offers "|--w" "--wait --wait="
offers "|--verb" "--verbose"
offers "--chip|atmega32u" "atmega32u2 atmega32u4 atmega32u6"
offers "|--chip=at32uc3a" "at32uc3a at32uc3a3"
offers "flash|" "<files>"
offers "--chip atmega32u4 flash|" "<files>"
offers "eeprom|x" "<files>"
offers "read|" "eeprom flash"
offers "read flash|" "<files>"
offers "read --quiet eeprom|" "<files>"
offers "verify|" "eeprom flash"
offers "verify flash|" "<files>"
offers "verify flash fw.hex|" ""
offers "flash a.bin|" ""
offers "read flash out.bin|" ""
offers "--device|" ""
offers "--language|" "en ru"
offers "|--language=r" "ru"
offers "--language en|i" "info"
offers "|--j" "--jobs="
offers "--all --jobs|" ""
offers "--all --jobs 4|f" "flash"
offers "start|" ""

# The names it offers are the catalogue's, folded as --chip folds them, and auto.
"$catalogue" | cut -d' ' -f3- | tr -d ' \t' | tr 'A-Z' 'a-z' >"$scratch/catalogue"
echo auto >>"$scratch/catalogue"
read -r -a COMP_WORDS <<<"tarvik-cli --chip"
COMP_WORDS+=("")
COMP_CWORD=2
_tarvik_cli || true
printf '%s\n' "${COMPREPLY[@]}" >"$scratch/offered"
diff <(sort "$scratch/catalogue") <(sort "$scratch/offered") >&2 ||
    fail "the chip names differ from the catalogue's"

[ "$failed" -eq 0 ] && echo "the completion offers what it should"
exit "$failed"
