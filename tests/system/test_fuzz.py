"""test_fuzz.py: the libFuzzer targets, built with clang, each run on its seeds for a while (30 s
in CI, else 10 s; FUZZ_SECONDS chooses). New inputs go to a scratch corpus: the committed seeds
are only read."""
import os
import re
import subprocess

import pytest

from conftest import ROOT, run

FUZZ_BUILD = ROOT / os.environ.get("FUZZ_BUILD_DIR", "build-fuzz")


def seconds():
    if os.environ.get("FUZZ_SECONDS"):
        return int(os.environ["FUZZ_SECONDS"])
    return 30 if os.environ.get("CI") == "true" else 10


@pytest.fixture(scope="module")
def fuzz_build():
    run(["cmake", "--preset", "fuzz", "-B", FUZZ_BUILD], cwd=ROOT)
    run(["cmake", "--build", FUZZ_BUILD, "-j", "2", "--target", "fuzz_block", "fuzz_progress",
         "fuzz_zip"],
        timeout=1800)
    return FUZZ_BUILD


@pytest.mark.parametrize("target", ["block", "progress", "zip"])
def test_the_fuzzer_finds_no_failing_input(fuzz_build, target):
    corpus = fuzz_build / f"corpus-{target}"
    corpus.mkdir(exist_ok=True)
    log = fuzz_build / f"fuzz_{target}.log"
    with open(log, "w") as out:
        done = run([fuzz_build / "fuzz" / f"fuzz_{target}", f"-max_total_time={seconds()}",
                    "-timeout=10", "-rss_limit_mb=2048", "-print_final_stats=1",
                    f"-artifact_prefix={fuzz_build}/crash-{target}-", corpus,
                    ROOT / "fuzz/corpus" / target],
                   check=False, stdout=subprocess.DEVNULL, stderr=out, timeout=seconds() + 300)
    said = log.read_text(errors="replace")
    assert done.returncode == 0, \
        f"fuzz_{target} found a failing input: see {fuzz_build}/crash-{target}-*\n" + \
        "\n".join(said.splitlines()[-60:])
    executed = re.search(r"^stat::number_of_executed_units:\s*(\d+)", said, re.M)
    assert executed and int(executed.group(1)) > 0, f"fuzz_{target} ran no input:\n{said}"
    print(f"fuzz_{target}: {executed.group(1)} inputs in {seconds()} s")

