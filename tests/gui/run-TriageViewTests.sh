#!/usr/bin/env bash
# The toast's announcement reaches assistive technologies only while one
# listens: the triage views run on the same private session with its
# accessibility bus switched on as the welcome window's accessibility test.
exec "$(dirname "$0")/run-WelcomeAccessibilityTests.sh" "$@"
