"""summary.py: one line over every suite that ./test ran, from ctest's JUnit files:
"N passed, N failed, N skipped", each skip and failure named above it with its reason.

Usage: summary.py OUTER.xml [--inner NAME=INNER.xml]...
A suite NAME of the outer run that ran a ctest run of its own (the ASan+UBSan build) is counted
by the tests of INNER.xml, when that file exists.
"""
import re
import sys
import xml.etree.ElementTree as ET


def cases(path):
    """(name, outcome, last output line) of each test case: outcome is passed, failed or skipped."""
    for case in ET.parse(path).getroot().iter("testcase"):
        out = (case.findtext("system-out") or "").strip().splitlines()
        reason = out[-1] if out else ""
        skipped = case.find("skipped")
        if skipped is not None or case.get("status") in ("notrun", "disabled"):
            message = skipped.get("message", "") if skipped is not None else ""
            # A pytest suite ends with its counts; its reasons are the short summary's lines.
            reasons = [re.sub(r"^SKIPPED \[\d+\] [^ ]*:\d+: ", "", line) for line in out
                       if line.startswith("SKIPPED [")]
            yield case.get("name"), "skipped", (reasons[-1] if reasons else reason) or message
        elif case.find("failure") is not None or case.find("error") is not None \
                or case.get("status") == "fail":
            yield case.get("name"), "failed", reason
        else:
            yield case.get("name"), "passed", reason


def main(argv):
    outer, inner = argv[0], {}
    rest = argv[1:]
    while rest:
        if rest[0] != "--inner" or len(rest) < 2 or "=" not in rest[1]:
            sys.exit("usage: summary.py OUTER.xml [--inner NAME=INNER.xml]...")
        name, path = rest[1].split("=", 1)
        inner[name] = path
        rest = rest[2:]
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    try:
        results = list(cases(outer))
    except (OSError, ET.ParseError) as error:
        sys.exit(f"summary: cannot read {outer}: {error}")
    for name, outcome, reason in results:
        found = []
        if name in inner and outcome != "skipped":
            try:
                found = list(cases(inner[name]))
            except (OSError, ET.ParseError):
                found = []  # the inner run never got as far as its tests: count the suite itself
        if outcome == "failed" and found and all(o != "failed" for _, o, _ in found):
            found = []  # the suite failed outside its tests (a build): count it as one failure
        for inner_name, inner_outcome, inner_reason in found or [(name, outcome, reason)]:
            counts[inner_outcome] += 1
            if inner_outcome != "passed":
                print(f"{inner_outcome}: {inner_name}: {inner_reason}")
    print(f"{counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")


if __name__ == "__main__":
    main(sys.argv[1:])
