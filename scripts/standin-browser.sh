#!/usr/bin/env bash
# The browser of scripts/run.sh on a machine that has no browser handler
# (no xdg-open): it loads the page it is given and, when the page redirects to a
# "quernhold:" address (the backend stand-in's sign-in page does at once), hands
# that address to the application's executable, as the desktop's scheme handler
# would. The running application takes it from there.
set -euo pipefail
page="$1"
location="$(curl -s -o /dev/null -w '%{redirect_url}' "$page")"
case "$location" in
  quernhold:*) exec "${QH_APP:?QH_APP names the application}" "$location" ;;
  *) echo "standin-browser: $page did not redirect to the application" >&2; exit 1 ;;
esac
