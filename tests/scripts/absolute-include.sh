#!/bin/sh
# An include written as an absolute path names a file of the tree as surely as one written from
# the project root: the check must follow it. The wrong-include tree is copied to a fresh folder,
# since the path can only be written once the tree's place is known.
set -eu
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp -R "$2/." "$tree"
printf '#include "%s/app/controller/AppDelegate.h"\n' "$tree" >"$tree/app/ui/rules/Absolute.cpp"
if out=$("$check" "$tree"); then
    echo "the check passed a tree with wrong includes" >&2
    exit 1
fi
printf '%s\n' "$out" | grep -Fx "app/ui/rules/Absolute.cpp:1: ui/rules may not include app/controller/AppDelegate.h (controller): goes down to a layer it may not use"
