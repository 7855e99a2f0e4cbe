#!/usr/bin/env python3
"""The page's pool of workers against one worker, in headless Chromium: 300
typical levels (a folder of them) and one large level, from Convert to the
last outcome shown, interleaved rounds, medians.
page_benchmark.py --page build-web/index.html --native build [--rounds 5]"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from page_test import start_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


def convert_seconds(driver, page, workers, folder=None, file=None):
    driver.get("file://" + page + ("?workers=" + str(workers) if workers else ""))
    WebDriverWait(driver, 60).until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "ready")
    if folder:
        driver.find_element(By.ID, "folder").send_keys(folder)
    else:
        driver.find_element(By.ID, "files").send_keys(file)
    WebDriverWait(driver, 60).until(lambda d: d.find_element(By.ID, "chosen").text != "No level chosen.")
    driver.find_element(By.ID, "convert").click()
    # Polled seldom, so that the polling takes little from the page; the
    # time is the page's own, between its marks.
    WebDriverWait(driver, 600, poll_frequency=0.5).until(
        lambda d: d.execute_script("return performance.getEntriesByName('batch-end').length") > 0)
    return driver.execute_script("""
        const start = performance.getEntriesByName('batch-start')[0].startTime;
        return (performance.getEntriesByName('batch-end')[0].startTime - start) / 1000;""")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args = parser.parse_args()
    page = os.path.abspath(args.page)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(args.native, "tools", "make_test_levels"), work, "--large"], check=True)
        typical = os.path.join(work, "typical")
        os.mkdir(typical)
        for i in range(300):
            shutil.copy(os.path.join(work, "good.tqm"), os.path.join(typical, f"level{i:03}.tqm"))
        driver = start_browser(args.chromium, args.chromedriver, work)
        try:
            cores = driver.execute_script("return navigator.hardwareConcurrency")
            times = {("typical", 1): [], ("typical", 0): [], ("large", 1): [], ("large", 0): []}
            for _ in range(args.rounds):
                for workers in (1, 0):
                    times[("typical", workers)].append(convert_seconds(driver, page, workers, folder=typical))
                    times[("large", workers)].append(
                        convert_seconds(driver, page, workers, file=os.path.join(work, "large.tqm")))
        finally:
            driver.quit()
    print(f"Chromium, {cores} cores; medians of {args.rounds} interleaved rounds")
    for kind in ("typical", "large"):
        one = statistics.median(times[(kind, 1)])
        pool = statistics.median(times[(kind, 0)])
        label = "300 typical levels" if kind == "typical" else "one large level"
        print(f"{label}: one worker {one:.2f} s, pool of {cores} {pool:.2f} s, ratio {pool / one:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
