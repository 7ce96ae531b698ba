#!/usr/bin/env bash
# Lints lektab's manual page as the build fills it in: groff (-ww, every
# warning) and mandoc (-Tlint, down to style messages) must say nothing, the
# version must be filled in, and the NAME line must be short enough for
# whatis and apropos to show it on one line of 80 columns. Exits 77 (skipped)
# when neither groff nor mandoc is installed.
#
# Usage: manpage_test.sh <page>
set -uo pipefail
page=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
[ -f "$page" ] || { echo "FAIL: $page is missing" >&2; exit 1; }

linted=0
if command -v groff >/dev/null 2>&1; then
  out=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$out" ] || fail "groff -man -ww:"$'\n'"$out"
  linted=$((linted + 1))
else
  echo "note: groff is not installed (package groff-base): groff's warnings not checked"
  [ "${LEKTAB_REQUIRE_PACKAGES:-}" = 1 ] && fail "groff is missing, which scripts/test installs"
fi
if command -v mandoc >/dev/null 2>&1; then
  out=$(mandoc -Tlint -Wstyle "$page" 2>&1)
  [ -z "$out" ] || fail "mandoc -Tlint -Wstyle:"$'\n'"$out"
  linted=$((linted + 1))
else
  echo "note: mandoc is not installed (package mandoc): mandoc's lint not checked"
  [ "${LEKTAB_REQUIRE_PACKAGES:-}" = 1 ] && fail "mandoc is missing, which scripts/test installs"
fi
if [ "$linted" -eq 0 ]; then
  echo "SKIP: neither groff nor mandoc is installed, nothing can lint the page"
  [ "${LEKTAB_REQUIRE_PACKAGES:-}" = 1 ] && { echo "FAIL: scripts/test installs groff-base and mandoc" >&2; exit 1; }
  exit 77
fi

grep -n '@[A-Za-z_]*@' "$page" && fail "a placeholder was left unfilled"

# whatis shows "lektab (1)" padded to 20 columns, " - " and the description.
description=$(sed -n '/^\.SH NAME$/{n;p;q}' "$page" | sed 's/^lektab \\- //')
[ -n "$description" ] || fail "no 'lektab \\- description' line after .SH NAME"
whatis_line=$(printf '%-20s - %s' "lektab (1)" "$description")
[ ${#whatis_line} -le 79 ] || fail "whatis would show ${#whatis_line} columns (at most 79): $whatis_line"
if command -v lexgrog >/dev/null 2>&1; then
  lexgrog "$page" >/dev/null 2>&1 || fail "lexgrog (man-db) cannot read the NAME section"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $page" >&2
  exit 1
fi
echo "ok: $page ($whatis_line)"
