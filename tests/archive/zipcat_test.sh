#!/bin/sh
# zipcat_test.sh FIXTURES ZIPCAT...: checks zipcat on the real-tool archives.
# ZIPCAT is the command that runs it (with its emulator in a cross-build).
set -u
dir=$1
shift
fail() { echo "zipcat_test: $*" >&2; exit 1; }
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

for archive in zip9.zip py_stored.zip; do
    "$@" "$dir/$archive" large.bin >"$out" 2>"$err" || fail "$archive: status $?"
    cmp -s "$out" "$dir/large.bin" || fail "$archive: bytes differ"
    [ -s "$err" ] && fail "$archive: wrote to standard error"
done
"$@" "$dir/zip6.zip" empty >"$out" || fail "empty entry: status $?"
[ -s "$out" ] && fail "empty entry: wrote bytes"

# The reader's own message, names cut to 20 characters (its line ends in CR LF
# on Windows, where standard error is in text mode).
"$@" "$dir/zip9.zip" Large.bin >"$out" 2>"$err"
[ $? -eq 1 ] || fail "missing entry: status not 1"
[ -s "$out" ] && fail "missing entry: wrote to standard output"
expected=$(printf 'Problem extracting "%.20s" from "%.20s": file not found in archive' Large.bin "$dir/zip9.zip")
[ "$(tr -d '\r' <"$err")" = "$expected" ] || fail "missing entry: message '$(cat "$err")'"

# One changed byte in an entry, stored or deflated: its CRC-32 tells.
for archive in damaged_stored.zip damaged_deflated.zip; do
    "$@" "$dir/$archive" text.txt >"$out" 2>"$err"
    [ $? -eq 1 ] || fail "$archive: status not 1"
    [ -s "$out" ] && fail "$archive: wrote to standard output"
    expected=$(printf 'Problem loading "%.20s" from "%.20s": entry is damaged (its CRC-32 or size does not match the directory)' text.txt "$dir/$archive")
    [ "$(tr -d '\r' <"$err")" = "$expected" ] || fail "$archive: message '$(cat "$err")'"
    "$@" "$dir/$archive" noise.bin >"$out" 2>"$err" || fail "$archive: other entry: status $?"
    cmp -s "$out" "$dir/noise.bin" || fail "$archive: other entry: bytes differ"
done

"$@" "$dir/zipstream64.zip" - >"$out" 2>"$err"
[ $? -eq 1 ] || fail "version 4.5 entry: status not 1"
grep -q 'invalid format' "$err" || fail "version 4.5 entry: message '$(cat "$err")'"

"$@" "$dir/text.txt" x >"$out" 2>"$err"
[ $? -eq 1 ] || fail "not an archive: status not 1"
[ -s "$err" ] || fail "not an archive: no message"
"$@" >"$out" 2>"$err"
[ $? -eq 2 ] || fail "no arguments: status not 2 (usage)"
exit 0
