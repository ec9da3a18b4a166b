#!/usr/bin/env bash
# Runs the sync end to end against the local backend stand-in: a generated
# mailbox is served on loopback, synced into a fresh database under run/,
# changed through the stand-in's control interface, and synced again (a
# history sync this time); then one thread is archived locally and the action
# goes to the stand-in through the outbox; then one smart label is created and
# applied to the inbox; last, one mail with an attachment is sent as a draft
# and comes back in SENT with the next sync. Called by scripts/run.sh with the
# build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
fakecloud="$build/tools/fakecloud/fakecloud"
qhtool="$build/tools/qhtool/qhtool"
messages="${QH_DEMO_MESSAGES:-1000}"

for program in "$fakecloud" "$qhtool"; do
  [ -x "$program" ] || { echo "demo: $program is missing; build first" >&2; exit 1; }
done

run="$root/run/demo-$(date +%Y%m%d-%H%M%S)-$$"
mkdir -p "$run"
db="$run/mail.sqlite"
token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
control="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"

# shellcheck source=standin.sh
. "$root/scripts/standin.sh"
start_standin "$fakecloud" "$run/fakecloud.log" --seed 1 --messages "$messages" --token "$token" --control-token "$control"
echo "== Stand-in: $messages generated messages at $base"
echo "== First sync into $db"
"$qhtool" sync --cloud "$base" --token "$token" "$db"

echo
echo "== Changes in the mailbox"
new_ids="$(standin_control POST /_control/messages '{"count":4}')"
echo "4 new messages: $new_ids"
threads=($("$qhtool" threads "$db" inbox 2>/dev/null | head -n 3))
first=($("$qhtool" thread "$db" "${threads[0]}" 2>/dev/null | grep -Eo '^[0-9a-z]{8,}' || true))
second=($("$qhtool" thread "$db" "${threads[1]}" 2>/dev/null | grep -Eo '^[0-9a-z]{8,}' || true))
if [ "${#first[@]}" -gt 0 ]; then
  echo "star, mark read and archive ${first[0]}: $(standin_control POST /_control/modify \
    "{\"messageIds\":[\"${first[0]}\"],\"add\":[\"STARRED\"],\"remove\":[\"UNREAD\",\"INBOX\"]}")"
fi
if [ "${#second[@]}" -gt 0 ]; then
  echo "delete ${second[0]}: $(standin_control POST /_control/delete "{\"messageIds\":[\"${second[0]}\"]}")"
fi

echo
echo "== Second sync (history)"
"$qhtool" sync --cloud "$base" --token "$token" "$db"

echo
echo "== Mailbox counts"
"$qhtool" counts "$db" 2>/dev/null

echo
echo "== An action through the outbox"
inbox=($("$qhtool" threads "$db" inbox 2>/dev/null | head -n 1))
if [ "${#inbox[@]}" -gt 0 ]; then
  "$qhtool" act --cloud "$base" --token "$token" "$db" "${inbox[0]}" archive
  echo "The stand-in received: $(standin_control GET /_control/requests | grep -o "\"target\":\"[^\"]*${inbox[0]}/modify\"" | head -n 1)"
  "$qhtool" counts "$db" 2>/dev/null
fi

echo
echo "== A smart label"
"$qhtool" labels --cloud "$base" --token "$token" "$db" --create Invoice --description "Bills and receipts to pay"
"$qhtool" labels --cloud "$base" --token "$token" "$db" --backfill Invoice
"$qhtool" labels --cloud "$base" --token "$token" "$db"

echo
echo "== A mail with an attachment, sent as a draft"
attachment="$run/report.txt"
printf 'Figures for the quarter.\n' >"$attachment"
"$qhtool" draft --cloud "$base" --token "$token" "$db" --to "Bob <bob@example.com>" --subject "Quarterly report" \
  --body "The figures are attached." --attach "$attachment"
"$qhtool" sync --cloud "$base" --token "$token" "$db"
echo "In SENT: $("$qhtool" search "$db" 'in:sent subject:"Quarterly report"' 2>/dev/null | head -n 1)"

echo
echo "== Auto drafts: replies to new mail that asks something, saved as Gmail drafts and never sent"
"$qhtool" autodraft --cloud "$base" --token "$token" "$db"
standin_control POST /_control/messages '{"count":4}' >/dev/null
"$qhtool" autodraft --cloud "$base" --token "$token" "$db"
