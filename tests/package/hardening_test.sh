#!/usr/bin/env bash
# Runs Debian's hardening-check on the packaged program: every check it can
# judge must pass. Two of its checks cannot always be judged:
#  - Control flow integrity needs the IBT and SHSTK marks on every object of
#    the link, glibc's start files included; where a one-line program built
#    with -fcf-protection gets no such mark (Debian 12's glibc), no program
#    can, and the check is left out (--nocfprotection).
#  - Stack-clash protection is found only as the probing loop of a frame of
#    unknown size; the program's fixed frames get unrolled probes, which
#    hardening-check reports as "unknown". This test then looks itself: on
#    x86-64 every stack allocation of 4 KiB or more must be a 4 KiB step
#    followed by its probe: gcc's "or QWORD PTR [rsp],0x0", clang's
#    "mov QWORD PTR [rsp],0x0".
# Exits 77 (skipped) when hardening-check is not installed; fails then under
# scripts/test, which installs it (LEKTAB_REQUIRE_PACKAGES=1).
#
# Usage: hardening_test.sh <program> <c++ compiler>
set -uo pipefail
binary=$1
compiler=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
if ! command -v hardening-check >/dev/null 2>&1; then
  echo "SKIP: hardening-check is not installed (package devscripts)"
  [ "${LEKTAB_REQUIRE_PACKAGES:-}" = 1 ] && { echo "FAIL: scripts/test installs it" >&2; exit 1; }
  exit 77
fi
[ -x "$binary" ] || { echo "FAIL: $binary is missing; package_deb unpacks it" >&2; exit 1; }

options=()
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' >"$probe/probe.cpp"
if "$compiler" -O2 -fcf-protection "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null &&
  readelf -n "$probe/probe" | grep -q 'x86 feature: IBT, SHSTK'; then
  echo "control flow integrity: judged (a program built with -fcf-protection gets its marks here)"
else
  echo "control flow integrity: not judged (the C library's start files carry no IBT/SHSTK marks here)"
  options+=(--nocfprotection)
fi

report=$(hardening-check "${options[@]}" "$binary" 2>&1)
status=$?
echo "$report"
[ "$status" -eq 0 ] || fail "hardening-check ${options[*]} failed"
for check in "Position Independent Executable: yes" "Stack protected: yes" "Fortify Source functions: yes" \
  "Read-only relocations: yes" "Immediate binding: yes"; do
  grep -qF "$check" <<<"$report" || fail "hardening-check does not report '$check'"
done

if grep -q 'Stack clash protection: yes' <<<"$report"; then
  :
elif [ "$(uname -m)" = x86_64 ] && command -v objdump >/dev/null 2>&1; then
  counts=$(objdump -d -M intel --no-show-raw-insn "$binary" | awk '
    pending { if (($2 == "or" || $2 == "mov") && $5 == "[rsp],0x0") probed++; else unprobed++; pending = 0 }
    $2 == "sub" && $3 ~ /^rsp,0x[0-9a-f]+$/ && length($3) >= 10 {
      if ($3 == "rsp,0x1000") pending = 1; else unprobed++
    }
    END { printf "%d %d\n", probed, unprobed }')
  read -r probed unprobed <<<"$counts"
  echo "stack clash protection (own check): $probed probed 4 KiB steps, $unprobed unprobed large allocations"
  [ "$unprobed" -eq 0 ] || fail "$unprobed stack allocations of 4 KiB or more without a probe"
else
  echo "stack clash protection: not judged (hardening-check reports unknown; the own check needs x86-64 and objdump)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $binary" >&2
  exit 1
fi
echo "ok: $binary"
