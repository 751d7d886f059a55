#!/usr/bin/env bash
# The macOS compile check: every source of src/ compiled for aarch64-macos and x86_64-macos with
# zig's macOS headers, with the definitions and include folders of the Linux build (its
# compile_commands.json). A Linux-only call or header outside its seam fails it. It is a compile
# check, not a port: nothing is linked or run, as no Qt for macOS is at hand; Qt's Linux headers
# stand in for its macOS ones (Qt decides the system from the compiler, so they say Q_OS_MACOS).
#   tests/maccheck/maccheck.sh ZIG SOURCE_DIR BUILD_DIR QT_HEADERS QT_MKSPECS
# ZIG is zig 0.11's program (scripts/test installs it into the build tree from the npm registry);
# when it is not there the check is skipped (exit 77). TAVLO_MACCHECK_JOBS sets how many compile
# at once (the machine's processors by default).
set -euo pipefail

# One compile, run by xargs below: its NUL-separated arguments in the file $2; what it said goes
# beside them, and stays there only when it failed.
if [ "${1:-}" = --one ]; then
    mapfile -d '' arguments <"$2"
    if "${arguments[@]}" >"${2%.args}.log" 2>&1; then
        rm -f "${2%.args}.log"
    fi
    rm -f "${2%.args}.o"
    exit 0
fi

ZIG=$1 SOURCE_DIR=$(cd "$2" && pwd) BUILD_DIR=$(cd "$3" && pwd) QT_HEADERS=$4 QT_MKSPECS=$5
TARGETS=(aarch64-macos x86_64-macos)
# Definitions the Linux build gets from its platform alone, which a macOS configure leaves out:
# X11's side of activation (the build finds xcb only where it is not Apple's).
LINUX_DEFINITIONS=(TAVLO_HAS_XCB)
# Sources that no target of the normal build compiles, and the source whose command they share:
# the sanitizers' helper is built with the shared flags alone, in the sanitizer build.
declare -A BORROWED=([src/sanitizers.cpp]="src/guard/main.cpp -DTAVLO_SANITIZE")

echo "macOS compile check (a compile check, not a port: nothing is linked or run, and Qt's Linux headers stand in for its macOS ones)"
if [ ! -x "$ZIG" ]; then
    echo "Skipped: zig is not at $ZIG (scripts/test installs it from the npm registry)"
    exit 77
fi
WORK=$BUILD_DIR/maccheck
rm -rf "$WORK"
mkdir -p "$WORK"
export ZIG_GLOBAL_CACHE_DIR=$BUILD_DIR/zig/cache ZIG_LOCAL_CACHE_DIR=$BUILD_DIR/zig/cache

# Qt must see macOS through zig's target, or the check proves nothing.
for target in "${TARGETS[@]}"; do
    printf '#include <QtCore/qglobal.h>\n#if !defined(Q_OS_MACOS) || defined(Q_OS_LINUX)\n#error "Qt does not see macOS"\n#endif\n' \
        >"$WORK/system.cpp"
    if ! "$ZIG" c++ -target "$target" -std=gnu++20 -isystem "$QT_HEADERS" -c -o "$WORK/system.o" "$WORK/system.cpp"; then
        echo "FAILED: Qt's headers do not see macOS for $target"
        exit 1
    fi
done

# Each source's command, as arguments: the compiler, its output and its optimisation give way
# to zig's for each target, and only our own folders and Qt's are searched (a macOS build has
# none of the Linux libraries that pkg-config finds, such as libsecret and GLib).
ZIG="$ZIG" SOURCE_DIR="$SOURCE_DIR" BUILD_DIR="$BUILD_DIR" QT_HEADERS="$QT_HEADERS" QT_MKSPECS="$QT_MKSPECS" \
    WORK="$WORK" TARGETS="${TARGETS[*]}" LINUX_DEFINITIONS="${LINUX_DEFINITIONS[*]}" \
    BORROWED="$(for source in "${!BORROWED[@]}"; do printf '%s %s\n' "$source" "${BORROWED[$source]}"; done)" \
    node - <<'EOF'
const fs = require('fs');
const path = require('path');
const env = process.env;

