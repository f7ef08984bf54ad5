#!/usr/bin/env python3
"""Finds dead relative links in the project's Markdown: README.md and docs/*.md.

    check_links.py SOURCE_DIR     checks that tree; exit status 1 with one line
                                  per dead link, 0 when there is none
    check_links.py --self-test    checks the checker on a small tree of its own

A link is dead when the file it names does not exist, or when its #anchor
names no heading of that file (anchors made as the usual Markdown renderers
make them: lower case, punctuation dropped, spaces as hyphens, a repeated
heading's anchor numbered). Links with a scheme (https:, mailto:) are not
followed.
"""
import os
import re
import sys
import tempfile

LINK = re.compile(r"\]\(([^()\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"`[^`]*`")


def prose_lines(text):
    """The lines outside fenced and indented code blocks."""
    in_fence = False
    for line in text.splitlines():
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        if not in_fence and not line.startswith("    "):
            yield line


def anchor_of(heading):
    heading = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    heading = heading.replace("`", "").lower()
    heading = re.sub(r"[^\w\- ]", "", heading)
    return heading.replace(" ", "-")


def anchors(path):
    seen = {}
    result = set()
    with open(path, encoding="utf-8") as f:
        for line in prose_lines(f.read()):
            match = HEADING.match(line)
            if not match:
                continue
            base = anchor_of(match.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            result.add(base if count == 0 else f"{base}-{count}")
    return result


def targets(path):
    with open(path, encoding="utf-8") as f:
        prose = "\n".join(CODE_SPAN.sub("", line) for line in prose_lines(f.read()))
    return LINK.findall(prose)


def dead_links(root):
    pages = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        pages += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    dead = []
    for page in pages:
        for target in targets(page):
            if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                continue
            file_part, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
            where = os.path.relpath(page, root)
            if not os.path.exists(linked):
                dead.append(f"{where}: {target}: no such file")
            elif anchor and linked.endswith(".md") and anchor not in anchors(linked):
                dead.append(f"{where}: {target}: no heading with that anchor")
    return dead


def self_test():
    with tempfile.TemporaryDirectory(prefix="check_links.") as root:
        os.mkdir(os.path.join(root, "docs"))
        files = {
            "README.md": "# Top\n\n## Plugging in: the `dongle`\n\n"
                         "[a](docs/a.md#part-two) [b](#plugging-in-the-dongle) "
                         "[c](https://example.org/x) [d](docs/gone.md)\n"
                         "    [code](nowhere.md)\n```\n[fenced](nowhere.md)\n```\n",
            "docs/a.md": "# A\n\n## Part two\n\n## Part two\n\n"
                         "[up](../README.md#top) [again](#part-two-1) [lost](#part-three)\n",
        }
        for name, text in files.items():
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        found = dead_links(root)
        expected = ["README.md: docs/gone.md: no such file",
                    "docs/a.md: #part-three: no heading with that anchor"]
        if found != expected:
            print(f"self-test: expected {expected}, found {found}")
            return 1
    print("self-test passed")
    return 0


def main(argv):
    if len(argv) != 2:
        print("usage: check_links.py SOURCE_DIR | --self-test", file=sys.stderr)
        return 2
    if argv[1] == "--self-test":
        return self_test()
    dead = dead_links(argv[1])
    for line in dead:
        print(line)
    print(f"{len(dead)} dead relative links" if dead else "no dead relative link")
    return 1 if dead else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
