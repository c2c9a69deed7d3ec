#!/bin/sh
# Renders the sample configuration and results pages and the user guide to PNG files with
# a headless Chromium (Debian's chromium; not needed by the tests, to look at the pages):
#   gui/docs/tests/render-pages.sh build/stage/bin /tmp/pages
set -eu
stage=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The archive's layout: the page beside images/ and docs/css/.
mkdir -p "$work/docs/css"
cp "$stage"/docs/css/*.css "$work/docs/css/"
cp "$stage"/docs/ug.htm "$work/docs/"
cp -r "$stage/images" "$work/images"
xsltproc --nonet "$stage/docs/css/config.xsl" "$here/config-sample.xml" > "$work/config.html"
xsltproc --nonet "$stage/docs/css/result.xsl" "$here/result-sample.xml" > "$work/results.html"
for page in config.html results.html docs/ug.htm; do
    name=$(basename "$page" | sed 's/\.[a-z]*$//')
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1100,900 \
        --screenshot="$out/$name.png" "file://$work/$page" > /dev/null 2>&1
    echo "$out/$name.png"
done