// A command line as the shell splits it: CMake quotes with '', "" and \.
function split(command) {
    const words = [];
    let word = null;
    for (let i = 0; i < command.length; ++i) {
        const c = command[i];
        if (/\s/.test(c)) {
            if (word !== null) words.push(word);
            word = null;
        } else if (c === "'") {
            const end = command.indexOf("'", i + 1);
            word = (word ?? '') + command.slice(i + 1, end);
            i = end;
        } else if (c === '"') {
            word = word ?? '';
            for (++i; command[i] !== '"'; ++i) word += command[i] === '\\' && /["\\$`]/.test(command[i + 1]) ? command[++i] : command[i];
        } else if (c === '\\') {
            word = (word ?? '') + command[++i];
        } else {
            word = (word ?? '') + c;
        }
    }
    if (word !== null) words.push(word);
    return words;
}

const inside = (folder, root) => folder === root || folder.startsWith(root + '/');
const ours = folder => [env.SOURCE_DIR, env.BUILD_DIR, env.QT_HEADERS, env.QT_MKSPECS].some(root => inside(folder, root));
const linuxDefinitions = env.LINUX_DEFINITIONS.split(' ').filter(Boolean);

// The build's flags for one source, without its compiler, output and source.
function flags(entry) {
    const words = entry.arguments ?? split(entry.command);
    const kept = [];
    for (let i = 1; i < words.length; ++i) {
        const word = words[i];
        if (word === '-o' || word === '-MF' || word === '-MT' || word === '-MQ') { ++i; continue; }
        if (word === '-c' || word === entry.file || /^-(O.*|g.*|M[DM]?D?)$/.test(word)) continue;
        const folder = word === '-isystem' || word === '-I' ? words[i + 1] : /^-I/.test(word) ? word.slice(2) : null;
        if (folder !== null) {
            const absolute = path.resolve(entry.directory, folder);
            if (word === '-isystem' || word === '-I') ++i;
            if (ours(absolute)) kept.push(word === '-isystem' ? '-isystem' : '-I', absolute);
            continue;
        }
        const definition = /^-D([A-Za-z_][A-Za-z0-9_]*)/.exec(word);
        if (definition && linuxDefinitions.includes(definition[1])) continue;
        kept.push(word);
    }
    return kept;
}

const database = JSON.parse(fs.readFileSync(path.join(env.BUILD_DIR, 'compile_commands.json'), 'utf8'));
const commands = new Map();
for (const entry of database) {
    const file = path.resolve(entry.directory, entry.file);
    if (inside(file, path.join(env.SOURCE_DIR, 'src'))) commands.set(path.relative(env.SOURCE_DIR, file), flags({ ...entry, file }));
}
for (const line of env.BORROWED.split('\n').filter(Boolean)) {
    const [source, from, ...extra] = line.split(' ');
    if (commands.has(from)) commands.set(source, [...commands.get(from), ...extra]);
}

// Every source of src/, with a command or without.
const sources = [];
(function walk(folder) {
    for (const name of fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
        const file = path.join(folder, name.name);
        if (name.isDirectory()) walk(file);
        else if (/\.(cpp|cc|mm?)$/.test(name.name)) sources.push(path.relative(env.SOURCE_DIR, file));
    }
})(path.join(env.SOURCE_DIR, 'src'));

for (const source of sources) {
    const name = source.replace(/[/.]/g, '_');
    for (const target of env.TARGETS.split(' ')) {
        const base = path.join(env.WORK, `${target}-${name}`);
        fs.writeFileSync(base + '.source', `${source} for ${target}`);
        if (!commands.has(source)) {
            fs.writeFileSync(base + '.log', `${source}: no compile command in compile_commands.json (build it, or name the source it borrows one from in tests/maccheck/maccheck.sh)\n`);
            continue;
        }
        // Its object goes beside its arguments (zig writes one even where told /dev/null) and is removed.
        const argumentsOf = [env.ZIG, 'c++', '-target', target, ...commands.get(source), '-c', '-o', base + '.o', path.join(env.SOURCE_DIR, source)];
        fs.writeFileSync(base + '.args', argumentsOf.map(word => word + '\0').join(''));
    }
}
console.log(`${sources.length} sources of src/, for ${env.TARGETS.split(' ').join(' and ')}`);
EOF

find "$WORK" -name '*.args' -print0 | xargs -0 -r -n1 -P "${TAVLO_MACCHECK_JOBS:-$(nproc)}" "$0" --one

failed=0
for log in "$WORK"/*.log; do
    [ -e "$log" ] || continue
    failed=$((failed + 1))
    echo
    echo "FAILED: $(cat "${log%.log}.source")"
    # The first errors, each with the lines that show where.
    grep -m 5 -A 3 'error' "$log" || head -n 20 "$log"
done
echo
if [ "$failed" -gt 0 ]; then
    echo "The macOS compile check failed: $failed compiles of $(find "$WORK" -name '*.source' | wc -l) (a compile check, not a port)"
    exit 1
fi
echo "Every source of src/ compiles for ${TARGETS[*]} (a compile check, not a port: nothing was linked or run)"
