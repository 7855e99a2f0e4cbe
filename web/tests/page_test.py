#!/usr/bin/env python3
"""The page in headless Chromium, opened from disk: it is fed levels made by
the level builder, and every line it shows and every file it offers for
download must be what the native program prints and writes; the page may
make no network request. Leaves a screenshot of the page after the batch."""
import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

NAMES = ["good.tqm", "gap.tqm", "damaged.tqm", "old.tqm"]
SUFFIX = "_web"


def start_browser(chromium, chromedriver, downloads):
    options = webdriver.ChromeOptions()
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    options.binary_location = chromium
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=900,1100",
                     "--disable-dev-shm-usage", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-default-apps"]:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    return webdriver.Chrome(service=Service(chromedriver), options=options)


def requests_made(driver):
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    return urls


def main():
    parser = argparse.ArgumentParser()
    for name in ["page", "native", "chromium", "chromedriver", "screenshot"]:
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    failures = []

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([os.path.join(args.native, "tests", "make_test_levels"), folder], check=True)
        native = subprocess.run([os.path.join(args.native, "tqmconvert"), "-j1", "-s", SUFFIX] + NAMES,
                                cwd=folder, capture_output=True, text=True)
        expected_lines = native.stdout.split("\nLoading ")[1:]

        downloads = os.path.join(folder, "downloads")
        os.mkdir(downloads)
        driver = start_browser(args.chromium, args.chromedriver, downloads)
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        try:
            driver.get("file://" + os.path.abspath(args.page))
            suffix = driver.find_element(By.ID, "suffix")
            suffix.clear()
            # Forbidden characters are refused as they are typed, with the reason.
            suffix.send_keys("_w?e*b")
            if suffix.get_attribute("value") != "_web":
                failures.append("the suffix field kept " + suffix.get_attribute("value"))
            if "not allowed" not in driver.find_element(By.ID, "suffix-problem").text:
                failures.append("no reason shown for a refused character")
            suffix.clear()
            suffix.send_keys(SUFFIX)
            driver.find_element(By.ID, "files").send_keys("\n".join(os.path.join(folder, n) for n in NAMES))
            driver.find_element(By.ID, "convert").click()
            WebDriverWait(driver, 120).until(
                lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "done")

            items = driver.find_elements(By.CSS_SELECTOR, "#results li")
            shown = [item.find_element(By.TAG_NAME, "pre").text for item in items]
            for name, got, want in zip(NAMES, shown, expected_lines):
                if got.strip("\n") != ("Loading " + want).strip("\n"):
                    failures.append(f"{name}: the page shows {got!r}, the program prints {'Loading ' + want!r}")
            if len(shown) != len(NAMES):
                failures.append(f"{len(shown)} results for {len(NAMES)} levels")

            # "Download all" hands every converted level to the browser's downloads.
            links = driver.find_elements(By.CSS_SELECTOR, "#results a[download]")
            driver.find_element(By.ID, "download-all").click()
            WebDriverWait(driver, 60).until(
                lambda d: len([f for f in os.listdir(downloads) if not f.endswith(".crdownload")]) == len(links)
                and not any(f.endswith(".crdownload") for f in os.listdir(downloads)))
            offered = {}
            for name in os.listdir(downloads):
                with open(os.path.join(downloads, name), "rb") as download:
                    offered[name] = download.read()
            written = {n[:-4] + SUFFIX + ".tqm" for n in NAMES
                       if os.path.exists(os.path.join(folder, n[:-4] + SUFFIX + ".tqm"))}
            if set(offered) != written:
                failures.append(f"downloads {sorted(offered)}, the program wrote {sorted(written)}")
            for name, data in offered.items():
                with open(os.path.join(folder, name), "rb") as output:
                    if output.read() != data:
                        failures.append(f"{name}: the download differs from the program's output")

            outside = [u for u in requests_made(driver) if not u.startswith(("file:", "blob:", "data:"))]
            if outside:
                failures.append("network requests: " + ", ".join(outside))
            driver.save_screenshot(args.screenshot)
        finally:
            driver.quit()

    for failure in failures:
        print(failure)
    print(f"{1 if not failures else 0} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
