#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file includes a header of a higher layer, when two layers
# of the same rank include each other, or when folders include each other in a
# cycle. The layers, lowest first:
#   support → privileged → host → vbox → autostart → installers → ui, cli → app
# tools/, testing/, bench/ and tests/ sit outside the chain: they may include
# any layer, and no layer may include them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$here" <<'PY'
import os, re, sys
from collections import defaultdict

root = sys.argv[1]
rank = {"support": 0, "privileged": 1, "host": 2, "vbox": 3, "autostart": 4,
        "installers": 5, "ui": 6, "cli": 6, "app": 7}
outside = {"tools", "testing", "bench", "tests"}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

def folder(path):
    """The folder a file belongs to, as the include graph counts it: ui/qt is its own."""
    return os.path.dirname(path)

def top(path):
    return path.split("/", 1)[0]

faults = []
edges = defaultdict(set)
for base in sorted(set(rank) | outside):
    for dirpath, _, files in os.walk(os.path.join(root, base)):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.relpath(os.path.join(dirpath, name), root)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for target in include.findall(text):
                if "/" not in target:
                    continue  # a header beside the file
                tfolder, ttop = os.path.dirname(target), top(target)
                if ttop not in rank and ttop not in outside:
                    continue  # not one of ours (generated ui_*.h, Qt)
                src_top = top(path)
                if ttop in outside and src_top in rank:
                    faults.append(f"{path}: includes {target}, which no layer may include")
                elif src_top in rank and ttop in rank:
                    if rank[ttop] > rank[src_top]:
                        faults.append(f"{path}: includes {target} from the higher layer {ttop}/")
                    elif rank[ttop] == rank[src_top] and ttop != src_top:
                        faults.append(f"{path}: includes {target} from {ttop}/, a layer of its own rank")
                if folder(path) != tfolder:
                    edges[folder(path)].add(tfolder)

# Folder cycles (ui/qt → ui → ui/qt counts too).
state, stack = {}, []
def visit(node):
    state[node] = 1
    stack.append(node)
    for nxt in sorted(edges.get(node, ())):
        if state.get(nxt) == 1:
            cycle = stack[stack.index(nxt):] + [nxt]
            faults.append("folders include each other: " + " → ".join(cycle))
        elif nxt not in state:
            visit(nxt)
    stack.pop()
    state[node] = 2
for node in sorted(edges):
    if node not in state:
        visit(node)

for fault in faults:
    print(fault)
if faults:
    print(f"layers: {len(faults)} fault(s)")
    sys.exit(1)
print("layers: every include points to its own or a lower layer, and no folders include each other")
PY
