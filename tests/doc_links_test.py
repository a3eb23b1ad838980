# SPDX-License-Identifier: ISC
"""Checks that every relative link of the source tree's Markdown files leads
somewhere: the file or folder it names exists, and its #anchor is a heading
of the file it names, as the anchors of rendered Markdown are made from the
headings. Links in code are not links.
Usage: doc_links_test.py SOURCE_DIR, or doc_links_test.py --self-test to
check the checker on a small tree of its own."""

import os
import re
import sys
import urllib.parse

LINK = re.compile(r"\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^(```|~~~)")
INLINE_CODE = re.compile(r"`[^`]*`")


def markdown_files(root):
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if not f.startswith((".", "build")) and f != "node_modules")
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def prose_lines(path):
    """The lines of a Markdown file outside fenced blocks, with inline code
    taken out, each with its number."""
    inside = False
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, INLINE_CODE.sub("", line.rstrip("\n"))


def anchor(heading):
    """The anchor of a heading: its text without markup, in lower case,
    without punctuation but for - and _, each space a -."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").replace("*", "").lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path):
    # Read apart from prose_lines, which takes inline code out of the headings.
    found, seen = set(), {}
    inside = False
    with open(path, encoding="utf-8") as text:
        for line in text:
            if FENCE.match(line):
                inside = not inside
                continue
            match = None if inside else HEADING.match(line.rstrip("\n"))
            if match:
                base = anchor(match.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else f"{base}-{count}")
    return found


def broken_links(root):
    faults = []
    cache = {}
    for path in markdown_files(root):
        for number, line in prose_lines(path):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue
                where = f"{os.path.relpath(path, root)}:{number}: {target}"
                file_part, _, fragment = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(path), urllib.parse.unquote(file_part))) \
                    if file_part else path
                if not os.path.exists(linked):
                    faults.append(f"{where}: no such file")
                    continue
                if not os.path.realpath(linked).startswith(os.path.realpath(root) + os.sep):
                    faults.append(f"{where}: leads out of the source tree")
                    continue
                if fragment:
                    if not linked.endswith(".md"):
                        faults.append(f"{where}: an anchor in a file that is not Markdown")
                        continue
                    if linked not in cache:
                        cache[linked] = anchors(linked)
                    if fragment not in cache[linked]:
                        faults.append(f"{where}: no heading with this anchor")
    return faults


# The checker on a small tree: each link of guide.md, and what it must report.
SELF_TEST_CASES = [
    ("[ok](../README.md)", None),
    ("[ok](#a-heading-with-code)", None),
    ("[ok](#twice-1)", None),
    ("[ok](../README.md#top)", None),
    ("[ok](https://example.org/missing.md)", None),
    ("`[in code](missing.md)`", None),
    ("[file](missing.md)", "no such file"),
    ("[anchor](#twice-2)", "no heading with this anchor"),
    ("[anchor](../README.md#nowhere)", "no heading with this anchor"),
    ("[out](../../outside.md)", "leads out of the source tree"),
]


def self_test():
    import tempfile

    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "tree")
        os.makedirs(os.path.join(root, "doc"))
        open(os.path.join(scratch, "outside.md"), "w").close()
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as readme:
            readme.write("# Top\n\n```sh\n# nowhere\n```\n")
        with open(os.path.join(root, "doc", "guide.md"), "w", encoding="utf-8") as guide:
            guide.write("# A heading with `code`\n\n## Twice\n\n## Twice\n\n")
            guide.write("".join(f"{link}\n" for link, _ in SELF_TEST_CASES))
        faults = broken_links(root)
    wrong = []
    for number, (link, want) in enumerate(SELF_TEST_CASES, 7):
        got = [fault for fault in faults if fault.startswith(f"doc/guide.md:{number}: ")]
        if (want is None and got) or (want is not None and not (len(got) == 1 and got[0].endswith(want))):
            wrong.append(f"{link}: reported {got}, want {want or 'nothing'}")
    for fault in wrong:
        print(fault, file=sys.stderr)
    return 1 if wrong else 0


def main():
    if sys.argv[1] == "--self-test":
        return self_test()
    root = os.path.realpath(sys.argv[1])
    faults = broken_links(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
