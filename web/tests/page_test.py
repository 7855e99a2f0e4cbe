#!/usr/bin/env python3
"""The page in headless Chromium, opened from disk: it is fed levels made by
the level builder, and every line and cause it shows and every file it
offers for download (one by one, and all in one .zip) must be what the
native program prints and writes; the page may make no network request and
log no error, and nothing may overflow a phone's width. Leaves a screenshot
of the page after the first batch."""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.support.ui import WebDriverWait

# The last one's name is longer than a phone is wide.
LONG_NAME = "a_level_whose_name_goes_on_and_on_well_past_the_width_of_a_phone_screen_castle.tqm"
NAMES = ["good.tqm", "gap.tqm", "damaged.tqm", "old.tqm", LONG_NAME]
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
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    return webdriver.Chrome(service=Service(chromedriver), options=options)


def requests_made(driver):
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    return urls


def download_all(driver, downloads):
    """Presses "Download all" and gives what the .zip holds, by name."""
    for name in os.listdir(downloads):
        os.remove(os.path.join(downloads, name))
    driver.find_element(By.ID, "download-all").click()
    WebDriverWait(driver, 60).until(lambda d: os.listdir(downloads) == ["tqmconvert-levels.zip"])
    with zipfile.ZipFile(os.path.join(downloads, "tqmconvert-levels.zip")) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def main():
    parser = argparse.ArgumentParser()
    for name in ["page", "native", "chromium", "chromedriver", "screenshot"]:
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    failures = []

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([os.path.join(args.native, "tools", "make_test_levels"), folder], check=True)
        shutil.copy(os.path.join(folder, "good.tqm"), os.path.join(folder, LONG_NAME))
        native = subprocess.run([os.path.join(args.native, "tqmconvert"), "-j1", "-s", SUFFIX] + NAMES,
                                cwd=folder, capture_output=True, text=True)
        expected_lines = native.stdout.split("\nLoading ")[1:]
        # The page gives the console's causes without the program's name.
        expected_causes = {line.split(": ")[1]: line.removeprefix("tqmconvert: ")
                           for line in native.stderr.splitlines()}

        downloads = os.path.join(folder, "downloads")
        os.mkdir(downloads)
        driver = start_browser(args.chromium, args.chromedriver, downloads)
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        try:
            driver.get("file://" + os.path.abspath(args.page))
            WebDriverWait(driver, 60).until(
                lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "ready")
            suffix = driver.find_element(By.ID, "suffix")
            suffix.clear()
            # Forbidden characters are refused as they are typed, with the reason.
            suffix.send_keys("_w?")
            if "not allowed" not in driver.find_element(By.ID, "suffix-problem").text:
                failures.append("no reason shown for a refused character")
            suffix.send_keys("e*b")
            if suffix.get_attribute("value") != "_web":
                failures.append("the suffix field kept " + suffix.get_attribute("value"))
            # The limit is 16 bytes of UTF-8, whole characters: nine é are
            # eighteen bytes, and the page says it cut the last.
            suffix.clear()
            suffix.send_keys("\u00e9" * 9)
            if suffix.get_attribute("value") != "\u00e9" * 8:
                failures.append("the suffix field kept " + repr(suffix.get_attribute("value")))
            if "16 bytes" not in driver.find_element(By.ID, "suffix-problem").text:
                failures.append("no word that the suffix was cut")
            # Both cuts are said: a 17th byte of plain characters too.
            suffix.clear()
            suffix.send_keys("x" * 17)
            if suffix.get_attribute("value") != "x" * 16 or "16 bytes" not in \
                    driver.find_element(By.ID, "suffix-problem").text:
                failures.append("a 17th character: the field keeps " + repr(suffix.get_attribute("value")) +
                                " and says " + repr(driver.find_element(By.ID, "suffix-problem").text))
            # | cannot be in a download's name on Windows: refused as there.
            suffix.clear()
            suffix.send_keys("a|")
            if suffix.get_attribute("value") != "a" or "|" not in driver.find_element(By.ID, "suffix-problem").text:
                failures.append("| in the suffix: the field keeps " + repr(suffix.get_attribute("value")))
            # Once the text is fine again, the reason goes.
            suffix.send_keys("c")
            if driver.find_element(By.ID, "suffix-problem").text != "":
                failures.append("the reason stays after the text is mended: " +
                                repr(driver.find_element(By.ID, "suffix-problem").text))
            suffix.clear()
            suffix.send_keys(SUFFIX)
            driver.find_element(By.ID, "files").send_keys("\n".join(os.path.join(folder, n) for n in NAMES))
            chosen = driver.find_element(By.ID, "chosen").text
            if chosen != f"{len(NAMES)} levels chosen.":
                failures.append(f"the chosen levels are shown as {chosen!r}")
            listed = [item.text for item in driver.find_elements(By.CSS_SELECTOR, "#chosen-list li")]
            if listed != NAMES:
                failures.append(f"the list of chosen levels shows {listed}")
            convert = driver.find_element(By.ID, "convert")
            convert.click()
            WebDriverWait(driver, 120).until(
                lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "done")
            # The 1.23 level counts as done, not as a failure.
            if "already" not in (driver.find_elements(By.CSS_SELECTOR, "#results li")[NAMES.index("old.tqm")]
                                 .get_attribute("class")):
                failures.append("the 1.23 level is not shown as done already")
            # One status line once the batch is done: the summary.
            if driver.find_element(By.ID, "progress").text != "":
                failures.append("a second status line: " + repr(driver.find_element(By.ID, "progress").text))
            if driver.switch_to.active_element != convert:
                failures.append("focus left the Convert button: " + driver.switch_to.active_element.tag_name)

            items = driver.find_elements(By.CSS_SELECTOR, "#results li")
            # The console's lines are behind each row's disclosure.
            shown = [item.find_element(By.TAG_NAME, "pre").get_attribute("textContent") for item in items]
            for name, got, want in zip(NAMES, shown, expected_lines):
                if got.strip("\n") != ("Loading " + want).strip("\n"):
                    failures.append(f"{name}: the page shows {got!r}, the program prints {'Loading ' + want!r}")
            if len(shown) != len(NAMES):
                failures.append(f"{len(shown)} results for {len(NAMES)} levels")
            # Under each refused level, the cause the program prints on standard error.
            for name, item in zip(NAMES, items):
                causes = [p.get_attribute("textContent") for p in item.find_elements(By.CSS_SELECTOR, ".cause")]
                want = [expected_causes[name]] if name in expected_causes else []
                if causes != want:
                    failures.append(f"{name}: the page gives the cause {causes}, the program {want}")

            # A row a level: its name, its outcome in a word with a mark, its
            # download; the console's lines only when its disclosure is opened.
            rows = [(item.find_element(By.CSS_SELECTOR, ".mark").text, item.find_element(By.CSS_SELECTOR, ".name").text,
                     item.find_element(By.CSS_SELECTOR, ".outcome").text) for item in items]
            want_rows = [("\u2713", "good.tqm", "Converted"), ("\u2717", "gap.tqm", "Not converted"),
                         ("\u2717", "damaged.tqm", "Damaged"), ("\u2022", "old.tqm", "Already 1.23"),
                         ("\u2713", LONG_NAME, "Converted")]
            if rows != want_rows:
                failures.append(f"the rows read {rows}")
            damaged_item = items[NAMES.index("damaged.tqm")]
            if "damaged" not in damaged_item.find_element(By.CSS_SELECTOR, ".why").text:
                failures.append("the damaged level's reason for a person: " +
                                repr(damaged_item.find_element(By.CSS_SELECTOR, ".why").text))
            damaged_lines = damaged_item.find_element(By.TAG_NAME, "pre")
            if damaged_lines.is_displayed():
                failures.append("the console's lines are shown before the disclosure is opened")
            damaged_item.find_element(By.TAG_NAME, "summary").click()
            if not damaged_lines.is_displayed() or "Loading damaged.tqm" not in damaged_lines.text:
                failures.append("the disclosure does not show the console's lines")
            damaged_item.find_element(By.TAG_NAME, "summary").click()
            if len(items[NAMES.index("good.tqm")].find_elements(By.CSS_SELECTOR, ".row a")) != 1:
                failures.append("a converted level's row has no download")

            # Every tile that blocks a level, where the cause names only the first.
            tiles = items[NAMES.index("gap.tqm")].find_elements(By.CSS_SELECTOR, ".tiles")
            if not tiles or "2000 (1 reference)" not in tiles[0].text:
                failures.append("the gap level's tiles are shown as " + repr([t.text for t in tiles]))
            # The summary by kind, in the program's words, and the filter.
            want_summary = native.stderr.splitlines()[-1].removeprefix("tqmconvert: ")
            got_summary = driver.find_element(By.ID, "summary-text").text
            if got_summary != want_summary:
                failures.append(f"the summary reads {got_summary!r}, the program's {want_summary!r}")
            driver.find_element(By.ID, "only-refused").click()
            visible = [item.find_element(By.CSS_SELECTOR, ".name").text for item in items if item.is_displayed()]
            if visible != ["gap.tqm", "damaged.tqm"]:
                failures.append(f"only the refused levels: the page shows {visible}")
            driver.find_element(By.ID, "only-refused").click()
            driver.save_screenshot(args.screenshot)

            progress_before_map = driver.find_element(By.ID, "summary-text").text
            # "Download all" hands one .zip of every converted level to the browser.
            offered = download_all(driver, downloads)
            written = {n[:-4] + SUFFIX + ".tqm" for n in NAMES
                       if os.path.exists(os.path.join(folder, n[:-4] + SUFFIX + ".tqm"))}
            if set(offered) != written:
                failures.append(f"downloads {sorted(offered)}, the program wrote {sorted(written)}")
            for name, data in offered.items():
                with open(os.path.join(folder, name), "rb") as output:
                    if output.read() != data:
                        failures.append(f"{name}: the download differs from the program's output")

            # Tiles drawn as others: a refused map is said in the program's
            # words and starts nothing; the refused level's card starts a map
            # from its tiles; with the map, the level converts as the program
            # converts it with --map.
            map_field = driver.find_element(By.ID, "map")
            map_field.send_keys("1=2,1=3")
            WebDriverWait(driver, 30).until(lambda d: "mapped twice" in d.find_element(By.ID, "map-problem").text)
            convert.click()
            if driver.switch_to.active_element != map_field:
                failures.append("a refused map does not take the focus to its field")
            if driver.find_element(By.ID, "summary-text").text != progress_before_map:
                failures.append("a batch started with a refused map")
            map_field.clear()
            items[NAMES.index("gap.tqm")].find_element(By.CSS_SELECTOR, ".start-map").click()
            if map_field.get_attribute("value") != "2000=":
                failures.append("the refused level starts the map " + repr(map_field.get_attribute("value")))
            map_field.send_keys("12")
            WebDriverWait(driver, 30).until(lambda d: d.find_element(By.ID, "map-problem").text == "")
            driver.find_element(By.ID, "clear").click()
            driver.find_element(By.ID, "files").send_keys(os.path.join(folder, "gap.tqm"))
            convert.click()
            WebDriverWait(driver, 120).until(
                lambda d: d.find_element(By.ID, "summary-text").text == "1 level: 1 converted")
            mapped_folder = os.path.join(folder, "mapped")
            os.mkdir(mapped_folder)
            shutil.copy(os.path.join(folder, "gap.tqm"), mapped_folder)
            subprocess.run([os.path.join(args.native, "tqmconvert"), "-j1", "--map", "2000=12", "-s", SUFFIX,
                            "gap.tqm"], cwd=mapped_folder, check=True, capture_output=True)
            with open(os.path.join(mapped_folder, "gap" + SUFFIX + ".tqm"), "rb") as output:
                if download_all(driver, downloads) != {"gap" + SUFFIX + ".tqm": output.read()}:
                    failures.append("with the map, the page's level differs from the program's --map output")
            map_field.clear()

            # A second batch: two levels whose outputs have one name (an
            # empty suffix), and a new choice made while it runs, which is
            # for the next batch. Both levels are in the .zip, each under
            # the name its own link gives.
            for name in ["dup.tqm", "dup.TQM"]:
                shutil.copy(os.path.join(folder, "good.tqm"), os.path.join(folder, name))
            suffix.clear()
            # A new choice adds to the levels chosen: cleared first.
            driver.find_element(By.ID, "clear").click()
            driver.find_element(By.ID, "files").send_keys(
                "\n".join(os.path.join(folder, n) for n in ["dup.tqm", "dup.TQM"]))
            convert.click()
            driver.find_element(By.ID, "files").send_keys(os.path.join(folder, "good.tqm"))
            WebDriverWait(driver, 120).until(
                lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "done")
            progress = driver.find_element(By.ID, "summary-text").text
            if progress != "2 levels: 2 converted":
                failures.append(f"a choice made during the batch: the summary reads {progress!r}")
            if driver.find_element(By.ID, "chosen").text != "3 levels chosen.":
                failures.append("a choice made during the batch is not added for the next: " +
                                driver.find_element(By.ID, "chosen").text)
            links = [a.get_attribute("download") for a in driver.find_elements(By.CSS_SELECTOR, "#results li a")]
            if links != ["dup.tqm", "dup (2).TQM"]:  # in place: each keeps its own name
                failures.append(f"the two levels are offered as {links}")
            zipped = download_all(driver, downloads)
            if sorted(zipped) != sorted(links):
                failures.append(f"the .zip holds {sorted(zipped)}, the page offers {links}")

            # A folder, as -r takes it: its levels in the walk's order, and
            # the .zip keeps the folders.
            maps = os.path.join(folder, "maps")
            for place in ["b/x.tqm", "A.tqm", "c.TQM", "b/a.tqm", "notes.txt"]:
                os.makedirs(os.path.dirname(os.path.join(maps, place)), exist_ok=True)
                shutil.copy(os.path.join(folder, "good.tqm"), os.path.join(maps, place))
            # The program's outputs go elsewhere, so that the folder holds
            # only what the page is given.
            walked = subprocess.run([os.path.join(args.native, "tqmconvert"), "-j1", "-r", "-s", SUFFIX,
                                     "-o", "walked", "maps"], cwd=folder, capture_output=True, text=True)
            walk_order = [line.removeprefix("Loading ") for line in walked.stdout.splitlines()
                          if line.startswith("Loading ")]
            driver.find_element(By.ID, "clear").click()
            suffix.send_keys(SUFFIX)
            driver.find_element(By.ID, "folder").send_keys(maps)
            WebDriverWait(driver, 30).until(
                lambda d: len(d.find_elements(By.CSS_SELECTOR, "#chosen-list li")) == len(walk_order))
            listed = [item.text for item in driver.find_elements(By.CSS_SELECTOR, "#chosen-list li")]
            if listed != walk_order:
                failures.append(f"the folder's levels are {listed}, the walk's {walk_order}")
            convert.click()
            WebDriverWait(driver, 120).until(
                lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "done")
            zipped = download_all(driver, downloads)
            want = sorted(p[:-4] + SUFFIX + ".tqm" for p in walk_order)
            if sorted(zipped) != want:
                failures.append(f"the folder's .zip holds {sorted(zipped)}, the program wrote {want}")
            for name, data in zipped.items():
                with open(os.path.join(folder, "walked", name.removeprefix("maps/")), "rb") as output:
                    if output.read() != data:
                        failures.append(f"{name}: the folder's download differs from the program's output")

            # Levels dropped (here a drop the page is sent) add to those chosen,
            # in the order dropped; text dropped beside them is no level.
            with open(os.path.join(folder, "good.tqm"), "rb") as level:
                encoded = base64.b64encode(level.read()).decode()
            driver.find_element(By.ID, "clear").click()
            driver.find_element(By.ID, "files").send_keys(os.path.join(folder, "old.tqm"))
            driver.execute_script("""
                const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
                const dropped = new DataTransfer();
                dropped.items.add("some text", "text/plain");
                dropped.items.add(new File([bytes], "dropped_b.tqm"));
                dropped.items.add(new File([bytes], "dropped_a.tqm"));
                const drop = document.getElementById("drop");
                drop.dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true, cancelable: true }));
                """, encoded)
            WebDriverWait(driver, 30).until(lambda d: d.find_element(By.ID, "chosen").text == "3 levels chosen.")
            listed = [item.text for item in driver.find_elements(By.CSS_SELECTOR, "#chosen-list li")]
            if listed != ["old.tqm", "dropped_b.tqm", "dropped_a.tqm"]:
                failures.append(f"after a drop the levels chosen are {listed}")

            # A folder and a level dropped together through the browser's own
            # drag and drop, onto the page opened from disk: the level is
            # added, and the folder too where the browser lets the page read
            # it; where not, the page says so and offers the folder picker.
            driver.find_element(By.ID, "clear").click()
            drop_area = driver.find_element(By.ID, "drop")
            centre = driver.execute_script(
                "const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];",
                drop_area)
            drag = {"items": [], "files": [maps, os.path.join(folder, "old.tqm")], "dragOperationsMask": 1}
            for kind in ["dragEnter", "dragOver", "drop"]:
                driver.execute_cdp_cmd("Input.dispatchDragEvent",
                                       {"type": kind, "x": centre[0], "y": centre[1], "data": drag})
            WebDriverWait(driver, 30).until(lambda d: "level" in d.find_element(By.ID, "chosen").text and
                                            "Reading" not in d.find_element(By.ID, "chosen").text)
            listed = [item.text for item in driver.find_elements(By.CSS_SELECTOR, "#chosen-list li")]
            said = driver.find_element(By.ID, "chosen").text
            if listed == walk_order + ["old.tqm"]:
                pass  # the browser let the page read the folder
            elif listed != ["old.tqm"] or "Choose a folder" not in said:
                failures.append(f"a folder and a level dropped from disk: {listed}, the page says {said!r}")
            elif driver.switch_to.active_element != driver.find_element(By.ID, "choose-folder"):
                failures.append("after a folder the page could not read, focus is not on Choose a folder")
            print("dropped from disk:", listed, said)

            # Cancel: no further level starts, the levels not done say so,
            # and the next batch runs on fresh workers.
            many = os.path.join(folder, "many")
            os.mkdir(many)
            for i in range(300):
                shutil.copy(os.path.join(folder, "good.tqm"), os.path.join(many, f"l{i:03}.tqm"))
            driver.find_element(By.ID, "clear").click()
            driver.find_element(By.ID, "folder").send_keys(many)
            WebDriverWait(driver, 30).until(
                lambda d: d.find_element(By.ID, "chosen").text == "300 levels chosen.")
            # A screen reader hears the batch's start and about every tenth of
            # it, not every level.
            driver.execute_script("""
                window.announced = 0;
                new MutationObserver(() => { window.announced += 1; })
                    .observe(document.getElementById("announcer"), { childList: true, characterData: true, subtree: true });
                """)
            convert.click()
            # A folder chosen while the batch runs, and Cancel before it is
            # listed: it is for the next batch all the same.
            driver.find_element(By.ID, "folder").send_keys(maps)
            driver.find_element(By.ID, "cancel").click()
            WebDriverWait(driver, 60).until(
                lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "done")
            cancelled = len(driver.find_elements(By.CSS_SELECTOR, "#results li.cancelled"))
            if cancelled == 0:
                failures.append("after Cancel no level is cancelled")
            announced = driver.execute_script("return window.announced")
            if not 1 <= announced <= 12:
                failures.append(f"the live region changed {announced} times in one batch")
            # The inputs behind the buttons are not offered to screen readers.
            for hidden in ["files", "folder"]:
                if driver.find_element(By.ID, hidden).get_attribute("aria-hidden") != "true":
                    failures.append(f"#{hidden} is exposed to screen readers")
            # The summary counts the levels cancelled, as the line above does.
            WebDriverWait(driver, 30).until(lambda d: d.find_element(By.ID, "summary-text").text != "")
            summary_words = driver.find_element(By.ID, "summary-text").text
            if not (summary_words.startswith("300 levels: ") and summary_words.endswith(f", {cancelled} cancelled")
                    or summary_words == f"300 levels: {cancelled} cancelled"):
                failures.append(f"after Cancel the summary reads {summary_words!r}")
            try:
                WebDriverWait(driver, 30).until(
                    lambda d: d.find_element(By.ID, "chosen").text == f"{300 + len(walk_order)} levels chosen.")
            except TimeoutException:
                failures.append("a folder chosen during the batch, then Cancel: the page says " +
                                repr(driver.find_element(By.ID, "chosen").text))
            driver.find_element(By.ID, "clear").click()
            driver.find_element(By.ID, "files").send_keys(os.path.join(folder, "good.tqm"))
            convert.click()
            WebDriverWait(driver, 60).until(
                lambda d: d.find_element(By.ID, "summary-text").text == "1 level: 1 converted")

            outside = [u for u in requests_made(driver) if not u.startswith(("file:", "blob:", "data:"))]
            if outside:
                failures.append("network requests: " + ", ".join(outside))
            errors = [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
            if errors:
                failures.append("errors on the console: " + "; ".join(errors))

            # The system's dark mode: a dark page with light text.
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                   {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
            background = driver.execute_script("return getComputedStyle(document.body).backgroundColor")
            if background != "rgb(21, 24, 30)":
                failures.append("in dark mode the page's background is " + background)
            # Looked at before a release: light and dark, at a phone's width
            # and a desktop's.
            for scheme in ["dark", "light"]:
                driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                       {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
                for width in [375, 1280]:
                    driver.set_window_size(width, 1000)
                    driver.save_screenshot(args.screenshot.replace(".png", f"-{scheme}-{width}.png"))
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                   {"features": [{"name": "prefers-color-scheme", "value": "light"}]})

            # A phone's width: long names wrap, nothing scrolls sideways.
            driver.set_window_size(400, 900)
            width = driver.execute_script("return [document.documentElement.scrollWidth, window.innerWidth]")
            if width[0] > width[1]:
                failures.append(f"at 400 px the page is {width[0]} px wide")

            # The memory budget: levels whose headers declare streams that
            # unpack to 300 MB each (small files) are never in work together.
            # The page is loaded again with a count of the levels handed to
            # workers and not yet back.
            driver.set_window_size(1280, 1000)
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
                window.inWork = 0;
                window.mostInWork = 0;
                const PageWorker = Worker;
                window.Worker = class extends PageWorker {
                  constructor(...args) {
                    super(...args);
                    this.addEventListener("message", (event) => {
                      if (event.data && event.data.batch !== undefined && event.data.index !== undefined) window.inWork -= 1;
                    });
                  }
                  postMessage(message, transfer) {
                    if (message && message.file) window.mostInWork = Math.max(window.mostInWork, ++window.inWork);
                    return super.postMessage(message, transfer);
                  }
                };
                """})
            heavy = os.path.join(folder, "heavy")
            os.mkdir(heavy)
            subprocess.run([os.path.join(args.native, "tools", "make_test_levels"), heavy, "--large"],
                           check=True, capture_output=True)
            with open(os.path.join(heavy, "large.tqm"), "rb") as level:
                declared = bytearray(level.read())
            declared[250:254] = (300_000_000).to_bytes(4, "little")  # stream 3 unpacked
            heavy_names = [os.path.join(heavy, f"declares_{i}.tqm") for i in range(3)]
            for name in heavy_names:
                with open(name, "wb") as level:
                    level.write(declared)
            driver.get("file://" + os.path.abspath(args.page))
            WebDriverWait(driver, 60).until(
                lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "ready")
            driver.find_element(By.ID, "files").send_keys("\n".join(heavy_names))
            driver.find_element(By.ID, "convert").click()
            WebDriverWait(driver, 120).until(
                lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "done")
            most = driver.execute_script("return window.mostInWork")
            if most != 1:
                failures.append(f"levels declaring 600 MB of work each: {most} were in work at once")
        finally:
            driver.quit()

    for failure in failures:
        print(failure)
    print(f"{1 if not failures else 0} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
