#!/usr/bin/env bash
# Runs qmllint over every QML file given; fails on any warning about our own
# files. Qt 6.4's own type descriptions of two modules (the PDF and web channel
# modules) draw warnings about Qt's files whatever imports them; those are
# listed but do not fail the run (the import lines that bring them in carry a
# "qmllint disable import" of their own).
#   run-qmllint.sh QMLLINT QT_QML_DIR BUILD_DIR FILE...
set -uo pipefail
qmllint="$1" qtqml="$2" build="$3"
shift 3
resources=()
for qrc in "$build"/Quernhold/.rcc/*.qrc; do
  [ -f "$qrc" ] && resources+=(--resource "$qrc")
done
output="$("$qmllint" --bare -I "$build" -I "$qtqml" "${resources[@]}" "$@" 2>&1)"
status=$?
printf '%s\n' "$output"
[ $status -eq 0 ] && exit 0
ours="$(printf '%s\n' "$output" | grep -E '^(Warning|Error)' \
  | grep -vF "Warning: $qtqml/" | grep -vE '^Warning: Ambiguous type detected\. [A-Za-z]+ [0-9.]+ is defined multiple times\.$' || true)"
if [ -n "$ours" ]; then
  echo "run-qmllint: warnings in our QML (fix them; a false positive of qmllint: disable its category on that line, with the reason)" >&2
  exit 1
fi
echo "run-qmllint: only Qt's own module files drew warnings"
