# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
#
# Sourced by the scripts that build a Qt of their own (scripts/windows, scripts/web) from the
# qt6-base source that Debian built the installed qt6-base-dev from: the host's Qt runs moc,
# rcc and uic for those builds, so both must be the same release.

qt_source_version() { dpkg-query -W -f='${source:Version}' qt6-base-dev; }

# Writes into folder $1 deb-src entries for the suites of this machine's own release, taken
# from apt's configured sources in either format, so that the source comes from the archive
# the binary packages came from: stanzas to qt.sources, one-line entries to qt.list.
write_source_entries() {
    local folder="$1" codename list parts file
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
    : >"$folder/qt.sources"
    : >"$folder/qt.list"
    for file in "$list" "$parts"*.list "$parts"*.sources; do
        [ -f "$file" ] || continue
        case "$file" in
        *.sources)
            awk -v codename="$codename" '
                function ours(suite) { return suite == codename || index(suite, codename "-") == 1 }
                function flush(   i, n, s, kept) {
                    if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
                        n = split(suites, s, /[ \t]+/)
                        for (i = 1; i <= n; i++) if (ours(s[i])) kept = kept " " s[i]
                        if (kept != "") printf "Types: deb-src\nSuites:%s\n%s\n", kept, rest
                    }
                    types = suites = enabled = rest = field = ""
                }
                /^#/ { next }
                /^[ \t]*$/ { flush(); next }
                /^[ \t]/ { if (field != "types" && field != "suites") rest = rest $0 "\n"; next }
                {
                    field = tolower(substr($0, 1, index($0, ":") - 1))
                    value = substr($0, index($0, ":") + 1)
                    gsub(/^[ \t]+|[ \t]+$/, "", value)
                    if (field == "types") types = value
                    else if (field == "suites") suites = value
                    else { if (field == "enabled") enabled = value; rest = rest $0 "\n" }
                }
                END { flush() }' "$file" >>"$folder/qt.sources"
            ;;
        *)
            # deb [options] URI SUITE COMPONENT...
            awk -v codename="$codename" '
                $1 != "deb" { next }
                {
                    # i: the last field before the URI
                    i = 1
                    if ($2 ~ /^\[/) for (i = 2; i < NF && $i !~ /\]$/; i++) {}
                    suite = $(i + 2)
                    if (suite == codename || index(suite, codename "-") == 1) {
                        sub(/^[ \t]*deb/, "deb-src")
                        print
                    }
                }' "$file" >>"$folder/qt.list"
            ;;
        esac
    done
    if [ ! -s "$folder/qt.sources" ] && [ ! -s "$folder/qt.list" ]; then
        echo "${0##*/}: apt's sources name no archive for $codename" >&2
        return 1
    fi
}

# Fetches Debian's qt6-base source into the current folder. apt works on a state of its own
# in folder $1, so the machine's sources, lists and caches stay exactly as they were, and an
# apt running meanwhile is neither waited for nor disturbed.
fetch_qt_source() {
    local state="$1"
    mkdir -p "$state/sources" "$state/lists/partial" "$state/cache"
    write_source_entries "$state/sources"
    local apt=(apt-get -q
        -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$state/sources"
        -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
    # As root apt downloads as its own user, who must reach the folders it writes to.
    if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
        chmod 755 "$state" "$state/lists"
        chown _apt "$state/lists/partial" .
    fi
    "${apt[@]}" update -qq
    "${apt[@]}" source --only-source "qt6-base=$(qt_source_version)"
}

# Builds Qt from Debian's source into prefix $2 in the cache folder $1, once: two runs at once
# build it once, and a prefix without its marker (written last) is a build that was stopped,
# which is built again. $3 says what it is for, in the log. $4 names a function that
# configures Qt in the current, empty folder, given the source folder and the prefix. The
# marker holds the source's version and $5...
build_qt_once() {
    local cache="$1" prefix="$2" what="$3" configure="$4" started source
    shift 4
    mkdir -p "$cache"
    exec 9>"$cache/lock"
    flock 9
    if [ ! -f "$prefix/nimbrel-complete" ]; then
        started=$SECONDS
        # Global, for the trap: the source and build trees (over a GB) go whether the build
        # succeeds or not.
        qt_work="$(mktemp -d "$cache/build.XXXXXX")"
        chmod 755 "$qt_work"
        trap 'rm -rf "$qt_work"' EXIT

        echo "Fetching Debian's qt6-base $(qt_source_version)"
        mkdir "$qt_work/source"
        (cd "$qt_work/source" && fetch_qt_source "$qt_work/apt")
        source="$(find "$qt_work/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*')"

        echo "Building Qt $what into $prefix"
        rm -rf "$prefix"
        mkdir "$qt_work/build"
        (
            cd "$qt_work/build"
            "$configure" "$source" "$prefix"
            cmake --build .
            cmake --install .
        )
        printf '%s\n' "$(qt_source_version)" "$@" >"$prefix/nimbrel-complete"
        rm -rf "$qt_work"
        trap - EXIT
        echo "Qt built in $((SECONDS - started)) s"
    fi
    exec 9>&-
}
