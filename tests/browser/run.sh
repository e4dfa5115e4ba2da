#!/usr/bin/env bash
# Browser tests of the page template: installs Debian's Chromium (and Node.js where it is
# missing) and playwright-core, builds the fixture tool and the converter, converts the
# fixture ENEX and checks the page in headless Chromium from file://.
# Usage: tests/browser/run.sh [BUILD_DIR]   (default: build)
# Screenshots go to BUILD_DIR/screenshots/; PLENWICK_DOCS_SCREENSHOT=path also writes the
# README's picture.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}

# Debian's npm would replace a Node.js that did not come from Debian; ask only for what
# is missing.
extra="chromium"
command -v node >/dev/null 2>&1 || extra+=" nodejs"
command -v npm >/dev/null 2>&1 || extra+=" npm"
PLENWICK_EXTRA_PACKAGES="$extra" scripts/setup.sh "$build_dir"

# playwright-core drives the system's Chromium; it never downloads a browser.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pages"
"$build_dir/make_crypt_fixture" "$work/garden.enex"
"$build_dir/plenwick" /w "/d=$work/pages" "$work/garden.enex" </dev/null
pages=("$work"/pages/*.html)
if [ ${#pages[@]} -ne 1 ] || [ ! -f "${pages[0]}" ]; then
  echo "browser: expected one page from the fixture, found: ${pages[*]}" >&2
  exit 1
fi

node tests/browser/page_test.mjs "${pages[0]}" "$build_dir/screenshots" \
  ${PLENWICK_DOCS_SCREENSHOT:+"$PLENWICK_DOCS_SCREENSHOT"}
