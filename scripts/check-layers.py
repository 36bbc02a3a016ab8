#!/usr/bin/env python3
"""Checks that every include under src/ and include/ points down the layers of docs/architecture.md.

Usage: check-layers.py [ROOT]  (ROOT: the top of the tree, by default the one this script is in)

Reads the table of layers by path and the list of allowed exceptions from ROOT/docs/architecture.md,
then every #include of every file under ROOT/src and ROOT/include. Prints each include that points to a
higher layer as "file:line: ..." and exits 1 if there is any, or if a file is in no layer or an
exception is no longer used; exits 2 when the page's tables cannot be read.
"""
import re
import sys
from pathlib import Path

SOURCES = ("src", "include")
SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".S", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CODE = re.compile(r"`([^`]+)`")


def table(lines, heading):
    """The rows of the first table after the heading, as lists of cells; None when there is none."""
    try:
        start = lines.index(heading)
    except ValueError:
        return None
    rows = []
    for line in lines[start + 1 :]:
        if line.startswith("#"):
            break
        if not line.startswith("|"):
            if rows:
                break
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if all(set(cell) <= set("-: ") for cell in cells):
            continue
        rows.append(cells)
    return rows[1:] if rows else None


def pattern(path):
    """A path pattern as a regular expression: a trailing / takes everything below, * stays in one name."""
    below = path.endswith("/")
    body = "".join("[^/]*" if c == "*" else re.escape(c) for c in path)
    return re.compile(body + (".*" if below else "") + r"\Z")


class Layers:
    def __init__(self, page):
        lines = page.read_text(encoding="utf-8").splitlines()
        layers = table(lines, "## Layers by path")
        exceptions = table(lines, "## Allowed exceptions")
        if not layers or exceptions is None:
            raise ValueError(f"{page} has no table under '## Layers by path' or '## Allowed exceptions'")
        self.order = []
        self.rules = []
        for cells in layers:
            name = cells[0]
            paths = CODE.findall(cells[1]) if len(cells) > 1 else []
            if not paths:
                raise ValueError(f"{page}: the layer {name} lists no paths")
            self.order.append(name)
            for path in paths:
                self.rules.append((len(path.replace("*", "")), pattern(path), name))
        self.allowed = {}
        for cells in exceptions:
            files = CODE.findall(cells[0])
            targets = CODE.findall(cells[1]) if len(cells) > 1 else []
            if len(files) != 1 or not targets:
                raise ValueError(f"{page}: an exception names no file or nothing it includes: {' | '.join(cells)}")
            for target in targets:
                self.allowed[(files[0], target)] = False

    def of(self, path):
        """The layer of a path relative to the top, or None when no row matches it."""
        matches = [(weight, name) for weight, regex, name in self.rules if regex.match(path)]
        return max(matches)[1] if matches else None

    def rank(self, name):
        return self.order.index(name)


def resolve(root, source, name, angled):
    """The included file relative to the top, or None for a header outside the tree (the system's, or one
    generated into the build folder other than the framework's own)."""
    if name.startswith("ulm/"):
        return "include/" + name
    if angled:
        return None
    for folder in (source.parent, root / "src"):
        candidate = (folder / name).resolve()
        if candidate.is_file() and root in candidate.parents:
            return candidate.relative_to(root).as_posix()
    return None


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent).resolve()
    page = root / "docs" / "architecture.md"
    try:
        layers = Layers(page)
    except (OSError, ValueError) as error:
        print(f"check-layers: {error}")
        return 2

    problems = []
    count = 0
    for folder in SOURCES:
        for source in sorted((root / folder).rglob("*")):
            if not source.is_file() or source.suffix not in SUFFIXES:
                continue
            path = source.relative_to(root).as_posix()
            own = layers.of(path)
            if own is None:
                problems.append(f"{path}: is in no layer; add its path to docs/architecture.md")
                continue
            text = source.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, source, match.group(2), match.group(1) == "<")
                if target is None:
                    continue
                count += 1
                other = layers.of(target)
                if other is None:
                    problems.append(f"{path}:{number}: includes {match.group(2)}, which is in no layer")
                elif layers.rank(other) > layers.rank(own):
                    if (path, target) in layers.allowed:
                        layers.allowed[(path, target)] = True
                    else:
                        problems.append(
                            f"{path}:{number}: includes {match.group(2)} ({other}) from the {own} layer, "
                            f"which is below {other}"
                        )
    for (path, target), used in sorted(layers.allowed.items()):
        if not used:
            problems.append(f"{path}: the exception for {target} is not used; remove it from docs/architecture.md")

    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} problem(s); the layers and their exceptions: docs/architecture.md")
        return 1
    print(f"check-layers: {count} includes, none points up")
    return 0


if __name__ == "__main__":
    sys.exit(main())
