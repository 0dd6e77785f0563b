#!/usr/bin/env python3
"""Checks of ferrodex(1) as a reader and a packager meet it.

    check_manual.py --page ferrodex.1 ... GROUP

Renders     groff and man render the page without a warning, with the
            sections a manual page has, no word hyphenated; a damaged copy
            does warn; the title carries the release's date and version.
MatchesHelp the options and the exit statuses are those `ferrodex --help`
            prints, both ways.
Installed   `cmake --install` puts the page where man finds it, and the
            files that the page names are where it says.
Generator   the help topics follow their sources: a changed sentence or a
            new section shows in the generated data, a missing section is
            refused.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES",
            "EXAMPLES", "SEE ALSO"]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def rendered(page):
    """The page as plain ASCII text, 80 columns, with no bold or underline."""
    result = run(["groff", "-man", "-Tascii", "-P-cbou", "-rLL=80n", page])
    check(result.returncode == 0, f"groff failed on {page}: {result.stderr}")
    return result.stdout


def sections(text):
    """Each heading of a rendered page (a line at the left margin) and the
    lines under it."""
    found = {}
    current = None
    for line in text.splitlines():
        if line and not line[0].isspace() and line.upper() == line and not line.startswith("ferrodex("):
            current = found.setdefault(line.strip(), [])
        elif current is not None:
            current.append(line)
    return found


def terms(lines):
    """The terms of a list such as OPTIONS: lines at the section's own
    indentation, the description being indented further."""
    return [line.strip() for line in lines if re.match(r"^ {7}\S", line)]


def warnings_of(page):
    """Every warning groff and man give while rendering the page."""
    said = []
    result = run(["groff", "-ww", "-z", "-man", page])
    said += [line for line in result.stderr.splitlines() if line.strip()]
    if shutil.which("man"):
        result = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80"))
        said += [line for line in result.stderr.splitlines() if line.strip()]
        check(result.returncode == 0, f"man -l {page} answered {result.returncode}")
    return said


def renders(args):
    said = warnings_of(args.page)
    check(not said, "the page renders with warnings:\n  " + "\n  ".join(said))
    found = sections(rendered(args.page))
    check(list(found) == SECTIONS, f"sections {list(found)}, expected {SECTIONS}")
    # No word cut at a line's end, so that names and paths read as typed.
    result = run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=80n", args.page])
    cut = [line for line in result.stdout.splitlines() if "\u2010" in line]
    check(not cut, "words hyphenated at the end of lines:\n  " + "\n  ".join(cut))
    # The check sees warnings at all: a copy with an unknown macro and font.
    os.makedirs(args.work, exist_ok=True)
    damaged = os.path.join(args.work, "damaged.1")
    with open(args.page, encoding="utf-8") as page, open(damaged, "w", encoding="utf-8") as out:
        out.write(page.read() + ".XX unknown\n\\fQfont\n")
    check(len(warnings_of(damaged)) >= 2, "a damaged page rendered without a warning")
    # Dated by the release and named with its version, whatever the build's day.
    with open(args.page, encoding="utf-8") as page:
        title = re.search(r'^\.TH "ferrodex" "1" "([^"]*)" "([^"]*)"', page.read(), re.M)
    check(title and title.groups() == (args.release_date, "Ferrodex " + args.version),
          f"the page's title line has {title and title.groups()}, not the release's "
          f"{args.release_date} and version {args.version}")


def help_options(text):
    """(flags, value name) of each option `--help` lists, and its statuses."""
    options = set()
    statuses = set()
    part = None
    for line in text.splitlines():
        if re.match(r"^\S.*:$", line):
            part = line
            continue
        if part == "Options:" and re.match(r"^\s+-", line):
            spelling = re.split(r"\s{2,}", line.strip())[0]
            flags, _, value = spelling.partition(" ")
            options.add((tuple(flags.split(",")), value))
        elif part == "Exit status:":
            status = re.match(r"^\s+(\d+)\s", line)
            if status:
                statuses.add(status.group(1))
    return options, statuses


def manual_options(text):
    found = sections(text)
    options = set()
    for term in terms(found.get("OPTIONS", [])):
        words = term.replace(",", "").split()
        flags = tuple(word for word in words if word.startswith("-"))
        value = " ".join(word for word in words if not word.startswith("-"))
        options.add((flags, value))
    statuses = {term for term in terms(found.get("EXIT STATUS", [])) if term.isdigit()}
    return options, statuses


def matches_help(args):
    result = run([args.ferrodex, "--help"])
    check(result.returncode == 0, f"ferrodex --help answered {result.returncode}")
    helped, help_statuses = help_options(result.stdout)
    paged, page_statuses = manual_options(rendered(args.page))
    check(helped, "no option read from ferrodex --help")
    check(help_statuses, "no exit status read from ferrodex --help")
    for option in sorted(helped - paged):
        failures.append(f"--help prints {option}, which the page does not describe")
    for option in sorted(paged - helped):
        failures.append(f"the page describes {option}, which --help does not print")
    for status in sorted(help_statuses ^ page_statuses):
        failures.append(f"exit status {status} is in one of --help and the page only")


def installed(args):
    prefix = os.path.join(args.work, "prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    result = run([args.cmake, "--install", args.build_dir, "--prefix", prefix])
    if not check(result.returncode == 0, f"cmake --install failed: {result.stderr}"):
        return
    page = os.path.join(prefix, args.mandir, "man1", "ferrodex.1")
    if not check(os.path.isfile(page), f"no page at {page}"):
        return
    with open(page, "rb") as got, open(args.page, "rb") as built:
        check(got.read() == built.read(), "the installed page differs from the built one")
    if shutil.which("man"):
        result = run(["man", "-w", "ferrodex"], env=dict(os.environ, MANPATH=os.path.join(prefix, args.mandir)))
        check(result.stdout.strip() == page, f"man -w ferrodex found {result.stdout!r}, not {page}")
    # The files the page names, with PREFIX the installation's.
    found = sections(rendered(page))
    named = re.findall(r"PREFIX(/\S*[^\s.,:;)])", "\n".join(found["FILES"] + found["SEE ALSO"]))
    check(named, "the page names no file under PREFIX")
    for path in named:
        check(os.path.exists(prefix + path), f"the page names PREFIX{path}, which is not installed")
    module = next((prefix + path for path in named if path.endswith(".x16")), None)
    command = os.path.join(prefix, args.bindir, "ferrodex")
    result = run([command, "--version"])
    check(module and f"module {module}\n" in result.stdout,
          f"the installed command does not load {module}:\n{result.stdout}{result.stderr}")
    docdir = os.path.join(prefix, args.docdir)
    for name in re.findall(r"\b([a-z]+\.md)\b", "\n".join(found["SEE ALSO"])):
        check(os.path.isfile(os.path.join(docdir, name)), f"SEE ALSO names {name}, not in {docdir}")
    stray = [name for name in os.listdir(docdir) if not name.endswith(".md") and name != "examples"]
    check(not stray, f"build files installed with the reference: {stray}")


def topics_of(generated):
    """The topics of a generated source, decoded from its string literals."""
    topics = {}
    for name, body in re.findall(r'\{"([^"]+)",\n((?:    ".*"\n?)+)\}', generated):
        pieces = re.findall(r'^    "(.*)"$', body, re.M)
        escaped = "".join(pieces).encode("ascii")
        topics[name] = escaped.decode("unicode_escape").encode("latin-1").decode("utf-8")
    return topics


def generate(args, manual, language, name):
    output = os.path.join(args.work, name + ".cpp")
    result = run([sys.executable, args.generator, "--manual", manual, "--language", language,
                  "--output", output])
    if result.returncode != 0:
        return None, result.stderr
    with open(output, encoding="utf-8") as source:
        return topics_of(source.read()), result.stderr


def write(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def generator(args):
    os.makedirs(args.work, exist_ok=True)
    with open(args.source, encoding="utf-8") as source:
        manual = source.read()
    with open(args.language, encoding="utf-8") as source:
        language = source.read()
    base, said = generate(args, args.source, args.language, "base")
    if not check(base, f"the generator refused the sources: {said}"):
        return
    check("options" in base and "exit status" in base and "values" in base,
          f"topics missing from {sorted(base)}")

    # A sentence changed in one section of each source changes that topic only.
    sentence = "Sentinel sentence of the options, with \\*care\\*."
    changed = re.sub(r"(# OPTIONS\n)", r"\1\n" + sentence.replace("\\", "\\\\") + "\n", manual)
    check(changed != manual, "no OPTIONS section to change")
    manual_copy = os.path.join(args.work, "changed.1.scd")
    write(manual_copy, changed)
    new_section = "## Sentinel section\n\nWords of the `new` section.\n"
    language_copy = os.path.join(args.work, "changed.md")
    write(language_copy, language + "\n" + new_section)
    after, said = generate(args, manual_copy, language_copy, "changed")
    if not check(after, f"the generator refused the changed sources: {said}"):
        return
    check("Sentinel sentence of the options, with *care*." in after["options"],
          f"the changed sentence is not in the options topic:\n{after['options']}")
    check(after.get("sentinel section") == "Words of the new section.\n",
          f"the new section is not a topic: {after.get('sentinel section')!r}")
    unchanged = {name for name in base if name not in ("options", "language")}
    for name in sorted(unchanged):
        check(after.get(name) == base[name], f"topic {name} changed with another section")
    check("sentinel section" in after["language"], "the language topic does not list the new one")

    # A section the help needs, gone from the page: refused, with its name.
    without = re.sub(r"# EXIT STATUS\n.*?(?=\n# )", "", manual, flags=re.S)
    manual_copy = os.path.join(args.work, "without.1.scd")
    write(manual_copy, without)
    refused, said = generate(args, manual_copy, args.language, "without")
    check(refused is None and "EXIT STATUS" in said,
          f"a page without EXIT STATUS was not refused by name: {said!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("page", "source", "language", "generator", "ferrodex", "cmake", "build-dir",
                   "mandir", "docdir", "bindir", "work", "version", "release-date"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("group", choices=["Renders", "MatchesHelp", "Installed", "Generator"])
    args = parser.parse_args()
    args.work = os.path.join(args.work, args.group)
    {"Renders": renders, "MatchesHelp": matches_help, "Installed": installed,
     "Generator": generator}[args.group](args)
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    print(f"{args.group}: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
